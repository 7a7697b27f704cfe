#pragma once
// Rules for a profile's photos and setups that need no widget: which stored object names may be
// requested, which chosen files may be uploaded and under what name, how a downloaded picture
// becomes a list icon, and the texts of the setup list and the counts line. Refusals raise ValueError (or OsError for a file that can't be read) with the
// text shown to the user.

#include "community/photo_container.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>

// The bucket holding every profile photo.
inline const QString PHOTO_BUCKET = QStringLiteral("profile-photos");
// The largest photo accepted, and the most bytes a download of one may bring.
constexpr qint64 PHOTO_MAX_BYTES = 10485760;
// The list icon's size: each picture is scaled to cover it.
constexpr QSize PHOTO_ICON_SIZE(190, 135);
// The viewer shows a picture scaled to fit within this.
constexpr QSize PHOTO_VIEW_SIZE(900, 590);
// The most pixels a photo's header may claim for the viewer; far above any screenshot. A larger
// claim is refused from the header alone, before any decoding.
constexpr qint64 PHOTO_MAX_PIXELS = 64 * 1000 * 1000;
// The most for a list icon: what a screenshot needs (4K x 4K).
constexpr qint64 PHOTO_ICON_MAX_PIXELS = 4096 * 4096;
// The decoding memory the icons of a profile share, and so the most one decode may take.
constexpr qint64 PHOTO_DECODE_ROOM_BYTES = 512 * 1024 * 1024;
// The most downloaded bytes a shown profile keeps for the viewer.
constexpr qint64 PHOTO_HOLD_BYTES = 128 * 1024 * 1024;

inline const QString PHOTO_TOO_LARGE = QStringLiteral("Images must be 10 MB or smaller.");
inline const QString PHOTO_WRONG_TYPE = QStringLiteral("Only JPEG, PNG and WebP images are supported.");

// True when an object name read from a backend row is a plain path inside its bucket: not
// empty, no leading "/", no "\", no "..", no empty or "." segment and no control character.
// Any other name is never requested.
bool usable_object_path(const QString& path);

// The file name's extension from its last dot on, lower-cased; empty without a dot.
QString photo_extension(const QString& file_name);
// The content type stored with a photo of this lower-case extension; empty for any other.
QString photo_content_type(const QString& extension);

// A chosen picture, checked and read whole.
struct PhotoFile {
    QByteArray bytes;
    QString extension;    // lower case, with its dot
    QString content_type; // from the extension
};

// Reads the file at path for upload. The size test comes before the type test; the bytes must
// then decode as a JPEG, PNG or WebP picture whatever the name says.
PhotoFile read_photo_file(const QString& path);

// The object name of a new photo: the owner's id, "/", the UUID's 32 lower-case hex digits
// and the extension.
QString photo_object_path(const QString& user_id, const QString& extension, const QUuid& uuid);
// The same under a fresh random (version 4) UUID.
QString new_photo_object_path(const QString& user_id, const QString& extension);

// The size that the header of a JPEG, PNG or WebP picture in bytes claims, read without
// decoding; an invalid size for anything else.
QSize photo_header_size(const QByteArray& bytes);
// Whether a picture of this size may be decoded for the viewer: not empty, at most
// PHOTO_MAX_PIXELS.
bool photo_size_allowed(QSize size);

// Each of these decodes only a JPEG, PNG or WebP picture that its container walk (walk_photo)
// accepts within the pixel budget and whose decode takes at most PHOTO_DECODE_ROOM_BYTES, and
// gives a null image for anything else or when decoding fails.
// The picture at full size.
QImage decode_photo(const QByteArray& bytes);
// The list icon: the picture shrunk while decoding to just cover PHOTO_ICON_SIZE, then its
// middle cut to exactly that size (a picture smaller than the tile has its middle enlarged).
// At most PHOTO_ICON_MAX_PIXELS.
QImage photo_thumbnail(const QByteArray& bytes);
// The same for a photo already walked within PHOTO_ICON_MAX_PIXELS, and the memory its decode
// takes, which the caller may reserve first.
QImage photo_thumbnail(const PhotoWalk& walk);
qint64 photo_thumbnail_bytes(const PhotoWalk& walk);
// The viewer's picture: scaled smoothly to fit within PHOTO_VIEW_SIZE keeping its proportion
// (a smaller one is enlarged), shrunk while decoding where the format allows it.
QImage photo_view_image(const QByteArray& bytes);

// What the upload's warning says for an error text: the help for a missing bucket when the
// text names one, else the text itself; cut to 750 characters.
QString photo_upload_failure_text(const QString& error_text);

// The counts line under a profile's name.
QString profile_counts_text(qsizetype photos, qsizetype setups);
// A line of a profile's setup list: the title, the bike model (or "Bike unspecified" when it is
// missing, empty or not text) and the status, apart by "  •  ". Raises ValueError when the
// title or the status is not text.
QString profile_setup_text(const nlohmann::ordered_json& row);
