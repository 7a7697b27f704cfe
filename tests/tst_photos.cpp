// Setup photos: the centre crop with its zoom, picking a picture into the photos folder, and
// every way out of the photo dialog.

#include "library_testkit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QSlider>

#include <filesystem>

using Json = nlohmann::ordered_json;

namespace {

// Probes compare colours exactly. That works because the pictures behind them are built in memory
// or saved as PNG, which is lossless; the tests that pick a JPEG don't compare it with RED.
const QColor RED(255, 0, 0);
// Colour of the part of the label that the picture leaves bare. It has to match what
// display_setup_photo() paints there.
const QColor FILL(0x24, 0x27, 0x2e);
// The copy of race.txt's photo: 20 hex digits of SHA-256("race.txt"), then the picked suffix.
const QString RACE_COPY = QStringLiteral("538375dda857eda21d06");

// A constant at this level would call locations() before init() has started the fixture, hence a
// function.
QString photos_folder()
{
    return locations().DATA + QStringLiteral("/setup_photos");
}

// Ends the run with qFatal because QVERIFY can't be used here: it returns without a value. The
// format follows the suffix, ignoring case: "JPG" gives a JPEG and anything else a PNG, ".jpeg"
// included.
QString write_picture(const QString& path, QSize size = {200, 100}, const QColor& color = RED)
{
    // A new QImage holds undefined pixels until it is filled.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, QFileInfo(path).suffix().toUpper() == QLatin1String("JPG") ? "JPG" : "PNG"))
        qFatal("cannot save %s", qPrintable(path));
    return path;
}

// race.txt with a photo (and a zoom, when given) stored as a previous run left them.
QString setup_with_photo(std::optional<int> zoom = std::nullopt)
{
    // Call this before open_library(), so that the window starts with these files in place.
    write_setup(QStringLiteral("race.txt"));
    const QString copy = write_picture(photos_folder() + QLatin1Char('/') + RACE_COPY + QStringLiteral(".png"));
    Json prefs{{"photos", {{"race.txt", copy.toStdString()}}}};
    // Without a zoom the key is left out altogether, which is a different start from a stored 100.
    if (zoom)
        prefs["photo_zoom"] = {{"race.txt", *zoom}};
    write_prefs(prefs);
    return copy;
}

// Looks the label up anew on every call, so the tests hold no label pointer across a pick or
// render_setups().
QLabel* race_photo(const Rigbay& window)
{
    return card_photo(card_named(window, QStringLiteral("race.txt")));
}

// Sends a press without a release, so what the tests see is the reaction to the press itself.
void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, Qt::NoModifier, QPoint(5, 5));
}

// The point must lie inside the pixmap. Outside it, or on a null pixmap, Qt gives an invalid
// colour, which equals neither RED nor FILL.
QColor pixel(const QLabel* label, QPoint at)
{
    return label->pixmap().toImage().pixelColor(at);
}

// Matches the whole caption, case included, so a reworded button gives nullptr.
QPushButton* button_with_text(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Finds the preview by its size alone, as the first label of 360 x 216. A change of the preview's
// size has to be made here and in dialog_ways_out().
QLabel* preview_of(QDialog* dialog)
{
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->size() == QSize(360, 216))
            return l;
    return nullptr;
}

// The zoom entry of race.txt in a mapping; -1 for none.
int zoom_entry(const Json& zooms)
{
    // -1 can't be mistaken for a zoom, as the slider runs from 40 to 300. find() on a value that
    // is not an object gives end(), so null counts as no entry too.
    const auto it = zooms.find("race.txt");
    return it == zooms.end() ? -1 : it->get<int>();
}

} // namespace

// Each test writes its files, opens the library, queues answers in the seam and then presses the
// card. Choosers and dialogs are answered from those queues while the press is still running, so
// an answer must be queued before the press, and shown can be checked straight after it. The
// windows are locals of the tests and are gone before cleanup() finishes the fixture.
class TestPhotos : public QObject {
    Q_OBJECT
    LibraryFixture fixture;
    ScriptedSeam& seam() { return *fixture.seam; }

private slots:
    // Qt Test runs init() and cleanup() around every data row as well, so no row sees the files of
    // the one before.
    void init() { fixture.start(); }
    void cleanup() { fixture.finish(); }

