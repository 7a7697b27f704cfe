/*
 * Checks the window's style sheet at three levels: the template text, the finished sheet for a
 * given accent, and the pixels and palettes that result. Most sheet cases build a window over
 * stored preferences, change the accent directly or through a scripted colour dialog, and compare
 * the window's sheet with one assembled separately from the template, along with what reached the
 * disk. The last cases grab widgets under different native styles and open the standard dialogs to
 * look for parts the sheet leaves unstyled or hard to read.
 */
#include "gamefiles/tables.h"
#include "testkit.h"
#include "window/dialogs.h"
#include "window/prefs.h"
#include "window/rigbay.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCompleter>
#include <QHash>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>


// The window's one style sheet and the accent colour that runs through it.
class TestTheme : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Made anew with the home before every case and every data row. Windows are locals of the test
    // functions, so they are gone before cleanup() drops the script and then the home.
    std::unique_ptr<ScriptedSeam> seam;

    // Relies on the sheet holding one rule per line. Empty lines are dropped, so a line end after
    // the last rule adds no entry, and rule n stands at index n - 1.
    static QStringList rules(const QString& sheet)
    {
        return sheet.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The sheet as the template gives it for this accent, worked out here on its own.
    static QString expected_sheet(const QString& accent, const QString& primary_text)
    {
        // Neither placeholder contains the other, so the order of the two replacements does not
        // matter. The native parts are appended afterwards, which means a placeholder inside them
        // would stay as it is.
        QString sheet = Rigbay::theme_template();
        sheet.replace(QStringLiteral("ACCENT"), accent);
        sheet.replace(QStringLiteral("PRIMARY_TEXT"), primary_text);
        return sheet + Rigbay::native_parts_sheet();
    }

    // Reads the file and not the window's memory, so a match proves that a save took place. A
    // missing or non-text accent gives a null string.
    QString stored_accent() const
    {
        const auto stored = parse_prefs(read_file(home->where().PREFS));
        return stored.contains("accent") && stored["accent"].is_string()
            ? QString::fromStdString(stored["accent"].get<std::string>())
            : QString();
    }

    // Null and empty differ here: a null array leaves the home without a preferences file, while
    // an empty one would write an empty file. The caller owns the window.
    std::unique_ptr<Rigbay> start_with(const QByteArray& prefs_file)
    {
        if (!prefs_file.isNull())
            write_file(home->where().PREFS, prefs_file);
        auto window = std::make_unique<Rigbay>();
        window->show();
        return window;
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
    }

    void cleanup()
    {
        // The list belongs to the seam, so it has to be read before the reset below.
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        seam.reset();
        home.reset();
    }

    void template_carries_the_placeholders_in_their_rules()
    {
        const QStringList all = rules(Rigbay::theme_template());
        QCOMPARE(all.size(), 65);
        // Rule number (from 1) to the number of accent places in it.
        const QMap<int, int> accent_places{{9, 1},  {12, 1}, {14, 2}, {15, 1}, {17, 1}, {18, 1},
                                           {28, 1}, {30, 1}, {32, 1}, {49, 1}, {51, 1}, {52, 1}};
        // Rules missing from the map are expected to hold no accent, so a placeholder that strays
        // into another rule fails as well. Rule 14 counts two, one for its background and one for
        // its border.
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].count(QStringLiteral("ACCENT")), accent_places.value(i + 1, 0));
            QCOMPARE(all[i].count(QStringLiteral("PRIMARY_TEXT")), i + 1 == 14 ? 1 : 0);
            // One opening brace per line and the same ending everywhere keep a line equal to a
            // rule, which the numbering in these cases depends on.
            QVERIFY2(all[i].count(QLatin1Char('{')) == 1 && all[i].endsWith(QStringLiteral("; }")),
                     qPrintable(all[i]));
        }
    }

    void template_rules_read_as_written_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("rule");
        QTest::newRow("base") << 1 << "QWidget { color: #eef0f3; font-family: 'Segoe UI'; font-size: 16px; }";
        QTest::newRow("root") << 2 << "QMainWindow, QWidget#rigbayRoot { background: #0c0e12; }";
        QTest::newRow("transparent containers")
            << 3
            << "QStackedWidget, QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: "
               "transparent; }";
        QTest::newRow("section") << 9
                                 << "QLabel#section { color: ACCENT; font-family: 'Arial Black'; font-weight: 900; "
                                    "font-size: 19px; margin-top: 16px; }";
        QTest::newRow("button") << 11
                                << "QPushButton { background: #1b2028; border: 1px solid #303845; border-radius: 9px; "
                                   "padding: 11px 16px; font-weight: 800; font-size: 15px; color: #e8edf4; }";
        QTest::newRow("primary") << 14
                                 << "QPushButton[kind='primary'] { background: ACCENT; color: PRIMARY_TEXT; border: "
                                    "1px solid ACCENT; }";
        QTest::newRow("menu")
            << 17
            << "QPushButton[kind='menu'] { text-align: left; font-family: 'Arial Black'; font-style: italic; "
               "font-size: 28px; font-weight: 900; letter-spacing: 1px; background: rgba(12,19,30,242); border: 1px "
               "solid rgba(86,113,141,150); border-left: 6px solid ACCENT; border-radius: 8px; padding: 17px 25px; "
               "color: #ffffff; }";
        QTest::newRow("menu page") << 20 << "QWidget#mainMenuPage { background: transparent; }";
        QTest::newRow("active nav")
            << 23
            << "QPushButton[kind='nav'][active='true'] { background: #1a222d; color: #f5f9ff; border: 1px solid "
               "#34475a; border-bottom: 3px solid #078BFF; }";
        QTest::newRow("active preset") << 30 << "QPushButton[kind='preset'][active='true'] { border: 2px solid ACCENT; }";
        QTest::newRow("focus") << 32 << "QLineEdit:focus, QComboBox:focus, QDoubleSpinBox:focus { border-color: ACCENT; }";
        QTest::newRow("profile tab")
            << 37
            << "QTabWidget#profileTabs QTabBar::tab:selected { background: #20364c; color: #ffffff; border-bottom: 3px "
               "solid #078bff; }";
        QTest::newRow("action bar")
            << 50 << "QFrame#actionBar { background: rgba(17,21,27,245); border: 1px solid #303a47; border-radius: 12px; }";
        QTest::newRow("selected card")
            << 51 << "QFrame#setupCard[selected='true'] { border: 1px solid ACCENT; background: rgba(22,30,39,245); }";
        QTest::newRow("select disabled")
            << 56 << "QPushButton[kind='select']:disabled { background: #243e56; color: #a9c8e6; border-color: #375776; }";
        QTest::newRow("last") << 65 << "QMessageBox QPushButton { color: #f2f5fa; }";
    }

    void template_rules_read_as_written()
    {
        QFETCH(int, number);
        QFETCH(QString, rule);
        // value() gives an empty string for a number past the end, so a sheet that is too short
        // fails the comparison instead of stopping the program.
        QCOMPARE(rules(Rigbay::theme_template()).value(number - 1), rule);
    }

    void sheet_is_the_template_with_the_accent_data()
    {
        QTest::addColumn<QByteArray>("prefs_file"); // null: no file
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("primary_text");
        const QString dark = QStringLiteral("#101216");
        const QString light = QStringLiteral("#ffffff");
        QTest::newRow("no preferences: orange") << QByteArray() << color_named(QStringLiteral("Orange")) << dark;
        // Every colour of the table gets a row. Of these only White and Orange carry dark text on
        // the primary button; the others use white text.
        for (const auto& [name, colour] : COLORS) {
            const bool dark_text = name == QLatin1String("White") || name == QLatin1String("Orange");
            QTest::newRow(qPrintable(name)) << (QByteArray("{\"accent\": \"") + colour.toUtf8() + "\"}") << colour
                                            << (dark_text ? dark : light);
        }
        QTest::newRow("free colour") << QByteArray("{\"accent\": \"#12ab34\"}") << QStringLiteral("#12ab34") << light;
        QTest::newRow("picked white") << QByteArray("{\"accent\": \"#ffffff\"}") << QStringLiteral("#ffffff") << dark;
        QTest::newRow("picked orange") << QByteArray("{\"accent\": \"#f97316\"}") << QStringLiteral("#f97316") << dark;
        // The accent keeps the letter case it was stored with, while the choice of text colour
        // ignores case.
        QTest::newRow("white in mixed case") << QByteArray("{\"accent\": \"#FfFfFf\"}") << QStringLiteral("#FfFfFf")
                                             << dark;
        // One step of blue away from orange, 0x17 against 0x16, and the text is light again: the
        // match is exact, not a measure of closeness or brightness.
        QTest::newRow("near orange") << QByteArray("{\"accent\": \"#f97317\"}") << QStringLiteral("#f97317") << light;
        // Text is not checked for being a colour; "sunset" goes into the sheet as it stands and
        // gets the light text.
        QTest::newRow("not a colour stays as stored")
            << QByteArray("{\"accent\": \"sunset\"}") << QStringLiteral("sunset") << light;
        // A number cannot serve as an accent, so the window falls back to orange.
        QTest::newRow("not a text: orange") << QByteArray("{\"accent\": 5}") << QStringLiteral("#F97316") << dark;
    }

    void sheet_is_the_template_with_the_accent()
    {
        QFETCH(QByteArray, prefs_file);
        QFETCH(QString, accent);
        QFETCH(QString, primary_text);
        auto window = start_with(prefs_file);
        QCOMPARE(window->accent, accent);
        QCOMPARE(window->styleSheet(), expected_sheet(accent, primary_text));
        // Rule 14 is written out here because expected_sheet() starts from the same template and
        // would follow a mistake in it. Both accent places and the text colour have to be filled.
        QCOMPARE(rules(window->styleSheet()).value(13),
                 QStringLiteral("QPushButton[kind='primary'] { background: %1; color: %2; border: 1px solid %1; }")
                     .arg(accent, primary_text));
        // Start-up applies the sheet without writing the preferences.
        QCOMPARE(read_file(home->where().PREFS), prefs_file.isNull() ? QByteArray() : prefs_file);
    }

    void set_accent_stores_saves_and_restyles()
    {
        auto window = start_with(QByteArray());
        // The window owns the label through its central widget. The object name makes the
        // "QLabel#section" rule apply, so its text colour shows which accent is in force.
        auto* heading = new QLabel(QStringLiteral("HEADING"), window->centralWidget());
        heading->setObjectName(QStringLiteral("section"));
        heading->show();
        // Retried because the colour is known only once the label has been polished with the
        // sheet.
        QTRY_COMPARE(heading->palette().color(QPalette::WindowText), QColor(QStringLiteral("#F97316")));

        window->set_accent(QStringLiteral("#A855F7"));
        QCOMPARE(window->accent, QStringLiteral("#A855F7"));
        QCOMPARE(stored_accent(), QStringLiteral("#A855F7"));
        QCOMPARE(window->styleSheet(), expected_sheet(QStringLiteral("#A855F7"), QStringLiteral("#ffffff")));
        // Widgets already shown take the new colour at once.
        QTRY_COMPARE(heading->palette().color(QPalette::WindowText), QColor(QStringLiteral("#A855F7")));
        // This button's text is white under the new accent; only parts whose rules name the accent
        // follow it.
        QTRY_COMPARE(window->home_button->palette().color(QPalette::ButtonText), QColor(QStringLiteral("#ffffff")));

        // The same colour again still writes the file and applies the sheet.
        QFile::remove(home->where().PREFS);
        // With the file and the sheet both gone, a set_accent() that returned early for an
        // unchanged colour would fail the two checks below.
        window->setStyleSheet(QString());
        window->set_accent(QStringLiteral("#A855F7"));
        QCOMPARE(stored_accent(), QStringLiteral("#A855F7"));
        QCOMPARE(window->styleSheet(), expected_sheet(QStringLiteral("#A855F7"), QStringLiteral("#ffffff")));
        QVERIFY(seam->shown.isEmpty());
    }

    void set_accent_ends_quietly_when_the_preferences_cannot_be_written()
    {
        auto window = start_with(QByteArray());
        const QString before = window->styleSheet();
        // A folder where the preferences file should go: the write fails.
        QVERIFY(QDir().mkpath(home->where().PREFS));
        // The new accent reaches the window and its preferences in memory before the save fails.
        // The sheet is left alone, so the screen still shows the old colour, and no dialog reports
        // the failure.
        window->set_accent(QStringLiteral("#22C55E"));
        QCOMPARE(window->accent, QStringLiteral("#22C55E"));
        QCOMPARE(QString::fromStdString(window->prefs["accent"].get<std::string>()), QStringLiteral("#22C55E"));
        QCOMPARE(window->styleSheet(), before);
        QVERIFY(seam->shown.isEmpty());
    }

    void custom_color_picks_an_accent_data()
    {
        QTest::addColumn<QColor>("picked");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("primary_text");
        QTest::newRow("pure white") << QColor(255, 255, 255) << QStringLiteral("#ffffff") << QStringLiteral("#101216");
        QTest::newRow("exactly orange") << QColor(0xf9, 0x73, 0x16) << QStringLiteral("#f97316")
                                        << QStringLiteral("#101216");
        QTest::newRow("any other") << QColor(0x12, 0xab, 0x34) << QStringLiteral("#12ab34") << QStringLiteral("#ffffff");
        // Each channel becomes two hex digits, so 1, 2, 3 gives 010203, and the alpha of 100
        // leaves no trace.
        QTest::newRow("alpha is dropped") << QColor(1, 2, 3, 100) << QStringLiteral("#010203") << QStringLiteral("#ffffff");
    }

    void custom_color_picks_an_accent()
    {
        QFETCH(QColor, picked);
        QFETCH(QString, accent);
        QFETCH(QString, primary_text);
        auto window = start_with(QByteArray("{\"accent\": \"#078BFF\"}"));
        // The answer must be queued before the call, because the dialog is answered from the
        // script while custom_color() runs.
        seam->colors.push_back(picked);
        window->custom_color();
        QCOMPARE(seam->shown.size(), 1);
        QCOMPARE(seam->shown.first().kind, QStringLiteral("color"));
        QCOMPARE(seam->shown.first().title, QStringLiteral("Choose Rigbay Color"));
        // Lower case although the file says #078BFF: the text has the form in which QColor::name()
        // writes a colour.
        QCOMPARE(seam->shown.first().text, QStringLiteral("#078bff")); // starts at the current accent
        QCOMPARE(window->accent, accent);
        QCOMPARE(stored_accent(), accent);
        QCOMPARE(window->styleSheet(), expected_sheet(accent, primary_text));
    }

    void cancelled_colour_dialog_changes_nothing()
    {
        const QByteArray stored("{\"accent\": \"#06B6D4\"}");
        auto window = start_with(stored);
        const QString before = window->styleSheet();
        // An invalid colour is what a cancelled colour dialog returns.
        seam->colors.push_back(QColor());
        window->custom_color();
        QCOMPARE(seam->shown.size(), 1);
        QCOMPARE(window->accent, QStringLiteral("#06B6D4"));
        QCOMPARE(window->styleSheet(), before);
        // Comparing bytes also catches a save of the same value, since saving would rewrite this
        // single line in the indented form with CRLF.
        QCOMPARE(read_file(home->where().PREFS), stored);
    }

    // Where two colours alternate like a chessboard over a 4 x 2 block of pixels: the dither a
    // native style fills an unstyled scroll bar track with. Empty when there is none.
    static QString dither_in(const QImage& image)
    {
        // The bounds leave room for three more columns and one more row. An image smaller than 4 x
        // 2 is never read and counts as having no dither.
        for (int y = 0; y + 1 < image.height(); ++y)
            for (int x = 0; x + 3 < image.width(); ++x) {
                // The first two pixels of the block set the pair of colours. Equal neighbours
                // cannot alternate, so flat areas are passed over at once.
                const QRgb a = image.pixel(x, y), b = image.pixel(x + 1, y);
                if (a == b)
                    continue;
                bool chess = true;
                // For i from 0 to 3 the upper row must read a, b, a, b and the lower row b, a, b,
                // a. The shifted second row tells a dither from plain vertical stripes.
                for (int i = 0; i < 4 && chess; ++i)
                    chess = image.pixel(x + i, y) == (i % 2 ? b : a) && image.pixel(x + i, y + 1) == (i % 2 ? a : b);
                if (chess)
                    return QStringLiteral("%1 and %2 at %3,%4").arg(QColor(a).name(), QColor(b).name()).arg(x).arg(y);
            }
        return {};
    }

    // The colour most pixels of an image have.
    static QColor main_colour(const QImage& image)
    {
        QHash<QRgb, int> count;
        // The mask drops alpha, so pixels that differ only in transparency count as one colour.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++count[image.pixel(x, y) & 0xffffff];
        // Starts from black with black's own count, so another colour must beat that. An image
        // without pixels gives black; among equal counts the hash order decides.
        QRgb most = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > count.value(most, 0))
                most = it.key();
        return QColor(most);
    }

    void the_dark_look_holds_under_the_native_styles_data()
    {
        QTest::addColumn<QString>("style"); // empty: the platform's default
        QTest::newRow("default") << QString();
        QTest::newRow("windows") << QStringLiteral("windows");
    }

    // Under the platform's style and under the Windows one, the scroll bars of the pages (their
    // tracks too) and the searchable dropdown's list of matches are drawn in the window's look.
    void the_dark_look_holds_under_the_native_styles()
    {
        QFETCH(QString, style);
        // The name is kept, not the pointer: the application owns its style and deletes it when
        // another is set, so the old one has to be created again.
        const QString before = QApplication::style()->name();
        if (!style.isEmpty())
            QApplication::setStyle(QStyleFactory::create(style));
        // Runs even when a QVERIFY below returns early, so later cases do not inherit the style.
        // It is declared before the window and therefore acts after the window is gone.
        const auto put_back = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
        // Forty setups give a list long enough to scroll; a page without a visible scroll bar is
        // reported as a fault further down.
        for (int i = 0; i < 40; ++i)
            write_file(home->where().SETUPS + QStringLiteral("/setup %1.txt").arg(i), "bike=yz450f\n");
        auto window = start_with(QByteArray());
        window->resize(1320, 850);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // Faults are collected and judged once at the end, so a single run names every page and
        // part that falls out of the look.
        QStringList faults;
        for (int page : {0, 1, 4}) {
            window->switch_tab(page);
            QCoreApplication::processEvents();
            // The second pass lets work queued by the first, such as a late layout, finish before
            // the bars are grabbed.
            QCoreApplication::processEvents();
            int bars = 0;
            for (QScrollBar* bar : window->stack->currentWidget()->findChildren<QScrollBar*>()) {
                if (!bar->isVisible())
                    continue;
                ++bars;
                const QImage drawn = bar->grab().toImage();
                if (const QString dither = dither_in(drawn); !dither.isEmpty())
                    faults << QStringLiteral("page %1: a dither of %2").arg(page).arg(dither);
            }
            // Without this a page that shows no bar would pass with nothing examined.
            if (bars == 0)
                faults << QStringLiteral("page %1 shows no scroll bar").arg(page);
        }

        // The bike dropdown, typed into as a player does: its list of matches.
        window->switch_tab(1);
        auto* bike = qobject_cast<QComboBox*>(window->control(QStringLiteral("bike")));
        QVERIFY(bike && bike->completer());
        // Keyboard focus needs an active window. The keys below go to the native window, not to
        // the field, so they reach the field by way of focus as real typing does.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        bike->lineEdit()->setFocus();
        // Removes the current bike's name, so the matches are for "cr" alone.
        bike->lineEdit()->clear();
        QTest::keyClick(window->windowHandle(), 'c');
        QTest::keyClick(window->windowHandle(), 'r');
        QAbstractItemView* popup = bike->completer()->popup();
        // The list opens in response to the typed text and may take a few turns of the event loop.
        QTRY_VERIFY(popup->isVisible());
        const QImage list = popup->grab().toImage();
        // The background is judged by the most frequent colour, because the text and its smoothed
        // edges bring other colours into the picture.
        if (main_colour(list) != QColor(QStringLiteral("#202630")))
            faults << QStringLiteral("the dropdown's matches on %1").arg(main_colour(list).name());
        // Polishing puts the sheet's values into the palette and the font; read earlier, both
        // could still hold the native style's values.
        popup->ensurePolished();
        if (popup->palette().color(QPalette::Text) != QColor(Qt::white))
            faults << QStringLiteral("the matches in %1").arg(popup->palette().color(QPalette::Text).name());
        // Sixteen pixels is the size the template's first rule gives every widget, so another size
        // means that the sheet does not reach the list.
        if (popup->font().pixelSize() != 16)
            faults << QStringLiteral("the matches at %1 px").arg(popup->font().pixelSize());
        // The list scrolls only when it has more matches than fit, so a hidden bar is no fault
        // here.
        if (QScrollBar* bar = popup->verticalScrollBar(); bar->isVisible())
            if (const QString dither = dither_in(bar->grab().toImage()); !dither.isEmpty())
                faults << QStringLiteral("the matches' scroll bar: a dither of %1").arg(dither);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The standard dialogs over the window (Qt's own where the platform has none): the file and
    // colour choosers, the one-line text input and the item choice. Every list, field and label,
    // the question above a field included, shows its text with enough contrast.
    void standard_dialogs_are_readable_under_the_window_sheet_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("file chooser") << "file";
        QTest::newRow("colour picker") << "colour";
        QTest::newRow("text input") << "text";
        QTest::newRow("item choice") << "item";
    }

    void standard_dialogs_are_readable_under_the_window_sheet()
    {
        QFETCH(QString, dialog);
        write_file(home->home + QStringLiteral("/Pictures/track day.png"), "x");
        // White is the hardest accent for this check: light text on an area filled with the accent
        // would vanish.
        auto window = start_with("{\"accent\": \"#FFFFFF\"}");
        // Declared after the window, so the dialog is destroyed first and takes itself off its
        // parent's list. In the other order the parent would delete it and this pointer would
        // delete it again.
        std::unique_ptr<QDialog> shown;
        if (dialog == QLatin1String("file")) {
            QFileDialog* files = make_open_file_dialog(window.get(), QStringLiteral("Choose rigbay background"),
                                                       home->home, QStringLiteral("Images (*.jpg *.jpeg *.png *.webp)"));
            shown.reset(files);
            // Set before the dialog is shown. A native chooser has no Qt widgets inside, which
            // would leave nothing for the readability check to look at.
            files->setOption(QFileDialog::DontUseNativeDialog);
            QCOMPARE(files->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(files->windowTitle(), QStringLiteral("Choose rigbay background"));
        } else if (dialog == QLatin1String("colour")) {
            QColorDialog* colors = make_color_dialog(window.get(), QColor("#F97316"), QStringLiteral("Choose Rigbay Color"));
            shown.reset(colors);
            colors->setOption(QColorDialog::DontUseNativeDialog);
            QCOMPARE(colors->currentColor(), QColor("#F97316"));
            QCOMPARE(colors->windowTitle(), QStringLiteral("Choose Rigbay Color"));
        } else if (dialog == QLatin1String("text")) {
            QInputDialog* text = make_text_dialog(window.get(), QStringLiteral("Setup Title"),
                                                  QStringLiteral("Public setup title:"), QStringLiteral("Sand race"));
            shown.reset(text);
            QCOMPARE(text->inputMode(), QInputDialog::TextInput);
            QCOMPARE(text->textValue(), QStringLiteral("Sand race"));
            QCOMPARE(text->labelText(), QStringLiteral("Public setup title:"));
        } else {
            const QStringList setups = {QStringLiteral("race"), QStringLiteral("sand"), QStringLiteral("mud")};
            QInputDialog* items = make_item_dialog(window.get(), QStringLiteral("Upload Setup"),
                                                   QStringLiteral("Choose a setup from My Setups:"), setups, 1);
            shown.reset(items);
            QCOMPARE(items->comboBoxItems(), setups);
            QVERIFY(!items->isComboBoxEditable());
            // The start index of 1 counts from zero, so it selects the second item.
            QCOMPARE(items->textValue(), QStringLiteral("sand"));
        }
        // The window must be the parent, since a style sheet passes down to child widgets and
        // dialogs and would not reach a parentless one.
        QCOMPARE(shown->parentWidget(), window.get());
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        if (dialog == QLatin1String("file")) {
            int views = 0;
            // Adds one for each visible view; hidden ones, such as a closed completer's list, do
            // not count.
            for (QAbstractItemView* view : shown->findChildren<QAbstractItemView*>())
                views += view->isVisible();
            QVERIFY(views >= 2); // the places and the files
        }
        const QStringList faults = unreadable_parts(shown.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
