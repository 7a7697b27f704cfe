#include "community/mod_rules.h"
#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "testkit.h"

#include <QDir>
#include <QtTest>

namespace {

// The ValueError text of a call, or "(accepted)".
template <typename F>
QString refusal_of(F&& call)
{
    try {
        call();
    } catch (const ValueError& e) {
        return e.text();
    }
    return QStringLiteral("(accepted)");
}

QString repeat(const QString& text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

// Skin and gear posts: the title, link, stored-path and file-name rules, the download's write,
// and the operations of the view against the local stand-in backend.
class TestCommunityMods : public QObject {
    Q_OBJECT

private slots:
    void title_bounds_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("kept"); // "(refused)" when out of bounds
        QTest::newRow("two characters with spaces") << QStringLiteral("  ab  ") << QStringLiteral("(refused)");
        QTest::newRow("three after trimming") << QStringLiteral("\u00A0 abc\t") << QStringLiteral("abc");
        QTest::newRow("eighty") << repeat(QStringLiteral("x"), 80) << repeat(QStringLiteral("x"), 80);
        QTest::newRow("eighty-one") << repeat(QStringLiteral("x"), 81) << QStringLiteral("(refused)");
        // Characters are code points: 80 emoji are 160 UTF-16 units and still fit.
        QTest::newRow("eighty emoji") << repeat(QStringLiteral("🏁"), 80) << repeat(QStringLiteral("🏁"), 80);
        QTest::newRow("white space only") << QStringLiteral("   \u2003  ") << QStringLiteral("(refused)");
    }

    void title_bounds()
    {
        QFETCH(QString, field);
        QFETCH(QString, kept);
        QCOMPARE(mod_title_in_bounds(field).value_or(QStringLiteral("(refused)")), kept);
    }

    void blocked_words_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("plain") << QStringLiteral("shit skin") << true;
        QTest::newRow("capitals") << QStringLiteral("SHIT Skin") << true;
        QTest::newRow("spaced letters") << QStringLiteral("s h i t") << true;
        QTest::newRow("dots") << QStringLiteral("B.I.T.C.H gear") << true;
        QTest::newRow("dashes") << QStringLiteral("w-h-o-r-e") << true;
        QTest::newRow("inside a longer word") << QStringLiteral("Motherfucker Honda") << true;
        QTest::newRow("across words") << QStringLiteral("Pro Nazi Gear") << true;
        QTest::newRow("clean") << QStringLiteral("Factory Honda CRF450 2024") << false;
        QTest::newRow("letters a blocked word is made of, apart") << QStringLiteral("Fast Blue Chrome") << false;
        QTest::newRow("non-latin letters are dropped, not matched") << QStringLiteral("Ｓｈｉｔ") << false;
    }

    void blocked_words()
    {
        QFETCH(QString, title);
        QFETCH(bool, blocked);
        QCOMPARE(has_blocked_word(title), blocked);
    }

