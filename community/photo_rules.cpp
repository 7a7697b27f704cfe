#include "community/photo_rules.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/text.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>


namespace {

const QString MISSING_BUCKET_HELP = QStringLiteral(
    "The Supabase Storage bucket \"profile-photos\" does not exist in this project.\n"
    "\n"
    "Open Supabase Dashboard → Storage → New bucket.\n"
    "Name: profile-photos\n"
    "Public: OFF (private)\n"
    "Allowed image types: JPEG, PNG, WebP\n"
    "Max file size: 10 MB\n"
    "\n"
    "Then retry. Storage access policies must also be configured.");

constexpr int UPLOAD_FAILURE_LENGTH = 750;

// At most limit + 1 bytes of the file, so a file that grew past the limit is seen as too large
// without reading all of it. A named pipe can't hang the window: it gives what it holds now.
QByteArray read_bounded(const QString& path, qint64 limit)
{
    platform::Failure failure;
    platform::File file = platform::File::open_read(os_path(path), platform::File::Pipes::never_wait, failure);
    if (failure)
        raise_failure(failure, path);
    QByteArray bytes;
    char chunk[65536];
    while (bytes.size() <= limit) {
        const std::int64_t n = file.read(chunk, sizeof chunk, failure);
        if (n < 0)
            raise_failure(failure, path);
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(n));
    }
    return bytes;
}

bool allowed_format(const QByteArray& format)
{
    return format == "jpeg" || format == "png" || format == "webp";
}

} // namespace

bool usable_object_path(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1String("..")))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments)
        if (segment.isEmpty() || segment == QLatin1String("."))
            return false;
    return true;
}

QString photo_extension(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file_name.mid(dot).toLower();
}

QString photo_content_type(const QString& extension)
{
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String(".webp"))
        return QStringLiteral("image/webp");
    return QString();
}

PhotoFile read_photo_file(const QString& path)
{
    platform::FileMeta info;
    if (const platform::Failure failure = platform::read_meta(os_path(path), info))
        raise_failure(failure, path);
    if (info.size > PHOTO_MAX_BYTES)
        throw ValueError(PHOTO_TOO_LARGE);
    PhotoFile photo;
    photo.extension = photo_extension(QFileInfo(path).fileName());
    photo.content_type = photo_content_type(photo.extension);
    if (photo.content_type.isEmpty())
        throw ValueError(PHOTO_WRONG_TYPE);
    photo.bytes = read_bounded(path, PHOTO_MAX_BYTES);
    if (photo.bytes.size() > PHOTO_MAX_BYTES)
        throw ValueError(PHOTO_TOO_LARGE);
    if (decode_photo(photo.bytes).isNull())
        throw ValueError(PHOTO_WRONG_TYPE);
    return photo;
}

QString photo_object_path(const QString& user_id, const QString& extension, const QUuid& uuid)
{
    return user_id + QLatin1Char('/') + QString::fromLatin1(uuid.toByteArray(QUuid::Id128)).toLower() + extension;
}

QString new_photo_object_path(const QString& user_id, const QString& extension)
{
    return photo_object_path(user_id, extension, QUuid::createUuid());
}

QImage decode_photo(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    // The format comes from the bytes alone; a name or a stored content type proves nothing.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!allowed_format(reader.format()))
        return QImage();
    return reader.read();
}

QImage photo_thumbnail(const QByteArray& bytes)
{
    const QImage full = decode_photo(bytes);
    if (full.isNull())
        return QImage();
    return full.scaled(PHOTO_ICON_SIZE, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QString photo_upload_failure_text(const QString& error_text)
{
    const QString text =
        error_text.toLower().contains(QLatin1String("bucket not found")) ? MISSING_BUCKET_HELP : error_text;
    return code_point_left(text, UPLOAD_FAILURE_LENGTH);
}
