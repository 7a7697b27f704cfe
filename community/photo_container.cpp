#include "community/photo_container.h"

#include <QImageReader>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {

// Bytes a pixel of a full-size decode takes: the picture the reader makes and the copy smooth
// scaling converts it to (measured with Qt 6.4: a 16-bit PNG becomes RGBA64, then premultiplied).
constexpr int DEEP_PIXEL_BYTES = 16;
constexpr int PIXEL_BYTES = 8;
// Image data may inflate this far past what its rows need; libpng would inflate any more of it
// after the last row, however much there is.
constexpr qint64 IMAGE_DATA_SLACK = 64 * 1024;

quint8 byte_at(const QByteArray& bytes, qsizetype at)
{
    return quint8(bytes[at]);
}

qint64 pixels(QSize size)
{
    return qint64(size.width()) * size.height();
}

// ---- PNG ----

struct PngHeader {
    qint64 width = 0;
    qint64 height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
};

int png_channels(int colour)
{
    switch (colour) {
    case 0: return 1; // grey
    case 2: return 3; // RGB
    case 3: return 1; // palette
    case 4: return 2; // grey and alpha
    case 6: return 4; // RGBA
    default: return 0;
    }
}

bool png_depth_allowed(int colour, int depth)
{
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

bool read_png_header(const QByteArray& data, PngHeader& header)
{
    if (data.size() != 13)
        return false;
    header.width = qFromBigEndian<quint32>(data.constData());
    header.height = qFromBigEndian<quint32>(data.constData() + 4);
    header.depth = byte_at(data, 8);
    header.colour = byte_at(data, 9);
    header.interlaced = byte_at(data, 12) == 1;
    return header.width > 0 && header.width <= 0x7fffffff && header.height > 0 && header.height <= 0x7fffffff &&
           png_depth_allowed(header.colour, header.depth) && byte_at(data, 10) == 0 && byte_at(data, 11) == 0 &&
           byte_at(data, 12) <= 1;
}

// The bytes of image data its rows take once inflated, each row with its filter byte; with
// interlacing, the rows of the seven passes.
qint64 png_row_bytes(const PngHeader& h)
{
    const qint64 bits = qint64(png_channels(h.colour)) * h.depth;
    auto rows = [bits](qint64 width, qint64 height) {
        return width > 0 && height > 0 ? height * (1 + (width * bits + 7) / 8) : 0;
    };
    if (!h.interlaced)
        return rows(h.width, h.height);
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0};
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int dy[7] = {8, 8, 8, 4, 4, 2, 2};
    qint64 total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows((h.width - x0[p] + dx[p] - 1) / dx[p], (h.height - y0[p] + dy[p] - 1) / dy[p]);
    return total;
}

// Whether the zlib stream spread over these pieces inflates to at most limit bytes. Only the
// count is kept: the work is bounded by the limit, not by the stream.
bool inflates_within(const QList<QByteArrayView>& pieces, qint64 limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    unsigned char scratch[64 * 1024];
    bool within = true;
    bool ended = false;
    for (const QByteArrayView piece : pieces) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = uInt(piece.size());
        while (z.avail_in > 0 && !ended) {
            z.next_out = scratch;
            z.avail_out = sizeof scratch;
            const int result = inflate(&z, Z_NO_FLUSH);
            if (qint64(z.total_out) > limit) {
                within = false;
                ended = true;
            } else if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                within = false; // not zlib: the decoder would fail on it too
                ended = true;
            }
        }
        if (ended)
            break;
    }
    inflateEnd(&z);
    return within;
}

