#include "backend_fixture.h"
#include "community/mod_rules.h"
#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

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

const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");
const QString MODS_TABLE = QStringLiteral("/rest/v1/community_mods");
const QString LINK = QStringLiteral("https://www.mediafire.com/file/abc/red_skin.saf/file");

// The texts of a card: its labels, then its buttons in brackets.
QStringList card_texts(QListWidget* list, int row)
{
    QStringList texts;
    QWidget* card = list->itemWidget(list->item(row));
    if (!card)
        return {list->item(row)->text()};
    for (const QLabel* label : card->findChildren<QLabel*>())
        texts << label->text();
    for (const QPushButton* b : card->findChildren<QPushButton*>())
        texts << QLatin1Char('[') + b->text() + QLatin1Char(']');
    return texts;
}

QPushButton* card_button(QListWidget* list, int row, const QString& text)
{
    QWidget* card = list->itemWidget(list->item(row));
    for (QPushButton* b : card ? card->findChildren<QPushButton*>() : QList<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Skin and gear posts: the title, link, stored-path and file-name rules, the download's write,
// and the operations of the view against the local stand-in backend.
class TestCommunityMods : public QObject, BackendFixture<> {
    Q_OBJECT

    QString user_id;
    QString other_id;

    // The window, signed in, on the skins-and-gear view.
    Rigbay& open_mods()
    {
        open_window();
        submit_sign_in(EMAIL, PASSWORD);
        if (!window->signed_in())
            qFatal("the stand-in sign-in failed");
        window->show_community_mods();
        return *window;
    }

    Json seed_mod(const QString& owner, const QString& title, const QString& storage_path = QString(),
                  const QString& download_url = QString(), const QString& status = QStringLiteral("approved"),
                  const QString& category = QStringLiteral("Bike Skin"))
    {
        Json row = Json::object();
        row["user_id"] = owner.isNull() ? Json() : Json(owner.toStdString());
        row["title"] = title.toStdString();
        row["category"] = category.toStdString();
        row["storage_path"] = storage_path.isNull() ? Json() : Json(storage_path.toStdString());
        row["download_url"] = download_url.isNull() ? Json() : Json(download_url.toStdString());
        row["status"] = status.toStdString();
        return backend->seed(QStringLiteral("community_mods"), row);
    }

    // The row as the list keeps it (the columns the list asks for).
    static Json listed(const Json& seeded)
    {
        Json row = Json::object();
        for (const char* c : {"id", "title", "category", "storage_path", "download_url", "user_id"})
            row[c] = seeded.at(c);
        return row;
    }

    int requests_to(const QString& path, const QString& method) const
    {
        int n = 0;
        for (const auto& r : backend->requests_to(path))
            n += r.method == method;
        return n;
    }

    QStringList titles_listed() const
    {
        QStringList titles;
        for (int i = 0; i < window->mod_results->count(); ++i)
            titles << card_texts(window->mod_results, i).value(1);
        return titles;
    }

    QString user_folder() const { return home->where().USER; }

private slots:
    void init()
    {
        start();
        user_id = backend->add_user(EMAIL, PASSWORD);
        other_id = backend->add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw 1"));
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "zz_me"}});
        backend->seed(QStringLiteral("profiles"), Json{{"id", other_id.toStdString()}, {"gamertag", "  speed_demon "}});
    }

    void cleanup()
    {
        finish();
    }

    // ---- the rules ----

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
        QTest::newRow("plain") << QStringLiteral("bullshit skin") << true;
        QTest::newRow("capitals") << QStringLiteral("FUCK Skin") << true;
        QTest::newRow("spaced letters") << QStringLiteral("w h o r e") << true;
        QTest::newRow("dots") << QStringLiteral("P.O.R.N gear") << true;
        QTest::newRow("dashes") << QStringLiteral("c-u-n-t") << true;
        QTest::newRow("inside a longer word") << QStringLiteral("Motherfucker Honda") << true;
        QTest::newRow("across words") << QStringLiteral("Dil Do Racing") << true;
        QTest::newRow("clean") << QStringLiteral("Factory Honda CRF450 2024") << false;
        QTest::newRow("letters a blocked word is made of, apart") << QStringLiteral("Fast Blue Chrome") << false;
        QTest::newRow("non-latin letters are dropped, not matched") << QStringLiteral("Ｆｕｃｋ") << false;
        // Titles players really give: teams, brands, bikes, tracks, riders and riding terms.
        for (const char* title :
             {"Class Holeshot Skin", "Mass Holeshot", "Push It Gear", "Arizona Zip Kit", "Therapist Racing",
              "Kawasaki Kevlar", "Monster Energy Kawasaki", "Red Bull KTM Factory", "Rockstar Husqvarna",
              "Star Racing Yamaha", "Team Honda HRC", "Troy Lee Designs Astro", "Pro Circuit Kawasaki",
              "Twisted Tea Suzuki", "Fire Power Honda", "Phoenix Racing Honda", "Muc-Off FXR ClubMX",
              "Fox Racing Flexair", "Alpinestars Techstar", "Fly Racing Kinetic", "Thor Prime Pro", "Shift Whit3",
              "Leatt 5.5", "100% Armega", "O'Neal Hardwear", "Answer Syncron", "Acerbis Plastics",
              "Scott Prospect Goggles", "Oakley Airbrake", "Bell Moto-10", "Pirelli Scorpion", "Dunlop MX34",
              "Renthal Fatbar", "Yoshimura RS-12", "FMF Factory 4.1", "Akrapovic Evolution", "Ohlins TTX",
              "Showa A-Kit", "Kayaba SSS", "WP XACT Pro", "Hinson Clutch", "Rekluse Core", "Works Connection",
              "Pro Taper Bars", "Twin Air Filter", "Sunline V2", "Asterisk Cell", "Atlas Brace", "EVS Tug",
              "Gaerne SG12", "Sidi Crossfire 3", "YZ250F 2024", "YZ450F Monster", "CRF450R Works Edition",
              "KX450SR", "RM-Z450 Stock", "450 SX-F Factory", "FC 250 Rockstar", "TC 125 Two Stroke", "CR500 Af",
              "Stark Varg EX", "Beta RX 300", "Triumph TF 250-X", "Fantic XX 250", "Anaheim 1", "Glendale",
              "San Diego Mud", "Arlington Sand", "Daytona Supercross", "Detroit", "Indianapolis",
              "Salt Lake City", "East Rutherford", "Foxborough", "Hangtown", "Fox Raceway Pala",
              "Thunder Valley", "High Point", "RedBud LaRocco's Leap", "Southwick Sand", "Spring Creek",
              "Washougal", "Unadilla Gravity Cavity", "Budds Creek", "Ironman", "Loretta Lynn's Ranch",
              "Glen Helen", "Matterley Basin", "Maggiora", "Valkenswaard", "Lommel Sand", "Assen GP", "Ernee",
              "Kegums", "Teutschenthal", "Agueda", "Loket", "Hawkstone Park", "Foxhill", "Canada Heights",
              "Saltwater MX", "Fast Water Track", "Jett Lawrence", "Hunter Lawrence", "Chase Sexton",
              "Eli Tomac", "Cooper Webb", "Ken Roczen", "Jason Anderson", "Aaron Plessinger",
              "Dylan Ferrandis", "Justin Barcia", "Malcolm Stewart", "Adam Cianciarulo", "Ricky Carmichael",
              "Jeremy McGrath", "James Stewart Bubba", "Ryan Villopoto", "Ryan Dungey", "Chad Reed",
              "Travis Pastrana", "Jeffrey Herlings", "Tim Gajser", "Jorge Prado", "Romain Febvre",
              "Antonio Cairoli", "Haiden Deegan", "RJ Hampshire", "Christian Craig", "Justin Cooper",
              "Levi Kitchen", "Jo Shimoda", "Austin Forkner", "Max Anstie", "Tom Vialle", "Kevin Windham",
              "Chris Lutz", "Sketch Ink Gear", "Orbit Chase", "Holeshot Device", "Whip It", "Scrub Setup",
              "Berm Blaster", "Rhythm Section", "Triple Triple", "Quad Jump", "Whoops Blitz", "Soft Sand Ruts",
              "Hardpack Stiff", "Mud Race", "Dry Slick", "Wall Jump", "Tabletop", "Step Up Step Down",
              "On-Off Rhythm", "Sweeper Turn", "Rut Setup", "Supercross Stiff", "Outdoor Nationals",
              "Stock Bike Plush", "Pro Class Setup", "Vet Class", "Open Class", "Amateur Day", "Kids Cup",
              "Big Air Whips", "Dead Sailor", "Nac Nac", "Heel Clicker", "Cordova", "Superman Seat Grab"})
            QTest::newRow(title) << QString::fromUtf8(title) << false;
        // Every listed word is caught however it is written.
        for (const QString& word : BLOCKED_WORDS) {
            const QStringList letters = word.split(QString(), Qt::SkipEmptyParts);
            const QByteArray name = word.toUtf8();
            QTest::addRow("%s upper case", name.constData()) << word.toUpper() + QStringLiteral(" Skin") << true;
            QTest::addRow("%s spaced", name.constData()) << QStringLiteral("Red ") + letters.join(QLatin1Char(' '))
                                                         << true;
            QTest::addRow("%s dotted", name.constData()) << letters.join(QLatin1Char('.')) + QStringLiteral(" Gear")
                                                         << true;
            QTest::addRow("%s inside a word", name.constData()) << QStringLiteral("Mega") + word + QStringLiteral("z")
                                                                << true;
        }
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
        QTest::newRow("localhost with a trailing dot") << QStringLiteral("https://localhost./x") << false;
        QTest::newRow(".local host with a trailing dot") << QStringLiteral("https://nas.LOCAL./x") << false;
        QTest::newRow("a trailing dot elsewhere") << QStringLiteral("https://example.com./x") << true;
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

    void link_hosts_as_shown_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII in lower case") << QStringLiteral("https://WWW.Example.com/x") << "www.example.com";
        QTest::newRow("a Cyrillic look-alike")
            << QStringLiteral("https://\u0430pple.com/x") << "\u0430pple.com (xn--pple-43d.com)";
        QTest::newRow("written in punycode") << QStringLiteral("https://xn--pple-43d.com/x")
                                             << "\u0430pple.com (xn--pple-43d.com)";
        QTest::newRow("an international name in capitals")
            << QStringLiteral("https://M\u00DCNCHEN.de/x") << "m\u00FCnchen.de (xn--mnchen-3ya.de)";
        QTest::newRow("a trailing dot kept") << QStringLiteral("https://example.com./x") << "example.com.";
    }

    void link_hosts_as_shown()
    {
        QFETCH(QString, link);
        QFETCH(QString, shown);
        QCOMPARE(link_host_text(external_mod_link(link)), shown);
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
        const QString target = home->root + QStringLiteral("/skin.saf");
        create_new_file_atomically(target, QByteArray(300000, 'x'), QStringLiteral(".rigbay_download_tmp"));
        QCOMPARE(read_file(target), QByteArray(300000, 'x'));
        QVERIFY(!folder_names(home->root).join(u' ').contains(QLatin1String("rigbay_download_tmp")));
    }

    void a_new_file_never_replaces_one()
    {
        const QString target = home->root + QStringLiteral("/skin.saf");
        write_file(target, "mine");
        // A file named like the temporary one belongs to someone else too.
        write_file(home->root + QStringLiteral("/.rigbay_download_tmp"), "other");
        const QStringList before = folder_names(home->root);
        QVERIFY_THROWS_EXCEPTION(OsError, create_new_file_atomically(target, "theirs",
                                                                      QStringLiteral(".rigbay_download_tmp")));
        QCOMPARE(read_file(target), QByteArray("mine"));
        QCOMPARE(read_file(home->root + QStringLiteral("/.rigbay_download_tmp")), QByteArray("other"));
        QCOMPARE(folder_names(home->root), before);
    }

    void a_failed_write_leaves_no_file()
    {
        SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        const QString target = home->root + QStringLiteral("/skin.saf");
        const QStringList before = folder_names(home->root);
        {
            FileSizeLimit limit(4096);
            QVERIFY_THROWS_EXCEPTION(OsError, create_new_file_atomically(target, QByteArray(100000, 'x'),
                                                                          QStringLiteral(".rigbay_download_tmp")));
        }
        QCOMPARE(folder_names(home->root), before);
    }

    // ---- publishing ----

    void publishing_checks_before_it_sends_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("box"); // title of the box shown
        QTest::addColumn<QString>("text");
        const QString bad_link = QStringLiteral("Enter a valid HTTPS download URL (up to 2048 characters).");
        QTest::newRow("good link") << QStringLiteral("  Red Factory Skin ") << QStringLiteral(" ") + LINK
                                   << QStringLiteral("Mod Published")
                                   << QStringLiteral("Your download link is now live in Skins & Gear!");
        QTest::newRow("http") << QStringLiteral("Red Skin") << QStringLiteral("http://example.com/a.saf")
                              << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("javascript") << QStringLiteral("Red Skin") << QStringLiteral("javascript:alert(1)")
                                    << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("file") << QStringLiteral("Red Skin") << QStringLiteral("file:///C:/mods/a.saf")
                              << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("spaces") << QStringLiteral("Red Skin") << QStringLiteral("https://example.com/red skin.saf")
                                << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("no host") << QStringLiteral("Red Skin") << QStringLiteral("https:///a.saf")
                                 << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("credentials") << QStringLiteral("Red Skin") << QStringLiteral("https://me:pw@example.com/a.saf")
                                     << QStringLiteral("Invalid link") << bad_link;
        QTest::newRow("empty link") << QStringLiteral("Red Skin") << QString() << QStringLiteral("Invalid link")
                                    << bad_link;
        QTest::newRow("short title first") << QStringLiteral(" ab ") << QStringLiteral("http://x")
                                           << QStringLiteral("Mod title")
                                           << QStringLiteral("Enter a title between 3 and 80 characters.");
        QTest::newRow("blocked title") << QStringLiteral("F.u.c.k Skin") << LINK << QStringLiteral("Title blocked")
                                       << QStringLiteral("Please choose a title without blocked language.");
    }

    void publishing_checks_before_it_sends()
    {
        QFETCH(QString, title);
        QFETCH(QString, link);
        QFETCH(QString, box);
        QFETCH(QString, text);
        Rigbay& w = open_mods();
        w.mod_category->setCurrentIndex(1);
        w.mod_search->setText(QStringLiteral("red"));
        w.mod_title->setText(title);
        w.mod_download_url->setText(link);
        const int posts_before = requests_to(MODS_TABLE, QStringLiteral("POST"));
        QPushButton* upload = nullptr;
        for (QPushButton* b : w.community_mods->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("UPLOAD SKIN OR GEAR"))
                upload = b;
        QVERIFY(upload);
        QTest::mouseClick(upload, Qt::LeftButton);
        QCOMPARE(seam->last_message().title, box);
        QCOMPARE(seam->last_message().text, text);
        const bool published = box == QLatin1String("Mod Published");
        QCOMPARE(requests_to(MODS_TABLE, QStringLiteral("POST")) - posts_before, published ? 1 : 0);
        QCOMPARE(w.mod_category->currentText(), QStringLiteral("Rider Gear"));
        QCOMPARE(w.mod_search->text(), QStringLiteral("red"));
        if (!published) {
            QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
            QCOMPARE(w.mod_title->text(), title);
            QCOMPARE(w.mod_download_url->text(), link);
            return;
        }
        const Json stored = backend->tables.value(QStringLiteral("community_mods")).at(0);
        QCOMPARE(stored.at("user_id"), user_id.toStdString());
        QCOMPARE(stored.at("title"), "Red Factory Skin");
        QCOMPARE(stored.at("category"), "Rider Gear");
        QCOMPARE(stored.at("download_url"), LINK.toStdString());
        QCOMPARE(stored.at("status"), "approved");
        QCOMPARE(backend->requests_to(MODS_TABLE).constLast().method, QStringLiteral("GET")); // reloaded
        QVERIFY(w.mod_title->text().isEmpty());
        QVERIFY(w.mod_download_url->text().isEmpty());
        QCOMPARE(titles_listed(), QStringList{QStringLiteral("Red Factory Skin")});
    }

    void publishing_without_a_sign_in_is_refused()
    {
        window = std::make_unique<Rigbay>();
        window->mod_title->setText(QStringLiteral("Red Skin"));
        window->mod_download_url->setText(LINK);
        window->upload_community_mod();
        QCOMPARE(seam->last_message().title, QStringLiteral("Sign in required"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Sign in to share a mod."));
        QCOMPARE(requests_to(MODS_TABLE, QStringLiteral("POST")), 0);
    }

    void a_refused_insert_names_the_migration()
    {
        Rigbay& w = open_mods();
        BackendStandIn::Fault fault;
        fault.method = QStringLiteral("POST");
        fault.status = 404;
        fault.body = R"({"code":"PGRST205","message":"Could not find the table 'public.community_mods'"})";
        backend->inject(MODS_TABLE, fault);
        w.mod_title->setText(QStringLiteral("Red Skin"));
        w.mod_download_url->setText(LINK);
        w.upload_community_mod();
        QCOMPARE(seam->last_message().title, QStringLiteral("Publish Failed"));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Check that the external-links SQL migration was run in Supabase.\n"
                                "Could not find the table 'public.community_mods'"));
        QCOMPARE(w.mod_title->text(), QStringLiteral("Red Skin"));
    }

    // ---- the list ----

    void the_list_shows_approved_posts_newest_first_with_their_posters()
    {
        seed_mod(other_id, QStringLiteral("Oldest"), QString(), LINK, QStringLiteral("approved"),
                 QStringLiteral("Rider Gear"));
        seed_mod(other_id, QStringLiteral("Pending"), QString(), LINK, QStringLiteral("pending"));
        seed_mod(QString(), QString(), QString(), LINK, QStringLiteral("approved"), QString());
        seed_mod(user_id, QStringLiteral("Mine"), QString(), LINK);
        Rigbay& w = open_mods();
        QCOMPARE(w.mod_results->count(), 3);
        QCOMPARE(card_texts(w.mod_results, 0),
                 (QStringList{"MX", "Mine", "BIKE SKIN  •  UPLOADED BY zz_me", "[DOWNLOAD / INSTALL]", "[DELETE]"}));
        QCOMPARE(card_texts(w.mod_results, 1),
                 (QStringList{"MX", "Untitled mod", "MOD  •  UPLOADED BY Unknown rider", "[DOWNLOAD / INSTALL]"}));
        QCOMPARE(card_texts(w.mod_results, 2),
                 (QStringList{"MX", "Oldest", "RIDER GEAR  •  UPLOADED BY speed_demon", "[DOWNLOAD / INSTALL]"}));
        QCOMPARE(w.mod_results->item(0)->sizeHint(), QSize(440, 105));
        QCOMPARE(w.mod_results->item(2)->data(Qt::UserRole).value<Json>().at("title"), "Oldest");
        QCOMPARE(w.mod_results->height(), 420);
        // The publishing category is no filter: both categories stay listed whichever is chosen.
        w.mod_category->setCurrentIndex(1);
        w.refresh_community_mods();
        QCOMPARE(titles_listed(), (QStringList{"Mine", "Untitled mod", "Oldest"}));

        seed_mod(other_id, QStringLiteral("Fourth"), QString(), LINK);
        w.refresh_community_mods();
        QCOMPARE(w.mod_results->height(), 476);
    }

    void without_names_only_ones_own_profile_names_posts()
    {
        seed_mod(other_id, QStringLiteral("Theirs"), QString(), LINK);
        seed_mod(user_id, QStringLiteral("Mine"), QString(), LINK);
        Rigbay& w = open_mods();
        BackendStandIn::Fault fault;
        fault.status = 500;
        fault.body = R"({"message":"profiles are down"})";
        backend->inject(QStringLiteral("/rest/v1/profiles"), fault);
        w.refresh_community_mods();
        QCOMPARE(card_texts(w.mod_results, 0).value(2), QStringLiteral("BIKE SKIN  •  UPLOADED BY zz_me"));
        QCOMPARE(card_texts(w.mod_results, 1).value(2), QStringLiteral("BIKE SKIN  •  UPLOADED BY Unknown rider"));
        QVERIFY(seam->message_titles().isEmpty());
    }

    void an_empty_list_says_so_and_its_line_downloads_nothing()
    {
        Rigbay& w = open_mods();
        QCOMPARE(w.mod_results->count(), 1);
        QCOMPARE(w.mod_results->item(0)->text(), QStringLiteral("No published skins or gear found yet."));
        w.download_community_mod();
        QCOMPARE(seam->last_message().title, QStringLiteral("Choose a Mod"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Select a mod first."));
        w.mod_results->setCurrentRow(0);
        const int shown = int(seam->shown.size());
        w.download_community_mod();
        QCOMPARE(int(seam->shown.size()), shown);
    }

    void searching_titles_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("operand"); // the ilike filter sent, empty for none
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("per-cent signs and commas around a word")
            << QStringLiteral(" %,skin,% ") << QStringLiteral("ilike.%skin%")
            << QStringList{"red_skin", "RedXSkin", "Red Skin", "100% Skin"};
        QTest::newRow("underscore matches any one character")
            << QStringLiteral("red_skin") << QStringLiteral("ilike.%red_skin%")
            << QStringList{"red_skin", "RedXSkin", "Red Skin"};
        QTest::newRow("per-cent is not a wildcard of the user's") << QStringLiteral("100%")
                                                                 << QStringLiteral("ilike.%100%")
                                                                 << QStringList{"100% Skin"};
        QTest::newRow("asterisk is not one either") << QStringLiteral("r*n") << QStringLiteral("ilike.%rn%")
                                                    << QStringList();
        QTest::newRow("only per-cent signs: no condition") << QStringLiteral("%%") << QString()
                                                           << QStringList{"red_skin", "RedXSkin", "Red Skin",
                                                                          "100% Skin", "Back\\Slash\\"};
        QTest::newRow("a trailing backslash is itself")
            << QStringLiteral("Slash\\") << QStringLiteral("ilike.%Slash\\\\%") << QStringList{"Back\\Slash\\"};
        QTest::newRow("a lone backslash") << QStringLiteral("\\") << QStringLiteral("ilike.%\\\\%")
                                          << QStringList{"Back\\Slash\\"};
        QTest::newRow("first 80 characters") << QString(100, QLatin1Char('a'))
                                             << QStringLiteral("ilike.%") + QString(80, QLatin1Char('a')) +
                                                    QStringLiteral("%")
                                             << QStringList();
    }

    void searching_titles()
    {
        QFETCH(QString, search);
        QFETCH(QString, operand);
        QFETCH(QStringList, titles);
        for (const char* t : {"Back\\Slash\\", "100% Skin", "Red Skin", "RedXSkin", "red_skin"})
            seed_mod(other_id, QString::fromUtf8(t), QString(), LINK);
        Rigbay& w = open_mods();
        w.mod_search->setText(search);
        const auto last = backend->requests_to(MODS_TABLE).constLast();
        QCOMPARE(last.query_value(QStringLiteral("title")), operand);
        QCOMPARE(last.query_value(QStringLiteral("status")), QStringLiteral("eq.approved"));
        QCOMPARE(last.query_value(QStringLiteral("order")), QStringLiteral("created_at.desc"));
        QCOMPARE(last.query_value(QStringLiteral("limit")), QStringLiteral("100"));
        QCOMPARE(titles_listed(), titles.isEmpty() ? QStringList{QString()} : titles);
    }

    void a_failing_list_shows_mods_unavailable()
    {
        seed_mod(other_id, QStringLiteral("Kept"), QString(), LINK);
        Rigbay& w = open_mods();
        BackendStandIn::Fault fault;
        fault.status = 500;
        fault.body = QByteArray(R"({"message":")") + QByteArray(400, 'e') + "\"}";
        backend->inject(MODS_TABLE, fault);
        w.refresh_community_mods();
        QCOMPARE(seam->last_message().title, QStringLiteral("Mods unavailable"));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
        QCOMPARE(seam->last_message().text, QString(350, QLatin1Char('e')));
        QCOMPARE(w.mod_results->count(), 0);
    }

    // ---- deleting ----

    void deleting_ones_own_post()
    {
        seed_mod(other_id, QStringLiteral("Theirs"), QString(), LINK);
        const Json mine = seed_mod(user_id, QStringLiteral("Mine"), QString(), LINK);
        Rigbay& w = open_mods();
        seam->buttons.push_back(QMessageBox::No);
        card_button(w.mod_results, 0, QStringLiteral("DELETE"))->click();
        QCOMPARE(seam->last_message().title, QStringLiteral("Delete Community Mod"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Delete \"Mine\" from Community?\nThis cannot be undone."));
        QCOMPARE(requests_to(MODS_TABLE, QStringLiteral("DELETE")), 0);

        seam->buttons.push_back(QMessageBox::Yes);
        card_button(w.mod_results, 0, QStringLiteral("DELETE"))->click();
        QCOMPARE(seam->last_message().title, QStringLiteral("Mod Deleted"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Your mod was removed from Community."));
        QVERIFY(backend->find_row(QStringLiteral("community_mods"), QStringLiteral("id"), mine.at("id")).is_null());
        QCOMPARE(titles_listed(), QStringList{QStringLiteral("Theirs")});
        for (const auto& r : backend->requests_to(MODS_TABLE))
            if (r.method == QLatin1String("DELETE"))
                QCOMPARE(r.query_value(QStringLiteral("user_id")), QStringLiteral("eq.") + user_id);
    }

    void a_delete_that_removes_nothing_is_reported_blocked()
    {
        // A card that claims the post is ours while the backend keeps it for its owner.
        const Json theirs = seed_mod(other_id, QStringLiteral("Theirs"), QString(), LINK);
        Rigbay& w = open_mods();
        Json claimed = listed(theirs);
        claimed["user_id"] = user_id.toStdString();
        seam->buttons.push_back(QMessageBox::Yes);
        const int lists = requests_to(MODS_TABLE, QStringLiteral("GET"));
        w.delete_community_mod(claimed);
        QCOMPARE(seam->last_message().title, QStringLiteral("Delete Failed"));
        QCOMPARE(seam->last_message().text, QStringLiteral("Deletion was blocked. Check Supabase RLS policies."));
        QVERIFY(!backend->find_row(QStringLiteral("community_mods"), QStringLiteral("id"), theirs.at("id")).is_null());
        QCOMPARE(requests_to(MODS_TABLE, QStringLiteral("GET")) - lists, 1); // the check, no reload
    }

    void a_foreign_post_is_never_deleted()
    {
        const Json theirs = seed_mod(other_id, QStringLiteral("Theirs"), QString(), LINK);
        Rigbay& w = open_mods();
        const int shown = int(seam->shown.size());
        w.delete_community_mod(listed(theirs));
        QCOMPARE(int(seam->shown.size()), shown);
        QCOMPARE(requests_to(MODS_TABLE, QStringLiteral("DELETE")), 0);
        QVERIFY(card_texts(w.mod_results, 0).filter(QStringLiteral("[DELETE]")).isEmpty());
    }

    // ---- downloading ----

    void an_external_link_opens_after_the_warning()
    {
        seed_mod(other_id, QStringLiteral("Linked"), QStringLiteral("u/ignored.saf"),
                 QStringLiteral("  https://WWW.MediaFire.com/file/x  "));
        Rigbay& w = open_mods();
        seam->buttons.push_back(QMessageBox::No);
        card_button(w.mod_results, 0, QStringLiteral("DOWNLOAD / INSTALL"))->click();
        QCOMPARE(seam->last_message().title, QStringLiteral("Open External Download"));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("This download is hosted by a third party, not RIGBAY.\n\nwww.mediafire.com\n\n"
                                "Only download files from creators you trust. Open link?"));
        QVERIFY(seam->opened_urls.isEmpty());

        w.mod_results->setCurrentRow(0);
        seam->buttons.push_back(QMessageBox::Yes);
        w.download_community_mod();
        QCOMPARE(seam->opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://WWW.MediaFire.com/file/x"))});
        QCOMPARE(folder_names(user_folder()), QStringList{QStringLiteral("rigbay_data")});
    }

    void a_lookalike_host_shows_its_ascii_form()
    {
        seed_mod(other_id, QStringLiteral("Linked"), QString(), QStringLiteral("https://\u0430pple.com/skin.zip"));
        Rigbay& w = open_mods();
        seam->buttons.push_back(QMessageBox::No);
        card_button(w.mod_results, 0, QStringLiteral("DOWNLOAD / INSTALL"))->click();
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("This download is hosted by a third party, not RIGBAY.\n\n\u0430pple.com (xn--pple-43d.com)"
                                "\n\nOnly download files from creators you trust. Open link?"));
        QVERIFY(seam->opened_urls.isEmpty());
    }

    void downloads_that_fail_before_any_file_data()
    {
        QTest::addColumn<QString>("storage_path");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("no longer approved") << QStringLiteral("u/a.saf") << QString() << QStringLiteral("pending")
                                            << QStringLiteral("This mod is no longer available.");
        QTest::newRow("plain http link") << QString() << QStringLiteral("http://example.com/a.saf")
                                         << QStringLiteral("approved")
                                         << QStringLiteral("Invalid external download link.");
        QTest::newRow("no file and no link") << QString() << QString() << QStringLiteral("approved")
                                             << QStringLiteral("This mod has no download link.");
        QTest::newRow("other format") << QStringLiteral("u/setup.exe") << QString() << QStringLiteral("approved")
                                      << QStringLiteral("Unsupported mod format.");
    }

    void downloads_that_fail_before_any_file()
    {
        QFETCH(QString, storage_path);
        QFETCH(QString, link);
        QFETCH(QString, status);
        QFETCH(QString, text);
        const Json row = seed_mod(other_id, QStringLiteral("Skin"), storage_path, link, status);
        Rigbay& w = open_mods();
        const auto before = tree_of(home->root);
        w.download_community_mod(listed(row));
        QCOMPARE(seam->last_message().title, QStringLiteral("Download Failed"));
        QCOMPARE(seam->last_message().text, text);
        QCOMPARE(tree_of(home->root), before);
        QVERIFY(seam->opened_urls.isEmpty());
    }

    void hostile_stored_names_stay_in_the_user_folder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("storage_path");
        QTest::addColumn<QString>("saved"); // the file made in USER, or empty
        QTest::addColumn<QString>("failure");
        const QString bad_path = QStringLiteral("Invalid stored mod path.");
        const QString unsupported = QStringLiteral("Unsupported mod format.");
        const QString nul = QString(QChar(0));
        QTest::newRow("parent in the path") << QStringLiteral("Skin") << QStringLiteral("../x.saf") << QString()
                                            << bad_path;
        QTest::newRow("parent in the title") << QStringLiteral("../x.saf") << QStringLiteral("u/x.saf")
                                             << QStringLiteral("_x.saf.saf") << QString();
        QTest::newRow("absolute path") << QStringLiteral("Skin") << QStringLiteral("/etc/x") << QString() << unsupported;
        QTest::newRow("absolute title") << QStringLiteral("/etc/x") << QStringLiteral("u/x.saf")
                                        << QStringLiteral("_etc_x.saf") << QString();
        QTest::newRow("folders in the path and title") << QStringLiteral("a/b.saf") << QStringLiteral("a/b.saf")
                                                       << QStringLiteral("a_b.saf.saf") << QString();
        QTest::newRow("backslashes") << QStringLiteral("a\\b.saf") << QStringLiteral("a\\b.saf")
                                     << QStringLiteral("a_b.saf.saf") << QString();
        QTest::newRow("device name") << QStringLiteral("CON") << QStringLiteral("u/con.saf")
                                     << QStringLiteral("community_mod.saf") << QString();
        QTest::newRow("device name as the path") << QStringLiteral("Skin") << QStringLiteral("CON") << QString()
                                                 << unsupported;
        QTest::newRow("line break in the path") << QStringLiteral("Skin") << QStringLiteral("x.saf\n") << QString()
                                                << unsupported;
        QTest::newRow("line break in the title") << QStringLiteral("x.saf\n") << QStringLiteral("u/x.saf")
                                                 << QStringLiteral("x.saf_.saf") << QString();
        QTest::newRow("NUL in the path") << QStringLiteral("Skin") << QStringLiteral("u/x") + nul + QStringLiteral(".saf")
                                         << QString() << bad_path;
        QTest::newRow("NUL in the title") << QStringLiteral("x") + nul + QStringLiteral(".saf")
                                          << QStringLiteral("u/x.saf") << QStringLiteral("x_.saf.saf") << QString();
        QTest::newRow("an existing file's name") << QStringLiteral("rigbay_data") << QStringLiteral("u/x.saf")
                                                 << QString() << QStringLiteral("exists");
        QTest::newRow("upper-case suffix") << QStringLiteral("Skin") << QStringLiteral("u/SKIN.SAF")
                                           << QStringLiteral("Skin.saf") << QString();
    }

    void hostile_stored_names_stay_in_the_user_folder()
    {
        QFETCH(QString, title);
        QFETCH(QString, storage_path);
        QFETCH(QString, saved);
        QFETCH(QString, failure);
        const QByteArray bytes = "SAF bytes of " + storage_path.toUtf8();
        backend->put_object(QStringLiteral("community-mods"), storage_path, bytes, "application/octet-stream",
                            other_id);
        const Json row = seed_mod(other_id, title, storage_path);
        Rigbay& w = open_mods();
        if (failure == QLatin1String("exists"))
            write_file(user_folder() + QStringLiteral("/rigbay_data.saf"), "the player's own");
        auto before = tree_of(home->root);
        seam->buttons.push_back(QMessageBox::Yes);
        w.download_community_mod(listed(row));

        auto after = tree_of(home->root);
        if (!saved.isEmpty()) {
            const QString target = user_folder() + QLatin1Char('/') + saved;
            QCOMPARE(seam->last_message().title, QStringLiteral("Mod Saved"));
            QCOMPARE(seam->last_message().text,
                     QStringLiteral("Mod installed in MX Simulator personal folder: ") + QDir::toNativeSeparators(target));
            QCOMPARE(read_file(target), bytes);
            after.remove(target);
        } else {
            QCOMPARE(seam->last_message().title, QStringLiteral("Download Failed"));
            if (failure == QLatin1String("exists")) {
                QCOMPARE(seam->last_message().text,
                         QStringLiteral("File already exists: ") +
                             QDir::toNativeSeparators(user_folder() + QStringLiteral("/rigbay_data.saf")) +
                             QStringLiteral(". Rename or move it before installing."));
                QCOMPARE(backend->requests_to(QStringLiteral("/storage/v1/object/community-mods/u/x.saf")).size(), 0);
            } else {
                QCOMPARE(seam->last_message().text, failure);
            }
        }
        // Nothing else anywhere: no other file, no temporary one, nothing replaced.
        QCOMPARE(after, before);
    }

    void a_zip_goes_where_the_player_saves_it()
    {
        backend->put_object(QStringLiteral("community-mods"), QStringLiteral("u/pack.zip"), "PK zip", "application/zip",
                            other_id);
        const Json row = seed_mod(other_id, QStringLiteral("Gear: Pack"), QStringLiteral("u/pack.zip"));
        Rigbay& w = open_mods();
        seam->buttons.push_back(QMessageBox::Yes);
        seam->files.push_back(QString());
        w.download_community_mod(listed(row));
        QCOMPARE(seam->shown.constLast().kind, QStringLiteral("save"));
        QCOMPARE(seam->shown.constLast().title, QStringLiteral("Save ZIP Mod (manual installation)"));
        QVERIFY(seam->shown.constLast().text.startsWith(QLatin1String("Gear_ Pack.zip | ")));

        const QString target = home->root + QStringLiteral("/downloads/pack.zip");
        QVERIFY(QDir().mkpath(home->root + QStringLiteral("/downloads")));
        seam->buttons.push_back(QMessageBox::Yes);
        seam->files.push_back(target);
        w.download_community_mod(listed(row));
        QCOMPARE(seam->last_message().title, QStringLiteral("Mod Saved"));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("ZIP downloaded for manual inspection: ") + QDir::toNativeSeparators(target));
        QCOMPARE(read_file(target), QByteArray("PK zip"));

        // A second save to the same place, even after the dialog's own overwrite question, replaces nothing.
        write_file(target, "inspected");
        seam->buttons.push_back(QMessageBox::Yes);
        seam->files.push_back(target);
        w.download_community_mod(listed(row));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("File already exists: ") + QDir::toNativeSeparators(target) +
                     QStringLiteral(". Rename or move it before installing."));
        QCOMPARE(read_file(target), QByteArray("inspected"));
    }

    void a_declined_install_downloads_nothing()
    {
        backend->put_object(QStringLiteral("community-mods"), QStringLiteral("u/a.saf"), "bytes", "application/octet-stream",
                            other_id);
        const Json row = seed_mod(other_id, QStringLiteral("Skin"), QStringLiteral("u/a.saf"));
        Rigbay& w = open_mods();
        seam->buttons.push_back(QMessageBox::No);
        w.download_community_mod(listed(row));
        QCOMPARE(seam->last_message().title, QStringLiteral("Install Community Mod"));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("Install this mod into your MX Simulator personal folder?\n\nOnly install files from "
                                "creators you trust. ZIP files must be saved and inspected manually."));
        QCOMPARE(backend->requests_to(QStringLiteral("/storage/v1/object/community-mods/u/a.saf")).size(), 0);
        QVERIFY(!QFileInfo::exists(user_folder() + QStringLiteral("/Skin.saf")));
    }

    void the_size_bound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("cut"); // the answer stops half-way after announcing its length
        QTest::addColumn<bool>("saved");
        QTest::newRow("exactly 100 MB") << MAX_MOD_BYTES << false << true;
        QTest::newRow("101 MB") << qint64(101) * 1024 * 1024 << false << false;
        // Refused on the announced length alone: the body never arrives whole.
        QTest::newRow("101 MB announced, half sent") << qint64(101) * 1024 * 1024 << true << false;
    }

    void the_size_bound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, cut);
        QFETCH(bool, saved);
        const QString path = QStringLiteral("u/big.saf");
        backend->put_object(QStringLiteral("community-mods"), path, QByteArray(size, 'S'), "application/octet-stream",
                            other_id);
        const Json row = seed_mod(other_id, QStringLiteral("Big"), path);
        Rigbay& w = open_mods();
        if (cut) {
            BackendStandIn::Fault fault;
            fault.cut = true;
            fault.times = -1; // Qt sends a GET again if the close shows before any answer byte is read
            backend->inject(QStringLiteral("/storage/v1/object/community-mods/") + path, fault);
        }
        seam->buttons.push_back(QMessageBox::Yes);
        w.download_community_mod(listed(row));
        backend->buckets[QStringLiteral("community-mods")].objects.clear();
        const QString target = user_folder() + QStringLiteral("/Big.saf");
        if (saved) {
            QCOMPARE(seam->last_message().title, QStringLiteral("Mod Saved"));
            QCOMPARE(QFileInfo(target).size(), size);
        } else {
            QCOMPARE(seam->last_message().title, QStringLiteral("Download Failed"));
            QCOMPARE(seam->last_message().text, QStringLiteral("Download exceeds 100 MB."));
            QCOMPARE(folder_names(user_folder()), QStringList{QStringLiteral("rigbay_data")});
        }
    }

    void a_connection_dropped_halfway_leaves_no_file()
    {
        const QString path = QStringLiteral("u/skin.saf");
        backend->put_object(QStringLiteral("community-mods"), path, QByteArray(1 << 20, 'S'), "application/octet-stream",
                            other_id);
        const Json row = seed_mod(other_id, QStringLiteral("Skin"), path);
        Rigbay& w = open_mods();
        BackendStandIn::Fault fault;
        fault.cut = true;
        fault.times = -1; // Qt sends a GET again if the close shows before any answer byte is read
        backend->inject(QStringLiteral("/storage/v1/object/community-mods/") + path, fault);
        const auto before = tree_of(home->root);
        seam->buttons.push_back(QMessageBox::Yes);
        w.download_community_mod(listed(row));
        QCOMPARE(seam->last_message().title, QStringLiteral("Download Failed"));
        QCOMPARE(tree_of(home->root), before);
    }
};

QTEST_MAIN(TestCommunityMods)
#include "tst_community_mods.moc"
