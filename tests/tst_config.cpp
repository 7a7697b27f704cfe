/*
 * Checks how a game configuration file is rewritten, either with camera values or with the
 * settings of a chosen setup file, and how such a write fails. Before each test row a temporary
 * home and a fake task list are built; the row then plants a config with known times and mode,
 * performs one write and compares config, backup, folder listings and error text with what its
 * data table expects. Failing writes are produced by a replaced rename, file-size limits,
 * obstacles in the folders and a helper process that is killed while writing. The rename fault is
 * shared global state, so it has to be cleared after use, and the folder paths are read afresh
 * through locations(), which one test redirects to a deeper home.
 */
#include "gamefiles/config.h"
#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/tables.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#ifndef Q_OS_WIN
#include <dlfcn.h>
#endif

// Renames onto rename_fault_to fail with this errno while it is set: the test program's own
// rename stands in front of the C library's, so the write path meets a real failing call.
namespace {
// Zero lets renames through. A test sets it just before the write, and cleanup() clears it again
// even when a failed check has left the test early.
int rename_fault = 0;
// The target path in the file system's encoding. It is compared only while rename_fault is set, so
// a value left over from an earlier row does no harm.
QByteArray rename_fault_to;
}

#ifndef Q_OS_WIN
// The name, C linkage and signature have to match the C library's declaration, or the linker would
// not bind calls to this definition. Only a rename onto the chosen target fails; others go on to
// the real function, so unrelated file work in the same test still succeeds.
extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    // RTLD_NEXT looks for the next definition after this one in the search order, which is the C
    // library's. Calling rename by name here would end up in this function again without end. The
    // lookup is done once, on the first call.
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    // The paths are compared byte for byte, so the fault strikes only if the test encoded the
    // target exactly as the write path spells it.
    if (rename_fault != 0 && rename_fault_to == to) {
        // The C contract for a failed call: errno holds the reason and the result is -1. The error
        // text the test expects is derived from this errno.
        errno = rename_fault;
        return -1;
    }
    return real(from, to);
}
#endif

namespace {

// Turns an exception's class into the word used in the kind column of refusals_data(). The first
// cast that succeeds decides, so if one of these classes derived from another, the derived one
// would have to be asked for first.
QString kind_of(const UserError& e)
{
    if (dynamic_cast<const RefusalError*>(&e))
        return QStringLiteral("refusal");
    if (dynamic_cast<const NotFoundError*>(&e))
        return QStringLiteral("not found");
    if (dynamic_cast<const OsError*>(&e))
        return QStringLiteral("os");
    if (dynamic_cast<const DecodeError*>(&e))
        return QStringLiteral("decode");
    if (dynamic_cast<const ValueError*>(&e))
        return QStringLiteral("value");
    // Matches no row of the table, so a UserError of another class makes the comparison fail. A
    // write that throws nothing is told apart by the word "none" in refusals().
    return QStringLiteral("other");
}

// A QSet has no dependable order, so its keys are sorted before they are compared with a list. The
// expected lists in activation_data() therefore have to be written in sorted order, such as "fov"
// before "name".
QStringList sorted(const QSet<QString>& keys)
{
    QStringList list(keys.cbegin(), keys.cend());
    list.sort();
    return list;
}

// Known times (with nanoseconds) and mode bits on the configuration, to see them kept. Windows keeps
// times in steps of 100 ns, and of the mode only the owner's write bit (clear: read-only).
#ifdef Q_OS_WIN
constexpr std::int64_t OLD_ACCESS = 1577840000LL * 1000000000 + 500000000;
// The fraction is a multiple of 100 ns, so it survives the rounding and can be compared exactly.
constexpr std::int64_t OLD_CHANGE = 1577836800LL * 1000000000 + 123456700;
constexpr unsigned CONFIG_MODE = 0666;
#else
// Lies 3,200 seconds after the change time and has another fraction, so a copy that swapped the
// two times or used one for both would be noticed.
constexpr std::int64_t OLD_ACCESS = 1577840000LL * 1000000000 + 500000000;
// The last digits need full nanoseconds: a copy that kept microseconds would give 123456000 in
// place of 123456789 and fail the comparison.
constexpr std::int64_t OLD_CHANGE = 1577836800LL * 1000000000 + 123456789;
// Differs from the 0644 that a new file commonly gets under a umask of 022, so a replacement file
// that did not take over the old mode stands out.
constexpr unsigned CONFIG_MODE = 0640;
#endif

// A failed QVERIFY leaves only this helper, not the test that called it, but Qt Test still marks
// the row as failed. The same holds for the checks in verify_written().
void set_times_and_mode(const QString& path)
{
    // The result of put_meta counts as true when something went wrong, hence the negation.
    QVERIFY(!platform::put_meta(os_path(path), {OLD_ACCESS, OLD_CHANGE, CONFIG_MODE}));
}

platform::FileMeta stat_of(const QString& path)
{
    platform::FileMeta meta;
    platform::read_meta(os_path(path), meta);
    return meta;
}

// A config of many lines around every setup key, with a setup that sets each key to its value.
QByteArray crash_config(const QString& value)
{
    // Sorted so that the order of the lines does not depend on how the key container is iterated;
    // the test compares whole files byte for byte.
    QStringList keys(ACTIVE_SETUP_KEYS.cbegin(), ACTIVE_SETUP_KEYS.cend());
    keys.sort();
    QByteArray bytes = "\xEF\xBB\xBF";
    // Four rounds put each key into the file four times, next to an "unrelated_" line that must
    // stay as it is. With "11.5" against "2" the two versions differ by 3 bytes per setting, or 12
    // bytes per key over the four rounds, so a mixture of both can't equal either.
    for (int round = 0; round < 4; ++round)
        for (const QString& key : keys)
            bytes += "# tuned line " + QByteArray::number(round) + "\r\nunrelated_" + key.toUtf8() + " = 1\r\n" +
                     key.toUtf8() + "=" + value.toUtf8() + "\r\n";
    return bytes;
}

// The setup that turns one crash_config() into the other: it names each setup key once, and the
// write has to carry the value to all four places. The line order plays no part, so the keys are
// not sorted here.
QByteArray crash_setup(const QString& value)
{
    QByteArray bytes;
    for (const QString& key : ACTIVE_SETUP_KEYS)
        bytes += key.toUtf8() + "=" + value.toUtf8() + "\n";
    return bytes;
}

} // namespace

