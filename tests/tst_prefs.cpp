/*
 * Checks the preferences at two levels: the serializer and parser on bytes in memory, and then
 * whole saves and loads through a window or write_prefs_file() in a temporary home. The tests
 * share no state; those that touch the disk build their own home. The order in them matters: the
 * home comes first, then any stored file, then the seam and last the window, which reads the
 * preferences as it is built. Results are read back as bytes from the disk or as values from the
 * window.
 */
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"
#include "testkit.h"
#include "window/prefs.h"
#include "window/rigbay.h"

#include <QDir>
#include <QtTest>

// The preferences file: its exact bytes, what loads as an empty mapping, and start-up's two
// changes to it.
namespace {

// An object whose "x" holds arrays nested until the whole file is this many levels deep.
QByteArray nested(int levels)
{
    // The object itself is level one, so levels - 1 arrays follow: nested(3) is {"x": [[]]}.
    // levels must be at least 2, as 1 would leave "x" without a value.
    return "{\"x\": " + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
}

// The same with objects: {"x": {"x": ... {} ... }}.
QByteArray object_nested(int levels)
{
    // The innermost {} is a level too, so the loop runs levels - 1 times: object_nested(3) is
    // {"x": {"x": {}}}.
    QByteArray bytes;
    for (int i = 1; i < levels; ++i)
        bytes += "{\"x\": ";
    return bytes + "{}" + QByteArray(levels - 1, '}');
}

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private slots:
    void serializes_the_exact_form()
    {
        Json prefs = Json::object();
        prefs["accent"] = "#F97316";
        prefs["background_image"] = "C:/Users/Jos\xC3\xA9/bg.png";
        prefs["photos"] = Json::object();
        prefs["favorites"] = Json::array();
        prefs["setup_order"] = {"b.txt", "a \"quoted\"\n.txt"};
        // A whole number stored as a float keeps its ".0" in the file, while the integer 75 below
        // gets none.
        prefs["camera_field_of_view"] = 90.0;
        prefs["camera_first_person_height"] = 0.35;
        prefs["background_visibility"] = 75;
        // One character beyond 16 bits, U+1F3CD. JSON escapes hold 16 bits, so it is written as
        // the surrogate pair d83c dfcd.
        prefs["rider_identities"] = {{"x.txt", {{"name", "\xF0\x9F\x8F\x8D"}, {"number", "7"}}}};
        // Lines end in CRLF with two spaces of indent a level, empty containers stay on one line,
        // and no line break follows the last brace.
        const QByteArray expected = "{\r\n"
                                    "  \"accent\": \"#F97316\",\r\n"
                                    "  \"background_image\": \"C:/Users/Jos\\u00e9/bg.png\",\r\n"
                                    "  \"photos\": {},\r\n"
                                    "  \"favorites\": [],\r\n"
                                    "  \"setup_order\": [\r\n"
                                    "    \"b.txt\",\r\n"
                                    "    \"a \\\"quoted\\\"\\n.txt\"\r\n"
                                    "  ],\r\n"
                                    "  \"camera_field_of_view\": 90.0,\r\n"
                                    "  \"camera_first_person_height\": 0.35,\r\n"
                                    "  \"background_visibility\": 75,\r\n"
                                    "  \"rider_identities\": {\r\n"
                                    "    \"x.txt\": {\r\n"
                                    "      \"name\": \"\\ud83c\\udfcd\",\r\n"
                                    "      \"number\": \"7\"\r\n"
                                    "    }\r\n"
                                    "  }\r\n"
                                    "}";
        QCOMPARE(serialize_prefs(prefs), expected);
        QCOMPARE(serialize_prefs(Json::object()), QByteArray("{}"));
        QCOMPARE(parse_prefs(expected), prefs);
    }

