/*
 * Drives the real editor window and the setup-file functions against a throwaway player's home,
 * then compares the resulting files, message boxes and widgets with exact expectations. Small
 * builders produce configurations, setups and archives as bytes, so line breaks, byte-order marks
 * and number spellings are part of what is checked. The fixture replaces the home folder, the
 * dialogs and the task list before a test body runs; a test writes its files, queues the answers
 * it expects to need, acts on the window and then looks at the disk. Scripted answers and a
 * changed game state must be in place before the action that asks for them. A save may touch the
 * setup file, the game configuration, the backups and the preferences, so many tests also check
 * the ones that must stay as they were.
 */
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"
#include "gamefiles/setup_rewrite.h"
#include "gamefiles/tables.h"
#include "library/numeric_panel.h"
#include "library/setup_dialog.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

// Loading a setup into the editor, the in-place rewrite of a setup file, saving the editor into
// the file and the game configuration, and the operations on the loaded setup.

namespace {

// Alternating keys and values, as the data tables write a change set.
SetupChanges changes_of(const QStringList& flat)
{
    // Order is kept and duplicates are not merged, because the rewrite adds missing keys in the
    // order of the change set. A last key without a value is dropped: three strings give one pair.
    SetupChanges changes;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        changes.emplace_back(flat[i], flat[i + 1]);
    return changes;
}

// What the task list answers when the program looks for the game. The last state answers "not
// running" once and "running" at the next look, which lets a test pass the check at the start of a
// save and fail the one made when the setup is applied.
enum class Game { closed, running, starts_after_first_look };

// A game configuration holding the camera keys and a few setup keys.
const QByteArray CONFIG_TEXT = "// MX Simulator config\n"
                               "fov=90.000000\n"
                               "first_person_height=0.500000\n"
                               "first_person_angle=15.000000\n"
                               "third_person_height=10.000000\n"
                               "third_person_distance=20.000000\n"
                               "bike=rm125\n"
                               "bike_texture=stock\n"
                               "fork_spring_rate_adjustment = 10\n"
                               "name=Old\n"
                               "unrelated=1\n";

// The game configuration of the player's road: a byte-order mark and CR LF line breaks.
const QByteArray ROAD_CONFIG = "\xEF\xBB\xBF// MX Simulator config\r\n"
                               "fov=90.000000\r\n"
                               "first_person_height=0.500000\r\n"
                               "first_person_angle=15.000000\r\n"
                               "third_person_height=10.000000\r\n"
                               "third_person_distance=20.000000\r\n"
                               "bike=rm125\r\n"
                               "bike_texture=stock\r\n"
                               "fork_spring_rate_adjustment=10\r\n"
                               "  fork_compression_adjustment = 10\r\n"
                               "front_brake=Normal\r\n"
                               "name=Old\r\n"
                               "number=1\r\n"
                               "volume=0.8";

// Every editor's key with a value inside its range, numbers written as a player might write them.
QByteArray full_setup(const QByteArray& brk)
{
    // Spellings that formatting a double would not give back: 0.50 would come out as 0.5 and .5 as
    // 0.5. A save that passes untouched numbers through a spin box would therefore change these
    // bytes and be caught.
    const QHash<QString, QByteArray> own = {
        {QStringLiteral("fork_spring_rate_adjustment"), "20"}, {QStringLiteral("rider_mass_distribution"), "0.50"},
        {QStringLiteral("stability"), "50.0"},                 {QStringLiteral("direct_steering"), ".5"},
        {QStringLiteral("max_dab_speed"), "32.50"}};
    QByteArrayList lines = {"name=Ann", "number=7", "bike=yz250f(2018)", "bike_texture=blue", "wheel_texture=gold",
                            "rider_texture=fox", "head_texture=stock"};
    // The keys come from the program's own tables, so a field added there appears in this setup
    // without a change here. The order of the lines is the order of the tables, and a save has to
    // keep it.
    QStringList numeric;
    for (const auto* table : {&SUSPENSION, &GEARING, &RIDER_PHYSICS})
        for (const Field& f : *table)
            numeric.append(f.key);
    for (const RangeField& f : RIDER_NUMERIC)
        numeric.append(f.key);
    for (const QString& key : numeric) {
        // A number without its own spelling gets the middle of its range, so that loading never
        // has to move it into range. The end-to-end test relies on this: it expects
        // fork_compression_adjustment=50.
        const Range range = LIMITS.value(key);
        lines.append(key.toUtf8() + '=' + own.value(key, QByteArray::number((range.minimum + range.maximum) / 2)));
    }
    // The first choice of each list is one the editor can show, so loading and saving leaves the
    // line alone. For front_brake that is Normal, which the end-to-end test reads back from its
    // list.
    for (const ChoiceField& f : RIDER_OPTIONS)
        lines.append(f.key.toUtf8() + '=' + f.choices.first().toUtf8());
    // join puts breaks between the lines only, so the last one is added here. With it the file
    // ends in a complete line, and a key added later needs no break in front of it.
    return lines.join(brk) + brk;
}

// A small SAF archive: the filename table, then packed bytes that are never read.
QByteArray saf_archive(const QByteArrayList& stored_paths)
{
    QByteArray bytes;
    // The number in front of each path just has to differ and grow: the first entry gets 137, the
    // second 174.
    int size = 100;
    for (const QByteArray& path : stored_paths)
        bytes += QByteArray::number(size += 37) + ' ' + path + '\n';
    // The length of 16 is given because the literal contains zero bytes; a QByteArray made from
    // the bare pointer would end at the first of them. The line break and the bytes above 0x7F
    // mark where the readable table stops.
    return bytes + QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "packed data";
}

// Picks out the backups of one setup by the full shape of their names: the setup's name, then
// groups of 8, 6 and 6 digits, then .bak. The name is escaped so that the dot in race.txt matches
// only a dot, and the anchored pattern refuses names with anything before or after, so a half-made
// or foreign file is not counted.
QStringList backups_of(const QString& name)
{
    QStringList out;
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(name) + QStringLiteral("\\.\\d{8}_\\d{6}_\\d{6}\\.bak")));
    for (const QString& entry : folder_names(locations().BACKUPS))
        if (pattern.match(entry).hasMatch())
            out.append(entry);
    return out;
}

// Gives a file a known old time, so that a later write shows as a different one. It opens for
// reading and writing because opening for writing only would empty the file. A failed check leaves
// this helper alone; the calling test goes on but is already marked as failed.
void set_modified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A new QFileInfo is made at each call, since an existing one may answer from what it remembered
// before the file was written.
QDateTime modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The "key=value" lines of a configuration, key to the whole line.
QMap<QByteArray, QByteArray> config_lines(const QByteArray& bytes)
{
    // The key is what stands before the first equals sign, without surrounding spaces, while the
    // value is the untouched line. So a change of spacing or number spelling counts as a change:
    // "fov=90" and "fov=90.000000" share a key but differ. If a key occurs twice, its last line
    // counts.
    QMap<QByteArray, QByteArray> lines;
    for (const QByteArray& line : bytes.split('\n'))
        if (line.contains('='))
            lines.insert(line.left(line.indexOf('=')).trimmed(), line);
    return lines;
}

// The keys whose lines differ between two configurations, or that only one of them holds.
QSet<QByteArray> changed_keys(const QByteArray& before, const QByteArray& after)
{
    const auto old_lines = config_lines(before);
    const auto new_lines = config_lines(after);
    QSet<QByteArray> changed;
    // Covers changed and removed keys together: a key missing from the new text yields an empty
    // line, which can't equal a stored line because that holds at least an equals sign.
    for (auto it = old_lines.cbegin(); it != old_lines.cend(); ++it)
        if (new_lines.value(it.key()) != it.value())
            changed.insert(it.key());
    // The first loop walks the old keys only, so keys that exist just in the new text are gathered
    // here.
    for (auto it = new_lines.cbegin(); it != new_lines.cend(); ++it)
        if (!old_lines.contains(it.key()))
            changed.insert(it.key());
    return changed;
}

} // namespace

