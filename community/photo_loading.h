#pragma once
// Fetching a profile's photos: the downloads run side by side and the icons are decoded on worker
// threads, all inside one blocking call on the user-interface thread. Workers make only QImage
// values; the caller turns them into pixmaps and list items on its own thread.

#include "account/backend.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <functional>

// At most this many downloads at a time (what a browser opens to one host), and at most twice
// as many photos between the start of their download and the end of their decoding, so the
// bytes waiting for a worker stay bounded however fast the link.
constexpr int PHOTO_DOWNLOADS_AT_ONCE = 6;
// What the icons of one profile may cost in all: decoding time summed over the workers, and
// decoding memory summed over the icons. Past either, the rest are unavailable.
constexpr qint64 PHOTO_ICONS_DECODE_MS = 6000;
constexpr qint64 PHOTO_ICONS_DECODE_BYTES = qint64(8) * 1024 * 1024 * 1024;

// What came of one photo.
struct LoadedPhoto {
    QImage icon;      // null: it can't be shown ("Image unavailable")
    QByteArray bytes; // the downloaded bytes when they are kept for the viewer, else empty
};

struct PhotoLoading {
    // The bytes of a shown photo are handed over while all handed-over bytes stay within this;
    // past that a photo comes without them.
    qint64 hold_bytes = 0;
    // A loading still under way after the delay gets this watch (none without a watcher): the
    // bytes of the photos in flight, and a Cancel that ends every download and decode not yet
    // done.
    TransferWatcher watcher;
    int watch_delay_ms = 1000;
    QString what;
    qint64 decode_ms = PHOTO_ICONS_DECODE_MS;
    qint64 decode_bytes = PHOTO_ICONS_DECODE_BYTES;
};

// Downloads the objects at these paths from the bucket (an empty path is a photo that can't be
// shown, fetched from nowhere) and makes their icons (photo_thumbnail). done(i, photo) runs on
// this thread as each photo is done, in the order they end; the call returns once every one is
// done. A failed or cancelled download is that photo's loss alone.
void load_photos(StorageBucket& bucket, const QStringList& paths, const PhotoLoading& how,
                 const std::function<void(qsizetype, LoadedPhoto)>& done);
