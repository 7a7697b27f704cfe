#include "gamefiles/locations.h"
#include "gamefiles/tables.h"
#include "gamefiles/temporaries.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// Every setup key set to value, between lines that no write touches.
QByteArray version(const QString& value, const QByteArray& brk)
{
    QStringList keys(ACTIVE_SETUP_KEYS.cbegin(), ACTIVE_SETUP_KEYS.cend());
    keys.sort();
    QByteArray bytes;
    for (int round = 0; round < 20; ++round)
        for (const QString& key : keys)
            bytes += "# line " + QByteArray::number(round) + brk + "unrelated_" + key.toUtf8() + " = 1" + brk +
                     key.toUtf8() + "=" + value.toUtf8() + brk;
    return bytes;
}

QStringList temporaries_in(const QString& folder, bool (*matches)(const QString&))
{
    QStringList found;
    for (const QString& name : folder_names(folder))
        if (matches(name))
            found.append(name);
    return found;
}

} // namespace

// What writes cut off by a crash leave behind, and how start-up deals with it.
class TestLeftovers : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void names_of_temporary_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("setup");
        QTest::addColumn<bool>("config");
        QTest::newRow("a setup's") << "Budds Creek.txt.rigbay_tmp" << true << false;
        QTest::newRow("a setup's, unique") << "race.rigbay_tmp-0a1b2c3d" << true << false;
        QTest::newRow("no setup name") << ".rigbay_tmp" << false << false;
        QTest::newRow("another program's") << "notes.rigbay_tmp.txt" << false << false;
        QTest::newRow("unique form too short") << "race.rigbay_tmp-0a1b2c3" << false << false;
        QTest::newRow("unique form in capitals") << "race.rigbay_tmp-0A1B2C3D" << false << false;
        QTest::newRow("unique form with more") << "race.rigbay_tmp-0a1b2c3d.txt" << false << false;
        QTest::newRow("other letter case") << "race.RIGBAY_TMP" << false << false;
        QTest::newRow("camera write") << "config.rigbay_tmp" << true << true;
        QTest::newRow("activation, unique") << "config.rigbay_active_tmp-ffffffff" << false << true;
        QTest::newRow("another config") << "config2.rigbay_tmp" << true << false;
        QTest::newRow("config with more") << "config.rigbay_active_tmp.old" << false << false;
    }

    void names_of_temporary_files()
    {
        QFETCH(QString, name);
        QFETCH(bool, setup);
        QFETCH(bool, config);
        QCOMPARE(is_setup_temporary_name(name), setup);
        QCOMPARE(is_config_temporary_name(name), config);
    }

    // Saves and applies killed at any moment, then the window starts: the leftovers are gone and
    // never listed, the setup and the config are each one whole version, and nothing else is touched.
    void start_up_after_killed_writes()
    {
        const Locations& where = home->where();
        const QByteArray setup_a = version(QStringLiteral("1.5"), "\n");
        const QByteArray setup_b = version(QStringLiteral("2"), "\n");
        const QByteArray config_a = "\xEF\xBB\xBF" + version(QStringLiteral("1.5"), "\r\n");
        const QByteArray config_b = "\xEF\xBB\xBF" + version(QStringLiteral("2"), "\r\n");
        const QString setup = where.SETUPS + QStringLiteral("/race.txt");
        write_file(setup, setup_a);
        write_file(where.CONFIG, config_a);

        const QStringList args = {home->home, home->game, home->program, setup, QStringLiteral("2"),
                                  QStringLiteral("1.5")};
        QStringList setup_left;
        QStringList config_left;
        int kill = 0;
        for (; kill < 30 || ((setup_left.isEmpty() || config_left.isEmpty()) && kill < 400); ++kill) {
            // The later kills reach further into the loop, so a slow machine gets there too.
            const unsigned delay = 20000u + 2000u * static_cast<unsigned>(qMin(kill, 100));
            const QString failed = run_and_kill(QStringLiteral("helper_save_loop"), args, delay);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            setup_left = temporaries_in(where.SETUPS, is_setup_temporary_name);
            config_left = temporaries_in(where.USER, is_config_temporary_name);
        }
        // Kills fell inside both kinds of write.
        QVERIFY2(!setup_left.isEmpty() && !config_left.isEmpty(),
                 qPrintable(QStringLiteral("%1 kills left %2").arg(kill).arg((setup_left + config_left).join(u' '))));
        qInfo("%d kills left %s", kill, qPrintable((setup_left + config_left).join(u' ')));
        // A write that found its plain name taken used the unique form; a crash leaves that too.
        write_file(where.SETUPS + QStringLiteral("/race.txt.rigbay_tmp-0123abcd"), "bike=");
        write_file(where.USER + QStringLiteral("/config.rigbay_active_tmp-89abcdef"), "fov=");

        // Other programs' files, and names of ours that are not regular files: all kept.
        write_file(where.SETUPS + QStringLiteral("/notes.rigbay_tmp.txt"), "theirs");
        write_file(where.USER + QStringLiteral("/config.rigbay_tmp-notes"), "theirs");
        QVERIFY(QDir().mkpath(where.SETUPS + QStringLiteral("/kept.txt.rigbay_tmp")));
        const QString outside = home->root + QStringLiteral("/outside.txt");
        write_file(outside, "outside");
        QStringList kept_setups = {QStringLiteral("kept.txt.rigbay_tmp"), QStringLiteral("notes.rigbay_tmp.txt"),
                                   QStringLiteral("race.txt")};
#ifndef Q_OS_WIN // QFile::link makes shortcut files on Windows, not links the file system follows
        QVERIFY(QFile::link(outside, where.SETUPS + QStringLiteral("/link.txt.rigbay_tmp")));
        QVERIFY(QFile::link(outside, where.USER + QStringLiteral("/config.rigbay_tmp")) ||
                QFile::remove(where.USER + QStringLiteral("/config.rigbay_tmp")));
        kept_setups.insert(1, QStringLiteral("link.txt.rigbay_tmp"));
#endif

        ScriptedSeam seam;
        Rigbay window;
        QStringList listed;
        for (const QString& path : window.files)
            listed.append(QFileInfo(path).fileName());
        QCOMPARE(listed, QStringList({QStringLiteral("notes.rigbay_tmp.txt"), QStringLiteral("race.txt")}));
        QCOMPARE(folder_names(where.SETUPS), kept_setups);
        QStringList beside_config = folder_names(where.USER);
        beside_config.removeOne(QStringLiteral("config.rigbay_tmp")); // the link, when it could be made
        QCOMPARE(beside_config, QStringList({QStringLiteral("config"), QStringLiteral("config.rigbay_tmp-notes"),
                                             QStringLiteral("rigbay_data"), QStringLiteral("setups")}));
        QCOMPARE(read_file(outside), QByteArray("outside"));
        QCOMPARE(read_file(where.SETUPS + QStringLiteral("/notes.rigbay_tmp.txt")), QByteArray("theirs"));
        const QByteArray saved = read_file(setup);
        QVERIFY2(saved == setup_a || saved == setup_b, "the setup is torn");
        const QByteArray config = read_file(where.CONFIG);
        QVERIFY2(config == config_a || config == config_b, "the config is torn");
    }
};

QTEST_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
