#include "testkit.h"

#include "gamefiles/locations.h"
#include "gamefiles/probe.h"
#include "window/rigbay.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

#include <memory>

// Starting the game: a stand-in executable records the folder it was started in and how
// many arguments it got; a stand-in task list says whether the game runs.
class TestLaunch : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<FakeTaskList> tasks;
    // Last of the four, so it is destroyed first and never outlives the fixtures it works against.
    std::unique_ptr<Rigbay> window;

    QString record() const { return home->root + QStringLiteral("/started.txt"); }

    // A game stand-in: writes its working folder and its argument count to the record.
    QString place_game(const QString& folder, const QString& name = QStringLiteral("mx.exe"), bool runnable = true)
    {
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray to = QFile::encodeName(record());
        // The two commands run in order and both write to the record, which ends up as the working
        // folder on one line and the argument count on the next.
        install_stand_in(path, "cwd " + to + "\nargc " + to);
        if (!runnable) {
#ifdef Q_OS_WIN
            write_file(path, "not a program"); // the system refuses a file that is no executable
#else
            // Read and write remain but no execute permission, so the file is found under the
            // right name and only the start itself fails.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        }
        return path;
    }

    // Checks both directions: no question went without a scripted answer, and no queued file was
    // left over. The second catches a dialog that should have opened and did not.
    void assert_all_answered()
    {
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        QVERIFY(seam->files.empty());
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
        tasks = std::make_unique<FakeTaskList>(home->root + QStringLiteral("/windows"));
        // Makes sure the fresh task list reports no game, so that a row has to switch it on
        // itself.
        QVERIFY(!game_is_running());
        QDir().mkpath(home->game);
        window = std::make_unique<Rigbay>();
        // A marker: a test that still finds "before" knows that launch_game() left the status
        // alone.
        window->status->setText(QStringLiteral("before"));
        // Drops whatever building the window has shown, so shown[0] in a test is the first thing
        // launch_game() asks.
        seam->shown.clear();
    }

    void cleanup()
    {
        window.reset();
        tasks.reset();
        seam.reset();
        home.reset();
    }

    void starts_the_game_in_its_own_folder_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the temporary root; "game" is GAME
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asked");
        QTest::newRow("mx.exe in the game folder, no dialog") << "game" << "mx.exe" << false;
        QTest::newRow("a chosen MX.EXE elsewhere") << "elsewhere/MX Sim" << "MX.EXE" << true;
        // A shell would end the command at the semicolon and run the touch after it. The test
        // later checks that no file named pwned has appeared.
        QTest::newRow("a folder with shell characters") << "odd/a b; touch pwned $(id) 'q'" << "mx.exe" << true;
    }

    void starts_the_game_in_its_own_folder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, asked);
        const QString dir = home->root + QLatin1Char('/') + folder;
        QDir().mkpath(dir);
        const QString exe = place_game(dir, name);
        if (asked)
            seam->files.push_back(exe);
        window->launch_game();
        QCOMPARE(seam->message_titles(), QStringList());
        if (asked) {
            QCOMPARE(seam->shown.size(), 1);
            QCOMPARE(seam->shown[0].kind, QStringLiteral("file"));
            QCOMPARE(seam->shown[0].title, QStringLiteral("Locate MX Simulator (mx.exe)"));
            // The seam notes a file dialog as its start folder and its filters, joined by a bar.
            QCOMPARE(seam->shown[0].text,
                     QDir::homePath() + QStringLiteral(" | MX Simulator (mx.exe);;Executable files (*.exe)"));
        } else {
            QCOMPARE(seam->shown.size(), 0);
        }
        QCOMPARE(window->status->text(), QStringLiteral("Launching MX Simulator..."));
        // Started with no arguments, in the executable's own folder, never through a shell.
        const QByteArray expected = QDir::toNativeSeparators(QFileInfo(dir).canonicalFilePath()).toUtf8() + "\n0\n";
        // The game runs as a process of its own, so the record is polled for up to ten seconds.
        // The canonical path is used because the process may report its folder with symbolic links
        // resolved.
        QTRY_COMPARE_WITH_TIMEOUT(read_file(record()), expected, 10000);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/pwned")));
        assert_all_answered();
    }

    // The chosen file serves one launch: the next one asks again.
    void a_chosen_file_is_not_remembered()
    {
        const QString exe = place_game(home->root + QStringLiteral("/elsewhere"));
        seam->files.push_back(exe);
        window->launch_game();
        // Waits for the complete record, so the first launch is finished before the second begins.
        QTRY_VERIFY_WITH_TIMEOUT(read_file(record()).endsWith("\n0\n"), 10000);
        // An empty answer cancels the dialog. The second launch then shows nothing more, which is
        // why shown holds exactly two entries.
        seam->files.push_back(QString());
        window->launch_game();
        QCOMPARE(seam->shown.size(), 2);
        QCOMPARE(seam->shown[1].title, QStringLiteral("Locate MX Simulator (mx.exe)"));
        assert_all_answered();
    }

    void nothing_starts_data()
    {
        QTest::addColumn<QString>("chosen"); // "" cancels; "-" leaves mx.exe in GAME
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::newRow("dialog cancelled") << "" << false << QStringList() << "" << "before";
        QTest::newRow("a file not named mx.exe")
            << "game.exe" << false << QStringList{QStringLiteral("Incorrect File")}
            << "Please select MX Simulator's mx.exe file." << "before";
        // The whole name has to match, not a part of it. Case is free, as the row with MX.EXE in
        // the test above is accepted.
        QTest::newRow("a name that only contains mx.exe")
            << "mx.exe.old" << false << QStringList{QStringLiteral("Incorrect File")}
            << "Please select MX Simulator's mx.exe file." << "before";
        QTest::newRow("the game runs") << "-" << true << QStringList() << "" << "MX Simulator is already running";
        // The dialog comes before the check for a running game, so an answer must be queued here
        // although nothing will start.
        QTest::newRow("the game runs: asked first, then refused")
            << "mx.exe" << true << QStringList() << "" << "MX Simulator is already running";
        QTest::newRow("cancelled while the game runs: no status") << "" << true << QStringList() << "" << "before";
    }

    void nothing_starts()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, running);
        QFETCH(QStringList, titles);
        QFETCH(QString, text);
        QFETCH(QString, status);
        tasks->set_running(running);
        const QString elsewhere = home->root + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        if (chosen == QLatin1String("-"))
            place_game(home->game);
        else if (chosen.isEmpty())
            seam->files.push_back(QString());
        else
            seam->files.push_back(place_game(elsewhere, chosen));
        window->launch_game();
        QCOMPARE(seam->message_titles(), titles);
        if (!text.isEmpty()) {
            QCOMPARE(seam->last_message().text, text);
            QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        }
        QCOMPARE(window->status->text(), status);
        QVERIFY(!QFileInfo::exists(record()));
        assert_all_answered();
    }

    void a_start_the_system_refuses_is_reported()
    {
        // The file is in the game folder under its proper name, so no dialog opens and the refusal
        // comes from the system.
        place_game(home->game, QStringLiteral("mx.exe"), false);
        window->launch_game();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Launch Failed")});
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        QVERIFY(!seam->last_message().text.isEmpty());
        // A failed start must not leave the launching text behind.
        QCOMPARE(window->status->text(), QStringLiteral("before"));
        assert_all_answered();
    }
};

QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"
