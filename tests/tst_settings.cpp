/*
 * Drives the settings page of a Rigbay window through its buttons, sliders and dialogs, then
 * checks that the window's members, the preferences file and the displayed labels and marks agree.
 * A test calls open() with the text the preferences file holds at start-up, acts on the page, and
 * compares the results. Answers for file, colour and modal dialogs are queued in seam before the
 * click that asks for them, and seam->shown records what was asked. Data-driven tests take their
 * stored text and expected results from the _data slot of the same name.
 */
#include "gamefiles/tables.h"
#include "testkit.h"
#include "window_fixture.h"
#include "window/prefs.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

// The settings page: its controls, the sliders, the preset marks, the reset, and the appearance
// operations that no control opens.
namespace {

// The label beside a slider in its row: offset -1 is the row's name, +1 its value.
QLabel* row_label(QSlider* slider, int offset)
{
    // findChildren also reaches nested layouts, because a layout placed inside another is its
    // QObject child. The row is therefore found however deep it sits below the slider's parent.
    for (QHBoxLayout* row : slider->parentWidget()->findChildren<QHBoxLayout*>()) {
        const int i = row->indexOf(slider);
        // indexOf gives -1 for a layout that doesn't hold the slider. With the slider at index 1,
        // offset -1 reads item 0 and +1 reads item 2; the item at i + offset has to exist, because
        // it is used without a check.
        if (i >= 0)
            return qobject_cast<QLabel*>(row->itemAt(i + offset)->widget());
    }
    // Null means that no horizontal layout holds the slider directly. Callers use the result
    // unchecked, so a slider's row has to stay a QHBoxLayout.
    return nullptr;
}

// Compares the whole text with its case, so "Red" doesn't find "RED", and returns the first match
// in the object tree. Callers click the result unchecked; a renamed button needs its new text here
// too.
QPushButton* find_button(QWidget* in, const QString& text)
{
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The saved file is compared byte for byte and has CRLF line ends, while expected text is easier
// to write with plain newlines. The input must not hold CRLF already, as its newline would gain a
// second carriage return.
QByteArray crlf(const char* text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

} // namespace

// Qt Test runs the private slots as tests; the methods above them are helpers that it doesn't
// call. QObject has to stay the first base class, which moc requires.
class TestSettings : public QObject, private WindowFixture {
    Q_OBJECT

    QWidget* page() const { return window->stack->widget(5); }

    // Row 0 is visibility, 1 is blur and 2 is size. The value, label and move lists of the data
    // tables use the same order, and the row is not range-checked.
    QSlider* slider(int row) const
    {
        QSlider* sliders[] = {window->background_opacity, window->background_blur, window->background_zoom};
        return sliders[row];
    }

    // Reads the "active" property of each preset button. The result is empty when no button is
    // marked, which is the expected state for a stored preset that has no button.
    QStringList marked() const
    {
        QStringList names;
        for (auto it = window->preset_buttons.cbegin(); it != window->preset_buttons.cend(); ++it)
            if (it.value()->property("active").toBool())
                names.append(it.key());
        return names;
    }

    // Reads the file again on each call, so a comparison shows what was really saved, not what the
    // window holds in memory.
    Json stored_prefs() const { return parse_prefs(read_file(home->where().PREFS)); }

    // A pixmap with new contents has a new cache key. An equal key before and after an action
    // therefore means that the label still holds the same drawing.
    qint64 background_key() const { return window->background_label->pixmap().cacheKey(); }

    // Turns the preferences file into a folder, so that every save fails.
    void break_prefs_file() const
    {
        // The file has to go first, because mkpath can't make a folder under a name that a file
        // already has.
        QFile::remove(home->where().PREFS);
        QVERIFY(QDir().mkpath(home->where().PREFS));
    }

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and around each row of a
    // data-driven one, so every row has a start() and finish() of its own.
    void init() { start(); }

    void cleanup() { finish(); }

    void page_holds_its_controls_in_order()
    {
        open({});
        // Text and kind are joined so that one comparison covers wording, style and order. The
        // order is that of the object tree, which follows how the widgets were added, not where
        // they appear on screen.
        QStringList buttons;
        for (QPushButton* b : page()->findChildren<QPushButton*>())
            buttons.append(b->text() + QLatin1Char(':') + b->property("kind").toString());
        QCOMPARE(buttons, QStringList({"WHITE:normal",
                                       "BLUE:normal",
                                       "RED:normal",
                                       "GREEN:normal",
                                       "PURPLE:normal",
                                       "ORANGE:normal",
                                       "CYAN:normal",
                                       "CHOOSE CUSTOM ACCENT COLOR:normal",
                                       "PRESET BACKGROUNDS:primary",
                                       "CUSTOM BACKGROUND:normal",
                                       "NIGHT TRACK:preset",
                                       "PRO WHIP:preset",
                                       "BLANK:preset",
                                       "CHOOSE BACKGROUND IMAGE:normal",
                                       "REMOVE BACKGROUND:normal",
                                       "RESET APPEARANCE TO DEFAULT:normal"}));
        // Only labels named "section" count as headings; the names and values beside the sliders
        // are left out.
        QStringList sections;
        for (QLabel* l : page()->findChildren<QLabel*>())
            if (l->objectName() == QLatin1String("section"))
                sections.append(l->text());
        QCOMPARE(sections, QStringList({"APPEARANCE — ACCENT COLOR", "RIGBAY BACKGROUND", "CUSTOM RIGBAY BACKGROUND"}));
        QCOMPARE(window->background_name->objectName(), QStringLiteral("subtitle"));
        QCOMPARE(row_label(window->background_opacity, -1)->text(), QStringLiteral("BACKGROUND VISIBILITY"));
        QCOMPARE(row_label(window->background_blur, -1)->text(), QStringLiteral("BACKGROUND BLUR"));
        QCOMPARE(row_label(window->background_zoom, -1)->text(), QStringLiteral("BACKGROUND SIZE"));
        QCOMPARE(window->background_zoom->minimum(), 50);
        QCOMPARE(window->background_zoom->maximum(), 250);
        QCOMPARE(window->background_blur->maximum(), 24);
        QVERIFY(row_label(window->background_zoom, 1)->minimumWidth() >= 55);
    }

    void accent_buttons_set_their_colour()
    {
        Rigbay& w = open({});
        // Each colour in the table needs a button that carries its name in capitals, so an entry
        // added to COLORS needs a button as well.
        for (const auto& [name, color] : COLORS) {
            find_button(page(), name.toUpper())->click();
            QCOMPARE(w.accent, color);
        }
        // The loop leaves the colour of its last entry, so this pins the end of the table as well
        // as the value.
        QCOMPARE(w.accent, QStringLiteral("#06B6D4"));
    }

    // A preferences file that gives no mapping loads as the defaults; what it still holds is
    // kept beside it, once, before the first change writes over it.
    void an_unreadable_file_is_kept_beside_the_first_write_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("kept");
        // The damaged rows are derived from this valid file, so that they differ from the ordinary
        // one only in the damage.
        const QByteArray whole = serialize_prefs(Json{{"accent", "#A855F7"},
                                                      {"favorites", {"race.txt", "sand.txt"}},
                                                      {"setup_order", {"sand.txt", "race.txt"}},
                                                      {"photo_zoom", {{"race.txt", 140}}}});
        // Two thirds of the text ends before the closing brace, so it can't be parsed. The next
        // row does parse, but as a list and not as a mapping.
        QTest::newRow("cut off") << whole.left(whole.size() * 2 / 3) << true;
        QTest::newRow("an array") << QByteArray("[\"race.txt\"]") << true;
        // The text after the mark is valid; the three bytes in front are enough to make the file
        // count as unreadable.
        QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + whole << true;
        // The byte FF never occurs in UTF-8, so this fails although its JSON structure is
        // complete.
        QTest::newRow("not UTF-8") << QByteArray("{\"accent\": \"\xFF\"}") << true;
        QTest::newRow("an ordinary file") << whole << false;
        // An empty file gives no mapping either, but it holds nothing worth keeping, so no copy is
        // expected.
        QTest::newRow("an empty file") << QByteArray("") << false;
    }

    void an_unreadable_file_is_kept_beside_the_first_write()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, kept);
        open(stored);
        // mouseClick sends mouse events to a position inside the button, so the page is made
        // current and laid out first. The click() calls in other tests need neither.
        window->switch_tab(5);
        QCoreApplication::processEvents();
        // The pattern is anchored at both ends, so a name with anything before or after the three
        // digit groups fails.
        const QRegularExpression kept_name(QRegularExpression::anchoredPattern(
            QStringLiteral("preferences\\.json\\.unreadable-\\d{8}_\\d{6}_\\d{6}")));
        // Lists whatever lies in the data folder besides the two expected names, so a stray file
        // of any other kind fails the comparisons too.
        const auto kept_files = [&] {
            QStringList names;
            for (const QString& name : folder_names(home->where().DATA))
                if (name != QLatin1String("backups") && name != QLatin1String("preferences.json"))
                    names.append(name);
            return names;
        };
        QCOMPARE(kept_files(), QStringList()); // start-up writes nothing
        QTest::mouseClick(find_button(page(), QStringLiteral("RED")), Qt::LeftButton);
        QCOMPARE(stored_prefs()["accent"], Json("#F04452"));
        const QStringList aside = kept_files();
        // A readable or empty file is simply written over. The checks below need an entry in aside
        // and would index an empty list here.
        if (!kept) {
            QCOMPARE(aside, QStringList());
            return;
        }
        QCOMPARE(aside.size(), 1);
        QVERIFY2(kept_name.match(aside[0]).hasMatch(), qPrintable(aside[0]));
        const QString kept_path = home->where().DATA + QLatin1Char('/') + aside[0];
        // The copy has to equal the original byte for byte, including the bytes that couldn't be
        // read.
        QCOMPARE(read_file(kept_path), stored);
        // Once: later changes write only the preferences.
        QTest::mouseClick(find_button(page(), QStringLiteral("BLUE")), Qt::LeftButton);
        QCOMPARE(stored_prefs()["accent"], Json("#078BFF"));
        QCOMPARE(kept_files(), aside);
        QCOMPARE(read_file(kept_path), stored);
    }

    void custom_accent_is_stored_in_lower_case()
    {
        Rigbay& w = open({});
        // Sets a known accent first, so that the cancelled dialog below can be seen to leave it
        // alone.
        find_button(page(), QStringLiteral("PURPLE"))->click();
        QCOMPARE(stored_prefs().value("accent", std::string()), std::string("#A855F7"));
        // Answers are used up in order. The invalid QColor stands for a cancelled dialog; the
        // second gives "#abcdef", since QColor writes its name in lower case while the built-in
        // colours keep their capitals.
        seam->colors = {QColor(), QColor(0xAB, 0xCD, 0xEF)};
        QPushButton* custom = find_button(page(), QStringLiteral("CHOOSE CUSTOM ACCENT COLOR"));
        custom->click(); // cancelled
        QCOMPARE(w.accent, QStringLiteral("#A855F7"));
        custom->click();
        QCOMPARE(seam->shown.last().title, QStringLiteral("Choose Rigbay Color"));
        QCOMPARE(seam->shown.last().text, QStringLiteral("#a855f7")); // starts at the current accent
        QCOMPARE(w.accent, QStringLiteral("#abcdef"));
        QCOMPARE(stored_prefs().value("accent", std::string()), std::string("#abcdef"));
        // The accent also has to reach the window's style sheet, not only the member and the file.
        QVERIFY(w.styleSheet().contains(QStringLiteral("#abcdef")));
    }

    void preset_buttons_span_the_row()
    {
        Rigbay& w = open({});
        w.resize(1920, 1080); // room for the three side by side (a narrow window stacks them)
        w.switch_tab(5);
        // Pending layout work has to run before sizes are read; until then the buttons may still
        // have the widths of the old window size.
        QCoreApplication::processEvents();
        QList<int> widths;
        for (const char* name : {"Night Track", "Pro Whip", "Blank"}) {
            QPushButton* b = w.preset_buttons.value(QString::fromUtf8(name));
            QVERIFY(b);
            QCOMPARE(b->iconSize(), QSize(320, 138));
            // The icon holds a 360 by 155 picture although the button shows it at 320 by 138.
            QVERIFY(b->icon().availableSizes().contains(QSize(360, 155)));
            QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(b->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
            QVERIFY(b->height() >= 194);
            widths.append(b->width());
        }
        QCOMPARE(w.preset_grid->spacing(), 14);
        // Together they fill the body's width.
        const QRect grid = w.preset_grid->geometry();
        // Three buttons need two gaps of 14, so the widths have to add up to the grid's width less
        // 28.
        QCOMPARE(widths[0] + widths[1] + widths[2] + 2 * 14, grid.width());
        // The grid may fall short of the page by less than 170 pixels in all: a page 1900 wide
        // needs a grid wider than 1730.
        QVERIFY(grid.width() > page()->width() - 2 * 65 - 40);
    }

    void preset_backgrounds_button_changes_nothing_seen()
    {
        // Written on one line on purpose: a save would indent it and change the line ends, so
        // equal bytes afterwards show that nothing was saved.
        const QByteArray before = "{\"background_preset\": \"Pro Whip\"}";
        Rigbay& w = open(before);
        find_button(page(), QStringLiteral("PRESET BACKGROUNDS"))->click();
        QCOMPARE(w.status->text(), QStringLiteral("Choose a background below"));
        // The text is set while the status label stays hidden, so the message alone doesn't make
        // it appear.
        QVERIFY(!w.status->isVisible());
        QCOMPARE(read_file(home->where().PREFS), before);
        QCOMPARE(marked(), QStringList({"Pro Whip"}));
    }

    void both_picture_buttons_open_the_chooser_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("custom background") << "CUSTOM BACKGROUND";
        QTest::newRow("choose background image") << "CHOOSE BACKGROUND IMAGE";
    }

    void both_picture_buttons_open_the_chooser()
    {
        QFETCH(QString, title);
        const QByteArray before = "{\"background_preset\": \"Night Track\", \"background_blur\": 2}";
        Rigbay& w = open(before);
        // The empty path is a cancelled chooser and the second is a chosen file. Each click takes
        // one answer, so their order has to match the two clicks.
        seam->files = {QString(), QStringLiteral("/p/x.png")};
        find_button(page(), title)->click(); // cancelled
        QCOMPARE(read_file(home->where().PREFS), before);
        QCOMPARE(w.pref_string("background_preset"), QStringLiteral("Night Track"));
        find_button(page(), title)->click();
        // The cancelled chooser is recorded too, so the second click is entry 1.
        QCOMPARE(seam->shown.size(), 2);
        QCOMPARE(seam->shown[1].kind, QStringLiteral("file"));
        QCOMPARE(seam->shown[1].title, QStringLiteral("Choose rigbay background"));
        // The record joins the starting folder and the file filter with a bar.
        QCOMPARE(seam->shown[1].text, QDir::homePath() + QStringLiteral(" | Images (*.jpg *.jpeg *.png *.webp)"));
        // The preset's key is gone, the blur keeps its place and the picture's key goes last, so
        // the mapping keeps the order in which keys were added.
        QCOMPARE(read_file(home->where().PREFS),
                 crlf("{\n  \"background_blur\": 2,\n  \"background_image\": \"/p/x.png\"\n}"));
        // The preset is no longer in use: no preset is stored, which marks BLANK.
        QCOMPARE(marked(), QStringList({"Blank"}));
    }

    void sliders_start_from_the_stored_values_data()
    {
        QTest::addColumn<QByteArray>("stored"); // a null array: no preferences file
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("labels");
        // Visibility falls back to 75 when neither a picture nor a preset is stored, and to 35
        // when one is, as the next row shows. Blur and size fall back to 0 and 100 in both cases.
        QTest::newRow("first run") << QByteArray() << QList<int>{75, 0, 100} << QStringList{"75%", "0 px", "100%"};
        QTest::newRow("picture, nothing else") << QByteArray("{\"background_image\": \"/x.png\"}")
                                               << QList<int>{35, 0, 100} << QStringList{"35%", "0 px", "100%"};
        // The slider limits what it shows: -4 becomes 0 and 300 becomes 250. The absent blur takes
        // its fallback of 0.
        QTest::newRow("beyond the ranges")
            << QByteArray("{\"background_preset\": \"Blank\", \"background_visibility\": -4, \"background_zoom\": 300}")
            << QList<int>{0, 0, 250} << QStringList{"0%", "0 px", "250%"};
        // Fractions lose their decimals and are not rounded: 7.9 gives 7 and 99.9 gives 99.
        QTest::newRow("fractions cut") << QByteArray("{\"background_blur\": 7.9, \"background_zoom\": 99.9}")
                                       << QList<int>{75, 7, 99} << QStringList{"75%", "7 px", "99%"};
        QTest::newRow("texts of digits") << QByteArray("{\"background_blur\": \"12\", \"background_visibility\": \"60\"}")
                                         << QList<int>{60, 12, 100} << QStringList{"60%", "12 px", "100%"};
        // True is not taken as 1, nor is a list with one number read as that number. Each falls
        // back on its own, to 35, 0 and 100; the 35 comes from the stored preset.
        QTest::newRow("neither numbers nor digits")
            << QByteArray("{\"background_preset\": \"Blank\", \"background_visibility\": \"lots\", "
                          "\"background_blur\": true, \"background_zoom\": [1]}")
            << QList<int>{35, 0, 100} << QStringList{"35%", "0 px", "100%"};
    }

    void sliders_start_from_the_stored_values()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, labels);
        Rigbay& w = open(stored);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(slider(row)->value(), values[row]);
            QCOMPARE(row_label(slider(row), 1)->text(), labels[row]);
        }
        // Building the page writes nothing; a value beyond a range stays stored.
        QCOMPARE(read_file(home->where().PREFS), stored);
        // Only the row beyond the ranges holds this text. Its slider stands at 250, yet the
        // window's mapping still has to answer 300.
        if (stored.contains("300"))
            QCOMPARE(w.pref_int("background_zoom", 0), 300);
    }

    void slider_change_stores_labels_and_redraws_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("visibility") << 0 << "background_visibility" << 60 << "60%";
        QTest::newRow("blur") << 1 << "background_blur" << 12 << "12 px";
        QTest::newRow("size") << 2 << "background_zoom" << 180 << "180%";
        // The slider cuts 900 to its maximum of 250 before its value is stored, so the file gets
        // 250 too.
        QTest::newRow("size beyond range is clamped") << 2 << "background_zoom" << 900 << "250%";
    }

    void slider_change_stores_labels_and_redraws()
    {
        QFETCH(int, row);
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(QString, label);
        Rigbay& w = open("{\"background_preset\": \"Night Track\"}");
        const qint64 before = background_key();
        slider(row)->setValue(value);
        // Read back from the slider, not taken from the row, so that the clamped row expects 250
        // and not 900.
        const int expected = slider(row)->value();
        // The fallback of -1 lies outside the slider ranges, so a missing key can't pass for a
        // stored value.
        QCOMPARE(w.pref_int(key.toUtf8().constData(), -1), expected);
        QCOMPARE(stored_prefs().value(key.toStdString(), -1), expected);
        QCOMPARE(row_label(slider(row), 1)->text(), label);
        QVERIFY(background_key() != before);
        if (key == QLatin1String("background_blur"))
            QVERIFY(w.background_label->graphicsEffect());
        // Setting the value it already has changes nothing.
        const QByteArray bytes = read_file(home->where().PREFS);
        const qint64 drawn = background_key();
        // QSlider sends valueChanged only when its value differs, so no save and no redraw may
        // follow from this call.
        slider(row)->setValue(expected);
        QCOMPARE(background_key(), drawn);
        QCOMPARE(read_file(home->where().PREFS), bytes);
    }

    void reset_writes_the_defaults_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QList<int>>("moves"); // value changes of the three sliders
        // Only the size moves, from 180 to 100: with a preset stored, the missing visibility
        // already shows as 35. The preset and picture keys are erased, while the accent and size
        // keep their places in the file.
        QTest::newRow("picture, preset and size")
            << QByteArray("{\"accent\": \"#22C55E\", \"background_preset\": \"Pro Whip\", \"favorites\": [\"a.txt\"], "
                          "\"background_zoom\": 180, \"background_image\": \"/x/pic.png\"}")
            << crlf("{\n  \"accent\": \"#F97316\",\n  \"favorites\": [\n    \"a.txt\"\n  ],\n  \"background_zoom\": 100,"
                    "\n  \"background_visibility\": 35,\n  \"background_blur\": 0\n}")
            << QList<int>{0, 0, 1};
        // No slider moves here, but the file still has to be written for the accent. The reset
        // can't rely on slider signals to save.
        QTest::newRow("already at the defaults")
            << QByteArray("{\"background_visibility\": 35, \"background_blur\": 0, \"background_zoom\": 100, "
                          "\"accent\": \"#FFFFFF\"}")
            << crlf("{\n  \"background_visibility\": 35,\n  \"background_blur\": 0,\n  \"background_zoom\": 100,\n"
                    "  \"accent\": \"#F97316\"\n}")
            << QList<int>{0, 0, 0};
        // The sliders start at 80 and 7, so each moves once. The keys that exist keep their
        // places; the missing accent and size are added behind them.
        QTest::newRow("texts and fractions")
            << QByteArray("{\"background_visibility\": \"80\", \"background_blur\": 7.9}")
            << crlf("{\n  \"background_visibility\": 35,\n  \"background_blur\": 0,\n  \"accent\": \"#F97316\",\n"
                    "  \"background_zoom\": 100\n}")
            << QList<int>{1, 1, 0};
    }

    void reset_writes_the_defaults()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        QFETCH(QList<int>, moves);
        Rigbay& w = open(stored);
        // QSignalSpy can't be copied, being a QObject, so the list holds shared pointers to the
        // spies.
        QList<std::shared_ptr<QSignalSpy>> spies;
        // The spies are attached after open(), so the changes made while the page was built are
        // not counted.
        for (int row = 0; row < 3; ++row)
            spies.append(std::make_shared<QSignalSpy>(slider(row), &QSlider::valueChanged));
        find_button(page(), QStringLiteral("RESET APPEARANCE TO DEFAULT"))->click();
        QCOMPARE(read_file(home->where().PREFS), expected);
        QCOMPARE(w.accent, QStringLiteral("#F97316"));
        QVERIFY(w.styleSheet().contains(QStringLiteral("#F97316")));
        // This matters for the first row, which starts with that accent; a style sheet left as it
        // was would still contain it.
        QVERIFY(!w.styleSheet().contains(QStringLiteral("#22C55E")));
        const QStringList labels = {"35%", "0 px", "100%"};
        const int values[] = {35, 0, 100};
        for (int row = 0; row < 3; ++row) {
            // A slider that has to move does so exactly once, straight to its default, and the
            // others send no signal.
            QCOMPARE(spies[row]->count(), moves[row]);
            QCOMPARE(slider(row)->value(), values[row]);
            QCOMPARE(row_label(slider(row), 1)->text(), labels[row]);
        }
        // No preset is stored any more, which marks BLANK.
        QCOMPARE(marked(), QStringList({"Blank"}));
        QVERIFY(!w.background_label->isVisible());
        QCOMPARE(w.background_name->text(), QStringLiteral("No background selected"));
    }

    // With the settings page open, its marks and the background's name follow each choice at
    // once; the background itself is drawn only behind the main menu.
    void the_open_page_shows_each_choice_at_once_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("name");
        QTest::newRow("a preset") << "PRO WHIP" << QStringList{"Pro Whip"} << "Preset: Pro Whip";
        // A picture is shown by its file name alone: "/pictures/track.png" gives "track.png".
        QTest::newRow("a picture") << "CHOOSE BACKGROUND IMAGE" << QStringList{"Blank"} << "track.png";
        QTest::newRow("a picture from the other button") << "CUSTOM BACKGROUND" << QStringList{"Blank"} << "track.png";
        // Removing stores the preset "Blank", while a reset leaves no preset stored. Both mark the
        // same button, so only the name tells the two apart.
        QTest::newRow("removed") << "REMOVE BACKGROUND" << QStringList{"Blank"} << "Preset: Blank";
        QTest::newRow("reset") << "RESET APPEARANCE TO DEFAULT" << QStringList{"Blank"} << "No background selected";
    }

    void the_open_page_shows_each_choice_at_once()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, marked);
        QFETCH(QString, name);
        Rigbay& w = open("{\"background_preset\": \"Night Track\"}");
        w.switch_tab(5);
        QCOMPARE(w.background_name->text(), QStringLiteral("Preset: Night Track"));
        // Queued for every row, so that the two actions that open a chooser find an answer
        // waiting.
        seam->files.push_back(QStringLiteral("/pictures/track.png"));
        find_button(page(), action)->click();
        seam->files.clear(); // left over by the buttons that ask for no picture
        // The fetched variable hides the method of the same name, hence the explicit this.
        QCOMPARE(this->marked(), marked);
        QCOMPARE(w.background_name->text(), name);
        QVERIFY(!w.background_label->isVisible());
        QCOMPARE(w.stack->currentIndex(), 5);
    }

    void marks_at_start_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("nothing stored") << QByteArray("{}") << QStringList{"Blank"};
        QTest::newRow("a picture, no preset") << QByteArray("{\"background_image\": \"/x.png\"}") << QStringList{"Blank"};
        QTest::newRow("a preset with a button") << QByteArray("{\"background_preset\": \"Pro Whip\"}")
                                                << QStringList{"Pro Whip"};
        // The old name has to be translated when the file is loaded, since no button carries it.
        QTest::newRow("old name renamed") << QByteArray("{\"background_preset\": \"Rigbay Lights\"}")
                                          << QStringList{"Night Track"};
        // An unknown preset is still a stored preset, so Blank must not be marked in its place.
        QTest::newRow("a preset without a button") << QByteArray("{\"background_preset\": \"Sunset Ride\"}")
                                                   << QStringList{};
    }

    void marks_at_start()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, marked);
        open(stored);
        QCOMPARE(this->marked(), marked);
    }

    void marks_follow_each_choice()
    {
        // One window goes through all the choices, each step starting from what the last one left,
        // so the order of the steps matters.
        Rigbay& w = open("{\"background_image\": \"/x.png\", \"background_zoom\": 120}");
        QCOMPARE(marked(), QStringList({"Blank"}));
        w.preset_buttons.value(QStringLiteral("Pro Whip"))->click();
        QCOMPARE(marked(), QStringList({"Pro Whip"}));
        QCOMPARE(w.status->text(), QStringLiteral("Background preset selected: Pro Whip"));
        // Choosing a preset drops the picture.
        QCOMPARE(read_file(home->where().PREFS),
                 crlf("{\n  \"background_zoom\": 120,\n  \"background_preset\": \"Pro Whip\"\n}"));
        // No tab has been switched, so the main menu is still in front and the background can be
        // seen.
        QVERIFY(w.background_label->isVisible());
        w.preset_buttons.value(QStringLiteral("Night Track"))->click();
        QCOMPARE(marked(), QStringList({"Night Track"}));
        QCOMPARE(w.background_name->text(), QStringLiteral("Preset: Night Track"));
        seam->files.push_back(QStringLiteral("/y.png"));
        w.choose_background();
        QCOMPARE(marked(), QStringList({"Blank"}));
        find_button(page(), QStringLiteral("REMOVE BACKGROUND"))->click();
        QCOMPARE(marked(), QStringList({"Blank"}));
        // The picture's key is gone and "Blank" is stored as the preset, while the size of 120
        // outlives both the choices and the removal.
        QCOMPARE(read_file(home->where().PREFS),
                 crlf("{\n  \"background_zoom\": 120,\n  \"background_preset\": \"Blank\"\n}"));
        QVERIFY(!w.background_label->isVisible());
        // Moves the mark away from Blank first; otherwise the check after the reset would pass
        // even if the reset left the marks alone.
        w.preset_buttons.value(QStringLiteral("Night Track"))->click();
        w.reset_appearance();
        QCOMPARE(marked(), QStringList({"Blank"}));
        w.preset_buttons.value(QStringLiteral("Blank"))->click();
        QCOMPARE(marked(), QStringList({"Blank"}));
        // The mark was on Blank before this click too, so only the stored value shows that the
        // click had an effect.
        QCOMPARE(w.pref_string("background_preset"), QStringLiteral("Blank"));
    }

    // When the preferences can't be written, an operation ends quietly: the mapping holds the
    // change, but nothing on screen moves.
    void failed_save_changes_nothing_seen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // JSON, or empty for absent
        // Key and value give what the window's mapping has to hold after the action, although the
        // file can't be written.
        QTest::newRow("choose preset") << "preset" << "background_preset" << QByteArray("\"Pro Whip\"");
        QTest::newRow("choose picture") << "picture" << "background_image" << QByteArray("\"/z.png\"");
        QTest::newRow("remove background") << "remove" << "background_preset" << QByteArray("\"Blank\"");
        QTest::newRow("slider") << "slider" << "background_zoom" << QByteArray("170");
        QTest::newRow("reset") << "reset" << "background_preset" << QByteArray();
        QTest::newRow("preference") << "preference" << "compact_cards" << QByteArray("true");
    }

    void failed_save_changes_nothing_seen()
    {
        QFETCH(QString, action);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        Rigbay& w = open("{\"background_preset\": \"Night Track\", \"background_zoom\": 120, \"accent\": \"#FFFFFF\"}");
        // Done only after open(), which needs a readable file to start from.
        break_prefs_file();
        const qint64 drawn = background_key();
        // The picture, the marks, the status text and the size label are all compared with their
        // state before the action.
        const QString status = w.status->text();
        if (action == QLatin1String("preset"))
            w.preset_buttons.value(QStringLiteral("Pro Whip"))->click();
        else if (action == QLatin1String("picture")) {
            seam->files.push_back(QStringLiteral("/z.png"));
            w.choose_background();
        } else if (action == QLatin1String("remove"))
            w.remove_background();
        else if (action == QLatin1String("slider"))
            w.background_zoom->setValue(170);
        else if (action == QLatin1String("reset"))
            w.reset_appearance();
        else
            w.set_preference(QStringLiteral("compact_cards"), true);
        const auto it = w.prefs.find(key.toStdString());
        // An empty value stands for a key that has to be absent, as after the reset, which erases
        // the preset from the mapping.
        if (value.isEmpty())
            QVERIFY(it == w.prefs.end());
        else
            QCOMPARE(*it, Json::parse(value.toStdString()));
        QCOMPARE(background_key(), drawn);
        QCOMPARE(marked(), QStringList({"Night Track"}));
        QCOMPARE(w.status->text(), status);
        QCOMPARE(row_label(w.background_zoom, 1)->text(), QStringLiteral("120%"));
        // The slider takes its new value before the save is tried, so it stands at 170 while its
        // label still says 120%. The reset saves before it moves the sliders, so there it stays at
        // 120.
        QCOMPARE(w.background_zoom->value(), action == QLatin1String("slider") ? 170 : 120);
        // The reset has already changed the accent member by the time the save fails; the member
        // alone shows nothing on screen.
        if (action == QLatin1String("reset"))
            QCOMPARE(w.accent, QStringLiteral("#F97316"));
    }

    void appearance_dialog_sets_accents_and_closes()
    {
        Rigbay& w = open({});
        // A sheet found nowhere else, so that the dialog can only have it from the window.
        w.setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
        QStringList titles;
        QString sheet;
        int width = 0;
        QStringList accents;
        // The queued function runs while the dialog is open, and what it returns is the dialog's
        // result. It only gathers values, because QCOMPARE leaves with a plain return, which a
        // function returning an int can't use.
        seam->dialogs.push_back([&](QDialog* dialog) {
            titles.append(dialog->windowTitle());
            // Taken before the first click, since choosing an accent gives the window a new sheet.
            sheet = dialog->styleSheet();
            width = dialog->minimumWidth();
            QStringList texts;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                texts.append(b->text());
            titles.append(texts);
            // Each click is saved at once; a cancelled custom colour changes nothing.
            seam->colors.push_back(QColor());
            for (const char* text : {"●  Red", "CUSTOM COLOR...", "●  Green", "●  Cyan"}) {
                find_button(dialog, QString::fromUtf8(text))->click();
                // Window and file are read after each click and joined with a slash, so a colour
                // saved only at DONE would show up as two different halves.
                accents.append(w.accent + QLatin1Char('/') +
                               QString::fromStdString(stored_prefs().value("accent", std::string())));
            }
            find_button(dialog, QStringLiteral("DONE"))->click();
            return dialog->result();
        });
        w.settings_dialog();
        QCOMPARE(titles, QStringList({"Appearance Settings", "●  White", "●  Blue", "●  Red", "●  Green", "●  Purple",
                                      "●  Orange", "●  Cyan", "CUSTOM COLOR...", "DONE"}));
        QCOMPARE(sheet, QStringLiteral("QLabel { color: #123456; }"));
        QCOMPARE(width, 380);
        // The second entry repeats the red of the first: that click opened the custom chooser,
        // which was cancelled.
        QCOMPARE(accents,
                 QStringList({"#F04452/#F04452", "#F04452/#F04452", "#22C55E/#22C55E", "#06B6D4/#06B6D4"}));
        // The settings dialog is recorded before its queued function runs, so it comes first and
        // the colour chooser opened from inside it comes last.
        QCOMPARE(seam->shown.first().kind, QStringLiteral("dialog"));
        QCOMPARE(seam->shown.last().title, QStringLiteral("Choose Rigbay Color"));
    }

    void checkbox_follows_its_preference_data()
    {
        QTest::addColumn<QByteArray>("stored"); // JSON value, or empty for absent
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("checked");
        // Any text that isn't empty counts as checked, whatever it says. In the rows with a stored
        // value the fallback is the opposite of the expected state, so a fallback used by mistake
        // fails.
        QTest::newRow("text that says no") << QByteArray("\"no\"") << false << true;
        QTest::newRow("empty text") << QByteArray("\"\"") << true << false;
        QTest::newRow("zero") << QByteArray("0") << true << false;
        QTest::newRow("fraction") << QByteArray("0.5") << false << true;
        QTest::newRow("empty list") << QByteArray("[]") << true << false;
        QTest::newRow("mapping") << QByteArray("{\"a\": 1}") << false << true;
        // A stored null counts as false and not as absent, so the fallback of true must not be
        // used.
        QTest::newRow("null") << QByteArray("null") << true << false;
        QTest::newRow("false") << QByteArray("false") << true << false;
        QTest::newRow("absent, default false") << QByteArray() << false << false;
        QTest::newRow("absent, default true") << QByteArray() << true << true;
    }

    void checkbox_follows_its_preference()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, fallback);
        QFETCH(bool, checked);
        // The absent rows still get a file, with an unrelated key, so what is missing is the
        // preference and not the whole file.
        const QByteArray file = stored.isEmpty() ? QByteArray("{\"x\": 1}") : "{\"show_tips\": " + stored + "}";
        Rigbay& w = open(file);
        // The layout belongs to host, and adding the box to it makes host the box's parent too, so
        // both are deleted when host goes out of scope.
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        QCheckBox* box = w.settings_checkbox(layout, QStringLiteral("SHOW TIPS"), QStringLiteral("show_tips"), fallback);
        QCOMPARE(box->text(), QStringLiteral("SHOW TIPS"));
        QCOMPARE(layout->indexOf(box), 0);
        QCOMPARE(box->isChecked(), checked);
        // Building the box must not write the fallback, or the normalised value, back to the file.
        QCOMPARE(read_file(home->where().PREFS), file);
        box->toggle();
        // After a toggle a plain true or false replaces whatever was stored: the text "no" shows
        // as checked, so it becomes false.
        QCOMPARE(stored_prefs().value("show_tips", Json()), Json(!checked));
    }

    void set_preference_stores_and_saves()
    {
        Rigbay& w = open("{\"x\": 1, \"background_preset\": \"Blank\"}");
        // A value may be any JSON, here a list of mixed types. A new key goes to the end, while an
        // existing one, such as "x" below, has its value replaced.
        w.set_preference(QStringLiteral("tips"), Json::array({1, "two"}));
        QCOMPARE(read_file(home->where().PREFS),
                 crlf("{\n  \"x\": 1,\n  \"background_preset\": \"Blank\",\n  \"tips\": [\n    1,\n    \"two\"\n  ]\n}"));
        w.set_preference(QStringLiteral("x"), false);
        QCOMPARE(stored_prefs().value("x", Json()), Json(false));
        // Only "compact_cards" draws the library again; the drawing stores its column count.
        w._library_columns.reset();
        // A name that only begins like "compact_cards" must not redraw the library, so the whole
        // key has to be compared.
        w.set_preference(QStringLiteral("compact"), true);
        QVERIFY(!w._library_columns);
        w.set_preference(QStringLiteral("compact_cards"), true);
        QVERIFY(w._library_columns);
        QCOMPARE(stored_prefs().value("compact_cards", Json()), Json(true));
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The moc output is
// included because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
