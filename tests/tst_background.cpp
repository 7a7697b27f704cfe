/*
 * Checks the picture behind the main menu by opening the application window on a short preferences
 * text and comparing single pixels with colours worked out beforehand. Some tests ask
 * preset_pixmap for an image directly, others read the finished picture back from background_label
 * through composed(). QtTest calls init and cleanup around each test, and the helpers that write
 * into the home folder need the one that init's start() sets up. Tests that change prefs on an
 * open window call update_background themselves. The last test leaves the background and checks
 * how the library's columns follow the window width.
 */
#include "testkit.h"
#include "window_fixture.h"
#include "window/rigbay.h"

#include <QGraphicsBlurEffect>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QGridLayout>
#include <QtTest>
#include <memory>

// The background behind the main menu: presets drawn in code or from their picture files, the
// composed picture (zoom, centring, blur), and when it is shown or hidden.
namespace {

// Expected wherever no picture covers the window, and over the whole of the Blank preset.
const QColor BACKDROP(0x10, 0x12, 0x16);

// The tolerance holds for each channel on its own, not for their sum, and alpha is not compared.
// With tolerance 0 the three channels must be equal.
bool near_color(const QColor& actual, const QColor& expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Quality 100 keeps the loss in JPEG and WebP files small enough for the tolerances used below. A
// failed save ends the whole test program, because the tests after it would report wrong colours
// instead of the real cause.
void save_image(const QString& path, const QImage& image, const char* format)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format, 100))
        qFatal("cannot save %s", qPrintable(path));
}

QImage solid(int w, int h, const QColor& color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Each pixel tells where it came from: red and green are x and y modulo 256, blue their high bits.
QColor coordinate_color(int x, int y)
{
    // Pixel (1510, 849) becomes (230, 81, 83): 1510 is 5 * 256 + 230, 849 is 3 * 256 + 81, and
    // blue is 5 * 16 + 3. Each half of blue has four bits, so colours are unique only for
    // coordinates from 0 to 4095.
    return QColor(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8));
}

// Save this only in a lossless format, such as the PNG that picture() uses by default: one changed
// colour step would stand for another position.
QImage coordinate_image(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, coordinate_color(x, y));
    return image;
}

} // namespace

// QObject has to be the first base class, as moc requires.
class TestBackground : public QObject, private WindowFixture {
    Q_OBJECT

    QString picture(const QString& name, const QImage& image, const char* format = "PNG")
    {
        const QString path = home->home + QStringLiteral("/pictures/") + name;
        save_image(path, image, format);
        return path;
    }

    // more is pasted in as it stands before the closing brace, so it must begin with a comma, as
    // in ", \"background_zoom\": 50". The path is not escaped either and must hold no quotes or
    // backslashes.
    static QByteArray image_prefs(const QString& path, const QByteArray& more = {})
    {
        return "{\"background_image\": \"" + path.toUtf8() + "\"" + more + "}";
    }

    // This is the label's stored pixmap, not what is painted on screen, so a blur set as a
    // graphics effect on the label does not show in it. It is a null image while the label has no
    // pixmap.
    QImage composed() const { return window->background_label->pixmap().toImage(); }

private slots:
    void init() { start(); }

    void cleanup() { finish(); }

