// Profile photos and the profile's content: which stored names may be requested, which chosen
// files may be uploaded and under what name, how a picture becomes a list icon; then the profile
// panel against the stand-in backend: the lists, the viewer, uploads and deletes.

#include "backend_fixture.h"
#include "community/photo_loading.h"
#include "community/photo_rules.h"
#include "gamefiles/errors.h"
#include "picture_kit.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// A picture of this size in this format ("PNG", "JPG", "WEBP", "BMP"), as saved by Qt.
QByteArray picture_bytes(const char* format, QSize size = {64, 48}, const QColor& color = Qt::red)
{
    // RGB32 has no alpha channel, so BMP and JPG can store the same image as PNG and WEBP, and one
    // solid colour stays close to itself even in the lossy formats. The tests that look at the
    // decoded colour rely on that.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save, for example without the WEBP plugin, ends the whole run here. An empty array
    // would otherwise pass for data and turn up later as a puzzling refusal in some test.
    if (!image.save(&buffer, format))
        qFatal("cannot save a %s picture", format);
    return bytes;
}

// A blue picture with a red rectangle.
QByteArray framed_picture(const char* format, QSize size, const QRect& red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement. It has therefore let go of the
    // image before the image is saved below.
    QPainter(&image).fillRect(red, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 keeps the lossy formats close to pure red and blue, because the thumbnail test
    // allows little drift: red above 200, green and blue below 60.
    if (!image.save(&buffer, format, 95))
        qFatal("cannot save a %s picture", format);
    return bytes;
}

// A PNG padded with zeros after its end to exactly this many bytes; decoders stop at the end.
QByteArray padded_png(qint64 total)
{
    // The total must be no smaller than the picture's own few bytes, since only the difference is
    // added. Asked for PHOTO_MAX_BYTES + 1, the result is one byte past the limit and still holds
    // a readable 64 x 48 picture.
    QByteArray bytes = picture_bytes("PNG");
    bytes.append(QByteArray(total - bytes.size(), '\0'));
    return bytes;
}

// The chunk types of a PNG, in order.
QList<QByteArray> png_chunk_types(const QByteArray& png)
{
    QList<QByteArray> types;
    // After the 8 signature bytes a chunk is a 4-byte length, a 4-byte type, the data and a 4-byte
    // checksum, so the step is 12 plus the length. The header chunk holds 13 bytes of data, which
    // takes the walk from 8 to 8 + 12 + 13 = 33. The loop ends when fewer than 12 bytes are left.
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qFromBigEndian<quint32>(png.constData() + at))
        types.append(png.mid(at + 4, 4));
    return types;
}

// A screenshot-like picture: a gradient with a few shapes, some of them see-through.
QImage screenshot(QImage::Format format)
{
    // The drawing is done with an alpha channel whatever format is asked for, and converted at the
    // end. Formats with alpha then get partly transparent pixels, while the others lose the
    // transparency in the conversion.
    QImage image(320, 180, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 320, 180);
    sky.setColorAt(0, QColor(30, 90, 200));
    sky.setColorAt(1, QColor(240, 180, 40, 120));
    painter.fillRect(image.rect(), sky);
    for (int k = 0; k < 12; ++k) {
        // Hue runs from 0 to 330 and alpha from 60 to 225 over the twelve ellipses, so both stay
        // inside their ranges and no ellipse is fully opaque. A thirteenth step would reach hue
        // 360, which QColor does not accept.
        painter.setBrush(QColor::fromHsv(k * 30, 200, 220, 60 + k * 15));
        painter.drawEllipse(QPoint(k * 27, 90 + (k % 3) * 20), 18, 12);
    }
    // The painter has to be finished before the image it draws on is converted and returned.
    painter.end();
    return image.convertToFormat(format);
}

// Takes a finished image, unlike picture_bytes, so the texts, colour space and resolution set on
// it are written as chunks of the file.
QByteArray png_of(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// The PNG with a chunk added after its header.
QByteArray with_chunk(const QByteArray& png, const QByteArray& type, const QByteArray& data)
{
    QByteArray bytes = png;
    // The first 33 bytes are the 8-byte signature and the 25-byte header chunk (4 + 4 + 13 + 4).
    // The new chunk so comes before palette and pixel data, where the PNG standard wants gAMA and
    // sRGB. In nested calls the outer chunk ends up first.
    return bytes.insert(33, picture_kit::png_chunk(type, data));
}

// Searches the whole tree of children for an exact text and takes the first match. A missing
// button ends the run, so callers can use the result without a null check.
QPushButton* button_named(const QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    qFatal("no button %s", qPrintable(text));
}

const QString ME_EMAIL = QStringLiteral("rider@example.com");
const QString OTHER_EMAIL = QStringLiteral("other@example.com");
const QString PASSWORD = QStringLiteral("secret pw");
// The list shows this in place of an icon. It and the text below are compared whole, so a change
// of wording in the panel has to be made here too.
const QString UNAVAILABLE = QStringLiteral("Image unavailable");
const QString UPLOADED = QStringLiteral("Photo uploaded. Image moderation is not enabled yet; do not publish this build.");

// Remembers the default button of every message box besides what ScriptedSeam records.
class PhotoSeam : public ScriptedSeam {
public:
    // One entry for each message box in the order shown, so the last entry belongs to the box that
    // last_message() returns.
    QList<QMessageBox::StandardButton> defaults;
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons choices,
                                        QMessageBox::StandardButton default_button) override
    {
        // The button is noted before the base class picks the scripted answer; the answer itself
        // is passed on unchanged.
        defaults.append(default_button);
        return ScriptedSeam::message(parent, icon, title, text, choices, default_button);
    }
};

// A stamp some minutes into a fixed day, so rows sort by it.
std::string at_minute(int minute)
{
    // The minute is padded to two digits, so 5 becomes 10:05:00 and the stamps sort the same as
    // text and as time. It has to stay within 0 to 59; the test with 150 rows builds its own
    // stamps for that reason.
    return QStringLiteral("2026-05-01T10:%1:00+00:00").arg(minute, 2, 10, QLatin1Char('0')).toStdString();
}

