#pragma once
// Fetching a profile's photos: the downloads run side by side and the icons are decoded on worker
// threads, all inside one blocking call on the user-interface thread. Workers make only QImage
// values; the caller turns them into pixmaps and list items on its own thread.

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <functional>

class StorageBucket;

// At most this many downloads at a time (what a browser opens to one host), and at most twice
// as many photos between the start of their download and the end of their decoding, so the
// bytes waiting for a worker stay bounded however fast the link.
constexpr int PHOTO_DOWNLOADS_AT_ONCE = 6;

// What came of one photo.
struct LoadedPhoto {
    QImage icon;      // null: it can't be shown ("Image unavailable")
    QByteArray bytes; // the downloaded bytes when they are kept for the viewer, else empty
};

// Downloads the objects at these paths from the bucket (an empty path is a photo that can't be
// shown, fetched from nowhere) and makes their icons (photo_thumbnail). done(i, photo) runs on
// this thread as each photo is done, in the order they end; the call returns once every one is
// done. The bytes of a shown photo are handed over while all handed-over bytes stay within
// hold_bytes; past that a photo comes without them. A failed download is that photo's loss alone.
void load_photos(StorageBucket& bucket, const QStringList& paths, qint64 hold_bytes,
                 const std::function<void(qsizetype, LoadedPhoto)>& done);
