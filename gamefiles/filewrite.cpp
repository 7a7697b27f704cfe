#include "gamefiles/filewrite.h"

#include "gamefiles/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <chrono>

namespace {

using platform::Failure;
using platform::File;

// Opens a fresh file in folder for a write that a rename puts in place: tmp_name, or tmp_name
// with a random suffix when a file of that name exists.
File open_temporary(const QString& folder, const QString& tmp_name, QString& tmp, Failure& failure,
                    unsigned mode = 0600)
{
    tmp = folder + QLatin1Char('/') + tmp_name;
    File file = File::create_new(os_path(tmp), mode, failure);
    for (int attempt = 0; failure.cause == Failure::exists && attempt < 100; ++attempt) {
        tmp = folder + QLatin1Char('/') + unique_temporary_name(tmp_name);
        failure = {};
        file = File::create_new(os_path(tmp), mode, failure);
    }
    return file;
}

// Copies everything from in to out; read_failed says which side a failure is on.
Failure copy_content(File& in, File& out, bool& read_failed)
{
    char buf[65536];
    for (;;) {
        Failure failure;
        read_failed = true;
        const std::int64_t n = in.read(buf, sizeof buf, failure);
        if (n <= 0)
            return failure;
        read_failed = false;
        failure = out.write_all(buf, static_cast<std::size_t>(n));
        if (failure)
            return failure;
    }
}

// Copies src to dst with times and mode; exclusive or replacing. A replacing copy is written
// beside dst and renamed over it, so dst stays whole until the copy is complete (and a
// read-only dst can still be replaced). Errors name src or dst, never the temporary file.
void copy_file(const QString& src, const QString& dst, bool exclusive)
{
    Failure failure;
    File in = File::open_read(os_path(src), File::Pipes::wait, failure);
    platform::FileMeta meta;
    if (!failure)
        failure = platform::read_meta(os_path(src), meta);
    if (failure)
        raise_failure(failure, src);

    const QFileInfo dst_info(dst);
    QString written = dst;
    // The temporary name doesn't grow with dst's, so a name near the length limit still copies.
    File out = exclusive ? File::create_new(os_path(dst), 0600, failure)
                         : open_temporary(dst_info.absolutePath(), QStringLiteral(".rigbay_copy_tmp"), written, failure);
    if (failure)
        raise_failure(failure, dst);
    bool read_failed = false;
    failure = copy_content(in, out, read_failed);
    // A backup must be on disk before the file it guards is replaced or deleted.
    if (!failure)
        failure = out.flush_to_disk();
    const Failure closed = out.close();
    if (!failure && closed)
        failure = closed;
    if (failure) {
        platform::remove_file(os_path(written));
        raise_failure(failure, read_failed ? src : dst);
    }
    failure = platform::put_meta(os_path(written), meta);
    if (failure) {
        if (!exclusive)
            platform::remove_file(os_path(written));
        raise_failure(failure, dst);
    }
    if (!exclusive) {
        failure = platform::replace(os_path(written), os_path(dst));
        if (failure) {
            platform::remove_file(os_path(written));
            raise_failure(failure, dst);
        }
    }
}

// The file a path leads to: the path itself, or the end of its chain of links when that exists.
QString real_file(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

// Writes all bytes, puts them on the disk and closes the file; the first failure counts.
Failure write_synced(File& file, const QByteArray& bytes)
{
    Failure failure = file.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!failure)
        failure = file.flush_to_disk();
    const Failure closed = file.close();
    return failure ? failure : closed;
}

} // namespace

std::string os_path(const QString& path)
{
    // UTF-8 on every platform: what Qt itself gives the system on Linux, and what the Windows
    // side of the platform layer turns into a wide path.
    return path.toStdString();
}

QString os_error_text(const platform::Failure& failure, const QString& path)
{
    return QString::fromStdString(failure.text) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

void raise_failure(const platform::Failure& failure, const QString& path)
{
    if (failure.cause == Failure::not_found)
        throw NotFoundError(os_error_text(failure, path));
    throw OsError(os_error_text(failure, path));
}

QString unique_temporary_name(const QString& tmp_name)
{
    return tmp_name + QStringLiteral("-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString backup_stamp()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const qint64 all_micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    qint64 secs = all_micros / 1000000;
    qint64 micros = all_micros % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --secs;
    }
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral("_%1").arg(micros, 6, 10, QLatin1Char('0'));
}

void make_folders(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return;
    if (info.exists())
        raise_failure(platform::make_folder(os_path(path)), path); // fails: something else has the name
    // Walk up to the first existing folder so the failing step names itself.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QFileInfo(parent).isDir())
        make_folders(parent);
    const Failure failure = platform::make_folder(os_path(path));
    if (failure && failure.cause != Failure::exists)
        raise_failure(failure, path);
    if (!QFileInfo(path).isDir())
        raise_failure(platform::make_folder(os_path(path)), path);
}

void copy_with_times(const QString& src, const QString& dst)
{
    copy_file(src, dst, false);
}

void copy_to_new_file(const QString& src, const QString& dst)
{
    copy_file(src, dst, true);
}

void create_new_file(const QString& path, const QByteArray& bytes)
{
    Failure failure;
    File file = File::create_new(os_path(path), 0666, failure);
    if (failure)
        raise_failure(failure, path);
    failure = file.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const Failure closed = file.close();
    if (!failure && closed)
        failure = closed;
    if (failure) {
        platform::remove_file(os_path(path));
        raise_failure(failure, path);
    }
}

void remove_file(const QString& path)
{
    if (const Failure failure = platform::remove_file(os_path(path)))
        raise_failure(failure, path);
}

void replace_file_atomically(const QString& target, const QByteArray& bytes, const QString& tmp_name)
{
    // A link is written through: renaming over the link itself would cut it off from the file
    // it leads to, which would keep the old content.
    const QString real = real_file(target);
    const QString folder = QFileInfo(real).absolutePath();
    platform::FileMeta meta;
    const bool had_target = !platform::read_meta(os_path(real), meta);

    // Never reuse a temporary name that belongs to some other file. Failures name the target:
    // the temporary file is nothing the player knows.
    QString tmp;
    Failure failure;
    File file = open_temporary(folder, tmp_name, tmp, failure);
    if (failure)
        raise_failure(failure, target);

    failure = write_synced(file, bytes);
    if (!failure && had_target)
        failure = platform::set_mode(os_path(tmp), meta.mode);
    if (!failure)
        failure = platform::replace(os_path(tmp), os_path(real));
    if (failure) {
        platform::remove_file(os_path(tmp));
        raise_failure(failure, target);
    }
}

void create_new_file_atomically(const QString& path, const QByteArray& bytes, const QString& tmp_name)
{
    QString tmp;
    Failure failure;
    File file = open_temporary(QFileInfo(path).absolutePath(), tmp_name, tmp, failure, 0666);
    if (failure)
        raise_failure(failure, path);
    failure = write_synced(file, bytes);
    // Put in place without replacing: a file that appeared meanwhile keeps its name and bytes.
    if (!failure)
        failure = platform::place_new(os_path(tmp), os_path(path));
    if (failure) {
        platform::remove_file(os_path(tmp));
        raise_failure(failure, path);
    }
}
