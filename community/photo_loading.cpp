#include "community/photo_loading.h"

#include "account/backend.h"
#include "community/photo_rules.h"

#include <QEventLoop>
#include <QObject>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>

namespace {

// Decoding memory shared by the workers, in MiB: a picture reserves about what its full decode
// can take before it starts, so a profile of enormous pictures decodes one or two at a time
// while ordinary screenshots decode on every core at once.
constexpr int DECODE_ROOM_MB = 512;

int decode_reservation_mb(QSize size)
{
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    return int(std::clamp<qint64>(bytes / (1024 * 1024) + 1, 1, DECODE_ROOM_MB));
}

// One worker's job: the icon, and the bytes back when it shows.
LoadedPhoto decode(const QByteArray& bytes, QSemaphore& room)
{
    LoadedPhoto photo;
    try {
        const QSize size = photo_header_size(bytes);
        if (!photo_size_allowed(size))
            return photo; // refused from the header: never decoded
        const int reserved = decode_reservation_mb(size);
        room.acquire(reserved);
        const QSemaphoreReleaser release(room, reserved);
        photo.icon = photo_thumbnail(bytes);
    } catch (const std::exception&) {
        photo.icon = QImage(); // out of memory for this one: it can't be shown
    }
    if (!photo.icon.isNull())
        photo.bytes = bytes;
    return photo;
}

} // namespace

void load_photos(StorageBucket& bucket, const QStringList& paths, qint64 hold_bytes,
                 const std::function<void(qsizetype, LoadedPhoto)>& done)
{
    const qsizetype count = paths.size();
    qsizetype next = 0;        // the next photo to start
    qsizetype downloading = 0; // downloads under way
    qsizetype undecoded = 0;   // downloaded, not yet decoded
    qsizetype ended = 0;
    qint64 held = 0;
    QEventLoop loop;
    QSemaphore room(DECODE_ROOM_MB);
    QObject inbox; // on this thread: the workers' results arrive through its event queue
    QThreadPool pool;

    auto finish = [&](qsizetype i, LoadedPhoto photo) {
        if (!photo.bytes.isEmpty()) {
            if (held + photo.bytes.size() <= hold_bytes)
                held += photo.bytes.size();
            else
                photo.bytes = QByteArray();
        }
        // Runs inside the event loop's handlers, which no exception may leave.
        try {
            done(i, std::move(photo));
        } catch (const std::exception&) {
            // That photo stays as it was: only its own loss.
        }
        if (++ended == count)
            loop.quit();
    };
    std::function<void()> pump = [&] {
        while (next < count && downloading < PHOTO_DOWNLOADS_AT_ONCE &&
               downloading + undecoded < 2 * PHOTO_DOWNLOADS_AT_ONCE) {
            const qsizetype i = next++;
            if (paths[i].isEmpty()) {
                finish(i, {});
                continue;
            }
            ++downloading;
            auto arrived = [&, i](const QByteArray* bytes, const BackendError*) {
                --downloading;
                if (!bytes) {
                    finish(i, {});
                } else {
                    ++undecoded;
                    pool.start([&, i, copy = *bytes] {
                        LoadedPhoto photo = decode(copy, room);
                        QMetaObject::invokeMethod(
                            &inbox,
                            [&, i, photo]() mutable {
                                --undecoded;
                                finish(i, std::move(photo));
                                pump();
                            },
                            Qt::QueuedConnection);
                    });
                }
                pump();
            };
            try {
                bucket.start_download(paths[i], PHOTO_MAX_BYTES, arrived);
            } catch (const std::exception&) {
                --downloading; // the session could not be renewed: this photo is lost
                finish(i, {});
            }
        }
    };
    pump();
    if (ended < count)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    pool.waitForDone();
}
