/*
 * Checks how the probe decides whether mx.exe runs, from two sources: the output of a task list
 * tool and the entries of a process table. Before a test, init() makes a temporary home and a fake
 * tool in it; the test hands the tool a text plan, calls game_is_running() and compares the
 * answer. Process table tests build entries in a folder and pass it to process_image_running(), or
 * start a real process. The cases share one rule: a source that fails, hangs or can't be read
 * counts as a running game, and a clean answer without the name counts as none.
 */
#include "gamefiles/probe.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

// The game-running probe: the Windows task list tool (a stand-in script under a temporary
// SystemRoot) and, without SystemRoot, the process table.
class TestProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<FakeTaskList> tasks;

private slots:
    void init()
    {
        // The tool is built on home->root, so the home comes first. QtTest calls init() again for
        // each data row, so a tool that one row deletes is back for the next.
        home = std::make_unique<TempHome>();
        tasks = std::make_unique<FakeTaskList>(home->root + QStringLiteral("/Windows"));
    }

    void cleanup()
    {
        tasks.reset();
        home.reset();
    }

    void task_list_output_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<bool>("running");

        // The doubled backslashes leave \r and \n as two characters each in the plan; a real line
        // feed, as in "\nexit 1" below, separates plan steps.
        const QByteArray row = "out \"mx.exe\",\"4242\",\"Console\",\"1\",\"81,232 K\"\\r\\n";
        QTest::newRow("mx.exe listed") << row << true;
        QTest::newRow("capital letters") << QByteArray("out \"MX.EXE\",\"4242\",\"Console\",\"1\",\"81,232 K\"\\r\\n")
                                         << true;
        QTest::newRow("row after a notice")
            << QByteArray("out INFO: one more line\\r\\n\"Mx.Exe\",\"7\",\"Console\",\"1\",\"1 K\"\\r\\n") << true;
        QTest::newRow("lf only") << QByteArray("out \"mx.exe\",\"1\"\\n") << true;
        // The name has to fill the quoted field: this row shares its first seven characters with a
        // match, and only the missing quote after ".exe" tells them apart.
        QTest::newRow("longer image name") << QByteArray("out \"mx.exe.old\",\"4242\",\"Console\",\"1\",\"1 K\"\\r\\n")
                                           << false;
        QTest::newRow("no closing quote") << QByteArray("out \"mx.exe,4242\\r\\n") << false;
        QTest::newRow("unquoted") << QByteArray("out mx.exe,4242\\r\\n") << false;
        QTest::newRow("indented") << QByteArray("out  \"mx.exe\",\"4242\"\\r\\n") << false;
        QTest::newRow("no tasks notice")
            << QByteArray("out INFO: No tasks are running which match the specified criteria.\\r\\n") << false;
        QTest::newRow("empty output") << QByteArray("exit 0") << false;
        // mid(3) drops the leading "out", so the same row goes to error output and must not count.
        QTest::newRow("listed only on error output") << "err" + row.mid(3) << false;
        QTest::newRow("input is closed") << QByteArray("input") << false;
        QTest::newRow("non-zero exit after a row") << row + "\nexit 1" << true;
        // The exit code separates this from "empty output": both print nothing, but only a zero
        // exit is believed as "not running".
        QTest::newRow("non-zero exit, silent") << QByteArray("exit 3") << true;
        QTest::newRow("ended abnormally") << QByteArray("kill") << true;
    }

    void task_list_output()
    {
        QFETCH(QByteArray, plan);
        QFETCH(bool, running);
        tasks->set_plan(plan);
        QCOMPARE(game_is_running(), running);
    }

    void task_list_gets_exactly_its_arguments()
    {
        const QString record = home->root + QStringLiteral("/arguments");
        // The tool records its arguments one per line. The filter holds spaces yet must arrive as
        // a single line, so it has to be passed as one argument.
        tasks->set_plan("args " + QFile::encodeName(record));
        QCOMPARE(game_is_running(), false);
        QCOMPARE(read_file(record), QByteArray("/FI\nIMAGENAME eq mx.exe\n/FO\nCSV\n/NH\n"));
    }

    void unusable_tool_counts_as_running_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("not executable") << QStringLiteral("not executable");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("SystemRoot names no folder") << QStringLiteral("no root");
    }

    void unusable_tool_counts_as_running()
    {
        QFETCH(QString, fault);
        if (fault == QLatin1String("missing")) {
            QVERIFY(QFile::remove(tasks->tool));
        } else if (fault == QLatin1String("not executable")) {
            SKIP_ON_WINDOWS("the execute permission bit exists only on POSIX");
            QVERIFY(QFile::setPermissions(tasks->tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (fault == QLatin1String("folder")) {
            QVERIFY(QFile::remove(tasks->tool));
            // The path exists again, but as a folder: a check for mere existence would pass here
            // although nothing can be started.
            QVERIFY(QDir().mkpath(tasks->tool));
        } else {
            qputenv("SystemRoot", QFile::encodeName(home->root + QStringLiteral("/nowhere")));
        }
        QCOMPARE(game_is_running(), true);
    }

    void hanging_tool_is_stopped_after_five_seconds()
    {
        const QString pid_file = home->root + QStringLiteral("/pid");
        // The pid is written before the sleep, so it can be read even though the tool is stopped
        // long before its 30 seconds end.
        tasks->set_plan("pid " + QFile::encodeName(pid_file) + "\nsleep 30");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(game_is_running(), true);
        const qint64 took = timer.elapsed();
        // The lower bound shows that the probe did wait, with 100 ms of slack; the upper one, far
        // below 30 s, that it didn't wait for the tool to finish.
        QVERIFY2(took >= 4900 && took < 9000, qPrintable(QString::number(took)));
        // toLongLong() gives 0 for an empty or unreadable record, which the next check rejects
        // before process_gone() is asked about a meaningless pid.
        const qint64 pid = read_file(pid_file).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY2(process_gone(pid), "the tool still runs");
    }

    void without_system_root_the_process_table_is_asked()
    {
        SKIP_ON_WINDOWS("the process table (/proc) exists only on Linux");
        // An empty SystemRoot and, further down, an unset one must both lead to the process table.
        qputenv("SystemRoot", QByteArray());
        if (process_image_running(QStringLiteral("mx.exe")))
            QSKIP("a real mx.exe runs on this machine");
        QCOMPARE(game_is_running(), false);
        qunsetenv("SystemRoot");
        QCOMPARE(game_is_running(), false);
    }

    // Each entry: pid, comm, command line (arguments split by "|") and executable, split by "\t".
    void process_table_data()
    {
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<bool>("running");

        const QString shell = QStringLiteral("1\tbash\t/bin/bash\t/usr/bin/bash");
        QTest::newRow("nothing runs") << QStringList() << false;
        QTest::newRow("other processes") << QStringList{shell, QStringLiteral("2\tsleep\tsleep|10\t/usr/bin/sleep")}
                                         << false;
        QTest::newRow("comm") << QStringList{shell, QStringLiteral("40\tmx.exe\t\t")} << true;
        QTest::newRow("comm in capitals") << QStringList{QStringLiteral("40\tMX.EXE\t\t")} << true;
        QTest::newRow("wine's windows path")
            << QStringList{QStringLiteral("41\twine64-preload\tC:\\Program Files (x86)\\MX Simulator\\mx.exe|-x\t"
                                          "/usr/lib/wine/wine64-preloader")}
            << true;
        QTest::newRow("first argument") << QStringList{QStringLiteral("42\tx\t/games/mx/Mx.Exe\t")} << true;
        QTest::newRow("executable") << QStringList{QStringLiteral("43\tx\tx\t/opt/mx/mx.exe")} << true;
        // Only the last part of a path counts: in the second entry mx.exe is a folder on the way
        // to run.exe and run.
        QTest::newRow("similar names")
            << QStringList{QStringLiteral("44\tmx.exe.old\tmx.exe.bak|mx.exe\t/opt/mx.exe2"),
                           QStringLiteral("45\tmx\tC:\\mx.exe\\run.exe\t/mx.exe/run")}
            << false;
        QTest::newRow("only a later argument") << QStringList{QStringLiteral("46\twine\twine|mx.exe\t/usr/bin/wine")}
                                               << false;
        QTest::newRow("not a process folder") << QStringList{QStringLiteral("self\tmx.exe\tmx.exe\t/mx.exe")}
                                              << false;
    }

    void process_table()
    {
        SKIP_ON_WINDOWS("the process table (/proc) exists only on Linux");
        QFETCH(QStringList, processes);
        QFETCH(bool, running);
        const QString proc = home->root + QStringLiteral("/proc");
        QVERIFY(QDir().mkpath(proc));
        for (const QString& process : processes) {
            const QStringList f = process.split(QLatin1Char('\t'));
            const QString dir = proc + QLatin1Char('/') + f[0];
            QVERIFY(QDir().mkpath(dir));
            if (!f[1].isEmpty())
                write_file(dir + QStringLiteral("/comm"), f[1].toUtf8() + '\n');
            // Builds the kernel's format, where a NUL ends each argument: "sleep|10" becomes
            // "sleep", NUL, "10", NUL.
            QByteArray cmdline = f[2].toUtf8().replace('|', '\0');
            if (!cmdline.isEmpty())
                write_file(dir + QStringLiteral("/cmdline"), cmdline + '\0');
            // The link targets need not exist, so the probe has to judge the link's text and not
            // the file behind it.
            if (!f[3].isEmpty())
                QVERIFY(QFile::link(f[3], dir + QStringLiteral("/exe")));
        }
        QCOMPARE(process_image_running(QStringLiteral("mx.exe"), proc), running);
    }

    void unreadable_process_table_counts_as_running()
    {
        SKIP_ON_WINDOWS("the process table (/proc) exists only on Linux");
        QCOMPARE(process_image_running(QStringLiteral("mx.exe"), home->root + QStringLiteral("/no-proc")), true);
    }

    // A real process whose name is longer than comm holds: found by its first argument.
    void process_table_finds_a_real_process()
    {
        SKIP_ON_WINDOWS("the process table (/proc) exists only on Linux");
        // Linux keeps 15 bytes in comm, and this name has at least 18. The random number keeps
        // other processes from matching.
        const QString name = QStringLiteral("Rigbay-Probe-%1.exe").arg(QRandomGenerator::global()->generate());
        const QString copy = home->root + QLatin1Char('/') + name;
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcess process;
        process.start(copy, {QStringLiteral("30")});
        QVERIFY(process.waitForStarted());
        QCOMPARE(process_image_running(name.toLower()), true);
        process.kill();
        // Waiting also reaps the child; until then a killed process keeps its entry in /proc.
        QVERIFY(process.waitForFinished());
        QCOMPARE(process_image_running(name), false);
    }
};

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
