/*
 * Checks the editor pages on a real main window built over a temporary home folder. The first
 * tests call the slider arithmetic and number reading directly; later ones set panels and
 * dropdowns through the window, or by clicks, keys and wheel turns, and compare value, slider and
 * written text. The window reads setups, config and preferences while it is being built, so a test
 * that needs files writes them before make_window(). A scripted seam stands in for dialogs, and
 * cleanup fails a test that left one unanswered.
 */
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"
#include "gamefiles/tables.h"
#include "library/numeric_panel.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <memory>

// The editor widgets: the numeric panel's coupling, the dropdowns, the field grids, the bike,
// rider and camera pages, and the camera values read at start-up.

namespace {

using Limits = std::optional<Range>;

// The (row, column) of an editor in its field grid, or (-1, -1).
std::pair<int, int> grid_cell(QWidget* editor)
{
    // The editor must have a parent widget; a parent without a grid layout gives (-1, -1).
    auto* grid = qobject_cast<QGridLayout*>(editor->parentWidget()->layout());
    if (!grid)
        return {-1, -1};
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        // An editor sits either directly in a cell or one layout deeper, for instance below its
        // label. In the second case the cell of that inner layout is the answer.
        if (item->widget() == editor || (item->layout() && item->layout()->indexOf(editor) >= 0)) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            return {row, column};
        }
    }
    return {-1, -1};
}

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList items_of(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

// Each test gets a fresh home and seam, and builds its own window as a local variable, so the
// window is gone again before cleanup takes the two away.
class TestEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;

    // Files for the window to find must be in the home folder before this call. The caller owns
    // the window, and with it the controls that control() and camera_control() return.
    std::unique_ptr<Rigbay> make_window()
    {
        return std::make_unique<Rigbay>();
    }

    // Null when the key belongs to a dropdown, so use it for numeric fields.
    NumericPanel* panel_of(Rigbay& window, const char* key)
    {
        return qobject_cast<NumericPanel*>(window.control(QString::fromLatin1(key)));
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
    }

    void cleanup()
    {
        // A dialog that the test did not expect ends up in this list, and its text becomes the
        // failure message.
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        seam.reset();
        home.reset();
        // Undoes the German default locale that one test sets, which would otherwise carry over
        // into the tests after it.
        QLocale::setDefault(QLocale::c());
    }

    // ---- the pure arithmetic of the coupling ----

    void slider_position_from_value_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("position");
        // The position is (value - low) / (high - low) * 1000, rounded with ties going to the even
        // number. Here 0.05 of 100 gives 0.5, which goes down to 0, while 1.5 in the next row goes
        // up to 2.
        QTest::newRow("tie 0.5 goes to 0") << 0.05 << 0.0 << 100.0 << 0;
        QTest::newRow("tie 1.5 goes to 2") << 0.15 << 0.0 << 100.0 << 2;
        QTest::newRow("tie 2.5 goes to 2") << 0.25 << 0.0 << 100.0 << 2;
        QTest::newRow("tie 3.5 goes to 4") << 0.35 << 0.0 << 100.0 << 4;
        QTest::newRow("tie 123.5 goes to 124") << 12.35 << 0.0 << 100.0 << 124;
        QTest::newRow("middle of -2..2") << 0.0 << -2.0 << 2.0 << 500;
        QTest::newRow("adaptive 0..1500") << 1000.0 << 0.0 << 1500.0 << 667;
        // The value lies 150 above the low end of a scale 550 wide: 150 / 550 * 1000 is 272.7, so
        // 273.
        QTest::newRow("adaptive -450..100") << -300.0 << -450.0 << 100.0 << 273;
        // Values outside the scale are held at its ends, 1000 here and 0 in the next row.
        QTest::newRow("above the scale") << 5000.0 << 0.0 << 1500.0 << 1000;
        QTest::newRow("below the scale") << -7.0 << 0.0 << 100.0 << 0;
        // 0.09 / 0.17 * 1000 is 529.4. Position 500 on this range stands for 0.415, so rounding
        // the value to 0.42 moves the slider by 29 steps.
        QTest::newRow("rounded mass value") << 0.42 << 0.33 << 0.5 << 529;
    }

    void slider_position_from_value()
    {
        QFETCH(double, value);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(int, position);
        QCOMPARE(slider_position(value, low, high), position);
    }

    void value_from_slider_position_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("value");
        QTest::newRow("start") << 0 << 5.0 << 60.0 << 5.0;
        QTest::newRow("end") << 1000 << 5.0 << 60.0 << 60.0;
        QTest::newRow("middle of -2..2") << 500 << -2.0 << 2.0 << 0.0;
        QTest::newRow("a third of 0..1") << 333 << 0.0 << 1.0 << 0.333;
        // Comes to 0.415. The function itself doesn't round to two decimals; that happens later,
        // in the panel.
        QTest::newRow("middle of the mass range") << 500 << 0.33 << 0.5 << 0.33 + (0.17 * 500) / 1000;
    }

    void value_from_slider_position()
    {
        QFETCH(int, position);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, value);
        QCOMPARE(slider_value(position, low, high), value);
    }

    void reading_numbers_data()
    {
        // Where "reads" is false the value column is only a filler and is not compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << QStringLiteral("12.3456") << true << 12.3456;
        QTest::newRow("exponent and blanks") << QStringLiteral("  1e2 ") << true << 100.0;
        // A no-break space in front and an em space behind are trimmed like ordinary blanks.
        QTest::newRow("unicode blanks") << QStringLiteral("\u00a07\u2003") << true << 7.0;
        QTest::newRow("sign and no leading digit") << QStringLiteral("+.5") << true << 0.5;
        QTest::newRow("trailing point") << QStringLiteral("-5.") << true << -5.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("letters") << QStringLiteral("abc") << false << 0.0;
        // A comma is refused both as decimal sign and as group separator, so "1,000" can't be
        // taken for 1 or for 1000.
        QTest::newRow("decimal comma") << QStringLiteral("1,5") << false << 0.0;
        QTest::newRow("group separator") << QStringLiteral("1,000") << false << 0.0;
        // Spellings of infinity and not-a-number are refused, and so is 1e400 below, which is too
        // large for a double. A number that was read is therefore finite.
        QTest::newRow("not finite") << QStringLiteral("inf") << false << 0.0;
        QTest::newRow("not a number") << QStringLiteral("nan") << false << 0.0;
        QTest::newRow("overflow") << QStringLiteral("1e400") << false << 0.0;
        QTest::newRow("hex") << QStringLiteral("0x10") << false << 0.0;
    }

    void reading_numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(double, value);
        const auto read = read_number(text);
        QCOMPARE(read.has_value(), reads);
        // Guards the dereference: there is no value to compare when the text didn't read.
        if (reads)
            QCOMPARE(*read, value);
    }

    // ---- the panel ----

    void set_numeric_shows_and_places_data()
    {
        QTest::addColumn<QString>("text");
        // An empty optional stands for a panel without limits, whose slider scale then depends on
        // the value.
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("written");
        const Limits percent = Range{0, 100};
        // Rounding comes first: 12.3456 becomes 12.35, which lies at 123.5 on the slider, and the
        // tie goes to the even 124.
        QTest::newRow("rounded to two decimals") << QStringLiteral("12.3456") << percent << 12.35 << 124
                                                 << QStringLiteral("12.350000");
        QTest::newRow("held at the maximum") << QStringLiteral("150") << percent << 100.0 << 1000
                                             << QStringLiteral("100.000000");
        // Text that is no number counts as 0 and is then raised to the minimum, 5, which is the
        // start of the slider.
        QTest::newRow("text reads as 0, raised to 5") << QStringLiteral("abc") << Limits(Range{5, 60}) << 5.0 << 0
                                                      << QStringLiteral("5.000000");
        QTest::newRow("empty reads as 0, raised to 5") << QString() << Limits(Range{5, 60}) << 5.0 << 0
                                                       << QStringLiteral("5.000000");
        QTest::newRow("negative") << QStringLiteral("-1.5") << Limits(Range{-2, 2}) << -1.5 << 125
                                  << QStringLiteral("-1.500000");
        // Without limits the scale is made from the value: 1000 gives 0 to 1500, and 1000 / 1500 *
        // 1000 is 667 after rounding.
        QTest::newRow("no limits, large") << QStringLiteral("1000") << Limits() << 1000.0 << 667
                                          << QStringLiteral("1000.000000");
        QTest::newRow("no limits, negative") << QStringLiteral("-300") << Limits() << -300.0 << 273
                                             << QStringLiteral("-300.000000");
        // The value is held at 1000000, but the scale still comes from the number in the text:
        // 1234567.891 * 1.5 is about 1851852, and 1000000 on that scale is position 540.
        QTest::newRow("no limits, large without grouping") << QStringLiteral("1234567.891") << Limits() << 1000000.0
                                                           << 540 << QStringLiteral("1000000.000000");
        // Rounding -0.001 to two decimals leaves a negative zero, which must not be written with
        // its minus sign.
        QTest::newRow("minus zero is written as zero") << QStringLiteral("-0.001") << Limits(Range{-2, 2}) << 0.0
                                                       << 500 << QStringLiteral("0.000000");
    }

    void set_numeric_shows_and_places()
    {
        QFETCH(QString, text);
        QFETCH(Limits, limits);
        QFETCH(double, shown);
        QFETCH(int, position);
        QFETCH(QString, written);
        auto window = make_window();
        // The test owns this panel. It is declared after the window, so it is destroyed before it.
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("0.000000"), limits));
        window->set_numeric(panel.get(), text);
        QCOMPARE(panel->spin->value(), shown);
        QCOMPARE(panel->slider->value(), position);
        // The written form has six decimals although the value is rounded to two, so 12.35 is
        // written as "12.350000".
        QCOMPARE(window->get_value(panel.get()), written);
    }

    void panel_without_limits_adapts_its_scale_only_when_set()
    {
        auto window = make_window();
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("0")));
        // The starting scale for 0 runs from -100 to 100, which puts the slider in the middle.
        QCOMPARE(std::make_pair(panel->scale_min, panel->scale_max), std::make_pair(-100.0, 100.0));
        QCOMPARE(panel->slider->value(), 500);
        window->set_numeric(panel.get(), QStringLiteral("1000"));
        QCOMPARE(std::make_pair(panel->scale_min, panel->scale_max), std::make_pair(0.0, 1500.0));
        window->set_numeric(panel.get(), QStringLiteral("-300"));
        // The scale is made anew and not widened: its top falls back from 1500 to 100, and its
        // bottom goes to -300 * 1.5.
        QCOMPARE(std::make_pair(panel->scale_min, panel->scale_max), std::make_pair(-450.0, 100.0));
        // Typing beyond the scale holds the slider at the end and keeps the scale.
        panel->spin->setValue(5000);
        // Only set_numeric remakes the scale. A value typed into the spin box, here 5000, leaves
        // it at -450 to 100, with the slider held at the end.
        QCOMPARE(panel->slider->value(), 1000);
        QCOMPARE(std::make_pair(panel->scale_min, panel->scale_max), std::make_pair(-450.0, 100.0));
        QCOMPARE(panel->spin->minimum(), -1000000.0);
        QCOMPARE(panel->spin->maximum(), 1000000.0);
    }

    void new_panel_places_its_slider_even_when_the_value_did_not_change()
    {
        auto window = make_window();
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("0"), Range{-2, 2}));
        // A new spin box already holds 0, so setting 0 sends no change signal. A slider placed by
        // that signal alone would stay at 0 instead of 500, the middle of -2 to 2.
        QCOMPARE(panel->slider->value(), 500);
        QCOMPARE(panel->spin->decimals(), 2);
        QCOMPARE(panel->spin->singleStep(), 1.0);
        QCOMPARE(panel->spin->minimumWidth(), 125);
        QCOMPARE(panel->slider->minimum(), 0);
        QCOMPARE(panel->slider->maximum(), 1000);
    }

    void dragging_the_slider_sets_the_rounded_value_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("dragged");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("settled");
        // Position 500 means 0.415, which is rounded to 0.42, and the slider then settles where
        // 0.42 belongs, at 529.
        QTest::newRow("mass distribution") << 0.33 << 0.5 << 500 << 0.42 << 529;
        // 0.333 is rounded to 0.33, which pulls the slider back from 333 to 330.
        QTest::newRow("0..1 steps away") << 0.0 << 1.0 << 333 << 0.33 << 330;
        QTest::newRow("whole percent") << 0.0 << 100.0 << 250 << 25.0 << 250;
    }

    void dragging_the_slider_sets_the_rounded_value()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(int, dragged);
        QFETCH(double, value);
        QFETCH(int, settled);
        auto window = make_window();
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("0"), Range{low, high}));
        // Attached after the panel is built, so changes made while setting it up are not counted.
        QSignalSpy changes(panel->spin, &QDoubleSpinBox::valueChanged);
        panel->slider->setValue(dragged);
        QCOMPARE(panel->spin->value(), value);
        QCOMPARE(panel->slider->value(), settled);
        // One drag gives one change: moving the slider on to its settled position must not set the
        // value a second time.
        QCOMPARE(changes.count(), 1);
    }

    void blocked_spin_box_still_moves_the_slider()
    {
        auto window = make_window();
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("10"), Range{0, 100}));
        QSignalSpy changes(panel->spin, &QDoubleSpinBox::valueChanged);
        {
            // With the spin box's signals blocked, set_numeric has to move the slider itself. The
            // inner scope lifts the block before the checks.
            const QSignalBlocker quiet(panel->spin);
            window->set_numeric(panel.get(), QStringLiteral("75"));
        }
        QCOMPARE(panel->slider->value(), 750);
        QCOMPARE(changes.count(), 0);
    }

    void get_value_is_locale_free()
    {
        // Set before the window is built, so that its spin boxes take up the German number format.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        auto window = make_window();
        std::unique_ptr<NumericPanel> panel(window->numeric_control(QStringLiteral("1234.5678")));
        // The written value keeps its decimal point and has no group separator, while the spin box
        // shows a comma.
        QCOMPARE(window->get_value(panel.get()), QStringLiteral("1234.570000"));
        // The spin box itself speaks the user's language.
        QVERIFY2(panel->spin->text().contains(QLatin1Char(',')), qPrintable(panel->spin->text()));
        window->set_numeric(panel.get(), QStringLiteral("-2"));
        QCOMPARE(window->get_value(panel.get()), QStringLiteral("-2.000000"));
        // Text is always read with a point, whatever the locale.
        window->set_numeric(panel.get(), QStringLiteral("3,5"));
        // "3,5" doesn't read as a number even under a German locale, so it counts as 0.
        QCOMPARE(window->get_value(panel.get()), QStringLiteral("0.000000"));
    }

    // ---- dropdowns ----

    void searchable_dropdown_sorts_distinct_items_and_searches_inside()
    {
        auto window = make_window();
        std::unique_ptr<QComboBox> combo(window->searchable_dropdown(
            {QStringLiteral("yz450f"), QStringLiteral("Straße"), QStringLiteral("crf250"), QStringLiteral("yz450f"),
             QStringLiteral("STRASSE_x"), QStringLiteral("Alpha")}));
        // Sorted without regard to case, with ß compared as ss: "straße" becomes "strasse" and so
        // comes before "strasse_x". The repeated yz450f is listed once.
        QCOMPARE(items_of(combo.get()),
                 QStringList({QStringLiteral("Alpha"), QStringLiteral("crf250"), QStringLiteral("Straße"),
                              QStringLiteral("STRASSE_x"), QStringLiteral("yz450f")}));
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(combo->maxVisibleItems(), 18);
        QCOMPARE(combo->minimumWidth(), 240);
        QCOMPARE(combo->lineEdit()->placeholderText(), QStringLiteral("Type to search installed options..."));
        QCompleter* completer = combo->completer();
        QVERIFY(completer);
        // Completer and dropdown share one model, which is why items filled in later can be found
        // without touching the completer.
        QCOMPARE(completer->model(), combo->model());
        QCOMPARE(completer->filterMode(), Qt::MatchContains);
        QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);

        // Items added later are searched too.
        window->fill_dropdown(combo.get(), {QStringLiteral("yz250f(2018)"), QStringLiteral("rm125")});
        // Matches in the middle of "yz250f(2018)" and in the other letter case, which needs both
        // the contains filter and the case setting checked above.
        completer->setCompletionPrefix(QStringLiteral("250F"));
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), QStringLiteral("yz250f(2018)"));
    }

    void typed_text_stays_but_is_never_added()
    {
        auto window = make_window();
        auto* combo = qobject_cast<QComboBox*>(window->control(QStringLiteral("bike")));
        window->fill_dropdown(combo, {QStringLiteral("rm125")});
        // Empties the field first, so the typed keys make up the whole text.
        combo->setCurrentText(QString());
        combo->show();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("custom bike"));
        // Return is the key that would add typed text to an editable dropdown's list under Qt's
        // default insert policy.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->currentText(), QStringLiteral("custom bike"));
        QCOMPARE(items_of(combo), QStringList({QStringLiteral("rm125")}));
        // The value comes from the text shown, so a name that isn't in the list is still kept.
        QCOMPARE(window->get_value(combo), QStringLiteral("custom bike"));
    }

    void choice_dropdown_is_a_plain_sorted_list()
    {
        auto window = make_window();
        auto* combo = qobject_cast<QComboBox*>(window->control(QStringLiteral("front_brake")));
        QVERIFY(combo);
        QVERIFY(!combo->isEditable());
        QVERIFY(!combo->completer());
        QCOMPARE(items_of(combo), QStringList({QStringLiteral("Antilock"), QStringLiteral("Normal")}));
        QCOMPARE(combo->currentText(), QStringLiteral("Antilock"));
        // A dropdown that isn't editable ignores a text it has no exact match for. "normal"
        // differs from "Normal" in case, so the previous choice stays, as it does for an empty
        // text.
        for (const QString& miss : {QStringLiteral("normal"), QString(), QStringLiteral("Off")}) {
            combo->setCurrentText(miss);
            QCOMPARE(combo->currentText(), QStringLiteral("Antilock"));
        }
        combo->setCurrentText(QStringLiteral("Normal"));
        QCOMPARE(window->get_value(combo), QStringLiteral("Normal"));
        auto* yes_no = qobject_cast<QComboBox*>(window->control(QStringLiteral("lean_indicator")));
        QCOMPARE(items_of(yes_no), QStringList({QStringLiteral("No"), QStringLiteral("Yes")}));
    }

    // ---- pages and grids ----

    void controls_hold_every_field_in_table_order()
    {
        auto window = make_window();
        QStringList expected;
        // These tables, followed by the two rider lists, give the order in which the window must
        // hold its editors. A field added to one of them needs no change here, apart from the
        // count below.
        for (const auto* table : {&KIT, &SUSPENSION, &GEARING, &RIDER_PHYSICS})
            for (const Field& f : *table)
                expected.append(f.key);
        for (const RangeField& f : RIDER_NUMERIC)
            expected.append(f.key);
        for (const ChoiceField& f : RIDER_OPTIONS)
            expected.append(f.key);
        QStringList keys;
        for (const auto& [key, editor] : window->controls) {
            keys.append(key);
            QCOMPARE(editor->minimumHeight(), 41);
            auto* combo = qobject_cast<QComboBox*>(editor);
            auto* panel = qobject_cast<NumericPanel*>(editor);
            // An editor is either a dropdown or a numeric panel. The checks that follow rely on
            // exactly this split.
            QVERIFY2(combo || panel, qPrintable(key));
            if (combo) {
                // Equipment fields accept typed names, while the other dropdowns offer fixed
                // choices.
                QCOMPARE(combo->isEditable(), is_kit_key(key));
            } else {
                // Also guards the two lines below, which look into the optional limits.
                QVERIFY2(panel->limits, qPrintable(key));
                QCOMPARE(panel->limits->minimum, LIMITS.value(key).minimum);
                QCOMPARE(panel->limits->maximum, LIMITS.value(key).maximum);
            }
        }
        QCOMPARE(keys, expected);
        // Expected keys and actual keys come from the same tables, so they would agree even if a
        // field got lost from a table. The fixed count catches that.
        QCOMPARE(keys.size(), 55);
        // The camera values are kept in camera_controls and must not show up among the fields.
        QVERIFY(!keys.contains(QStringLiteral("field_of_view")));
        QVERIFY(!keys.contains(QStringLiteral("fov")));
    }

    void field_grids_place_their_fields()
    {
        auto window = make_window();
        // Equipment: two columns, filled row by row.
        const QList<std::pair<const char*, std::pair<int, int>>> kit = {
            {"bike", {0, 0}}, {"bike_texture", {0, 1}}, {"wheel_texture", {1, 0}},
            {"rider_texture", {1, 1}}, {"head_texture", {2, 0}}};
        // Field i goes to row i / 2, column i % 2: head_texture, the fifth field with index 4,
        // lands in row 2, column 0.
        for (const auto& [key, cell] : kit)
            QCOMPARE(grid_cell(window->control(QString::fromLatin1(key))), cell);
        auto* kit_grid = qobject_cast<QGridLayout*>(window->control(QStringLiteral("bike"))->parentWidget()->layout());
        QCOMPARE(kit_grid->rowCount(), 3);
        QCOMPARE(kit_grid->verticalSpacing(), 16);
        QCOMPARE(kit_grid->horizontalSpacing(), 18);
        QCOMPARE(kit_grid->columnStretch(0), 1);
        QCOMPARE(kit_grid->columnStretch(1), 1);
        // Options: ten fields in five full rows.
        QCOMPARE(grid_cell(window->control(QStringLiteral("arcade"))), std::make_pair(0, 0));
        QCOMPARE(grid_cell(window->control(QStringLiteral("front_brake"))), std::make_pair(0, 1));
        // The tenth field, index 9, closes the fifth row.
        QCOMPARE(grid_cell(window->control(QStringLiteral("lean_indicator"))), std::make_pair(4, 1));

        // Tuning: one field per row, label on the left.
        QWidget* last_shock = window->control(QStringLiteral("shock_preload_adjustment"));
        // The last of thirteen fields. The editor is in column 1 because its label takes column 0.
        QCOMPARE(grid_cell(last_shock), std::make_pair(12, 1));
        auto* suspension = qobject_cast<QGridLayout*>(last_shock->parentWidget()->layout());
        QCOMPARE(suspension->rowCount(), 13);
        QCOMPARE(suspension->verticalSpacing(), 10);
        // Only the editor column stretches, so extra width goes to the values and not to the
        // labels.
        QCOMPARE(suspension->columnStretch(0), 0);
        QCOMPARE(suspension->columnStretch(1), 1);
        auto* label = qobject_cast<QLabel*>(suspension->itemAtPosition(0, 0)->widget());
        QCOMPARE(label->text(), QStringLiteral("FORK HIGH SPEED COMPRESSION DAMPING"));
        QCOMPARE(label->objectName(), QStringLiteral("fieldLabel"));
        QCOMPARE(label->minimumWidth(), 315);

        QWidget* dab = window->control(QStringLiteral("max_dab_speed"));
        auto* rider_grid = qobject_cast<QGridLayout*>(dab->parentWidget()->layout());
        // The row is looked up from the editor, so this check of the label's text holds wherever
        // the field stands in its table.
        const auto [row, column] = grid_cell(dab);
        QCOMPARE(qobject_cast<QLabel*>(rider_grid->itemAtPosition(row, 0)->widget())->text(),
                 QStringLiteral("MAX DAB SPEED (MPH)"));
        QCOMPARE(column, 1);
    }

    void editor_pages_have_title_subtitle_and_a_scrolling_body()
    {
        auto window = make_window();
        QWidget* bike = window->stack->widget(1);
        QWidget* rider = window->stack->widget(2);
        const QList<std::pair<QWidget*, QStringList>> pages = {
            {bike, {QStringLiteral("BIKE SETUP"), QStringLiteral("BIKE, GRAPHICS, GEAR & TUNING")}},
            {rider, {QStringLiteral("RIDER SETTINGS"), QStringLiteral("STABILITY, STEERING & RIDER CONTROLS")}}};
        for (const auto& [page, texts] : pages) {
            QLayout* layout = page->layout();
            // The order of the three items matters below, where they are fetched by index: title,
            // subtitle, scroll area.
            QCOMPARE(layout->count(), 3);
            QCOMPARE(layout->contentsMargins(), QMargins(65, 10, 65, 0));
            auto* title = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
            auto* sub = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
            QCOMPARE(title->text(), texts[0]);
            QCOMPARE(title->objectName(), QStringLiteral("pageTitle"));
            QCOMPARE(sub->text(), texts[1]);
            QCOMPARE(sub->objectName(), QStringLiteral("subtitle"));
            auto* scroll = qobject_cast<QScrollArea*>(layout->itemAt(2)->widget());
            QVERIFY(scroll);
            QVERIFY(scroll->widgetResizable());
            QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
            // Keeps the content together at the top when the page is taller than its fields.
            QCOMPARE(scroll->widget()->layout()->alignment(), Qt::AlignTop);
            QCOMPARE(scroll->widget()->layout()->spacing(), 12);
        }
        QVERIFY(bike->isAncestorOf(window->control(QStringLiteral("bike"))));
        // This field is on the bike page in spite of its key, so a key's first word doesn't tell
        // where an editor lives.
        QVERIFY(bike->isAncestorOf(window->control(QStringLiteral("rider_mass_distribution"))));
        QVERIFY(rider->isAncestorOf(window->control(QStringLiteral("restricted_lock"))));
        QCOMPARE(panel_of(*window, "rider_mass_distribution")->spin->minimum(), 0.33);
        QCOMPARE(panel_of(*window, "front_sprocket_adjustment")->spin->minimum(), -2.0);
        QCOMPARE(panel_of(*window, "max_dab_speed")->spin->maximum(), 60.0);
    }

    void rider_page_switches_between_controls_and_camera()
    {
        auto window = make_window();
        window->show();
        window->switch_tab(2);
        // The "kind" property marks the button of the section on show as "primary". It is read
        // afresh at each call, after the clicks.
        const auto kinds = [&] {
            return std::make_pair(window->rider_controls_button->property("kind").toString(),
                                  window->camera_controls_button->property("kind").toString());
        };
        const auto controls_first = std::make_pair(QStringLiteral("primary"), QStringLiteral("normal"));
        const auto camera_first = std::make_pair(QStringLiteral("normal"), QStringLiteral("primary"));
        QCOMPARE(window->rider_substack->currentIndex(), 0);
        QCOMPARE(kinds(), controls_first);
        // The second click lands on the section that is already open, and must leave it open
        // instead of switching back.
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(window->camera_controls_button, Qt::LeftButton);
            QCOMPARE(window->rider_substack->currentIndex(), 1);
            QCOMPARE(kinds(), camera_first);
        }
        QVERIFY(window->rider_substack->currentWidget()->isAncestorOf(window->camera_control(QStringLiteral("field_of_view"))));
        window->switch_tab(1);
        window->switch_tab(2);
        // Leaving the rider page and coming back keeps the section that was chosen.
        QCOMPARE(window->rider_substack->currentIndex(), 1);
        QTest::mouseClick(window->rider_controls_button, Qt::LeftButton);
        QCOMPARE(window->rider_substack->currentIndex(), 0);
        QCOMPARE(kinds(), controls_first);
    }

    // ---- the content catalogue ----

    void refresh_joins_installed_names_and_names_in_setups()
    {
        const QString setups = home->where().SETUPS + QLatin1Char('/');
        write_file(setups + QStringLiteral("a.txt"), "bike=custom450(2020)\nbike_texture=Blue\nrider_texture=fox\n");
        // Blank and empty values must not become entries, "blue" counts as a different name from
        // "Blue", and keys that aren't equipment, such as fork, are passed over.
        write_file(setups + QStringLiteral("b.txt"), "bike=   \nbike_texture=blue\nwheel_texture=\nfork=1\n");
        write_file(setups + QStringLiteral("c.txt"), "bike_texture=Blue\nhead_texture=bell\nname=Ann\n");
        auto window = make_window();
        auto* bike = qobject_cast<QComboBox*>(window->control(QStringLiteral("bike")));
        auto* graphics = qobject_cast<QComboBox*>(window->control(QStringLiteral("bike_texture")));
        auto* wheels = qobject_cast<QComboBox*>(window->control(QStringLiteral("wheel_texture")));
        auto* brake = qobject_cast<QComboBox*>(window->control(QStringLiteral("front_brake")));
        QVERIFY(items_of(bike).contains(QStringLiteral("custom450(2020)")));
        QVERIFY(!items_of(bike).contains(QString()));
        // The list is made of the stock bikes and the single custom name from the first setup.
        QCOMPARE(items_of(bike).size(), STOCK_BIKES.size() + 1);
        QStringList shades = items_of(graphics);
        // The dropdown's order ignores case, so it doesn't settle which of the two comes first.
        // Sorting a copy makes the comparison independent of that.
        shades.sort();
        QCOMPARE(shades, QStringList({QStringLiteral("Blue"), QStringLiteral("blue")}));
        QCOMPARE(items_of(wheels), QStringList());
        QCOMPARE(items_of(qobject_cast<QComboBox*>(window->control(QStringLiteral("head_texture")))),
                 QStringList({QStringLiteral("bell")}));
        QCOMPARE(window->content[QStringLiteral("rider_texture")], QSet<QString>({QStringLiteral("fox")}));
        QCOMPARE(window->status->text(), QStringLiteral("Content scanned • %1 bike model • 2 bike graphics • 0 wheels • "
                                                        "1 rider gear • 1 helmet")
                                             .arg(STOCK_BIKES.size() + 1));

        // A refresh never changes what an editor shows.
        bike->setCurrentText(QStringLiteral("not installed"));
        graphics->setCurrentText(QString());
        brake->setCurrentText(QStringLiteral("Normal"));
        // Takes away the one setup that names the custom bike and the fox gear, so both must
        // vanish from the catalogue at the refresh.
        QFile::remove(setups + QStringLiteral("a.txt"));
        window->refresh_content();
        QCOMPARE(bike->currentText(), QStringLiteral("not installed"));
        QVERIFY(!items_of(bike).contains(QStringLiteral("custom450(2020)")));
        // Text typed into an editor doesn't count as installed, even though the refresh leaves it
        // on show.
        QVERIFY(!items_of(bike).contains(QStringLiteral("not installed")));
        QCOMPARE(graphics->currentText(), QString());
        QCOMPARE(brake->currentText(), QStringLiteral("Normal"));
        QCOMPARE(items_of(brake), QStringList({QStringLiteral("Antilock"), QStringLiteral("Normal")}));
        QCOMPARE(window->content[QStringLiteral("rider_texture")], QSet<QString>());
    }

    // ---- camera values ----

    // A wheel turn over a value control the player has not focused scrolls the page and leaves
    // the value; once focused, the control takes the wheel.
    void wheel_scrolls_the_page_unless_the_control_has_focus_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("page");
        // These four are on the bike page, while the other two rows open the rider and the
        // settings page.
        for (const char* control : {"slider", "number box", "content dropdown", "choice dropdown"})
            QTest::newRow(control) << QString::fromLatin1(control) << 1;
        QTest::newRow("camera number box") << "camera number box" << 2;
        QTest::newRow("settings slider") << "settings slider" << 5;
    }

    void wheel_scrolls_the_page_unless_the_control_has_focus()
    {
        QFETCH(QString, control);
        QFETCH(int, page);
        auto window = make_window();
        // The smallest window makes the page taller than the space for it, so there is something
        // to scroll.
        window->resize(window->minimumSize());
        window->show();
        window->activateWindow();
        // A widget can take the keyboard focus only in an active window, and the second half of
        // the test depends on that focus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->switch_tab(page);
        if (control == QLatin1String("camera number box"))
            window->set_rider_section(1);
        QCoreApplication::processEvents();

        // Each branch picks the widget that gets the wheel and a way to read its value as a
        // number, so the steps after them are the same for each kind of control.
        QWidget* target = nullptr;
        std::function<double()> value;
        if (control == QLatin1String("slider") || control == QLatin1String("number box")) {
            NumericPanel* panel = panel_of(*window, "fork_spring_rate_adjustment");
            window->set_numeric(panel, QStringLiteral("46"));
            target = control == QLatin1String("slider") ? static_cast<QWidget*>(panel->slider) : panel->spin;
            value = [panel] { return panel->spin->value(); };
        } else if (control == QLatin1String("camera number box")) {
            NumericPanel* panel = window->camera_control(QStringLiteral("field_of_view"));
            target = panel->spin;
            value = [panel] { return panel->spin->value(); };
        } else if (control == QLatin1String("settings slider")) {
            target = window->background_zoom;
            // Captures the slider's pointer by value, as the function runs after this branch has
            // ended.
            value = [slider = window->background_zoom] { return double(slider->value()); };
        } else {
            auto* combo = qobject_cast<QComboBox*>(
                window->control(control == QLatin1String("content dropdown") ? QStringLiteral("bike")
                                                                             : QStringLiteral("front_brake")));
            // A wheel turn down moves to the next entry, so at least two are needed, starting from
            // the first.
            QVERIFY(combo->count() >= 2);
            combo->setCurrentIndex(0);
            target = combo;
            value = [combo] { return double(combo->currentIndex()); };
        }
        QScrollArea* area = nullptr;
        // Climbs from the control to the nearest scroll area around it, the one a passed-on wheel
        // turn would reach.
        for (QWidget* up = target->parentWidget(); up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea*>(up);
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY2(bar->maximum() > 0, "the page must be taller than the window");
        // Starts at the top, so a turn down has room to move the page.
        bar->setValue(0);
        const auto turn_down = [target] {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            // An angle of -120 is one notch towards the user. The event goes straight to the
            // control, and Qt hands it on to the parent widgets if the control ignores it, which
            // is how the page gets to scroll.
            QWheelEvent notch(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &notch);
        };

        const double before = value();
        turn_down();
        QCOMPARE(value(), before);
        // The page moved and the value did not, and the turn must not have given the control the
        // focus either.
        QVERIFY(bar->value() > 0);
        QVERIFY(!target->hasFocus());

        const int scrolled = bar->value();
        target->setFocus();
        QVERIFY(target->hasFocus());
        turn_down();
        QVERIFY2(value() != before, qPrintable(QString::number(value())));
        // With the focus on the control the same notch changes the value and is used up there, so
        // the page stays where it was.
        QCOMPARE(bar->value(), scrolled);
    }

    void camera_page_layout_and_defaults()
    {
        auto window = make_window();
        QStringList keys;
        for (const auto& [key, panel] : window->camera_controls)
            keys.append(key);
        QCOMPARE(keys, QStringList({QStringLiteral("field_of_view"), QStringLiteral("first_person_height"),
                                    QStringLiteral("first_person_angle"), QStringLiteral("third_person_height"),
                                    QStringLiteral("third_person_distance")}));
        // For each key: the default value, then its row and column in the grid. Row 0 holds the
        // headings.
        const QList<std::pair<const char*, std::tuple<double, int, int>>> expected = {
            {"field_of_view", {90, 1, 0}},       {"first_person_height", {0.5, 2, 0}},
            {"first_person_angle", {15, 3, 0}},  {"third_person_height", {10, 1, 1}},
            {"third_person_distance", {20, 2, 1}}};
        QGridLayout* grid = nullptr;
        for (const auto& [key, want] : expected) {
            NumericPanel* panel = window->camera_control(QString::fromLatin1(key));
            QCOMPARE(panel->spin->value(), std::get<0>(want));
            QCOMPARE(panel->slider->value(), slider_position(std::get<0>(want), panel->scale_min, panel->scale_max));
            // A camera panel sits in a cell widget of its own, and it is this cell that the grid
            // places, so the search goes up two levels.
            QWidget* cell = panel->parentWidget();
            grid = qobject_cast<QGridLayout*>(cell->parentWidget()->layout());
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(cell), &row, &column, &rows, &columns);
            QCOMPARE(std::make_pair(row, column), std::make_pair(std::get<1>(want), std::get<2>(want)));
        }
        QCOMPARE(window->camera_control(QStringLiteral("field_of_view"))->spin->text(), QStringLiteral("90.00"));
        // Uses the grid left over from the last round of the loop. The second column has two
        // fields against three in the first, so its last place is empty.
        QVERIFY(!grid->itemAtPosition(3, 1));
        window->load_camera_from_game(); // start-up's later steps wrote over the status
        QCOMPARE(grid->columnStretch(0), grid->columnStretch(1));
        QCOMPARE(qobject_cast<QLabel*>(grid->itemAtPosition(0, 1)->widget())->text(), QStringLiteral("3RD PERSON"));
        QCOMPARE(window->status->text(), QStringLiteral("MX Simulator config not found; camera settings are not connected yet"));
        // Building the page stored nothing.
        QVERIFY(!QFileInfo::exists(home->where().PREFS));
    }

    void camera_values_come_from_config_then_preferences_then_defaults_data()
    {
        QTest::addColumn<QByteArray>("config");       // empty: no file
        QTest::addColumn<QByteArray>("preferences");  // empty: no file
        QTest::addColumn<QList<double>>("shown");     // in table order
        QTest::addColumn<QString>("status");
        const QString loaded = QStringLiteral("Camera settings loaded from MX Simulator config");
        const QString missing = QStringLiteral("MX Simulator config not found; camera settings are not connected yet");
        // Blanks around the key and the value and the carriage return at the line's end are
        // dropped. Keys missing from the file fall back to their defaults.
        QTest::newRow("only fov in config") << QByteArray("a=1\r\n  fov = 75 \r\n") << QByteArray()
                                            << QList<double>{75, 0.5, 15, 10, 20} << loaded;
        // Shows the three sources at once: fov 100 from the config beats the stored 80, the angle
        // 30.5 comes from the preferences, and the first-person height is the default 0.5. The
        // byte order mark must not hide the first key.
        QTest::newRow("config over preferences")
            << QByteArray("\xEF\xBB\xBF" "fov=100\nthird_person_distance=30\n")
            << QByteArray("{\"camera_field_of_view\": 80, \"camera_first_person_angle\": 30.5}")
            << QList<double>{100, 0.5, 30.5, 10, 30} << loaded;
        // Text counts as a value that is present: "abc" reads as 0 and is raised to the minimum,
        // 10, and the default of 90 is not used.
        QTest::newRow("preferences without config")
            << QByteArray() << QByteArray("{\"camera_third_person_height\": 4.25, \"camera_field_of_view\": \"abc\"}")
            << QList<double>{10, 0.5, 15, 4.25, 20} << missing;
        // A boolean or a null, unlike text, is passed over, so the defaults 90 and 0.5 appear.
        QTest::newRow("wrong preference types count as absent")
            << QByteArray() << QByteArray("{\"camera_field_of_view\": true, \"camera_first_person_height\": null}")
            << QList<double>{90, 0.5, 15, 10, 20} << missing;
        QTest::newRow("text fov raised to minimum") << QByteArray("fov=abc\n") << QByteArray()
                                                    << QList<double>{10, 0.5, 15, 10, 20} << loaded;
        QTest::newRow("large fov held") << QByteArray("fov=400\n") << QByteArray()
                                        << QList<double>{170, 0.5, 15, 10, 20} << loaded;
        // Both values are rounded to two decimals, and the last line is read although no line
        // break ends it.
        QTest::newRow("fov rounded") << QByteArray("fov=75.456\nfirst_person_height=0.126") << QByteArray()
                                     << QList<double>{75.46, 0.13, 15, 10, 20} << loaded;
    }

    void camera_values_come_from_config_then_preferences_then_defaults()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, preferences);
        QFETCH(QList<double>, shown);
        QFETCH(QString, status);
        // An empty column leaves the file out altogether, which is a different case from an empty
        // file.
        if (!config.isEmpty())
            write_file(home->where().CONFIG, config);
        if (!preferences.isEmpty())
            write_file(home->where().PREFS, preferences);
        auto window = make_window();
        QList<double> values;
        for (const auto& [key, panel] : window->camera_controls) {
            values.append(panel->spin->value());
            // The slider must follow a loaded value as well, on the panel's own scale.
            QCOMPARE(panel->slider->value(), slider_position(panel->spin->value(), panel->scale_min, panel->scale_max));
        }
        QCOMPARE(values, shown);
        window->load_camera_from_game(); // again, for the status that later start-up steps replaced
        // The status tells where the values came from: stored preferences still count as "config
        // not found" when the config file is missing.
        QCOMPARE(window->status->text(), status);
        // Loading stores no preference.
        QCOMPARE(read_file(home->where().PREFS), preferences);
        if (!config.isEmpty())
            QCOMPARE(read_file(home->where().CONFIG), config);
    }

    void a_folder_in_place_of_the_config_counts_as_missing()
    {
        // Something does exist at the config's path, but it can't be read as a file, so the field
        // of view stays at its default.
        QDir().mkpath(home->where().CONFIG);
        auto window = make_window();
        window->load_camera_from_game();
        QCOMPARE(window->camera_control(QStringLiteral("field_of_view"))->spin->value(), 90.0);
        QCOMPARE(window->status->text(), QStringLiteral("MX Simulator config not found; camera settings are not connected yet"));
    }

    void every_camera_change_is_stored_at_once()
    {
        write_file(home->where().CONFIG, "fov=75\n");
        auto window = make_window();
        window->show();
        window->switch_tab(2);
        QTest::mouseClick(window->camera_controls_button, Qt::LeftButton);
        QDoubleSpinBox* fov = window->camera_control(QStringLiteral("field_of_view"))->spin;
        // The box shows 75 from the config, so its text is selected for the typed digits to
        // replace it.
        fov->selectAll();
        QTest::keyClicks(fov, QStringLiteral("92.5"));
        QCOMPARE(fov->value(), 92.5);
        // The box still has the focus here: the value is stored while typing, without waiting for
        // Return or for the field to be left.
        QCOMPARE(window->pref_number("camera_field_of_view"), std::optional<double>(92.5));
        QVERIFY(read_file(home->where().PREFS).contains("\"camera_field_of_view\": 92.5"));
        // Camera changes go to the preferences, and the simulator's config is left exactly as it
        // was.
        QCOMPARE(read_file(home->where().CONFIG), QByteArray("fov=75\n"));

        // One step covers the whole 0-1 range; the slider steps are stored as well.
        NumericPanel* height = window->camera_control(QStringLiteral("first_person_height"));
        height->spin->stepUp();
        // The step is 1.0 and the start 0.5, so the sum of 1.5 is held at the maximum.
        QCOMPARE(height->spin->value(), 1.0);
        QCOMPARE(window->pref_number("camera_first_person_height"), std::optional<double>(1.0));
        height->slider->setValue(333);
        // Position 333 means 0.333, and what gets stored is the rounded value, not the raw slider
        // position.
        QCOMPARE(window->pref_number("camera_first_person_height"), std::optional<double>(0.33));
        QVERIFY(read_file(home->where().PREFS).contains("\"camera_first_person_height\": 0.33"));
        QCOMPARE(read_file(home->where().CONFIG), QByteArray("fov=75\n"));
    }
};

// The .moc file below belongs to the Q_OBJECT class in this source file and has to be included
// after it.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