// The fixture and the tests. Qt Test calls init before and cleanup after each test function, and
// for each row of a table too, so no files, answers or game state pass from one row to the next. A
// slot whose name ends in _data fills the table that the slot without that ending fetches from.
class TestLoadSave : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Stands in for the message boxes, file choosers and dialogs. Answers are queued in buttons,
    // files and dialogs; what was shown can be read through last_message, message_titles and
    // shown. A question that found no answer lands in unanswered, which cleanup checks.
    std::unique_ptr<ScriptedSeam> seam;
    // Declared after home because it keeps its files below home->root. Members are destroyed in
    // reverse order, so it is gone before the folder it uses, the same order that cleanup follows.
    std::unique_ptr<FakeTaskList> tasks;

    // Only puts the path together; it creates nothing, so it also serves for files that must not
    // exist.
    QString setup_path(const QString& name) const { return home->where().SETUPS + QLatin1Char('/') + name; }

    QString write_setup(const QString& name, const QByteArray& bytes)
    {
        write_file(setup_path(name), bytes);
        return setup_path(name);
    }

    // The game as the stand-in task list reports it; it may start between two looks.
    void game(Game state)
    {
        // A steady state is set directly. Tests that call nothing here count on a fresh
        // FakeTaskList reporting no game, as selecting_applies_the_setup does when it expects the
        // setup to be applied.
        if (state != Game::starts_after_first_look) {
            tasks->set_running(state == Game::running);
            return;
        }
        // Two answers divided by "next": the first look reads the line saying that no task
        // matches, the second a line naming mx.exe. In the literals the doubled backslash leaves
        // the two characters \n for the plan to interpret, while the plain \n ends a line of the
        // plan itself.
        tasks->set_plan("out INFO: No tasks are running which match the specified criteria.\\n\n"
                        "next\n"
                        "out \"mx.exe\",\"4242\",\"Console\",\"1\",\"81,232 K\"\\n");
    }

    // The prefix matches both kinds of configuration backup, "config.active." and plain "config.",
    // and leaves out the backups of setups such as race.txt. Tests that care which kind was made
    // look at the name themselves.
    QStringList config_backups() const
    {
        QStringList out;
        for (const QString& name : folder_names(home->where().BACKUPS))
            if (name.startsWith(QLatin1String("config.")))
                out.append(name);
        return out;
    }

    // The button of the given text on the card of the given title, after the last render settled.
    static QPushButton* card_button(Rigbay& window, const QString& title, const QString& text)
    {
        // Cards replaced by a render may still wait for their deferred deletion and would be found
        // with their old buttons. Sending those deletions first leaves the current cards only.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QFrame* card : window.findChildren<QFrame*>(QStringLiteral("setupCard"))) {
            auto* name = card->findChild<QLabel*>(QStringLiteral("cardTitle"));
            if (!name || name->text() != title)
                continue;
            // The wanted text is part of the question: the same card offers SELECT or ACTIVE
            // depending on its state, and null means that it doesn't show that button now. Keep no
            // pointer across a click, because a new render makes new cards.
            for (QPushButton* b : card->findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
        }
        return nullptr;
    }

    // Searches the footer alone, so that a button with the same text on one of the pages can't be
    // taken for it. Null means there is none.
    static QPushButton* footer_button(Rigbay& window, const QString& text)
    {
        for (QPushButton* b : window.footer_frame->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // A player's home: a configuration, three setups (one with CR LF, one with a byte-order mark)
    // and an archive in each game folder.
    void furnish_home()
    {
        write_file(home->where().CONFIG, ROAD_CONFIG);
        write_setup(QStringLiteral("millville.txt"), full_setup("\r\n"));
        // The literal is split after the mark because a hexadecimal escape takes in all hex digits
        // that follow it, and the b of bike is one. The same split appears wherever an escape
        // comes before a letter from a to f.
        write_setup(QStringLiteral("bom.txt"), "\xEF\xBB\xBF" "bike=custom450(2021)\nbike_texture=Pink\n");
        write_setup(QStringLiteral("sand.cfg"), "bike=kx450f(2018)\nname=Sandy\n");
        // The paths differ on purpose: backslashes, plain slashes, a _norm picture and a name
        // holding the line separator U+2028 followed by fov=1. That last one, if chosen, would put
        // a second setting into a setup, so the end-to-end test checks that the list never offers
        // it.
        write_file(home->game + QStringLiteral("/stock.saf"),
                   saf_archive({"textures\\bikes\\yz250f(2018)-blue.png", "textures/rider_gear-fox.png",
                                "textures/yz250f(2018)-blue_norm.png", "yz250f(2018)-red\xE2\x80\xA8" "fov=1.png"}));
        // The capital .SAF, the extra .SCRAM ending and the readme show what the archive scan must
        // cope with. The end-to-end test expects "bell" in the helmet list and "gold" in the wheel
        // list from here.
        write_file(home->where().USER + QStringLiteral("/custom.SAF"),
                   saf_archive({"helmet-bell.PNG.SCRAM", "wheels_gold.png", "readme.txt"}));
    }

    // Finds an editor by its setup key and casts it to the expected class. The result is null when
    // the key belongs to another kind of widget; the tests use it without a check, so a wrong type
    // ends the run at that line.
    template <typename Editor>
    static Editor* editor(Rigbay& window, const char* key)
    {
        return qobject_cast<Editor*>(window.control(QString::fromLatin1(key)));
    }

private slots:
    // The home comes first because the task list takes its folder from it. A Rigbay window is made
    // in the test body after this, so that it finds the temporary paths and the scripted dialogs
    // in place.
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
        tasks = std::make_unique<FakeTaskList>(home->root + QStringLiteral("/windows"));
    }

    void cleanup()
    {
        // A dialog the test did not foresee fails the test here, even if the other checks passed,
        // and the message names the questions that were left open.
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        tasks.reset();
        seam.reset();
        home.reset();
    }

    // ---- the rewrite of a setup file's text ----

    void rewrite_keeps_lines_and_breaks_data()
    {
        // Each row gives the old bytes, a flat list of keys and values, and the exact bytes after
        // the rewrite.
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QByteArray>("expected");
        // Two kinds of change at once: bike is usually in the old text and gets replaced, new is
        // never there and must be added at the end. The shorter list beneath replaces or adds only
        // bike, for rows where a second added line would blur the point.
        const QStringList bike_new = {QStringLiteral("bike"), QStringLiteral("b"), QStringLiteral("new"),
                                      QStringLiteral("x")};
        const QStringList bike = {QStringLiteral("bike"), QStringLiteral("b")};
        // The break used for an added line follows the text: with CR LF present, new=x also ends
        // in CR LF. Lines that were there keep their own break in any case.
        QTest::newRow("crlf kept, added with crlf") << QByteArray("bike=a\r\nfork=1\r\n") << bike_new
                                                    << QByteArray("bike=b\r\nfork=1\r\nnew=x\r\n");
        QTest::newRow("lf kept, added with lf") << QByteArray("bike=a\nfork=1\n") << bike_new
                                                << QByteArray("bike=b\nfork=1\nnew=x\n");
        // A single CR ends a line and is kept, yet it doesn't decide the break of an added line:
        // without a CR LF anywhere in the text, new=x ends in LF.
        QTest::newRow("cr kept, added with lf") << QByteArray("bike=a\rfork=1\r") << bike_new
                                                << QByteArray("bike=b\rfork=1\rnew=x\n");
        // The first line ends in LF and stays so, but one CR LF further on is enough to give both
        // added lines CR LF.
        QTest::newRow("one crlf anywhere decides") << QByteArray("a=1\nb=2\r\n") << bike_new
                                                   << QByteArray("a=1\nb=2\r\nbike=b\r\nnew=x\r\n");
        // A form feed ends a line as well. If it didn't, the value of bike would run to the end of
        // the text and x=1 would be lost with the replacement.
        QTest::newRow("form feed break kept") << QByteArray("bike=a\fx=1") << bike << QByteArray("bike=b\fx=1");
        QTest::newRow("line separator kept") << QByteArray("bike=a\xE2\x80\xA8x=1") << bike
                                             << QByteArray("bike=b\xE2\x80\xA8x=1");
        // The last line lacks a break, so one is put in before the added key; otherwise the result
        // would read bike=bnew=x.
        QTest::newRow("no last break, a key added") << QByteArray("x=1\nbike=a") << bike_new
                                                    << QByteArray("x=1\nbike=b\nnew=x\n");
        // With nothing to add, the missing last break stays missing. A break is inserted for the
        // sake of an added line only.
        QTest::newRow("no last break, nothing added") << QByteArray("x=1\nbike=a") << bike
                                                      << QByteArray("x=1\nbike=b");
        // The unusual breaks count as the end of the last line too, so bike=b follows directly
        // without another break. The added line itself ends in LF, or in CR LF if the text has
        // one, as in the row with the paragraph separator.
        QTest::newRow("last line ends in a form feed") << QByteArray("x=1\f") << bike
                                                       << QByteArray("x=1\fbike=b\n");
        QTest::newRow("last line ends in a vertical tab") << QByteArray("x=1\v") << bike
                                                          << QByteArray("x=1\vbike=b\n");
        QTest::newRow("last line ends in a next line") << QByteArray("x=1\xC2\x85") << bike
                                                       << QByteArray("x=1\xC2\x85" "bike=b\n");
        QTest::newRow("last line ends in a paragraph separator")
            << QByteArray("x=1\r\ny=2\xE2\x80\xA9") << bike << QByteArray("x=1\r\ny=2\xE2\x80\xA9" "bike=b\r\n");
        QTest::newRow("last line ends in a group separator") << QByteArray("x=1\x1D") << bike
                                                             << QByteArray("x=1\x1D" "bike=b\n");
        // A line whose key is in the change set is written anew as key=value, so spaces around the
        // key, the sign and the value go. Lines with other keys keep theirs, as the row "other
        // lines byte for byte" shows.
        QTest::newRow("spacing is not kept") << QByteArray("  bike  =  a  \n") << bike << QByteArray("bike=b\n");
        // The first equals sign divides key and value, so the old value is a=c and is replaced as
        // a whole.
        QTest::newRow("value with an equals sign") << QByteArray("bike=a=c\n") << bike << QByteArray("bike=b\n");
        // A key that occurs more than once is changed at each place. Were only one changed, the
        // result would depend on which of the lines a reader takes.
        QTest::newRow("every line of a key") << QByteArray("bike=a\nx=1\nbike=c\n") << bike
                                             << QByteArray("bike=b\nx=1\nbike=b\n");
        // Bike and bike are different keys: the first stays as it is and the second is added.
        QTest::newRow("keys compared exactly") << QByteArray("Bike=a\n") << bike << QByteArray("Bike=a\nbike=b\n");
        // An empty value clears a line that exists, here name, but number, which the file lacks,
        // isn't added just to say nothing.
        QTest::newRow("an empty value empties a line but adds none")
            << QByteArray("name=Ann\n")
            << QStringList({QStringLiteral("name"), QString(), QStringLiteral("number"), QString()})
            << QByteArray("name=\n");
        // Added lines follow the order of the change set: name, then bike, with the empty number
        // left out.
        QTest::newRow("empty file gets each non-empty value")
            << QByteArray()
            << QStringList({QStringLiteral("name"), QStringLiteral("Ann"), QStringLiteral("number"), QString(),
                            QStringLiteral("bike"), QStringLiteral("b")})
            << QByteArray("name=Ann\nbike=b\n");
        // The mark is dropped even though bike already has its new value, so a rewrite can change
        // the file without changing a setting.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF" "bike=b\n") << bike
                                                 << QByteArray("bike=b\n");
        // The second mark is part of the first key, so both stay and the next read sees the same key.
        QTest::newRow("two byte-order marks kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "bike=a\n") << bike
                                                   << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "bike=a\nbike=b\n");
        // Each byte that is no valid UTF-8 becomes the replacement character, three bytes long,
        // even in a line no change touches. The text is decoded and encoded as a whole, so such a
        // line can't keep its bytes.
        QTest::newRow("invalid bytes replaced") << QByteArray("x=\xFF\xFE\nbike=b\n") << bike
                                                << QByteArray("x=\xEF\xBF\xBD\xEF\xBF\xBD\nbike=b\n");
        // A comment, an empty line, a line without an equals sign, one with an empty key and one
        // with stray spaces and a tab all pass through; only the last line changes.
        QTest::newRow("other lines byte for byte")
            << QByteArray("# comment\n\nno equals here\n=empty key\n other = 1 \t\nbike=a\n") << bike
            << QByteArray("# comment\n\nno equals here\n=empty key\n other = 1 \t\nbike=b\n");
        QTest::newRow("non-ascii values") << QByteArray("name=Zoë\n")
                                          << QStringList({QStringLiteral("name"), QStringLiteral("Jürgen")})
                                          << QByteArray("name=J\xC3\xBCrgen\n");
    }

    void rewrite_keeps_lines_and_breaks()
    {
        QFETCH(QByteArray, old);
        QFETCH(QStringList, changes);
        QFETCH(QByteArray, expected);
        QCOMPARE(rewrite_setup_text(old, changes_of(changes)), expected);
    }

    void line_breaks_in_values_are_refused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        // The characters the rewrite treats as the end of a line. Writing one inside a value would
        // start a new line when the file is next read: yz250, a break and fov=1 would turn one
        // bike name into two settings.
        const char32_t breaks[] = {U'\n', U'\r', 0x0B, 0x0C, 0x1C, 0x1D, 0x1E, 0x85, 0x2028, 0x2029};
        // addRow formats the name, so a failing row says which character it was, for example
        // "U+2028 in a bike name". The message is expected to name the field by its label in the
        // editor rather than by its key.
        for (const char32_t c : breaks)
            QTest::addRow("U+%04X in a bike name", unsigned(c))
                << QStringLiteral("bike") << QStringLiteral("yz250") + QString::fromUcs4(&c, 1) + QStringLiteral("fov=1")
                << QStringLiteral("\"Bike Model\"");
        QTest::newRow("crlf in the rider name") << QStringLiteral("name") << QStringLiteral("Ann\r\nbike=x")
                                                << QStringLiteral("\"Name\"");
        // A break at the very end of the value is enough for a refusal, although no text follows
        // it.
        QTest::newRow("a break in a number field") << QStringLiteral("max_dab_speed") << QStringLiteral("5\n")
                                                   << QStringLiteral("\"Max Dab Speed (MPH)\"");
    }

    void line_breaks_in_values_are_refused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        const QByteArray old("bike=a\nname=b\n");
        const QString path = write_setup(QStringLiteral("race.txt"), old);
        // The good change comes first on purpose. If values were checked one by one while writing,
        // number=7 could already have reached the file when the bad value is met.
        const SetupChanges changes = {{QStringLiteral("number"), QStringLiteral("7")}, {key, value}};
        // Written out instead of using the throw macro because the text of the error is checked
        // too: it has to name the field and say what is wrong with it.
        try {
            save_setup_file(path, changes);
            QFAIL("the value was written");
        } catch (const ValueError& e) {
            QVERIFY2(e.text().contains(field) && e.text().contains(QStringLiteral("line break")), qPrintable(e.text()));
        }
        // The pure rewrite refuses the same change set, so a caller that does no file work gets
        // the same protection.
        QVERIFY_THROWS_EXCEPTION(ValueError, rewrite_setup_text(old, changes));
        QCOMPARE(read_file(path), old);
        // The refusal comes before any work on the disk: no backups folder is made and no
        // temporary file is left beside the setup.
        QVERIFY(!QFileInfo::exists(home->where().BACKUPS));
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
    }

    // ---- writing the setup file ----

    void unchanged_bytes_write_nothing()
    {
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=yz250\nfork=20\n");
        // A time years back makes any write visible. With the time of creation, a rewrite straight
        // afterwards could fall on the same tick and go unnoticed.
        set_modified(path, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        const QDateTime before = modified(path);
        // No value means that nothing was written and so no backup made. That is decided by
        // comparing the bytes, not by whether the change set is empty.
        QCOMPARE(save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("yz250")}}), std::nullopt);
        QCOMPARE(modified(path), before);
        QVERIFY(!QFileInfo::exists(home->where().BACKUPS));
    }

    void changed_bytes_are_backed_up_and_replaced()
    {
        const QByteArray old("bike=yz250\nfork=20\n");
        const QString path = write_setup(QStringLiteral("race.txt"), old);
        // The group may read but not write, which differs from common defaults. As the new text
        // goes through a temporary file, the permissions have to be carried over or the setup
        // would end up with those of a new file.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        const QDateTime stamp(QDate(2020, 1, 2), QTime(3, 4, 5));
        set_modified(path, stamp);
        // Someone else's file of the temporary name is never replaced.
        write_file(setup_path(QStringLiteral("race.txt.rigbay_tmp")), "not ours");

        // The returned path is the backup itself, a copy of the old bytes with the old
        // modification time, so that a player can tell how old the saved state is.
        const auto backup = save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("rm125")}});
        QVERIFY(backup);
        QCOMPARE(QFileInfo(*backup).absolutePath(), QFileInfo(home->where().BACKUPS).absoluteFilePath());
        QCOMPARE(backups_of(QStringLiteral("race.txt")), QStringList({QFileInfo(*backup).fileName()}));
        QCOMPARE(read_file(*backup), old);
        QCOMPARE(modified(*backup), stamp);
        QCOMPARE(read_file(path), QByteArray("bike=rm125\nfork=20\n"));
