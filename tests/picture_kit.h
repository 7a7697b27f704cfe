#pragma once
// Pictures whose header claims another size than their data holds, as a hostile client could
// store them: a decoder that trusts the header spends time and memory on pixels that aren't there.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtEndian>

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

} // namespace picture_kit