    void loads_an_empty_mapping_for_anything_but_an_object_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"x\"");
        QTest::newRow("null") << QByteArray("null");
        // nlohmann's parser skips a byte-order mark by itself, so refusing one takes a check of
        // its own.
        QTest::newRow("byte-order mark before a valid object") << QByteArray("\xEF\xBB\xBF{\"accent\": \"#000000\"}");
        QTest::newRow("malformed") << QByteArray("{\"accent\": ");
        QTest::newRow("truncated write") << QByteArray("{\r\n  \"accent\": \"#0");
        QTest::newRow("not UTF-8") << QByteArray("{\"accent\": \"\xFF\"}");
        QTest::newRow("empty") << QByteArray();
        // One level more than the deepest file that loads, see loads_nesting_up_to_the_bound().
        QTest::newRow("nested 65 levels") << nested(65);
        QTest::newRow("nested 10,000 levels") << nested(10000);
        // Copying or destroying such a value level by level can exhaust the stack, so the depth
        // has to be limited before one is handed out.
        QTest::newRow("nested 20,000 levels") << nested(20000);
        QTest::newRow("20,000 objects deep") << object_nested(20000);
    }

    void loads_an_empty_mapping_for_anything_but_an_object()
    {
        QFETCH(QByteArray, bytes);
        // The result is an empty object and not null, so callers can look up keys without checking
        // first.
        QCOMPARE(parse_prefs(bytes), Json::object());
    }

    // Nesting up to the bound is an ordinary file, and brackets inside strings don't count.
    void loads_nesting_up_to_the_bound()
    {
        const Json deep = parse_prefs(nested(64));
        // Needed because the empty mapping of a refused file would pass the round trip below as
        // well.
        QVERIFY(deep.contains("x"));
        QCOMPARE(parse_prefs(serialize_prefs(deep)), deep);
        // The string holds 100 brackets, an escaped quote and two braces, 103 characters once
        // parsed. Taking the escaped quote for the end of the string would count the braces as
        // nesting.
        const QByteArray brackets = "{\"x\": \"" + QByteArray(100, '[') + "\\\"{{\"}";
        QCOMPARE(parse_prefs(brackets)["x"].get<std::string>().size(), size_t(103));
    }

    void unknown_keys_and_order_survive_a_save()
    {
        TempHome home;
        const QByteArray stored = "{\"zeta\": {\"deep\": [1, 2.5]}, \"background_preset\": \"Pro Whip\", "
                                  "\"alpha\": \"caf\\u00e9\"}";
        write_file(home.where().PREFS, stored);
        ScriptedSeam seam;
        Rigbay window;
        // Saves without a change, so the one-line input must come back in the exact form with its
        // keys, their order and their values kept.
        window.save_prefs();
        QCOMPARE(read_file(home.where().PREFS), QByteArray("{\r\n  \"zeta\": {\r\n    \"deep\": [\r\n      1,\r\n"
                                                           "      2.5\r\n    ]\r\n  },\r\n  \"background_preset\": "
                                                           "\"Pro Whip\",\r\n  \"alpha\": \"caf\\u00e9\"\r\n}"));
    }

    void values_of_the_wrong_type_count_as_absent()
    {
        TempHome home;
        write_file(home.where().PREFS, "{\"accent\": 5, \"photos\": [1], \"photo_zoom\": \"x\", "
                                       "\"rider_identities\": null, \"background_visibility\": true, "
                                       "\"favorites\": {\"a\": 1}}");
        ScriptedSeam seam;
        Rigbay window;
        QCOMPARE(window.accent, QStringLiteral("#F97316"));
        QCOMPARE(window.photo_paths, Json::object());
        QCOMPARE(window.photo_zoom, Json::object());
        QCOMPARE(window.rider_identities, Json::object());
        // nlohmann's get<int>() turns true into 1, so the type has to be checked before the value
        // is read.
        QCOMPARE(window.pref_int("background_visibility", 35), 35);
        QCOMPARE(window.pref_string_list("favorites"), QStringList());
    }

    void a_failed_save_reports_and_creates_nothing()
    {
        TempHome home;
        ScriptedSeam seam;
        Rigbay window;
        // Removed after the window is built, so that it is the save that fails and not the
        // start-up. The checks below also show that a save does not create the folder again.
        QVERIFY(QDir(home.where().DATA).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(OsError, window.save_prefs());
        QVERIFY(!window.save_prefs_quietly());
        QVERIFY(!QFile::exists(home.where().PREFS));
        QVERIFY(!QFileInfo::exists(home.where().DATA));
    }

    void a_save_leaves_no_temporary_file()
    {
        TempHome home;
        ScriptedSeam seam;
        Rigbay window;
        window.prefs["accent"] = "#123456";
        window.save_prefs();
        // The second save has an existing file to replace.
        window.save_prefs();
        QCOMPARE(folder_names(home.where().DATA), QStringList({QStringLiteral("backups"), QStringLiteral("preferences.json")}));
    }

    // Preferences kept elsewhere and linked in: the save reaches the real file, the link stays.
    void a_linked_file_is_written_through_its_link()
    {
        SKIP_ON_WINDOWS(LINKS_ONLY_ON_POSIX);
        TempHome home;
        ScriptedSeam seam;
        const QString real = home.root + QStringLiteral("/synced/preferences.json");
        write_file(real, "{}");
        // No window is opened in this test, so the folder that takes the link has to be made here.
        QVERIFY(QDir().mkpath(home.where().DATA));
        QVERIFY(QFile::link(real, home.where().PREFS));
        write_prefs_file(home.where().PREFS, {{"accent", "#123456"}});
        // A save that renames a new file over this path would replace the link and leave the real
        // file at "{}".
        QVERIFY(QFileInfo(home.where().PREFS).isSymLink());
        QCOMPARE(read_file(real), QByteArray("{\r\n  \"accent\": \"#123456\"\r\n}"));
    }
};

QTEST_MAIN(TestPrefs)
#include "tst_prefs.moc"