    void drawn_preset_pixels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<int>("tolerance");
        const QSize big(1600, 900);
        const QSize small(360, 155);
        QTest::newRow("blank corner") << "Blank" << small << QPoint(0, 0) << BACKDROP << 0;
        QTest::newRow("blank far corner") << "Blank" << small << QPoint(359, 154) << BACKDROP << 0;
        QTest::newRow("night sky at the top") << "Night Track" << big << QPoint(100, 2) << QColor("#060b17") << 2;
        QTest::newRow("night far hills") << "Night Track" << big << QPoint(912, 450) << QColor("#0c1520") << 0;
        QTest::newRow("night near hills") << "Night Track" << big << QPoint(912, 850) << QColor("#182a36") << 0;
        // Both track line rows look at the middle of the width about four fifths down, 724 of 900
        // and 124 of 155, so together they show that the line moves with the image size.
        QTest::newRow("night track line") << "Night Track" << big << QPoint(800, 724) << QColor("#a7a9a5") << 3;
        QTest::newRow("night track line small") << "Night Track" << small << QPoint(180, 124) << QColor("#a7a9a5") << 3;
        QTest::newRow("pro whip far hills") << "Pro Whip" << big << QPoint(912, 450) << QColor("#35443b") << 0;
        QTest::newRow("pro whip near hills") << "Pro Whip" << big << QPoint(912, 850) << QColor("#4b4134") << 0;
        // Sky at y 270 is 30 % of the way from top to bottom; the sun lies over it at alpha 160.
        QTest::newRow("sunset sun") << "Sunset Ride" << big << QPoint(1200, 270) << QColor(202, 144, 101) << 4;
        QTest::newRow("mountain trail has no sun")
            << "Mountain Trail" << big << QPoint(1200, 270) << QColor(51, 76, 83) << 4;
        // Same point and colour as the "night far hills" row, which shows the fallback for a name
        // that is not known.
        QTest::newRow("unknown name in night colours") << "Dust Devil" << big << QPoint(912, 450) << QColor("#0c1520") << 0;
        QTest::newRow("lights pole below the cones") << "Rigbay Lights" << big << QPoint(288, 690) << QColor("#73808b") << 0;
        QTest::newRow("lights middle pole") << "Rigbay Lights" << big << QPoint(800, 690) << QColor("#73808b") << 0;
        // The floor starts at 78 % of the height, and 702 is 78 % of 900. The rows at y 690
        // therefore lie just above it.
        QTest::newRow("lights floor first row") << "Rigbay Lights" << big << QPoint(10, 702) << QColor("#151b23") << 0;
        QTest::newRow("lights no hills above floor")
            << "Rigbay Lights" << big << QPoint(10, 690) << QColor(49, 59, 69) << 4;
    }

    void drawn_preset_pixels()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        QFETCH(int, tolerance);
        // Empty preferences are enough, since the preset's name and size go straight to
        // preset_pixmap and no picture file has been put in the assets folder.
        Rigbay& w = open("{}");
        const QImage image = w.preset_pixmap(name, size.width(), size.height()).toImage();
        QCOMPARE(image.size(), size);
        const QColor actual = image.pixelColor(at);
        QVERIFY2(near_color(actual, expected, tolerance),
                 qPrintable(describe(actual) + QStringLiteral(" instead of ") + describe(expected)));
    }

    // The pole pen is max(1, width / 500) wide around a whole-pixel x, so only from 2 pixels on
    // does it cover whole pixels.
    void lights_pole_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("pole");
        // With whole division 999 / 500 is 1, so the pen covers 498.5 to 499.5 and fills no pixel.
        // At 1000 it is 2 wide and covers 499 to 501, exactly pixels 499 and 500. At 1600 it is 3
        // wide and covers 798.5 to 801.5, so 799 and 800 are full but 798 is half.
        QTest::newRow("999: half covered") << 999 << 499 << false;
        QTest::newRow("1000: left of x") << 1000 << 499 << true;
        QTest::newRow("1000: at x") << 1000 << 500 << true;
        QTest::newRow("1000: beyond") << 1000 << 498 << false;
        QTest::newRow("1600: left of x") << 1600 << 799 << true;
        QTest::newRow("1600: at x") << 1600 << 800 << true;
        QTest::newRow("1600: half covered") << 1600 << 798 << false;
    }

    void lights_pole_width()
    {
        QFETCH(int, width);
        QFETCH(int, x);
        QFETCH(bool, pole);
        Rigbay& w = open("{}");
        const QImage image = w.preset_pixmap(QStringLiteral("Rigbay Lights"), width, 900).toImage();
        // The comparison is exact on purpose: a half covered pixel is blended with what lies
        // behind it and must count as no pole.
        QCOMPARE(image.pixelColor(x, 690) == QColor("#73808b"), pole);
    }

    void preset_picture_files_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("file");   // in the assets folder
        QTest::addColumn<QString>("content"); // "picture", "text", "folder"
        QTest::addColumn<QSize>("expected_size");
        QTest::addColumn<bool>("from_file");
        // The 1000 x 1000 file is scaled to cover 1600 x 900, which takes the larger factor 1.6,
        // not 0.9. The result stays 1600 x 1600, so the overhang is not cut off here. A drawn
        // preset has exactly the size asked for.
        QTest::newRow("square picture covers") << "Pro Whip" << "pro_whip.jpg" << "picture" << QSize(1600, 1600) << true;
        QTest::newRow("unknown name with a file") << "Dust Devil" << "dust_devil.jpg" << "picture" << QSize(1600, 1600)
                                                  << true;
        QTest::newRow("not a picture is drawn") << "Pro Whip" << "pro_whip.jpg" << "text" << QSize(1600, 900) << false;
        QTest::newRow("a folder is drawn") << "Pro Whip" << "pro_whip.jpg" << "folder" << QSize(1600, 900) << false;
        QTest::newRow("only jpg counts") << "Pro Whip" << "pro_whip.png" << "picture" << QSize(1600, 900) << false;
        QTest::newRow("blank stays flat") << "Blank" << "blank.jpg" << "picture" << QSize(1600, 900) << false;
    }

    void preset_picture_files()
    {
        QFETCH(QString, preset);
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(QSize, expected_size);
        QFETCH(bool, from_file);
        const QString path = home->where().ASSETS + QLatin1Char('/') + file;
        if (content == QLatin1String("picture"))
            save_image(path, solid(1000, 1000, Qt::red), path.endsWith(QLatin1String(".png")) ? "PNG" : "JPG");
        else if (content == QLatin1String("text"))
            write_file(path, "not a picture");
        else
            QDir().mkpath(path);
        Rigbay& w = open("{}");
        const QImage image = w.preset_pixmap(preset, 1600, 900).toImage();
        QCOMPARE(image.size(), expected_size);
        // The middle pixel tells the two sources apart: the file is plain red, give or take the
        // JPEG loss that the tolerance of 8 allows, and no drawn preset is near red there.
        QCOMPARE(near_color(image.pixelColor(800, 450), Qt::red, 8), from_file);
        if (preset == QLatin1String("Blank"))
            QCOMPARE(image.pixelColor(800, 450), BACKDROP);
    }

    // Zoom 100: a picture that already covers the window in one direction is drawn unscaled, so
    // every pixel shows exactly where it was put. Odd overhangs round toward minus infinity.
    void picture_is_centred_with_floor_division_data()
    {
        QTest::addColumn<QSize>("window_size");
        QTest::addColumn<QSize>("picture_size");
        QTest::addColumn<QPoint>("offset");
        // The offset is half of window minus picture, rounded down: (1320 - 1511) / 2 is -95.5 and
        // gives -96. Plain C++ division rounds toward zero and would give -95, which puts every
        // pixel one column off.
        QTest::newRow("wider by 191") << QSize(1320, 850) << QSize(1511, 850) << QPoint(-96, 0);
        QTest::newRow("taller by 1") << QSize(1320, 850) << QSize(1320, 851) << QPoint(0, -1);
        QTest::newRow("wider by 2") << QSize(1320, 850) << QSize(1322, 850) << QPoint(-1, 0);
        QTest::newRow("exact fit") << QSize(1000, 700) << QSize(1000, 700) << QPoint(0, 0);
    }

    void picture_is_centred_with_floor_division()
    {
        QFETCH(QSize, window_size);
        QFETCH(QSize, picture_size);
        QFETCH(QPoint, offset);
        const QString path = picture(QStringLiteral("grid.png"), coordinate_image(picture_size.width(), picture_size.height()));
        Rigbay& w = open(image_prefs(path), window_size);
        // open() takes the size of the central widget, not of the window with its frame. The
        // offsets in the rows hold only if this is exact.
        QCOMPARE(w.centralWidget()->size(), window_size);
        QVERIFY(w.background_label->isVisible());
        QCOMPARE(w.background_label->geometry(), w.centralWidget()->rect());
        const QImage image = composed();
        QCOMPARE(image.size(), window_size);
        const int right = window_size.width() - 1;
        const int bottom = window_size.height() - 1;
        // Window pixel p shows picture pixel p - offset: with offset (-96, 0) the corner (0, 0)
        // shows picture pixel (96, 0). Checking the four corners and the middle also catches a
        // picture that was scaled, since that could not match at all five points.
        for (const QPoint& p : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                                QPoint(right / 2, bottom / 2)})
            QCOMPARE(image.pixelColor(p), coordinate_color(p.x() - offset.x(), p.y() - offset.y()));
    }

    void zoom_scales_and_clamps_data()
    {
        QTest::addColumn<QByteArray>("zoom");
        QTest::addColumn<QRect>("drawn"); // where the picture lands on a 1320 x 800 window
        // Covering 660 x 400 takes 711 x 400, drawn at (304, 200).
        QTest::newRow("50") << QByteArray("50") << QRect(304, 200, 711, 400);
        // Zoom is held between 50 and 250, so 30 lands where 50 does. The next row has the number
        // stored as a string, which is read the same way.
        QTest::newRow("30 is 50") << QByteArray("30") << QRect(304, 200, 711, 400);
        QTest::newRow("text of digits") << QByteArray("\"50\"") << QRect(304, 200, 711, 400);
        // 99.9 is cut to 99: target 1307 x 792, scaled 1408 x 792 at (-44, 4).
        QTest::newRow("99.9 is 99") << QByteArray("99.9") << QRect(-44, 4, 1408, 792);
        // The height decides: 800 / 900 is the larger factor and makes the 1600 x 900 picture 1422
        // x 800. Half of 1320 - 1422 is -51. A zoom that cannot be read as a number falls back to
        // the same place.
        QTest::newRow("100") << QByteArray("100") << QRect(-51, 0, 1422, 800);
        QTest::newRow("not a number is 100") << QByteArray("\"big\"") << QRect(-51, 0, 1422, 800);
        // 400 is 250: target 3300 x 2000, scaled 3555 x 2000.
        QTest::newRow("400 is 250") << QByteArray("400") << QRect(-1118, -600, 3555, 2000);
    }

    void zoom_scales_and_clamps()
    {
        QFETCH(QByteArray, zoom);
        QFETCH(QRect, drawn);
        const QString path = picture(QStringLiteral("red.png"), solid(1600, 900, Qt::red));
        Rigbay& w = open(image_prefs(path, ", \"background_zoom\": " + zoom), QSize(1320, 800));
        QCOMPARE(w.centralWidget()->size(), QSize(1320, 800));
        const QImage image = composed();
        const QRect area = image.rect();
        // Sample just inside and just outside each edge of where the picture should be.
        const int mid_x = std::clamp(drawn.center().x(), 0, area.right());
        const int mid_y = std::clamp(drawn.center().y(), 0, area.bottom());
        // QRect's right() and bottom() are the last pixels inside, so one more is the first
        // outside. At zoom 50 the picture starts at 304 and is 711 wide, which makes right() 1014
        // and the first backdrop pixel 1015.
        const QList<QPoint> points = {QPoint(drawn.left(), mid_y),     QPoint(drawn.left() - 1, mid_y),
                                      QPoint(drawn.right(), mid_y),    QPoint(drawn.right() + 1, mid_y),
                                      QPoint(mid_x, drawn.top()),      QPoint(mid_x, drawn.top() - 1),
                                      QPoint(mid_x, drawn.bottom()),   QPoint(mid_x, drawn.bottom() + 1)};
        for (const QPoint& p : points) {
            // Points beyond the window have no pixel to read. At zoom 100 the picture runs from x
            // -51 to 1370 and fills the height, so just the points at y 0 and y 799 are compared.
            if (!area.contains(p))
                continue;
            const QColor expected = drawn.contains(p) ? QColor(Qt::red) : BACKDROP;
            QVERIFY2(image.pixelColor(p) == expected,
                     qPrintable(QStringLiteral("at %1,%2: %3").arg(p.x()).arg(p.y()).arg(describe(image.pixelColor(p)))));
        }
    }

    void preset_drawn_at_half_size()
    {
        // The preset must take the same place as a 1600 x 900 picture at zoom 50, x 304 to 1014
        // from y 200 on. The three points below lie one pixel outside its left, right and top
        // edges.
        Rigbay& w = open("{\"background_preset\": \"Pro Whip\", \"background_zoom\": 50}", QSize(1320, 800));
        const QImage image = composed();
        QCOMPARE(image.pixelColor(303, 400), BACKDROP);
        QCOMPARE(image.pixelColor(1015, 400), BACKDROP);
        QCOMPARE(image.pixelColor(660, 199), BACKDROP);
        // Inside: the preset's far hills at 57 % across, half way down.
        QCOMPARE(image.pixelColor(304 + 405, 200 + 200), QColor("#35443b"));
        QCOMPARE(w.background_name->text(), QStringLiteral("Preset: Pro Whip"));
    }

    void what_is_shown_and_named_data()
    {
        QTest::addColumn<QString>("preset");  // "-" for none stored
        QTest::addColumn<QString>("picture_kind"); // "good", "missing", "text", "folder", "none"
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("name");
        // Whether the label still holds a pixmap, which is separate from being shown.
        QTest::addColumn<bool>("picture_kept");
        QTest::newRow("blank wins over a good picture") << "Blank" << "good" << false << "Preset: Blank" << false;
        QTest::newRow("preset wins over a picture") << "Night Track" << "good" << true << "Preset: Night Track" << true;
        QTest::newRow("good picture") << "-" << "good" << true << "good.png" << true;
        QTest::newRow("missing picture") << "-" << "missing" << false << "missing.png" << false;
        // The file exists but cannot be loaded: the label is hidden while the earlier pixmap stays
        // in it. A missing file, a folder or an empty path drops the pixmap as well.
        QTest::newRow("not a picture") << "-" << "text" << false << "text.png" << true;
        QTest::newRow("a folder") << "-" << "folder" << false << "folder.png" << false;
        QTest::newRow("empty path") << "-" << "none" << false << "No background selected" << false;
    }

    void what_is_shown_and_named()
    {
        QFETCH(QString, preset);
        QFETCH(QString, picture_kind);
        QFETCH(bool, shown);
        QFETCH(QString, name);
        QFETCH(bool, picture_kept);
        const QString good = picture(QStringLiteral("good.png"), solid(160, 90, Qt::red));
        // Start from a good picture, so that a later failure shows whether the old one is kept.
        Rigbay& w = open(image_prefs(good));
        QVERIFY(w.background_label->isVisible());
        QString path;
        if (picture_kind == QLatin1String("good"))
            path = good;
        else if (picture_kind == QLatin1String("text"))
            write_file(path = home->home + QStringLiteral("/text.png"), "hello");
        else if (picture_kind == QLatin1String("folder"))
            QDir().mkpath(path = home->home + QStringLiteral("/folder.png"));
        else if (picture_kind == QLatin1String("missing"))
            path = home->home + QStringLiteral("/missing.png");
        // Starting from an empty object removes what open() stored. With "-" there is then no
        // preset key at all, so the picture path decides.
        w.prefs = Json::object();
        if (preset != QLatin1String("-"))
            w.prefs["background_preset"] = preset.toStdString();
        w.prefs["background_image"] = path.toStdString();
        w.update_background();
        QCOMPARE(w.background_label->isVisible(), shown);
        QCOMPARE(w.background_name->text(), name);
        QCOMPARE(!w.background_label->pixmap().isNull(), picture_kept);
    }

    void shown_only_on_the_main_menu()
    {
        Rigbay& w = open("{\"background_preset\": \"Night Track\"}");
        QVERIFY(w.background_label->isVisible());
        // The label is beneath every other child of the central widget.
        QCOMPARE(w.centralWidget()->children().first(), w.background_label);
        // Leaving the menu drops the pixmap as well as hiding the label, so show_main_menu has to
        // compose the picture again, which the last check looks for.
        w.switch_tab(5);
        QVERIFY(!w.background_label->isVisible());
        QVERIFY(w.background_label->pixmap().isNull());
        w.show_main_menu();
        QVERIFY(w.background_label->isVisible());
        QVERIFY(!w.background_label->pixmap().isNull());
    }

    void full_opacity_behind_the_menu()
    {
        const QString path = picture(QStringLiteral("red.png"), solid(1600, 900, Qt::red));
        Rigbay& w = open(image_prefs(path, ", \"background_visibility\": 0"));
        // A stored visibility of 0 must not matter while the main menu exists: the middle of the
        // window is still pure red.
        QCOMPARE(composed().pixelColor(660, 425), QColor(Qt::red));
        // Before the main menu exists, the visibility sets the opacity.
        w.main_menu = nullptr;
        w.prefs["background_visibility"] = 50;
        w.update_background();
        // Half red over the backdrop (16, 18, 22) gives (16 + 255) / 2 = 135, 18 / 2 = 9 and 22 /
        // 2 = 11, which is 0x87, 0x09, 0x0b. The tolerance covers the rounding of the opacity.
        QVERIFY(near_color(composed().pixelColor(660, 425), QColor(0x87, 0x09, 0x0b), 2));
    }

    void blur_follows_the_stored_value_data()
    {
        QTest::addColumn<QByteArray>("blur");
        QTest::addColumn<double>("radius"); // 0 for no effect
        QTest::newRow("none") << QByteArray("0") << 0.0;
        QTest::newRow("slider end") << QByteArray("24") << 24.0;
        // The stored value is not cut to the slider's end, so 50 reaches the effect unchanged.
        QTest::newRow("beyond the slider") << QByteArray("50") << 50.0;
        QTest::newRow("fraction cut") << QByteArray("7.9") << 7.0;
        QTest::newRow("not a number") << QByteArray("null") << 0.0;
    }

    void blur_follows_the_stored_value()
    {
        QFETCH(QByteArray, blur);
        QFETCH(double, radius);
        // Opened with a blur of 3 so that there is an effect to replace in every row, including
        // those that end with none.
        Rigbay& w = open("{\"background_preset\": \"Night Track\", \"background_blur\": 3}");
        // A QPointer turns null when its object is deleted. That is how the last check sees that
        // the old effect is gone, even when a new one is in its place.
        QPointer<QGraphicsEffect> before = w.background_label->graphicsEffect();
        QVERIFY(before);
        w.prefs["background_blur"] = Json::parse(blur.toStdString());
        w.update_background();
        auto* effect = qobject_cast<QGraphicsBlurEffect*>(w.background_label->graphicsEffect());
        // A radius of 0 means no effect object on the label, not a blur effect with radius 0.
        QCOMPARE(effect != nullptr, radius != 0.0);
        if (effect)
            QCOMPARE(effect->blurRadius(), radius);
        // The old effect is discarded, never stacked.
        QVERIFY(before.isNull());
    }

    void webp_picture_loads()
    {
        // The writer's formats are asked because the test makes its own WebP file, and Qt supports
        // that format only through a plugin.
        if (!QImageWriter::supportedImageFormats().contains("webp"))
            QSKIP("this Qt has no WebP plugin");
        const QString path = picture(QStringLiteral("track.webp"), solid(320, 180, Qt::blue), "WEBP");
        Rigbay& w = open("{}");
        // This queued path is the one choose_background takes as the chosen file, so it has to be
        // in the list before the call.
        seam->files.push_back(path);
        w.choose_background();
        QVERIFY(w.background_label->isVisible());
        QVERIFY(near_color(composed().pixelColor(660, 425), Qt::blue, 6));
        QCOMPARE(w.background_name->text(), QStringLiteral("track.webp"));
    }

    void resize_redraws_at_the_new_size()
    {
        Rigbay& w = open("{\"background_preset\": \"Night Track\"}");
        w.resize(1100, 700);
        // Lets pending layout and resize events run before the sizes are read.
        QCoreApplication::processEvents();
        QCOMPARE(w.centralWidget()->size(), QSize(1100, 700));
        QCOMPARE(w.background_label->geometry(), QRect(0, 0, 1100, 700));
        QCOMPARE(composed().size(), QSize(1100, 700));
    }

    // The library's viewport width decides its columns: 3 from 1330 pixels, 2 from 760, else 1,
    // but never more than hold a card whole. A resize draws the library again only when that
    // count changes.
    void resize_rerenders_the_library_when_its_columns_change()
    {
        // The library needs at least one setup, because the card width is measured below on the
        // first item of library_rows.
        write_file(home->where().SETUPS + QStringLiteral("/a.txt"), "bike=rm-z450\n");
        Rigbay& w = open("{}", QSize(1900, 850));
        w.switch_tab(0);
        QCoreApplication::processEvents();
        const QString counted = w.count->text();
        std::optional<int> before = w._library_columns;
        QSet<QString> seen;
        const int card = w.library_rows->itemAt(0)->widget()->minimumSizeHint().width();
        // The widths step down through three, two and one column with two widths in each band. The
        // jump from 880 back to 1900 gives the change back to three columns.
        for (const int width : {1900, 1850, 1250, 1200, 900, 880, 1900}) {
            // Every drawing writes the count line, so a mark left in it shows whether one happened.
            w.count->setText(QStringLiteral("not drawn"));
            w.resize(width, 850);
            QCoreApplication::processEvents();
            const int viewport = w.library_scroll->viewport()->width();
            // The width bands give the first guess, then the loop lowers it until all cards and
            // the gaps between them fit. For example, with cards of 450, gaps of 10 and a viewport
            // of 1340, three columns need 3 * 450 + 2 * 10 = 1370, so two remain.
            int columns = viewport >= 1330 ? 3 : viewport >= 760 ? 2 : 1;
            while (columns > 1 && columns * card + (columns - 1) * w.library_rows->horizontalSpacing() > viewport)
                --columns;
            QCOMPARE(w._library_columns, std::optional<int>(columns));
            const bool redrawn = w.count->text() == counted;
            // Checks both directions: a changed count must redraw, and an unchanged one must not.
            // An empty optional compares unequal to any number, so a count not yet known would
            // count as a change.
            QCOMPARE(redrawn, before != columns);
            seen.insert(QString::number(columns) + (redrawn ? QStringLiteral(" redrawn") : QStringLiteral(" kept")));
            before = columns;
        }
        // The widths cover every count, each reached by a change and kept by a resize within its band.
        QCOMPARE(seen, QSet<QString>({"3 redrawn", "3 kept", "2 redrawn", "2 kept", "1 redrawn", "1 kept"}));
    }
};

// Widgets and QPixmap need the application object with GUI support that this macro creates;
// QTEST_GUILESS_MAIN would not do here.
QTEST_MAIN(TestBackground)
#include "tst_background.moc"
