// Profile photos: which stored names may be requested, which chosen files may be uploaded and
// under what name, how a picture becomes a list icon, and what the upload warning says.

#include "community/photo_rules.h"
#include "gamefiles/errors.h"
#include "testkit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

namespace {

// A picture of this size in this format ("PNG", "JPG", "WEBP", "BMP"), as saved by Qt.
QByteArray picture_bytes(const char* format, QSize size = {64, 48}, const QColor& color = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot save a %s picture", format);
    return bytes;
}

// A PNG padded with zeros after its end to exactly this many bytes; decoders stop at the end.
QByteArray padded_png(qint64 total)
{
    QByteArray bytes = picture_bytes("PNG");
    bytes.append(QByteArray(total - bytes.size(), '\0'));
    return bytes;
}

} // namespace

class TestProfilePhotos : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("parent segment") << "u/../other/a.png" << false;
        QTest::newRow("leading parent") << "../a.png" << false;
        QTest::newRow("two dots in a name") << "u/a..png" << false;
        QTest::newRow("dot segment") << "u/./a.png" << false;
        QTest::newRow("empty segment") << "u//a.png" << false;
        QTest::newRow("trailing slash") << "u/" << false;
        QTest::newRow("line feed") << "u/a\n.png" << false;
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
        QTest::newRow("exactly 10 MiB") << "big.png" << padded_png(PHOTO_MAX_BYTES) << "" << "image/png";
        QTest::newRow("one byte more") << "big.png" << padded_png(PHOTO_MAX_BYTES + 1) << too_large << "";
        QTest::newRow("11 MB") << "big.png" << padded_png(11 * 1024 * 1024) << too_large << "";
        QTest::newRow("too large before wrong type") << "big.gif" << padded_png(PHOTO_MAX_BYTES + 1) << too_large
                                                     << "";
        QTest::newRow("bmp") << "paint.bmp" << picture_bytes("BMP") << wrong_type << "";
        QTest::newRow("no extension") << "shot" << picture_bytes("PNG") << wrong_type << "";
        QTest::newRow("text named png") << "notes.png" << QByteArray("just some words\n") << wrong_type << "";
        QTest::newRow("empty file named png") << "empty.png" << QByteArray() << wrong_type << "";
        QTest::newRow("bmp named png") << "paint.png" << picture_bytes("BMP") << wrong_type << "";
        QTest::newRow("cut-off png") << "cut.png" << picture_bytes("PNG", {300, 300}).left(60) << wrong_type << "";
    }
    void chosen_files_are_accepted_by_size_name_and_content()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QString, content_type);
        TempHome home;
        const QString path = home.home + QLatin1Char('/') + name;
        write_file(path, bytes);
        try {
            const PhotoFile photo = read_photo_file(path);
            QVERIFY2(refusal.isEmpty(), "accepted a file that should be refused");
            QCOMPARE(photo.bytes, bytes);
            QCOMPARE(photo.content_type, content_type);
            QCOMPARE(photo.extension, photo_extension(name));
            QCOMPARE(photo.extension, photo.extension.toLower());
        } catch (const ValueError& e) {
            QCOMPARE(e.text(), refusal);
        }
    }

    void unreadable_files_are_refused_with_the_system_text_data()
    {
        QTest::addColumn<bool>("folder"); // a folder in the file's place, else nothing there
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << false << "[Errno 2] No such file or directory: '%1'";
        QTest::newRow("a folder") << true << "[Errno 21] Is a directory: '%1'";
    }
    void unreadable_files_are_refused_with_the_system_text()
    {
        QFETCH(bool, folder);
        QFETCH(QString, text);
        TempHome home;
        const QString path = home.home + QStringLiteral("/shot.png");
        if (folder)
            QVERIFY(QDir().mkpath(path));
        try {
            read_photo_file(path);
            QFAIL("an unreadable file was accepted");
        } catch (const OsError& e) {
            QCOMPARE(e.text(), text.arg(path));
        }
    }

    void object_names_use_the_owner_and_a_random_uuid()
    {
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
        const QUuid uuid = QUuid::fromString(match.captured(1).insert(20, '-').insert(16, '-').insert(12, '-').insert(8, '-'));
        QCOMPARE(uuid.version(), QUuid::Random);
        QCOMPARE(uuid.variant(), QUuid::DCE);
        QVERIFY(usable_object_path(first));
    }

    void thumbnails_cover_the_icon_size_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("thumbnail"); // 0 x 0 when the bytes give none
        QTest::newRow("wide png") << picture_bytes("PNG", {400, 100}) << QSize(540, 135);
        QTest::newRow("tall jpeg") << picture_bytes("JPG", {100, 400}) << QSize(190, 760);
        QTest::newRow("small webp is enlarged") << picture_bytes("WEBP", {38, 27}) << QSize(190, 135);
        QTest::newRow("text") << QByteArray("<html>not a picture</html>") << QSize(0, 0);
        QTest::newRow("nothing") << QByteArray() << QSize(0, 0);
        QTest::newRow("bmp is not a photo") << picture_bytes("BMP") << QSize(0, 0);
        QTest::newRow("cut-off jpeg") << picture_bytes("JPG", {300, 300}).left(40) << QSize(0, 0);
    }
    void thumbnails_cover_the_icon_size()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, thumbnail);
        const QImage icon = photo_thumbnail(bytes);
        QCOMPARE(icon.size(), thumbnail);
        if (!icon.isNull()) {
            const QColor centre = icon.pixelColor(icon.width() / 2, icon.height() / 2);
            QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60, qPrintable(centre.name()));
        }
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
        QTest::newRow("any case, inside a text") << "Upload: BUCKET NOT FOUND (404)" << help;
        QTest::newRow("another error") << "Object not found" << "Object not found";
        QTest::newRow("long text is cut") << QString(800, QLatin1Char('x')) << QString(750, QLatin1Char('x'));
        const QString emoji = QString::fromUtf8("🏍");
        QTest::newRow("cut counts characters") << emoji.repeated(751) << emoji.repeated(750);
    }
    void upload_failures_explain_a_missing_bucket()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(photo_upload_failure_text(error), shown);
    }
};

QTEST_MAIN(TestProfilePhotos)
#include "tst_profile_photos.moc"
