#include "community/photo_loading.h"

#include "community/photo_rules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The decoding memory the workers share, in MiB: a picture reserves what its decode takes before
// it starts, so a profile of enormous pictures decodes one or two at a time while ordinary
// screenshots decode on every core at once.
constexpr int DECODE_ROOM_MB = int(PHOTO_DECODE_ROOM_BYTES / (1024 * 1024));

// What one profile's icons have cost so far, shared by the workers, and whether the player
// cancelled the loading: a decode not yet begun then never begins.
struct DecodeSpent {
    std::atomic<qint64> ms{0};
    std::atomic<qint64> bytes{0};
    std::atomic<bool> cancelled{false};
};

// One worker's job: the icon, and the bytes back when it shows.
LoadedPhoto decode(const QByteArray& bytes, QSemaphore& room, DecodeSpent& spent, const PhotoLoading& how)
{
    LoadedPhoto photo;
    try {
        if (spent.cancelled || spent.ms.load() >= how.decode_ms)
            return photo;
        // The walk's time counts too, the wait for room doesn't.
        QElapsedTimer clock;
        clock.start();
        const PhotoWalk walk = walk_photo(bytes, PHOTO_ICON_MAX_PIXELS);
        spent.ms += clock.restart();
        if (!walk.usable())
            return photo; // refused by its container: never decoded
        const qint64 need = photo_thumbnail_bytes(walk);
        if (need > PHOTO_DECODE_ROOM_BYTES || spent.bytes.fetch_add(need) + need > how.decode_bytes)
            return photo;
        const int reserved = int(std::clamp<qint64>(need / (1024 * 1024) + 1, 1, DECODE_ROOM_MB));
        room.acquire(reserved);
        const QSemaphoreReleaser release(room, reserved);
        if (spent.cancelled)
            return photo;
        clock.restart();
        photo.icon = photo_thumbnail(walk);
        spent.ms += clock.elapsed();
    } catch (const std::exception&) {
        photo.icon = QImage(); // out of memory for this one: it can't be shown
    }
    if (!photo.icon.isNull())
        photo.bytes = bytes;
    return photo;
}

// A download under way: its bytes so far, its total (-1 while unknown) and how to end it.
struct Flight {
    qint64 received = 0;
    qint64 total = -1;
    std::function<void()> cancel;
};

} // namespace

void load_photos(StorageBucket& bucket, const QStringList& paths, const PhotoLoading& how,
                 const std::function<void(qsizetype, LoadedPhoto)>& done)
{
    const qsizetype count = paths.size();
    qsizetype next = 0;      // the next photo to start
    qsizetype undecoded = 0; // downloaded, not yet decoded
    qsizetype ended = 0;
    qint64 held = 0;
    qint64 arrived_bytes = 0; // of the downloads done
    bool cancelled = false;
    QHash<qsizetype, Flight> flights;
    std::unique_ptr<TransferWatch> watch;
    NestedWait wait;
    QSemaphore room(DECODE_ROOM_MB);
    DecodeSpent spent;
    QObject inbox; // on this thread: the workers' results arrive through its event queue
    QThreadPool pool;

    auto show_progress = [&] {
        if (!watch)
            return;
        qint64 received = arrived_bytes;
        qint64 total = arrived_bytes;
        for (const Flight& f : std::as_const(flights)) {
            received += f.received;
            total = total < 0 || f.total < 0 ? -1 : total + f.total;
        }
        watch->progress(received, total);
    };
    auto finish = [&](qsizetype i, LoadedPhoto photo) {
        if (!photo.bytes.isEmpty()) {
            if (held + photo.bytes.size() <= how.hold_bytes)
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
            wait.quit();
    };
    std::function<void()> pump = [&] {
        while (next < count && flights.size() < PHOTO_DOWNLOADS_AT_ONCE &&
               flights.size() + undecoded < 2 * PHOTO_DOWNLOADS_AT_ONCE) {
            const qsizetype i = next++;
            if (paths[i].isEmpty() || cancelled) {
                finish(i, {});
                continue;
            }
            auto arrived = [&, i](const QByteArray* bytes, const BackendError*) {
                flights.remove(i);
                if (!bytes) {
                    finish(i, {});
                } else {
                    arrived_bytes += bytes->size();
                    ++undecoded;
                    pool.start([&, i, copy = *bytes] {
                        LoadedPhoto photo = decode(copy, room, spent, how);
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
                show_progress();
                pump();
            };
            auto progressed = [&, i](qint64 received, qint64 total) {
                const auto f = flights.find(i);
                if (f == flights.end())
                    return;
                f->received = received;
                f->total = total;
                show_progress();
            };
            flights.insert(i, Flight());
            try {
                std::function<void()> cancel = bucket.start_download(paths[i], PHOTO_MAX_BYTES, arrived, progressed);
                if (const auto f = flights.find(i); f != flights.end())
                    f->cancel = std::move(cancel);
            } catch (const std::exception&) {
                flights.remove(i); // the session could not be renewed: this photo is lost
                finish(i, {});
            }
        }
    };
    // Cancel ends every download under way and starts no more, nor any decode; what is decoded
    // is still shown.
    auto cancel_all = [&] {
        cancelled = true;
        spent.cancelled = true;
        QList<std::function<void()>> stops;
        for (const Flight& f : std::as_const(flights))
            stops.append(f.cancel);
        for (const std::function<void()>& stop : stops)
            if (stop)
                stop();
        pump();
    };
    QTimer watch_delay;
    watch_delay.setSingleShot(true);
    QObject::connect(&watch_delay, &QTimer::timeout, wait.loop(), [&] {
        watch = how.watcher(how.what, cancel_all);
        show_progress();
        wait.wake(); // the wait goes on, taking input now: the watch's modal dialog keeps it
    });
    pump();
    if (how.watcher && ended < count)
        watch_delay.start(how.watch_delay_ms);
    wait.run([&] { return ended == count; }, [&] { return bool(watch); }, cancel_all);
    watch_delay.stop();
    watch.reset();
    pool.waitForDone();
}
