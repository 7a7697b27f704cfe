// Draws Rigbay's icon from the badge the main menu shows in the title bar (dark letters on a
// white rounded plate, the accent's stripe at the left edge as on the menu's buttons) and writes
// it as a Windows icon file with the sizes Explorer, the taskbar and Alt+Tab ask for, each a PNG
// image. The file in app/windows/ was made with it:
//     QT_QPA_PLATFORM=offscreen build/rigbay_make_icon app/windows/rigbay.ico
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstdio>

namespace {

// The badge's colours: the title bar logo on the main menu, and the default accent.
const QColor PLATE(0xf5, 0xf6, 0xf8);
const QColor LETTER(0x11, 0x1b, 0x29);
const QColor ACCENT(0xf9, 0x73, 0x16);

QImage badge(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plate(size * 0.03, size * 0.03, size * 0.94, size * 0.94);
    QPainterPath rounded;
    rounded.addRoundedRect(plate, size * 0.18, size * 0.18);
    painter.fillPath(rounded, PLATE);
    painter.setClipPath(rounded);
    painter.fillRect(QRectF(plate.left(), plate.top(), size * 0.13, plate.height()), ACCENT);
    painter.setClipping(false);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setItalic(true);
    font.setPixelSize(100);
    QPainterPath letter;
    letter.addText(0, 0, font, QStringLiteral("R"));
    // The letter fills the plate right of the stripe, centred.
    const QRectF room(plate.left() + size * 0.2, plate.top() + size * 0.14, plate.width() - size * 0.3,
                      plate.height() - size * 0.28);
    const QRectF bounds = letter.boundingRect();
    const qreal scale = std::min(room.width() / bounds.width(), room.height() / bounds.height());
    painter.translate(room.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    painter.fillPath(letter, LETTER);
    return image;
}

QByteArray png_of(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rigbay_make_icon <file.ico>\n");
        return 2;
    }
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(png_of(badge(size)));
    // The icon file: its header, one directory entry per image, then the images.
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