PhotoWalk walk_png(const QByteArray& bytes, qint64 max_pixels)
{
    PhotoWalk walk;
    walk.format = "png";
    QByteArray clean = bytes.left(8);
    PngHeader header;
    QList<QByteArrayView> image_data;
    bool palette = false;
    for (qsizetype at = 8;;) {
        if (at + 12 > bytes.size())
            return walk; // cut off before its end
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (length > 0x7fffffff || at + 12 + length > bytes.size())
            return walk;
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        for (const char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return walk;
        const QByteArrayView whole(bytes.constData() + at, 12 + length);
        const QByteArray data = at == 8 ? bytes.mid(at + 8, length) : QByteArray();
        at += 12 + length;
        if (clean.size() == 8) { // the header comes first
            if (type != "IHDR" || !read_png_header(data, header))
                return walk;
            walk.size = QSize(int(header.width), int(header.height));
            if (pixels(walk.size) > max_pixels)
                return walk;
            clean += whole;
            continue;
        }
        if (type == "IEND") {
            clean += whole;
            break;
        }
        if (type == "IDAT") {
            image_data.append(whole.sliced(8, length));
            clean += whole;
        } else if ((type == "PLTE" || type == "tRNS") && image_data.isEmpty()) {
            palette = palette || type == "PLTE";
            clean += whole;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return walk; // a critical chunk out of place, or one no decoder knows
        }
        // Every other chunk is ancillary: text, profiles, gamma, times, unknown ones. None of
        // them changes a pixel the window shows.
    }
    if (image_data.isEmpty() || (header.colour == 3 && !palette))
        return walk;
    walk.shrinks_while_decoding = header.depth == 8 && header.colour != 0 && header.colour != 3 && !header.interlaced;
    walk.pixel_bytes = header.depth == 16 ? DEEP_PIXEL_BYTES : PIXEL_BYTES;
    // A picture decoded whole that the reader would refuse to make (RGBA64 at 16 bits, else
    // at most 4 bytes a pixel) is refused before its data is inflated.
    const qint64 picture_bytes = header.width * header.height * (header.depth == 16 ? 8 : 4);
    if (!walk.shrinks_while_decoding && picture_bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return walk;
    if (!inflates_within(image_data, png_row_bytes(header) + IMAGE_DATA_SLACK))
        return walk;
    walk.bytes = clean;
    return walk;
}

// ---- JPEG ----

bool frame_marker(quint8 m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The coefficients a progressive decode keeps for the whole picture: two bytes for each of
// the 64 in every block of every component.
qint64 coefficient_bytes(const QByteArray& frame, qint64 width, qint64 height)
{
    const int components = byte_at(frame, 5);
    int h_max = 1;
    int v_max = 1;
    for (int c = 0; c < components; ++c) {
        h_max = std::max(h_max, byte_at(frame, 7 + 3 * c) >> 4);
        v_max = std::max(v_max, byte_at(frame, 7 + 3 * c) & 15);
    }
    qint64 total = 0;
    for (int c = 0; c < components; ++c) {
        const int h = byte_at(frame, 7 + 3 * c) >> 4;
        const int v = byte_at(frame, 7 + 3 * c) & 15;
        const qint64 across = (width * h + 8 * h_max - 1) / (8 * h_max) + h;
        const qint64 down = (height * v + 8 * v_max - 1) / (8 * v_max) + v;
        total += across * down * 64 * 2;
    }
    return total;
}

// Reads the frame header (SOFn) into walk; false when it is malformed.
bool read_jpeg_frame(const QByteArray& frame, quint8 marker, PhotoWalk& walk)
{
    if (frame.size() < 6)
        return false;
    const int components = byte_at(frame, 5);
    if (components < 1 || components > 4 || frame.size() < 6 + 3 * components)
        return false;
    for (int c = 0; c < components; ++c) {
        const int sampling = byte_at(frame, 7 + 3 * c);
        if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 15) < 1 || (sampling & 15) > 4)
            return false;
    }
    const qint64 height = qFromBigEndian<quint16>(frame.constData() + 1);
    const qint64 width = qFromBigEndian<quint16>(frame.constData() + 3);
    if (width == 0 || height == 0)
        return false; // a height given only after the scan (DNL): not read here
    walk.size = QSize(int(width), int(height));
    walk.shrinks_while_decoding = true;
    walk.pixel_bytes = components == 1 ? 5 : PIXEL_BYTES; // grey or RGB32, then the scaling copy
    const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    walk.side_bytes = progressive ? coefficient_bytes(frame, width, height) : 0;
    return true;
}

// The end of the entropy-coded data that starts at at: the next marker's 0xFF, or the end.
qsizetype after_scan(const QByteArray& bytes, qsizetype at)
{
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    while (at < n) {
        const void* found = std::memchr(data + at, 0xFF, size_t(n - at));
        if (!found)
            return n;
        at = static_cast<const char*>(found) - data;
        if (at + 1 >= n)
            return n;
        const quint8 next = byte_at(bytes, at + 1);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            at += 2; // a stuffed 0xFF or a restart marker: still the scan
        else if (next == 0xFF)
            at += 1; // fill before a marker
        else
            return at;
    }
    return n;
}

PhotoWalk walk_jpeg(const QByteArray& bytes, qint64 max_pixels)
{
    PhotoWalk walk;
    walk.format = "jpeg";
    PhotoWalk found;
    bool framed = false;
    int scans = 0;
    const qsizetype n = bytes.size();
    for (qsizetype at = 2; at < n;) {
        if (byte_at(bytes, at) != 0xFF) {
            ++at; // stray bytes between segments, which decoders skip
            continue;
        }
        while (at < n && byte_at(bytes, at) == 0xFF)
            ++at;
        if (at >= n)
            break;
        const quint8 marker = byte_at(bytes, at++);
        if (marker == 0xD9)
            break; // the end of the picture; what follows is never read
        if (marker == 0xD8 || marker == 0x00)
            return walk;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue; // markers without a length
        if (at + 2 > n)
            return walk;
        const qsizetype length = qFromBigEndian<quint16>(bytes.constData() + at);
        if (length < 2 || at + length > n)
            return walk;
        if (frame_marker(marker)) {
            if (framed || !read_jpeg_frame(bytes.mid(at + 2, length - 2), marker, found))
                return walk;
            framed = true;
            walk.size = found.size;
            if (pixels(walk.size) > max_pixels)
                return walk;
        } else if (marker == 0xDA) {
            if (!framed || ++scans > PHOTO_MAX_JPEG_SCANS)
                return walk;
            at = after_scan(bytes, at + length);
            continue;
        }
        at += length;
    }
    if (!framed || scans == 0)
        return walk;
    found.format = walk.format;
    found.bytes = bytes;
    return found;
}

// ---- WebP ----

quint32 le24(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16;
}

PhotoWalk walk_webp(const QByteArray& bytes, qint64 max_pixels)
{
    PhotoWalk walk;
    walk.format = "webp";
    const qint64 riff_end = 8 + qint64(qFromLittleEndian<quint32>(bytes.constData() + 4));
    if (bytes.size() < 20 || riff_end > bytes.size())
        return walk;
    const QByteArrayView type(bytes.constData() + 12, 4);
    const qint64 length = qFromLittleEndian<quint32>(bytes.constData() + 16);
    if (20 + length > riff_end)
        return walk;
    const char* data = bytes.constData() + 20;
    qint64 width = 0;
    qint64 height = 0;
    if (type == "VP8 " && length >= 10 && quint8(data[3]) == 0x9d && quint8(data[4]) == 0x01 &&
        quint8(data[5]) == 0x2a) {
        width = qFromLittleEndian<quint16>(data + 6) & 0x3fff;
        height = qFromLittleEndian<quint16>(data + 8) & 0x3fff;
    } else if (type == "VP8L" && length >= 5 && quint8(data[0]) == 0x2f) {
        const quint32 bits = qFromLittleEndian<quint32>(data + 1);
        width = (bits & 0x3fff) + 1;
        height = ((bits >> 14) & 0x3fff) + 1;
    } else if (type == "VP8X" && length >= 10) {
        // The canvas: every frame of the picture lies within it.
        width = qint64(le24(data + 4)) + 1;
        height = qint64(le24(data + 7)) + 1;
    }
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        return walk;
    walk.size = QSize(int(width), int(height));
    if (pixels(walk.size) > max_pixels)
        return walk;
    walk.bytes = bytes;
    walk.pixel_bytes = PIXEL_BYTES;
    return walk;
}

} // namespace

PhotoWalk walk_photo(const QByteArray& bytes, qint64 max_pixels)
{
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return walk_png(bytes, max_pixels);
    if (bytes.size() >= 2 && byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0xD8)
        return walk_jpeg(bytes, max_pixels);
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return walk_webp(bytes, max_pixels);
    return PhotoWalk();
}

qint64 photo_decode_bytes(const PhotoWalk& walk, QSize target)
{
    const qint64 width = walk.size.width();
    const qint64 height = walk.size.height();
    const qint64 scaled = pixels(target) * PIXEL_BYTES;
    if (walk.format == "jpeg") {
        // libjpeg decodes at 1/1, 1/2, 1/4 or 1/8 of the size, the smallest that still covers
        // the target; Qt scales the rest of the way.
        qint64 d = 8;
        while (d > 1 && ((width + d - 1) / d < target.width() || (height + d - 1) / d < target.height()))
            d /= 2;
        return ((width + d - 1) / d) * ((height + d - 1) / d) * walk.pixel_bytes + scaled + walk.side_bytes;
    }
    if (walk.shrinks_while_decoding)
        return scaled + width * 32 + walk.side_bytes; // row by row: a few rows of the picture
    return width * height * walk.pixel_bytes + scaled + walk.side_bytes;
}
