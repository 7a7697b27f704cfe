/*
 * Decides which photos may be requested, uploaded and decoded, and builds the pictures and texts a
 * profile shows. Decoding takes one path: walk_photo judges the container within a pixel budget,
 * read_walked decodes what it let through at a target size, and for an icon icon_middle then cuts
 * the tile out. The full picture, the icon and the viewer's picture differ in budget, target and
 * that last cut. For an upload, read_photo_file checks size and extension, reads within a bound
 * and decodes once as a trial. No state is kept between calls.
 */
#include "community/photo_rules.h"

#include "community/community_rules.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/text.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <algorithm>

namespace {

// Names the same bucket and size limit as PHOTO_BUCKET and PHOTO_MAX_BYTES, so a change to either
// must be made here too.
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

// A missing member, a JSON null and a number all end in the same ValueError; an empty string
// passes.
QString text_member(const nlohmann::ordered_json& row, const char* member)
{
    const auto it = row.find(member);
    if (it == row.end() || !it->is_string())
        throw ValueError(QStringLiteral("The backend sent a setup %1 that is not text.").arg(QString::fromUtf8(member)));
    return QString::fromStdString(it->get<std::string>());
}

// The picture in a walked photo decoded at exactly target. Shrinking is left to the decoder
// (JPEG decodes straight at a fraction of its size, an 8-bit PNG row by row); enlarging comes
// after. The format is the walk's, since a name or a stored content type proves nothing.
QImage read_walked(const PhotoWalk& walk, QSize target)
{
    // The memory test comes before a reader exists, so a picture too costly at this target is
    // given up without allocating it.
    if (!walk.usable() || photo_decode_bytes(walk, target) > PHOTO_DECODE_ROOM_BYTES)
        return QImage();
    // The reader keeps a pointer to this buffer, so the buffer is declared first and outlives it.
    QBuffer buffer;
    buffer.setData(walk.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, walk.format);
    // Without this the reader could choose another format from the data than the one the walk
    // checked.
    reader.setAutoDetectImageFormat(false);
    if (reader.size() != walk.size)
        return QImage(); // the decoder reads another header than the walk did
    // Set only when both sides shrink. With one side equal or larger the picture is read at full
    // size and brought to target below.
    if (target.width() < walk.size.width() && target.height() < walk.size.height())
        reader.setScaledSize(target);
    const QImage picture = reader.read();
    if (picture.isNull() || picture.size() == target)
        return picture;
    // The proportion is ignored because target already carries it, give or take a pixel of
    // rounding, and the result must be exactly target.
    return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What the icon's decode makes: the picture just covering the tile when it is larger on both
// sides, else the picture as it is.
QSize icon_decode_size(QSize size)
{
    // 1920 x 1080 becomes 240 x 135: the height meets the tile and the extra width is left for
    // icon_middle to cut. 180 x 400 is narrower than the tile and stays as it is.
    if (size.width() > PHOTO_ICON_SIZE.width() && size.height() > PHOTO_ICON_SIZE.height())
        return size.scaled(PHOTO_ICON_SIZE, Qt::KeepAspectRatioByExpanding);
    return size;
}

// The middle of the picture in the icon's proportion, at exactly the icon's size: a portrait
// loses its top and bottom, a panorama its sides, and the icon fills its tile.
QImage icon_middle(const QImage& picture)
{
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    const qint64 iw = PHOTO_ICON_SIZE.width();
    const qint64 ih = PHOTO_ICON_SIZE.height();
    QSize kept = picture.size();
    // Compares w/h with iw/ih by cross-multiplying, which avoids fractions. 240 x 135 gives 32400
    // > 25650, so the width is cut to 190, starting at x = 25. 100 x 100 gives 13500 against
    // 19000, so the height is cut to 71 and the piece is enlarged below. Adding half the divisor
    // rounds to the nearest pixel.
    if (w * ih > iw * h)
        kept.setWidth(int(std::clamp<qint64>((h * iw + ih / 2) / ih, 1, w)));
    else
        kept.setHeight(int(std::clamp<qint64>((w * ih + iw / 2) / iw, 1, h)));
    const QImage middle = picture.copy(QRect(QPoint(int(w - kept.width()) / 2, int(h - kept.height()) / 2), kept));
    if (middle.isNull() || middle.size() == PHOTO_ICON_SIZE)
        return middle;
    return middle.scaled(PHOTO_ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

bool usable_object_path(const QString& path)
{
    // The ".." test looks anywhere in the name, so "a..b.png" is refused as well as a real parent
    // segment.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1String("..")))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return false;
    // Splitting keeps empty parts, so "a//b" and "a/" both yield an empty segment and are refused.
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

// The comparison is case-sensitive and relies on photo_extension having lower-cased its result.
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
    // Only the file name is passed on, so a dot in a folder's name isn't taken for an extension.
    photo.extension = photo_extension(QFileInfo(path).fileName());
    photo.content_type = photo_content_type(photo.extension);
    if (photo.content_type.isEmpty())
        throw ValueError(PHOTO_WRONG_TYPE);
    // The file can grow after its size was read, so the read has its own bound and the length is
    // tested again.
    photo.bytes = read_file_bytes_bounded(path, PHOTO_MAX_BYTES);
    if (photo.bytes.size() > PHOTO_MAX_BYTES)
        throw ValueError(PHOTO_TOO_LARGE);
    // The decoded picture is thrown away; only whether it decodes counts. A picture past the pixel
    // budget or the decoding memory ends here too, with the wrong-type text.
    if (decode_photo(photo.bytes).isNull())
        throw ValueError(PHOTO_WRONG_TYPE);
    return photo;
}

QString photo_object_path(const QString& user_id, const QString& extension, const QUuid& uuid)
{
    // Id128 writes the UUID without the braces and hyphens of the default form.
    return user_id + QLatin1Char('/') + QString::fromLatin1(uuid.toByteArray(QUuid::Id128)).toLower() + extension;
}

QString new_photo_object_path(const QString& user_id, const QString& extension)
{
    return photo_object_path(user_id, extension, QUuid::createUuid());
}

QSize photo_header_size(const QByteArray& bytes)
{
    return walk_photo(bytes, 0).size; // every size is past a budget of none: no data is read
}

bool photo_size_allowed(QSize size)
{
    // isEmpty also catches an invalid size. The width is widened first because 50000 x 50000 would
    // overflow an int; 8000 x 8000 is exactly the limit and passes.
    return !size.isEmpty() && qint64(size.width()) * size.height() <= PHOTO_MAX_PIXELS;
}

QImage decode_photo(const QByteArray& bytes)
{
    const PhotoWalk walk = walk_photo(bytes, PHOTO_MAX_PIXELS);
    return read_walked(walk, walk.size);
}

QImage photo_thumbnail(const QByteArray& bytes)
{
    // The icon's budget is the smaller one: 5000 x 4000 is 20 million pixels, past 16,777,216, so
    // it gives no icon though it is within the viewer's budget.
    return photo_thumbnail(walk_photo(bytes, PHOTO_ICON_MAX_PIXELS));
}

QImage photo_thumbnail(const PhotoWalk& walk)
{
    return icon_middle(read_walked(walk, icon_decode_size(walk.size)));
}

qint64 photo_thumbnail_bytes(const PhotoWalk& walk)
{
    // Must use the same target as photo_thumbnail, or the room a caller reserves would not match
    // what the decode takes.
    return photo_decode_bytes(walk, icon_decode_size(walk.size));
}

QImage photo_view_image(const QByteArray& bytes)
{
    const PhotoWalk walk = walk_photo(bytes, PHOTO_MAX_PIXELS);
    // 1920 x 1080 is limited by its width and becomes 900 x 506.
    return read_walked(walk, walk.size.scaled(PHOTO_VIEW_SIZE, Qt::KeepAspectRatio));
}

QString photo_upload_failure_text(const QString& error_text)
{
    // The backend's wording is matched in any letter case, and the help then replaces the whole
    // text.
    const QString text =
        error_text.toLower().contains(QLatin1String("bucket not found")) ? MISSING_BUCKET_HELP : error_text;
    return code_point_left(text, UPLOAD_FAILURE_LENGTH);
}

QString profile_counts_text(qsizetype photos, qsizetype setups)
{
    return QStringLiteral("%1 PHOTOS     •     %2 SETUPS").arg(photos).arg(setups);
}

QString profile_setup_text(const nlohmann::ordered_json& row)
{
    if (!row.is_object())
        throw ValueError(QStringLiteral("The backend sent a setup that is not a row."));
    const QString title = text_member(row, "title");
    const QString status = text_member(row, "status");
    // Unlike the title and status, the model is optional: null or a number falls back instead of
    // throwing.
    const auto bike = row.find("bike_model");
    QString model;
    if (bike != row.end() && bike->is_string())
        model = QString::fromStdString(bike->get<std::string>());
    if (model.isEmpty())
        model = QStringLiteral("Bike unspecified");
    const QString gap = QStringLiteral("  •  ");
    // Each part has its own limit, so a long title doesn't use up the space of the model or the
    // status.
    return shown_within(title, TITLE_LIMIT) + gap + shown_within(model, SHOWN_BIKE_LIMIT) + gap +
           shown_within(status, SHOWN_WORD_LIMIT);
}
