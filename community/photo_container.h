#pragma once
// Another player's photo read as a container before any decoder sees it. Qt's readers do work
// that the header's size doesn't bound: the PNG reader inflates every text and profile chunk
// while it answers the size, libpng inflates image data past the last row, and libjpeg runs
// every scan of a progressive JPEG however many repeat. The walk here is cheap and bounded by
// the bytes; what it refuses is never decoded.

#include <QByteArray>
#include <QSize>

// A picture with more scans than this is refused: encoders write a dozen at most.
constexpr int PHOTO_MAX_JPEG_SCANS = 32;

struct PhotoWalk {
    QByteArray format; // "jpeg", "png" or "webp"; empty for anything else
    QSize size;        // what the container declares, when its header could be read
    // What a decoder may read: a PNG's critical chunks alone, the other formats as they came.
    // Empty when the photo is refused (not a well-formed container, over the pixel budget, too
    // many scans, image data that inflates past what its size needs).
    QByteArray bytes;
    // How the reader decodes it, for the memory a decode really takes.
    bool shrinks_while_decoding = false; // JPEG; 8-bit RGB or RGBA PNG without interlacing
    int pixel_bytes = 4;                 // of the picture the reader makes at full size
    qint64 side_bytes = 0;               // held besides the picture (a progressive JPEG's coefficients)

    bool usable() const { return !bytes.isEmpty(); }
};

// Walks a JPEG, PNG or WebP container. A declared size past max_pixels is refused before any
// of its data is looked at (the size is still given).
PhotoWalk walk_photo(const QByteArray& bytes, qint64 max_pixels);

// The memory a decode of the walked photo at target takes: the picture the reader makes, a copy
// that scaling converts it to, and what its decoder holds besides.
qint64 photo_decode_bytes(const PhotoWalk& walk, QSize target);