    void publishable_links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        const QString head = QStringLiteral("https://example.com/");
        QTest::newRow("https") << QStringLiteral("https://www.mediafire.com/file/abc/skin.zip/file") << true;
        QTest::newRow("capital scheme") << QStringLiteral("HTTPS://Example.com/x") << true;
        QTest::newRow("port 443") << QStringLiteral("https://example.com:443/x") << true;
        QTest::newRow("query and encoded space") << QStringLiteral("https://drive.google.com/uc?id=1%202") << true;
        QTest::newRow("host named local") << QStringLiteral("https://local/x") << true;
        QTest::newRow("2048 characters") << head + repeat(QStringLiteral("a"), 2048 - head.size()) << true;
        QTest::newRow("2049 characters") << head + repeat(QStringLiteral("a"), 2049 - head.size()) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("http") << QStringLiteral("http://example.com/skin.zip") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("space in the path") << QStringLiteral("https://example.com/my skin.zip") << false;
        QTest::newRow("space in the host") << QStringLiteral("https://exam ple.com/x") << false;
        QTest::newRow("tab") << QStringLiteral("https://example.com/\tx") << false;
        QTest::newRow("stray percent") << QStringLiteral("https://example.com/100%") << false;
        QTest::newRow("no host") << QStringLiteral("https:///skin.zip") << false;
        QTest::newRow("scheme alone") << QStringLiteral("https:") << false;
        QTest::newRow("no scheme") << QStringLiteral("example.com/skin.zip") << false;
        QTest::newRow("user name") << QStringLiteral("https://rider@example.com/x") << false;
        QTest::newRow("user and password") << QStringLiteral("https://user:pass@example.com/x") << false;
        QTest::newRow("empty credentials") << QStringLiteral("https://@example.com/x") << false;
        QTest::newRow("other port") << QStringLiteral("https://example.com:8443/x") << false;
        QTest::newRow("port zero") << QStringLiteral("https://example.com:0/x") << false;
        QTest::newRow("port not a number") << QStringLiteral("https://example.com:https/x") << false;
        QTest::newRow("port out of range") << QStringLiteral("https://example.com:70000/x") << false;
        QTest::newRow("localhost in capitals") << QStringLiteral("https://LocalHost/x") << false;
        QTest::newRow(".local host") << QStringLiteral("https://nas.local/x") << false;
    }

    void publishable_links()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QCOMPARE(is_publishable_link(link), accepted);
    }

    void external_links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("refusal");
        const QString invalid = QStringLiteral("Invalid external download link.");
        QTest::newRow("https") << QStringLiteral("https://example.com/skin.zip") << QStringLiteral("(accepted)");
        QTest::newRow("localhost is offered") << QStringLiteral("https://localhost/x") << QStringLiteral("(accepted)");
        QTest::newRow("no length limit")
            << QStringLiteral("https://example.com/") + repeat(QStringLiteral("a"), 3000) << QStringLiteral("(accepted)");
        QTest::newRow("http") << QStringLiteral("http://example.com/x") << invalid;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << invalid;
        QTest::newRow("file") << QStringLiteral("file:///C:/Windows/system.ini") << invalid;
        QTest::newRow("no host") << QStringLiteral("https:///x") << invalid;
        QTest::newRow("credentials") << QStringLiteral("https://u:p@example.com/x") << invalid;
        QTest::newRow("other port") << QStringLiteral("https://example.com:8080/x") << invalid;
    }

    void external_links()
    {
        QFETCH(QString, link);
        QFETCH(QString, refusal);
        QCOMPARE(refusal_of([&] { external_mod_link(link); }), refusal);
    }

    void a_link_the_parser_refuses_gives_the_parsers_text()
    {
        const QString text = refusal_of([] { external_mod_link(QStringLiteral("https://example.com/a b")); });
        QVERIFY2(text.startsWith(QLatin1String("Invalid path")), qPrintable(text));
    }

    void stored_suffixes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix"); // "(refused)" for an unsupported format
        QTest::newRow("saf") << QStringLiteral("user/skin.saf") << QStringLiteral(".saf");
        QTest::newRow("upper-case saf") << QStringLiteral("SKIN.SAF") << QStringLiteral(".saf");
        QTest::newRow("jpeg") << QStringLiteral("a/b.JPEG") << QStringLiteral(".jpeg");
        QTest::newRow("last dot counts") << QStringLiteral("pack.saf.zip") << QStringLiteral(".zip");
        QTest::newRow("backslash ends a component") << QStringLiteral("x.exe\\pic.png") << QStringLiteral(".png");
        QTest::newRow("no suffix") << QStringLiteral("user/skin") << QStringLiteral("(refused)");
        QTest::newRow("suffix of a folder only") << QStringLiteral("skin.saf/readme") << QStringLiteral("(refused)");
        QTest::newRow("other suffix") << QStringLiteral("setup.exe") << QStringLiteral("(refused)");
        QTest::newRow("line break after the suffix") << QStringLiteral("x.saf\n") << QStringLiteral("(refused)");
    }

    void stored_suffixes()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QString got;
        const QString refusal = refusal_of([&] { got = stored_mod_suffix(path); });
        if (suffix == QLatin1String("(refused)"))
            QCOMPARE(refusal, QStringLiteral("Unsupported mod format."));
        else
            QCOMPARE(got, suffix);
    }

    void storage_paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("usable");
        QTest::newRow("in a folder") << QStringLiteral("0b9e/skin.saf") << true;
        QTest::newRow("bare name") << QStringLiteral("skin.saf") << true;
        QTest::newRow("backslash is just a character") << QStringLiteral("a\\b.saf") << true;
        QTest::newRow("parent") << QStringLiteral("../x.saf") << false;
        QTest::newRow("parent inside") << QStringLiteral("a/../../x.saf") << false;
        QTest::newRow("dot") << QStringLiteral("./x.saf") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/x.saf") << false;
        QTest::newRow("empty component") << QStringLiteral("a//x.saf") << false;
        QTest::newRow("line break") << QStringLiteral("x.saf\n") << false;
        QTest::newRow("NUL") << QStringLiteral("x") + QChar(0) + QStringLiteral(".saf") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void storage_paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, usable);
        const QString refusal = refusal_of([&] { check_storage_path(path); });
        QCOMPARE(refusal, usable ? QStringLiteral("(accepted)") : QStringLiteral("Invalid stored mod path."));
    }

    void file_names_from_titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("kept as it is") << QStringLiteral("Factory Skin v2.0-b_1") << QStringLiteral(".saf")
                                       << QStringLiteral("Factory Skin v2.0-b_1.saf");
        QTest::newRow("slash and colon") << QStringLiteral("Red/Blue: Kit") << QStringLiteral(".png")
                                         << QStringLiteral("Red_Blue_ Kit.png");
        QTest::newRow("dots and spaces only") << QStringLiteral(" .. . ") << QStringLiteral(".saf")
                                              << QStringLiteral("community_mod.saf");
        QTest::newRow("parent path") << QStringLiteral("../x.saf") << QStringLiteral(".saf")
                                     << QStringLiteral("_x.saf.saf");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral(".saf") << QStringLiteral("a_b.saf");
        QTest::newRow("line break and NUL") << QStringLiteral("x\n") + QChar(0) << QStringLiteral(".saf")
                                            << QStringLiteral("x__.saf");
        QTest::newRow("one underscore per code point") << QStringLiteral("Ünal 🏁") << QStringLiteral(".jpg")
                                                       << QStringLiteral("_nal _.jpg");
        QTest::newRow("65 kept, then trimmed")
            << repeat(QStringLiteral("a"), 64) + QStringLiteral(" tail") << QStringLiteral(".saf")
            << repeat(QStringLiteral("a"), 64) + QStringLiteral(".saf");
        QTest::newRow("device name") << QStringLiteral("CON") << QStringLiteral(".saf")
                                     << QStringLiteral("community_mod.saf");
        QTest::newRow("device name with an extension") << QStringLiteral("aux.tar") << QStringLiteral(".png")
                                                       << QStringLiteral("community_mod.png");
        QTest::newRow("not a device name") << QStringLiteral("Console") << QStringLiteral(".saf")
                                           << QStringLiteral("Console.saf");
    }

    void file_names_from_titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QCOMPARE(mod_file_name(title, suffix), name);
        QVERIFY(is_plain_file_name(name));
    }

    void plain_file_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("name") << QStringLiteral("skin.saf") << true;
        QTest::newRow("spaces inside") << QStringLiteral("my skin v2.saf") << true;
        QTest::newRow("longer than a device name") << QStringLiteral("COM10.saf") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("parent path") << QStringLiteral("../x.saf") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/x") << false;
        QTest::newRow("folder") << QStringLiteral("a/b.saf") << false;
        QTest::newRow("backslash folder") << QStringLiteral("a\\b.saf") << false;
        QTest::newRow("drive") << QStringLiteral("C:x.saf") << false;
        QTest::newRow("CON") << QStringLiteral("CON") << false;
        QTest::newRow("con with extension") << QStringLiteral("con.saf") << false;
        QTest::newRow("NUL with space before the dot") << QStringLiteral("NUL .saf") << false;
        QTest::newRow("COM1") << QStringLiteral("Com1.zip") << false;
        QTest::newRow("LPT9") << QStringLiteral("LPT9") << false;
        QTest::newRow("line feed") << QStringLiteral("x.saf\n") << false;
        QTest::newRow("NUL character") << QStringLiteral("x") + QChar(0) + QStringLiteral(".saf") << false;
        QTest::newRow("line separator") << QStringLiteral("x\u2028.saf") << false;
        QTest::newRow("next line") << QStringLiteral("x\u0085.saf") << false;
        QTest::newRow("delete character") << QStringLiteral("x\x7f.saf") << false;
        QTest::newRow("trailing dot") << QStringLiteral("x.saf.") << false;
        QTest::newRow("trailing space") << QStringLiteral("x.saf ") << false;
        QTest::newRow("wildcard") << QStringLiteral("*.saf") << false;
    }

    void plain_file_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(is_plain_file_name(name), plain);
        const QString refusal = refusal_of([&] { file_in_folder(QStringLiteral("/user"), name); });
        QCOMPARE(refusal, plain ? QStringLiteral("(accepted)") : QStringLiteral("Unusable file name: ") + name);
    }

    void a_new_file_is_written_whole_and_leaves_no_temporary()
    {
        TempHome home;
        const QString target = home.root + QStringLiteral("/skin.saf");
        create_new_file_atomically(target, QByteArray(300000, 'x'), QStringLiteral(".rigbay_download_tmp"));
        QCOMPARE(read_file(target), QByteArray(300000, 'x'));
        QVERIFY(!folder_names(home.root).join(u' ').contains(QLatin1String("rigbay_download_tmp")));
    }

    void a_new_file_never_replaces_one()
    {
        TempHome home;
        const QString target = home.root + QStringLiteral("/skin.saf");
        write_file(target, "mine");
        // A file named like the temporary one belongs to someone else too.
        write_file(home.root + QStringLiteral("/.rigbay_download_tmp"), "other");
        const QStringList before = folder_names(home.root);
        QVERIFY_THROWS_EXCEPTION(OsError, create_new_file_atomically(target, "theirs",
                                                                      QStringLiteral(".rigbay_download_tmp")));
        QCOMPARE(read_file(target), QByteArray("mine"));
        QCOMPARE(read_file(home.root + QStringLiteral("/.rigbay_download_tmp")), QByteArray("other"));
        QCOMPARE(folder_names(home.root), before);
    }

    void a_failed_write_leaves_no_file()
    {
        TempHome home;
        const QString target = home.root + QStringLiteral("/skin.saf");
        const QStringList before = folder_names(home.root);
        {
            FileSizeLimit limit(4096);
            QVERIFY_THROWS_EXCEPTION(OsError, create_new_file_atomically(target, QByteArray(100000, 'x'),
                                                                          QStringLiteral(".rigbay_download_tmp")));
        }
        QCOMPARE(folder_names(home.root), before);
    }
};

QTEST_MAIN(TestCommunityMods)
#include "tst_community_mods.moc"
