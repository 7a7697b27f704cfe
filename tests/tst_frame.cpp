/*
 * Drives a real window through QtTest and compares what a user would see: the current page of the
 * stack, the chrome around it and the recorded navigation history. Before each test row init()
 * builds a temporary home, a scripted seam and a window in that order, and cleanup() takes them
 * down in reverse. Most steps go through click(), which refuses a hidden button, while a few tests
 * call the window's own methods or send events to its native handle. Dialogs, browser addresses
 * and requests to move or resize the window are read back from the seam's lists and counters.
 * Slots ending in _data supply the rows for the test of the same name.
 */
#include "testkit.h"
#include "window/chrome.h"
#include "window/rigbay.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>
#include <QtTest>
#include <memory>

// The window's frame as a user meets it: title bar, main menu, pages, HOME and BACK.
class TestFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;
    // Declared after the home and the seam, so it is destroyed before them even if cleanup() never
    // gets to reset it.
    std::unique_ptr<Rigbay> window;
    QList<int> history_when_built; // before the first turn of the event loop
    // Taken at the same moment as the history above, so the two describe one state.
    QWidget* page_when_built = nullptr;

    // Looks through all descendants of the window, hidden ones included, for an exact match of the
    // text. It never returns null: a missing or doubled label ends the whole test program through
    // qFatal, so callers use the result unchecked.
    QPushButton* find_button(const QString& text) const
    {
        QPushButton* found = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text) {
                // The search goes on after the first hit only to catch a second one. Without this,
                // a test could press whichever of two equal buttons happened to come first.
                if (found)
                    qFatal("two buttons read %s", qPrintable(text));
                found = b;
            }
        if (!found)
            qFatal("no button reads %s", qPrintable(text));
        return found;
    }

    // The window buttons carry an icon and no text, so the tool tip is what tells them apart. The
    // first match wins. A tip that matches nothing ends the program, which is why no return
    // follows qFatal.
    QPushButton* window_button(const QString& tool_tip) const
    {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->toolTip() == tool_tip)
                return b;
        qFatal("no window button %s", qPrintable(tool_tip));
    }

    // Clicks a button the way a user can: only while it is on screen.
    static bool click(QPushButton* b)
    {
        // QTest sends the click straight to the widget and would reach a hidden button too.
        // Returning false lets the caller's QVERIFY fail at the step that could not have been
        // done.
        if (!b->isVisible())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }

    // Compares the widget itself and not an index, so it holds wherever the menu stands in the
    // stack.
    bool on_menu() const { return window->stack->currentWidget() == window->main_menu; }

    // Every piece of chrome that a page shows and the main menu hides.
    QList<QWidget*> page_chrome() const
    {
        // The tests only ask whether each of these is visible, so their order has no meaning. The
        // status label is left out on purpose: it stays hidden even on a page that shows the
        // footer.
        QList<QWidget*> chrome{window->home_button, window->footer_frame, window->back_button};
        chrome += window->selection_widgets;
        return chrome;
    }

    // Turns {-1, 0, 2} into "-1,0,2", the form the data rows use. An empty history gives an empty
    // string, which equals the "" in those rows.
    static QString history_text(const QList<int>& history)
    {
        QStringList parts;
        for (int entry : history)
            parts.append(QString::number(entry));
        return parts.join(QLatin1Char(','));
    }