// The path is appended as it is, without percent-encoding. That suits the plain names it is used
// with, both for injecting a fault and for comparing with the path of a recorded request.
QString object_route(const QString& path)
{
    return QStringLiteral("/storage/v1/object/profile-photos/") + path;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// row gets its own backend, home folder and window. Tests of the photo rules call the free
// functions directly; tests of the panel start with signed_in_window() and then compare the
// window's widgets with what the backend stores and which requests it received. QObject has to
// stay the first base, as moc requires.
class TestProfilePhotos : public QObject, BackendFixture<PhotoSeam> {
    Q_OBJECT

    QString me, other;

    // The window, signed in as me through the account panel.
    Rigbay& signed_in_window()
    {
        // The order matters: the window must exist and show the account tab before the form can be
        // submitted.
        open_window();
        window->switch_tab(3);
        submit_sign_in(ME_EMAIL, PASSWORD);
        // Comparing the user id here stops a failed sign-in at its cause. Otherwise the own
        // profile would look like a stranger's, and the tests would fail on missing buttons.
        if (window->online_user_id != me)
            qFatal("the sign-in did not take");
        return *window;
    }

    // A photo row of owner at a minute, its object stored when bytes are given.
    QString add_photo(const QString& owner, int minute, const QString& path, const std::optional<QByteArray>& bytes)
    {
        // The seeded row is returned with its id, which the list items and the held bytes are
        // later looked up by.
        const Json row = backend->seed(QStringLiteral("profile_photos"),
                                       Json{{"user_id", owner.toStdString()},
                                            {"storage_path", path.toStdString()},
                                            {"created_at", at_minute(minute)}});
        // std::nullopt leaves a row without an object, so its download fails; an empty array would
        // store an empty object instead. The declared type is image/png even for JPEG and WebP
        // bytes, and those photos are still expected to get icons, so the format has to come from
        // the bytes.
        if (bytes)
            backend->put_object(PHOTO_BUCKET, path, *bytes, "image/png", owner);
        return QString::fromStdString(row["id"].get<std::string>());
    }

    // Ids in display order, read from the row that an item keeps under Qt::UserRole. It fits only
    // lists in which each item is a photo with its row.
    QStringList photo_ids() const
    {
        QStringList ids;
        for (int i = 0; i < window->profile_photo_list->count(); ++i)
            ids.append(QString::fromStdString(
                window->profile_photo_list->item(i)->data(Qt::UserRole).value<Json>()["id"].get<std::string>()));
        return ids;
    }
    // An empty text means that the photo shows its icon, so these lists compare at a glance which
    // photos came through.
    QStringList photo_texts() const
    {
        QStringList texts;
        for (int i = 0; i < window->profile_photo_list->count(); ++i)
            texts.append(window->profile_photo_list->item(i)->text());
        return texts;
    }
    // Counts the rows of both users, so a test that expects 0 or 1 also notices a row written for
    // the wrong owner.
    int stored_rows() const { return int(backend->tables[QStringLiteral("profile_photos")].size()); }
    int stored_objects() const { return int(backend->buckets[PHOTO_BUCKET].objects.size()); }
    // Every request that reached Storage.
    QList<BackendStandIn::Request> storage_requests() const
    {
        // Returns copies in the order received, downloads, uploads and deletes alike. Tests
        // compare the count before and after an action to prove whether that action touched
        // Storage.
        QList<BackendStandIn::Request> found;
        for (const BackendStandIn::Request& r : backend->requests)
            if (r.path.startsWith(QLatin1String("/storage/")))
                found.append(r);
        return found;
    }
    // A picture file in the home folder.
    QString picture_file(const QString& name, const char* format)
    {
        // Name and format are independent. The name decides the extension that the upload sees,
        // the format decides the bytes, and the picture itself is 64 x 48 red.
        const QString path = home->home + QLatin1Char('/') + name;
        write_file(path, picture_bytes(format));
        return path;
    }
    // A click can open a dialog or a message box, which the seam answers at once. The answer
    // therefore has to be queued before this is called.
    void double_click(int row)
    {
        QListWidget* list = window->profile_photo_list;
        QCoreApplication::processEvents(); // the panel was just shown: let it lay out
        // The item's rectangle is in the coordinates of the viewport, which is why both clicks go
        // to the viewport and not to the list.
        const QRect cell = list->visualItemRect(list->item(row));
        // A real double-click starts with a press that picks the item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

private slots:
    void init()
    {
        // start() comes first because the users and rows below go into the backend it sets up.
        // Both users get a profile row, so either profile can be opened.
        start();
        me = backend->add_user(ME_EMAIL, PASSWORD);
        other = backend->add_user(OTHER_EMAIL, PASSWORD);
        backend->seed(QStringLiteral("profiles"), Json{{"id", me.toStdString()}, {"gamertag", "mud_rider"}});
        backend->seed(QStringLiteral("profiles"), Json{{"id", other.toStdString()}, {"gamertag", "sand_king"}});
    }
    void cleanup()
    {
        // Qt Test calls this after a failed test as well, so one failure does not leave its window
        // or backend to the next row.
        finish();
    }

    void object_paths_must_stay_inside_the_bucket_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("usable");
        QTest::newRow("owner and name") << "0b6f/3c1d.png" << true;
        QTest::newRow("deeper folders") << "a/b/c.jpeg" << true;
        QTest::newRow("dots inside a name") << "u/shot.v2.webp" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading slash") << "/u/a.png" << false;
        QTest::newRow("backslash") << "u\\a.png" << false;
        // The parent rows differ in where the two dots stand: in the middle, at the front and,
        // below, inside a name. The last shows that the rule is stricter than a check of whole
        // segments: a..png is refused, though a file system would take it as an ordinary name.
        QTest::newRow("parent segment") << "u/../other/a.png" << false;
        QTest::newRow("leading parent") << "../a.png" << false;
        QTest::newRow("two dots in a name") << "u/a..png" << false;
        QTest::newRow("dot segment") << "u/./a.png" << false;
        QTest::newRow("empty segment") << "u//a.png" << false;
        QTest::newRow("trailing slash") << "u/" << false;
        QTest::newRow("line feed") << "u/a\n.png" << false;
        // The length has to be given. Without it fromUtf16 stops at the NUL and the row would test
        // the harmless text u/a.
        QTest::newRow("nul") << QString::fromUtf16(u"u/a\u0000.png", 9) << false;
        QTest::newRow("delete") << "u/a\x7f.png" << false;
        QTest::newRow("C1 control") << QString::fromUtf16(u"u/a\u0085.png") << false;
    }
    void object_paths_must_stay_inside_the_bucket()
    {
        QFETCH(QString, path);
        QFETCH(bool, usable);
        QCOMPARE(usable_object_path(path), usable);
    }

    void chosen_files_are_accepted_by_size_name_and_content_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal"); // empty when accepted
        QTest::addColumn<QString>("content_type");
        const QString too_large = PHOTO_TOO_LARGE;
        const QString wrong_type = PHOTO_WRONG_TYPE;
        QTest::newRow("png") << "shot.png" << picture_bytes("PNG") << "" << "image/png";
        QTest::newRow("jpg") << "shot.jpg" << picture_bytes("JPG") << "" << "image/jpeg";
        QTest::newRow("jpeg") << "shot.jpeg" << picture_bytes("JPG") << "" << "image/jpeg";
        QTest::newRow("webp") << "shot.webp" << picture_bytes("WEBP") << "" << "image/webp";
        QTest::newRow("upper-case extension") << "SHOT.PNG" << picture_bytes("PNG") << "" << "image/png";
        // The limit itself is still accepted and the next row, one byte longer, is not. Both files
        // hold the same readable picture, so only the size can make the difference.
        QTest::newRow("exactly 10 MiB") << "big.png" << padded_png(PHOTO_MAX_BYTES) << "" << "image/png";
        QTest::newRow("one byte more") << "big.png" << padded_png(PHOTO_MAX_BYTES + 1) << too_large << "";
        QTest::newRow("11 MB") << "big.png" << padded_png(11 * 1024 * 1024) << too_large << "";
        // The file breaks two rules at once, and the size message is the one expected. The order
        // of the checks in read_photo_file is so fixed by this row.
        QTest::newRow("too large before wrong type") << "big.gif" << padded_png(PHOTO_MAX_BYTES + 1) << too_large
                                                     << "";
        QTest::newRow("bmp") << "paint.bmp" << picture_bytes("BMP") << wrong_type << "";
        QTest::newRow("no extension") << "shot" << picture_bytes("PNG") << wrong_type << "";
        QTest::newRow("text named png") << "notes.png" << QByteArray("just some words\n") << wrong_type << "";
        QTest::newRow("empty file named png") << "empty.png" << QByteArray() << wrong_type << "";
        // The extension is allowed but the content is not one of the three formats, so the name
        // alone must not be enough.
        QTest::newRow("bmp named png") << "paint.png" << picture_bytes("BMP") << wrong_type << "";
        // Sixty bytes keep the signature and the complete header, 33 bytes together, and cut the
        // file off after that. A check that only reads the picture's size would accept it.
        QTest::newRow("cut-off png") << "cut.png" << picture_bytes("PNG", {300, 300}).left(60) << wrong_type << "";
    }
    void chosen_files_are_accepted_by_size_name_and_content()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QString, content_type);
        // The file is written under the row's own name because the extension is part of what is
        // tested.
        const QString path = home->home + QLatin1Char('/') + name;
        write_file(path, bytes);
        try {
            const PhotoFile photo = read_photo_file(path);
            // Reaching this line means the file was accepted, so a row that names a refusal fails
            // here and not in the handler below.
            QVERIFY2(refusal.isEmpty(), "accepted a file that should be refused");
            QCOMPARE(photo.bytes, bytes);
            QCOMPARE(photo.content_type, content_type);
            // The extension goes into the object's name and has to be in lower case, so SHOT.PNG
            // must give the same extension as shot.png.
            QCOMPARE(photo.extension, photo_extension(name));
            QCOMPARE(photo.extension, photo.extension.toLower());
        } catch (const ValueError& e) {
            // For a row that should be accepted the expected text is empty, so an unexpected
            // refusal fails here and shows its message.
            QCOMPARE(e.text(), refusal);
        }
    }

    void unreadable_files_are_refused_with_the_system_text_data()
    {
        QTest::addColumn<bool>("folder"); // a folder in the file's place, else nothing there
        QTest::addColumn<QString>("text");
        // Qt Test runs the data function before init(), so the home folder of the row is not known
        // yet. The %1 keeps a place for the path, which the test fills in.
        QTest::newRow("missing") << false << system_text(ENOENT, ERROR_FILE_NOT_FOUND) + ": %1";
        QTest::newRow("a folder") << true << "Is a directory: %1";
    }
    void unreadable_files_are_refused_with_the_system_text()
    {
        QFETCH(bool, folder);
        QFETCH(QString, text);
        const QString path = home->home + QStringLiteral("/shot.png");
        // The folder is called shot.png, so its name gives no cause for a refusal and the error
        // has to come from reading it.
        if (folder)
            QVERIFY(QDir().mkpath(path));
        try {
            read_photo_file(path);
            QFAIL("an unreadable file was accepted");
        } catch (const OsError& e) {
            // The message shows the path as the system writes it, with backslashes on Windows, so
            // the expected text is converted the same way.
            QCOMPARE(e.text(), text.arg(QDir::toNativeSeparators(path)));
        }
    }

    void object_names_use_the_owner_and_a_random_uuid()
    {
        // A fixed UUID with capitals, braces and hyphens shows the whole conversion: 32 lower-case
        // digits with nothing between them, placed between the owner's folder and the extension.
        const QUuid fixed(QStringLiteral("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"));
        QCOMPARE(photo_object_path(QStringLiteral("user-1"), QStringLiteral(".jpeg"), fixed),
                 QStringLiteral("user-1/3f2504e04f8941d39a0c0305e82c3301.jpeg"));

        const QRegularExpression shape(QStringLiteral("^user-1/([0-9a-f]{32})\\.webp$"));
        const QString first = new_photo_object_path(QStringLiteral("user-1"), QStringLiteral(".webp"));
        const QString second = new_photo_object_path(QStringLiteral("user-1"), QStringLiteral(".webp"));
        const QRegularExpressionMatch match = shape.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        QVERIFY(shape.match(second).hasMatch());
        QVERIFY(first != second);
        // The hyphens go in from back to front, at 20, 16, 12 and 8, so an insertion does not move
        // the places still to come. The result is the usual 8-4-4-4-12 grouping that QUuid can
        // parse.
        const QUuid uuid = QUuid::fromString(match.captured(1).insert(20, '-').insert(16, '-').insert(12, '-').insert(8, '-'));
        // Version and variant are stored in the digits themselves. They tell a randomly generated
        // UUID from 32 digits made in some other way, such as from a clock or a hash.
        QCOMPARE(uuid.version(), QUuid::Random);
        QCOMPARE(uuid.variant(), QUuid::DCE);
        // A fresh name must pass the rule that stored names have to meet before they are
        // requested. Otherwise a photo could be uploaded and then be listed as unavailable.
        QVERIFY(usable_object_path(first));
    }

    // Each picture is blue with a red band across its middle, a little wider than the part
    // that the icon keeps: an icon that fills its tile from the middle is red to its corners.
    void thumbnails_fill_their_tile_from_the_middle_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        // The band covers x from 110 to 290, centred on 200, the middle of the 400 pixels. An icon
        // cut from the left or right edge, or one squeezed to fit, would have blue in its corners.
        QTest::newRow("landscape png") << framed_picture("PNG", {400, 100}, {110, 0, 180, 100}) << true;
        QTest::newRow("portrait jpeg") << framed_picture("JPG", {100, 400}, {0, 150, 100, 100}) << true;
        QTest::newRow("square webp") << framed_picture("WEBP", {300, 300}, {0, 30, 300, 240}) << true;
        QTest::newRow("large jpeg, shrunk while decoding")
            << framed_picture("JPG", {3200, 900}, {900, 0, 1400, 900}) << true;
        QTest::newRow("small webp is enlarged") << framed_picture("WEBP", {38, 27}, {0, 0, 38, 27}) << true;
        // One pixel high and 20000 wide: the band starts at 9900 and is 200 wide, again around the
        // middle. Scaling the whole picture before cutting would make it enormously wide, so this
        // row and the next also test the order of the two steps.
        QTest::newRow("a sliver keeps its middle") << framed_picture("PNG", {20000, 1}, {9900, 0, 200, 1}) << true;
        QTest::newRow("a tall sliver too") << framed_picture("WEBP", {1, 9000}, {0, 4400, 1, 200}) << true;
        QTest::newRow("text") << QByteArray("<html>not a picture</html>") << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("bmp is not a photo") << picture_bytes("BMP") << false;
        QTest::newRow("cut-off jpeg") << picture_bytes("JPG", {300, 300}).left(40) << false;
    }
    void thumbnails_fill_their_tile_from_the_middle()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        const QImage icon = photo_thumbnail(bytes);
        // A null QImage reports 0 x 0, whereas a default QSize is -1 x -1, so the expected size is
        // written out.
        QCOMPARE(icon.size(), shown ? PHOTO_ICON_SIZE : QSize(0, 0));
        if (!shown)
            return;
        // Index width - 3 leaves two pixels to its right, just as index 2 has two to its left. The
        // samples so stay off the outermost pixels, where smooth scaling and lossy compression may
        // mix colours.
        const int right = icon.width() - 3;
        const int bottom = icon.height() - 3;
        for (const QPoint& at : {QPoint(2, 2), QPoint(right, 2), QPoint(2, bottom), QPoint(right, bottom),
                                 QPoint(icon.width() / 2, icon.height() / 2)}) {
            const QColor c = icon.pixelColor(at);
            QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() < 60,
                     qPrintable(QStringLiteral("%1 at %2,%3").arg(c.name()).arg(at.x()).arg(at.y())));
        }
    }

    void the_viewer_picture_fits_its_frame_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown"); // 0 x 0 when the bytes give none
        // The frame is 900 x 590. Filling the width would need a height of 675, so the height
        // decides: 64 * 590 / 48 = 786.67, cut to 786. The tall picture below likewise gets 500 *
        // 590 / 2000 = 147.5, cut to 147.
        QTest::newRow("small, enlarged") << picture_bytes("PNG", {64, 48}) << QSize(786, 590);
        QTest::newRow("wide jpeg, shrunk") << picture_bytes("JPG", {2000, 1000}) << QSize(900, 450);
        QTest::newRow("tall webp, shrunk") << picture_bytes("WEBP", {500, 2000}) << QSize(147, 590);
        QTest::newRow("exactly the frame") << picture_bytes("PNG", {900, 590}) << QSize(900, 590);
        QTest::newRow("not a photo") << picture_bytes("BMP") << QSize(0, 0);
    }
    void the_viewer_picture_fits_its_frame()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        const QImage picture = photo_view_image(bytes);
        QCOMPARE(picture.size(), shown);
        if (!picture.isNull()) {
            // The source is red all over, so the centre is enough to show that real pixels were
            // decoded. The tolerance is for the JPEG and WebP rows.
            const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60, qPrintable(centre.name()));
        }
    }

    // Headers claiming sizes their few bytes don't hold, as a hostile client stores them.
    void pictures_claiming_too_many_pixels_are_never_decoded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("claimed");
        QTest::addColumn<bool>("allowed");
        using namespace picture_kit;
        // 8000 x 8000 makes 64,000,000 pixels and is allowed; one more row makes 64,008,000 and is
        // not. The bound is on the product, not on a side.
        QTest::newRow("jpeg at the bound") << jpeg_claiming({8000, 8000}) << QSize(8000, 8000) << true;
        QTest::newRow("jpeg one row past") << jpeg_claiming({8000, 8001}) << QSize(8000, 8001) << false;
        QTest::newRow("tiny jpeg, 64272 x 27919") << jpeg_claiming({64272, 27919}, true) << QSize(64272, 27919)
                                                  << false;
        QTest::newRow("jpeg 9000 x 8000") << jpeg_claiming({9000, 8000}) << QSize(9000, 8000) << false;
        // 45000 x 45000 is 2,025,000,000 pixels. That still fits a signed 32-bit number, but the
        // bytes of such a picture do not, so this row would expose a size calculated too narrowly.
        QTest::newRow("png 45000 x 45000") << png_claiming({45000, 45000}) << QSize(45000, 45000) << false;
        QTest::newRow("png 9000 x 8000") << png_claiming({9000, 8000}) << QSize(9000, 8000) << false;
    }
    void pictures_claiming_too_many_pixels_are_never_decoded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, claimed);
        QFETCH(bool, allowed);
        // The size has to be read correctly even when it is refused. This shows that the refusal
        // comes from the number of pixels and not from a header that could not be read.
        QCOMPARE(photo_header_size(bytes), claimed);
        QCOMPARE(photo_size_allowed(claimed), allowed);
        // An allowed size says nothing about the content. These bytes hold no full picture, so
        // there is no decoded result to expect.
        if (allowed)
            return;
        // The icon, the viewer and the plain decoder are separate ways in, and the limit has to
        // hold for each of them.
        QVERIFY(photo_thumbnail(bytes).isNull());
        QVERIFY(photo_view_image(bytes).isNull());
        QVERIFY(decode_photo(bytes).isNull());
    }

    void upload_failures_explain_a_missing_bucket_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        const QString help = QStringLiteral(
            "The Supabase Storage bucket \"profile-photos\" does not exist in this project.\n\n"
            "Open Supabase Dashboard → Storage → New bucket.\nName: profile-photos\nPublic: OFF (private)\n"
            "Allowed image types: JPEG, PNG, WebP\nMax file size: 10 MB\n\n"
            "Then retry. Storage access policies must also be configured.");
        QTest::newRow("the storage message") << "Bucket not found" << help;
        // The known message is found in any case and anywhere in the text, and the help then
        // replaces the whole text.
        QTest::newRow("any case, inside a text") << "Upload: BUCKET NOT FOUND (404)" << help;
        QTest::newRow("another error") << "Object not found" << "Object not found";
        QTest::newRow("long text is cut") << QString(800, QLatin1Char('x')) << QString(750, QLatin1Char('x'));
        const QString emoji = QString::fromUtf8("🏍");
        // The emoji lies outside the basic plane and takes two QChars. Cutting by QChar would keep
        // 375 of them; counting characters keeps 750, which are 1500 QChars, and cannot split a
        // pair.
        QTest::newRow("cut counts characters") << emoji.repeated(751) << emoji.repeated(750);
    }
    void upload_failures_explain_a_missing_bucket()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(photo_upload_failure_text(error), shown);
    }

    void setup_lines_name_title_bike_and_status_data()
    {
        // The rows are raw JSON text, so that a missing key, a null and a value of the wrong type
        // can be told apart.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("line"); // empty when the row is refused
        QTest::newRow("whole row") << QByteArray(R"({"id":7,"title":"Fast Sand","bike_model":"rm-z450","status":"approved"})")
                                   << "Fast Sand  •  rm-z450  •  approved";
        QTest::newRow("no bike") << QByteArray(R"({"title":"Mud","status":"pending"})")
                                 << "Mud  •  Bike unspecified  •  pending";
        QTest::newRow("empty bike") << QByteArray(R"({"title":"Mud","bike_model":"","status":"rejected"})")
                                    << "Mud  •  Bike unspecified  •  rejected";
        QTest::newRow("null bike") << QByteArray(R"({"title":"Mud","bike_model":null,"status":"x"})")
                                   << "Mud  •  Bike unspecified  •  x";
        // Only the bike has a substitute text. Title and status must be texts, and a row without
        // them is refused as a whole, not shown with gaps.
        QTest::newRow("title not text") << QByteArray(R"({"title":12,"status":"approved"})") << "";
        QTest::newRow("no title") << QByteArray(R"({"status":"approved"})") << "";
        QTest::newRow("status null") << QByteArray(R"({"title":"Mud","status":null})") << "";
        QTest::newRow("not a row") << QByteArray(R"(["Mud"])") << "";
    }
    void setup_lines_name_title_bike_and_status()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, line);
        try {
            QCOMPARE(profile_setup_text(nlohmann::ordered_json::parse(row.toStdString())), line);
            // Without this check, a function that returned an empty line for a bad row would pass
            // the comparison above, since an empty line is also how the table marks a refusal.
            QVERIFY(!line.isEmpty());
        } catch (const ValueError&) {
            QVERIFY2(line.isEmpty(), "a usable row was refused");
        }
    }

    void own_profile_offers_upload_and_delete_and_others_do_not()
    {
        Rigbay& w = signed_in_window();
        add_photo(other, 1, other + QStringLiteral("/a.png"), picture_bytes("PNG"));
        w.open_player_profile(me);
        // isHidden() asks about the button itself. isVisible() would also depend on its parents
        // being shown and could be false for an offered button.
        QVERIFY(!w.photo_upload_button->isHidden());
        QVERIFY(!w.photo_delete_button->isHidden());

        w.open_player_profile(other);
        QVERIFY(w.photo_upload_button->isHidden());
        QVERIFY(w.photo_delete_button->isHidden());
        QCOMPARE(w.profile_photo_list->count(), 1);
        // Invoked anyway, neither asks anything nor reaches the backend.
        const qsizetype before = backend->requests.size();
        // A photo is selected first, so that the delete call has something to work on. That it
        // does nothing is then due to the owner and not to an empty selection.
        w.profile_photo_list->setCurrentRow(0);
        w.upload_profile_photo();
        w.delete_profile_photo();
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(backend->requests.size(), before);
        QCOMPARE(stored_rows(), 1);
    }

    void photos_are_listed_newest_first_and_unusable_ones_as_unavailable()
    {
        Rigbay& w = signed_in_window();
        const QString good_png = add_photo(me, 1, me + QStringLiteral("/old.png"), picture_bytes("PNG"));
        const QString missing = add_photo(me, 2, me + QStringLiteral("/gone.png"), std::nullopt);
        const QString not_picture = add_photo(me, 3, me + QStringLiteral("/notes.png"), QByteArray("plain words"));
        const QString failing = add_photo(me, 4, me + QStringLiteral("/broken.jpg"), picture_bytes("JPG"));
        BackendStandIn::Fault fault;
        fault.status = 500;
        fault.body = R"({"statusCode":"500","code":"InternalError","error":"Internal","message":"Internal Server Error"})";
        // The fault is not limited to a single answer, so a repeated request would not quietly
        // succeed and give the photo an icon.
        fault.times = -1;
        backend->inject(object_route(me + QStringLiteral("/broken.jpg")), fault);
        // Ways of leaving the owner's folder or upsetting a request: parent segments, a leading
        // slash, a backslash and a line feed. A good picture is stored under each of these names
        // too, so an unavailable photo here means a refused name and not a missing object.
        const QStringList hostile = {QStringLiteral("../") + other + QStringLiteral("/x.png"),
                                     QStringLiteral("/") + me + QStringLiteral("/x.png"),
                                     me + QStringLiteral("\\x.png"), me + QStringLiteral("/x\n.png"),
                                     me + QStringLiteral("/../x.png")};
        QStringList hostile_ids;
        for (int i = 0; i < hostile.size(); ++i)
            hostile_ids.append(add_photo(me, 5 + i, hostile[i], picture_bytes("PNG")));
        const QString good_webp = add_photo(me, 20, me + QStringLiteral("/new.webp"), picture_bytes("WEBP"));

        w.open_player_profile(me);
        QStringList newest_first = {good_webp};
        // The hostile rows were added at minutes 5 to 9, so newest first means reading their ids
        // backwards. They come after new.webp at minute 20 and before the rows of minutes 4 to 1.
        for (qsizetype i = hostile_ids.size() - 1; i >= 0; --i)
            newest_first.append(hostile_ids[i]);
        newest_first << failing << not_picture << missing << good_png;
        QCOMPARE(photo_ids(), newest_first);
        // Ten rows, all expected to be unavailable except the first and the last, the two good
        // pictures.
        QStringList texts(newest_first.size(), UNAVAILABLE);
        texts.first().clear();
        texts.last().clear();
        QCOMPARE(photo_texts(), texts);
        QVERIFY(!w.profile_photo_list->item(0)->icon().isNull());
        QVERIFY(!w.profile_photo_list->item(newest_first.size() - 1)->icon().isNull());
        // The count is of listed rows, so the eight unavailable photos are included.
        QCOMPARE(w.profile_counts->text(), QStringLiteral("10 PHOTOS     •     0 SETUPS"));
        // Bytes are held by row id and only for the two photos that gave an icon; notes.png was
        // downloaded but is not kept. Both lists are sorted because the order of the keys does not
        // matter.
        QStringList held = w._photo_bytes.keys();
        held.sort();
        QStringList expected_held = {good_png, good_webp};
        expected_held.sort();
        QCOMPARE(held, expected_held);
        // Only the four plain names were asked for; no hostile name was ever sent.
        const QList<BackendStandIn::Request> asked = storage_requests();
        // Five requests, one each for new.webp, broken.jpg, notes.png, gone.png and old.png. This
        // also means that a failed download is not tried again on its own.
        QCOMPARE(asked.size(), 5);
        for (const BackendStandIn::Request& r : asked) {
            // The raw target is searched for the percent-encoded forms as well as the plain ones,
            // since a name could have been encoded on its way out.
            QVERIFY2(!r.target.contains("..") && !r.target.contains("%2E%2E") && !r.target.contains("%5C") &&
                         !r.target.contains("x.png"),
                     r.target.constData());
        }
    }

    void photos_download_side_by_side_a_handful_at_a_time()
    {
        Rigbay& w = signed_in_window();
        QStringList ids;
        // Later photos are newer, so putting each id in front yields the order in which the list
        // shows them.
        for (int i = 0; i < 14; ++i)
            ids.prepend(add_photo(me, i, me + QStringLiteral("/%1.png").arg(i),
                                  picture_bytes(i % 2 ? "PNG" : "WEBP", {320, 180})));
        // Every answer waits, as over a slow link: downloads one after another never overlap.
        backend->answer_delay_ms = 200;
        w.open_player_profile(me);
        QCOMPARE(photo_ids(), ids);
        QCOMPARE(photo_texts(), QStringList(14, QString()));
        QCOMPARE(w._photo_bytes.size(), 14);
        // At least two requests waiting at once proves that downloads overlap; at most six shows
        // that the 14 photos are not all requested together.
        QVERIFY2(backend->most_waiting >= 2 && backend->most_waiting <= 6,
                 qPrintable(QString::number(backend->most_waiting)));
    }

    void the_held_bytes_stay_bounded_and_the_others_come_again_when_viewed()
    {
        Rigbay& w = signed_in_window();
        // Thirteen of these make 130 MiB while twelve make 120 MiB, so the holding limit is
        // crossed by the last one. The picture inside stays tiny, which keeps decoding cheap.
        const QByteArray large = padded_png(10 * 1024 * 1024); // 64 x 48 red, then zeros
        for (int i = 0; i < 13; ++i)
            add_photo(me, i, me + QStringLiteral("/%1.png").arg(i), large);
        w.open_player_profile(me);
        // All thirteen photos have their icons, including the one whose bytes were let go. The
        // limit applies to the held bytes and not to what is listed.
        QCOMPARE(photo_texts(), QStringList(13, QString()));
        qint64 held = 0;
        for (const QByteArray& bytes : std::as_const(w._photo_bytes))
            held += bytes.size();
        QVERIFY2(held <= PHOTO_HOLD_BYTES, qPrintable(QString::number(held)));
        QCOMPARE(w._photo_bytes.size(), 12);

        int unheld = -1;
        int kept = -1;
        const QStringList ids = photo_ids();
        // The conditional expression chooses which of the two variables receives the index, and a
        // later index overwrites an earlier one. Twelve of thirteen being held guarantees that
        // both end up set.
        for (int i = 0; i < ids.size(); ++i)
            (w._photo_bytes.contains(ids[i]) ? kept : unheld) = i;
        QSize shown;
        auto look = [&](QDialog* d) {
            shown = d->findChild<QLabel*>()->pixmap().size();
            return int(QDialog::Accepted);
        };
        const QString path = QString::fromStdString(
            w.profile_photo_list->item(unheld)->data(Qt::UserRole).value<Json>()["storage_path"].get<std::string>());
        // Counted just before the click, so the single additional request can be put down to
        // opening the viewer.
        qsizetype before = storage_requests().size();
        seam->dialogs.push_back(look);
        double_click(unheld);
        QCOMPARE(shown, QSize(786, 590));
        QCOMPARE(storage_requests().size(), before + 1);
        QCOMPARE(storage_requests().last().path, object_route(path));

        // Held bytes need no second download.
        before = storage_requests().size();
        // Cleared so that the size left by the first viewing cannot pass for the second.
        shown = QSize();
        seam->dialogs.push_back(look);
        double_click(kept);
        QCOMPARE(shown, QSize(786, 590));
        QCOMPARE(storage_requests().size(), before);

        // Gone from storage meanwhile: the viewer says so.
        backend->buckets[PHOTO_BUCKET].objects.remove(path);
        // This works because the earlier viewing did not add the bytes to the held ones. The photo
        // has to be downloaded again, and the object is now gone.
        double_click(unheld);
        QCOMPARE(seam->last_message().title, QStringLiteral("Photo"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Image could not be loaded from storage."));
    }

    // The container walk, on pictures whose parts cost a decoder more than their header shows.
    void photo_containers_are_walked_before_any_decoder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("max_pixels");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("usable");
        using namespace picture_kit;
        const qint64 icon = PHOTO_ICON_MAX_PIXELS;
        // In a PNG an upper-case first letter marks a chunk that a decoder may not skip. An
        // unknown one so makes the file unusable, whereas an unknown chunk with a lower-case first
        // letter can be dropped.
        const QByteArray unknown_critical = with_chunk(saved("PNG"), "QQQQ", "?");
        // The texts come to 316 MB in all, yet the picture is usable, because the walk leaves text
        // chunks out of the bytes it hands to the decoder.
        QTest::newRow("png with 40 texts of 7.9 MB") << png_with_texts(40, 7900000) << icon << QByteArray("png")
                                                     << QSize(64, 64) << true;
        QTest::newRow("png inflating 100 MB past its rows")
            << png_with_trailing_data(100 << 20) << icon << QByteArray("png") << QSize(16, 16) << false;
        QTest::newRow("png with a critical chunk nobody knows")
            << unknown_critical << icon << QByteArray("png") << QSize(16, 16) << false;
        QTest::newRow("png cut off") << saved("PNG").left(60) << icon << QByteArray("png") << QSize(16, 16) << false;
        QTest::newRow("png past the icon budget") << png_claiming({4097, 4096}) << icon << QByteArray("png")
                                                  << QSize(4097, 4096) << false;
        // 4096 x 4096 is 16,777,216 pixels and fits the icon budget; the 4097 x 4096 row above has
        // 16,781,312 and does not. The WebP rows below test the same border.
        QTest::newRow("16-bit png at the icon budget")
            << deep_png({4096, 4096}) << icon << QByteArray("png") << QSize(4096, 4096) << true;
        QTest::newRow("jpeg with 1000 scans") << jpeg_with_scans(256, 1000) << icon << QByteArray("jpeg")
                                              << QSize(256, 256) << false;
        QTest::newRow("jpeg with 33 scans") << jpeg_with_scans(256, 33) << icon << QByteArray("jpeg")
                                            << QSize(256, 256) << false;
        // The border for JPEG: 32 scans are accepted, 33 are not. A decoder may pass over the
        // whole picture once for each scan, so a small file can cost a lot of time.
        QTest::newRow("jpeg with 32 scans") << jpeg_with_scans(256, 32) << icon << QByteArray("jpeg")
                                            << QSize(256, 256) << true;
        QTest::newRow("baseline jpeg") << saved("JPG") << icon << QByteArray("jpeg") << QSize(16, 16) << true;
        QTest::newRow("tiny jpeg claiming 64272 x 27919") << jpeg_claiming({64272, 27919}, true) << qint64(PHOTO_MAX_PIXELS)
                                                          << QByteArray("jpeg") << QSize(64272, 27919) << false;
        QTest::newRow("webp at the icon budget") << webp_claiming({4096, 4096}) << icon << QByteArray("webp")
                                                 << QSize(4096, 4096) << true;
        QTest::newRow("webp past the icon budget") << webp_claiming({4097, 4096}) << icon << QByteArray("webp")
                                                   << QSize(4097, 4096) << false;
        // The viewer's budget lies between the two canvas rows: 20000 x 20000 is 400 million
        // pixels, 5000 x 5000 is 25 million. The latter would already be too much for an icon.
        QTest::newRow("webp canvas past the viewer budget")
            << webp_claiming({20000, 20000}, true) << qint64(PHOTO_MAX_PIXELS) << QByteArray("webp")
            << QSize(20000, 20000) << false;
        QTest::newRow("webp canvas within the viewer budget")
            << webp_claiming({5000, 5000}, true) << qint64(PHOTO_MAX_PIXELS) << QByteArray("webp")
            << QSize(5000, 5000) << true;
        // For an unknown format the walk reports an empty format and a default QSize, which is -1
        // x -1 and not 0 x 0.
        QTest::newRow("text") << QByteArray("<svg/>") << icon << QByteArray() << QSize() << false;
        QTest::newRow("bmp") << saved("BMP") << icon << QByteArray() << QSize() << false;
    }
    void photo_containers_are_walked_before_any_decoder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, max_pixels);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(bool, usable);
        const PhotoWalk walk = walk_photo(bytes, max_pixels);
        QCOMPARE(walk.format, format);
        // Format and size are compared for the refused rows too, so a refusal still tells what the
        // header claimed.
        QCOMPARE(walk.size, size);
        QCOMPARE(walk.usable(), usable);
        if (!usable) {
            // Rows walked with the viewer's budget also belong here: what exceeds that larger
            // budget exceeds the icon's as well.
            QVERIFY(photo_thumbnail(bytes).isNull());
            return;
        }
        // A PNG is handed on as a copy with just the five chunk types that decide its pixels. JPEG
        // and WebP bytes are passed through unchanged.
        if (format == "png")
            for (const QByteArray& type : png_chunk_types(walk.bytes))
                QVERIFY2(QList<QByteArray>({"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}).contains(type), type.constData());
        else
            QCOMPARE(walk.bytes, bytes);
    }

    // Ordinary screenshots with the ancillary chunks Qt and other programs write: the clean copy
    // of the walk decodes to the same pixels as the original.
    void clean_pngs_keep_every_pixel_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QImage texts = screenshot(QImage::Format_RGB32);
        texts.setText(QStringLiteral("Software"), QStringLiteral("MX Simulator"));
        texts.setText(QStringLiteral("Description"), QString(5000, QLatin1Char('d'))); // compressed
        texts.setText(QStringLiteral("Title"), QStringLiteral("Fahrt über den Sand")); // international
        QImage profile = screenshot(QImage::Format_ARGB32);
        profile.setColorSpace(QColorSpace::DisplayP3);
        QImage dense = screenshot(QImage::Format_RGB32);
        // 5906 dots per metre is about 150 dots per inch. The resolution goes into a chunk that
        // the walk drops, and no pixel depends on it.
        dense.setDotsPerMeterX(5906);
        dense.setDotsPerMeterY(5906);
        QTest::newRow("rgb") << png_of(screenshot(QImage::Format_RGB32));
        QTest::newRow("rgba") << png_of(screenshot(QImage::Format_ARGB32));
        QTest::newRow("grey") << png_of(screenshot(QImage::Format_Grayscale8));
        QTest::newRow("palette with transparency") << png_of(screenshot(QImage::Format_Indexed8));
        QTest::newRow("one bit") << png_of(screenshot(QImage::Format_Mono));
        QTest::newRow("16-bit rgba") << png_of(screenshot(QImage::Format_RGBA64));
        QTest::newRow("16-bit grey") << png_of(screenshot(QImage::Format_Grayscale16));
        QTest::newRow("texts") << png_of(texts);
        QTest::newRow("colour profile") << png_of(profile);
        const QByteArray plain = png_of(screenshot(QImage::Format_RGB32));
        QTest::newRow("gamma") << with_chunk(plain, "gAMA", picture_kit::big_endian(45455));
        QTest::newRow("standard colours") << with_chunk(plain, "sRGB", QByteArray(1, '\0'));
        // The seven bytes contain zeros, so their length is given; otherwise the text would end at
        // the first zero. The type xyZw starts with a lower-case letter, which tells decoders that
        // they may ignore it.
        QTest::newRow("a time and an unknown chunk")
            << with_chunk(with_chunk(plain, "tIME", QByteArray("\x07\xea\x05\x01\x0a\x00\x00", 7)), "xyZw", "?");
        QTest::newRow("physical size") << png_of(dense);
    }
    void clean_pngs_keep_every_pixel()
    {
        QFETCH(QByteArray, bytes);
        const PhotoWalk walk = walk_photo(bytes, PHOTO_ICON_MAX_PIXELS);
        QVERIFY(walk.usable());
        QList<QByteArray> critical = png_chunk_types(bytes);
        // A lower-case first letter marks a chunk that decoding can do without. tRNS is the
        // exception that has to stay, because it carries the transparency of palette pictures.
        // What remains is compared in order, so repeated IDAT chunks count too.
        critical.removeIf([](const QByteArray& type) { return type[0] >= 'a' && type != "tRNS"; });
        QCOMPARE(png_chunk_types(walk.bytes), critical);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Qt reads the untouched bytes directly, which gives the reference that the copy without
        // ancillary chunks must match.
        QImage original = QImageReader(&buffer, "png").read();
        QImage clean = decode_photo(bytes);
        QVERIFY(!original.isNull());
        // Only the pixels count: the colour space that a profile or gamma names is never applied.
        original.setColorSpace(QColorSpace());
        clean.setColorSpace(QColorSpace());
        // The format is compared on its own so that a 16-bit, grey or palette picture cannot come
        // back converted to another depth.
        QCOMPARE(clean.format(), original.format());
        QCOMPARE(clean, original);
    }

    // Each hostile photo decoded as an icon and as the viewer's picture, each in a process of
    // its own, whose peak memory is its own; at most 300 MB more at the peak and 2 s.
    void hostile_photos_decode_within_bounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("use");
        using namespace picture_kit;
        // The list is built once and used for both purposes below, giving ten rows. Of the two
        // 16-bit pictures, 6860 x 4880 is 33,476,800 pixels, past the icon budget but within the
        // viewer's; 4860 x 3450 is 16,767,000, just under the icon budget.
        const QList<std::pair<const char*, QByteArray>> photos = {
            {"png with 40 texts of 7.9 MB", png_with_texts(40, 7900000)},
            {"progressive jpeg with 1000 scans", jpeg_with_scans(4096, 1000)},
            {"16-bit png of 6860 x 4880", deep_png({6860, 4880})},
            {"16-bit png of 4860 x 3450", deep_png({4860, 3450})},
            {"png inflating 1.5 GB past its rows", png_with_trailing_data(qint64(1536) << 20)},
        };
        for (const auto& [name, bytes] : photos) {
            // A photo above the upload limit would prove little, so each of these has to be small
            // enough to be accepted by size.
            QVERIFY(bytes.size() <= PHOTO_MAX_BYTES);
            for (const char* use : {"icon", "viewer"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(use))))
                    << bytes << QString::fromLatin1(use);
        }
        // Their decodes take 8 bytes a pixel and more: four side by side would pass the bound.
        QTest::newRow("a profile of four 16-bit pngs of 4860 x 3450") << deep_png({4860, 3450}) << "profile";
    }
    void hostile_photos_decode_within_bounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, use);
        const QString file = home->home + QStringLiteral("/photo.bin");
        write_file(file, bytes);
        QProcess helper;
        // The helper lies beside the test program. File and purpose are passed as a list, so a
        // space in the home folder's path needs no quoting.
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_photo_decode"), {file, use});
        // This also fails if the helper could not be started. The two minutes only keep a hanging
        // helper from blocking the run; the real time limit is tested below.
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 0);
        // The helper prints three fields separated by spaces. The first is the growth of its peak
        // memory in kB and the second the time in milliseconds.
        const QList<QByteArray> out = helper.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(out.size(), 3);
        // A loaded machine's margin over about 0.7 s for the slowest single decode here.
        const bool profile = use == QLatin1String("profile");
        // The limit is in kB like the helper's figure: 300 * 1024 = 307,200 for a single decode
        // and 400 * 1024 = 409,600 for the profile of four.
        QVERIFY2(out[0].toLong() < (profile ? 400 : 300) * 1024, out[0] + " kB more at the peak");
        QVERIFY2(out[1].toLong() < (profile ? 10000 : 2000), out[1] + " ms");
    }

    // One profile's icons share a budget of decoding time and memory; past it, the rest are
    // unavailable.
    void a_profiles_icons_share_one_budget_data()
    {
        QTest::addColumn<int>("icons_of_memory"); // the memory budget in icons' decodes, 0: the default
        QTest::addColumn<bool>("no_time");
        QTest::addColumn<int>("shown");
        QTest::newRow("the defaults") << 0 << false << 6;
        // The number counts half decodes: 5 stands for two and a half, so two icons fit and the
        // third does not.
        QTest::newRow("memory for two and a half") << 5 << false << 2;
        QTest::newRow("no time") << 0 << true << 0;
    }
    void a_profiles_icons_share_one_budget()
    {
        QFETCH(int, icons_of_memory);
        QFETCH(bool, no_time);
        QFETCH(int, shown);
        Rigbay& w = signed_in_window();
        const QByteArray bytes = framed_picture("PNG", {320, 180}, {0, 0, 320, 180});
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths.append(me + QStringLiteral("/%1.png").arg(i));
            add_photo(me, i, paths.last(), bytes);
        }
        PhotoLoading how;
        how.hold_bytes = PHOTO_HOLD_BYTES;
        // The budget is derived from what one icon of this very picture costs, so the row stays
        // right if that cost changes. Multiplying before halving keeps the half that a division
        // first would lose.
        if (icons_of_memory > 0)
            how.decode_bytes = photo_thumbnail_bytes(walk_photo(bytes, PHOTO_ICON_MAX_PIXELS)) * icons_of_memory / 2;
        if (no_time)
            how.decode_ms = 0;
        StorageBucket bucket = w.sb->storage().from_(PHOTO_BUCKET);
        int icons = 0;
        int ended = 0;
        // The callback runs once for each path, with a null icon where the budget was used up. The
        // counters are local and read right after the call, so load_photos has to return only when
        // all photos have ended.
        load_photos(bucket, paths, how, [&](qsizetype, LoadedPhoto photo) {
            ++ended;
            icons += !photo.icon.isNull();
        });
        // Running out of budget must not drop a photo silently: all six are reported, whatever
        // number of them has an icon.
        QCOMPARE(ended, 6);
        QCOMPARE(icons, shown);
    }

    void photos_claiming_too_many_pixels_are_unavailable_and_never_viewed()
    {
        Rigbay& w = signed_in_window();
        add_photo(me, 1, me + QStringLiteral("/tiny.jpg"), picture_kit::jpeg_claiming({64272, 27919}, true));
        add_photo(me, 2, me + QStringLiteral("/wide.jpg"), picture_kit::jpeg_claiming({9000, 8000}));
        add_photo(me, 3, me + QStringLiteral("/huge.png"), picture_kit::png_claiming({45000, 45000}));
        add_photo(me, 4, me + QStringLiteral("/fine.png"), picture_bytes("PNG"));
        w.open_player_profile(me);
        QCOMPARE(photo_texts(), (QStringList{QString(), UNAVAILABLE, UNAVAILABLE, UNAVAILABLE}));
        QCOMPARE(w._photo_bytes.size(), 1);
        const qsizetype before = storage_requests().size();
        // Newest first, row 2 is wide.jpg, the JPEG claiming 9000 x 8000.
        double_click(2);
        QCOMPARE(seam->last_message().text, QStringLiteral("Image could not be loaded from storage."));
        // Unlike a photo whose bytes were merely not held, a refused one is not downloaded again
        // to be viewed. The message comes without a request.
        QCOMPARE(storage_requests().size(), before);
    }

    void at_most_the_newest_hundred_photos_are_listed()
    {
        Rigbay& w = signed_in_window();
        QStringList ids;
        for (int i = 0; i < 150; ++i) // objects absent: each download fails at once
            ids.append(add_photo(me, 0, me + QStringLiteral("/%1.png").arg(i), std::nullopt));
        // Every row its own second, so the newest hundred are plain.
        Json& rows = backend->tables[QStringLiteral("profile_photos")];
        // The stamps are rewritten in the table itself, one second apart: row 0 gets 10:00:00 and
        // row 149 gets 10:02:29. Minutes alone would not do, as there are more than 60 rows.
        for (int i = 0; i < 150; ++i)
            rows[i]["created_at"] = QStringLiteral("2026-05-01T10:%1:%2+00:00")
                                        .arg(i / 60, 2, 10, QLatin1Char('0'))
                                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                                        .toStdString();
        w.open_player_profile(me);
        QCOMPARE(w.profile_photo_list->count(), 100);
        QCOMPARE(w.profile_counts->text(), QStringLiteral("100 PHOTOS     •     0 SETUPS"));
        QCOMPARE(photo_ids().first(), ids.last());
        // The hundred newest of rows 0 to 149 are 149 down to 50, so the last one listed is row
        // 50.
        QCOMPARE(photo_ids().last(), ids[50]);
    }

    void another_players_private_photos_stay_unlisted_while_setups_show()
    {
        Rigbay& w = signed_in_window();
        add_photo(other, 1, other + QStringLiteral("/a.png"), picture_bytes("PNG"));
        backend->seed(QStringLiteral("community_setups"),
                      Json{{"user_id", other.toStdString()}, {"title", "Sand Line"}, {"bike_model", nullptr},
                           {"status", "pending"}, {"created_at", at_minute(1)}});
        const Json newer = backend->seed(QStringLiteral("community_setups"),
                                         Json{{"user_id", other.toStdString()}, {"title", "Whoops"},
                                              {"bike_model", "yz250"}, {"status", "approved"},
                                              {"created_at", at_minute(2)}});
        // The stand-in, like the backend, hides a private profile's row from others; the panel
        // may still show one that was opened while it was public.
        w.open_player_profile(other);
        // The photo is listed while the profile is public. The empty list further down therefore
        // shows that the refresh removed it.
        QCOMPARE(w.profile_photo_list->count(), 1);
        // Forgets the requests made while opening the profile, so the checks below see just those
        // of the refresh.
        backend->requests.clear();
        w.viewed_profile_public = false;
        w.refresh_profile_content();
        QCOMPARE(w.profile_photo_list->count(), 0);
        QVERIFY(w._photo_bytes.isEmpty());
        QVERIFY(storage_requests().isEmpty());
        // Not even the table of photos is asked, so the photos are left out before the query and
        // not filtered from its answer.
        QVERIFY(backend->requests_to(QStringLiteral("/rest/v1/profile_photos")).isEmpty());
        QCOMPARE(w.profile_counts->text(), QStringLiteral("0 PHOTOS     •     2 SETUPS"));
        QCOMPARE(w.profile_setup_list->count(), 2);
        QCOMPARE(w.profile_setup_list->item(0)->text(), QStringLiteral("Whoops  •  yz250  •  approved"));
        QCOMPARE(w.profile_setup_list->item(1)->text(), QStringLiteral("Sand Line  •  Bike unspecified  •  pending"));
        // The item keeps the whole row.
        const Json kept = w.profile_setup_list->item(0)->data(Qt::UserRole).value<Json>();
        // The texts are compared, so the order of the keys counts as well. The item holds the four
        // columns id, title, bike_model and status, without the owner and the time that were
        // seeded.
        QCOMPARE(QString::fromStdString(kept.dump()),
                 QString::fromStdString(Json{{"id", newer["id"]}, {"title", "Whoops"}, {"bike_model", "yz250"},
                                             {"status", "approved"}}
                                            .dump()));

        // The owner always sees the own photos.
        add_photo(me, 1, me + QStringLiteral("/mine.png"), picture_bytes("PNG"));
        w.open_player_profile(me);
        w.viewed_profile_public = false;
        w.refresh_profile_content();
        QCOMPARE(w.profile_photo_list->count(), 1);
        QCOMPARE(w.profile_counts->text(), QStringLiteral("1 PHOTOS     •     0 SETUPS"));
    }

    void a_failed_setups_read_keeps_the_photos_and_the_counts()
    {
        Rigbay& w = signed_in_window();
        w.open_player_profile(me);
        QCOMPARE(w.profile_counts->text(), QStringLiteral("0 PHOTOS     •     0 SETUPS"));
        // Added after the profile was opened, so the refresh has something new to list while the
        // counts still show their old values.
        add_photo(me, 1, me + QStringLiteral("/a.png"), picture_bytes("PNG"));
        backend->fail_next(QStringLiteral("/rest/v1/community_setups"), 500,
                           R"({"code":"XX000","message":"database on fire","details":null,"hint":null})");
        w.refresh_profile_content();
        // The counts stay at the last complete reading, although the photo does appear in the
        // list.
        QCOMPARE(w.profile_counts->text(), QStringLiteral("0 PHOTOS     •     0 SETUPS"));
        QVERIFY2(w.auth_message->text().startsWith(QStringLiteral("Could not load profile content: ")),
                 qPrintable(w.auth_message->text()));
        QVERIFY(w.auth_message->text().contains(QStringLiteral("database on fire")));
        // Both tabs say so on top, the photo under the line.
        QCOMPARE(w.profile_photo_list->count(), 2);
        QCOMPARE(w.profile_photo_list->item(0)->text(), w.auth_message->text());
        // Without any flags the line can be neither selected nor activated, so it cannot be taken
        // for a photo to view or delete.
        QCOMPARE(w.profile_photo_list->item(0)->flags(), Qt::NoItemFlags);
        QVERIFY(!w.profile_photo_list->item(1)->icon().isNull());
        QCOMPARE(w.profile_setup_list->count(), 1);
        QCOMPARE(w.profile_setup_list->item(0)->text(), w.auth_message->text());
    }

    void each_picture_format_uploads_under_a_fresh_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("content_type");
        QTest::newRow("png") << "shot.png" << QByteArray("PNG") << ".png" << QByteArray("image/png");
        QTest::newRow("jpg") << "shot.jpg" << QByteArray("JPG") << ".jpg" << QByteArray("image/jpeg");
        // The extension is put in lower case but otherwise kept: .jpeg does not become .jpg,
        // although both have the type image/jpeg.
        QTest::newRow("jpeg in upper case") << "SHOT.JPEG" << QByteArray("JPG") << ".jpeg" << QByteArray("image/jpeg");
        QTest::newRow("webp") << "shot.webp" << QByteArray("WEBP") << ".webp" << QByteArray("image/webp");
    }
    void each_picture_format_uploads_under_a_fresh_name()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QString, extension);
        QFETCH(QByteArray, content_type);
        Rigbay& w = signed_in_window();
        w.open_player_profile(me);
        const QString file = picture_file(name, format.constData());
        // The chooser opens and is answered within the click, so the file has to be queued
        // beforehand.
        seam->files.push_back(file);
        QTest::mouseClick(w.photo_upload_button, Qt::LeftButton);
        QCOMPARE(seam->message_titles(), QStringList());
        const ShownDialog chooser = seam->shown.first();
        QCOMPARE(chooser.title, QStringLiteral("Choose MX Simulator Screenshot"));

        // A reference to the backend's own map, so the second upload further down shows up in it
        // without fetching it again.
        const auto& objects = backend->buckets[PHOTO_BUCKET].objects;
        QCOMPARE(objects.size(), 1);
        const QString object = objects.firstKey();
        // The backslash before %2 escapes the dot that the extension starts with. For .png the
        // pattern ends in \.png and does not match just any character there.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1/[0-9a-f]{32}\\%2$").arg(me, extension)).match(object).hasMatch(),
                 qPrintable(object));
        // The stored bytes equal the file exactly: the picture is sent as chosen and not encoded
        // anew.
        QCOMPARE(objects.first().bytes, read_file(file));
        QCOMPARE(objects.first().content_type, content_type);
        QCOMPARE(stored_rows(), 1);
        const Json row = backend->tables[QStringLiteral("profile_photos")][0];
        QCOMPARE(QString::fromStdString(row["user_id"].get<std::string>()), me);
        QCOMPARE(QString::fromStdString(row["storage_path"].get<std::string>()), object);
        QCOMPARE(photo_texts(), QStringList{QString()});
        QVERIFY(!w.profile_photo_list->item(0)->icon().isNull());
        QCOMPARE(w.auth_message->text(), UPLOADED);

        // The same file again is a second photo under another name.
        seam->files.push_back(file);
        w.upload_profile_photo();
        QCOMPARE(objects.size(), 2);
        // The map is ordered by name and has two entries, so different first and last keys mean
        // two different objects.
        QVERIFY(objects.firstKey() != objects.lastKey());
        QCOMPARE(w.profile_photo_list->count(), 2);
    }

    void unusable_files_are_refused_before_anything_is_sent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: a folder stands in the file's place
        QTest::addColumn<QString>("warning");
        QByteArray big = picture_bytes("PNG");
        big.append(QByteArray(11 * 1024 * 1024 - big.size(), '\0'));
        QTest::newRow("11 MB") << "big.png" << big << PHOTO_TOO_LARGE;
        QTest::newRow("named png, not a picture") << "fake.png" << QByteArray("GIF? no, text.") << PHOTO_WRONG_TYPE;
        QTest::newRow("unreadable") << "folder.png" << QByteArray() << "Is a directory: %1";
    }
    void unusable_files_are_refused_before_anything_is_sent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        Rigbay& w = signed_in_window();
        w.open_player_profile(me);
        const QString file = home->home + QLatin1Char('/') + name;
        // The folder has the name of a picture, so choosing it gets as far as reading and fails
        // there.
        if (bytes.isEmpty())
            QVERIFY(QDir().mkpath(file));
        else
            write_file(file, bytes);
        seam->files.push_back(file);
        w.upload_profile_photo();
        const ShownDialog box = seam->last_message();
        QCOMPARE(box.title, QStringLiteral("Photo Upload Failed"));
        QCOMPARE(box.icon, int(QMessageBox::Warning));
        // Only the system's message contains the path. The two fixed warnings have no place for
        // one and are compared as they are.
        QCOMPARE(box.text, warning.contains(QLatin1String("%1")) ? warning.arg(QDir::toNativeSeparators(file)) : warning);
        QVERIFY(storage_requests().isEmpty());
        QCOMPARE(stored_rows(), 0);
        QVERIFY(w.auth_message->text() != UPLOADED);
    }

    void a_missing_bucket_gives_the_setup_help()
    {
        Rigbay& w = signed_in_window();
        w.open_player_profile(me);
        // The bucket disappears after the profile has been opened, so the upload is the first to
        // find it missing.
        backend->buckets[PHOTO_BUCKET].exists = false;
        seam->files.push_back(picture_file(QStringLiteral("shot.png"), "PNG"));
        w.upload_profile_photo();
        const ShownDialog box = seam->last_message();
        QCOMPARE(box.title, QStringLiteral("Photo Upload Failed"));
        QCOMPARE(box.text, photo_upload_failure_text(QStringLiteral("Bucket not found")));
        // The comparison above uses the same function on both sides and would also pass if it
        // returned its input. This one makes sure that the help is really shown.
        QVERIFY(box.text.startsWith(QStringLiteral("The Supabase Storage bucket \"profile-photos\" does not exist")));
        QCOMPARE(stored_rows(), 0);
    }

    void a_refused_row_takes_its_object_back()
    {
        Rigbay& w = signed_in_window();
        w.open_player_profile(me);
        // Set after opening the profile, because opening reads the same route and would use up the
        // single failure meant for the new row.
        backend->fail_next(QStringLiteral("/rest/v1/profile_photos"), 403,
                           R"({"code":"42501","message":"new row violates row-level security policy","details":null,"hint":null})");
        seam->files.push_back(picture_file(QStringLiteral("shot.png"), "PNG"));
        w.upload_profile_photo();
        QCOMPARE(seam->last_message().title, QStringLiteral("Photo Upload Failed"));
        QVERIFY2(seam->last_message().text.contains(QStringLiteral("row-level security")),
                 qPrintable(seam->last_message().text));
        QCOMPARE(stored_rows(), 0);
        // The object is uploaded before its row is written. When the row is refused, the object
        // has to be deleted again, or it would stay in the bucket with nothing pointing to it.
        QCOMPARE(stored_objects(), 0);
    }

    void deleting_asks_with_no_as_the_default_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("hostile"); // the row's stored name is not a plain path
        QTest::addColumn<bool>("removed");
        QTest::newRow("no keeps it") << QMessageBox::No << false << false;
        // Escape is neither Yes nor No, so deleting has to depend on an explicit Yes and not on
        // the absence of a No.
        QTest::newRow("closing the box keeps it") << QMessageBox::Escape << false << false;
        QTest::newRow("yes removes row and object") << QMessageBox::Yes << false << true;
        QTest::newRow("yes with a hostile name removes the row only") << QMessageBox::Yes << true << true;
    }
    void deleting_asks_with_no_as_the_default()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, hostile);
        QFETCH(bool, removed);
        Rigbay& w = signed_in_window();
        const QString keep = add_photo(me, 1, me + QStringLiteral("/keep.png"), picture_bytes("PNG"));
        // The hostile name points through a parent folder towards the photo that is to be kept.
        // Were it followed, the wrong object would be deleted.
        const QString path = hostile ? QStringLiteral("../") + me + QStringLiteral("/keep.png")
                                     : me + QStringLiteral("/target.png");
        const QString target = add_photo(me, 2, path, picture_bytes("PNG"));
        w.open_player_profile(me);
        QCOMPARE(photo_ids(), (QStringList{target, keep}));
        w.profile_photo_list->setCurrentRow(0);
        seam->buttons.push_back(answer);
        const qsizetype asked_before = storage_requests().size();
        QTest::mouseClick(w.photo_delete_button, Qt::LeftButton);
        const ShownDialog box = seam->last_message();
        QCOMPARE(box.title, QStringLiteral("Delete Photo"));
        QCOMPARE(box.text, QStringLiteral("Delete this photo?"));
        QCOMPARE(box.icon, int(QMessageBox::Question));
        // With No as the default, pressing Enter without reading keeps the photo.
        QCOMPARE(seam->defaults.last(), QMessageBox::No);
        if (!removed) {
            QCOMPARE(stored_rows(), 2);
            QCOMPARE(storage_requests().size(), asked_before);
            QCOMPARE(photo_ids(), (QStringList{target, keep}));
            return;
        }
        QCOMPARE(stored_rows(), 1);
        QCOMPARE(photo_ids(), QStringList{keep});
        QVERIFY(backend->buckets[PHOTO_BUCKET].objects.contains(me + QStringLiteral("/keep.png")));
        // With a hostile name just the row goes. Its object is left alone, so two objects remain:
        // that one and keep.png.
        QCOMPARE(stored_objects(), hostile ? 2 : 1);
        // The target alone would not be enough, since a name to delete may also travel in the body
        // of a request.
        for (const BackendStandIn::Request& r : storage_requests())
            QVERIFY2(!r.target.contains("..") && !r.raw.contains(".."), r.raw.constData());
    }

    void the_viewer_shows_a_held_photo_and_deletes_it_on_the_own_profile()
    {
        Rigbay& w = signed_in_window();
        const QString shot = add_photo(me, 1, me + QStringLiteral("/shot.png"), picture_bytes("PNG"));
        add_photo(me, 2, me + QStringLiteral("/gone.png"), std::nullopt);
        w.open_player_profile(me);
        QCOMPARE(photo_texts(), (QStringList{UNAVAILABLE, QString()}));

        // Row 0 is the newer photo without an object. No dialog is queued, since a message box is
        // expected in place of the viewer.
        double_click(0);
        QCOMPARE(seam->last_message().title, QStringLiteral("Photo"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Image could not be loaded from storage."));

        QStringList buttons;
        QSize shown;
        QString title;
        qsizetype requests_while_viewing = -1;
        const qsizetype before = backend->requests.size();
        // Runs in place of the open viewer: it first records what the viewer shows and then
        // presses the delete button. The value returned is the result that the button set on the
        // dialog, so the window goes on as after a real click.
        seam->dialogs.push_back([&](QDialog* d) {
            title = d->windowTitle();
            requests_while_viewing = backend->requests.size() - before;
            for (QPushButton* b : d->findChildren<QPushButton*>())
                buttons.append(b->text());
            shown = d->findChild<QLabel*>()->pixmap().size();
            button_named(d, QStringLiteral("DELETE PHOTO"))->click();
            return d->result();
        });
        // Queued before the viewer opens, because the question follows within the same
        // double-click.
        seam->buttons.push_back(QMessageBox::Yes);
        double_click(1);
        QCOMPARE(title, QStringLiteral("RIGBAY — PHOTO"));
        QCOMPARE(requests_while_viewing, 0); // the held bytes, no second download
        QCOMPARE(buttons, (QStringList{QStringLiteral("DELETE PHOTO"), QStringLiteral("CLOSE")}));
        QCOMPARE(shown, QSize(786, 590)); // 64 x 48 enlarged to fit 900 x 590
        // The viewer closed, then the question came for the viewed photo.
        QCOMPARE(seam->last_message().title, QStringLiteral("Delete Photo"));
        // Row and object are both gone, and the list has been read again with just the unavailable
        // photo left.
        QVERIFY(backend->find_row(QStringLiteral("profile_photos"), QStringLiteral("id"), Json(shot.toStdString())).is_null());
        QVERIFY(!backend->buckets[PHOTO_BUCKET].objects.contains(me + QStringLiteral("/shot.png")));
        QCOMPARE(photo_texts(), QStringList{UNAVAILABLE});
    }

    void the_viewer_offers_no_delete_on_another_profile()
    {
        Rigbay& w = signed_in_window();
        add_photo(other, 1, other + QStringLiteral("/shot.png"), picture_bytes("PNG"));
        w.open_player_profile(other);
        QStringList buttons;
        QStringList unreadable;
        seam->dialogs.push_back([&](QDialog* d) {
            for (QPushButton* b : d->findChildren<QPushButton*>())
                buttons.append(b->text());
            // The viewer has the look of every other dialog over the window.
            unreadable = unreadable_when_shown(d);
            // The dialog is ended as accepted without pressing anything. Even so, the viewing
            // makes no request, as the bytes are held already.
            return int(QDialog::Accepted);
        });
        const qsizetype before = backend->requests.size();
        double_click(0);
        QCOMPARE(buttons, QStringList{QStringLiteral("CLOSE")});
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        QCOMPARE(backend->requests.size(), before);
    }
};

// Creates the application object that widgets need and runs the test functions. The generated moc
// code is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(TestProfilePhotos)
#include "tst_profile_photos.moc"