#ifdef Q_OS_WIN
        // Windows keeps only whether a file is read-only: this one stays writable.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ReadUser | QFileDevice::WriteUser);
#else
        // On Unix, Qt reports the rights of the current user next to those of the owner. The test
        // owns the file, so the two owner bits appear again as user bits.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
        // Exactly these two names may be left: the save's own temporary file is gone, and the
        // foreign file that already had the obvious temporary name is still there.
        QCOMPARE(folder_names(home->where().SETUPS),
                 QStringList({QStringLiteral("race.txt"), QStringLiteral("race.txt.rigbay_tmp")}));
        QCOMPARE(read_file(setup_path(QStringLiteral("race.txt.rigbay_tmp"))), QByteArray("not ours"));

        // A second change at once makes a second backup.
        QVERIFY(save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("kx450")}}));
        // Two saves in quick succession must not share a backup name, or the second would replace
        // the first and the oldest text would be lost.
        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), 2);
    }

    void a_failed_backup_leaves_the_file()
    {
        const QByteArray old("bike=yz250\n");
        const QString path = write_setup(QStringLiteral("race.txt"), old);
        // A plain file at that path makes it impossible to create the folder. The setup may be
        // replaced only once its backup exists, so the save has to stop here with the old text in
        // place.
        write_file(home->where().BACKUPS, "a file where the backups folder goes");
        QVERIFY_THROWS_EXCEPTION(OsError, save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("rm125")}}));
        QCOMPARE(read_file(path), old);
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
    }

    // A failing save reads as this program's own text and names the file the player knows, never
    // its temporary file.
    void failure_texts_name_the_setup_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text"); // SETUP and BACKUPS stand for those paths
        QTest::newRow("temporary file can't be written") << "size" << "File too large: SETUP";
        // system_text picks the wording of the running platform from a pair of error codes, so one
        // row serves Windows and the others.
        QTest::newRow("the setup is gone") << "gone" << system_text(ENOENT, ERROR_PATH_NOT_FOUND) + ": SETUP";
        QTest::newRow("the setup is a folder") << "folder" << "Is a directory: SETUP";
        QTest::newRow("backups is a file") << "backups" << system_text(EEXIST, ERROR_ALREADY_EXISTS) + ": BACKUPS";
    }

    void failure_texts_name_the_setup()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        const QByteArray old("bike=yz250\nfork=20\n");
        const QString path = setup_path(QStringLiteral("Budds Creek.txt"));
        // Three starting states: a folder under the setup's name, no setup at all, or an ordinary
        // file. The space in the name checks that the whole path appears in the message.
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (fault != QLatin1String("gone"))
            write_setup(QStringLiteral("Budds Creek.txt"), old);
        if (fault == QLatin1String("backups"))
            write_file(home->where().BACKUPS, "a file where the backups folder goes");
        else
            QVERIFY(QDir().mkpath(home->where().BACKUPS));
        // The fault is produced with a POSIX limit on file size, for which this test has no
        // counterpart on Windows.
        if (fault == QLatin1String("size"))
            SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        // Stays empty if nothing is thrown, so a save that wrongly succeeds fails at the
        // comparison of the texts.
        QString got;
        try {
            // Room for the backup, not for the longer new text.
            FileSizeLimit limit(fault == QLatin1String("size") ? static_cast<rlim_t>(old.size()) : RLIM_INFINITY);
            save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("rm125 with a longer name")}});
        } catch (const OsError& e) {
            got = e.text();
        }
        // The placeholders are filled in here because the temporary home is known only at run
        // time. Native separators are used since the messages show paths as the player's system
        // writes them.
        text.replace(QStringLiteral("SETUP"), QDir::toNativeSeparators(path))
            .replace(QStringLiteral("BACKUPS"), QDir::toNativeSeparators(home->where().BACKUPS));
        QCOMPARE(got, text);
        // The other two faults have no setup file whose bytes could be compared.
        if (fault == QLatin1String("size") || fault == QLatin1String("backups"))
            QCOMPARE(read_file(path), old);
        // Whatever the fault, no temporary file may remain in the folder that the program lists
        // setups from.
        QVERIFY(!folder_names(home->where().SETUPS).join(u' ').contains(QLatin1String("rigbay_tmp")));
    }

    // A backup copy that can't be completed leaves nothing that looks like a backup, and the
    // setup as it was.
    void a_backup_cut_short_is_not_left_behind()
    {
        SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        const QByteArray old("bike=yz250\nfork=20\n");
        const QString path = write_setup(QStringLiteral("race.txt"), old);
        QVERIFY(QDir().mkpath(home->where().BACKUPS));
        {
            // The old text has 19 bytes, so the copy breaks off after 5. The limit ends with the
            // inner block, before the checks that follow.
            FileSizeLimit limit(5);
            QVERIFY_THROWS_EXCEPTION(OsError,
                                     save_setup_file(path, {{QStringLiteral("bike"), QStringLiteral("rm125")}}));
        }
        QCOMPARE(read_file(path), old);
        QCOMPARE(folder_names(home->where().BACKUPS), QStringList());
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
    }

    // A setup kept elsewhere and linked into the folder: the save reaches the real file and the
    // link stays a link.
    void a_linked_setup_is_saved_through_its_link()
    {
        SKIP_ON_WINDOWS(LINKS_ONLY_ON_POSIX);
        // The real file has another name and another folder than the link, which shows which of
        // them each result goes by: the text changes at the real file, the backup carries the
        // link's name.
        const QString real = home->home + QStringLiteral("/shared/race setup.txt");
        write_file(real, "bike=yz250\n");
        QVERIFY(QDir().mkpath(home->where().SETUPS));
        const QString link = setup_path(QStringLiteral("race.txt"));
        QVERIFY(QFile::link(real, link));

        QVERIFY(save_setup_file(link, {{QStringLiteral("bike"), QStringLiteral("rm125")}}));
        // Putting a new file over the path the player sees would turn the link into a plain file
        // and leave the shared one behind, still with the old text.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read_file(real), QByteArray("bike=rm125\n"));
        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), 1);
        // The temporary file may be made beside the link or beside the real file, so both folders
        // are checked for leftovers.
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
        QCOMPARE(folder_names(QFileInfo(real).absolutePath()), QStringList({QStringLiteral("race setup.txt")}));
    }

    void a_missing_file_is_an_os_error()
    {
        // The change set is empty, yet the error still comes: the file is read before it is known
        // whether there is anything to do. A save must not create the setup either.
        QVERIFY_THROWS_EXCEPTION(NotFoundError, save_setup_file(setup_path(QStringLiteral("gone.txt")), {}));
        QVERIFY(!QFileInfo::exists(setup_path(QStringLiteral("gone.txt"))));
    }

    // ---- loading ----

    // A fixed choice list shows what the file holds, never the choice of the setup loaded
    // before, and a save leaves the file's rider options as they are.
    void fixed_choices_show_only_what_the_file_holds()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString first = write_setup(QStringLiteral("a.txt"), "bike=rm125\narcade=Yes\nrear_brake=Normal\n");
        // antilock in lower case is none of the offered choices, so the list stays empty for it.
        // The file's own text still has to survive the save.
        const QString second = write_setup(QStringLiteral("b.txt"), "bike=rm125\nrear_brake=antilock\n");
        Rigbay window;
        window.load_setup(first, false);
        QCOMPARE(editor<QComboBox>(window, "arcade")->currentText(), QStringLiteral("Yes"));
        window.load_setup(second, false);
        QCOMPARE(editor<QComboBox>(window, "arcade")->currentText(), QString());
        QCOMPARE(editor<QComboBox>(window, "rear_brake")->currentText(), QString());
        // Nothing was edited, so an empty list must not be taken for a choice: arcade isn't added,
        // rear_brake isn't cleared, and with equal bytes there is no backup.
        window.save_changes();
        const QByteArray saved = read_file(second);
        QVERIFY2(!saved.contains("arcade="), saved.constData());
        QVERIFY2(saved.contains("\nrear_brake=antilock\n"), saved.constData());
        QCOMPARE(read_file(second), QByteArray("bike=rm125\nrear_brake=antilock\n"));
        QCOMPARE(backups_of(QStringLiteral("b.txt")).size(), 0);
        // A choice made in the editor is saved.
        editor<QComboBox>(window, "arcade")->setCurrentText(QStringLiteral("No"));
        window.save_changes();
        QVERIFY(read_file(second).contains("\narcade=No\n"));
    }

    void loading_fills_the_editor_without_applying()
    {
        // Covers the awkward cases in one file: a capital extension, spaces around a value, a
        // number above its range, missing keys and a key the editor has no field for.
        const QString path = write_setup(QStringLiteral("race.TXT"),
                                         "bike=yz250f(2018)\r\nbike_texture = red \r\nfork_spring_rate_adjustment=20\r\n"
                                         "rider_mass_distribution=0.50\r\nmax_dab_speed=70\r\nfront_brake=Normal\r\n"
                                         "name=Ann\r\nnumber=7\r\nunknown=1\r\n");
        write_file(home->where().CONFIG, "bike=old\n");
        Rigbay window;
        // With false the file is only opened in the editor. Without the argument, as in
        // selecting_applies_the_setup, loading also applies the setup to the game.
        window.load_setup(path, false);
        QCOMPARE(window.current, std::optional<QString>(path));
        QCOMPARE(window.selected_label->text(), QStringLiteral("EDITING: race"));
        QCOMPARE(window.name_edit->text(), QStringLiteral("Ann"));
        QCOMPARE(window.number_edit->text(), QStringLiteral("7"));
        QCOMPARE(editor<QComboBox>(window, "bike")->currentText(), QStringLiteral("yz250f(2018)"));
        QCOMPARE(editor<QComboBox>(window, "bike_texture")->currentText(), QStringLiteral("red"));
        QCOMPARE(editor<QComboBox>(window, "wheel_texture")->currentText(), QString());
        QCOMPARE(editor<QComboBox>(window, "front_brake")->currentText(), QStringLiteral("Normal"));
        QCOMPARE(editor<QComboBox>(window, "rear_brake")->currentText(), QString());
        QCOMPARE(editor<NumericPanel>(window, "fork_spring_rate_adjustment")->spin->value(), 20.0);
        // The file says 70, the panel holds 60 as its highest value. The text 70 is kept in
        // numeric_originals, from which an untouched field is written back.
        QCOMPARE(editor<NumericPanel>(window, "max_dab_speed")->spin->text(), QStringLiteral("60.00"));
        // A missing number reads as 0, held within its range.
        QCOMPARE(editor<NumericPanel>(window, "auto_clutch_rpms")->spin->value(), 0.0);
        QCOMPARE(editor<NumericPanel>(window, "slow_damping_factor")->spin->value(), 1.0);
        QCOMPARE(window.numeric_originals.value(QStringLiteral("rider_mass_distribution")), QStringLiteral("0.50"));
        QCOMPARE(window.numeric_originals.value(QStringLiteral("max_dab_speed")), QStringLiteral("70"));
        QVERIFY(window.numeric_originals.contains(QStringLiteral("auto_clutch_rpms")));
        // The fallback "-" tells a key stored with empty text from a key that is absent; value
        // would otherwise return an empty string for both.
        QCOMPARE(window.numeric_originals.value(QStringLiteral("auto_clutch_rpms"), QStringLiteral("-")), QString());
        // Loading records an entry for the absent numbers as well, with empty text, so the count
        // is that of the editor's number fields and not of the numbers in the file.
        QCOMPARE(window.numeric_originals.size(), 40);
        QCOMPARE(window.original.value(QStringLiteral("unknown")), QStringLiteral("1"));
        QCOMPARE(window.status->text(), QStringLiteral("Editing new setup — race.TXT • Choose your bike and "
                                                       "equipment, then save"));
        // Opening leaves no trace on the disk: the configuration keeps its bytes and the
        // preferences file isn't even created.
        QCOMPARE(read_file(home->where().CONFIG), QByteArray("bike=old\n"));
        QVERIFY(!window.has_pref("active_setup"));
        QVERIFY(!window.has_pref("rider_identities"));
        QVERIFY(!QFileInfo::exists(home->where().PREFS));
        QVERIFY(seam->shown.isEmpty());
    }

    void display_titles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        // Only a .txt ending is dropped, in capitals or not. Other endings stay so that two files
        // with the same stem can be told apart, and a name that is nothing but .txt keeps it,
        // since the title would be empty.
        QTest::newRow("txt in capitals") << QStringLiteral("race.TXT") << QStringLiteral("race");
        QTest::newRow("other extension") << QStringLiteral("race.cfg") << QStringLiteral("race.cfg");
        QTest::newRow("no extension") << QStringLiteral("race") << QStringLiteral("race");
        QTest::newRow("two extensions") << QStringLiteral("sx.2024.txt") << QStringLiteral("sx.2024");
        QTest::newRow("only a dot name") << QStringLiteral(".txt") << QStringLiteral(".txt");
    }

    void display_titles()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        const QString path = write_setup(file, "bike=a\n");
        Rigbay window;
        window.load_setup(path, false);
        QCOMPARE(window.selected_label->text(), QStringLiteral("EDITING: ") + title);
    }

    void rider_identity_wins_over_the_file_data()
    {
        QTest::addColumn<QByteArray>("identities"); // the stored rider_identities object
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        // Name and number are decided one by one. A remembered empty text counts as remembered and
        // beats the file's Bob; only a missing entry or one that is no text lets the file's value
        // through.
        QTest::newRow("remembered empty name wins") << QByteArray("{\"race.txt\": {\"name\": \"\", \"number\": \"12\"}}")
                                                    << QByteArray("name=Bob\nnumber=3\n") << QString()
                                                    << QStringLiteral("12");
        QTest::newRow("no record: the file's values") << QByteArray("{\"other.txt\": {\"name\": \"X\"}}")
                                                      << QByteArray("name=Bob\nnumber=3\n") << QStringLiteral("Bob")
                                                      << QStringLiteral("3");
        QTest::newRow("neither: empty") << QByteArray("{}") << QByteArray("bike=a\n") << QString() << QString();
        QTest::newRow("a record without number") << QByteArray("{\"race.txt\": {\"name\": \"Cy\"}}")
                                                 << QByteArray("number=3\n") << QStringLiteral("Cy")
                                                 << QStringLiteral("3");
        QTest::newRow("wrong types count as absent") << QByteArray("{\"race.txt\": {\"name\": 5, \"number\": null}}")
                                                     << QByteArray("name=Bob\nnumber=3\n") << QStringLiteral("Bob")
                                                     << QStringLiteral("3");
    }

    void rider_identity_wins_over_the_file()
    {
        QFETCH(QByteArray, identities);
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, number);
        // The text is one compact line. A write by the program would lay it out with indentation,
        // so comparing the bytes shows even a write that changes no value.
        const QByteArray prefs = "{\"rider_identities\": " + identities + "}";
        write_file(home->where().PREFS, prefs);
        const QString path = write_setup(QStringLiteral("race.txt"), file);
        Rigbay window;
        window.load_setup(path, false);
        QCOMPARE(window.name_edit->text(), name);
        QCOMPARE(window.number_edit->text(), number);
        // Filling the fields is no edit: nothing is remembered.
        QCOMPARE(read_file(home->where().PREFS), prefs);
    }

    void typed_identity_is_remembered_for_the_loaded_file()
    {
        const QString path = write_setup(QStringLiteral("race.txt"), "name=Ann\nnumber=7\n");
        Rigbay window;
        window.show();
        // Typed before any setup is loaded: there is no file name to store it under, so nothing is
        // saved.
        QTest::keyClicks(window.name_edit, QStringLiteral("x"));
        QVERIFY(!QFileInfo::exists(home->where().PREFS));
        window.load_setup(path, false);
        // The cursor is put behind Ann, so the next key makes it Anne.
        window.name_edit->setCursorPosition(3);
        QTest::keyClicks(window.name_edit, QStringLiteral("e"));
        // The record holds both fields although only the name was typed, and the preferences are
        // written at each key, indented by two spaces with CR LF breaks.
        const QByteArray expected =
            "\"rider_identities\": {\r\n    \"race.txt\": {\r\n      \"name\": \"Anne\",\r\n      \"number\": \"7\"\r\n";
        QVERIFY2(read_file(home->where().PREFS).contains(expected), read_file(home->where().PREFS).constData());
        // Typed behind the 7 that loading put there, which gives 71.
        QTest::keyClicks(window.number_edit, QStringLiteral("1"));
        QCOMPARE(window.rider_identities["race.txt"]["number"].get<std::string>(), std::string("71"));
        // The file itself is untouched until SAVE CHANGES.
        QCOMPARE(read_file(path), QByteArray("name=Ann\nnumber=7\n"));
    }

    void a_file_that_cannot_be_read_changes_nothing()
    {
        const QString kept = write_setup(QStringLiteral("kept.txt"), "bike=a\n");
        Rigbay window;
        window.load_setup(kept, false);
        // Loading with applying on, of a file that doesn't exist. A single Read Error may appear,
        // with no second message about activation, and the editor goes on with the setup it had.
        window.load_setup(setup_path(QStringLiteral("gone.txt")));
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Read Error")}));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        QVERIFY2(seam->last_message().text.contains(QStringLiteral("gone.txt")), qPrintable(seam->last_message().text));
        QCOMPARE(window.current, std::optional<QString>(kept));
        QCOMPARE(window.selected_label->text(), QStringLiteral("EDITING: kept"));
    }

    // ---- applying and saving ----

    void selecting_applies_the_setup_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("status");
        // Four keys of the setup are present in the configuration, hence the 4. The changed line
        // loses the spaces around its equals sign, while the comment and the unrelated key stay as
        // they were.
        QTest::newRow("bike and tuning")
            << QByteArray("bike=yz250f(2018)\nbike_texture=blue\nfork_spring_rate_adjustment=20\nname=Ann\n")
            << QByteArray(CONFIG_TEXT)
                   .replace("bike=rm125", "bike=yz250f(2018)")
                   .replace("=stock", "=blue")
                   .replace("fork_spring_rate_adjustment = 10", "fork_spring_rate_adjustment=20")
                   .replace("name=Old", "name=Ann")
            << QStringLiteral("✓ ACTIVE — race.txt • 4 settings applied");
        // A bike of nothing but a space counts as blank: the game keeps rm125 and its graphics,
        // one setting is applied, and the status says that the bike was kept.
        QTest::newRow("blank bike keeps the game's")
            << QByteArray("bike= \nbike_texture=\nfork_spring_rate_adjustment=20\n")
            << QByteArray(CONFIG_TEXT).replace("fork_spring_rate_adjustment = 10", "fork_spring_rate_adjustment=20")
            << QStringLiteral("✓ ACTIVE — race.txt • 1 settings applied • Previous bike retained");
    }

    void selecting_applies_the_setup()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, config);
        QFETCH(QString, status);
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.load_setup(path);
        QCOMPARE(read_file(home->where().CONFIG), config);
        // One backup, of the kind made for activating a setup, holding the configuration from
        // before the change. The setup file itself is only read.
        const QStringList backups = config_backups();
        QCOMPARE(backups.size(), 1);
        QVERIFY2(backups[0].startsWith(QLatin1String("config.active.")), qPrintable(backups[0]));
        QCOMPARE(read_file(home->where().BACKUPS + QLatin1Char('/') + backups[0]), CONFIG_TEXT);
        QCOMPARE(window.pref_string("active_setup"), QStringLiteral("race.txt"));
        QVERIFY(read_file(home->where().PREFS).contains("\"active_setup\": \"race.txt\""));
        QCOMPARE(window.status->text(), status);
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(read_file(path), setup);
    }

    void a_failed_preferences_write_after_applying_is_not_reported_as_a_failed_apply()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=kx450f(2018)\n");
        Rigbay window;
        game(Game::closed);
        // Writing the preferences now fails because a folder holds their place. The configuration
        // has been changed by then, so a message about failed activation would be untrue.
        QVERIFY(QDir().mkpath(home->where().PREFS)); // a folder where the preferences file goes
        window.load_setup(path);
        QVERIFY(read_file(home->where().CONFIG).contains("bike=kx450f(2018)"));
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!window.status->text().contains(QStringLiteral("failed")));

        // Saving stops quietly at remembering the rider identity, before any file is touched.
        write_file(home->where().CONFIG, CONFIG_TEXT);
        // The configuration was put back first, so applying the setup a second time would show as
        // a changed bike.
        window.save_changes();
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QCOMPARE(read_file(path), QByteArray("bike=kx450f(2018)\n"));
        QVERIFY(seam->shown.isEmpty());
    }

    void selecting_while_the_game_runs_opens_but_does_not_apply()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=kx450f(2018)\n");
        Rigbay window;
        // The game appears after the window was made, so the refusal must come from a look taken
        // at the time of the selection.
        game(Game::running);
        window.load_setup(path);
        // Opening and applying are separate steps: the editor shows the new setup although the
        // game keeps its old settings, and active_setup is not recorded.
        QCOMPARE(window.current, std::optional<QString>(path));
        QCOMPARE(editor<QComboBox>(window, "bike")->currentText(), QStringLiteral("kx450f(2018)"));
        const QString refusal = QStringLiteral("Close MX Simulator before setting an active setup.");
        QCOMPARE(window.status->text(), QStringLiteral("Selected race.txt, but activation failed: ") + refusal);
        QCOMPARE(seam->last_message().title, QStringLiteral("Could Not Activate Setup"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Selected \"race.txt\", but MX Simulator settings were not changed.\n\n") + refusal);
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QVERIFY(!window.has_pref("active_setup"));
        QCOMPARE(config_backups(), QStringList());
    }

    // A junk value found on SELECT: the player is warned with the key, and the config stays.
    void selecting_a_setup_with_a_junk_value_warns_and_changes_nothing()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        // 3000 control characters exceed the limit of 512 named in the message. The harmless
        // name=Ann isn't applied either: one bad value stops the whole change.
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=" + QByteArray(3000, '\x01') + "\nname=Ann\n");
        Rigbay window;
        window.load_setup(path);
        QCOMPARE(seam->last_message().title, QStringLiteral("Could Not Activate Setup"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Selected \"race.txt\", but MX Simulator settings were not changed.\n\nThe value of "
                                "\"bike\" can't be a game setting: it is longer than 512 characters. Nothing changed."));
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QCOMPARE(config_backups(), QStringList());
        QVERIFY(!window.has_pref("active_setup"));
    }

    void saving_rewrites_the_setup_and_applies_it_with_the_camera()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        // Chosen so that each line tests one rule: a comment stays, 0.50 and 0.126 keep their
        // spelling, the spaces around name go, and the last line lacks its break, so one must be
        // put in before a key is added.
        const QByteArray setup("// tuned at Millville\r\nbike=yz250f(2018)\r\nbike_texture=blue\r\n"
                               "fork_spring_rate_adjustment=20\r\nrider_mass_distribution=0.50\r\n"
                               "shock_preload_adjustment=0.126\r\n  name = Ann \r\nnumber=7");
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.show();
        window.load_setup(path, false);
        editor<QComboBox>(window, "bike_texture")->setCurrentText(QStringLiteral("red"));
        // This slider counts in tenths, so 125 stands for 12.5. The file lacks the key, and
        // touching the panel is what gets it added, written with six decimals.
        editor<NumericPanel>(window, "fork_compression_adjustment")->slider->setValue(125);
        window.camera_control(QStringLiteral("field_of_view"))->spin->setValue(95.5);
        window.save_changes();

        const QByteArray saved = read_file(path);
        QVERIFY2(saved.startsWith("// tuned at Millville\r\nbike=yz250f(2018)\r\nbike_texture=red\r\n"
                                  "fork_spring_rate_adjustment=20\r\nrider_mass_distribution=0.50\r\n"
                                  "shock_preload_adjustment=0.126\r\nname=Ann\r\nnumber=7\r\n"
                                  "fork_compression_adjustment=12.500000\r\n"),
                 saved.constData());
        QVERIFY(!saved.contains("max_dab_speed")); // absent and untouched: not added
        QVERIFY(!saved.contains("wheel_texture")); // empty and absent: not added
        QVERIFY(!saved.contains("front_brake")); // no choice shown for it: not added
        QVERIFY(!saved.contains("lean_indicator"));
        // The eight lines that were there and the one added. The next check compares this with the
        // count of LF, which shows that no line got a bare one.
        QCOMPARE(saved.count("\r\n"), 9);
        QCOMPARE(saved.count('\n'), saved.count("\r\n"));

        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), 1);
        QCOMPARE(read_file(home->where().BACKUPS + QLatin1Char('/') + backups_of(QStringLiteral("race.txt"))[0]), setup);
        // The expected configuration is derived from the old text by replacing single values.
        // Anything else the save altered, such as the comment or the order of the lines, would
        // make the comparison fail.
        QByteArray config = CONFIG_TEXT;
        config.replace("fov=90.000000", "fov=95.500000")
            .replace("=stock", "=red")
            .replace("fork_spring_rate_adjustment = 10", "fork_spring_rate_adjustment=20")
            .replace("name=Old", "name=Ann")
            .replace("bike=rm125", "bike=yz250f(2018)");
        QCOMPARE(read_file(home->where().CONFIG), config);
        QCOMPARE(config_backups().size(), 1);
        // Five camera keys plus bike, bike_texture, fork_spring_rate_adjustment and name make 9.
        // The setup's other keys aren't in this configuration and don't count.
        QCOMPARE(window.status->text(), QStringLiteral("✓ SAVED — race.txt • 9 settings applied"));
        QCOMPARE(window.pref_string("active_setup"), QStringLiteral("race.txt"));
        // Nothing was typed into the name field; saving alone also remembers the identity for this
        // file.
        QCOMPARE(window.rider_identities["race.txt"]["name"].get<std::string>(), std::string("Ann"));
        QVERIFY(window._saved_notice && window._saved_notice->isVisible());
        QVERIFY(seam->shown.isEmpty());
        // What was read back is what the next save compares with.
        QCOMPARE(window.original.value(QStringLiteral("shock_preload_adjustment")), QStringLiteral("0.126"));
        QCOMPARE(window.numeric_originals.value(QStringLiteral("fork_compression_adjustment")),
                 QStringLiteral("12.500000"));
        // After loading, the absent numbers were recorded as well; after a save only those of the
        // file are: the three it had and fork_compression_adjustment.
        QCOMPARE(window.numeric_originals.size(), 4); // the numbers the file holds

        // Saving again changes no byte of either file and makes no backup, yet applies and confirms.
        window._saved_notice->hide();
        // The notice was hidden just before, so finding it visible proves that the second save
        // showed it again.
        window.save_changes();
        QCOMPARE(read_file(path), saved);
        QCOMPARE(read_file(home->where().CONFIG), config);
        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), 1);
        QCOMPARE(config_backups().size(), 1);
        QVERIFY(window._saved_notice->isVisible());
        QCOMPARE(window.status->text(), QStringLiteral("✓ SAVED — race.txt • 9 settings applied"));
    }

    // What the player did not change keeps its text from the file, even a number that the two
    // decimals and the range of its spin box can't hold; what the player changed is written as
    // the spin box holds it.
    void untouched_numbers_keep_their_text_data()
    {
        QTest::addColumn<QString>("key");     // the field the player changes; empty for none
        QTest::addColumn<QString>("action");  // "down", "up then down", "slider to 0", "wheel"
        QTest::addColumn<QByteArray>("line"); // that field's line after the save
        // The control row: four numbers that the panels can't hold as written go through a load
        // and a save, and not one byte may change.
        QTest::newRow("no edit") << QString() << QString() << QByteArray();
        QTest::newRow("above the range, one step down")
            << "max_dab_speed" << "down" << QByteArray("max_dab_speed=59.000000");
        // The panel shows 0 for -4, and after one step up and back it shows 0 again. The player
        // has touched it, so 0 is written although the shown value is the same as before.
        QTest::newRow("below the range, one step up and back")
            << "stability" << "up then down" << QByteArray("stability=0.000000");
        QTest::newRow("an exponent, one step up and back")
            << "fork_spring_rate_adjustment" << "up then down" << QByteArray("fork_spring_rate_adjustment=0.000000");
        // The far left of the slider is the lowest value of the range, here 0.33, not zero.
        QTest::newRow("more decimals, the slider moved")
            << "rider_mass_distribution" << "slider to 0" << QByteArray("rider_mass_distribution=0.330000");
        QTest::newRow("an exponent, the wheel with focus")
            << "fork_spring_rate_adjustment" << "wheel" << QByteArray("fork_spring_rate_adjustment=1.000000");
    }

    void untouched_numbers_keep_their_text()
    {
        QFETCH(QString, key);
        QFETCH(QString, action);
        // Later line.mid(28) is used to get the bare value: fork_spring_rate_adjustment has 27
        // characters and the equals sign is the 28th.
        QFETCH(QByteArray, line);
        write_file(home->where().CONFIG, CONFIG_TEXT);
        // Puts in numbers that would not survive the spin boxes: 0.496 has too many decimals, 1e-3
        // would show as 0.00, 75 lies above its range and -4 below. The replaced texts include the
        // CR LF, so they match whole values only.
        QByteArray setup = full_setup("\r\n");
        setup.replace("rider_mass_distribution=0.50\r\n", "rider_mass_distribution=0.496\r\n")
            .replace("fork_spring_rate_adjustment=20\r\n", "fork_spring_rate_adjustment=1e-3\r\n")
            .replace("max_dab_speed=32.50\r\n", "max_dab_speed=75\r\n")
            .replace("stability=50.0\r\n", "stability=-4\r\n");
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.load_setup(path, false);
        window.switch_tab(1);
        QTest::qWait(0);
        if (!key.isEmpty()) {
            auto* panel = qobject_cast<NumericPanel*>(window.control(key));
            if (action == QLatin1String("slider to 0")) {
                panel->slider->setValue(0);
            } else if (action == QLatin1String("wheel")) {
                // The wheel row is about a field that has the focus, so the focus is given before
                // the event is sent.
                panel->spin->setFocus();
                // An angle of 120 is one notch of a common mouse wheel, one step up. The field
                // showed 0.00 for 1e-3, so the result is 1.000000 and not 1.001.
                QWheelEvent notch(QPointF(5, 5), panel->spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(panel->spin, &notch);
            } else {
                QTest::keyClick(panel->spin, action == QLatin1String("down") ? Qt::Key_Down : Qt::Key_Up);
                if (action == QLatin1String("up then down"))
                    QTest::keyClick(panel->spin, Qt::Key_Down);
            }
        }
        window.save_changes();
        QVERIFY(seam->shown.isEmpty());
        QByteArray expected = setup;
        if (!key.isEmpty()) {
            // Searching with the break in front finds the key only at the start of a line; adding
            // 2 steps over that break. What lies between there and the next CR LF is replaced,
            // leaving both breaks alone.
            const qsizetype at = expected.indexOf("\r\n" + key.toUtf8() + '=') + 2;
            expected.replace(at, expected.indexOf("\r\n", at) - at, line);
        }
        QCOMPARE(read_file(path), expected);
        // Without an edit the new text equals the old one, so nothing is written and no backup
        // appears.
        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), key.isEmpty() ? 0 : 1);
        // The untouched texts also reached the game's config as they were read.
        QVERIFY(read_file(home->where().CONFIG).contains(key == QLatin1String("fork_spring_rate_adjustment")
                                                             ? "\nfork_spring_rate_adjustment=" + line.mid(28) + '\n'
                                                             : QByteArray("\nfork_spring_rate_adjustment=1e-3\n")));
    }

    void a_blank_bike_is_saved_and_the_game_keeps_its_own()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("new.txt"), "bike=\nname=Ann\n");
        Rigbay window;
        window.load_setup(path, false);
        // An emptied name is a value the player wants and reaches both files as name= with nothing
        // behind it. An empty bike is saved in the setup too, but the game's own rm125 is left
        // alone.
        window.name_edit->clear();
        window.save_changes();
        QCOMPARE(read_file(path), QByteArray("bike=\nname=\n"));
        QVERIFY(read_file(home->where().CONFIG).contains("\nbike=rm125\n"));
        QVERIFY(read_file(home->where().CONFIG).contains("\nname=\n"));
        QVERIFY2(window.status->text().endsWith(QStringLiteral(" settings applied • Previous bike retained")),
                 qPrintable(window.status->text()));
    }

    void camera_only_save_data()
    {
        QTest::addColumn<bool>("loaded_then_removed");
        QTest::newRow("nothing loaded") << false;
        QTest::newRow("the loaded file was removed") << true;
    }

    void camera_only_save()
    {
        QFETCH(bool, loaded_then_removed);
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=yz125\n");
        Rigbay window;
        // A setup that vanished after it was opened is treated like no setup at all: the camera is
        // saved, and the removed file is not brought back.
        if (loaded_then_removed) {
            window.load_setup(path, false);
            QFile::remove(path);
        }
        // Only this one key differs afterwards. The other four camera values are written as well,
        // but with six decimals they come out as the text already there.
        window.camera_control(QStringLiteral("third_person_distance"))->spin->setValue(25.25);
        window.save_changes();
        QCOMPARE(read_file(home->where().CONFIG),
                 QByteArray(CONFIG_TEXT).replace("third_person_distance=20.000000", "third_person_distance=25.250000"));
        const QStringList backups = config_backups();
        QCOMPARE(backups.size(), 1);
        // The kind of backup shows which way was taken: camera-only saving uses the plain prefix,
        // applying a setup the one with "active".
        QVERIFY2(backups[0].startsWith(QLatin1String("config.")) && !backups[0].startsWith(QLatin1String("config.active.")),
                 qPrintable(backups[0]));
        QCOMPARE(window.status->text(),
                 QStringLiteral("Camera settings saved • Select a setup to save bike and rider settings"));
        QVERIFY(window._saved_notice);
        QVERIFY(!QFileInfo::exists(path) || !loaded_then_removed);
        QVERIFY(!window.has_pref("active_setup"));
        QVERIFY(seam->shown.isEmpty());
    }

    void camera_only_save_failures_data()
    {
        // An empty configuration stands for a missing file, and read_file gives empty bytes for it
        // afterwards, so one comparison serves both rows.
        QTest::addColumn<QByteArray>("config"); // empty: no file
        QTest::addColumn<QString>("text");
        QTest::newRow("no config") << QByteArray() << QStringLiteral("MX Simulator config not found: ");
        // Two of the five camera keys are present, and the message lists the other three in
        // alphabetical order. Nothing is written for the two that could have been.
        QTest::newRow("camera keys missing")
            << QByteArray("fov=90\r\nthird_person_height=1\r\n")
            << QStringLiteral("Missing camera settings in MX Simulator config: first_person_angle, "
                              "first_person_height, third_person_distance");
    }

    void camera_only_save_failures()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, text);
        if (!config.isEmpty())
            write_file(home->where().CONFIG, config);
        Rigbay window;
        const QString status = window.status->text();
        // No setup is loaded, so this takes the camera-only way. Failure leaves the status text
        // alone and shows no notice.
        window.save_changes();
        QCOMPARE(seam->last_message().title, QStringLiteral("Save Failed"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        QVERIFY2(seam->last_message().text.startsWith(text), qPrintable(seam->last_message().text));
        QCOMPARE(read_file(home->where().CONFIG), config);
        QCOMPARE(window.status->text(), status);
        QVERIFY(!window._saved_notice);
    }

    void the_setup_is_saved_even_when_applying_fails_data()
    {
        QTest::addColumn<bool>("config_exists");
        QTest::addColumn<QString>("error");
        // The game is absent at the look that allows the save and present at the look before
        // applying. By then the setup has been written, so the message must say both things.
        QTest::newRow("the game started meanwhile") << true
                                                    << QStringLiteral("Close MX Simulator before setting an active setup.");
        QTest::newRow("no config") << false << QStringLiteral("MX Simulator config not found: ");
    }

    void the_setup_is_saved_even_when_applying_fails()
    {
        QFETCH(bool, config_exists);
        QFETCH(QString, error);
        if (config_exists)
            write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=yz125\n");
        Rigbay window;
        window.load_setup(path, false);
        editor<QComboBox>(window, "bike")->setCurrentText(QStringLiteral("kx125"));
        if (config_exists)
            game(Game::starts_after_first_look);
        window.save_changes();
        // The setup counts as saved, with its backup, although the second half failed. Reporting a
        // plain failure would make the player believe that the edit was lost.
        QVERIFY(read_file(path).startsWith("bike=kx125\n"));
        QCOMPARE(backups_of(QStringLiteral("race.txt")).size(), 1);
        QCOMPARE(read_file(home->where().CONFIG), config_exists ? CONFIG_TEXT : QByteArray());
        QCOMPARE(config_backups(), QStringList());
        QCOMPARE(seam->last_message().title, QStringLiteral("Setup Saved — Activation Failed"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        const QString intro = QStringLiteral("Your setup file was saved, but MX Simulator config was not updated.\n\n");
        QVERIFY2(seam->last_message().text.startsWith(intro + error), qPrintable(seam->last_message().text));
        QVERIFY2(window.status->text().startsWith(QStringLiteral("Setup saved, but game config update failed: ") + error),
                 qPrintable(window.status->text()));
        QVERIFY(!window.has_pref("active_setup"));
    }

    void a_failed_setup_write_applies_nothing()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QByteArray setup("bike=yz125\n");
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.load_setup(path, false);
        editor<QComboBox>(window, "bike")->setCurrentText(QStringLiteral("kx125"));
        // Clears a backups folder that may be there already, so that a plain file can take its
        // place and the backup of the setup must fail.
        QDir(home->where().BACKUPS).removeRecursively();
        write_file(home->where().BACKUPS, "a file where the backups folder goes");
        const QString status = window.status->text();
        window.save_changes();
        QCOMPARE(seam->last_message().title, QStringLiteral("Setup Save Failed"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        QVERIFY2(seam->last_message().text.contains(QStringLiteral("backups")), qPrintable(seam->last_message().text));
        QCOMPARE(read_file(path), setup);
        // The setup is written before the game configuration is touched, so a failure here keeps
        // the two files in step: both hold their old text.
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QCOMPARE(window.status->text(), status);
        // The record of what the file holds is renewed only after a successful save. It still says
        // yz125, so the edited bike remains a pending change.
        QCOMPARE(window.original.value(QStringLiteral("bike")), QStringLiteral("yz125"));
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
    }

    void a_value_with_a_line_break_is_never_written_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("field");
        QTest::newRow("typed into the rider name") << QStringLiteral("name") << QStringLiteral("\"Name\"");
        QTest::newRow("an archive name in the graphics list") << QStringLiteral("bike_texture")
                                                              << QStringLiteral("\"Bike Graphics\"");
    }

    void a_value_with_a_line_break_is_never_written()
    {
        QFETCH(QString, where);
        QFETCH(QString, field);
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QByteArray setup("bike=yz125\r\nname=Ann\r\n");
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.load_setup(path, false);
        // U+2028 is no control character and easily overlooked, but the setup text treats it as
        // the end of a line, so fov=1 would become a setting of its own.
        const QString injected = QStringLiteral("red\u2028fov=1");
        if (where == QLatin1String("name")) {
            window.name_edit->setText(injected);
        } else {
            auto* graphics = editor<QComboBox>(window, "bike_texture");
            // Puts the name straight into the list, past the archive scan that would leave it out.
            // The save has to refuse it by itself.
            window.fill_dropdown(graphics, {injected});
            graphics->setCurrentIndex(0);
        }
        // Read just before the save, so that the later comparison shows that a refused save
        // doesn't remember the rider's name either.
        const QByteArray prefs = read_file(home->where().PREFS);
        window.save_changes();
        QCOMPARE(seam->last_message().title, QStringLiteral("Setup Save Failed"));
        QVERIFY2(seam->last_message().text.contains(field) && seam->last_message().text.contains(QStringLiteral("line break")),
                 qPrintable(seam->last_message().text));
        QCOMPARE(read_file(path), setup);
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QCOMPARE(folder_names(home->where().BACKUPS), QStringList());
        QCOMPARE(read_file(home->where().PREFS), prefs);
        QCOMPARE(folder_names(home->where().SETUPS), QStringList({QStringLiteral("race.txt")}));
    }

    void set_as_active_reports_what_it_applied_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("tail");
        // stability and arcade are setup keys the configuration lacks and are listed
        // alphabetically. The key unknown isn't mentioned, as it belongs to no field of the
        // editor.
        QTest::newRow("keys the config lacks")
            << QByteArray("bike=kx125\nstability=50\narcade=No\nunknown=1\n") << true
            << QStringLiteral("\n\nNot present in config (not applied):\narcade, stability");
        // Both values are already in the configuration. The keys still count as matched, but the
        // bytes stay the same and no backup is made.
        QTest::newRow("nothing to change") << QByteArray("bike=rm125\nname=Old\n") << false << QString();
    }

    void set_as_active_reports_what_it_applied()
    {
        QFETCH(QByteArray, setup);
        QFETCH(bool, changes);
        QFETCH(QString, tail);
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        Rigbay window;
        window.load_setup(path, false);
        // The answer to the confirming question has to be queued before the call, because
        // set_as_active asks and acts in one go.
        seam->buttons.push_back(QMessageBox::Yes);
        window.set_as_active();
        const QStringList backups = config_backups();
        QCOMPARE(backups.size(), changes ? 1 : 0);
        const QString backup = changes ? home->where().BACKUPS + QLatin1Char('/') + backups[0]
                                       : QStringLiteral("No changes needed");
        // The number counts matching keys, not changed ones: the row that changes nothing reports
        // 2, the row that changes the bike reports 1.
        const QString applied = changes ? QStringLiteral("1") : QStringLiteral("2");
        QCOMPARE(seam->last_message().title, QStringLiteral("Active Setup Updated"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Information));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Applied ") + applied + QStringLiteral(" existing config settings from race.txt.\n\n"
                                                                       "Backup: ") +
                     backup +
                     QStringLiteral("\n\nNow launch MX Simulator normally and verify the bike and suspension settings.") +
                     tail);
        QCOMPARE(window.status->text(), QStringLiteral("Active: race.txt • ") + applied +
                                            QStringLiteral(" config keys matched"));
        QCOMPARE(window.pref_string("active_setup"), QStringLiteral("race.txt"));
    }

    void set_as_active_while_the_game_runs()
    {
        write_file(home->where().CONFIG, CONFIG_TEXT);
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=kx125\n");
        Rigbay window;
        window.load_setup(path, false);
        const QString status = window.status->text();
        game(Game::running);
        // The question is answered with Yes and the refusal comes afterwards, so the look for the
        // game happens once the player has agreed.
        seam->buttons.push_back(QMessageBox::Yes);
        window.set_as_active();
        QCOMPARE(seam->last_message().title, QStringLiteral("Activation Failed"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        QCOMPARE(seam->last_message().text, QStringLiteral("Close MX Simulator before setting an active setup."));
        QCOMPARE(read_file(home->where().CONFIG), CONFIG_TEXT);
        QVERIFY(!window.has_pref("active_setup"));
        QCOMPARE(window.status->text(), status);
    }

    // ---- the player's road, end to end ----

    void select_edit_and_save_as_a_player_does()
    {
        furnish_home();
        Rigbay window;
        window.show();
        // Runs the event loop once, so that work posted while the window was shown is done before
        // the lists and cards are examined.
        QTest::qWait(0);
        // The equipment lists know the archives' names and the names the setups use.
        auto* bike = editor<QComboBox>(window, "bike");
        auto* helmet = editor<QComboBox>(window, "head_texture");
        // The bike comes from a stored archive path and custom450(2021) from the text of bom.txt,
        // which starts with a byte-order mark. Pink, too, is known only from that setup.
        QVERIFY(bike->findText(QStringLiteral("yz250f(2018)")) >= 0);
        QVERIFY(bike->findText(QStringLiteral("custom450(2021)")) >= 0);
        QVERIFY(editor<QComboBox>(window, "bike_texture")->findText(QStringLiteral("Pink")) >= 0);
        QVERIFY(editor<QComboBox>(window, "wheel_texture")->findText(QStringLiteral("gold")) >= 0);
        QVERIFY(helmet->findText(QStringLiteral("bell")) >= 0);
        // A name holding a line break is never offered.
        auto* graphics = editor<QComboBox>(window, "bike_texture");
        for (int i = 0; i < graphics->count(); ++i)
            QVERIFY2(!graphics->itemText(i).contains(QStringLiteral("fov")), qPrintable(graphics->itemText(i)));

        window.switch_tab(0);
        QTest::qWait(0);
        QPushButton* select = card_button(window, QStringLiteral("millville"), QStringLiteral("SELECT"));
        QVERIFY(select);
        QTest::mouseClick(select, Qt::LeftButton);
        QTest::qWait(0);

        // The editors, the selection bar and the card's mark.
        QCOMPARE(window.selected_label->text(), QStringLiteral("EDITING: millville"));
        QCOMPARE(window.name_edit->text(), QStringLiteral("Ann"));
        QCOMPARE(window.number_edit->text(), QStringLiteral("7"));
        QCOMPARE(bike->currentText(), QStringLiteral("yz250f(2018)"));
        QCOMPARE(helmet->currentText(), QStringLiteral("stock"));
        QCOMPARE(editor<NumericPanel>(window, "fork_spring_rate_adjustment")->spin->value(), 20.0);
        QCOMPARE(editor<NumericPanel>(window, "rider_mass_distribution")->spin->value(), 0.5);
        QCOMPARE(editor<QComboBox>(window, "front_brake")->currentText(), QStringLiteral("Normal"));
        // Looked up anew, since the old SELECT button may be gone after the click. ACTIVE is
        // disabled because this setup is already chosen.
        QPushButton* active = card_button(window, QStringLiteral("millville"), QStringLiteral("ACTIVE"));
        QVERIFY(active && !active->isEnabled());
        QVERIFY(active->parentWidget()->property("selected").toBool());
        QVERIFY(active->parentWidget()->findChild<QLabel*>(QStringLiteral("activeBadge")));
        // The titles follow the same rule as the selection bar: bom.txt shows as bom, while
        // sand.cfg keeps its ending.
        QVERIFY(card_button(window, QStringLiteral("bom"), QStringLiteral("SELECT"))->isEnabled());
        QVERIFY(card_button(window, QStringLiteral("sand.cfg"), QStringLiteral("SELECT")));

        // Applied key by key: only the keys the configuration holds, mark and breaks kept.
        QByteArray applied = ROAD_CONFIG;
        // Six values change. front_brake=Normal is the same on both sides but still counts, which
        // makes the 7 settings in the status. Keys of the setup that this configuration lacks are
        // not added.
        applied.replace("bike=rm125", "bike=yz250f(2018)")
            .replace("bike_texture=stock", "bike_texture=blue")
            .replace("fork_spring_rate_adjustment=10", "fork_spring_rate_adjustment=20")
            .replace("  fork_compression_adjustment = 10", "fork_compression_adjustment=50")
            .replace("name=Old", "name=Ann")
            .replace("number=1", "number=7");
        QCOMPARE(read_file(home->where().CONFIG), applied);
        QStringList backups = config_backups();
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].startsWith(QLatin1String("config.active.")));
        QCOMPARE(read_file(home->where().BACKUPS + QLatin1Char('/') + backups[0]), ROAD_CONFIG);
        QCOMPARE(window.pref_string("active_setup"), QStringLiteral("millville.txt"));
        QCOMPARE(window.status->text(), QStringLiteral("✓ ACTIVE — millville.txt • 7 settings applied"));

        // Change a slider and a dropdown, then SAVE CHANGES.
        window.switch_tab(1);
        auto* compression = editor<NumericPanel>(window, "fork_compression_adjustment");
        // 250 tenths give 25.0, which the next line confirms in the spin box before the file is
        // examined.
        compression->slider->setValue(250);
        QCOMPARE(compression->spin->value(), 25.0);
        helmet->setCurrentIndex(helmet->findText(QStringLiteral("bell")));
        QTest::mouseClick(footer_button(window, QStringLiteral("SAVE CHANGES")), Qt::LeftButton);

        QByteArray saved = full_setup("\r\n");
        // Just the two edited lines differ from the file as loaded; the number is written with six
        // decimals, the choice as its plain text.
        saved.replace("fork_compression_adjustment=50\r\n", "fork_compression_adjustment=25.000000\r\n")
            .replace("head_texture=stock\r\n", "head_texture=bell\r\n");
        QCOMPARE(read_file(setup_path(QStringLiteral("millville.txt"))), saved);
        // Makes sure that the expected text really contains the odd spellings. If the builder
        // stopped producing them, the comparison above would pass without testing anything.
        for (const QByteArray kept : {"\r\nfork_spring_rate_adjustment=20\r\n", "\r\nrider_mass_distribution=0.50\r\n",
                                      "\r\nstability=50.0\r\n", "\r\ndirect_steering=.5\r\n", "\r\nmax_dab_speed=32.50\r\n"})
            QVERIFY2(saved.contains(kept), kept.constData());
        QCOMPARE(backups_of(QStringLiteral("millville.txt")).size(), 1);
        QCOMPARE(read_file(home->where().BACKUPS + QLatin1Char('/') + backups_of(QStringLiteral("millville.txt"))[0]),
                 full_setup("\r\n"));
        QCOMPARE(read_file(setup_path(QStringLiteral("bom.txt"))),
                 QByteArray("\xEF\xBB\xBF" "bike=custom450(2021)\nbike_texture=Pink\n"));

        // head_texture changed in the setup, but the configuration has no such key, so the
        // compression is the only line that differs.
        QByteArray resaved = applied;
        resaved.replace("fork_compression_adjustment=50", "fork_compression_adjustment=25.000000");
        QCOMPARE(read_file(home->where().CONFIG), resaved);
        backups = config_backups();
        QCOMPARE(backups.size(), 2);
        // Sorted by name, the backup made first comes first. The second one is from SAVE CHANGES
        // and holds the configuration as SELECT had left it.
        backups.sort();
        QCOMPARE(read_file(home->where().BACKUPS + QLatin1Char('/') + backups[1]), applied);
        // The seven keys counted at SELECT and the five camera keys that a save adds.
        QCOMPARE(window.status->text(), QStringLiteral("✓ SAVED — millville.txt • 12 settings applied"));
        QVERIFY(window._saved_notice && window._saved_notice->isVisible());
        QVERIFY(seam->shown.isEmpty());
    }

    // A friend's setup holds a few keys; the fields it lacks show a panel's default, which is no
    // value of the setup: saving writes only what the file holds and what the player changed, so
    // the game keeps its own values for everything else.
    void saving_writes_only_what_the_setup_holds_or_the_player_changed()
    {
        // Holds many keys that the friend's setup lacks, each with a value of the player's own. A
        // save that also wrote the panels' defaults would overwrite them.
        const QByteArray config_text = "// MX Simulator config\n"
                                       "fov=90\nfirst_person_height=0.5\nfirst_person_angle=15\n"
                                       "third_person_height=10\nthird_person_distance=20\n"
                                       "bike=rm125\nbike_texture=stock\nname=Old\nnumber=1\n"
                                       "fork_compression_adjustment=10\nshock_preload_adjustment=1\n"
                                       "front_sprocket_adjustment=0\nstability=50\nfront_brake=Normal\n"
                                       "brake_torque=250\nrear_brake_torque=200\nauto_clutch_rpms=3000\n"
                                       "rider_mass_distribution=0.45\nsteering_strength=40\n"
                                       "max_steering_force=600\narcade=No\nwheel_texture=chrome\nvolume=0.8\n";
        const QByteArray friends = "bike=yz250f(2018)\nbike_texture=blue\nname=Kim\nnumber=12\n"
                                   "fork_compression_adjustment=14\nshock_preload_adjustment=3.5\n"
                                   "front_sprocket_adjustment=-1\nstability=60\nfront_brake=Antilock\n";
        write_file(home->where().CONFIG, config_text);
        const QString picked = home->home + QStringLiteral("/downloads/friend.txt");
        write_file(picked, friends);
        const QString path = setup_path(QStringLiteral("friend.txt"));
        Rigbay window;
        window.show();
        window.activateWindow();
        // Keys are later sent to the window and not to a single field, and they reach the focused
        // field only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.switch_tab(0);
        QTest::qWait(0);
        // Looks on the first page only and takes a visible button, then runs the event loop so
        // that the page can be rendered again. The failing check leaves only the lambda, so the
        // test itself would go on after it.
        const auto click_library_button = [&](const QString& text) {
            for (QPushButton* b : window.stack->widget(0)->findChildren<QPushButton*>())
                if (b->text() == text && b->isVisible()) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    QTest::qWait(0);
                    return;
                }
            QFAIL(qPrintable(text));
        };
        // The file that the import's chooser will return. It lies outside the setups folder, so
        // the import has to copy it there before a card can appear.
        seam->files.push_back(picked);
        click_library_button(QStringLiteral("IMPORT"));
        QPushButton* select = card_button(window, QStringLiteral("friend"), QStringLiteral("SELECT"));
        QVERIFY(select);
        QTest::mouseClick(select, Qt::LeftButton);
        QTest::qWait(0);
        QPushButton* save = footer_button(window, QStringLiteral("SAVE CHANGES"));

        // Saving what was opened changes no byte of it.
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(read_file(path), friends);
        QCOMPARE(backups_of(QStringLiteral("friend.txt")), QStringList());

        // The player types a steering strength, which the file lacks, into its field.
        window.switch_tab(2);
        QTest::qWait(0);
        auto* steering = editor<NumericPanel>(window, "steering_strength");
        // Clicks go to a place on the screen, so each scroll area around the panel must bring it
        // into view first.
        for (QWidget* w = steering->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w))
                scroll->ensureWidgetVisible(steering);
        QTest::mouseClick(steering->spin->findChild<QLineEdit*>(), Qt::LeftButton);
        QVERIFY(steering->spin->hasFocus());
        // Sent to the window, so the keys take the way of real typing through the focused field.
        // Selecting everything first lets 55 replace the shown number instead of being added to
        // it, and Return completes the entry.
        QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.windowHandle(), Qt::Key_5);
        QTest::keyClick(window.windowHandle(), Qt::Key_5);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QCOMPARE(steering->spin->value(), 55.0);
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(seam->message_titles().isEmpty());

        // The file gains that one key.
        const QByteArray saved = friends + "steering_strength=55.000000\n";
        QCOMPARE(read_file(path), saved);
        // The game changes in the setup's keys, the changed one and the camera keys only.
        const QByteArray config = read_file(home->where().CONFIG);
        // The camera keys are listed because a save writes them with six decimals: fov=90 becomes
        // fov=90.000000, the same value in another spelling, which changed_keys counts as a
        // change.
        QSet<QByteArray> expected = {"steering_strength", "fov", "first_person_height", "first_person_angle",
                                     "third_person_height", "third_person_distance"};
        for (const QByteArray& key : config_lines(friends).keys())
            expected.insert(key);
        // Compared as whole sets, so a key changed needlessly fails the test just like a key that
        // was missed. The equal number of lines then shows that none was added to the
        // configuration.
        QCOMPARE(changed_keys(config_text, config), expected);
        QCOMPARE(config.count('\n'), config_text.count('\n'));
        for (const QByteArray kept : {"\nbrake_torque=250\n", "\nauto_clutch_rpms=3000\n",
                                      "\nrider_mass_distribution=0.45\n", "\nmax_steering_force=600\n",
                                      "\narcade=No\n", "\nwheel_texture=chrome\n"})
            QVERIFY2(config.contains(kept), kept.constData());

        // A new setup made from it holds what the setup holds, the equipment emptied.
        seam->dialogs.push_back([](QDialog* dialog) {
            qobject_cast<SetupActionDialog*>(dialog)->confirm_button->click();
            return dialog->result();
        });
        window.switch_tab(0);
        QTest::qWait(0);
        click_library_button(QStringLiteral("+  NEW SETUP"));
        const QString made = setup_path(QStringLiteral("New Setup"));
        // Name, number and tuning are taken over. The bike and its graphics are emptied where they
        // stand, and the three equipment keys that the friend's file lacks are added empty at the
        // end.
        const QByteArray fresh = "bike=\nbike_texture=\nname=Kim\nnumber=12\nfork_compression_adjustment=14\n"
                                 "shock_preload_adjustment=3.5\nfront_sprocket_adjustment=-1\nstability=60\n"
                                 "front_brake=Antilock\nsteering_strength=55.000000\n"
                                 "wheel_texture=\nrider_texture=\nhead_texture=\n";
        QCOMPARE(read_file(made), fresh);
        QCOMPARE(window.current, std::optional<QString>(made));
        // Saving the new setup at once must leave it as it was created, and must not write back
        // into the one it was made from.
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(read_file(made), fresh);
        QCOMPARE(read_file(path), saved);
        QVERIFY(seam->message_titles().isEmpty());
    }

    void while_the_game_runs_select_and_save_change_no_file()
    {
        furnish_home();
        Rigbay window;
        window.show();
        window.switch_tab(0);
        QTest::qWait(0);
        game(Game::running);
        const QByteArray setup = full_setup("\r\n");
        QPushButton* select = card_button(window, QStringLiteral("millville"), QStringLiteral("SELECT"));
        QVERIFY(select);
        QTest::mouseClick(select, Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(seam->last_message().title, QStringLiteral("Could Not Activate Setup"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Selected \"millville.txt\", but MX Simulator settings were "
                                                           "not changed.\n\nClose MX Simulator before setting an "
                                                           "active setup."));
        // The card's ACTIVE marks the setup that is open in the editor. It appears although the
        // game refused the settings and active_setup was not recorded.
        QVERIFY(card_button(window, QStringLiteral("millville"), QStringLiteral("ACTIVE")));

        editor<NumericPanel>(window, "fork_compression_adjustment")->slider->setValue(250);
        QTest::mouseClick(footer_button(window, QStringLiteral("SAVE CHANGES")), Qt::LeftButton);
        QCOMPARE(seam->last_message().title, QStringLiteral("Close MX Simulator"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Close MX Simulator completely before saving changes.\n"
                                                           "The game may overwrite its config while running."));
        // One message for the selection and one for the save. The save is refused at its first
        // look at the game, so the moved slider reaches neither file.
        QCOMPARE(seam->message_titles().size(), 2);
        QCOMPARE(read_file(setup_path(QStringLiteral("millville.txt"))), setup);
        QCOMPARE(read_file(home->where().CONFIG), ROAD_CONFIG);
        QCOMPARE(folder_names(home->where().BACKUPS), QStringList());
        QVERIFY(!window.has_pref("active_setup"));
    }

    // ---- refusals while the game runs, and the operations on the loaded setup ----

    void saving_while_the_game_runs_writes_nothing()
    {
        const QByteArray setup("bike=a\nfork_spring_rate_adjustment=20\n");
        const QString path = write_setup(QStringLiteral("race.txt"), setup);
        const QByteArray config("fov=90\nfirst_person_height=0.5\nfirst_person_angle=15\nthird_person_height=10\n"
                                "third_person_distance=20\nbike=old\n");
        write_file(home->where().CONFIG, config);
        Rigbay window;
        window.load_setup(path, false);
        game(Game::running);
        editor<NumericPanel>(window, "fork_spring_rate_adjustment")->spin->setValue(33);
        window.name_edit->setText(QStringLiteral("Zed"));
        const QString status = window.status->text();
        // The second round forgets the loaded setup, so the camera-only way is refused with the
        // same words as the save of a setup.
        for (const bool loaded : {true, false}) {
            if (!loaded)
                window.current.reset();
            window.save_changes();
            QCOMPARE(seam->last_message().title, QStringLiteral("Close MX Simulator"));
            QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
            QCOMPARE(seam->last_message().text, QStringLiteral("Close MX Simulator completely before saving changes.\n"
                                                               "The game may overwrite its config while running."));
        }
        QCOMPARE(read_file(path), setup);
        QCOMPARE(read_file(home->where().CONFIG), config);
        QCOMPARE(folder_names(home->where().BACKUPS), QStringList());
        // Saving would remember the rider's name, but the look for the game comes before that, so
        // not even the preferences are created.
        QVERIFY(!QFileInfo::exists(home->where().PREFS));
        QCOMPARE(window.status->text(), status);
    }

    void set_as_active_needs_a_saved_setup_and_a_yes()
    {
        const QByteArray config("bike=old\n");
        write_file(home->where().CONFIG, config);
        Rigbay window;
        window.set_as_active();
        QCOMPARE(seam->last_message().title, QStringLiteral("Select a Setup"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Select a saved setup in My Setups first."));

        const QString path = write_setup(QStringLiteral("race.txt"), "bike=new\n");
        window.load_setup(path, false);
        const QString status = window.status->text();
        // Declining is an answer like any other: no file changes, and the status text stays as it
        // was.
        seam->buttons.push_back(QMessageBox::No);
        window.set_as_active();
        QCOMPARE(seam->last_message().title, QStringLiteral("Set Active Setup"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Question));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Apply the saved values from race.txt to MX Simulator config?\n\nSave any unsaved "
                                "Rigbay edits first. MX Simulator must be closed.\nA config backup will be created "
                                "before any change."));
        QCOMPARE(read_file(home->where().CONFIG), config);
        QVERIFY(!window.has_pref("active_setup"));
        QCOMPARE(window.status->text(), status);

        QFile::remove(path);
        // The setup is still the current one but its file is gone, so the player is sent back to
        // the list before any question is asked. No answer is queued here, and a question would
        // fail in cleanup.
        window.set_as_active();
        QCOMPARE(seam->last_message().title, QStringLiteral("Select a Setup"));
        QCOMPARE(seam->message_titles().size(), 3);
    }

    void copy_command_copies_the_read_command()
    {
        Rigbay window;
        window.copy_command();
        QCOMPARE(seam->last_message().title, QStringLiteral("Select a Setup"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Open a setup first."));
        const QString path = write_setup(QStringLiteral("race.txt"), "bike=a\n");
        window.load_setup(path, false);
        QFile::remove(path); // copied whether or not the file is still there
        window.copy_command();
        // The command carries the file name with its ending, not the shortened title of the
        // selection bar.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/readsetup race.txt"));
        QCOMPARE(window.status->text(), QStringLiteral("Copied /readsetup race.txt"));
        QCOMPARE(seam->message_titles().size(), 1);
    }

    void saved_notice_shows_centred_and_hides_after_a_while()
    {
        Rigbay window;
        window.show();
        window.show_saved_confirmation();
        QLabel* notice = window._saved_notice;
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Changes Saved"));
        QCOMPARE(notice->parentWidget(), window.centralWidget());
        QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Centred within the central widget, its parent, by whole-number division, so an odd
        // remainder puts it half a pixel to the left or the top.
        QCOMPARE(notice->x(), (window.centralWidget()->width() - notice->width()) / 2);
        QCOMPARE(notice->y(), (window.centralWidget()->height() - notice->height()) / 2);
        QCOMPARE(window._saved_notice_timer->interval(), 1800);
        QVERIFY(window._saved_notice_timer->isSingleShot());
        window.show_saved_confirmation();
        QCOMPARE(window._saved_notice, notice); // made once
        // Waits for up to 4000 milliseconds and goes on as soon as the notice is hidden, which
        // leaves a slow machine ample room beyond the timer's 1800.
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 4000);
    }
};

// Creates the application object and runs the slots of the class. The class with Q_OBJECT is
// defined in a source file, not a header, so the generated moc code has to be included below it.
QTEST_MAIN(TestLoadSave)
#include "tst_load_save.moc"
