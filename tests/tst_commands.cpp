/*
 * Checks the window's command list against a hand-written copy of its 34 entries, then its page
 * texts, its search box and its copy buttons. The tests share one way of looking: shown_list()
 * walks the results layout and returns headings, rows and notes in display order, so they judge
 * what is on screen as well as the static table behind it. Setting the search text rebuilds the
 * rows, so a test has to call shown_list() again after each search. Each test and data row gets
 * its own home, seam and window, and cleanup() takes the window down first.
 */
#include "testkit.h"

#include "window/rigbay.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// What the list shows, read from its layout as a user would see it top to bottom.
struct Shown {
    QStringList headings;
    // commands, descriptions and copy_buttons run in step: the same index in each belongs to the
    // same row.
    QStringList commands;
    QStringList descriptions;
    // Borrowed pointers, owned by the row widgets. A new search replaces the rows and later
    // deletes them, so these must not be used after the search text changes.
    QList<QPushButton*> copy_buttons;
    QStringList notes; // plain labels that are neither a heading nor part of a row
};

Shown shown_list(const Rigbay& window)
{
    Shown out;
    QVBoxLayout* layout = window.command_results_layout;
    // A layout item that is not a widget gives a null w; both casts then fail and the item is
    // passed over.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // QLabel derives from QFrame, so the first cast alone would take headings and notes for
        // rows. The second test sends them to the branch below.
        if (auto* frame = qobject_cast<QFrame*>(w); frame && !qobject_cast<QLabel*>(w)) {
            // The first label found is read as the command and the second as the description, so
            // the order in which a row creates its labels matters. value() gives null past the
            // end, and an empty string is stored then, which keeps the lists in step.
            const QList<QLabel*> labels = frame->findChildren<QLabel*>();
            out.commands.append(labels.value(0) ? labels[0]->text() : QString());
            out.descriptions.append(labels.value(1) ? labels[1]->text() : QString());
            out.copy_buttons.append(frame->findChild<QPushButton*>());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            (label->objectName() == QLatin1String("section") ? out.headings : out.notes).append(label->text());
        }
    }
    return out;
}

// Listed in display order, with the one category of shortcut entries last; the search rows use
// mid(0, 4) to mean the four chat categories.
const QStringList ALL_HEADINGS = {"SETUP MANAGEMENT", "CAMERA & DEMOS", "MULTIPLAYER — PLAYER",
                                  "MULTIPLAYER — ADMIN", "LAUNCH OPTIONS"};

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Declared between home and window so that, if members are destroyed without cleanup(), the
    // window still goes before the seam and the home.
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<Rigbay> window;

