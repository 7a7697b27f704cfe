#pragma once
// Pictures whose header claims another size than their data holds, or whose other parts cost a
// decoder what the header doesn't show, as a hostile client could store them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>

#include <algorithm>

namespace picture_kit {

// The CRC-32 that PNG chunks carry.
inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray big_endian(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(v, bytes.data());
    return bytes;
}

// One PNG chunk: length, type, data and CRC.
inline QByteArray png_chunk(const QByteArray& type, const QByteArray& data)
{
    return big_endian(quint32(data.size())) + type + data + big_endian(crc32(type + data));
}

inline QByteArray saved(const char* format, QImage::Format pixels = QImage::Format_RGB32, QSize size = {16, 16})
{
    QImage image(size, pixels);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small PNG whose header claims this size; its data holds only 16 x 16 pixels.
inline QByteArray png_claiming(QSize claimed)
{
    const QByteArray small = saved("PNG");
    QByteArray out = small.left(8);
    for (qsizetype at = 8; at + 12 <= small.size();) {
        const qsizetype length = qFromBigEndian<quint32>(small.constData() + at);
        const QByteArray type = small.mid(at + 4, 4);
        QByteArray data = small.mid(at + 8, length);
        if (type == "IHDR") {
            data.replace(0, 4, big_endian(quint32(claimed.width())));
            data.replace(4, 4, big_endian(quint32(claimed.height())));
        }
        out += png_chunk(type, data);
        at += 12 + length;
    }
    return out;
}

// A baseline JPEG whose frame header claims this size (at most 65535 a side); its data holds
// only 16 x 16 pixels. Minimal is grey and keeps just the quantisation table, the frame and the
// scan (the decoder's standard Huffman tables stand in), a file of about a hundred bytes.
inline QByteArray jpeg_claiming(QSize claimed, bool minimal = false)
{
    const QByteArray small = saved("JPG", minimal ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    QByteArray out = small.left(2);
    for (qsizetype at = 2; at + 4 <= small.size();) {
        const quint8 marker = quint8(small[at + 1]);
        if (marker == 0xDA) { // the scan runs to the end
            out += small.mid(at);
            break;
        }
        const qsizetype length = qFromBigEndian<quint16>(small.constData() + at + 2);
        QByteArray segment = small.mid(at, 2 + length);
        if (marker == 0xC0) {
            qToBigEndian(quint16(claimed.height()), segment.data() + 5);
            qToBigEndian(quint16(claimed.width()), segment.data() + 7);
        }
        if (!minimal || marker == 0xDB || marker == 0xC0)
            out += segment;
        at += 2 + length;
    }
    return out;
}

// A zlib stream of n bytes of one value, made without zlib: one literal, then copies of 258
// bytes from one back (fixed Huffman codes, 13 bits each) and a last shorter copy. About 160 : 1.
// The value is below 144, whose literals have 8-bit codes.
inline QByteArray zlib_run(qint64 n, quint8 value = 0)
{
    QByteArray out("\x78\x01", 2);
    quint64 bits = 0;
    int count = 0;
    auto put = [&](quint32 field, int width) { // least significant bit first
        bits |= quint64(field) << count;
        count += width;
        while (count >= 8) {
            out += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    auto put_code = [&](quint32 code, int width) { // Huffman codes go most significant bit first
        for (int k = width - 1; k >= 0; --k)
            put((code >> k) & 1, 1);
    };
    put(1, 1); // the last block
    put(1, 2); // fixed codes
    qint64 left = n;
    if (left > 0) {
        put_code(0x30 + value, 8); // the literal
        --left;
    }
    while (left >= 3) {
        const qint64 length = std::min<qint64>(left, 258);
        // Lengths 3..258 as their code and extra bits (RFC 1951, 3.2.5).
        static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        int k = 28;
        while (base[k] > length)
            --k;
        const int symbol = 257 + k;
        if (symbol < 280)
            put_code(quint32(symbol - 256), 7);
        else
            put_code(quint32(0xC0 + symbol - 280), 8);
        put(quint32(length - base[k]), extra[k]);
        put_code(0, 5); // distance 1
        left -= length;
    }
    while (left-- > 0)
        put_code(0x30 + value, 8);
    put_code(0, 7); // end of block
    if (count > 0)
        put(0, 8 - count);
    // Adler-32: the sum of the bytes plus one, and the sum of those sums.
    const quint64 sum = (1 + quint64(n % 65521) * value) % 65521;
    const quint64 sums = (quint64(n % 65521) + quint64(value) * ((quint64(n) * quint64(n + 1) / 2) % 65521)) % 65521;
    QByteArray adler(4, '\0');
    qToBigEndian(quint32(sums << 16 | sum), adler.data());
    return out + adler;
}

inline QByteArray png_header(QSize size, quint8 depth, quint8 colour)
{
    return big_endian(quint32(size.width())) + big_endian(quint32(size.height())) + char(depth) + char(colour) +
           QByteArray(3, '\0');
}

// A black RGBA PNG of 16 bits a channel: 8 bytes a pixel once decoded.
inline QByteArray deep_png(QSize size)
{
    const qint64 rows = qint64(size.height()) * (1 + qint64(size.width()) * 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", png_header(size, 16, 6)) +
           png_chunk("IDAT", zlib_run(rows)) + png_chunk("IEND", {});
}

// A black 16 x 16 RGB PNG whose image data goes on inflating for this many bytes past its rows,
// all of which libpng inflates after the last row.
inline QByteArray png_with_trailing_data(qint64 extra)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", png_header({16, 16}, 8, 2)) +
           png_chunk("IDAT", zlib_run(16 * (1 + 16 * 3) + extra)) + png_chunk("IEND", {});
}

// A 64 x 64 PNG carrying chunks of compressed text that inflate to this many bytes each: a
// reader inflates and keeps every one while it reads the header (libpng keeps up to 8,000,000
// bytes a chunk).
inline QByteArray png_with_texts(int chunks, qint64 inflated)
{
    const QByteArray small = saved("PNG", QImage::Format_RGB32, {64, 64});
    const QByteArray text = png_chunk("zTXt", QByteArray("Comment\0\0", 9) + zlib_run(inflated, 'a'));
    QByteArray texts;
    for (int i = 0; i < chunks; ++i)
        texts += text;
    const qsizetype after_header = 8 + 12 + 13;
    return small.left(after_header) + texts + small.mid(after_header);
}

// A grey progressive JPEG of side x side whose last scan repeats until it has this many: each
// repetition is a few bytes that make the decoder go over every block again.
inline QByteArray jpeg_with_scans(int side, int scans)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    // Each scan runs from its marker to the next marker that is neither a stuffed 0xFF nor a
    // restart; the last one ends at the end of the picture.
    qsizetype last_scan = -1;
    int found = 0;
    qsizetype at = 2;
    while (quint8(bytes[at + 1]) != 0xD9) {
        const bool scan = quint8(bytes[at + 1]) == 0xDA;
        if (scan) {
            last_scan = at;
            ++found;
        }
        at += 2 + qFromBigEndian<quint16>(bytes.constData() + at + 2);
        if (scan)
            while (!(quint8(bytes[at]) == 0xFF && quint8(bytes[at + 1]) != 0 &&
                     (quint8(bytes[at + 1]) < 0xD0 || quint8(bytes[at + 1]) > 0xD7)))
                ++at;
    }
    const QByteArray scan = bytes.mid(last_scan, at - last_scan);
    QByteArray more;
    for (int k = found; k < scans; ++k)
        more += scan;
    bytes.insert(at, more);
    return bytes;
}

// A lossless WebP whose header claims this size (at most 16384 a side), or with canvas set whose
// extended header's canvas does (at most 2^24 a side); its data holds 16 x 16.
inline QByteArray webp_claiming(QSize claimed, bool canvas = false)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100); // lossless: a "VP8L" chunk
    writer.write(image);
    QByteArray chunk = bytes.mid(12);
    if (canvas) {
        QByteArray extended("VP8X\x0a\0\0\0\0\0\0\0", 12);
        const quint32 w = quint32(claimed.width() - 1);
        const quint32 h = quint32(claimed.height() - 1);
        for (const quint32 v : {w, h})
            for (const int shift : {0, 8, 16})
                extended += char(v >> shift);
        chunk.prepend(extended);
    } else {
        const quint32 bits = qFromLittleEndian<quint32>(chunk.constData() + 9);
        const quint32 size = quint32(claimed.width() - 1) | quint32(claimed.height() - 1) << 14;
        qToLittleEndian(quint32((bits & 0xF0000000u) | size), chunk.data() + 9);
    }
    QByteArray riff("RIFF\0\0\0\0WEBP", 12);
    qToLittleEndian(quint32(4 + chunk.size()), riff.data() + 4);
    return riff + chunk;
}

} // namespace picture_kit
