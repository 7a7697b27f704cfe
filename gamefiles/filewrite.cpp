#include "gamefiles/filewrite.h"

#include "gamefiles/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void raise_errno(int err, const QString& path)
{
    if (err == ENOENT)
        throw NotFoundError(os_error_text(err, path));
    throw OsError(os_error_text(err, path));
}

// Writes every byte, retrying short writes; false with errno set on failure.
bool write_all(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Opens a new file exclusively; -1 with errno set on failure.
int open_exclusive(const QString& path, mode_t mode)
{
    int fd;
    do {
        fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void copy_times_and_mode(const struct stat& st, const QString& dst)
{
    const QByteArray d = native(dst);
    if (::chmod(d.constData(), st.st_mode & 07777) != 0)
        raise_errno(errno, dst);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, d.constData(), times, 0) != 0)
        raise_errno(errno, dst);
}

// Copies src into an open fd; on failure err holds errno and read_failed says which side failed.
bool copy_content(const QString& src, int out_fd, int& err, bool& read_failed)
{
    read_failed = true;
    const int in_fd = ::open(native(src).constData(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) {
        err = errno;
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in_fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out_fd, QByteArray::fromRawData(buf, static_cast<qsizetype>(n)))) {
            err = errno;
            read_failed = false;
            ok = false;
            break;
        }
    }
    ::close(in_fd);
    return ok;
}

struct stat stat_or_raise(const QString& path)
{
    struct stat st{};
    if (::stat(native(path).constData(), &st) != 0)
        raise_errno(errno, path);
    if (S_ISDIR(st.st_mode))
        raise_errno(EISDIR, path);
    return st;
}

// Opens a fresh file in folder for a write that a rename puts in place: tmp_name, or tmp_name
// with a random suffix when a file of that name exists. -1 with errno set on failure.
int open_temporary(const QString& folder, const QString& tmp_name, QString& tmp, mode_t mode = 0600)
{
    tmp = folder + QLatin1Char('/') + tmp_name;
    int fd = open_exclusive(tmp, mode);
    for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 100; ++attempt) {
        tmp = folder + QLatin1Char('/') + tmp_name + QLatin1Char('.') +
              QString::number(QRandomGenerator::global()->generate(), 36);
        fd = open_exclusive(tmp, mode);
    }
    return fd;
}

// Makes a rename in folder durable.
void sync_folder(const QString& folder)
{
    const int dir_fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

// Copies src to dst with times and mode; exclusive or replacing. A replacing copy is written
// beside dst and renamed over it, so dst stays whole until the copy is complete (and a
// read-only dst can still be replaced). Errors name src or dst, never the temporary file.
void copy_file(const QString& src, const QString& dst, bool exclusive)
{
    const struct stat st = stat_or_raise(src);
    const QFileInfo dst_info(dst);
    QString written = dst;
    // The temporary name doesn't grow with dst's, so a name near the length limit still copies.
    const int fd = exclusive ? open_exclusive(dst, 0600)
                             : open_temporary(dst_info.absolutePath(), QStringLiteral(".rigbay_copy_tmp"), written);
    if (fd < 0)
        raise_errno(errno, dst);
    int err = 0;
    bool read_failed = false;
    bool ok = copy_content(src, fd, err, read_failed);
    // A backup must be on disk before the file it guards is replaced or deleted.
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
        read_failed = false;
    }
    if (::close(fd) != 0 && ok)
        err = errno;
    if (!ok || err) {
        ::unlink(native(written).constData());
        raise_errno(err, !ok && read_failed ? src : dst);
    }
    try {
        copy_times_and_mode(st, written);
    } catch (const OsError&) {
        if (!exclusive)
            ::unlink(native(written).constData());
        throw;
    }
    if (!exclusive) {
        if (::rename(native(written).constData(), native(dst).constData()) != 0) {
            err = errno;
            ::unlink(native(written).constData());
            raise_errno(err, dst);
        }
        sync_folder(dst_info.absolutePath());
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

} // namespace

QString os_error_text(int err, const QString& path)
{
    return QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), path);
}

QString backup_stamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
    return QString::fromLatin1(buf) + QStringLiteral("_%1").arg(static_cast<qlonglong>(micros), 6, 10, QLatin1Char('0'));
}

void make_folders(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return;
    if (info.exists())
        raise_errno(EEXIST, path);
    // Walk up to the first existing folder so the failing step names itself.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QFileInfo(parent).isDir())
        make_folders(parent);
    if (::mkdir(native(path).constData(), 0777) != 0 && errno != EEXIST)
        raise_errno(errno, path);
    if (!QFileInfo(path).isDir())
        raise_errno(ENOTDIR, path);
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
    const int fd = open_exclusive(path, 0666);
    if (fd < 0)
        raise_errno(errno, path);
    int err = 0;
    if (!write_all(fd, bytes))
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(native(path).constData());
        raise_errno(err, path);
    }
}

void replace_file_atomically(const QString& target, const QByteArray& bytes, const QString& tmp_name)
{
    // A link is written through: renaming over the link itself would cut it off from the file
    // it leads to, which would keep the old content.
    const QString real = real_file(target);
    const QString folder = QFileInfo(real).absolutePath();
    struct stat st{};
    const bool had_target = ::stat(native(real).constData(), &st) == 0;
    const mode_t mode = had_target ? (st.st_mode & 07777) : 0666;

    // Never reuse a temporary name that belongs to some other file.
    QString tmp;
    const int fd = open_temporary(folder, tmp_name, tmp);
    if (fd < 0)
        raise_errno(errno, tmp);

    int err = 0;
    QString failed = tmp;
    if (!write_all(fd, bytes) || ::fsync(fd) != 0)
        err = errno;
    if (!err && had_target && ::fchmod(fd, mode) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(native(tmp).constData(), native(real).constData()) != 0) {
        err = errno;
        failed = target;
    }
    if (err) {
        ::unlink(native(tmp).constData());
        raise_errno(err, failed);
    }
    sync_folder(folder);
}

void create_new_file_atomically(const QString& path, const QByteArray& bytes, const QString& tmp_name)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString tmp;
    const int fd = open_temporary(folder, tmp_name, tmp, 0666);
    if (fd < 0)
        raise_errno(errno, path);

    int err = 0;
    if (!write_all(fd, bytes) || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    // Put in place without replacing: a file that appeared meanwhile keeps its name and bytes.
    bool renamed = false;
    if (!err) {
        renamed = ::renameat2(AT_FDCWD, native(tmp).constData(), AT_FDCWD, native(path).constData(),
                              RENAME_NOREPLACE) == 0;
        err = renamed ? 0 : errno;
        // A file system without the no-replace rename: a hard link is just as exclusive.
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
            err = ::link(native(tmp).constData(), native(path).constData()) == 0 ? 0 : errno;
    }
    if (!renamed)
        ::unlink(native(tmp).constData());
    if (err)
        raise_errno(err, path);
    sync_folder(folder);
}