    void placement_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QRect>("expected");
        // From 100 up the larger ratio counts, so that the area is covered: max(122/200, 96/100) =
        // 0.96 gives 192 x 96, and x = (122 - 192) / 2 = -35.
        QTest::newRow("cover at 100") << QSize(200, 100) << 100 << QRect(-35, 0, 192, 96);
        // Below 100 the smaller ratio counts, so that the whole picture fits: 0.61 * 0.99 gives
        // 120.78 x 60.39, rounded to 121 x 60. The left offset of 0.5 goes down to 0.
        QTest::newRow("fit at 99") << QSize(200, 100) << 99 << QRect(0, 18, 121, 60);
        // 0.61 * 0.5 gives 61 x 30.5, and the half goes to the even 30. Rounding halves up would
        // give 31.
        QTest::newRow("half rounds to even") << QSize(200, 100) << 50 << QRect(30, 33, 61, 30);
        // Both ratios are 2, so the scale is 3 and the size 183 x 144. The offset (122 - 183) / 2
        // = -30.5 goes down to -31; plain integer division would cut it to -30.
        QTest::newRow("offsets round down") << QSize(61, 48) << 150 << QRect(-31, -24, 183, 144);
        // The ratios are 24.4 and 24, so the height becomes 97.6, rounded to 98, and hangs over by
        // one pixel at the top and at the bottom.
        QTest::newRow("tiny picture") << QSize(5, 4) << 100 << QRect(0, -1, 122, 98);
        // Taken as 40: 0.61 * 0.4 gives 48.8 x 24.4, so 49 x 24.
        QTest::newRow("below range as 40") << QSize(200, 100) << 20 << QRect(36, 36, 49, 24);
        // Taken as 300: 0.96 * 3 = 2.88 gives 576 x 288.
        QTest::newRow("above range as 300") << QSize(200, 100) << 1000 << QRect(-227, -96, 576, 288);
    }
    void placement()
    {
        QFETCH(QSize, picture);
        QFETCH(int, zoom);
        QFETCH(QRect, expected);
        QCOMPARE(photo_rect(QSize(122, 96), picture, zoom), expected);
    }

    void drawing_uses_the_stored_zoom_data()
    {
        QTest::addColumn<QByteArray>("zoom"); // JSON of the entry, empty for none
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<bool>("red");
        QTest::newRow("no entry covers") << QByteArray() << QPoint(61, 3) << true;
        // At 99 the picture takes rows 18 to 77, so row 3 shows the border; at 100 it would be
        // red.
        QTest::newRow("99 fits with a border") << QByteArray("99") << QPoint(61, 3) << false;
        // Rounding 99.9 to 100 would cover the area and turn this probe red.
        QTest::newRow("fraction cut towards zero") << QByteArray("99.9") << QPoint(61, 3) << false;
        QTest::newRow("not a number as 100") << QByteArray(R"("big")") << QPoint(61, 3) << true;
        // At 50 the picture takes columns 30 to 90 and rows 33 to 62. The next two probes lie two
        // pixels outside its left and top edges.
        QTest::newRow("50 inside") << QByteArray("50") << QPoint(61, 48) << true;
        QTest::newRow("50 left border") << QByteArray("50") << QPoint(28, 48) << false;
        QTest::newRow("50 top border") << QByteArray("50") << QPoint(61, 31) << false;
    }
    void drawing_uses_the_stored_zoom()
    {
        QFETCH(QByteArray, zoom);
        QFETCH(QPoint, probe);
        QFETCH(bool, red);
        Rigbay window;
        if (!zoom.isEmpty())
            window.photo_zoom["race.txt"] = Json::parse(zoom.toStdString());
        QLabel label;
        label.setFixedSize(122, 96);
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(RED);
        window.display_setup_photo(&label, QPixmap::fromImage(image), QStringLiteral("race.txt"));
        // The pixmap has the size of the label and not of the scaled picture; the probes are label
        // coordinates for that reason.
        QCOMPARE(label.pixmap().size(), QSize(122, 96));
        QCOMPARE(pixel(&label, probe), red ? RED : FILL);
    }

    void nothing_is_drawn_for_a_null_picture_or_an_empty_area()
    {
        Rigbay window;
        // Setting a pixmap on a QLabel clears its text, so the surviving "before" shows that none
        // was set.
        QLabel label(QStringLiteral("before"));
        label.setFixedSize(122, 96);
        window.display_setup_photo(&label, QPixmap(), QStringLiteral("race.txt"));
        QCOMPARE(label.text(), QStringLiteral("before"));
        QLabel flat(QStringLiteral("before"));
        flat.setFixedSize(0, 96);
        // This pixmap is not null, so it is the zero width of the label that has to stop the
        // drawing.
        window.display_setup_photo(&flat, QPixmap(10, 10), QStringLiteral("race.txt"));
        QCOMPARE(flat.text(), QStringLiteral("before"));
    }

    void a_huge_scale_is_drawn_without_a_full_copy()
    {
        Rigbay window;
        // Covering takes max(122/1, 96/20000) = 122, times 3 for the zoom. At four bytes a pixel
        // the scaled picture would need more than 10 GB, so just the visible part can be drawn.
        window.photo_zoom["tall.txt"] = 300;
        QLabel label;
        label.setFixedSize(122, 96);
        QImage image(1, 20000, QImage::Format_RGB32); // covering needs a 366 x 7 320 000 picture
        image.fill(RED);
        window.display_setup_photo(&label, QPixmap::fromImage(image), QStringLiteral("tall.txt"));
        QCOMPARE(pixel(&label, {61, 48}), RED);
    }

    void pressing_a_card_without_photo_picks_one()
    {
        write_setup(QStringLiteral("race.txt"));
        const QString picked = write_picture(fixture.home->home + QStringLiteral("/shots/Track Day.PNG"));
        auto window = open_library();
        // The suffix is upper case and the name has a space; the copy checked below keeps neither.
        seam().files.push_back(picked);
        press(race_photo(*window), Qt::RightButton); // any button
        const ShownDialog asked = seam().shown.value(0);
        QCOMPARE(asked.kind, QStringLiteral("file"));
        QCOMPARE(asked.title, QStringLiteral("Choose your setup photo"));
        QCOMPARE(asked.text, QDir::homePath() + QStringLiteral(" | Images (*.png *.jpg *.jpeg *.webp)"));
        QCOMPARE(seam().shown.size(), 1); // the dialog does not open afterwards

        const QString copy = photos_folder() + QLatin1Char('/') + RACE_COPY + QStringLiteral(".png");
        // Equal bytes mean that the file is copied as it is, not decoded and saved again.
        QCOMPARE(read_file(copy), read_file(picked));
        QCOMPARE(prefs_on_disk()["photos"], Json({{"race.txt", QDir::toNativeSeparators(copy).toStdString()}}));
        QVERIFY(!prefs_on_disk().contains("photo_zoom"));
        settle();
        QCOMPARE(pixel(race_photo(*window), {61, 48}), RED);
    }

    void cancelled_chooser_changes_nothing()
    {
        write_setup(QStringLiteral("race.txt"));
        auto window = open_library();
        // An empty path is what a cancelled Qt file chooser returns.
        seam().files.push_back(QString());
        press(race_photo(*window));
        QVERIFY(!QFileInfo::exists(photos_folder()));
        // This also shows that opening the library writes no preferences file.
        QVERIFY(!QFileInfo::exists(locations().PREFS));
        QVERIFY(window->photo_paths.empty());
    }

    void picking_the_own_copy_copies_nothing()
    {
        const QString copy = setup_with_photo();
        const QByteArray bytes = read_file(copy);
        auto window = open_library();
        seam().files.push_back(copy);
        // Calls choose_photo() directly, because pressing a card that has a photo opens the dialog
        // first.
        window->choose_photo(setup_path(QStringLiteral("race.txt")));
        QCOMPARE(read_file(copy), bytes); // not emptied by a copy onto itself
        QCOMPARE(prefs_on_disk()["photos"], Json({{"race.txt", QDir::toNativeSeparators(copy).toStdString()}}));
        // The same through a hard link to the copy.
        const QString hard = fixture.home->home + QStringLiteral("/link.png");
        // A hard link has another path but is the same file. Comparing paths would miss that, and
        // a copy that empties its target first would destroy its own source.
        std::error_code failed;
        std::filesystem::create_hard_link(QFile::encodeName(copy).toStdString(), QFile::encodeName(hard).toStdString(),
                                          failed);
        QVERIFY(!failed);
        seam().files.push_back(hard);
        window->choose_photo(setup_path(QStringLiteral("race.txt")));
        QCOMPARE(read_file(copy), bytes);
    }

    void another_suffix_gets_a_copy_of_its_own()
    {
        write_setup(QStringLiteral("race.txt"));
        auto window = open_library();
        seam().files.push_back(write_picture(fixture.home->home + QStringLiteral("/a.JPG")));
        seam().files.push_back(write_picture(fixture.home->home + QStringLiteral("/b.png")));
        window->choose_photo(setup_path(QStringLiteral("race.txt")));
        window->choose_photo(setup_path(QStringLiteral("race.txt")));
        // The suffix is lower-cased, and the first copy stays in the folder although the
        // preferences now name the second.
        QCOMPARE(folder_names(photos_folder()), QStringList({RACE_COPY + ".jpg", RACE_COPY + ".png"}));
        QCOMPARE(prefs_on_disk()["photos"]["race.txt"],
                 Json(QDir::toNativeSeparators(photos_folder() + QLatin1Char('/') + RACE_COPY + ".png").toStdString()));
    }

    // Replacing a photo either completes or keeps the photo there was.
    void a_failed_replacement_keeps_the_old_photo()
    {
        SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        const QString copy = setup_with_photo();
        const QByteArray bytes = read_file(copy);
        auto window = open_library();
        const QString bigger = write_picture(fixture.home->home + QStringLiteral("/big.png"), {400, 300}, Qt::blue);
        // The limit below is the size of the old copy. A new picture that fitted into it would be
        // copied without an error, and the test would not reach the failure.
        QVERIFY(read_file(bigger).size() > bytes.size());
        seam().files.push_back(bigger);
        {
            // The inner block confines the limit to the one call that should fail.
            FileSizeLimit limit(static_cast<rlim_t>(bytes.size()));
            window->choose_photo(setup_path(QStringLiteral("race.txt")));
        }
        QCOMPARE(seam().last_message().title, QStringLiteral("Photo Error"));
        QCOMPARE(read_file(copy), bytes);
        // A half-written or temporary file left behind would show up here.
        QCOMPARE(folder_names(photos_folder()), QStringList({RACE_COPY + ".png"}));
    }

    void a_picture_that_does_not_load_is_still_linked()
    {
        write_setup(QStringLiteral("race.txt"));
        const QString notes = fixture.home->home + QStringLiteral("/notes.png");
        // The chosen file is copied and linked without a check that it can be decoded.
        write_file(notes, "not a picture");
        auto window = open_library();
        seam().files.push_back(notes);
        press(race_photo(*window));
        settle();
        const QString copy = photos_folder() + QLatin1Char('/') + RACE_COPY + QStringLiteral(".png");
        QCOMPARE(read_file(copy), QByteArray("not a picture"));
        QVERIFY(race_photo(*window)->pixmap().isNull());
        // It counts as a photo: the dialog opens, with an empty preview.
        bool preview_empty = false;
        QStringList unreadable;
        // QVERIFY and QCOMPARE return without a value, so they can't stand in a lambda that
        // returns int. The results go into captured locals and are checked after the press.
        seam().dialogs.push_back([&](QDialog* d) {
            preview_empty = preview_of(d) && preview_of(d)->pixmap().isNull();
            // Its labels read like those of every other dialog over the window.
            unreadable = unreadable_when_shown(d);
            return int(QDialog::Rejected);
        });
        press(race_photo(*window));
        QVERIFY(preview_empty);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        QCOMPARE(seam().shown.last().title, QStringLiteral("Adjust setup image size"));
    }

    void missing_copy_counts_as_no_photo()
    {
        const QString copy = setup_with_photo();
        // Removed before the window opens, so the preferences name a file that is not there.
        QVERIFY(QFile::remove(copy));
        auto window = open_library();
        QVERIFY(race_photo(*window)->pixmap().isNull()); // empty area, stored path untouched
        QCOMPARE(window->photo_paths["race.txt"], Json(copy.toStdString()));
        seam().files.push_back(QString());
        // The chooser comes up instead of the dialog: what counts is whether the file exists, not
        // whether an entry is stored.
        press(race_photo(*window));
        QCOMPARE(seam().shown.value(0).kind, QStringLiteral("file"));
    }

    void copy_failures_are_reported_data()
    {
        QTest::addColumn<bool>("folder_blocked");
        QTest::newRow("photos folder is a file") << true;
        QTest::newRow("picked file is gone") << false;
    }
    // Both rows fail at different steps, creating the folder or reading the source, and must end
    // the same way: a warning and no stored entry.
    void copy_failures_are_reported()
    {
        QFETCH(bool, folder_blocked);
        write_setup(QStringLiteral("race.txt"));
        QString picked = write_picture(fixture.home->home + QStringLiteral("/a.png"));
        if (folder_blocked)
            write_file(photos_folder(), "in the way");
        else
            QFile::remove(picked);
        auto window = open_library();
        seam().files.push_back(picked);
        press(race_photo(*window));
        const ShownDialog box = seam().last_message();
        QCOMPARE(box.title, QStringLiteral("Photo Error"));
        QCOMPARE(box.icon, int(QMessageBox::Warning));
        // The wording is left open; any text that is not empty passes.
        QVERIFY(!box.text.isEmpty());
        QVERIFY(!QFileInfo::exists(locations().PREFS));
        QVERIFY(window->photo_paths.empty());
    }

    void deleted_source_picture_keeps_the_photo()
    {
        write_setup(QStringLiteral("race.txt"));
        const QString picked = write_picture(fixture.home->home + QStringLiteral("/a.png"));
        auto window = open_library();
        seam().files.push_back(picked);
        press(race_photo(*window));
        QVERIFY(QFile::remove(picked));
        // Draws the cards again after the source is gone, so the red has to come from the copy.
        window->render_setups();
        QCOMPARE(pixel(race_photo(*window), {61, 48}), RED);
    }

    void photos_survive_a_restart()
    {
        write_setup(QStringLiteral("race.txt"));
        {
            // The block destroys the first window before the second one opens, so the zoom can
            // reach the second through the preferences file but not through memory.
            auto window = open_library();
            seam().files.push_back(write_picture(fixture.home->home + QStringLiteral("/a.png")));
            press(race_photo(*window));
            seam().dialogs.push_back([](QDialog* d) {
                d->findChild<QSlider*>()->setValue(50);
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return d->result();
            });
            press(race_photo(*window));
            settle();
        }
        auto window = open_library();
        QCOMPARE(zoom_entry(window->photo_zoom), 50);
        QCOMPARE(pixel(race_photo(*window), {61, 48}), RED);
        // Column 28 is border at 50 but would be red at 100, so the stored zoom is really used for
        // drawing.
        QCOMPARE(pixel(race_photo(*window), {28, 48}), FILL); // drawn at 50
    }

    void card_follows_a_rewritten_photo_and_a_new_zoom()
    {
        const QString copy = setup_with_photo();
        auto window = open_library();
        QCOMPARE(pixel(race_photo(*window), {61, 3}), RED);
        // A picture cached by path or by size alone would still be red after this.
        write_picture(copy, {200, 100}, Qt::blue); // same name and size, new content
        window->render_setups();
        QCOMPARE(pixel(race_photo(*window), {61, 3}), QColor(Qt::blue));
        // Set in memory without a save, so render_setups() must read the zoom from the window. At
        // 50 the picture starts at row 33, which leaves row 3 bare.
        window->photo_zoom["race.txt"] = 50;
        window->render_setups();
        QCOMPARE(pixel(race_photo(*window), {61, 3}), FILL);
    }

    void dialog_ways_out_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("before"); // stored zoom, -1 for none
        QTest::addColumn<int>("after");  // zoom in the file and in memory afterwards, -1 for none
        QTest::newRow("OK keeps the new zoom") << "ok" << 120 << 150;
        // Accepting the dialog stores the value shown even if it is the default, so an entry
        // appears where there was none.
        QTest::newRow("OK without a move stores 100") << "ok untouched" << -1 << 100;
        QTest::newRow("Cancel puts it back") << "cancel" << 120 << 120;
        QTest::newRow("Escape puts it back") << "escape" << -1 << -1;
        QTest::newRow("closing puts it back") << "close" << 120 << 120;
    }
    // Moves the slider first and leaves afterwards, so the ways that put the zoom back have a
    // change to undo. The state is recorded before leaving.
    void dialog_ways_out()
    {
        QFETCH(QString, way);
        QFETCH(int, before);
        QFETCH(int, after);
        setup_with_photo(before < 0 ? std::nullopt : std::optional<int>(before));
        auto window = open_library();
        QString shown_value;
        QSize preview_size;
        QList<int> slider_state; // minimum, maximum, opening value
        seam().dialogs.push_back([&](QDialog* d) {
            auto* slider = d->findChild<QSlider*>();
            slider_state = {slider->minimum(), slider->maximum(), slider->value()};
            if (way != QLatin1String("ok untouched"))
                slider->setValue(150);
            // The value label is found by its percent sign, after the move, so it must have
            // followed the slider.
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text().endsWith(QLatin1Char('%')))
                    shown_value = l->text();
            preview_size = preview_of(d)->pixmap().size();
            if (way.startsWith(QLatin1String("ok")))
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            else if (way == QLatin1String("cancel"))
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            else if (way == QLatin1String("escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            else {
                // QDialog turns a close into reject() only while it is visible, so it has to be
                // shown first.
                d->show();
                d->close();
            }
            return d->result();
        });
        press(race_photo(*window));
        QCOMPARE(slider_state, QList<int>({40, 300, before < 0 ? 100 : before}));
        QCOMPARE(shown_value, way == QLatin1String("ok untouched") ? QString::number(before < 0 ? 100 : before) + "%"
                                                                    : QStringLiteral("150%"));
        QCOMPARE(preview_size, QSize(360, 216));
        QCOMPARE(zoom_entry(window->photo_zoom), after);
        // Memory and file are both checked, since a way out could restore one and leave the other
        // changed.
        QCOMPARE(zoom_entry(prefs_on_disk()["photo_zoom"]), after);
        QVERIFY(prefs_on_disk()["photos"].contains("race.txt"));
    }

    void remove_photo_forgets_photo_and_zoom()
    {
        const QString copy = setup_with_photo(150);
        auto window = open_library();
        seam().dialogs.push_back([](QDialog* d) {
            // Neither the stored 150 nor this unsaved 200 may survive the removal.
            d->findChild<QSlider*>()->setValue(200);
            button_with_text(d, QStringLiteral("REMOVE PHOTO"))->click();
            return d->result();
        });
        press(race_photo(*window));
        const Json on_disk = prefs_on_disk();
        // The mappings stay in the file as empty objects; their keys are not dropped.
        QCOMPARE(on_disk["photos"], Json::object());
        QCOMPARE(on_disk["photo_zoom"], Json::object());
        QVERIFY(QFileInfo::exists(copy)); // copies are never deleted
        settle();
        QVERIFY(race_photo(*window)->pixmap().isNull());
        // A photo picked later is drawn at 100.
        seam().files.push_back(write_picture(fixture.home->home + QStringLiteral("/b.png")));
        press(race_photo(*window));
        // Row 3 would be red at 150 or 200 too, so it is the missing entry that rules out a
        // leftover zoom.
        QCOMPARE(zoom_entry(window->photo_zoom), -1);
        QCOMPARE(pixel(race_photo(*window), {61, 3}), RED);
    }

    void replace_photo_keeps_the_opening_zoom()
    {
        setup_with_photo(120);
        auto window = open_library();
        seam().dialogs.push_back([](QDialog* d) {
            d->findChild<QSlider*>()->setValue(200);
            // Leaves the dialog with the slider at 200. The chooser follows within the same press,
            // so its answer is queued beforehand as well.
            button_with_text(d, QStringLiteral("REPLACE PHOTO"))->click();
            return d->result();
        });
        seam().files.push_back(write_picture(fixture.home->home + QStringLiteral("/new.jpg"), {100, 100}));
        press(race_photo(*window));
        QCOMPARE(seam().shown.size(), 2); // the dialog, then the chooser
        QCOMPARE(seam().shown.last().title, QStringLiteral("Choose your setup photo"));
        const QString copy = photos_folder() + QLatin1Char('/') + RACE_COPY + QStringLiteral(".jpg");
        QCOMPARE(prefs_on_disk()["photos"]["race.txt"], Json(QDir::toNativeSeparators(copy).toStdString()));
        // The 200 was a preview and is dropped; the new picture takes over the 120 the dialog
        // opened with.
        QCOMPARE(zoom_entry(window->photo_zoom), 120);
        QCOMPARE(zoom_entry(prefs_on_disk()["photo_zoom"]), 120);
        settle();
        // Checks just that something is drawn: JPEG is lossy, so its red need not be exactly RED.
        QVERIFY(!race_photo(*window)->pixmap().isNull());
    }
};

// Q_OBJECT in a .cpp file needs the moc include below, or the class does not link.
QTEST_MAIN(TestPhotos)
#include "tst_photos.moc"
