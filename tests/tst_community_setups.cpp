#include "backend_fixture.h"
#include "library_testkit.h"
#include "testkit.h"

#include "community/setup_rows.h"
#include "gamefiles/errors.h"
#include "gamefiles/text.h"
#include "library/numeric_panel.h"
#include "window/rigbay.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

Json json(const QByteArray& text)
{
    return Json::parse(text.toStdString());
}

const QString ADDRESS = QStringLiteral("https://rigbay.test");
// init() registers this pair with the backend and open() signs in with it, so both must come from
// the same constants.
const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");
// The table name is used for seeding and looking up rows, the path for finding recorded requests.
// Both have to mean the same table, or a request count of 0 would pass for the wrong reason.
const QString TABLE = QStringLiteral("community_setups");
const QString TABLE_PATH = QStringLiteral("/rest/v1/community_setups");
// Marks a cancelled dialog in the answer tables, since a QStringList can't hold an empty optional.
// queue_texts() turns it into std::nullopt, which keeps a cancelled dialog apart from one answered
// with empty text.
const QString CANCEL = QStringLiteral("<cancel>");
// Holds keys an install may change (bike, bike_texture, stability, leveling, arcade) beside keys
// it must leave alone (name, number, fov). The install test compares the file line by line with
// this text, including the CR LF endings.
const QByteArray CONFIG = "bike=old\r\nbike_texture=old_tex\r\nname=Old\r\nnumber=1\r\nfov=70\r\nstability=0\r\n"
                          "leveling=0\r\narcade=No\r\n";

// Every file and folder below a folder (relative path to bytes; folders end in "/").
QMap<QString, QByteArray> tree(const QString& root)
{
    // A QMap is sorted by key, so two snapshots of a folder can be compared with == whatever order
    // the disk lists them in.
    QMap<QString, QByteArray> found;
    // Hidden and system entries are included so that a stray file of either kind shows up as a
    // difference. Folders are entries of their own, so an empty folder that appears or disappears
    // is noticed too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        found.insert(it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative,
                     it.fileInfo().isDir() ? QByteArray() : read_file(path));
    }
    return found;
}

// Needed because QString(n, character) takes one UTF-16 unit, and a character outside the BMP has
// two. Repeating "🏁" 600 times gives 600 code points but a size() of 1200, which is the difference
// the length tests look for.
QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