// Lets ConfigValues be used as a column type by addColumn and QFETCH. The macro has to stand at
// global scope and ahead of the first use of the type as a metatype.
Q_DECLARE_METATYPE(ConfigValues)

// Rewriting the game configuration: camera values and applying a setup.
class TestConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Built on a path inside the home, so it is created after the home and released before it.
    // refusals() uses it to pretend that the game is running.
    std::unique_ptr<FakeTaskList> tasks;
    QString setup;

    // Asks for the locations on each call and keeps no copy, so the helpers below follow when a
    // test switches to another home with set_locations_for_test().
    const Locations& where() const { return locations(); }

    // Replaces %CONFIG%, %USER%, %DATA%, %BACKUPS% and %SETUP% in an expected text.
    QString expand(QString text) const
    {
        // The texts name paths with the system's own separators.
        return text.replace(QStringLiteral("%CONFIG%"), QDir::toNativeSeparators(where().CONFIG))
            .replace(QStringLiteral("%USER%"), QDir::toNativeSeparators(where().USER))
            .replace(QStringLiteral("%DATA%"), QDir::toNativeSeparators(where().DATA))
            .replace(QStringLiteral("%BACKUPS%"), QDir::toNativeSeparators(where().BACKUPS))
            .replace(QStringLiteral("%SETUP%"), QDir::toNativeSeparators(setup));
    }

    // The bytes go in first, as writing them afterwards would move the change time that later
    // checks compare with OLD_CHANGE.
    void write_config(const QByteArray& bytes)
    {
        write_file(where().CONFIG, bytes);
        set_times_and_mode(where().CONFIG);
    }

    // Runs one write and gives the backup path it returned.
    std::optional<QString> run(const QString& operation, const ConfigValues& camera)
    {
        // The camera write takes no setup, so rows for it may leave the setup file out. Errors of
        // either write pass through to the caller, which picks the exception types it expects.
        if (operation == QLatin1String("camera"))
            return write_config_camera(camera);
        // An empty set of camera values is passed on as no camera values at all, which is how an
        // activation without them looks.
        return activate_setup_config(setup, camera.isEmpty() ? std::nullopt : std::optional<ConfigValues>(camera))
            .backup;
    }

    // After a write: the config holds the expected bytes; when they differ from the old ones,
    // one backup holds the old bytes with their times and mode; no temporary file is left.
    void verify_written(const QByteArray& old, const QByteArray& expected, const std::optional<QString>& backup,
                        const QString& prefix)
    {
        // The config is read before its metadata is taken. That may move its access time, which is
        // why only its mode and change time are checked below.
        QCOMPARE(read_file(where().CONFIG), expected);
        const platform::FileMeta config = stat_of(where().CONFIG);
        // Checked on both paths: a write that puts a new file in place has to carry the old mode
        // over to it.
        QCOMPARE(config.mode, CONFIG_MODE);
        QStringList user = {QStringLiteral("config"), QStringLiteral("setups")};
        // When nothing would change, the file must not be touched: no backup, the old change time,
        // and not even the data folder that would hold backups. A row such as "values in place"
        // ends here.
        if (expected == old) {
            QVERIFY(!backup);
            QCOMPARE(config.modify_ns, OLD_CHANGE);
            QCOMPARE(folder_names(where().USER), user);
            return;
        }
        // Must hold before the optional is dereferenced below; a failure returns from the helper
        // here.
        QVERIFY(backup);
        const QString name = QFileInfo(*backup).fileName();
        QCOMPARE(QFileInfo(*backup).absolutePath(), where().BACKUPS);
        // The whole name has to match. With the prefix "config." a name like
        // "config.20200102_030405_000006.bak" passes, while
        // "config.active.20200102_030405_000006.bak" does not, since digits must follow the
        // prefix; so the two kinds of write can't be mixed up.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) +
                                                                        QStringLiteral("\\d{8}_\\d{6}_\\d{6}\\.bak")))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        // The listing must hold this single name, so a second backup or a leftover partial copy
        // fails here.
        QCOMPARE(folder_names(where().BACKUPS), QStringList{name});
        const platform::FileMeta copy = stat_of(*backup); // before reading it moves the access time
        QCOMPARE(copy.modify_ns, OLD_CHANGE);
        QCOMPARE(copy.access_ns, OLD_ACCESS);
        QCOMPARE(copy.mode, CONFIG_MODE);
        QCOMPARE(read_file(*backup), old);
        // Inserted in the middle because the listing is compared in order: "config",
        // "rigbay_data", "setups".
        user.insert(1, QStringLiteral("rigbay_data"));
        QCOMPARE(folder_names(where().USER), user);
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows share no
    // files. The order matters: the task list needs the home's root, and the setup path is to lie
    // in the new home.
    void init()
    {
        home = std::make_unique<TempHome>();
        tasks = std::make_unique<FakeTaskList>(home->root + QStringLiteral("/Windows"));
        setup = where().SETUPS + QStringLiteral("/Race.txt");
        QVERIFY(QDir().mkpath(where().SETUPS));
    }

    // Runs after each row, also when a check has ended it early. The task list goes before the
    // home whose path it was given, the reverse of init().
    void cleanup()
    {
        rename_fault = 0;
        tasks.reset();
        home.reset();
    }

    void camera_rewrite_data()
    {
        // Where the expected column below is a null QByteArray, the config is to stay exactly as
        // it was, and verify_written() then also demands that no backup was made.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<ConfigValues>("values");
        QTest::addColumn<QByteArray>("expected");

        const ConfigValues fov{{QStringLiteral("fov"), 90}};
        QTest::newRow("lf") << QByteArray("fov=70\nfirst_person_height=0.3\nother=1\n") << fov
                            << QByteArray("fov=90.000000\nfirst_person_height=0.3\nother=1\n");
        // The literal is split after the mark because a hex escape takes in as many hex digits as
        // follow: in one piece, the "f" of "fov" would become part of \xBF. The other split
        // literals in these tables have the same reason.
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF" "fov=70\nx=1\n") << fov
                                              << QByteArray("\xEF\xBB\xBF" "fov=90.000000\nx=1\n");
        // The last line keeps its spaces around "=" and at the end: lines whose key is not being
        // set are copied as they are.
        QTest::newRow("cr lf") << QByteArray("a=1\r\nfov=70\r\nb = 2 \r\n") << fov
                               << QByteArray("a=1\r\nfov=90.000000\r\nb = 2 \r\n");
        QTest::newRow("lone cr")
            << QByteArray("fov=70\rthird_person_distance=3\rz=1") << ConfigValues{{QStringLiteral("fov"), 90},
                                                                                  {QStringLiteral("third_person_distance"), 20}}
            << QByteArray("fov=90.000000\rthird_person_distance=20.000000\rz=1");
        // The rewritten last line must not gain a line break that was not there.
        QTest::newRow("last line without break") << QByteArray("a=1\nfov=70") << fov
                                                 << QByteArray("a=1\nfov=90.000000");
        // The value is already 90, but the line is spelled differently from what the write
        // produces, so this counts as a change and needs a backup.
        QTest::newRow("indented, spaces around =") << QByteArray("  fov = 90\n") << fov
                                                   << QByteArray("fov=90.000000\n");
        // A no-break space before the key, and a tab and an em space around "=", are trimmed like
        // plain spaces, so the key is still found.
        QTest::newRow("unicode white space") << QByteArray("\xC2\xA0" "fov\t=\xE2\x80\x83" "70\n") << fov
                                             << QByteArray("fov=90.000000\n");
        // Both lines with the key get the new value; were just one of them changed, the file would
        // hold two different settings for the same key.
        QTest::newRow("duplicate keys") << QByteArray("fov=1\nx=2\nfov = 3\n") << fov
                                        << QByteArray("fov=90.000000\nx=2\nfov=90.000000\n");
        // "=fov" has an empty key and "fov" has no "=", so neither sets fov. They stay as they
        // are, and the third line is the one rewritten.
        QTest::newRow("line starting with =, line without =")
            << QByteArray("=fov\nfov\nfov=1\n") << fov << QByteArray("=fov\nfov\nfov=90.000000\n");
        // Vertical tab, U+0085, U+2028, form feed and U+001D end a line here too. Both fov
        // settings are found between them, and each break is written back as the same bytes.
        QTest::newRow("the other breaks")
            << QByteArray("a=1\x0b" "fov=7\xC2\x85" "b=2\xE2\x80\xA8" "fov=8\x0c" "c=3\x1d")
            << fov << QByteArray("a=1\x0b" "fov=90.000000\xC2\x85" "b=2\xE2\x80\xA8" "fov=90.000000\x0c" "c=3\x1d");
        // Values are rounded to six decimals in plain notation: 12.3456789 becomes 12.345679, and
        // 1e-7 becomes 0.000000, not an exponent.
        QTest::newRow("six decimals")
            << QByteArray("first_person_height=0\nfirst_person_angle=0\nthird_person_height=0\n")
            << ConfigValues{{QStringLiteral("first_person_height"), 0.5},
                            {QStringLiteral("first_person_angle"), 12.3456789},
                            {QStringLiteral("third_person_height"), 1e-7}}
            << QByteArray("first_person_height=0.500000\nfirst_person_angle=12.345679\nthird_person_height=0.000000\n");
        QTest::newRow("non-ascii text kept") << QByteArray("name=J\xC3\xB6rg \xF0\x9F\x8F\x8D\nfov=1\n") << fov
                                             << QByteArray("name=J\xC3\xB6rg \xF0\x9F\x8F\x8D\nfov=90.000000\n");
        QTest::newRow("values in place") << QByteArray("fov=90.000000\nx=1") << fov << QByteArray();
        // With no values asked for there is no missing key either, so the call succeeds and
        // changes nothing, though fov is not in the written form.
        QTest::newRow("no values") << QByteArray("fov=70\n") << ConfigValues() << QByteArray();
    }

    void camera_rewrite()
    {
        QFETCH(QByteArray, config);
        QFETCH(ConfigValues, values);
        QFETCH(QByteArray, expected);
        write_config(config);
        const std::optional<QString> backup = write_config_camera(values);
        // Null and empty are different here: QByteArray() is null and stands for "unchanged",
        // while an empty but non-null array would mean an empty config.
        verify_written(config, expected.isNull() ? config : expected, backup, QStringLiteral("config."));
    }

    // The rows pin down what becomes of each key of a setup: written and listed as matched, listed
    // as skipped because the config lacks it, or dropped without mention. Both lists are in sorted
    // order.
    void activation_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("setup_text");
        QTest::addColumn<ConfigValues>("camera");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("matched");
        QTest::addColumn<QStringList>("skipped");

        // "stability" is a setup key the config lacks, so it is reported as skipped. "unknown" and
        // "fov" are no setup keys and appear in neither list, and no line is added to the config
        // for any of the three.
        QTest::newRow("some keys skipped")
            << QByteArray("bike=old\nfork_preload_adjustment=5\nother=1\n")
            << QByteArray("bike=yz250f(2018)\nfork_preload_adjustment=7\nstability=50\nunknown=3\nfov=1\n")
            << ConfigValues() << QByteArray("bike=yz250f(2018)\nfork_preload_adjustment=7\nother=1\n")
            << QStringList{"bike", "fork_preload_adjustment"} << QStringList{"stability"};
        // A blank bike or bike_texture is dropped before matching, so it is neither matched nor
        // skipped and the old bike stays. The next row shows that a blank name, in contrast, is
        // written.
        QTest::newRow("blank bike left out")
            << QByteArray("bike=old\r\nname=x\r\n") << QByteArray("bike=  \nbike_texture=\nname=Rider\n")
            << ConfigValues() << QByteArray("bike=old\r\nname=Rider\r\n") << QStringList{"name"} << QStringList();
        QTest::newRow("blank name written") << QByteArray("name=Old\n") << QByteArray("name=\n") << ConfigValues()
                                            << QByteArray("name=\n") << QStringList{"name"} << QStringList();
        // Camera values are merged with those of the setup. One the config lacks is merely skipped
        // here, whereas write_config_camera() refuses the whole write for it, as the "keys
        // missing" row of refusals_data() shows.
        QTest::newRow("camera values with the setup")
            << QByteArray("name=R\nfov = 70\n") << QByteArray("name=R\n")
            << ConfigValues{{QStringLiteral("fov"), 90}, {QStringLiteral("first_person_angle"), 15}}
            << QByteArray("name=R\nfov=90.000000\n") << QStringList{"fov", "name"}
            << QStringList{"first_person_angle"};
        // The config's own mark and line ends are kept. The setup's CR LF ends its line and must
        // not leak into the value.
        QTest::newRow("byte-order mark and cr lf")
            << QByteArray("\xEF\xBB\xBF" "name=a\r\nnumber=1\r\nlast=1") << QByteArray("number=7\r\n")
            << ConfigValues() << QByteArray("\xEF\xBB\xBF" "name=a\r\nnumber=7\r\nlast=1") << QStringList{"number"}
            << QStringList();
        // Were a lone CR not taken as a line end, the whole file would be one line and replacing
        // the number would swallow the name.
        QTest::newRow("lone cr does not merge lines")
            << QByteArray("number=1\rname=a\r") << QByteArray("number=22\n") << ConfigValues()
            << QByteArray("number=22\rname=a\r") << QStringList{"number"} << QStringList();
        // The mark is skipped, the invalid byte is no error and the spaces are trimmed. Of the two
        // lines for name the later one wins, so "Ry" is written. A config with an invalid byte is
        // refused instead, since it would have to be written back.
        QTest::newRow("setup read leniently")
            << QByteArray("name=x\n") << QByteArray("\xEF\xBB\xBF  name = R\xFFx  \nname=ignored?\nname= Ry\n")
            << ConfigValues() << QByteArray("name=Ry\n") << QStringList{"name"} << QStringList();
        // The bound counts code points: 512 of them in 1,024 UTF-16 units still fit.
        const QByteArray motorbikes = QByteArray("\xF0\x9F\x8F\x8D").repeated(512);
        QTest::newRow("512 characters beyond the basic plane")
            << QByteArray("name=x\n") << "name=" + motorbikes + "\n" << ConfigValues() << "name=" + motorbikes + "\n"
            << QStringList{"name"} << QStringList();
        QTest::newRow("key shown in no editor") << QByteArray("land_damping_rampup=1\n")
                                                << QByteArray("land_damping_rampup=2.5\n") << ConfigValues()
                                                << QByteArray("land_damping_rampup=2.5\n")
                                                << QStringList{"land_damping_rampup"} << QStringList();
        // The setup's spaces around "=" make no difference once it is read. Both keys count as
        // matched although nothing needs writing.
        QTest::newRow("values in place") << QByteArray("name=R\nnumber=7") << QByteArray("name = R\nnumber=7\n")
                                         << ConfigValues() << QByteArray() << QStringList{"name", "number"}
                                         << QStringList();
    }

    void activation()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, setup_text);
        QFETCH(ConfigValues, camera);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, matched);
        QFETCH(QStringList, skipped);
        write_config(config);
        write_file(setup, setup_text);
        // Called directly and not through run(), which passes on just the backup path, while this
        // test needs the matched and skipped keys as well.
        const ActivationResult result =
            activate_setup_config(setup, camera.isEmpty() ? std::nullopt : std::optional<ConfigValues>(camera));
        QCOMPARE(sorted(result.matched), matched);
        QCOMPARE(sorted(result.skipped), skipped);
        verify_written(config, expected.isNull() ? config : expected, result.backup, QStringLiteral("config.active."));
        // Applying a setup reads it; its file must come out byte for byte the same.
        QCOMPARE(read_file(setup), setup_text);
    }

    // What a setup value may be on its way into the config: the bytes of the setup file's value,
    // and the config's bytes after the apply, or the reason it is refused (config untouched).
    void setting_values_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("written"); // null: refused
        QTest::addColumn<QString>("why");

        // The tab is a control character by its code but is let through as part of a name.
        QTest::newRow("a tab inside a rider name") << QByteArray("Ann\tLee") << QByteArray("name=Ann\tLee\r\nbike=yz\r\n")
                                                   << QString();
        // Each of the three invalid bytes turns into one U+FFFD, written as EF BF BD, and the
        // valid text around them is kept.
        QTest::newRow("a name that was not UTF-8")
            << QByteArray("J\xF6rg \xFF\xFE!") << QByteArray("name=J\xEF\xBF\xBDrg \xEF\xBF\xBD\xEF\xBF\xBD!\r\nbike=yz\r\n") << QString();
        QTest::newRow("U+FFFD written out") << QByteArray("a\xEF\xBF\xBD") << QByteArray("name=a\xEF\xBF\xBD\r\nbike=yz\r\n")
                                            << QString();
        // E2 82 begins a three-byte character that never ends. The two bytes give a single U+FFFD,
        // not one each.
        QTest::newRow("a cut-off sequence") << QByteArray("Ry\xE2\x82")
                                                       << QByteArray("name=Ry\xEF\xBF\xBD\r\nbike=yz\r\n") << QString();
        QTest::newRow("512 characters") << QByteArray(512, 'x') << "name=" + QByteArray(512, 'x') + "\r\nbike=yz\r\n"
                                        << QString();
        QTest::newRow("513 characters") << QByteArray(513, 'x') << QByteArray()
                                        << QStringLiteral("it is longer than 512 characters");
        // The length is counted after decoding: 510 letters, the tab and the replacement make 512
        // characters and just fit, although they take 514 bytes in the config.
        QTest::newRow("512 with a tab and U+FFFD") << QByteArray(510, 'x') + "\t\xFF"
                                                   << "name=" + QByteArray(510, 'x') + "\t\xEF\xBF\xBD\r\nbike=yz\r\n"
                                                   << QString();
        const QString control = QStringLiteral("it holds a control character");
        // Samples from both control ranges and U+007F. NUL is built by count, because an array
        // made from a plain literal would end before it. The letters put around the bytes below
        // keep them away from the ends of the value, where white space is trimmed.
        for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, QByteArray>>{
                 {"NUL", QByteArray(1, '\0')},
                 {"U+0001", QByteArray("\x01")},
                 {"U+0008", QByteArray("\x08")},
                 {"U+001B", QByteArray("\x1B")},
                 {"U+001F", QByteArray("\x1F")},
                 {"U+007F", QByteArray("\x7F")},
                 {"U+0080", QByteArray("\xC2\x80")},
                 {"U+009F", QByteArray("\xC2\x9F")}})
            QTest::addRow("%s", name) << "A" + bytes + "n" << QByteArray() << control;
    }

    void setting_values()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, written);
        QFETCH(QString, why);
        const QByteArray config("name=old\r\nbike=yz\r\n");
        write_config(config);
        // The config has no "number" line, so the blank number must leave no trace in the result,
        // whether the name is accepted or refused.
        write_file(setup, "number=\nname=" + value + "\n");
        QString refused;
        std::optional<QString> backup;
        // Only a ValueError is taken as the refusal. Another error type is not caught here and so
        // can't pass for the expected one.
        try {
            backup = activate_setup_config(setup).backup;
        } catch (const ValueError& e) {
            refused = e.text();
        }
        // On a refusal the config keeps its bytes and change time, and the backups folder does not
        // even exist, so the value must be judged before any file is made.
        if (written.isNull()) {
            QCOMPARE(refused,
                     QStringLiteral("The value of \"name\" can't be a game setting: %1. Nothing changed.").arg(why));
            QCOMPARE(read_file(where().CONFIG), config);
            QCOMPARE(stat_of(where().CONFIG).modify_ns, OLD_CHANGE);
            QVERIFY(!QFileInfo::exists(where().BACKUPS));
        } else {
            // Checked first so that an unexpected refusal shows its own text, not just a config
            // that differs.
            QCOMPARE(refused, QString());
            verify_written(config, written, backup, QStringLiteral("config.active."));
        }
    }

    // Several rows break more than one thing at once, and the error they expect fixes the order of
    // the checks: running game, config present, setup read, supported keys, and then the decoding
    // of the config.
    void refusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QByteArray>("config"); // null: missing; "<folder>": a folder
        QTest::addColumn<QByteArray>("setup_text"); // null: missing
        QTest::addColumn<ConfigValues>("camera");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");

        const QByteArray missing;
        const QString refusal = QStringLiteral("Close MX Simulator before setting an active setup.");
        const QString not_found = QStringLiteral("MX Simulator config not found: %CONFIG%");
        const QString no_keys = QStringLiteral("Selected setup contains no supported MX Simulator settings.");
        const ConfigValues fov{{QStringLiteral("fov"), 90}};

        // Config and setup are both missing, yet the running game is what gets reported, so it
        // must be asked about before any file is looked up.
        QTest::newRow("game runs, before anything is looked at")
            << "activate" << true << missing << missing << ConfigValues() << "refusal" << refusal;
        QTest::newRow("game runs, all else fine")
            << "activate" << true << QByteArray("name=a\n") << QByteArray("name=b\n") << ConfigValues() << "refusal"
            << refusal;
        QTest::newRow("config missing, before the setup")
            << "activate" << false << missing << missing << ConfigValues() << "not found" << not_found;
        QTest::newRow("config is a folder")
            << "activate" << false << QByteArray("<folder>") << QByteArray("name=b\n") << ConfigValues() << "os"
            << "MX Simulator config is a folder, not a file: %CONFIG%";
        QTest::newRow("camera: config is a folder") << "camera" << false << QByteArray("<folder>") << missing << fov
                                                    << "os" << "MX Simulator config is a folder, not a file: %CONFIG%";
        QTest::newRow("camera: config missing") << "camera" << false << missing << missing << fov << "not found"
                                                << not_found;
        // The wording for a missing file differs between systems, so system_text is given both the
        // errno and the Windows error code.
        QTest::newRow("setup missing") << "activate" << false << QByteArray("name=a\n") << missing
                                       << ConfigValues() << "not found"
                                       << system_text(ENOENT, ERROR_FILE_NOT_FOUND) + ": %SETUP%";
        QTest::newRow("setup is a folder") << "activate" << false << QByteArray("name=a\n") << QByteArray("<folder>")
                                           << ConfigValues() << "os" << "Is a directory: %SETUP%";
        // The config holds an invalid byte, but the setup is reported: fov is no setup key,
        // unknown is not supported and the blank bike is dropped, which leaves nothing to apply.
        QTest::newRow("no supported key, before decoding the config")
            << "activate" << false << QByteArray("name=\xFF\n") << QByteArray("fov=90\nunknown=1\nbike=\n")
            << ConfigValues() << "value" << no_keys;
        // Positions count bytes from 0: "name=" takes 0 to 4, so the bad byte is at 5.
        QTest::newRow("invalid byte") << "activate" << false << QByteArray("name=\xFF\n") << QByteArray("name=b\n")
                                      << ConfigValues() << "decode"
                                      << "Not valid UTF-8 text: invalid start byte 0xFF at position 5";
        QTest::newRow("cut off at the end") << "activate" << false << QByteArray("name=\xE2\x82") << QByteArray("name=b")
                                            << ConfigValues() << "decode"
                                            << "Not valid UTF-8 text: unexpected end of data at positions 5-6";
        // The position leaves out the three bytes of the mark: "fov=1" and its line break take 0
        // to 5, so C0 is at 6.
        QTest::newRow("camera: invalid byte after the mark")
            << "camera" << false << QByteArray("\xEF\xBB\xBF" "fov=1\n\xC0\x80") << missing << fov << "decode"
            << "Not valid UTF-8 text: invalid start byte 0xC0 at position 6";
        // "=fov" and "fov" do not count as settings, so fov is reported as missing along with
        // first_person_angle, in sorted order. third_person_height is present but must not be
        // written on its own.
        QTest::newRow("camera: keys missing, sorted")
            << "camera" << false << QByteArray("third_person_height=1\n=fov\nfov\n") << missing
            << ConfigValues{{QStringLiteral("third_person_height"), 1},
                            {QStringLiteral("fov"), 90},
                            {QStringLiteral("first_person_angle"), 15}}
            << "value" << "Missing camera settings in MX Simulator config: first_person_angle, fov";
        // A value that can't be a game setting is refused before the config is touched.
        const auto unfit = [](const char* key, const char* why) {
            return QStringLiteral("The value of \"%1\" can't be a game setting: %2. Nothing changed.")
                .arg(QLatin1String(key), QLatin1String(why));
        };
        const QByteArray both("name=a\nbike=old\nnumber=1\n");
        const char* too_long = "it is longer than 512 characters";
        QByteArray binary;
        // Since 37 is odd, any 256 successive steps give each byte value once. The sequence starts
        // 11, 48, 85, and its first byte, a line end, is replaced by "x".
        for (int i = 0; i < 3000; ++i) {
            const char b = char((i * 37 + 11) % 256);
            // Every byte but those that would end the line (a setup file splits there).
            binary += QByteArray("\n\r\x0b\x0c\x1c\x1d\x1e\x85\xa8\xa9").contains(b) ? 'x' : b;
        }
        // The value is too long and also holds control characters. The reason expected is the
        // length, so that is the one tested first.
        QTest::newRow("a 3 kB binary bike") << "activate" << false << both << "bike=" + binary + "\nname=b\n"
                                            << ConfigValues() << "value" << unfit("bike", too_long);
        QTest::newRow("a 5 MB bike") << "activate" << false << both << "bike=" + QByteArray(5'000'000, 'k') + "\n"
                                     << ConfigValues() << "value" << unfit("bike", too_long);
        // In the file number comes first, but the message names bike: the keys are judged in
        // sorted order, which keeps the message the same however the setup is arranged.
        QTest::newRow("the first unfit key in order is named")
            << "activate" << false << both << QByteArray("number=\x02\nbike=\x01\nname=ok\n") << ConfigValues()
            << "value" << unfit("bike", "it holds a control character");
        // Keys are compared with their case, so "Name" is not "name". With no key to write, the
        // apply is an error and not a silent success.
        QTest::newRow("no kept key in the config")
            << "activate" << false << QByteArray("other=1\n Name=a\n") << QByteArray("name=a\nbike=x\n")
            << ConfigValues() << "value" << "No matching setup keys were found in the game config. Nothing changed.";
    }

    void refusals()
    {
        QFETCH(QString, operation);
        QFETCH(bool, running);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, setup_text);
        QFETCH(ConfigValues, camera);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        tasks->set_running(running);
        // A null config matches neither branch and leaves the file missing. The marker text
        // creates a folder in the config's place, and the setup is handled the same way below.
        if (config == "<folder>")
            QVERIFY(QDir().mkpath(where().CONFIG));
        else if (!config.isNull())
            write_config(config);
        if (setup_text == "<folder>")
            QVERIFY(QDir().mkpath(setup));
        else if (!setup_text.isNull())
            write_file(setup, setup_text);
        // Taken after the files are in place and just before the write, so a data folder, backup
        // or temporary file made by the refused write shows up as a difference.
        const QStringList before = folder_names(where().USER);

        // Stays if the write throws nothing. No row expects it, so a write that goes through by
        // mistake fails the comparison.
        QString got_kind = QStringLiteral("none");
        QString got_text;
        try {
            run(operation, camera);
        } catch (const UserError& e) {
            got_kind = kind_of(e);
            got_text = e.text();
        }
        QCOMPARE(got_kind, kind);
        QCOMPARE(got_text, expand(text));
        QCOMPARE(folder_names(where().USER), before);
        // Bytes alone would not show a rewrite with the same contents; the unchanged time does.
        if (!config.isNull() && config != "<folder>") {
            QCOMPARE(read_file(where().CONFIG), config);
            QCOMPARE(stat_of(where().CONFIG).modify_ns, OLD_CHANGE);
        }
    }

    // Each fault leaves the config byte for byte, no temporary file, and the system's error.
    void faults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text"); // STAMP stands for a backup's time stamp
        QTest::addColumn<QString>("backups"); // what the backups folder holds afterwards

        // Both kinds of write have to survive the same faults. They differ in the name of the
        // backup, which the row for a failing copy expects in its error text.
        for (const char* operation : {"camera", "activate"}) {
            const bool camera = QString::fromLatin1(operation) == QLatin1String("camera");
            const QString backup = camera ? QStringLiteral("config.STAMP.bak") : QStringLiteral("config.active.STAMP.bak");
            const auto row = [&](const char* fault, const QString& text, const char* backups) {
                QTest::addRow("%s: %s", operation, fault) << QString::fromLatin1(operation)
                                                          << QString::fromLatin1(fault) << text
                                                          << QString::fromLatin1(backups);
            };
            const QString exists = system_text(EEXIST, ERROR_ALREADY_EXISTS);
            // A plain file sits where the folder has to be made. In the backups column "not a
            // folder" means that there is no folder to look into afterwards.
            row("backups is a file", exists + ": %BACKUPS%", "not a folder");
            row("data is a file", exists + ": %DATA%", "not a folder");
            row("backup copy fails", QStringLiteral("File too large: %BACKUPS%") + QDir::separator() + backup, "nothing");
            // The temporary file is nothing the player knows: the text names the config.
            row("temporary file can't be written", QStringLiteral("File too large: %CONFIG%"), "the backup");
            // On Windows a file that another program holds open without sharing its removal
            // can't be replaced.
            row("rename fails", system_text(EPERM, ERROR_ACCESS_DENIED) + ": %CONFIG%", "the backup");
        }
    }

    void faults()
    {
        QFETCH(QString, operation);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(QString, backups);
        // 21 bytes long: 3 for the mark, 10 for the name line and 8 for the fov line. The size
        // limits below are derived from this length.
        const QByteArray config = "\xEF\xBB\xBF" "name=old\r\nfov=70\r\n";
        write_config(config);
        // The new config has to be longer than the old one for the temporary file to hit its
        // limit. A camera write grows the file from 21 to 28 bytes; applying this name as well
        // brings it to 43.
        write_file(setup, "name=a much longer name\n");
        if (fault == QLatin1String("backups is a file"))
            write_file(where().BACKUPS, "not a folder");
        else if (fault == QLatin1String("data is a file"))
            write_file(where().DATA, "not a folder");
        // Taken after an obstacle has been planted, so that file belongs to the expected listing.
        const QStringList before = folder_names(where().USER);

        if (fault.startsWith(QLatin1String("backup copy")) || fault.startsWith(QLatin1String("temporary file")))
            SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        QString got;
        try {
#ifdef Q_OS_WIN
            // Declared inside the try block so that it is held open during the write and closed
            // again before the config is checked.
            QFile held(where().CONFIG);
            if (fault == QLatin1String("rename fails"))
                QVERIFY(held.open(QIODevice::ReadOnly)); // Qt opens without sharing the removal
#endif
            // Lives as long as the try block, so the limit covers the write and is gone, whether
            // or not the write threw, before the checks start.
            std::unique_ptr<FileSizeLimit> limit;
            // One byte less than the config, so copying its 21 bytes to the backup fails at 20.
            if (fault == QLatin1String("backup copy fails"))
                limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(config.size() - 1));
            // Exactly the size of the config: the backup fits, and the longer temporary file is
            // the one that fails.
            if (fault == QLatin1String("temporary file can't be written"))
                limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(config.size()));
            if (fault == QLatin1String("rename fails")) {
                rename_fault = EPERM;
                rename_fault_to = QFile::encodeName(where().CONFIG);
            }
            // fov is passed for the activation too, so both operations change the config. If no
            // OsError comes, got stays empty and the pattern below does not match.
            run(operation, {{QStringLiteral("fov"), 90}});
        } catch (const OsError& e) {
            got = e.text();
        }
        rename_fault = 0;
        // The order matters: the paths are filled in first so that their special characters are
        // escaped too, and STAMP is replaced last, as escaping would otherwise turn the digit
        // pattern into plain text.
        const QString pattern = QRegularExpression::escape(expand(text)).replace(
            QStringLiteral("STAMP"), QStringLiteral("\\d{8}_\\d{6}_\\d{6}"));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(got).hasMatch(),
                 qPrintable(got));
        QCOMPARE(read_file(where().CONFIG), config);
        QCOMPARE(stat_of(where().CONFIG).modify_ns, OLD_CHANGE);
        QStringList user = folder_names(where().USER);
        // In these rows the write got as far as making the data folder. It must be new, and once
        // it is taken out of the listing the rest has to equal the state before.
        if (backups != QLatin1String("not a folder")) {
            QVERIFY(!before.contains(QStringLiteral("rigbay_data")));
            QVERIFY(user.removeOne(QStringLiteral("rigbay_data")));
            const QStringList kept = folder_names(where().BACKUPS);
            if (backups == QLatin1String("nothing")) {
                QCOMPARE(kept, QStringList()); // no half-written copy that looks like a backup
            } else {
                QCOMPARE(kept.size(), 1);
                // The backup is finished before the config is replaced, so it must be whole even
                // though the write failed later.
                QCOMPARE(read_file(where().BACKUPS + QLatin1Char('/') + kept.first()), config);
            }
        }
        QCOMPARE(user, before);
    }

    // A home whose folder has a non-ASCII name, deep enough that the config's path is past 260
    // characters (Windows' old path limit): the setup reaches AppData/Local/MX Simulator/config.
    void activation_reaches_a_config_past_the_path_limit()
    {
        // Each round adds 13 characters until there are at least 230. "/home" and
        // "/AppData/Local/MX Simulator/config" add 5 and 34 more, so the config's path has at
        // least 269, whatever the length of the temporary root.
        QString deep = home->root + QStringLiteral("/J\u00f6rg \u65e5\u672c");
        while (deep.size() < 230)
            deep += QStringLiteral("/Fahrer \u00dcbung");
        // From here on where() gives paths in the deep home. The setup path made by init() still
        // points into the old one and has to be set again.
        set_locations_for_test(derive_locations(deep + QStringLiteral("/home"), home->game, home->program));
        setup = where().SETUPS + QStringLiteral("/Race.txt");
        QVERIFY(where().CONFIG.endsWith(QLatin1String("/AppData/Local/MX Simulator/config")));
        // Guards the test itself: with a shorter path it would pass without having tried the
        // limit.
        QVERIFY(QDir::toNativeSeparators(where().CONFIG).size() > 260);
        const QByteArray old = "name=old\r\nbike=yz\r\n";
        QVERIFY(QDir().mkpath(where().SETUPS));
        write_config(old);
        write_file(setup, "name=Dan\nbike=kx\n");
        const std::optional<QString> backup = run(QStringLiteral("activate"), {});
        verify_written(old, "name=Dan\r\nbike=kx\r\n", backup, QStringLiteral("config.active."));
    }

    // A config that is a link to a file kept elsewhere is rewritten where it really lives.
    void linked_config_stays_a_link_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("camera") << QStringLiteral("camera");
        QTest::newRow("activate") << QStringLiteral("activate");
    }

    void linked_config_stays_a_link()
    {
        SKIP_ON_WINDOWS(LINKS_ONLY_ON_POSIX);
        QFETCH(QString, operation);
        const QString real = home->root + QStringLiteral("/elsewhere/config");
        write_file(real, "fov=70\nfirst_person_height=1\n");
        QVERIFY(QFile::link(real, where().CONFIG));
        // The setup's fov must not win. It is no setup key, so the 90 given as a camera value is
        // what gets written, and that value alone is enough for the activation to go ahead.
        write_file(setup, "fov=80\n");
        const std::optional<QString> backup = run(operation, {{QStringLiteral("fov"), 90}});
        QVERIFY(backup);
        QCOMPARE(read_file(*backup), QByteArray("fov=70\nfirst_person_height=1\n"));
        // A rename onto the link itself would replace it with a plain file and leave the real
        // config with its old contents.
        QVERIFY(QFileInfo(where().CONFIG).isSymLink());
        QCOMPARE(read_file(real), QByteArray("fov=90.000000\nfirst_person_height=1\n"));
        // The folder of the real file must hold nothing else, so neither a temporary file nor a
        // backup stays behind next to it.
        QCOMPARE(folder_names(QFileInfo(real).absolutePath()), QStringList({QStringLiteral("config")}));
    }

    void value_with_a_line_break_is_refused_data()
    {
        QTest::addColumn<QString>("value");
        // Written out raw, "Rider", the break and "bike=x" would become two lines, and the name
        // would smuggle in a bike setting.
        for (const char16_t brk : {u'\n', u'\r', u'\x0b', u'\x0c', u'\x1c', u'\x1e', u'\x85', u'\x2028', u'\x2029'})
            QTest::addRow("U+%04X", unsigned(brk)) << QStringLiteral("Rider") + QChar(brk) + QStringLiteral("bike=x");
    }

    // Calls rewrite_config() directly: a setup file is split at these breaks, so a value read from
    // one could not carry them this far.
    void value_with_a_line_break_is_refused()
    {
        QFETCH(QString, value);
        const ConfigText config = decode_config("name=a\nbike=y\n");
        try {
            rewrite_config(config, {{QStringLiteral("name"), value}});
            // Reached only if no exception came; it fails the row and returns.
            QFAIL("a value with a line break was written");
        } catch (const ValueError& e) {
            QCOMPARE(e.text(), QStringLiteral("The value of \"name\" holds a line break and can't be written to the "
                                              "game config."));
        }
        // A key the config lacks is never written, so its value can't do harm.
        QCOMPARE(rewrite_config(config, {{QStringLiteral("number"), value}}), QByteArray("name=a\nbike=y\n"));
    }

    // A write killed at any moment leaves the config exactly as it was or exactly as intended.
    void killed_mid_write_leaves_old_or_new()
    {
        const QByteArray first = crash_config(QStringLiteral("11.5"));
        const QByteArray second = crash_config(QStringLiteral("2"));
        // The starting state. It is written once, and later rounds go on from whatever the
        // previous kill left behind.
        write_file(where().CONFIG, first);
        const QString setup_first = where().SETUPS + QStringLiteral("/first.txt");
        const QString setup_second = where().SETUPS + QStringLiteral("/second.txt");
        write_file(setup_first, crash_setup(QStringLiteral("11.5")));
        write_file(setup_second, crash_setup(QStringLiteral("2")));

        const QStringList args = {home->home, home->game, home->program, setup_second, setup_first};
        // Both counts have to rise: if the kills had met just one of the two states, the test
        // would not show that writes were really going on around them.
        int seen_first = 0;
        int seen_second = 0;
        // Under Wine a write takes longer than a kill's 30 ms here: the kills there reach 300 ms in.
        const unsigned max_delay_us = running_under_wine() ? 300000u : 30000u;
        // At least 220 kills; on a loaded machine go on until both states were seen.
        for (int kill = 0; kill < 220 || ((seen_first == 0 || seen_second == 0) && kill < 2000); ++kill) {
            // Gives an empty text when the helper was started and killed as planned; otherwise the
            // text says what failed, and the test stops there.
            const QString failed = run_and_kill(QStringLiteral("helper_config_writer"), args, max_delay_us);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            // The whole file is compared with both versions, so a file that is cut short, empty or
            // part old and part new counts as torn.
            const QByteArray now = read_file(where().CONFIG);
            if (now == first)
                ++seen_first;
            else if (now == second)
                ++seen_second;
            else
                QFAIL(qPrintable(QStringLiteral("config torn after kill %1 (%2 bytes)").arg(kill).arg(now.size())));
        }
        QVERIFY(seen_first > 0 && seen_second > 0);
    }
};

// Runs the tests without a GUI application. The moc output is included after it because the class
// with Q_OBJECT is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
