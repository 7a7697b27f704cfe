#include "testkit.h"

#include "community/setup_rows.h"
#include "gamefiles/errors.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

Json json(const QByteArray& text)
{
    return Json::parse(text.toStdString());
}

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

// The failure text of a row check, or "" when the row passes.
QString row_failure(const Json& row)
{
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
class TestCommunitySetups : public QObject {
    Q_OBJECT

private slots:
    // ---- rows from the community ----

    void only_allowed_single_line_settings_reach_the_file_data()
    {
        QTest::addColumn<QByteArray>("setup_data");
        QTest::addColumn<QByteArray>("file");

        QTest::newRow("keys outside the set")
            << QByteArray(R"({"bike":"rm-z450","evil_key":"1","fov":"90","BIKE":"x"})") << QByteArray("bike=rm-z450\r\n");
        QTest::newRow("key holding = or a line break")
            << QByteArray(R"({"bike=fov":"1","bike\nfov":"2","bike\r":"3","bike\u2028":"4","stability":"5"})")
            << QByteArray("stability=5\r\n");
        QTest::newRow("key with white space around") << QByteArray(R"({" bike":"a","bike ":"b","leveling":"1"})")
                                                      << QByteArray("leveling=1\r\n");
        QTest::newRow("CR LF pair and lone CR") << QByteArray(R"({"bike":"1\r\n2","leveling":"3\r4"})")
                                                << QByteArray("bike=12\r\nleveling=34\r\n");
        QTest::newRow("every other line break")
            << QByteArray(R"({"bike":"a\nb\u000bc\u000cd\u001ce\u001df\u001eg\u0085h\u2028i\u2029j"})")
            << QByteArray("bike=abcdefghij\r\n");
        QTest::newRow("a line break cannot smuggle a key")
            << QByteArray(R"({"bike":"rm\u2028fov=200\u0085name=x\u000bnumber=1"})")
            << QByteArray("bike=rmfov=200name=xnumber=1\r\n");
        QTest::newRow("other control characters stay") << QByteArray(R"({"name":"a\tb\u0007c\u001fd"})")
                                                       << QByteArray("name=a\tb\x07" "c\x1f" "d\r\n");
        QTest::newRow("other JSON values") << QByteArray(R"({"arcade":true,"auto_dab":false,"name":null,"number":7,"leveling":1.5})")
                                           << QByteArray("arcade=True\r\nauto_dab=False\r\nname=None\r\nnumber=7\r\nleveling=1.5\r\n");
        QTest::newRow("arrays and objects as their JSON text")
            << QByteArray(R"({"name":["a",1],"number":{"k":"v"}})")
            << QByteArray("name=[\"a\",1]\r\nnumber={\"k\":\"v\"}\r\n");
        QTest::newRow("object order kept") << QByteArray(R"({"stability":"1","bike":"b","name":"n"})")
                                           << QByteArray("stability=1\r\nbike=b\r\nname=n\r\n");
        QTest::newRow("non-ASCII as UTF-8") << QByteArray(R"({"name":"Ünal 🏁"})")
                                            << QByteArray("name=\xC3\x9Cnal \xF0\x9F\x8F\x81\r\n");
    }

    void only_allowed_single_line_settings_reach_the_file()
    {
        QFETCH(QByteArray, setup_data);
        QFETCH(QByteArray, file);
        QCOMPARE(installed_setup_text(installed_settings(json(setup_data))), file);
    }

    void long_values_are_cut_in_code_points_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kept");
        QTest::newRow("10000 characters") << repeated(QStringLiteral("x"), 10000) << repeated(QStringLiteral("x"), 512);
        QTest::newRow("512 stay whole") << repeated(QStringLiteral("y"), 512) << repeated(QStringLiteral("y"), 512);
        QTest::newRow("cut after the breaks are gone")
            << repeated(QStringLiteral("a\r\n"), 600) << repeated(QStringLiteral("a"), 512);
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
        const QString unpublished = QStringLiteral("This setup is not published.");
        const QString invalid = QStringLiteral("Invalid setup data.");
        const QString unsupported = QStringLiteral("No supported MX Simulator settings in this setup.");
        QTest::newRow("pending") << QByteArray(R"({"status":"pending","setup_data":{"bike":"a"}})") << unpublished;
        QTest::newRow("no status") << QByteArray(R"({"setup_data":{"bike":"a"}})") << unpublished;
        QTest::newRow("status in other case") << QByteArray(R"({"status":"Approved","setup_data":{"bike":"a"}})")
                                              << unpublished;
        QTest::newRow("status not a text") << QByteArray(R"({"status":true,"setup_data":{"bike":"a"}})")
                                           << unpublished;
        QTest::newRow("no row") << QByteArray("null") << unpublished;
        QTest::newRow("row not an object") << QByteArray(R"([{"status":"approved","setup_data":{"bike":"a"}}])")
                                           << unpublished;
        QTest::newRow("data an array") << QByteArray(R"({"status":"approved","setup_data":[["bike","a"]]})") << invalid;
        QTest::newRow("data a text") << QByteArray(R"({"status":"approved","setup_data":"bike=a"})") << invalid;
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
        QTest::newRow("punctuation and slash") << QByteArray(R"("Best Setup! Mk2/final")")
                                               << QStringLiteral("Best Setup_ Mk2_final");
        QTest::newRow("backslash and colon") << QByteArray(R"("C:\\Windows\\win.ini")")
                                             << QStringLiteral("C__Windows_win.ini");
        QTest::newRow("parent folder") << QByteArray(R"("..")") << QStringLiteral("Community Setup");
        QTest::newRow("climbing out") << QByteArray(R"("../../config")") << QStringLiteral("_.._config");
        QTest::newRow("dots and spaces only") << QByteArray(R"(" . .. ")") << QStringLiteral("Community Setup");
        QTest::newRow("empty") << QByteArray(R"("")") << QStringLiteral("Community Setup");
        QTest::newRow("missing") << QByteArray("null") << QStringLiteral("Community Setup");
        QTest::newRow("70 letters") << QByteArray("\"" + QByteArray(70, 'a') + "\"") << QString(60, QLatin1Char('a'));
        QTest::newRow("cut after trimming may end in a space")
            << QByteArray("\"  " + QByteArray(59, 'b') + " cd\"") << QString(59, QLatin1Char('b')) + QLatin1Char(' ');
        QTest::newRow("own extension") << QByteArray(R"("race.TXT")") << QStringLiteral("race");
        QTest::newRow("one mark per character outside ASCII") << QByteArray(R"("Ünal 🏁")")
                                                              << QStringLiteral("_nal _");
        QTest::newRow("line breaks and NUL") << QByteArray(R"("a\r\nb\u0000c\u2028d")") << QStringLiteral("a__b_c_d");
        QTest::newRow("a number") << QByteArray("42") << QStringLiteral("42");
    }

    void titles_become_safe_names()
    {
        QFETCH(QByteArray, title);
        QFETCH(QString, candidate);
        const QString made = install_candidate(install_name_base(json(title)));
        QCOMPARE(made, candidate);
        QVERIFY(safe_filename(made));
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
        QTest::newRow("90 characters") << QString(90, QLatin1Char('n')) << true;
        QTest::newRow("91 characters") << QString(91, QLatin1Char('n')) << false;
        QTest::newRow("90 characters outside the BMP") << repeated(QStringLiteral("🏁"), 90) << true;
        QTest::newRow("device CON") << QStringLiteral("CON") << false;
        QTest::newRow("device in lower case") << QStringLiteral("nul") << false;
        QTest::newRow("device with extension") << QStringLiteral("Aux.backup") << false;
        QTest::newRow("device with trailing space") << QStringLiteral("COM1 ") << false;
        QTest::newRow("LPT9") << QStringLiteral("lpt9") << false;
        QTest::newRow("console input") << QStringLiteral("conin$") << false;
        QTest::newRow("COM10 is a file") << QStringLiteral("COM10") << true;
        QTest::newRow("CONSOLE is a file") << QStringLiteral("CONSOLE") << true;
        QTest::newRow("CON (2) is a file") << QStringLiteral("CON (2)") << true;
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
        QTest::newRow("extension in capitals and a trailing space") << QStringLiteral("my setup.TXT ")
                                                                     << QStringLiteral("my setup");
        QTest::newRow("space before the extension") << QStringLiteral("  race \u3000.txt") << QStringLiteral("race");
        QTest::newRow("only the last extension") << QStringLiteral("a.txt.txt") << QStringLiteral("a.txt");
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
        QTest::newRow("Unicode white space trimmed") << QStringLiteral("\u3000\u00A0ab\u2028") << QString();
        QTest::newRow("characters outside the BMP count once") << repeated(QStringLiteral("🏁"), 80)
                                                               << repeated(QStringLiteral("🏁"), 80);
    }

    void publish_titles()
    {
        QFETCH(QString, entered);
        QFETCH(QString, title);
        QCOMPARE(checked_publish_title(entered).value_or(QString()), title);
    }

    void proposed_titles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("last extension only") << QStringLiteral("race.v2.txt") << QStringLiteral("race.v2");
        QTest::newRow("no extension") << QStringLiteral("config") << QStringLiteral("config");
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
        const qsizetype members = record.size();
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
        QCOMPARE(row.size(), size_t(5));
        QCOMPARE(row["user_id"], Json("user-1"));
        QCOMPARE(row["title"], Json("My Title"));
        QCOMPARE(row["bike_model"], json(bike_model));
        QCOMPARE(row["status"], Json("approved"));
        // Every key of the file, not only those that may reach the game.
        Json expected = Json::object();
        for (const auto& [key, value] : record)
            expected[key.toStdString()] = value.toStdString();
        QCOMPARE(row["setup_data"], expected);
    }

    // ---- the public list ----

    void search_patterns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pattern"); // "" for no title condition
        QTest::newRow("percent and underscore dropped") << QStringLiteral("50%_off") << QStringLiteral("%50off%");
        QTest::newRow("only wildcards match all") << QStringLiteral("%_%") << QStringLiteral("%%");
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
};

QTEST_MAIN(TestCommunitySetups)
#include "tst_community_setups.moc"