// The failure text of a row check, or "" when the row passes.
QString row_failure(const Json& row)
{
    // A ValueError is the expected way for a check to refuse a row. An exception of another type
    // is not turned into text here and passes on to the test.
    try {
        check_published_row(row);
    } catch (const ValueError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

// Published setups: the checks between a community row and a local file, the names installs
// get, and what a publish sends.
class TestCommunitySetups : public QObject, BackendFixture<> {
    Q_OBJECT

    std::unique_ptr<FakeTaskList> tasks;
    // Both ids are handed out in init(). open() signs in as user_id, while other_id owns the rows
    // that must be treated as another player's.
    QString user_id;
    QString other_id;

    // The window, connected to the stand-in and signed in unless asked not to, with nothing shown
    // so far. The client is handed over after start-up: the start-up connection would read the
    // shared credential store, which the account tests fill at the same time.
    Rigbay& open(bool sign_in = true)
    {
        open_window();
        window->sb = std::make_unique<BackendClient>(ADDRESS, backend->key);
        if (sign_in) {
            window->sb->sign_in_with_password(EMAIL, PASSWORD);
            window->load_online_profile();
            // qFatal ends the whole run, because QCOMPARE can't be used in a function that returns
            // a value. Carrying on without the right user would make later failures misleading.
            if (window->online_user_id != std::optional<QString>(user_id))
                qFatal("the stand-in did not sign the window in");
        }
        // A marker text: a test that finds it unchanged knows its action wrote nothing to the
        // status line.
        window->status->setText(QStringLiteral("before"));
        // Dialogs and requests from start-up and sign-in are dropped, so later counts cover just
        // what the test itself causes. Answers already queued in the seam are not touched.
        seam->shown.clear();
        backend->requests.clear();
        return *window;
    }

    // Writes the row straight into the backend's table, so a test can have rows that publishing
    // would refuse. The Json parameters let title, status and bike be null, a number or another
    // type. A braced list of pairs that each start with a string, such as {{"bike", "a"}}, becomes
    // a JSON object. Rows seeded later count as newer, so the list shows them in the reverse of
    // the seeding order.
    Json seed_setup(const QString& owner, const Json& title, const Json& data, const Json& status = "approved",
                    const Json& bike = "rm-z450")
    {
        return backend->seed(TABLE, Json{{"user_id", owner.toStdString()},
                                         {"title", title},
                                         {"bike_model", bike},
                                         {"setup_data", data},
                                         {"status", status}});
    }

    // Takes the row seed_setup() returned, since the backend assigns the id. get<std::string>()
    // throws if the id is not a string.
    static QString id_of(const Json& row) { return QString::fromStdString(row["id"].get<std::string>()); }

    QString in_setups(const QString& name) const { return home->where().SETUPS + QLatin1Char('/') + name; }

    void show_browser()
    {
        // Showing the view loads the list once, which is why tests expect one GET after this call.
        // A failed QCOMPARE in this helper marks the test as failed but returns from the helper
        // alone, so the caller runs on.
        window->show_community_view(QStringLiteral("setups"));
        QCOMPARE(window->community_workspace->currentWidget(), window->community_browser);
    }

    // The cards of the public list, in list order.
    QList<QWidget*> cards() const
    {
        // itemWidget() gives null for an item without a widget, and such items are skipped. An
        // index in this result is therefore a card's position, which equals the list row as long
        // as each item has a card.
        QList<QWidget*> found;
        for (int i = 0; i < window->community_setup_list->count(); ++i)
            if (QWidget* card = window->community_setup_list->itemWidget(window->community_setup_list->item(i)))
                found.append(card);
        return found;
    }

    static QStringList labels(QWidget* card)
    {
        // The tests rely on the order of the labels in a card: 0 is the badge text, 1 the title, 2
        // the bike and 3 the footer. Buttons are not QLabels and don't appear.
        QStringList texts;
        for (const QLabel* label : card->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }

    QStringList card_titles() const
    {
        // value(1) gives an empty string for a card with fewer than two labels, so a changed card
        // fails the comparison instead of ending the run.
        QStringList titles;
        for (QWidget* card : cards())
            titles.append(labels(card).value(1));
        return titles;
    }

    void queue_texts(const QStringList& answers)
    {
        // One entry answers one text dialog, in the order queued. A test expecting two prompts has
        // to queue two answers, even when the second is just CANCEL.
        for (const QString& a : answers)
            seam->texts.push_back(a == CANCEL ? std::nullopt : std::optional<QString>(a));
    }

    QList<BackendStandIn::Request> requests(const QString& method) const
    {
        // The matches are copied, so the result stays valid when backend->requests is cleared
        // later. Requests to other paths, such as the sign-in, are left out.
        QList<BackendStandIn::Request> found;
        for (const auto& r : backend->requests_to(TABLE_PATH))
            if (r.method == method)
                found.append(r);
        return found;
    }

private slots:
    void init()
    {
        // Runs before each data row as well as each plain test, so no row sees files, accounts or
        // answers of an earlier one. start() has to come first: the next lines use the home and
        // backend it sets up.
        start(false);
        tasks = std::make_unique<FakeTaskList>(home->root + QStringLiteral("/windows"));
        user_id = backend->add_user(EMAIL, PASSWORD);
        other_id = backend->add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw"));
    }

    void cleanup()
    {
        // The window goes first, while the task list and the backend are still there for it to use
        // as it closes.
        window.reset();
        tasks.reset();
        // An answer left over means a dialog the test expected did not open. The count is read
        // before finish() and compared after it, because QCOMPARE returns on a mismatch and would
        // otherwise skip finish() and leave the home behind.
        const size_t left = seam->texts.size() + seam->items.size() + seam->buttons.size();
        finish();
        QCOMPARE(left, size_t(0));
    }

    // ---- rows from the community ----

    void only_allowed_single_line_settings_reach_the_file_data()
    {
        // Each row gives setup_data as JSON and the exact bytes of the file made from it. A
        // refused setting leaves no line at all, and the settings around it are kept.
        QTest::addColumn<QByteArray>("setup_data");
        QTest::addColumn<QByteArray>("file");

        // Keys are compared with their case, so BIKE is not bike. fov is a key of the game's
        // configuration, as CONFIG shows, but not one that a community setup may set.
        QTest::newRow("keys outside the set")
            << QByteArray(R"({"bike":"rm-z450","evil_key":"1","fov":"90","BIKE":"x"})") << QByteArray("bike=rm-z450\r\n");
        // A key with a break in it is dropped, not repaired: "bike\r" does not turn into bike.
        // Values are treated differently, as the rows on line breaks show, and get their breaks
        // taken out.
        QTest::newRow("key holding = or a line break")
            << QByteArray(R"({"bike=fov":"1","bike\nfov":"2","bike\r":"3","bike\u2028":"4","stability":"5"})")
            << QByteArray("stability=5\r\n");
        QTest::newRow("key with white space around") << QByteArray(R"({" bike":"a","bike ":"b","leveling":"1"})")
                                                      << QByteArray("leveling=1\r\n");
        // Breaks are taken out with nothing put in their place, so "1\r\n2" becomes 12 and not "1
        // 2".
        QTest::newRow("CR LF pair and lone CR") << QByteArray(R"({"bike":"1\r\n2","leveling":"3\r4"})")
                                                << QByteArray("bike=12\r\nleveling=34\r\n");
        QTest::newRow("every other line break")
            << QByteArray(R"({"bike":"a\nb\u000bc\u000cd\u001ce\u001df\u001eg\u0085h\u2028i\u2029j"})")
            << QByteArray("bike=abcdefghij\r\n");
        // With the breaks gone the text stays on the bike line. The = signs inside the value may
        // remain, because a line is divided at its first = and the rest belongs to the value.
        QTest::newRow("a line break cannot smuggle a key")
            << QByteArray(R"({"bike":"rm\u2028fov=200\u0085name=x\u000bnumber=1"})")
            << QByteArray("bike=rmfov=200name=xnumber=1\r\n");
        // Every SELECT refuses these: a setup holding one could never be applied.
        QTest::newRow("values holding other control characters left out")
            << QByteArray(R"({"head_texture":"a\tb","bike":"x\u0007","bike_texture":"\u001bc","rider_texture":"d\u007f",)"
                          R"("wheel_texture":"e\u0080","leveling":"1\u009b","stability":"\u00002","arcade":"Yes\u001f",)"
                          R"("steering_damping":"3"})")
            << QByteArray("steering_damping=3\r\n");
        // null becomes the text None, which bike accepts as a name but front_brake does not have
        // among its choices. true and false are no match for Yes and No, so arcade and auto_dab
        // drop out, while plain numbers are written as they stand.
        QTest::newRow("other JSON values")
            << QByteArray(R"({"arcade":true,"auto_dab":false,"front_brake":null,"stability":7,"leveling":1.5,"bike":null})")
            << QByteArray("stability=7\r\nleveling=1.5\r\nbike=None\r\n");
        // The array's brackets, quotes and comma pass, and so do the braces of {}. What is left to
        // tell the refused head_texture object from those is its colon, which a kit value may not
        // hold.
        QTest::newRow("arrays and objects as their JSON text")
            << QByteArray(R"({"bike_texture":["a",1],"head_texture":{"k":"v"},"wheel_texture":{}})")
            << QByteArray("bike_texture=[\"a\",1]\r\nwheel_texture={}\r\n");
        QTest::newRow("object order kept") << QByteArray(R"({"stability":"1","bike":"b","arcade":"No"})")
                                           << QByteArray("stability=1\r\nbike=b\r\narcade=No\r\n");
        // The match is exact, with no trimming or case folding: "yes", "Yes " and "True" are all
        // refused. The choices differ by field, since front_brake takes Antilock where the
        // switches take Yes or No.
        QTest::newRow("fields with fixed choices keep only one of them")
            << QByteArray(R"({"arcade":"Yes","auto_dab":"yes","stop_wheelies":"Yes ","auto_shift":"True",)"
                          R"("front_brake":"Antilock","rear_brake":"antilock","lean_indicator":"","sticky_dab":"No"})")
            << QByteArray("arcade=Yes\r\nfront_brake=Antilock\r\nsticky_dab=No\r\n");
        QTest::newRow("non-ASCII as UTF-8") << QByteArray(R"({"bike_texture":"Ünal 🏁"})")
                                            << QByteArray("bike_texture=\xC3\x9Cnal \xF0\x9F\x8F\x81\r\n");
        // The publisher's rider name and number would replace the player's own in the game.
        QTest::newRow("rider name and number left out")
            << QByteArray(R"({"name":"Tommy Rider","number":"27","bike":"yz250"})") << QByteArray("bike=yz250\r\n");
        // A slash or backslash anywhere refuses the value, and so does a value that is just "..".
        // Nothing is replaced or shortened to make it fit.
        QTest::newRow("kit values naming paths left out")
            << QByteArray(R"({"bike":"../../x","bike_texture":"C:\\evil","wheel_texture":"a/b",)"
                          R"("rider_texture":"x\\y","head_texture":"..","leveling":"1"})")
            << QByteArray("leveling=1\r\n");
        QTest::newRow("a dot in a kit value stays") << QByteArray(R"({"bike":"rm.250","head_texture":"a.b.c"})")
                                                   << QByteArray("bike=rm.250\r\nhead_texture=a.b.c\r\n");
        // The comparison ignores case, looks at the part before the first dot and disregards a
        // blank at the end: lpt9.tar.gz is read as lpt9 and "aux " as aux.
        QTest::newRow("kit values Windows opens as devices left out")
            << QByteArray(R"({"bike":"CON","bike_texture":"nul.png","wheel_texture":"Com1","rider_texture":"lpt9.tar.gz",)"
                          R"("head_texture":"aux ","leveling":"1"})")
            << QByteArray("leveling=1\r\n");
        // COM and LPT need exactly one digit to be a device, so com10 and lpt are ordinary names,
        // as is a longer word that merely contains one.
        QTest::newRow("kit values like device names stay")
            << QByteArray(R"({"bike":"CONSOLE","bike_texture":"com10","wheel_texture":"xnul","head_texture":"lpt"})")
            << QByteArray("bike=CONSOLE\r\nbike_texture=com10\r\nwheel_texture=xnul\r\nhead_texture=lpt\r\n");
        // 1e999 is well formed but overflows a double to infinity, so it goes the same way as nan
        // and inf. An accepted value keeps its spelling: 5e1 is checked as a number yet written as
        // 5e1, not as 50.
        QTest::newRow("number fields only as finite numbers")
            << QByteArray(R"({"stability":"1e999","leveling":"nan","steering_damping":"-inf","roll_damping":"x",)"
                          R"("fork_preload_adjustment":"","rider_mass_distribution":"0.4","land_damping_rampup":"inf",)"
                          R"("rear_sprocket_adjustment":-2,"max_dab_speed":"5e1"})")
            << QByteArray("rider_mass_distribution=0.4\r\nrear_sprocket_adjustment=-2\r\nmax_dab_speed=5e1\r\n");
        // The limits belong to the field. stability takes 100 itself while leveling refuses 100.5,
        // and -12345.5 fits land_damping_rampup where fork_preload_adjustment refuses -99999. 4.99
        // is too small for max_dab_speed, which took 5e1 in the row above.
        QTest::newRow("number fields only within their ranges")
            << QByteArray(R"({"fork_spring_rate_adjustment":"1e308","fork_preload_adjustment":"-99999",)"
                          R"("stability":"100","leveling":"100.5","max_dab_speed":"4.99","roll_damping":"0",)"
                          R"("front_sprocket_adjustment":"-2.5","rider_mass_distribution":"0.33",)"
                          R"("land_damping_falloff":"5e-1","land_damping_rampup":"-12345.5"})")
            << QByteArray("stability=100\r\nroll_damping=0\r\nrider_mass_distribution=0.33\r\n"
                          "land_damping_falloff=5e-1\r\nland_damping_rampup=-12345.5\r\n");
        // A leading minus, a dot at either end and an exponent of either case are allowed. Refused
        // are a plus sign, blanks around the number, grouping commas, hexadecimal, a second dot,
        // an exponent without digits, and the Unicode minus and digits that only look like the
        // ASCII ones.
        QTest::newRow("number fields only in the plain form")
            << QByteArray(R"({"stability":"1,000","leveling":" 5","roll_damping":"\u22125","steering_damping":"+5",)"
                          R"("steering_strength":"5 ","slow_damping_speed":"0x10","full_lock_speed":"1.2.3",)"
                          R"("restricted_lock_speed":"\u0665","max_steering_force":"1e","land_damping_rampup":"5\u00a0",)"
                          R"("auto_clutch_rpms":"-0","brake_torque":"12.","rear_brake_torque":".5","roll_limit_angle":"1E2"})")
            << QByteArray("auto_clutch_rpms=-0\r\nbrake_torque=12.\r\nrear_brake_torque=.5\r\nroll_limit_angle=1E2\r\n");
        // A byte-order mark before a key or a zero-width space after it makes it another key, so
        // the value "mine" is not overwritten. The literal is split after \xBF because a hex
        // escape takes in all hex digits that follow, and the b of bike is one.
        QTest::newRow("a key counts only exactly")
            << QByteArray("{\"bike\":\"mine\",\"\xEF\xBB\xBF" "bike\":\"hostile\",\"bike\\u200b\":\"h2\"}")
            << QByteArray("bike=mine\r\n");
        // In a value the mark is neither a line break nor one of the refused control characters,
        // so its three bytes come out unchanged at the front.
        QTest::newRow("a byte-order mark in a value is kept")
            << QByteArray("{\"bike\":\"\xEF\xBB\xBF" "yz\"}") << QByteArray("bike=\xEF\xBB\xBF" "yz\r\n");
    }

    void only_allowed_single_line_settings_reach_the_file()
    {
        QFETCH(QByteArray, setup_data);
        QFETCH(QByteArray, file);
        // The two steps are checked as one: installed_settings() chooses and cleans the pairs, and
        // installed_setup_text() writes them as key=value lines ending in CR LF.
        QCOMPARE(installed_setup_text(installed_settings(json(setup_data))), file);
    }

    void long_values_are_cut_in_code_points_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kept");
        QTest::newRow("10000 characters") << repeated(QStringLiteral("x"), 10000) << repeated(QStringLiteral("x"), 512);
        QTest::newRow("512 stay whole") << repeated(QStringLiteral("y"), 512) << repeated(QStringLiteral("y"), 512);
        // Shows the order of the two steps. The 1800 characters lose their breaks first, leaving
        // 600 letters, which are then cut to 512. Cutting first would keep 512 characters with
        // just 171 letters among them.
        QTest::newRow("cut after the breaks are gone")
            << repeated(QStringLiteral("a\r\n"), 600) << repeated(QStringLiteral("a"), 512);
        // 600 flags are 1200 UTF-16 units. Counted in code points 512 flags stay, which is 1024
        // units; a limit of 512 units would have kept 256.
        QTest::newRow("a character outside the BMP counts once")
            << repeated(QStringLiteral("🏁"), 600) << repeated(QStringLiteral("🏁"), 512);
    }

    void long_values_are_cut_in_code_points()
    {
        QFETCH(QString, value);
        QFETCH(QString, kept);
        QCOMPARE(installed_value(Json(value.toStdString())), kept);
    }

    void rows_that_may_not_be_installed_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("failure");
        // The checks run in this order: status, then the shape of the data, then whether a usable
        // key is left. A row that fails more than one of them gets the first message.
        const QString unpublished = QStringLiteral("This setup is not published.");
        const QString invalid = QStringLiteral("Invalid setup data.");
        const QString unsupported = QStringLiteral("No supported MX Simulator settings in this setup.");
        QTest::newRow("pending") << QByteArray(R"({"status":"pending","setup_data":{"bike":"a"}})") << unpublished;
        QTest::newRow("no status") << QByteArray(R"({"setup_data":{"bike":"a"}})") << unpublished;
        QTest::newRow("status in other case") << QByteArray(R"({"status":"Approved","setup_data":{"bike":"a"}})")
                                              << unpublished;
        QTest::newRow("status not a text") << QByteArray(R"({"status":true,"setup_data":{"bike":"a"}})")
                                           << unpublished;
        // Without an object there is no status to read, so null and an array are reported as not
        // published and not as invalid data. An array around a good row is not unwrapped.
        QTest::newRow("no row") << QByteArray("null") << unpublished;
        QTest::newRow("row not an object") << QByteArray(R"([{"status":"approved","setup_data":{"bike":"a"}}])")
                                           << unpublished;
        // A list of key and value pairs carries the same information as an object but is still
        // refused: setup_data has to be an object.
        QTest::newRow("data an array") << QByteArray(R"({"status":"approved","setup_data":[["bike","a"]]})") << invalid;
        QTest::newRow("data a text") << QByteArray(R"({"status":"approved","setup_data":"bike=a"})") << invalid;
        // An empty object counts as invalid data, while one whose keys are all refused gets the
        // message about unsupported settings. The first has nothing in it, the second nothing
        // usable.
        QTest::newRow("data empty") << QByteArray(R"({"status":"approved","setup_data":{}})") << invalid;
        QTest::newRow("no data") << QByteArray(R"({"status":"approved"})") << invalid;
        QTest::newRow("only foreign keys") << QByteArray(R"({"status":"approved","setup_data":{"fov":"1","x=y":"2"}})")
                                           << unsupported;
        QTest::newRow("approved") << QByteArray(R"({"status":"approved","setup_data":{"bike":"a"}})") << QString();
    }

    void rows_that_may_not_be_installed()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, failure);
        QCOMPARE(row_failure(json(row)), failure);
    }

    void titles_become_safe_names_data()
    {
        QTest::addColumn<QByteArray>("title"); // JSON
        QTest::addColumn<QString>("candidate");
        // Characters that can't stay are replaced one for one with an underscore, so the length
        // does not change: "!" and "/" each become one.
        QTest::newRow("punctuation and slash") << QByteArray(R"("Best Setup! Mk2/final")")
                                               << QStringLiteral("Best Setup_ Mk2_final");
        QTest::newRow("backslash and colon") << QByteArray(R"("C:\\Windows\\win.ini")")
                                             << QStringLiteral("C__Windows_win.ini");
        QTest::newRow("parent folder") << QByteArray(R"("..")") << QStringLiteral("Community Setup");
        // The dots at the front go and each slash becomes an underscore, which leaves
        // "_.._config". The dots in the middle are harmless once no separator is left beside them.
        QTest::newRow("climbing out") << QByteArray(R"("../../config")") << QStringLiteral("_.._config");
        // Trimming dots and blanks leaves nothing, and an empty result is replaced by the fixed
        // name, as for a missing title.
        QTest::newRow("dots and spaces only") << QByteArray(R"(" . .. ")") << QStringLiteral("Community Setup");
        QTest::newRow("empty") << QByteArray(R"("")") << QStringLiteral("Community Setup");
        QTest::newRow("missing") << QByteArray("null") << QStringLiteral("Community Setup");
        QTest::newRow("70 letters") << QByteArray("\"" + QByteArray(70, 'a') + "\"") << QString(60, QLatin1Char('a'));
        // The two blanks in front are trimmed, which leaves 59 letters, a blank and "cd", 62
        // characters in all. The cut at 60 then ends on the blank, and the end is not trimmed a
        // second time.
        QTest::newRow("cut after trimming may end in a space")
            << QByteArray("\"  " + QByteArray(59, 'b') + " cd\"") << QString(59, QLatin1Char('b')) + QLatin1Char(' ');
        // The extension is taken off in any letter case because .txt is added when the file is
        // made; otherwise the name would end in it twice.
        QTest::newRow("own extension") << QByteArray(R"("race.TXT")") << QStringLiteral("race");
        QTest::newRow("one mark per character outside ASCII") << QByteArray(R"("Ünal 🏁")")
                                                              << QStringLiteral("_nal _");
        // CR and LF are replaced separately, which gives two underscores. NUL and the line
        // separator give one each.
        QTest::newRow("line breaks and NUL") << QByteArray(R"("a\r\nb\u0000c\u2028d")") << QStringLiteral("a__b_c_d");
        QTest::newRow("a number") << QByteArray("42") << QStringLiteral("42");
    }

    void titles_become_safe_names()
    {
        QFETCH(QByteArray, title);
        QFETCH(QString, candidate);
        // The same chain as an install with no name clash: the title is turned into a base name
        // and that into the name to try.
        const QString made = install_candidate(install_name_base(json(title)));
        QCOMPARE(made, candidate);
        // A cut that leaves a blank at the end makes the install ask for another name.
        QCOMPARE(safe_filename(made), !made.endsWith(QLatin1Char(' ')));
    }

    void names_an_install_can_use_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << QStringLiteral("Race (2)") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("colon") << QStringLiteral("c:x") << false;
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << false;
        // The limit of 90 is counted in code points, so 90 flags pass although they take 180
        // UTF-16 units.
        QTest::newRow("90 characters") << QString(90, QLatin1Char('n')) << true;
        QTest::newRow("91 characters") << QString(91, QLatin1Char('n')) << false;
        QTest::newRow("90 characters outside the BMP") << repeated(QStringLiteral("🏁"), 90) << true;
        QTest::newRow("device CON") << QStringLiteral("CON") << false;
        QTest::newRow("device in lower case") << QStringLiteral("nul") << false;
        // A device keeps its name whatever extension follows and even with a blank after it, so
        // both forms are refused along with the bare name.
        QTest::newRow("device with extension") << QStringLiteral("Aux.backup") << false;
        QTest::newRow("device with trailing space") << QStringLiteral("COM1 ") << false;
        QTest::newRow("LPT9") << QStringLiteral("lpt9") << false;
        QTest::newRow("console input") << QStringLiteral("conin$") << false;
        QTest::newRow("COM10 is a file") << QStringLiteral("COM10") << true;
        QTest::newRow("CONSOLE is a file") << QStringLiteral("CONSOLE") << true;
        // The text before the first dot is "CON (2)", which is no device. This is why the suffix
        // added to a taken or unusable title also gets a device title out of trouble.
        QTest::newRow("CON (2) is a file") << QStringLiteral("CON (2)") << true;
        QTest::newRow("a tab") << QStringLiteral("race\tday") << false;
        QTest::newRow("an escape character") << QStringLiteral("race\x1b[31m") << false;
        QTest::newRow("DEL") << QStringLiteral("race\x7f") << false;
        QTest::newRow("a C1 control") << QStringLiteral("race\u0085") << false;
        QTest::newRow("a line separator") << QStringLiteral("race\u2028day") << false;
        QTest::newRow("a format character is a character") << QStringLiteral("race\u200dday") << true;
    }

    void names_an_install_can_use()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(usable_install_name(name), usable);
    }

    void typed_names_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        // The blanks outside are trimmed first, otherwise the name would not end in its extension
        // and .TXT would stay.
        QTest::newRow("extension in capitals and a trailing space") << QStringLiteral("my setup.TXT ")
                                                                     << QStringLiteral("my setup");
        QTest::newRow("space before the extension") << QStringLiteral("  race \u3000.txt") << QStringLiteral("race");
        QTest::newRow("only the last extension") << QStringLiteral("a.txt.txt") << QStringLiteral("a.txt");
        // Nothing is left, and usable_install_name() refuses the empty name.
        QTest::newRow("only an extension") << QStringLiteral(".txt") << QString();
        QTest::newRow("other extension kept") << QStringLiteral(" race.cfg ") << QStringLiteral("race.cfg");
    }

    void typed_names()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(typed_install_name(typed), name);
    }

    void names_the_library_takes()
    {
        // Names are folded for comparison, so Trail.TXT takes "trail" and ß becomes ss. Just .txt
        // is removed: race.cfg takes the name "race.cfg" and leaves "race" to be claimed by
        // race.txt.
        const QSet<QString> taken = taken_setup_names(
            {QStringLiteral("/s/race.txt"), QStringLiteral("/s/Trail.TXT"), QStringLiteral("/s/race.cfg"),
             QStringLiteral("/s/Straße.txt"), QStringLiteral("/s/noext")});
        QCOMPARE(taken, (QSet<QString>{QStringLiteral("race"), QStringLiteral("trail"), QStringLiteral("race.cfg"),
                                       QStringLiteral("strasse"), QStringLiteral("noext")}));
    }

    // ---- publishing ----

    void publish_titles_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("title"); // "" when refused
        QTest::newRow("2 characters") << QStringLiteral("ab") << QString();
        QTest::newRow("2 with spaces around") << QStringLiteral("   ab   ") << QString();
        QTest::newRow("3 characters") << QStringLiteral(" abc ") << QStringLiteral("abc");
        QTest::newRow("80 characters") << QString(80, QLatin1Char('t')) << QString(80, QLatin1Char('t'));
        QTest::newRow("81 characters") << QString(81, QLatin1Char('t')) << QString();
        // The ideographic space, the no-break space and the line separator are all trimmed, which
        // leaves two characters and so a refusal.
        QTest::newRow("Unicode white space trimmed") << QStringLiteral("\u3000\u00A0ab\u2028") << QString();
        QTest::newRow("characters outside the BMP count once") << repeated(QStringLiteral("🏁"), 80)
                                                               << repeated(QStringLiteral("🏁"), 80);
    }

    void publish_titles()
    {
        QFETCH(QString, entered);
        QFETCH(QString, title);
        // A refused title comes back as an empty optional and is compared as "". That can't hide
        // an accepted title, since an accepted one has at least three characters.
        QCOMPARE(checked_publish_title(entered).value_or(QString()), title);
    }

    void proposed_titles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("last extension only") << QStringLiteral("race.v2.txt") << QStringLiteral("race.v2");
        QTest::newRow("no extension") << QStringLiteral("config") << QStringLiteral("config");
        // The proposal is cut to the longest title allowed, so accepting it unchanged is not
        // refused for length. A short file name is proposed as it is, even if it is below the
        // minimum of three.
        QTest::newRow("long name cut to 80") << QString(100, QLatin1Char('l')) + QStringLiteral(".txt")
                                             << QString(80, QLatin1Char('l'));
    }

    void proposed_titles()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(proposed_publish_title(file), title);
    }

    void published_size_is_measured_as_the_backend_writes_it_data()
    {
        QTest::addColumn<QString>("text"); // setup file text
        QTest::newRow("empty") << QString();
        QTest::newRow("one") << QStringLiteral("bike=rm");
        QTest::newRow("escapes") << QStringLiteral("a\"b=c\\d\ne=\tf\x01g/h\x7f");
        QTest::newRow("non-ASCII") << QStringLiteral("name=Ünal\nnumber=🏁🏁\nmotd=\u00A0x");
    }

    void published_size_is_measured_as_the_backend_writes_it()
    {
        QFETCH(QString, text);
        const SetupRecord record = parse_setup_text(text);
        // An independent writer with ASCII output and compact separators; ": " and ", " add one each.
        const Json data = published_setup_row(QStringLiteral("u"), QStringLiteral("t"), record)["setup_data"];
        // For "bike=rm" the compact text {"bike":"rm"} has 13 characters. One space after the
        // colon makes 14, and with a single member there is no comma to widen.
        const qsizetype members = record.size();
        // The maximum keeps an empty record at the 2 characters of {}; without it, no members
        // would count as one comma too few.
        const qsizetype expected =
            qsizetype(data.dump(-1, ' ', true).size()) + members + std::max<qsizetype>(members - 1, 0);
        QCOMPARE(published_data_length(record), expected);
    }

    void published_size_counts_escapes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("length");
        // {"k": "<value>"} is 9 characters around the value.
        QTest::newRow("ASCII") << QStringLiteral("abc") << 12;
        QTest::newRow("one non-ASCII character counts six") << QStringLiteral("é") << 15;
        QTest::newRow("one outside the BMP counts twelve") << QStringLiteral("🏁") << 21;
    }

    void published_size_counts_escapes()
    {
        QFETCH(QString, value);
        QFETCH(int, length);
        SetupRecord record;
        record.set(QStringLiteral("k"), value);
        QCOMPARE(published_data_length(record), qsizetype(length));
    }

    void published_rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bike_model"); // JSON
        // A file without a bike key sends null and one with an empty bike sends "", so the two
        // stay distinguishable in the row. With two bike lines the later value counts.
        QTest::newRow("no bike key") << QStringLiteral("fov=90\nstability=1") << QByteArray("null");
        QTest::newRow("empty bike") << QStringLiteral("bike=\nfov=90") << QByteArray(R"("")");
        QTest::newRow("last bike wins") << QStringLiteral("bike=a\nbike=b") << QByteArray(R"("b")");
    }

    void published_rows()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bike_model);
        const SetupRecord record = parse_setup_text(text);
        const Json row = published_setup_row(QStringLiteral("user-1"), QStringLiteral("My Title"), record);
        // The count together with the comparisons below means no further column is sent.
        QCOMPARE(row.size(), size_t(5));
        QCOMPARE(row["user_id"], Json("user-1"));
        QCOMPARE(row["title"], Json("My Title"));
        QCOMPARE(row["bike_model"], json(bike_model));
        QCOMPARE(row["status"], Json("approved"));
        // Every key of the file, not only those that may reach the game.
        Json expected = Json::object();
        for (const auto& [key, value] : record)
            expected[key.toStdString()] = value.toStdString();
        // ordered_json compares members in sequence, so this also checks that the settings keep
        // the order of the file.
        QCOMPARE(row["setup_data"], expected);
    }

    // ---- the public list ----

    void search_patterns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pattern"); // "" for no title condition
        // Wildcards are removed and not escaped, so a search can't match more than the typed text,
        // and the search for a title that really holds one leaves that character out. The two %
        // around the result let the text stand anywhere in the title.
        QTest::newRow("percent and underscore dropped") << QStringLiteral("50%_off") << QStringLiteral("%50off%");
        // Removing the wildcards leaves an empty text between the two added ones, and %% matches
        // any title. Blanks alone are a different case: they give no pattern, and so no condition
        // is sent.
        QTest::newRow("only wildcards match all") << QStringLiteral("%_%") << QStringLiteral("%%");
        QTest::newRow("the backend's other wildcard dropped") << QStringLiteral("5*0") << QStringLiteral("%50%");
        QTest::newRow("spaces alone") << QStringLiteral("   ") << QString();
        QTest::newRow("trimmed") << QStringLiteral("  mx  ") << QStringLiteral("%mx%");
        QTest::newRow("quotes kept") << QStringLiteral("it's \"fast\"") << QStringLiteral("%it's \"fast\"%");
        QTest::newRow("non-ASCII kept") << QStringLiteral("Ünal") << QStringLiteral("%Ünal%");
    }

    void search_patterns()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pattern);
        QCOMPARE(title_search_pattern(typed).value_or(QString()), pattern);
    }

    void list_heights_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        // The figures fit 119 per row plus 20, with 420 as the smallest height. Three rows would
        // need 377 and get 420; four need 4 * 119 + 20 = 496.
        QTest::newRow("none") << 0 << 420;
        QTest::newRow("3") << 3 << 420;
        QTest::newRow("4") << 4 << 496;
        QTest::newRow("100") << 100 << 11920;
    }

    void list_heights()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        QCOMPARE(setup_list_height(rows), height);
    }

    // ---- the public list against the stand-in ----

    void the_list_shows_approved_rows_newest_first()
    {
        // Seeded oldest first. The set covers another player's row, an own one, one that is not
        // approved, and one whose title and bike are null.
        seed_setup(other_id, "Theirs", Json{{"bike", "a"}}, "approved", "yz450f");
        seed_setup(user_id, "Mine", Json{{"bike", "b"}});
        seed_setup(user_id, "Hidden", Json{{"bike", "c"}}, "pending");
        seed_setup(user_id, nullptr, Json{{"bike", "d"}}, "approved", nullptr);
        open();
        show_browser();

        const auto sent = requests(QStringLiteral("GET"));
        QCOMPARE(sent.size(), 1);
        // setup_data is not among the columns, so the list holds no settings and an install has to
        // read the row again by its id.
        QCOMPARE(sent[0].query_value(QStringLiteral("select")), QStringLiteral("id,title,bike_model,user_id,created_at"));
        QCOMPARE(sent[0].query_value(QStringLiteral("status")), QStringLiteral("eq.approved"));
        QCOMPARE(sent[0].query_value(QStringLiteral("order")), QStringLiteral("created_at.desc"));
        QCOMPARE(sent[0].query_value(QStringLiteral("limit")), QStringLiteral("100"));
        // query_value() gives an empty string here because an empty search box adds no title
        // filter.
        QCOMPARE(sent[0].query_value(QStringLiteral("title")), QString());

        // The newest row comes first, the reverse of the seeding order, and the pending row is
        // missing.
        QCOMPARE(card_titles(), (QStringList{QStringLiteral("Untitled setup"), QStringLiteral("Mine"),
                                             QStringLiteral("Theirs")}));
        const QList<QWidget*> shown = cards();
        QCOMPARE(labels(shown[0]), (QStringList{QStringLiteral("MX"), QStringLiteral("Untitled setup"),
                                                QStringLiteral("BIKE  /  Unknown model"),
                                                QStringLiteral("COMMUNITY SETUP  •  PUBLISHED")}));
        QCOMPARE(labels(shown[2]).value(2), QStringLiteral("BIKE  /  yz450f"));
        // Only one's own rows offer DELETE; every row offers INSTALL SETUP.
        QVERIFY(card_button(shown[0], QStringLiteral("DELETE")) && card_button(shown[1], QStringLiteral("DELETE")));
        QVERIFY(!card_button(shown[2], QStringLiteral("DELETE")));
        for (QWidget* card : shown)
            QVERIFY(card_button(card, QStringLiteral("INSTALL SETUP")));
        // Three cards need less than the smallest height, so the list stays at 420.
        QCOMPARE(window->community_setup_list->height(), 420);
        QVERIFY(seam->shown.isEmpty());
    }

    void the_list_grows_to_fit_every_card()
    {
        for (int i = 0; i < 4; ++i)
            seed_setup(other_id, QStringLiteral("Setup %1").arg(i).toStdString(), Json{{"bike", "a"}});
        open();
        show_browser();
        QCOMPARE(cards().size(), 4);
        QCOMPARE(window->community_setup_list->height(), 496);
    }

    void an_empty_list_shows_a_disabled_placeholder()
    {
        open();
        show_browser();
        // The placeholder is an item of the list, so count() is 1 although there is no setup.
        // Without any flags it can't be selected by the player, which is why the test makes it
        // current in code.
        QCOMPARE(window->community_setup_list->count(), 1);
        QListWidgetItem* placeholder = window->community_setup_list->item(0);
        QCOMPARE(placeholder->text(), QStringLiteral("No published setups found yet."));
        QCOMPARE(placeholder->flags(), Qt::NoItemFlags);
        // Installing the placeholder does nothing at all.
        window->community_setup_list->setCurrentItem(placeholder);
        window->download_public_setup();
        QVERIFY(seam->shown.isEmpty());
        // The one GET is the list load from show_browser(); the install attempt asked the backend
        // for nothing.
        QCOMPARE(requests(QStringLiteral("GET")).size(), 1);
    }

    void the_list_needs_a_signed_in_player()
    {
        seed_setup(other_id, "Theirs", Json{{"bike", "a"}});
        open(false);
        // Without a user the call returns before any request and adds no item, not even the
        // placeholder text, so count() is 0 and not 1.
        window->refresh_public_setups();
        QVERIFY(backend->requests_to(TABLE_PATH).isEmpty());
        QCOMPARE(window->community_setup_list->count(), 0);
    }

    void a_load_failure_shows_in_the_list()
    {
        seed_setup(other_id, "Theirs", Json{{"bike", "a"}});
        open();
        show_browser();
        QCOMPARE(cards().size(), 1);
        // A QPointer turns null when its widget is destroyed. The check after settle() therefore
        // tells a freed card from one that was just taken out of the list.
        const QPointer<QWidget> old_card = cards()[0];
        // The reply is joined from raw string pieces around 300 letters, more than the message
        // shows: the text below has 220 of them after its prefix.
        backend->fail_next(TABLE_PATH, 500, R"({"code":"XX000","message":")" + QByteArray(300, 'e') + R"("})");
        window->refresh_public_setups();
        QCOMPARE(window->community_setup_list->height(), 420);
        QCOMPARE(window->auth_message->text(), QStringLiteral("Could not load community setups: ") + QString(220, 'e'));
        QCOMPARE(window->community_setup_list->count(), 1);
        QCOMPARE(window->community_setup_list->item(0)->text(), window->auth_message->text());
        QCOMPARE(window->community_setup_list->item(0)->flags(), Qt::NoItemFlags);
        settle();
        QVERIFY(!old_card); // a cleared list keeps no card of the last load
        QVERIFY(seam->shown.isEmpty());
    }

    void searches_match_titles_as_typed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // the title filter sent, "" for none
        QTest::addColumn<QStringList>("found");
        // Listed newest first, the order the cards are shown in. The test below seeds the same
        // titles in the reverse order, so both have to change together.
        const QStringList all = {QStringLiteral("Ünal's \"Fast\" Sand"), QStringLiteral("x_y track"),
                                 QStringLiteral("Big 50off Race"), QStringLiteral("Mud\\ Pit\\")};
        QTest::newRow("percent and underscore dropped")
            << QStringLiteral("50%_off") << QStringLiteral("ilike.%50off%") << QStringList{QStringLiteral("Big 50off Race")};
        // The underscore is removed, so the pattern asks for "xy" and the title "x_y track" is not
        // found.
        QTest::newRow("an underscore is no wildcard") << QStringLiteral("x_y") << QStringLiteral("ilike.%xy%")
                                                      << QStringList();
        QTest::newRow("only wildcards match all") << QStringLiteral("%_") << QStringLiteral("ilike.%%") << all;
        QTest::newRow("spaces alone add no condition") << QStringLiteral("   ") << QString() << all;
        // Case is ignored but accents are not: "unal's" does not find Ünal's, while the next rows
        // match 'S "FAST" and ünal in another case.
        QTest::newRow("single quote") << QStringLiteral("unal's") << QStringLiteral("ilike.%unal's%") << QStringList();
        QTest::newRow("quotes and case") << QStringLiteral("'S \"FAST\"") << QStringLiteral("ilike.%'S \"FAST\"%")
                                         << QStringList{all[0]};
        QTest::newRow("non-ASCII in another case") << QStringLiteral("ünal") << QStringLiteral("ilike.%ünal%")
                                                   << QStringList{all[0]};
        // A backslash is the escape character in a LIKE pattern, so it is doubled. Left single at
        // the end, it would escape the closing % and turn it into an ordinary character.
        QTest::newRow("a trailing backslash is itself") << QStringLiteral("Pit\\") << QStringLiteral("ilike.%Pit\\\\%")
                                                        << QStringList{all[3]};
        QTest::newRow("a backslash inside") << QStringLiteral("d\\ p") << QStringLiteral("ilike.%d\\\\ p%")
                                            << QStringList{all[3]};
        // Commas, dots and the bracket belong to the filter language of the backend, but inside
        // the value they are sent as typed and searched for as text.
        QTest::newRow("filter syntax stays text") << QStringLiteral("a,title.eq.x)") << QStringLiteral("ilike.%a,title.eq.x)%")
                                                  << QStringList();
    }

    void searches_match_titles_as_typed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QStringList, found);
        seed_setup(other_id, "Mud\\ Pit\\", Json{{"bike", "a"}});
        seed_setup(other_id, "Big 50off Race", Json{{"bike", "a"}});
        seed_setup(other_id, "x_y track", Json{{"bike", "a"}});
        seed_setup(other_id, "Ünal's \"Fast\" Sand", Json{{"bike", "a"}});
        open();
        show_browser();
        // Drops the GET that show_browser() caused, so the count below is for the search alone.
        backend->requests.clear();
        window->community_setup_search->setText(typed); // one change, one reload
        const auto sent_requests = requests(QStringLiteral("GET"));
        QCOMPARE(sent_requests.size(), 1);
        QCOMPARE(sent_requests[0].query_value(QStringLiteral("title")), sent);
        QCOMPARE(card_titles(), found);
    }

    // ---- deleting one's own ----

    void deleting_ones_own_upload()
    {
        const Json theirs = seed_setup(other_id, "Theirs", Json{{"bike", "a"}});
        const Json mine = seed_setup(user_id, "Mine", Json{{"bike", "b"}});
        open();
        show_browser();
        seam->buttons.push_back(QMessageBox::Yes);
        // The own row was seeded last, so it is the first card.
        QTest::mouseClick(card_button(cards()[0], QStringLiteral("DELETE")), Qt::LeftButton);

        QCOMPARE(seam->message_titles(), (QStringList{QStringLiteral("Delete Community Setup"),
                                                      QStringLiteral("Setup Deleted")}));
        QCOMPARE(seam->shown[0].text, QStringLiteral("Delete \"Mine\" from Community?\n\nThis cannot be undone. Copies "
                                                     "other players already installed will not be removed."));
        QCOMPARE(seam->last_message().text, QStringLiteral("Setup removed from Community successfully."));
        const auto deletes = requests(QStringLiteral("DELETE"));
        QCOMPARE(deletes.size(), 1);
        // The request names both the row and the signed-in user, so an id of someone else's row
        // would match nothing.
        QCOMPARE(deletes[0].query_value(QStringLiteral("id")), QStringLiteral("eq.") + id_of(mine));
        QCOMPARE(deletes[0].query_value(QStringLiteral("user_id")), QStringLiteral("eq.") + user_id);
        QVERIFY(backend->find_row(TABLE, QStringLiteral("id"), mine["id"]).is_null());
        QVERIFY(!backend->find_row(TABLE, QStringLiteral("id"), theirs["id"]).is_null());
        // The list was loaded again after the delete; the other player's card is the one left.
        QCOMPARE(card_titles(), QStringList{QStringLiteral("Theirs")});
    }

    void a_delete_the_access_rules_block_is_reported()
    {
        const Json theirs = seed_setup(other_id, "Theirs", Json{{"bike", "a"}});
        open();
        seam->buttons.push_back(QMessageBox::Yes);
        // Called directly, because a card of another player's row has no DELETE button to click.
        // The row survives the request, and that has to be reported as a failure although the
        // player confirmed.
        window->delete_own_community_setup(id_of(theirs), QStringLiteral("Theirs"));
        QVERIFY(!backend->find_row(TABLE, QStringLiteral("id"), theirs["id"]).is_null());
        QCOMPARE(seam->message_titles(), (QStringList{QStringLiteral("Delete Community Setup"),
                                                      QStringLiteral("Delete Failed")}));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("The setup could not be deleted. Check your Supabase DELETE policy."));
    }

    void delete_answers_data()
    {
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("gone_already");
        QTest::addColumn<QStringList>("titles");
        // Means that a DELETE request was sent, not that a row was removed: the row "already gone"
        // sends one and removes nothing.
        QTest::addColumn<bool>("deleted");
        QTest::newRow("No") << true << int(QMessageBox::No) << false
                            << QStringList{QStringLiteral("Delete Community Setup")} << false;
        QTest::newRow("closed") << true << int(QMessageBox::Cancel) << false
                                << QStringList{QStringLiteral("Delete Community Setup")} << false;
        // Finding no row to delete counts as success here, because the row no longer exists. In
        // the blocked case above the row is still there, and the message differs.
        QTest::newRow("already gone") << true << int(QMessageBox::Yes) << true
                                      << QStringList{QStringLiteral("Delete Community Setup"), QStringLiteral("Setup Deleted")}
                                      << true;
        // -1 stands for no question at all: a signed-out player gets a message before being asked.
        QTest::newRow("signed out") << false << -1 << false << QStringList{QStringLiteral("Sign In Required")} << false;
    }

    void delete_answers()
    {
        QFETCH(bool, signed_in);
        QFETCH(int, answer);
        QFETCH(bool, gone_already);
        QFETCH(QStringList, titles);
        QFETCH(bool, deleted);
        const Json mine = seed_setup(user_id, "Mine", Json{{"bike", "b"}});
        if (gone_already)
            backend->tables[TABLE] = Json::array();
        open(signed_in);
        // Queueing an answer for a question that doesn't come would leave it in the seam and fail
        // cleanup().
        if (answer >= 0)
            seam->buttons.push_back(QMessageBox::StandardButton(answer));
        window->delete_own_community_setup(id_of(mine), QStringLiteral("Mine"));
        QCOMPARE(seam->message_titles(), titles);
        QCOMPARE(requests(QStringLiteral("DELETE")).size(), deleted ? 1 : 0);
        if (!gone_already)
            QVERIFY(!backend->find_row(TABLE, QStringLiteral("id"), mine["id"]).is_null());
    }

    void an_untitled_row_is_named_this_setup_in_the_question()
    {
        seed_setup(user_id, "", Json{{"bike", "b"}});
        open();
        show_browser();
        seam->buttons.push_back(QMessageBox::No);
        QTest::mouseClick(card_button(cards()[0], QStringLiteral("DELETE")), Qt::LeftButton);
        QVERIFY(seam->shown[0].text.startsWith(QStringLiteral("Delete \"this setup\" from Community?")));
    }

    // ---- publishing ----

    void publishing_sends_every_setting_under_the_title()
    {
        // The file holds what a reader has to sort out: an empty value, a repeated key, a line
        // without = and blanks around a key and its value. The request below has stability once
        // with the later value 2, no trace of the plain line, and "custom key" trimmed.
        write_file(in_setups(QStringLiteral("b.txt")),
                   "bike=\r\nfov=90\r\nstability=1\r\nstability=2\r\nnot a setting\r\n custom key = v \r\n");
        // Written second but offered first, which shows that the files are sorted by name.
        write_file(in_setups(QStringLiteral("a.txt")), "bike=rm\n");
        open();
        show_browser();
        seam->items.push_back(QStringLiteral("b.txt"));
        seam->texts.push_back(QStringLiteral("  Fresh Title \u3000"));
        // Relies on the publish button being the first push button found in the browser. Another
        // button placed before it would be clicked instead.
        QTest::mouseClick(window->community_browser->findChildren<QPushButton*>().value(0), Qt::LeftButton);

        QCOMPARE(seam->offered_items.size(), 1);
        QCOMPARE(seam->offered_items[0].first, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        QCOMPARE(seam->offered_items[0].second, 0);
        // The title dialog starts with the name of the chosen file without its extension.
        QCOMPARE(seam->text_defaults, QStringList{QStringLiteral("b")});
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Setup Published")});
        QCOMPARE(seam->last_message().text, QStringLiteral("Your setup is now live in Community Setups!"));

        const auto inserts = requests(QStringLiteral("POST"));
        QCOMPARE(inserts.size(), 1);
        // The whole body is compared, so a missing or additional column fails. fov and the custom
        // key are sent although an install would leave them out: the filter works on the way in,
        // not on the way out.
        QCOMPARE(inserts[0].body, (Json{{"user_id", user_id.toStdString()},
                                        {"title", "Fresh Title"},
                                        {"bike_model", ""},
                                        {"setup_data", {{"bike", ""}, {"fov", "90"}, {"stability", "2"}, {"custom key", "v"}}},
                                        {"status", "approved"}}));
        // Published from the public list, the list reloads and shows it.
        QCOMPARE(card_titles(), QStringList{QStringLiteral("Fresh Title")});
    }

    void publishing_refusals_data()
    {
        QTest::addColumn<bool>("signed_in");
        // A null QByteArray means no file is written, which isNull() tells apart from an empty
        // file.
        QTest::addColumn<QByteArray>("file"); // the one setup's text; null for none
        QTest::addColumn<QStringList>("answers"); // item, then title
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        const QString failed = QStringLiteral("Upload Failed");
        const QString title = QStringLiteral("Title");
        const QString range = QStringLiteral("Use a title between 3 and 80 characters.");
        // {"k": "<value>"} is the value and 9 more characters.
        const QByteArray largest = "k=" + QByteArray(int(PUBLISHED_DATA_LIMIT) - 9, 'v');
        QTest::newRow("signed out") << false << QByteArray("bike=a") << QStringList() << QStringLiteral("Sign In Required")
                                    << QStringLiteral("Sign in to upload a community setup.") << false;
        QTest::newRow("no setups") << true << QByteArray() << QStringList() << QStringLiteral("No Setups")
                                   << QStringLiteral("Create a setup in My Setups first.") << false;
        QTest::newRow("item cancelled") << true << QByteArray("bike=a") << QStringList{CANCEL} << QString() << QString()
                                        << false;
        QTest::newRow("title cancelled") << true << QByteArray("bike=a") << QStringList{QStringLiteral("one.txt"), CANCEL}
                                         << QString() << QString() << false;
        QTest::newRow("2 characters") << true << QByteArray("bike=a") << QStringList{QStringLiteral("one.txt"), QStringLiteral(" ab ")}
                                      << title << range << false;
        QTest::newRow("81 characters") << true << QByteArray("bike=a")
                                       << QStringList{QStringLiteral("one.txt"), QString(81, QLatin1Char('t'))} << title
                                       << range << false;
        // Neither line has an =, so the parsed record is empty. The title is asked for first,
        // which is why both answers are queued.
        QTest::newRow("no readable settings") << true << QByteArray("just words\nmore words\n")
                                              << QStringList{QStringLiteral("one.txt"), QStringLiteral("Good")} << failed
                                              << QStringLiteral("This setup has no readable settings.") << false;
        QTest::newRow("one character too large") << true << largest + "v"
                                                 << QStringList{QStringLiteral("one.txt"), QStringLiteral("Good")} << failed
                                                 << QStringLiteral("Setup data is too large.") << false;
        QTest::newRow("largest that passes") << true << largest
                                             << QStringList{QStringLiteral("one.txt"), QStringLiteral("Good")}
                                             << QStringLiteral("Setup Published")
                                             << QStringLiteral("Your setup is now live in Community Setups!") << true;
    }

    void publishing_refusals()
    {
        QFETCH(bool, signed_in);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, answers);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, sent);
        if (!file.isNull())
            write_file(in_setups(QStringLiteral("one.txt")), file);
        open(signed_in);
        // The first answer is for the list of files and the rest are for the title dialog, since
        // the seam keeps two separate queues.
        if (!answers.isEmpty())
            seam->items.push_back(answers[0] == CANCEL ? std::nullopt : std::optional<QString>(answers[0]));
        queue_texts(answers.mid(1));
        window->upload_community_setup();
        // An empty title in the table stands for no message at all, as after a cancelled dialog.
        QCOMPARE(seam->message_titles(), title.isEmpty() ? QStringList() : QStringList{title});
        if (!title.isEmpty())
            QCOMPARE(seam->last_message().text, text);
        QCOMPARE(requests(QStringLiteral("POST")).size(), sent ? 1 : 0);
        QCOMPARE(backend->tables.value(TABLE).size(), size_t(sent ? 1 : 0));
    }

    void a_refused_insert_is_reported_cut()
    {
        write_file(in_setups(QStringLiteral("one.txt")), "bike=a\n");
        open();
        // The reply is set up after open(), right before the insert. Its message is far longer
        // than the 350 characters shown, so the cut is visible in the size.
        backend->fail_next(TABLE_PATH, 403,
                           R"({"code":"42501","message":"new row violates row-level security policy )" +
                               QByteArray(400, 'x') + R"("})");
        seam->items.push_back(QStringLiteral("one.txt"));
        seam->texts.push_back(QStringLiteral("Good"));
        window->upload_community_setup();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Upload Failed")});
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        const QString shown = seam->last_message().text;
        // What is shown begins with the message field of the reply and not with its JSON text.
        QVERIFY(shown.startsWith(QStringLiteral("new row violates row-level security policy")));
        QCOMPARE(shown.size(), 350);
        QVERIFY(backend->tables.value(TABLE).empty());
    }

    void publishing_from_a_profile_data()
    {
        QTest::addColumn<bool>("own");
        QTest::newRow("own profile") << true;
        QTest::newRow("another player's") << false;
    }

    void publishing_from_a_profile()
    {
        QFETCH(bool, own);
        write_file(in_setups(QStringLiteral("one.txt")), "bike=a\n");
        open();
        window->viewed_profile_id = own ? user_id : other_id;
        window->community_workspace->setCurrentWidget(window->community_profile_panel);
        // On another player's profile no dialog opens, so no answer is queued there; one would be
        // left over.
        if (own) {
            seam->items.push_back(QStringLiteral("one.txt"));
            seam->texts.push_back(QStringLiteral("From Profile"));
        }
        window->upload_profile_setup();
        QCOMPARE(seam->message_titles(), own ? QStringList{QStringLiteral("Setup Published")} : QStringList());
        QCOMPARE(backend->tables.value(TABLE).size(), size_t(own ? 1 : 0));
        // The profile's own lists reload, not the public one.
        const auto reads = requests(QStringLiteral("GET"));
        QCOMPARE(reads.size(), own ? 1 : 0);
        // The reload asks for the rows of the user on display, a filter the public list does not
        // send.
        if (own)
            QCOMPARE(reads[0].query_value(QStringLiteral("user_id")), QStringLiteral("eq.") + user_id);
        QCOMPARE(window->community_setup_list->count(), 0);
    }

    // ---- installing ----

    void installing_a_hostile_row_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("setup_data");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QStringList>("answers"); // rename dialog answers
        QTest::addColumn<QString>("file");        // the new file's name, "" for none
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");     // the "Install Failed" text, "" on success

        const QByteArray mixed =
            "{\"bike\":\"rm\\u2028fov=200\",\"fov\":\"1\",\"bike_texture\\nfov\":\"2\",\"name=fov\":\"3\","
            "\"Name\":\"4\",\"name\":\"A\\u000bB\\u0085C\\rD\\r\\nE\\u2029F\",\"bike_texture\":\"" + QByteArray(10000, '9') +
            "\",\"stability\":\"1\\n\\nfov=5\",\"leveling\":\"\\u001c2\\u001d\\u001e\\u000c\"}";
        const QByteArray mixed_file = "bike=rmfov=200\r\nbike_texture=" + QByteArray(512, '9') +
                                      "\r\nleveling=2\r\n";
        const QByteArray plain = R"({"bike":"yz250","arcade":"Yes"})";
        const QByteArray plain_file = "bike=yz250\r\narcade=Yes\r\n";
        // The inner quotes are part of the value, since title, data and status are all parsed as
        // JSON. That lets a row give null as the status.
        const QByteArray approved = R"("approved")";

        QTest::newRow("keys, breaks and length") << QByteArray(R"("Hostile Mix")") << mixed << approved << QStringList()
                                                 << QStringLiteral("Hostile Mix.txt") << mixed_file << QString();
        // Values the field tables don't allow reach neither the file nor the game.
        QTest::newRow("values outside the field tables")
            << QByteArray(R"("Outside")")
            << QByteArray(R"({"bike":"CON","bike_texture":"nul.png","stability":"101","fork_preload_adjustment":"-99999",)"
                          R"("fork_spring_rate_adjustment":"1e308","arcade":"Maybe","auto_dab":"Yes","leveling":"50",)"
                          R"("rider_texture":"x\u001bct\u0007","steering_damping":"1,000"})")
            << approved << QStringList() << QStringLiteral("Outside.txt") << QByteArray("auto_dab=Yes\r\nleveling=50\r\n")
            << QString();
        QTest::newRow("title ..") << QByteArray(R"("..")") << plain << approved << QStringList()
                                  << QStringLiteral("Community Setup.txt") << plain_file << QString();
        QTest::newRow("title climbing out") << QByteArray(R"("../../config")") << plain << approved << QStringList()
                                            << QStringLiteral("_.._config.txt") << plain_file << QString();
        QTest::newRow("title with backslash") << QByteArray(R"("..\\..\\rigbay_data\\x")") << plain << approved
                                              << QStringList() << QStringLiteral("_.._rigbay_data_x.txt") << plain_file
                                              << QString();
        QTest::newRow("title empty") << QByteArray(R"("")") << plain << approved << QStringList()
                                     << QStringLiteral("Community Setup.txt") << plain_file << QString();
        // No file of that name exists, yet a new name is asked for, because the title is not
        // usable as it stands.
        QTest::newRow("title a device, renamed") << QByteArray(R"("CON")") << plain << approved
                                                 << QStringList{QStringLiteral("CON (2)")} << QStringLiteral("CON (2).txt")
                                                 << plain_file << QString();
        // Cancelling ends the install without any message, so both the file and the failure text
        // are empty.
        QTest::newRow("title a device, cancelled") << QByteArray(R"("con")") << plain << approved << QStringList{CANCEL}
                                                   << QString() << QByteArray() << QString();
        QTest::newRow("pending") << QByteArray(R"("P")") << plain << QByteArray(R"("pending")") << QStringList() << QString()
                                 << QByteArray() << QStringLiteral("This setup is not published.");
        QTest::newRow("no status") << QByteArray(R"("P")") << plain << QByteArray("null") << QStringList() << QString()
                                   << QByteArray() << QStringLiteral("This setup is not published.");
        QTest::newRow("data an array") << QByteArray(R"("P")") << QByteArray(R"([["bike","a"]])") << approved
                                       << QStringList() << QString() << QByteArray()
                                       << QStringLiteral("Invalid setup data.");
        QTest::newRow("data a text") << QByteArray(R"("P")") << QByteArray(R"("bike=a\nfov=1")") << approved
                                     << QStringList() << QString() << QByteArray() << QStringLiteral("Invalid setup data.");
        QTest::newRow("only foreign keys") << QByteArray(R"("P")") << QByteArray(R"({"fov":"1","bike\n":"2"})")
                                           << approved << QStringList() << QString() << QByteArray()
                                           << QStringLiteral("No supported MX Simulator settings in this setup.");
    }

    void installing_a_hostile_row()
    {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, setup_data);
        QFETCH(QByteArray, status);
        QFETCH(QStringList, answers);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        write_file(home->where().CONFIG, CONFIG);
        // An existing setup that the install must neither change nor remove; it also means that
        // the setups folder is already there in both snapshots.
        write_file(in_setups(QStringLiteral("mine.txt")), "bike=mine\n");
        const Json row = seed_setup(other_id, json(title), json(setup_data), json(status));
        open();
        // Taken after open(), so files the window makes at start-up are in both snapshots and
        // don't count as changes.
        const QMap<QString, QByteArray> before = tree(home->root);
        queue_texts(answers);

        window->download_public_setup(id_of(row));

        const QMap<QString, QByteArray> after = tree(home->root);
        const QString user = QDir(home->root).relativeFilePath(home->where().USER) + QLatin1Char('/');
        const QString config_key = user + QStringLiteral("config");
        // With no file expected this ends in "setups/", the key of the folder itself, which is why
        // the loop checks file.isEmpty() before using it.
        const QString new_key = user + QStringLiteral("setups/") + file;
        // Nothing but the new setup, the configuration and its backup changed.
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            if (it.key() == config_key || (!file.isEmpty() && it.key() == new_key) ||
                it.key().startsWith(user + QStringLiteral("rigbay_data/backups/config.active.")))
                continue;
            QVERIFY2(before.contains(it.key()) && before[it.key()] == it.value(), qPrintable(it.key()));
        }
        // The loop above sees new and changed entries but not vanished ones, so the other
        // direction is checked too.
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QVERIFY2(after.contains(it.key()), qPrintable(it.key()));
        // Installing applies the settings but does not select the setup: the status line, the open
        // setup and the active_setup preference stay as they were.
        QCOMPARE(window->status->text(), QStringLiteral("before"));
        QVERIFY(!window->current);
        QVERIFY(!window->has_pref("active_setup"));

        if (!failure.isEmpty()) {
            QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Install Failed")});
            QCOMPARE(seam->last_message().text, failure);
        }
        // Without a new file the rule is stricter: the configuration and its backups may not
        // change either, so the whole trees are compared.
        if (file.isEmpty()) {
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(after.value(new_key), bytes);
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Setup Installed")});
        // completeBaseName() takes off just the last extension, which matters for names with dots
        // in them such as "_.._config.txt".
        QCOMPARE(seam->last_message().text, QFileInfo(file).completeBaseName() +
                                                 QStringLiteral(" installed successfully!\n\nYou can find it in MY SETUPS."));
        QVERIFY(window->files.contains(in_setups(file))); // the library was relisted

        // The configuration: the same lines and keys; only installed keys took the installed values.
        const SetupRecord installed = parse_setup_text(QString::fromUtf8(bytes));
        const std::vector<TextLine> old_lines = split_lines(QString::fromUtf8(CONFIG));
        const std::vector<TextLine> new_lines = split_lines(QString::fromUtf8(after.value(config_key)));
        // Keys the configuration lacks are not added. The row "values outside the field tables"
        // installs auto_dab, which CONFIG doesn't have, and the number of lines still has to
        // match.
        QCOMPARE(new_lines.size(), old_lines.size());
        for (size_t i = 0; i < old_lines.size(); ++i) {
            const QString key = old_lines[i].text.section(QLatin1Char('='), 0, 0);
            QCOMPARE(new_lines[i].text.section(QLatin1Char('='), 0, 0), key);
            QCOMPARE(new_lines[i].brk, old_lines[i].brk);
            // section('=', 1) takes everything after the first =, so a value such as rmfov=200 is
            // compared whole. A key missing from the installed setup keeps the old value.
            const QString expected = installed.contains(key) ? installed.value(key) : old_lines[i].text.section(QLatin1Char('='), 1);
            QCOMPARE(new_lines[i].text.section(QLatin1Char('='), 1), expected);
        }
        // The mixed row carries fov in several disguises, and reading the file back shows that
        // none of them became a setting.
        QCOMPARE(parse_setup_text(QString::fromUtf8(after.value(config_key))).value(QStringLiteral("fov")),
                 QStringLiteral("70"));
    }

    // SELECT of an installed setup applies it to the game: the player still races as themselves.
    void an_installed_setup_keeps_the_players_rider()
    {
        const QByteArray config = "name=Sam Holeshot\r\nnumber=414\r\nbike=old\r\nstability=0\r\nleveling=0\r\n";
        write_file(home->where().CONFIG, config);
        // One value of each kind is refused: the rider's name and number, a path as bike, and a
        // number that overflows. leveling and bike_texture are left.
        const Json row = seed_setup(other_id, "Tommy's Setup",
                                    Json{{"name", "Tommy Rider"}, {"number", "27"}, {"bike", "..\\..\\x"},
                                         {"stability", "1e999"}, {"leveling", "5"}, {"bike_texture", "tommy"}});
        open();
        window->download_public_setup(id_of(row));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Setup Installed")});
        const QString path = in_setups(QStringLiteral("Tommy_s Setup.txt"));
        QCOMPARE(read_file(path), QByteArray("leveling=5\r\nbike_texture=tommy\r\n"));
        // bike_texture is in the setup file but has no line in this configuration, so leveling is
        // the one value that changes.
        const QByteArray applied = QByteArray(config).replace("leveling=0", "leveling=5");
        QCOMPARE(read_file(home->where().CONFIG), applied);
        // Loading the file applies it once more. The result has to be the same bytes, so the
        // second way into the configuration keeps the rider as well.
        window->load_setup(path);
        QCOMPARE(read_file(home->where().CONFIG), applied);
    }

    void installing_while_the_game_runs_leaves_the_configuration()
    {
        write_file(home->where().CONFIG, CONFIG);
        const Json row = seed_setup(other_id, "Race Day", Json{{"bike", "yz250"}});
        open();
        // Set after start-up and before the install, the moment at which the running game matters.
        // The setup is saved, but the configuration is left alone and no backup is made of it.
        tasks->set_running(true);
        window->download_public_setup(id_of(row));
        QCOMPARE(read_file(in_setups(QStringLiteral("Race Day.txt"))), QByteArray("bike=yz250\r\n"));
        QCOMPARE(read_file(home->where().CONFIG), CONFIG);
        QCOMPARE(folder_names(home->where().BACKUPS), QStringList());
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Saved to My Setups")});
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Race Day is in MY SETUPS.\n\nClose MX Simulator, then select the setup in MY SETUPS and "
                                "activate it to apply it in-game."));
        QVERIFY(window->files.contains(in_setups(QStringLiteral("Race Day.txt"))));
    }

    void an_activation_failure_keeps_the_file()
    {
        const Json row = seed_setup(other_id, "Race Day", Json{{"bike", "yz250"}});
        // CONFIG is not written in this test, which is what makes the activation fail after the
        // file has been saved.
        open(); // no configuration to apply to
        window->download_public_setup(id_of(row));
        QCOMPARE(read_file(in_setups(QStringLiteral("Race Day.txt"))), QByteArray("bike=yz250\r\n"));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Saved \u2014 Activation Not Completed")});
        // Just the start and end are compared, because the reason in the middle comes from the
        // failure itself.
        const QString text = seam->last_message().text;
        QVERIFY(text.startsWith(QStringLiteral("Race Day was saved to MY SETUPS, but could not be applied to MX "
                                               "Simulator.\n\n")));
        QVERIFY(text.endsWith(QStringLiteral("\n\nYou can activate it later from MY SETUPS.")));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
    }

    void taken_names_ask_again_data()
    {
        QTest::addColumn<QStringList>("library"); // files ("/" at the end: a folder)
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("suggested");
        QTest::addColumn<QStringList>("warnings"); // message titles before the result
        QTest::addColumn<QString>("created");      // "" for none
        // "Race" clashes with race.txt although the case differs. The suggestion keeps the case of
        // the title.
        QTest::newRow("cancel creates nothing") << QStringList{QStringLiteral("race.txt")} << QStringLiteral("Race")
                                                << QStringList{CANCEL} << QStringList{QStringLiteral("Race (2)")}
                                                << QStringList() << QString();
        // The first suggestion is not checked against the library: Race (2) is offered although
        // Race (2).TXT exists. Accepting it asks again, now with the suffix added to the name just
        // typed, which gives "Race (2) (2)".
        QTest::newRow("suggestion taken too")
            << QStringList{QStringLiteral("race.txt"), QStringLiteral("Race (2).TXT")} << QStringLiteral("Race")
            << QStringList{QStringLiteral("Race (2)"), QStringLiteral("Race (2) (2)")}
            << QStringList{QStringLiteral("Race (2)"), QStringLiteral("Race (2) (2)")} << QStringList()
            << QStringLiteral("Race (2) (2).txt");
        // After an unusable entry the suggestion returns to the title's "Race (2)" and is not
        // built from "a/b". The second answer is cleaned before use, so the file is "my
        // setup.txt".
        QTest::newRow("an unusable entry is answered, then the base returns")
            << QStringList{QStringLiteral("race.txt")} << QStringLiteral("Race")
            << QStringList{QStringLiteral("a/b"), QStringLiteral("  my setup.TXT ")}
            << QStringList{QStringLiteral("Race (2)"), QStringLiteral("Race (2)")}
            << QStringList{QStringLiteral("Invalid Name")} << QStringLiteral("my setup.txt");
        QTest::newRow("91 characters refused, 90 taken")
            << QStringList{QStringLiteral("race.txt")} << QStringLiteral("Race")
            << QStringList{QString(91, QLatin1Char('n')), QString(90, QLatin1Char('n'))}
            << QStringList{QStringLiteral("Race (2)"), QStringLiteral("Race (2)")} << QStringList{QStringLiteral("Invalid Name")}
            << QString(90, QLatin1Char('n')) + QStringLiteral(".txt");
        // A folder takes the name as well, since no file could be made in its place.
        QTest::newRow("a folder of that name") << QStringList{QStringLiteral("race.txt/")} << QStringLiteral("race")
                                               << QStringList{QStringLiteral("race (2)")}
                                               << QStringList{QStringLiteral("race (2)")} << QStringList()
                                               << QStringLiteral("race (2).txt");
        // race.cfg and race.txt can stand side by side, so no question is asked and both answer
        // lists are empty.
        QTest::newRow("another extension takes only its whole name")
            << QStringList{QStringLiteral("race.cfg")} << QStringLiteral("race") << QStringList() << QStringList()
            << QStringList() << QStringLiteral("race.txt");
        QTest::newRow("a whole name taken") << QStringList{QStringLiteral("race.cfg")} << QStringLiteral("race.cfg")
                                            << QStringList{QStringLiteral("fresh")}
                                            << QStringList{QStringLiteral("race.cfg (2)")} << QStringList()
                                            << QStringLiteral("fresh.txt");
    }

    void taken_names_ask_again()
    {
        QFETCH(QStringList, library);
        QFETCH(QString, title);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, suggested);
        QFETCH(QStringList, warnings);
        QFETCH(QString, created);
        for (const QString& name : library) {
            // The slash at the end marks a folder; chopped(1) removes it before the path is made.
            if (name.endsWith(QLatin1Char('/')))
                QDir().mkpath(in_setups(name.chopped(1)));
            else
                write_file(in_setups(name), "bike=kept\n");
        }
        tasks->set_running(true); // keeps the configuration out of it
        const Json row = seed_setup(other_id, title.toStdString(), Json{{"bike", "new"}});
        open();
        // Listed after open() and before the install, so anything the window itself puts there is
        // part of the expected result.
        const QStringList listed = folder_names(home->where().SETUPS);
        queue_texts(answers);
        window->download_public_setup(id_of(row));

        // Compares the number of prompts as well as their texts: one prompt more or fewer changes
        // the length of the list.
        QCOMPARE(seam->text_defaults, suggested);
        for (const ShownDialog& d : seam->shown)
            if (d.kind == QLatin1String("text")) {
                QCOMPARE(d.title, QStringLiteral("Rename Community Setup"));
                QCOMPARE(d.text, QStringLiteral("A setup with this name already exists in MY SETUPS.\nEnter a unique "
                                                "name for the new setup:"));
            }
        // Text dialogs are not among the message titles, so just the warnings and the final
        // message are expected here.
        QStringList titles = warnings;
        if (!created.isEmpty())
            titles.append(QStringLiteral("Saved to My Setups"));
        QCOMPARE(seam->message_titles(), titles);
        // shown[0] is the first rename dialog, so the warning that answers it is at position 1.
        if (warnings.contains(QStringLiteral("Invalid Name")))
            QCOMPARE(seam->shown.at(1).text, QStringLiteral("Choose a valid setup name (1\u201390 characters)."));
        // No install may write over a file that was there before, whichever name was chosen.
        for (const QString& name : library)
            if (!name.endsWith(QLatin1Char('/')))
                QCOMPARE(read_file(in_setups(name)), QByteArray("bike=kept\n"));
        QStringList expected = listed;
        if (!created.isEmpty()) {
            expected.append(created);
            // Puts the new name where the folder listing has it. The sort goes by character code,
            // so capitals come first: "Race (2) (2).txt" stands before "race.txt".
            expected.sort();
            QCOMPARE(read_file(in_setups(created)), QByteArray("bike=new\r\n"));
        }
        QCOMPARE(folder_names(home->where().SETUPS), expected);
    }

    // A name Windows keeps for a device, or that ends in a dot, is refused in the rename dialog
    // as it is for every other new setup; names that only look alike install.
    void names_windows_reserves_are_refused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("why");     // the reason shown, empty when it installs
        QTest::addColumn<QString>("created"); // the file made, or empty
        // %1 is the name as typed without .txt, and %2 the device in capitals. "nul.txt" is
        // therefore quoted as nul, while "Lpt9.cfg" keeps its extension. The plain literals in the
        // rows go into the table as QString, the type of the column.
        const QString device = QStringLiteral("\"%1\" can't be a file name: Windows keeps %2 for a device, in any "
                                              "letter case and with any extension.");
        const QString trailing =
            QStringLiteral("\"%1\" can't be a file name: Windows drops a dot or a blank at the end of a name.");
        QTest::newRow("NUL") << "NUL" << device.arg(QStringLiteral("NUL"), QStringLiteral("NUL")) << QString();
        QTest::newRow("nul.txt") << "nul.txt" << device.arg(QStringLiteral("nul"), QStringLiteral("NUL")) << QString();
        QTest::newRow("COM1") << "COM1" << device.arg(QStringLiteral("COM1"), QStringLiteral("COM1")) << QString();
        QTest::newRow("Lpt9.cfg") << "Lpt9.cfg" << device.arg(QStringLiteral("Lpt9.cfg"), QStringLiteral("LPT9"))
                                  << QString();
        QTest::newRow("ends in a dot") << "name." << trailing.arg(QStringLiteral("name.")) << QString();
        // The dialog trims what is typed, and so does the title's name: a blank at the end comes
        // only from the cut at 60 characters (the titles' table above).
        QTest::newRow("ends in a blank") << "name " << QString() << "name.txt";
        QTest::newRow("CONSOLE") << "CONSOLE" << QString() << "CONSOLE.txt";
        QTest::newRow("COM10") << "COM10" << QString() << "COM10.txt";
        QTest::newRow("AUXILIARY") << "AUXILIARY" << QString() << "AUXILIARY.txt";
    }

    void names_windows_reserves_are_refused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, why);
        QFETCH(QString, created);
        // Takes the name "Race", because without a clash the rename dialog would not open.
        write_file(in_setups(QStringLiteral("race.txt")), "bike=kept\n");
        tasks->set_running(true); // keeps the configuration out of it
        seed_setup(other_id, "Race", Json{{"bike", "new"}});
        open();
        show_browser();
        // A refused name brings the dialog back, so a second answer is needed to leave it. An
        // accepted name gets a single one, or CANCEL would be left in the queue.
        queue_texts(why.isEmpty() ? QStringList{typed} : QStringList{typed, CANCEL});
        QTest::mouseClick(card_button(cards().value(0), QStringLiteral("INSTALL SETUP")), Qt::LeftButton);
        if (why.isEmpty()) {
            QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Saved to My Setups")});
            // Works without sorting because each name made here, from AUXILIARY to name, comes
            // before race in the listing.
            QCOMPARE(folder_names(home->where().SETUPS), (QStringList{created, QStringLiteral("race.txt")}));
        } else {
            QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Invalid Name")});
            QCOMPARE(seam->last_message().text, why + QStringLiteral(" Choose another name."));
            QCOMPARE(folder_names(home->where().SETUPS), QStringList{QStringLiteral("race.txt")});
        }
    }

    // A title whose cut at 60 characters ends in a blank asks for another name before anything
    // is made: Windows would drop the blank.
    void a_title_cut_to_end_in_a_blank_asks_for_another_name()
    {
        tasks->set_running(true);
        // 60 characters: 59 letters and a blank. The title adds "cd", so the cut at 60 lands right
        // after the blank.
        const QString base = QString(59, QLatin1Char('b')) + QLatin1Char(' ');
        const Json row = seed_setup(other_id, (base + QStringLiteral("cd")).toStdString(), Json{{"bike", "new"}});
        open();
        queue_texts({QStringLiteral("short")});
        window->download_public_setup(id_of(row));
        // The suffix is added to the base with its blank still there, which leaves two blanks
        // before "(2)". The suggestion is usable because the blank is no longer at the end.
        QCOMPARE(seam->text_defaults, QStringList{base + QStringLiteral(" (2)")});
        QCOMPARE(folder_names(home->where().SETUPS), QStringList{QStringLiteral("short.txt")});
    }

    void install_buttons_choose_the_row_data()
    {
        QTest::addColumn<int>("current"); // the list's current row, -1 for none
        QTest::addColumn<int>("card");    // whose INSTALL SETUP is pressed, -1 for INSTALL SELECTED
        QTest::addColumn<QString>("result"); // the file made, or the message title
        // Row 0 is current but the button of card 1 is pressed, so a result of Second.txt shows
        // that a card's button ignores the selection.
        QTest::newRow("a card installs its own row") << 0 << 1 << QStringLiteral("Second.txt");
        QTest::newRow("the selected row") << 1 << -1 << QStringLiteral("Second.txt");
        QTest::newRow("nothing selected") << -1 << -1 << QStringLiteral("Choose a Setup");
    }

    void install_buttons_choose_the_row()
    {
        QFETCH(int, current);
        QFETCH(int, card);
        QFETCH(QString, result);
        // Seeded first and therefore older, so "Second" is at position 1 in the list and "First"
        // at 0.
        seed_setup(other_id, "Second", Json{{"bike", "two"}});
        seed_setup(other_id, "First", Json{{"bike", "one"}});
        tasks->set_running(true);
        open();
        show_browser();
        window->community_setup_list->setCurrentRow(current);
        // With card at -1 the button below the list is searched for by its text, and what it
        // installs depends on the current row set above.
        QPushButton* pressed = card >= 0 ? card_button(cards()[card], QStringLiteral("INSTALL SETUP")) : nullptr;
        if (!pressed)
            for (QPushButton* b : window->community_browser->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("INSTALL SELECTED SETUP TO MX SIMULATOR"))
                    pressed = b;
        QTest::mouseClick(pressed, Qt::LeftButton);
        if (result.endsWith(QLatin1String(".txt"))) {
            // The folder has to hold this file alone, so installing the other row, or both, would
            // fail here.
            QCOMPARE(folder_names(home->where().SETUPS), QStringList{result});
        } else {
            QCOMPARE(seam->message_titles(), QStringList{result});
            QCOMPARE(seam->last_message().text, QStringLiteral("Select a community setup first."));
            // Not even the folder for setups was made, so the message came before any work on
            // disk.
            QVERIFY(!QFileInfo::exists(home->where().SETUPS));
        }
    }

    void a_row_gone_from_the_backend_fails_the_install()
    {
        const Json row = seed_setup(other_id, "Gone", Json{{"bike", "a"}});
        open();
        // Emptied once the window is open, so the install reads the row by its id and finds none.
        // The wording of the failure is left open; it just must not be empty.
        backend->tables[TABLE] = Json::array();
        window->download_public_setup(id_of(row));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Install Failed")});
        QVERIFY(!seam->last_message().text.isEmpty());
        QVERIFY(!QFileInfo::exists(home->where().SETUPS + QStringLiteral("/Gone.txt")));
    }

    void an_installed_setup_edits_and_saves_like_any_other()
    {
        write_file(home->where().CONFIG, CONFIG);
        const Json row = seed_setup(other_id, "Shared", Json{{"bike", "yz250"}, {"arcade", "Yes"}, {"stability", "3"}});
        open();
        window->download_public_setup(id_of(row));
        const QString path = in_setups(QStringLiteral("Shared.txt"));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Setup Installed")});

        window->load_setup(path, false);
        QCOMPARE(window->selected_label->text(), QStringLiteral("EDITING: Shared"));
        // control() gives the widget for a key, and its type depends on the field: a choice is a
        // QComboBox and a number a NumericPanel with a spin box inside. qobject_cast gives null
        // for another type, so a field that changes its kind breaks this test.
        auto* arcade = qobject_cast<QComboBox*>(window->control(QStringLiteral("arcade")));
        QCOMPARE(arcade->currentText(), QStringLiteral("Yes"));
        arcade->setCurrentText(QStringLiteral("No"));
        qobject_cast<NumericPanel*>(window->control(QStringLiteral("stability")))->spin->setValue(4);
        window->save_changes();
        const QByteArray saved = read_file(path);
        QVERIFY2(saved.contains("arcade=No\r\n"), saved.constData());
        // No line ending is checked here, so a number written as 4 or as 4.0 is accepted.
        QVERIFY2(saved.contains("stability=4"), saved.constData());
        // Saving keeps the line order and the CR LF endings of the installed file, and bike, which
        // was not edited, is still first.
        QVERIFY(saved.startsWith("bike=yz250\r\n"));
    }
};

// Runs the slots with a QApplication, which the widgets need. The generated .moc file is included
// after the class because a Q_OBJECT class defined in a .cpp has its meta-object code compiled
// into the same unit.
QTEST_MAIN(TestCommunitySetups)
#include "tst_community_setups.moc"
