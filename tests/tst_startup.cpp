/*
 * Checks what starting the window does to the files under a temporary home, both inside the test
 * process and in separately started programs. The in-process cases put any preferences on disk
 * first, then script the dialogs, then build the window, because the window reads the file while
 * it is being built; afterwards they compare the file's bytes with the values the window holds.
 * The process cases hand the temporary home over through HOME and judge the program by its exit
 * code, its output and the files it leaves.
 */
#include "gamefiles/locations.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// Start-up: the folders it makes, what it does to the stored preferences, and how it fails.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void empty_home_makes_only_the_data_folders()
    {
        TempHome home;
        ScriptedSeam seam;
        Rigbay window;
        const Locations& where = home.where();
        QVERIFY(QFileInfo(where.BACKUPS).isDir());
        QCOMPARE(folder_names(where.USER), QStringList({QStringLiteral("rigbay_data")}));
        QCOMPARE(folder_names(where.DATA), QStringList({QStringLiteral("backups")}));
        QVERIFY(!QFileInfo::exists(where.SETUPS));
        QVERIFY(!QFileInfo::exists(where.CONFIG));
        // The two background values checked below therefore exist only in memory: start-up fills
        // them in without creating the file.
        QVERIFY(!QFileInfo::exists(where.PREFS));
        QCOMPARE(window.pref_string("background_preset"), QStringLiteral("Blank"));
        QCOMPARE(window.pref_int("background_visibility", 0), 75);
        QCOMPARE(window.accent, QStringLiteral("#F97316"));
        // Retried while the event loop runs, so the history may also become empty shortly after
        // construction.
        QTRY_VERIFY(window._navigation_history.isEmpty());
    }

    void old_preset_name_is_renamed_and_saved_at_once()
    {
        TempHome home;
        write_file(home.where().PREFS, "{\"accent\": \"#12ab34\", \"background_preset\": \"Rigbay Lights\"}");
        ScriptedSeam seam;
        Rigbay window;
        // No save is asked for here, so the write must come from the constructor. The comparison
        // is by bytes: CRLF line ends, two spaces of indent and no line end after the last brace,
        // with the accent carried over unchanged.
        QCOMPARE(read_file(home.where().PREFS),
                 QByteArray("{\r\n  \"accent\": \"#12ab34\",\r\n  \"background_preset\": \"Night Track\"\r\n}"));
        QCOMPARE(window.accent, QStringLiteral("#12ab34"));
    }

    void background_defaults_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("preset"); // "-" for absent
        QTest::addColumn<int>("visibility"); // -1 for absent
        QTest::newRow("nothing stored") << QByteArray("{}") << QStringLiteral("Blank") << 75;
        // A stored picture, even an empty one as in the next row, keeps both defaults out, so both
        // lookups give their fallbacks.
        QTest::newRow("only a picture") << QByteArray("{\"background_image\": \"/x.png\"}") << QStringLiteral("-") << -1;
        QTest::newRow("picture and visibility")
            << QByteArray("{\"background_image\": \"\", \"background_visibility\": 40}") << QStringLiteral("-") << 40;
        // With neither a picture nor a preset stored, the preset still gets its default while the
        // stored 20 wins over 75.
        QTest::newRow("visibility kept") << QByteArray("{\"background_visibility\": 20}") << QStringLiteral("Blank") << 20;
        // The key's presence decides, not its value: null blocks both defaults, yet reads as
        // absent because it is not a string.
        QTest::newRow("a preset of any value counts")
            << QByteArray("{\"background_preset\": null}") << QStringLiteral("-") << -1;
        QTest::newRow("stored preset") << QByteArray("{\"background_preset\": \"Pro Whip\"}") << QStringLiteral("Pro Whip") << -1;
    }

    void background_defaults()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, preset);
        QFETCH(int, visibility);
        TempHome home;
        write_file(home.where().PREFS, stored);
        ScriptedSeam seam;
        Rigbay window;
        // The fallbacks "-" and -1 differ from the defaults "Blank" and 75, so a key that is
        // absent can be told from one that was filled in.
        QCOMPARE(window.pref_string("background_preset", QStringLiteral("-")), preset);
        QCOMPARE(window.pref_int("background_visibility", -1), visibility);
        // Neither default is written at start-up.
        QCOMPARE(read_file(home.where().PREFS), stored);
    }

    void defaults_reach_the_file_with_the_next_save()
    {
        TempHome home;
        ScriptedSeam seam;
        Rigbay window;
        window.prefs["accent"] = "#FFFFFF";
        window.save_prefs();
        // Keys keep the order in which they were added: the two defaults came in at start-up and
        // the accent after them. Sorted keys would put the accent first.
        QCOMPARE(read_file(home.where().PREFS), QByteArray("{\r\n  \"background_preset\": \"Blank\",\r\n  "
                                                           "\"background_visibility\": 75,\r\n  \"accent\": \"#FFFFFF\"\r\n}"));
    }

    // A running copy holds the data folder: a second start ends at once with code 0, writes
    // nothing there, and the running copy comes to the front; again at every later start. Once
    // the running copy is gone, even without cleaning up, the next start runs.
    void one_copy_runs_at_a_time()
    {
        SKIP_ON_WINDOWS("HOME moves a started program's home folder only on POSIX");
        TempHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString folder = QCoreApplication::applicationDirPath();
        // The first copy's first line: "running" once it holds the folder.
        const auto start_first = [&](QProcess& first) {
            first.setProcessEnvironment(env);
            first.start(folder + QStringLiteral("/helper_one_copy"), {});
            // A failure comes back as text for the caller's QCOMPARE to report, since QVERIFY
            // returns without a value and cannot stand in a lambda that returns one.
            if (!first.waitForStarted(10000) || !first.waitForReadyRead(30000))
                return QByteArray("no answer");
            return first.readLine().trimmed();
        };
        QProcess first;
        QCOMPARE(start_first(first), QByteArray("running"));
        // Taken only after the first copy has reported "running", so a later difference points to
        // the second start and not to the first copy still settling in.
        const QMap<QString, QByteArray> files = tree_of(home.root);
        const QByteArray prefs = read_file(home.where().PREFS);
        // Makes sure there is stored content to protect; comparing two empty reads in the loop
        // would prove nothing.
        QVERIFY(prefs.contains("#123456"));

        for (int start = 0; start < 2; ++start) {
            QProcess second;
            second.setProcessEnvironment(env);
            QElapsedTimer clock;
            clock.start();
            second.start(folder + QStringLiteral("/../rigbay"), {});
            const bool ended = second.waitForFinished(15000); // generous: a loaded machine
            // The result is already held in `ended`, so killing a copy that hangs cannot make the
            // next check pass.
            if (!ended)
                second.kill();
            QVERIFY2(ended, "the second copy kept running");
            // Checked before the code, because an exit code means nothing after a crash.
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            QVERIFY2(first.waitForReadyRead(10000), "the running copy was not asked to the front");
            QCOMPARE(first.readLine().trimmed(), QByteArray("in front: active"));
            QCOMPARE(tree_of(home.root), files);
            QCOMPARE(read_file(home.where().PREFS), prefs);
        }

        first.kill(); // no clean-up: the lock file stays behind with a process that is gone
        QVERIFY(first.waitForFinished(10000));
        QProcess next;
        QCOMPARE(start_first(next), QByteArray("running"));
        // The helper is expected to end by itself once its input is closed, unlike the first copy,
        // which was killed.
        next.closeWriteChannel();
        QVERIFY(next.waitForFinished(10000));
    }

    void a_user_folder_that_is_a_file_ends_start_up_data()
    {
        QTest::addColumn<QString>("blocked"); // relative to home
        QTest::newRow("game user folder") << QStringLiteral("AppData/Local/MX Simulator");
        QTest::newRow("data folder") << QStringLiteral("AppData/Local/MX Simulator/rigbay_data");
        QTest::newRow("backups folder") << QStringLiteral("AppData/Local/MX Simulator/rigbay_data/backups");
    }

    void a_user_folder_that_is_a_file_ends_start_up()
    {
        SKIP_ON_WINDOWS("HOME moves a started program's home folder only on POSIX");
        QFETCH(QString, blocked);
        TempHome home;
        // Each row blocks one level deeper: in the last one the game folder and the data folder
        // are real folders and only "backups" is a file.
        write_file(home.home + QLatin1Char('/') + blocked, "not a folder");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../rigbay"), {});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Together with the normal exit above, this demands a deliberate failure code and rules
        // out a crash.
        QVERIFY(program.exitCode() != 0);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Rigbay could not start")) && err.contains(QStringLiteral("MX Simulator")),
                 qPrintable(err));
        // Start-up must not clear the way by deleting or overwriting what it finds there.
        QCOMPARE(read_file(home.home + QLatin1Char('/') + blocked), QByteArray("not a folder"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