private slots:
    // Qt Test runs this before each data row too, so search text, clipboard notice and timer state
    // in the window never carry over between rows.
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
        // Built last, once the temporary home and the scripted seam are in place for it to run
        // against.
        window = std::make_unique<Rigbay>();
        window->show();
        // The copy test checks that the notice is visible and clicks real buttons, both of which
        // need a window that is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes before the check below, so anything it adds to the unanswered list while
        // closing is still caught.
        window.reset();
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        seam.reset();
        home.reset();
    }

    void the_table_holds_every_entry_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("kind");
        // Kept as a separate copy of the table, so a change to an entry's text or place has to be
        // made here as well.
        const char* rows[][4] = {
            {"SETUP MANAGEMENT", "/writesetup NAME", "Save your current bike setup under NAME.", "Chat"},
            {"SETUP MANAGEMENT", "/readsetup NAME", "Load a saved setup named NAME.", "Chat"},
            {"SETUP MANAGEMENT", "/listfiles setups/", "List setup files available in your personal folder.", "Chat"},
            {"CAMERA & DEMOS", "/addkey", "Add a keyframe while editing a demo camera path.", "Chat"},
            {"CAMERA & DEMOS", "/togglekeycam", "Toggle the keyframe camera while working with demos.", "Chat"},
            {"CAMERA & DEMOS", "/togglespy",
             "Toggle spy camera mode while racing online; use Next Bike / Previous Bike to watch other riders or "
             "return to yourself.",
             "Chat"},
            {"CAMERA & DEMOS", "/savetrackinfo", "Save information about the currently loaded track.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,help", "Show commands supported by this server (where available).",
             "Chat"},
            {"MULTIPLAYER — PLAYER", "server,listplayers", "List players connected to the server.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,listtracks", "List tracks available on the server.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,gate 1", "Request gate 1; replace 1 with your preferred gate.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,play", "Join future races as a rider.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,spec", "Enter spectator mode for future races.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,restart", "Vote to restart the race.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,norestart", "Withdraw your restart vote.", "Chat"},
            {"MULTIPLAYER — PLAYER", "server,ignore specs", "Ignore spectator chat; also supports none or all.", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,nexttrack", "Advance to the next track (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,settrack 1",
             "Select a track by its list number (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,lock", "Lock the server (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,unlock", "Unlock the server (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,kick 1", "Kick player slot 1 (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,ban UID", "Ban a player by UID (authorized staff only).", "Chat"},
            {"MULTIPLAYER — ADMIN", "server,broadcast MESSAGE", "Broadcast a server message (authorized staff only).",
             "Chat"},
            {"LAUNCH OPTIONS", "--editor", "Enable the track editor.", "Shortcut"},
            {"LAUNCH OPTIONS", "--hidden-hud", "Hide the in-game HUD.", "Shortcut"},
            {"LAUNCH OPTIONS", "--hidden-pause", "Hide the pause display.", "Shortcut"},
            {"LAUNCH OPTIONS", "--draw-fps 1", "Show the FPS counter; use 0 to disable.", "Shortcut"},
            {"LAUNCH OPTIONS", "--draw-time 1", "Show race time display; use 0 to disable.", "Shortcut"},
            {"LAUNCH OPTIONS", "--draw-ping 1", "Show ping information; use 0 to disable.", "Shortcut"},
            {"LAUNCH OPTIONS", "--lock-fps 125", "Cap the frame rate; replace 125 with your preferred cap.", "Shortcut"},
            {"LAUNCH OPTIONS", "--erode 0.5", "Set terrain deformation amount; example value 0.5.", "Shortcut"},
            {"LAUNCH OPTIONS", "--roostfrequency 128", "Adjust roost frequency; example value 128.", "Shortcut"},
            {"LAUNCH OPTIONS", "--track TRACKNAME", "Start with the specified track.", "Shortcut"},
            {"LAUNCH OPTIONS", "--connect SERVER", "Connect to a specified multiplayer server.", "Shortcut"},
        };
        // Catches an entry added to the table without a row here, which the per-row comparisons
        // alone would not notice.
        QCOMPARE(Rigbay::COMMAND_REFERENCE.size(), std::size(rows));
        int index = 0;
        // The tag carries the row's index in front, as in "29 --lock-fps 125", and the test reads
        // its position back from it. fromUtf8() is needed for the long dash in the multiplayer
        // categories.
        for (const auto& row : rows)
            QTest::addRow("%d %s", index++, row[1]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1])
                                                   << QString::fromUtf8(row[2]) << QString::fromUtf8(row[3]);
    }

    // In display order, each one shown as a row with its description and kind.
    void the_table_holds_every_entry()
    {
        QFETCH(QString, category);
        QFETCH(QString, command);
        QFETCH(QString, description);
        QFETCH(QString, kind);
        // Takes the text before the first space: "29 --lock-fps 125" gives 29. Commands may hold
        // spaces themselves, so just the first field is used.
        const int index = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0).toInt();
        const Rigbay::CommandEntry& entry = Rigbay::COMMAND_REFERENCE[size_t(index)];
        QCOMPARE(entry.category, category);
        QCOMPARE(entry.command, command);
        QCOMPARE(entry.description, description);
        QCOMPARE(entry.kind, kind);
        const Shown shown = shown_list(*window);
        // The same index serves the table and the screen because headings are collected apart from
        // the rows. A missing row yields an empty string from value() and fails the comparison
        // instead of reading past the end.
        QCOMPARE(shown.commands.value(index), command);
        QCOMPARE(shown.descriptions.value(index), description + QStringLiteral("  •  ") + kind);
    }

    void the_page_sits_in_the_stack()
    {
        // Index 4 is the same page that switch_tab(4) opens in the copy test, so moving the page
        // means changing both.
        QWidget* page = window->stack->widget(4);
        QVERIFY(page->isAncestorOf(window->command_search));
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels)
            texts.append(l->text());
        QVERIFY(texts.contains(QStringLiteral("COMMANDS")));
        QVERIFY(texts.contains(QStringLiteral("IN-GAME COMMANDS & LAUNCH OPTIONS")));
        QVERIFY(texts.contains(QStringLiteral(
            "Copy a command and enter it in the appropriate place. Chat commands go in the MX Simulator chat; launch "
            "options are added to the game shortcut target. Some server commands require administrator access or "
            "server support.")));
        QCOMPARE(window->command_search->placeholderText(),
                 QStringLiteral("Search commands, categories or descriptions..."));
        // The search box has not been touched yet, so this is the unfiltered list.
        const Shown shown = shown_list(*window);
        QCOMPARE(shown.headings, ALL_HEADINGS);
        // One button a row: 3 setup, 4 camera, 9 player, 7 admin and 11 launch entries make 34.
        QCOMPARE(shown.copy_buttons.size(), 34);
        for (QPushButton* b : shown.copy_buttons) {
            QCOMPARE(b->text(), QStringLiteral("COPY"));
            QCOMPARE(b->property("kind").toString(), QStringLiteral("primary"));
            QCOMPARE(b->width(), 85);
        }
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("commands"); // checked when not empty
        QTest::newRow("empty shows all") << "" << ALL_HEADINGS << 34 << QStringList();
        QTest::newRow("blanks show all") << "  \t " << ALL_HEADINGS << 34 << QStringList();
        // No launch option mentions chat, so the match on the kind leaves the 3 + 4 + 9 + 7 = 23
        // chat entries and drops the last heading.
        QTest::newRow("the kind: chat") << "chat" << ALL_HEADINGS.mid(0, 4) << 23 << QStringList();
        QTest::newRow("the kind in any case") << "sHoRtCuT" << QStringList{"LAUNCH OPTIONS"} << 11 << QStringList();
        // The query is matched as one run of text, not word by word. "/writesetup NAME" followed
        // by "Save your current" contains "name save"; "/readsetup NAME" has both name and saved,
        // but "Load a" stands between them.
        QTest::newRow("across command and description")
            << "name save" << QStringList{"SETUP MANAGEMENT"} << 1 << QStringList{"/writesetup NAME"};
        QTest::newRow("one admin command")
            << "server,kick" << QStringList{"MULTIPLAYER — ADMIN"} << 1 << QStringList{"server,kick 1"};
        // U+017F is the long s, which case folding turns into s but lower-casing leaves alone. The
        // blanks at both ends have to be trimmed as well before "server,kick" can match.
        QTest::newRow("full case folding")
            << QStringLiteral("  \u017FERVER,KICK ") << QStringList{"MULTIPLAYER — ADMIN"} << 1
            << QStringList{"server,kick 1"};
        // The category is searched too, and the dash must match as typed; the 7 hits are the admin
        // entries.
        QTest::newRow("the category with its dash") << "multiplayer — admin" << QStringList{"MULTIPLAYER — ADMIN"}
                                                    << 7 << QStringList();
        QTest::newRow("a description word") << "roost" << QStringList{"LAUNCH OPTIONS"} << 1
                                            << QStringList{"--roostfrequency 128"};
        QTest::newRow("no match") << "zzz" << QStringList() << 0 << QStringList();
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, headings);
        QFETCH(int, count);
        QFETCH(QStringList, commands);
        // QLineEdit sends no change signal when the text stays the same, so setting "" on a fresh
        // box would test nothing. Another text first makes each query, the empty one included, a
        // real change.
        window->command_search->setText(QStringLiteral("something else first"));
        window->command_search->setText(query);
        const Shown shown = shown_list(*window);
        QCOMPARE(shown.headings, headings);
        QCOMPARE(shown.commands.size(), count);
        if (!commands.isEmpty())
            QCOMPARE(shown.commands, commands);
        // The note stands in for the list when nothing matches, and must be gone as soon as there
        // is a row.
        QCOMPARE(shown.notes, count ? QStringList() : QStringList{QStringLiteral("No matching commands found.")});
        // The old rows go on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // With the pending deleteLater() calls carried out just above, each remaining direct child
        // should be an item of the layout. A row removed from the layout but never deleted would
        // make the first number larger.
        QCOMPARE(window->command_results->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 window->command_results_layout->count());
    }

    void copy_puts_the_command_on_the_clipboard()
    {
        // The buttons and the notice are judged as visible widgets, so their page has to be the
        // current one.
        window->switch_tab(4);
        window->command_search->setText(QStringLiteral("lock-fps"));
        const Shown shown = shown_list(*window);
        QCOMPARE(shown.commands, QStringList{QStringLiteral("--lock-fps 125")});
        // A known other value, so that text left on the clipboard earlier cannot pass for a
        // successful copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The notice does not exist until the first copy creates it.
        QVERIFY(!window->_copy_confirmation);
        QTest::mouseClick(shown.copy_buttons[0], Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("--lock-fps 125"));

        QLabel* notice = window->_copy_confirmation;
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("✓  COPIED!"));
        QCOMPARE(notice->objectName(), QStringLiteral("copyConfirmation"));
        QCOMPARE(notice->parentWidget(), window->centralWidget());
        QVERIFY(notice->isVisible());
        // Clicks pass through the notice to whatever lies under it, so it does not block the page
        // while it shows.
        QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QWidget* root = window->centralWidget();
        // Centred with whole-number division, as the window does it: a root 1001 wide and a notice
        // 200 wide give x = 400.
        QCOMPARE(notice->pos(), QPoint((root->width() - notice->width()) / 2, (root->height() - notice->height()) / 2));

        // A second copy starts the 1400 ms over with the same notice.
        QTest::qWait(400);
        // This search replaces the rows, so the button is looked up afresh on the next line and
        // not taken from the earlier list.
        window->command_search->setText(QStringLiteral("--connect"));
        QTest::mouseClick(shown_list(*window).copy_buttons.value(0), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("--connect SERVER"));
        // The label is reused, so repeated copies do not stack notices on top of each other.
        QCOMPARE(window->_copy_confirmation, notice);
        QVERIFY(window->_copy_confirmation_timer->isSingleShot());
        // After the 400 ms wait, a timer left running would have at most 1000 ms to go, while a
        // restarted one has close to 1400. The bound of 1200 tells them apart and leaves about 200
        // ms for a slow machine.
        QVERIFY2(window->_copy_confirmation_timer->remainingTime() > 1200,
                 qPrintable(QString::number(window->_copy_confirmation_timer->remainingTime())));
        // Polls for up to 3000 ms, more than twice the timer's length, and goes on as soon as the
        // notice hides.
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 3000);
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