private slots:
    // QtTest runs this before every test and every data row, so no row sees the pages, history or
    // dialogs of another. If a check in here fails, the test itself is not run.
    void init()
    {
        home = std::make_unique<TempHome>();
        // The seam has to stand before the window is built, so that it also covers what the
        // constructor does.
        seam = std::make_unique<ScriptedSeam>();
        window = std::make_unique<Rigbay>();
        // Both values must be read before show() and the wait below. Those run the event loop, and
        // its first turn empties the history.
        history_when_built = window->_navigation_history;
        page_when_built = window->stack->currentWidget();
        // The edge rows are written for this size, and the checks that compare against half of the
        // window's width lean on it as well.
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Polls until the start-up entry is gone. The tests rely on it: an expected history such
        // as {-1} is only right when counting begins from an empty list.
        QTRY_VERIFY(window->_navigation_history.isEmpty());
    }

    void cleanup()
    {
        // The window goes first, while the seam is still there to note anything asked for during
        // its destruction. Only then is the unanswered list final and worth checking.
        window.reset();
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        seam.reset();
        home.reset();
    }

    void start_up_shows_the_main_menu_with_an_empty_history()
    {
        // The build records the library it leaves; the first turn of the event loop forgets it.
        QCOMPARE(history_when_built, QList<int>({0}));
        QCOMPARE(page_when_built, window->main_menu);
        QVERIFY(window->_navigation_history.isEmpty());
        QVERIFY(on_menu());
        // Indexes 0 to 5 belong to the six sections and 6 to the main menu. The other tests name
        // pages by these numbers, so a page inserted in between would shift them all.
        QCOMPARE(window->stack->count(), 7);
        QCOMPARE(window->stack->indexOf(window->main_menu), 6);

        for (QWidget* w : page_chrome())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        QVERIFY(window->rigbay_logo->isVisible());
        // The logo has this backing on the main menu only. On a page its style sheet is empty, and
        // other tests use that difference to tell the two states apart.
        QVERIFY(window->rigbay_logo->styleSheet().contains(QStringLiteral("background: rgba(255,255,255,225)")));
        QVERIFY(window->account_button->isVisible());
        QVERIFY(find_button(QStringLiteral("LIVE SERVERS  ↗"))->isVisible());
        for (const char* tip : {"Minimize", "Full screen / Windowed", "Close"})
            QVERIFY(window_button(QString::fromUtf8(tip))->isVisible());
        // Starting up must not put any dialog in front of the user.
        QVERIFY(seam->shown.isEmpty());
    }

    void main_menu_lists_six_sections_at_the_left()
    {
        const QStringList labels{QStringLiteral("MY SETUPS"), QStringLiteral("BIKE SETUP"),
                                 QStringLiteral("RIDER SETTINGS"), QStringLiteral("COMMUNITY"),
                                 QStringLiteral("COMMANDS"), QStringLiteral("SETTINGS")};
        QList<QPushButton*> entries;
        for (QPushButton* b : window->main_menu->findChildren<QPushButton*>())
            entries.append(b);
        // findChildren follows the object tree, not the screen, so the entries are sorted from top
        // to bottom before their labels are compared. y() counts from a widget's parent, so this
        // sort presupposes that the buttons share one parent.
        std::sort(entries.begin(), entries.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
        QStringList shown;
        for (QPushButton* b : entries) {
            shown.append(b->text());
            QCOMPARE(b->property("kind").toString(), QStringLiteral("menu"));
            QVERIFY(b->width() >= 390 && b->height() >= 83);
            QCOMPARE(b->x(), entries.first()->x());
            // The column keeps to the left; the rest of the page stays empty for the background.
            QVERIFY(b->geometry().right() < window->main_menu->width() / 2);
        }
        // Comparing the whole list checks the order and also that there is no seventh button and
        // none missing.
        QCOMPARE(shown, labels);

        auto* kicker = window->main_menu->findChild<QLabel*>(QStringLiteral("menuKicker"));
        QVERIFY(kicker);
        QCOMPARE(kicker->text(), QStringLiteral("RIGBAY  /  MAIN MENU"));
        QVERIFY(kicker->y() < entries.first()->y());
        QVERIFY(kicker->styleSheet().contains(QStringLiteral("background: rgba(12,19,30,235)")));
        // The stretches put the column somewhat above the middle of the page.
        const int middle_of_column = (kicker->y() + entries.last()->geometry().bottom()) / 2;
        QVERIFY(middle_of_column < window->main_menu->height() / 2);
    }

    // The index is the page's position in the window's stack. Each row runs the test below once,
    // with a fresh window.
    void each_menu_button_opens_its_page_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("index");
        QTest::newRow("library") << QStringLiteral("MY SETUPS") << 0;
        QTest::newRow("bike") << QStringLiteral("BIKE SETUP") << 1;
        QTest::newRow("rider") << QStringLiteral("RIDER SETTINGS") << 2;
        QTest::newRow("community") << QStringLiteral("COMMUNITY") << 3;
        QTest::newRow("commands") << QStringLiteral("COMMANDS") << 4;
        QTest::newRow("settings") << QStringLiteral("SETTINGS") << 5;
    }

    void each_menu_button_opens_its_page()
    {
        QFETCH(QString, label);
        QFETCH(int, index);
        QVERIFY(click(find_button(label)));
        QCOMPARE(window->stack->currentIndex(), index);
        // Leaving the main menu records -1, the entry that stands for the menu itself. Page
        // entries are stack indexes from 0 up, so the two cannot be confused.
        QCOMPARE(window->_navigation_history, QList<int>({-1}));
        for (QWidget* w : page_chrome())
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        // The label sits in the footer, which is visible here, so this shows that the label itself
        // is hidden and not merely its parent.
        QVERIFY(!window->status->isVisible());
        QCOMPARE(window->rigbay_logo->styleSheet(), QString());
        // The stack shows one page at a time, so none of the menu's buttons may remain on screen.
        for (QPushButton* entry : window->main_menu->findChildren<QPushButton*>())
            QVERIFY(!entry->isVisible());

        // BACK takes the -1 off the history and goes where it points, which leaves the list empty
        // and the chrome hidden, as after start-up.
        QVERIFY(click(window->back_button));
        QVERIFY(on_menu());
        QVERIFY(window->_navigation_history.isEmpty());
        for (QWidget* w : page_chrome())
            QVERIFY(!w->isVisible());
    }

    void pages_stand_in_their_order()
    {
        // A page that has its title already must be the one its index names.
        const QStringList titles{QStringLiteral("MY SETUPS"), QStringLiteral("BIKE SETUP"),
                                 QStringLiteral("RIDER SETTINGS"), QStringLiteral("COMMUNITY"),
                                 QStringLiteral("COMMANDS"), QStringLiteral("SETTINGS")};
        for (int i = 0; i < titles.size(); ++i) {
            // A page without a pageTitle label is passed over. The prefix test allows a title that
            // goes on after the section's name.
            const auto labels = window->stack->widget(i)->findChildren<QLabel*>(QStringLiteral("pageTitle"));
            if (!labels.isEmpty())
                QVERIFY2(labels.first()->text().startsWith(titles[i]), qPrintable(labels.first()->text()));
        }
    }

    void history_follows_home_back_and_switches_data()
    {
        // Steps: "menu:<label>" presses a main-menu button, "home" and "back" the frame's buttons,
        // "tab:<n>" switches as the community views do, "menu_rec" shows the menu recording,
        // "go_back" goes back where no BACK button is on screen.
        QTest::addColumn<QString>("steps");
        // What remains after the last step, oldest entry first, in the form history_text() gives.
        QTest::addColumn<QString>("history");
        QTest::addColumn<int>("page"); // -1 for the main menu
        QTest::newRow("settings then back") << "menu:SETTINGS|back" << "" << -1;
        // With an empty history going back is harmless: the window stays on the main menu and
        // nothing is added.
        QTest::newRow("back with nothing recorded") << "go_back" << "" << -1;
        QTest::newRow("menu press records the menu") << "menu:MY SETUPS" << "-1" << 0;
        // HOME neither adds an entry nor clears the list, so the -1 from the menu press is still
        // there. The rows that reopen a page after HOME build on this.
        QTest::newRow("home records nothing") << "menu:MY SETUPS|home" << "-1" << -1;
        QTest::newRow("every home and reopen adds one")
            << "menu:MY SETUPS|home|menu:BIKE SETUP|home|menu:COMMANDS" << "-1,-1,-1" << 4;
        // The two menu presses leave "-1,-1". BACK takes one away, so the user lands on the menu
        // with one old entry left.
        QTest::newRow("back after home meets the old entries")
            << "menu:MY SETUPS|home|menu:BIKE SETUP|back" << "-1" << -1;
        QTest::newRow("back to the menu then from the next page")
            << "menu:MY SETUPS|home|menu:BIKE SETUP|back|menu:COMMANDS|back" << "-1" << -1;
        QTest::newRow("old entries are met again") << "menu:MY SETUPS|home|menu:BIKE SETUP|back|go_back" << "" << -1;
        // The entry is the page being left, not the one being opened: the menu press records -1,
        // tab:2 records 0 and tab:4 records 2.
        QTest::newRow("page to page records the page left") << "menu:MY SETUPS|tab:2|tab:4" << "-1,0,2" << 4;
        QTest::newRow("back returns page by page") << "menu:MY SETUPS|tab:2|tab:4|back|back" << "-1" << 0;
        QTest::newRow("the page already shown records nothing") << "menu:COMMUNITY|tab:3|tab:3" << "-1" << 3;
        // The first tab:3 records page 0 and the second records nothing, as page 3 is already
        // shown. One BACK therefore returns to page 0 instead of staying on page 3.
        QTest::newRow("back from a community view leaves the page")
            << "menu:MY SETUPS|tab:3|tab:3|back" << "-1" << 0;
        // Unlike HOME, this way to the menu records the page it leaves, here 5, so going back can
        // return to it.
        QTest::newRow("showing the menu recording") << "menu:SETTINGS|menu_rec" << "-1,5" << -1;
        QTest::newRow("back from that menu returns to the page") << "menu:SETTINGS|menu_rec|go_back" << "-1" << 5;
        // The menu does not record itself when it is already on screen, or going back would need
        // an extra step that changes nothing.
        QTest::newRow("menu recording on the menu") << "menu_rec" << "" << -1;
        // The tab switch records 4 and BACK uses it up on the way to page 4. HOME then adds
        // nothing, so only the -1 of the menu press is left.
        QTest::newRow("home on a page reached by back") << "menu:COMMANDS|tab:1|back|home" << "-1" << -1;
        // Before the first BACK the history is "-1,5,0,1". The four presses then show page 1, page
        // 0, page 5 and the menu.
        QTest::newRow("back over the whole way")
            << "menu:SETTINGS|tab:0|tab:1|tab:2|back|back|back|back" << "" << -1;
    }

    void history_follows_home_back_and_switches()
    {
        QFETCH(QString, steps);
        QFETCH(QString, history);
        QFETCH(int, page);
        for (const QString& step : steps.split(QLatin1Char('|'))) {
            // Steps that stand for a button press go through click(), so a step whose button is
            // hidden fails the row. The others call the window directly and work from any page.
            if (step.startsWith(QLatin1String("menu:")))
                QVERIFY2(click(find_button(step.mid(5))), qPrintable(step));
            else if (step == QLatin1String("home"))
                QVERIFY(click(window->home_button));
            else if (step == QLatin1String("back"))
                QVERIFY(click(window->back_button));
            else if (step == QLatin1String("go_back"))
                window->go_back();
            else if (step.startsWith(QLatin1String("tab:")))
                window->switch_tab(step.mid(4).toInt());
            else if (step == QLatin1String("menu_rec"))
                window->show_main_menu(true);
            else
                QFAIL(qPrintable(step));
        }
        QCOMPARE(history_text(window->_navigation_history), history);
        if (page == -1)
            QVERIFY(on_menu());
        else
            QCOMPARE(window->stack->currentIndex(), page);
        // Chrome and page must agree at the end of any path, not only after a plain menu press:
        // all of it visible on a page, none of it on the menu.
        for (QWidget* w : page_chrome())
            QCOMPARE(w->isVisible(), page != -1);
        QCOMPARE(window->rigbay_logo->styleSheet().isEmpty(), page != -1);
        QVERIFY(!window->status->isVisible());
    }

    void selection_bar_names_the_setup_and_holds_the_rider()
    {
        QVERIFY(click(find_button(QStringLiteral("BIKE SETUP"))));
        // Held by reference, as the list belongs to the window. The fixed indexes below depend on
        // the size check that comes next.
        const QList<QWidget*>& bar = window->selection_widgets;
        QCOMPARE(bar.size(), 5);
        QCOMPARE(bar[0], window->selected_label);
        QCOMPARE(qobject_cast<QLabel*>(bar[1])->text(), QStringLiteral("NAME"));
        QCOMPARE(bar[2], window->name_edit);
        QCOMPARE(qobject_cast<QLabel*>(bar[3])->text(), QStringLiteral("NUMBER"));
        QCOMPARE(bar[4], window->number_edit);
        QCOMPARE(window->selected_label->text(), QStringLiteral("SELECT A SETUP FROM MY SETUPS"));
        QCOMPARE(window->selected_label->objectName(), QStringLiteral("selectedSetup"));
        QCOMPARE(window->name_edit->placeholderText(), QStringLiteral("Rider name"));
        QCOMPARE(window->number_edit->placeholderText(), QStringLiteral("Number"));
        // Each widget must begin to the right of the one before it, so the order in the list is
        // also the order on screen.
        for (int i = 1; i < bar.size(); ++i)
            QVERIFY(bar[i - 1]->x() < bar[i]->x());

        // Long text never widens the fields; the setup label takes what they leave.
        window->name_edit->setText(QString(200, QLatin1Char('W')));
        window->number_edit->setText(QString(50, QLatin1Char('9')));
        // Lets the event loop run once, so that layout work triggered by the new text is done
        // before the widths are read.
        QTest::qWait(0);
        QVERIFY(window->name_edit->width() <= 170);
        QVERIFY(window->number_edit->width() <= 85);
        // With the window at 1600 pixels, the label must be wider than 800 even while both fields
        // hold overlong text.
        QVERIFY(window->selected_label->width() > window->width() / 2);
    }

    void footer_holds_back_launch_and_save()
    {
        QVERIFY(click(find_button(QStringLiteral("COMMANDS"))));
        QPushButton* launch = find_button(QStringLiteral("LAUNCH MX SIMULATOR"));
        QPushButton* save = find_button(QStringLiteral("SAVE CHANGES"));
        // LAUNCH and SAVE are children of the footer frame. BACK is checked separately below, by
        // its position to the left of that frame and lower than the pages.
        QCOMPARE(launch->parentWidget(), window->footer_frame);
        QCOMPARE(save->parentWidget(), window->footer_frame);
        QCOMPARE(window->footer_frame->objectName(), QStringLiteral("actionBar"));
        QCOMPARE(launch->property("kind").toString(), QStringLiteral("normal"));
        QCOMPARE(save->property("kind").toString(), QStringLiteral("primary"));
        QVERIFY(launch->x() < save->x());
        QCOMPARE(window->back_button->text(), QStringLiteral("←  BACK"));
        QCOMPARE(window->back_button->toolTip(), QStringLiteral("Return to the previous menu"));
        QVERIFY(window->back_button->x() < window->footer_frame->x());
        QVERIFY(window->back_button->geometry().bottom() > window->stack->geometry().bottom());
        // The footer bar sits at the right; the status inside it is never seen.
        QVERIFY(window->footer_frame->geometry().right() > window->centralWidget()->width() * 3 / 4);
        // Start-up's content scan writes its summary over the first text, "Ready".
        QVERIFY(window->status->text().startsWith(QStringLiteral("Content scanned • ")));
        QCOMPARE(window->status->objectName(), QStringLiteral("subtitle"));
        window->status->setText(QStringLiteral("Something happened"));
        // Changing the text or moving to another page must not bring the label into view, so both
        // are done before the check.
        window->switch_tab(5);
        QVERIFY(!window->status->isVisible());
    }

    void title_bar_buttons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::newRow("home") << QStringLiteral("⌂  HOME") << QStringLiteral("primary");
        QTest::newRow("live servers") << QStringLiteral("LIVE SERVERS  ↗") << QStringLiteral("normal");
        QTest::newRow("account") << QStringLiteral("SIGN IN") << QStringLiteral("normal");
    }

    void title_bar_buttons()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        // HOME is hidden on the main menu. Opening a page first puts all three buttons on screen,
        // so that their positions can be compared with the logo's.
        QVERIFY(click(find_button(QStringLiteral("MY SETUPS"))));
        QPushButton* b = find_button(text);
        QCOMPARE(b->property("kind").toString(), kind);
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!b->isCheckable());
        // qobject_cast gives null for a parent of any other class, so this checks the type of the
        // title area as well as its presence.
        QVERIFY(qobject_cast<DraggableTitleArea*>(b->parentWidget()));
        QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("customTitleArea"));
        QVERIFY(b->x() > window->rigbay_logo->x());
    }

    void account_button_signed_out_opens_the_account_panel()
    {
        QVERIFY(click(find_button(QStringLiteral("SETTINGS"))));
        QVERIFY(click(window->account_button));
        QCOMPARE(window->stack->currentIndex(), 3);
        QVERIFY(window->community_auth_panel->isVisible());
        QVERIFY(!window->community_workspace->isVisible());
        // Opening the account panel is an ordinary page change: the menu press recorded -1, and
        // leaving SETTINGS for page 3 recorded 5. BACK would thus return to SETTINGS.
        QCOMPARE(window->_navigation_history, QList<int>({-1, 5}));
        QVERIFY(seam->shown.isEmpty() && seam->opened_urls.isEmpty());
    }

    void live_servers_opens_the_browser_and_stays()
    {
        QPushButton* link = find_button(QStringLiteral("LIVE SERVERS  ↗"));
        QCOMPARE(link->toolTip(), QStringLiteral("Open the MX Simulator live server list in your browser"));
        QVERIFY(click(link));
        // The seam keeps the address, so it can be compared here.
        QCOMPARE(seam->opened_urls.size(), 1);
        const QUrl opened = seam->opened_urls.first();
        QCOMPARE(opened.scheme(), QStringLiteral("https"));
        QCOMPARE(opened.path(), QStringLiteral("/servers/"));
        QVERIFY(on_menu());

        // The address is a setting of the window.
        window->live_servers_url = QStringLiteral("https://servers.example/servers/");
        QVERIFY(click(find_button(QStringLiteral("MY SETUPS"))));
        QVERIFY(click(link));
        // The button was built before the address changed, yet it opens the new one. The handler
        // must therefore read live_servers_url at each click and not keep a copy from
        // construction.
        QCOMPARE(seam->opened_urls.last(), QUrl(QStringLiteral("https://servers.example/servers/")));
        QCOMPARE(window->stack->currentIndex(), 0);
        // The press on the link adds nothing: the single entry comes from opening MY SETUPS.
        QCOMPARE(window->_navigation_history, QList<int>({-1}));
    }

    void title_area_takes_presses_that_no_button_takes()
    {
        auto* area = window->findChild<DraggableTitleArea*>(QStringLiteral("customTitleArea"));
        QVERIFY(area);
        int presses = 0;
        // Counts the presses that reach the title area itself. Returning false passes each event
        // on, so the area still behaves as it does without the filter.
        struct Counter : QObject {
            int* count;
            explicit Counter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonPress)
                    ++*count;
                return false;
            }
        } counter(&presses);
        area->installEventFilter(&counter);

        QTest::mouseClick(window->rigbay_logo, Qt::LeftButton);
        QCOMPARE(presses, 1); // the logo passes its press on to the title area
        QTest::mouseClick(find_button(QStringLiteral("LIVE SERVERS  ↗")), Qt::LeftButton);
        QTest::mouseClick(window_button(QStringLiteral("Minimize")), Qt::LeftButton);
        QCOMPARE(presses, 1); // buttons keep theirs
        // The press the title area did not see still did its work in the button.
        QCOMPARE(seam->opened_urls.size(), 1);
        area->removeEventFilter(&counter);
    }

    // A windowed window moves by its title bar; a full-screen one stays on its screen.
    void the_title_bar_moves_only_a_windowed_window()
    {
        QTest::mouseClick(window->rigbay_logo, Qt::LeftButton);
        // The seam counts the requests to move the window. One press on the logo has to give
        // exactly one.
        QCOMPARE(seam->system_moves, 1);
        window->showFullScreen();
        QTRY_VERIFY(window->isFullScreen());
        QTest::mouseClick(window->rigbay_logo, Qt::LeftButton);
        // The second press lands on the title area directly, beside the one that comes up from the
        // logo, so both ways in are tried. The counter must stay at 1.
        QTest::mouseClick(window->rigbay_logo->parentWidget(), Qt::LeftButton, {}, QPoint(300, 10));
        QCOMPARE(seam->system_moves, 1);
        QVERIFY(seam->system_resizes.isEmpty());
    }

    void edges_resize_a_windowed_window_data()
    {
        QTest::addColumn<QPoint>("at"); // in the window of 1600 x 900; negative counts from the far edge
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        const int h = Qt::SizeHorCursor, v = Qt::SizeVerCursor, f = Qt::SizeFDiagCursor, b = Qt::SizeBDiagCursor;
        QTest::newRow("left") << QPoint(0, 450) << int(Qt::LeftEdge) << h;
        QTest::newRow("right") << QPoint(-1, 450) << int(Qt::RightEdge) << h;
        QTest::newRow("top") << QPoint(800, 2) << int(Qt::TopEdge) << v;
        QTest::newRow("bottom") << QPoint(800, -3) << int(Qt::BottomEdge) << v;
        QTest::newRow("top left") << QPoint(1, 1) << int(Qt::TopEdge | Qt::LeftEdge) << f;
        QTest::newRow("bottom right") << QPoint(-2, -2) << int(Qt::BottomEdge | Qt::RightEdge) << f;
        // Corners reach further along an edge than the border is deep. Here x is 12 pixels from
        // the right end and still counts as the corner, while 12 pixels in from the left at
        // mid-height, in the last row, is no edge at all.
        QTest::newRow("top right, along the top") << QPoint(-12, 0) << int(Qt::TopEdge | Qt::RightEdge) << b;
        QTest::newRow("bottom left, along the left") << QPoint(3, -14) << int(Qt::BottomEdge | Qt::LeftEdge) << b;
        // No edges means that no resize may be requested and the cursor stays an arrow.
        QTest::newRow("inside the border") << QPoint(12, 450) << 0 << int(Qt::ArrowCursor);
    }

    // Pointed at and pressed as a player does, the border of a windowed window shows its edge
    // and hands the resize from there to the window system; in full screen it does neither.
    void edges_resize_a_windowed_window()
    {
        QFETCH(QPoint, at);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        // Adding the size before the remainder turns a negative offset into one from the far edge:
        // -1 becomes 1599 % 1600 = 1599, while 12 becomes 1612 % 1600 = 12.
        const QPoint pos((at.x() + window->width()) % window->width(), (at.y() + window->height()) % window->height());
        // Events go to the native window and not to a chosen widget, so Qt finds the receiver
        // under the pointer as it does for a real mouse.
        QWindow* handle = window->windowHandle();
        QWidget* root = window->centralWidget();
        QTest::mouseMove(handle, pos);
        QCOMPARE(int(root->cursor().shape()), cursor);
        QTest::mousePress(handle, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, pos);
        // One press gives exactly one request with the full set of edges, or none inside the
        // border. The next line makes sure that a press on the top edge does not also start a
        // move.
        QCOMPARE(seam->system_resizes, edges ? QList<Qt::Edges>{Qt::Edges(edges)} : QList<Qt::Edges>{});
        QCOMPARE(seam->system_moves, 0);

        window->showFullScreen();
        QTRY_VERIFY(window->isFullScreen());
        // Worked out again because full screen has another size, so a point counted from the far
        // edge lies elsewhere.
        const QPoint same((at.x() + window->width()) % window->width(), (at.y() + window->height()) % window->height());
        // Goes to a neighbouring point first, so that the next move is a real change of position.
        // The step leads inwards from either side and never leaves the window.
        QTest::mouseMove(handle, same + QPoint(at.x() < 0 ? -1 : 1, 0));
        QTest::mouseMove(handle, same);
        QCOMPARE(root->cursor().shape(), Qt::ArrowCursor);
        QTest::mousePress(handle, Qt::LeftButton, {}, same);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, same);
        // Still the count from the windowed press: the press in full screen has added nothing.
        QCOMPARE(seam->system_resizes.size(), edges ? 1 : 0);
    }

    void window_buttons_are_painted_icons_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("name");
        // The end of the style sheet, from inside the hover rule to its last character, so the
        // pressed colours are covered too.
        QTest::addColumn<QString>("hover");
        // Points in the icon's 20 x 20 grid that must be painted. The clear column lists points
        // that must stay fully transparent, and together they pin down the shape without comparing
        // whole images.
        QTest::addColumn<QList<QPoint>>("drawn");
        QTest::addColumn<QList<QPoint>>("clear");
        QTest::newRow("minimise") << "Minimize" << "windowControlButton"
                                  << "background-color: #30465F; border-color: #6E91B6; }QPushButton:pressed { "
                                     "background-color: #20344B; }"
                                  << QList<QPoint>{{6, 10}, {10, 10}, {14, 10}}
                                  << QList<QPoint>{{10, 6}, {10, 14}, {2, 10}, {18, 10}};
        // An outline: painted at the middle of all four sides, empty in the centre and outside the
        // corners.
        QTest::newRow("full screen") << "Full screen / Windowed" << "windowControlButton"
                                     << "background-color: #30465F; border-color: #6E91B6; }QPushButton:pressed { "
                                        "background-color: #20344B; }"
                                     << QList<QPoint>{{6, 10}, {14, 10}, {10, 6}, {10, 14}}
                                     << QList<QPoint>{{10, 10}, {3, 3}, {17, 17}};
        // A cross: painted at the centre and along the diagonals, empty straight above, below and
        // beside the centre.
        QTest::newRow("close") << "Close" << "closeWindowButton"
                               << "background-color: #B93443; border-color: #D65060; }QPushButton:pressed { "
                                  "background-color: #902635; }"
                               << QList<QPoint>{{10, 10}, {7, 7}, {12, 7}, {7, 12}}
                               << QList<QPoint>{{10, 6}, {6, 10}, {14, 10}, {10, 14}};
    }

    void window_buttons_are_painted_icons()
    {
        QFETCH(QString, tip);
        QFETCH(QString, name);
        QFETCH(QString, hover);
        QFETCH(QList<QPoint>, drawn);
        QFETCH(QList<QPoint>, clear);
        QPushButton* b = window_button(tip);
        QCOMPARE(b->objectName(), name);
        QVERIFY(b->text().isEmpty());
        QCOMPARE(b->size(), QSize(38, 34));
        // Equal limits mean that no layout can stretch or squeeze the button.
        QCOMPARE(b->minimumSize(), b->maximumSize());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QCOMPARE(b->property("kind").toString(), QStringLiteral("normal"));
        QCOMPARE(b->iconSize(), QSize(20, 20));
        QVERIFY(b->styleSheet().startsWith(QStringLiteral("QPushButton { background-color: rgba(15, 24, 37, 190)")));
        QVERIFY2(b->styleSheet().endsWith(QStringLiteral("QPushButton:hover { ") + hover), qPrintable(b->styleSheet()));

        // This format stores colour apart from alpha, so a softened pixel can still be compared
        // with the pen's full colour.
        const QImage icon = b->icon().pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(20, 20));
        for (const QPoint& p : drawn) {
            // More than 100 of 255 accepts pixels that smoothing has made partly transparent, but
            // not a faint fringe.
            QVERIFY2(qAlpha(icon.pixel(p)) > 100, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            // The mask drops the alpha byte, so only red, green and blue are compared.
            QCOMPARE(QColor(icon.pixel(p)).rgb() & 0xffffff, QColor(QStringLiteral("#EAF2FC")).rgb() & 0xffffff);
        }
        for (const QPoint& p : clear)
            QVERIFY2(qAlpha(icon.pixel(p)) == 0, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    void window_buttons_sit_at_the_right_end()
    {
        QPushButton* minimise = window_button(QStringLiteral("Minimize"));
        QPushButton* full = window_button(QStringLiteral("Full screen / Windowed"));
        QPushButton* close = window_button(QStringLiteral("Close"));
        QVERIFY(window->account_button->x() < minimise->x());
        QVERIFY(minimise->x() < full->x() && full->x() < close->x());
        // right() is x + width - 1, so equality with the parent's width - 1 means that the button
        // touches the edge with no margin.
        QCOMPARE(close->geometry().right(), close->parentWidget()->width() - 1);
        auto* tag = window->findChild<QLabel*>(QStringLiteral("headerTag"));
        // The null test comes first, so a missing label fails the check instead of crashing the
        // run.
        QVERIFY(tag && tag->text().isEmpty());
        QVERIFY(tag->x() > window->account_button->x() && tag->x() < minimise->x());
    }

    void full_screen_toggle_never_maximises()
    {
        QPushButton* toggle = window_button(QStringLiteral("Full screen / Windowed"));
        QVERIFY(!window->isFullScreen());
        QVERIFY(click(toggle));
        QTRY_VERIFY(window->isFullScreen());
        QVERIFY(click(toggle));
        QTRY_VERIFY(!window->isFullScreen());
        QVERIFY(!window->isMaximized());
        // A second round shows that the button still works after coming back from full screen, and
        // that neither direction ends in a maximised window.
        QVERIFY(click(toggle));
        QTRY_VERIFY(window->isFullScreen());
        QVERIFY(!window->isMaximized());
    }

    void minimise_and_close()
    {
        QVERIFY(click(window_button(QStringLiteral("Minimize"))));
        QTRY_VERIFY(window->isMinimized());
        window->showNormal();
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        QVERIFY(click(window_button(QStringLiteral("Close"))));
        QTRY_VERIFY(!window->isVisible());
    }

    void factory_buttons_run_their_handler()
    {
        // Declared before the button, because the handler holds a reference to it and must not
        // outlive it.
        int calls = 0;
        // The factory returns a button without a parent, so nothing else would delete it and the
        // test takes ownership.
        std::unique_ptr<QPushButton> b(window->button(QStringLiteral("X"), [&calls] { ++calls; }));
        QVERIFY(!b->parentWidget());
        QCOMPARE(b->property("kind").toString(), QStringLiteral("normal"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        b->show();
        QTest::mouseClick(b.get(), Qt::LeftButton);
        QTest::mouseClick(b.get(), Qt::LeftButton);
        QCOMPARE(calls, 2);
        std::unique_ptr<QPushButton> small(window->button(QStringLiteral("Y"), nullptr, QStringLiteral("small")));
        QCOMPARE(small->property("kind").toString(), QStringLiteral("small"));
        small->show();
        QTest::mouseClick(small.get(), Qt::LeftButton); // no handler: nothing happens
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
