#include "gamefiles/errors.h"
#include "gamefiles/scan.h"
#include "gamefiles/tables.h"
#include "colliding_names.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// What follows the table in an archive: packed data that never looks like a table line.
const QByteArray PACKED = QByteArray("\x00\x01\x02 packed", 10) + QByteArray(64, '\xAB') + "\n1 rims-packed.png\n";

// Makes one table line: a number, one space, the stored path, a LF. The path goes in as raw bytes,
// so rows can carry CRs or broken UTF-8.
QByteArray entry(const QByteArray& stored)
{
    return "1234 " + stored + "\n";
}

// Table lines of exactly bytes in all, none holding a texture name.
QByteArray filler(qint64 bytes)
{
    // Needs at least 3 bytes, since the number, the space and the LF take that many and the run of
    // f gets the rest.
    QByteArray out;
    while (bytes > 0) {
        // Keeps each line at 4000 bytes or less, below the 4096 the scan accepts, and avoids a
        // tiny last piece that could not hold a line. For 10000 the pieces are 4000, then half of
        // the remaining 6000, then 3000.
        const qint64 len = bytes > 8000 ? 4000 : (bytes > 4000 ? bytes / 2 : bytes);
        out += "1 " + QByteArray(static_cast<qsizetype>(len - 3), 'f') + "\n";
        bytes -= len;
    }
    return out;
}

// An entry padded with folders to exactly bytes, its LF included.
QByteArray entry_of_length(const QByteArray& name, qsizetype bytes)
{
    // Takes off "1 " in front, then the name, then the slash and the LF. For rims-a.png and 4096
    // bytes the pad is 4082, and 2 + 4082 + 1 + 10 + 1 gives 4096 again. The result must not be
    // negative, so bytes has to be at least the name's length plus 4.
    const qsizetype pad = bytes - 2 - name.size() - 2;
    return "1 " + QByteArray(pad, 'p') + "/" + name + "\n";
}

// The catalogue without the stock bikes, one "key: name" a line, in KIT order then by name.
QStringList found(const ContentCatalog& catalog)
{
    // Stock bikes are dropped only under the bike key, as they are in the catalogue whatever the
    // archives hold. A test that uses a stock id such as yz250f(2018) therefore sees its graphics
    // but no bike line.
    QStringList lines;
    for (const Field& f : KIT) {
        QStringList names;
        for (const QString& name : catalog.at(f.key))
            if (f.key != QLatin1String("bike") || !STOCK_BIKES.contains(name))
                names.append(f.key + QStringLiteral(": ") + name);
        // Sorting happens within one field, so the order of the fields in KIT is kept and the
        // unordered sets still give a fixed list.
        names.sort();
        lines += names;
    }
    return lines;
}

// What the kit patterns find in these file names (folders already removed), one "key: name" a
// line as found() gives them: a slow reference made from the rules themselves.
QStringList reference_catalogue(const QStringList& file_names)
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression texture(QStringLiteral("\\.png(?:\\.scram)?$"), ci);
    const QRegularExpression bike(
        QRegularExpression::anchoredPattern(QStringLiteral("([a-z][a-z0-9_+.-]*(?:v20\\d\\d|\\(20\\d\\d\\)))-(.+)")),
        ci);
    const QRegularExpression gear(QRegularExpression::anchoredPattern(QStringLiteral("rider_(?:body|gear)-(.+)")), ci);
    const QRegularExpression helmet(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:rider_head|head|helmet)-(.+)")), ci);
    const QRegularExpression wheel(QStringLiteral("wheel|rim|hub|spoke"), ci);
    const QRegularExpression wheel_prefix(QStringLiteral("^(?:wheel|wheels|rim|rims)[-_]"), ci);
    QStringList expected;
    const auto expect = [&](const char* key, const QString& name) {
        if (!name.isEmpty() && (QLatin1String(key) != QLatin1String("bike") || !STOCK_BIKES.contains(name)))
            expected.append(QLatin1String(key) + QStringLiteral(": ") + name);
    };
    for (const QString& name : file_names) {
        const auto ending = texture.match(name);
        if (!ending.hasMatch())
            continue;
        const QString stem = name.left(ending.capturedStart());
        const QString lower = stem.toLower();
        if (lower.endsWith("_norm") || lower.endsWith("_spec") || lower.endsWith("_tnorm") || lower.endsWith("_n") ||
            lower.endsWith("_s"))
            continue;
        if (const auto m = bike.match(stem); m.hasMatch()) {
            expect("bike", m.captured(1));
            expect("bike_texture", m.captured(2));
        }
        if (const auto m = gear.match(stem); m.hasMatch())
            expect("rider_texture", m.captured(1));
        if (const auto m = helmet.match(stem); m.hasMatch())
            expect("head_texture", m.captured(1));
        if (wheel.match(stem).hasMatch())
            expect("wheel_texture", QString(stem).remove(wheel_prefix));
    }
    expected.removeDuplicates();
    const QStringList order{"bike:", "bike_texture:", "wheel_texture:", "rider_texture:", "head_texture:"};
    std::sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        const auto kind = [&](const QString& line) { return order.indexOf(line.left(line.indexOf(QLatin1Char(':')) + 1)); };
        return kind(a) != kind(b) ? kind(a) < kind(b) : a < b;
    });
    return expected;
}

// Gives a set a fixed order, so two sets can be compared, and shown on failure, as lists.
QStringList sorted_ids(QSet<QString> ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return list;
}

} // namespace

// The read-only content scan of the archives' filename tables, and the bike catalogue.
class TestScan : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

    const Locations& where() const { return locations(); }

    // Writes into the game folder only; tests that need the user folder call write_file
    // themselves. Tests that use one name twice count on the second call replacing the first
    // archive.
    void write_archive(const QString& name, const QByteArray& bytes)
    {
        write_file(where().GAME + QLatin1Char('/') + name, bytes);
    }

private slots:
    void init()
    {
        // Qt Test calls this before every data row, not just once a test function, so no row sees
        // the archives of another.
        home = std::make_unique<TempHome>();
    }

    void cleanup()
    {
        // Destroys the old home before the next init(). Left to the assignment there, the new
        // TempHome would be built while the old one still existed.
        home.reset();
    }

    void texture_names_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // A graphics name splits at a dash that directly follows a year mark, v20dd or (20dd).
        // Both halves are listed, and 2019 is used here because the 2018 model is a stock bike and
        // found() would hide it.
        QTest::newRow("bike graphics") << QByteArray("yz250f(2019)-blue.png")
                                       << QStringList{"bike: yz250f(2019)", "bike_texture: blue"};
        QTest::newRow("v year, letter case kept") << QByteArray("YZ250FV2020-Red.png")
                                                  << QStringList{"bike: YZ250FV2020", "bike_texture: Red"};
        // The id takes as much as it can, so with two marks the split is at v2020 and the earlier
        // "-blue-" stays inside the id.
        QTest::newRow("last year mark wins") << QByteArray("yz250fv2018-blue-v2020-x.png")
                                             << QStringList{"bike: yz250fv2018-blue-v2020", "bike_texture: x"};
        QTest::newRow("no year mark") << QByteArray("cr125-red.png") << none;
        // An id found in an archive must start with a letter, even though 250sx(2012) is itself a
        // stock bike; its graphics aren't listed either.
        QTest::newRow("digit first") << QByteArray("250sx(2012)-red.png") << none;
        QTest::newRow("year before 2000") << QByteArray("kx450f(1999)-blue.png") << none;
        QTest::newRow("nothing after the dash") << QByteArray("yz250f(2019)-.png") << none;
        QTest::newRow("rider gear") << QByteArray("rider_gear-fox.png") << QStringList{"rider_texture: fox"};
        QTest::newRow("rider body, scrambled") << QByteArray("Rider_Body-Alpine Star.png.scram")
                                               << QStringList{"rider_texture: Alpine Star"};
        QTest::newRow("helmet, capital suffix") << QByteArray("helmet-bell.PNG.SCRAM")
                                                << QStringList{"head_texture: bell"};
        QTest::newRow("head") << QByteArray("head-arai.png") << QStringList{"head_texture: arai"};
        QTest::newRow("rider head") << QByteArray("rider_head-shoei.png") << QStringList{"head_texture: shoei"};
        // One name can land in several fields. "wheelie" contains "wheel", so the whole stem is
        // also a wheel texture; nothing is cut from it because it doesn't start with a wheel
        // prefix.
        QTest::newRow("tests are independent") << QByteArray("rider_gear-wheelie.png")
                                               << QStringList{"wheel_texture: rider_gear-wheelie",
                                                              "rider_texture: wheelie"};
        QTest::newRow("helmet and wheel") << QByteArray("helmet-hubcap.png")
                                          << QStringList{"wheel_texture: helmet-hubcap", "head_texture: hubcap"};
        // Only wheel, wheels, rim or rims at the very start, followed by a dash or underscore, is
        // removed. Hub and spoke mark a wheel texture too but stay in the name.
        QTest::newRow("wheels_ removed") << QByteArray("wheels_gold.png") << QStringList{"wheel_texture: gold"};
        QTest::newRow("rims- removed") << QByteArray("rims-black.png") << QStringList{"wheel_texture: black"};
        QTest::newRow("Wheel- removed") << QByteArray("Wheel-Chrome.png") << QStringList{"wheel_texture: Chrome"};
        // Once the prefix is removed the name is empty, and an empty name is not listed.
        QTest::newRow("nothing after the wheel prefix") << QByteArray("wheel-.png") << none;
        QTest::newRow("nothing after the rims prefix, scrambled") << QByteArray("RIMS_.png.scram") << none;
        QTest::newRow("spoke kept whole") << QByteArray("spoke_set.png") << QStringList{"wheel_texture: spoke_set"};
        // "rim" counts anywhere in the stem, here inside "trim", but is removed only at the start.
        QTest::newRow("word inside a word") << QByteArray("trim-x.png") << QStringList{"wheel_texture: trim-x"};
        // Map suffixes rule a file out before the other tests; otherwise this row would list
        // "blue_norm" as bike graphics.
        QTest::newRow("normal map") << QByteArray("yz250f(2018)-blue_norm.png") << none;
        QTest::newRow("specular map") << QByteArray("helmet-bell_s.png") << none;
        QTest::newRow("map suffix in capitals") << QByteArray("rims-x_SPEC.png") << none;
        QTest::newRow("other map suffixes") << QByteArray("hub_tnorm.png.scram") << none;
        QTest::newRow("_n map") << QByteArray("rider_gear-fox_N.png") << none;
        QTest::newRow("not a png") << QByteArray("paint.jpg") << none;
        QTest::newRow("png not at the end") << QByteArray("rims-x.png.bak") << none;
        QTest::newRow("scram without png") << QByteArray("rims-x.scram") << none;
        // Backslashes separate folders just as slashes do, and the name starts after the last of
        // either. The bike itself is stock, so only the graphics show.
        QTest::newRow("backslash folders, stock bike")
            << QByteArray("textures\\bikes\\yz250f(2018)-blue.png") << QStringList{"bike_texture: blue"};
        QTest::newRow("mixed folders") << QByteArray("a/b\\rims_chrome.png.scram")
                                       << QStringList{"wheel_texture: chrome"};
        // The folder alone would pass as a wheel texture, so this row fails if the tests look at
        // more than the file name.
        QTest::newRow("folder names ignored") << QByteArray("rims-x/paint.png") << none;
        // The single bad byte becomes U+FFFD, which is EF BF BD in UTF-8, and the name is still
        // listed.
        QTest::newRow("invalid UTF-8 replaced") << QByteArray("rider_gear-f\xFFx.png")
                                                << QStringList{QString::fromUtf8("rider_texture: f\xEF\xBF\xBDx")};
        // A vertical tab counts as a line break, and a captured name may not contain one. The same
        // goes for the CR and the U+2028 in the next two rows.
        QTest::newRow("line break in a name") << QByteArray("rider_gear-f\x0bx.png") << none;
        QTest::newRow("CR in a name") << QByteArray("rims-a\rb.png") << none;
        // The break is in the graphics half only, so the bike is still found while the graphics
        // are left out.
        QTest::newRow("line separator in graphics")
            << QByteArray("yz250f(2019)-bl\xE2\x80\xA8ue.png") << QStringList{"bike: yz250f(2019)"};
    }

    void texture_names()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, expected);
        // The tested line is neither first nor last. If the scan went on past the packed bytes it
        // would reach the rims line at their end and add "wheel_texture: packed".
        write_archive(QStringLiteral("pack.saf"), entry("textures/x.dat") + entry(stored) + PACKED);
        QCOMPARE(found(scan_content()), expected);
    }

    // Random stems built from the pieces that matter: the scan splits every one of them exactly
    // as the bike graphics pattern does.
    void bike_graphics_follow_the_pattern()
    {
        // Some pieces are halves of a year mark: "(20", "19" and ")" join to (2019), and "v20"
        // with "19" to v2019. U+017F and U+212A match s and k when case is ignored, so they are
        // valid letters in an id. The dash is listed twice to be drawn twice as often.
        const QStringList pieces = {"yz", "crf", "v20", "V2", "v2021", "(20", "(2019)", "(2020)", "(19)", "19", "0",
                                    "-",  "-",   "x",   "A",  "_",     ".",   "+",      ")",      "(",    QString(QChar(0x017F)),
                                    QString(QChar(0x212A)), QString::fromUtf8("\xC3\xA9"), " "};
        // The first group is greedy, so the pattern itself picks the last dash that follows a year
        // mark.
        const QRegularExpression form(
            QRegularExpression::anchoredPattern(
                QStringLiteral("([a-z][a-z0-9_+.-]*(?:v20\\d\\d|\\(20\\d\\d\\)))-(.+)")),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        // The fixed seed gives the same stems on each run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        QByteArray table;
        QSet<QString> bikes;
        QSet<QString> graphics;
        for (int i = 0; i < 4000; ++i) {
            // Half of them shaped like "<id><year>-<graphics>" with noise mixed in.
            const auto some = [&](int most) {
                QString text;
                for (int n = random.bounded(most + 1); n > 0; --n)
                    text += pieces[random.bounded(pieces.size())];
                return text;
            };
            // A match needs at least four pieces: a letter, a mark, a dash and some graphics.
            // These stems have three at most, so the even rounds only supply names that must be
            // rejected, while the odd rounds start with a letter and can match. That also keeps a
            // stem with a leading space, which would merge with the white space after the number,
            // from ever counting.
            QString stem = some(3);
            if (i % 2)
                stem = pieces[random.bounded(5)] + some(2) + pieces[2 + random.bounded(6)] + some(1) + "-" + some(3);
            // Avoids a line whose file name is nothing but the ending.
            if (stem.isEmpty())
                stem = QStringLiteral("x");
            // The ending follows i % 3 and the shape i % 2, so both shapes meet both endings.
            table += "1 " + stem.toUtf8() + (i % 3 ? ".png\n" : ".PNG.scram\n");
            const QString lower = stem.toLower();
            // Mirrors the scan's rule that maps are dropped first. toLower() leaves U+017F as it
            // is, so a stem ending in it after an underscore doesn't count as "_s".
            if (lower.endsWith("_norm") || lower.endsWith("_spec") || lower.endsWith("_tnorm") ||
                lower.endsWith("_n") || lower.endsWith("_s"))
                continue;
            const auto match = form.match(stem);
            if (match.hasMatch()) {
                bikes.insert(match.captured(1));
                graphics.insert(match.captured(2));
            }
        }
        // Guards against a test that passes because hardly any stem matched.
        QVERIFY(graphics.size() > 100);
        write_archive(QStringLiteral("pack.saf"), table);
        const ContentCatalog catalog = scan_content();
        // Stock ids are taken from both sides, since the catalogue holds all of them and a random
        // stem may happen to spell one.
        QCOMPARE(sorted_ids(catalog.at(QStringLiteral("bike")) - STOCK_BIKES), sorted_ids(bikes - STOCK_BIKES));
        QCOMPARE(sorted_ids(catalog.at(QStringLiteral("bike_texture"))), sorted_ids(graphics));
        // What the graphics pattern accepts as a bike must also be a valid id for the catalogue
        // file.
        for (const QString& bike : bikes)
            QVERIFY2(BIKE_ID().match(bike).hasMatch(), qPrintable(bike));
    }

    // Random table lines built from the pieces that matter to the four tests, the map suffixes,
    // the endings, the folders and the numbers, at every length around eight bytes: the scan
    // finds exactly what the patterns find.
    void names_follow_the_patterns()
    {
        const QStringList pieces = {"rider_gear-", "Rider_Body-", "helmet-", "HEAD-", "rider_head-", "wheels_", "Wheel-",
                                    "RIM-", "rims_", "hub", "spoKe", "wheel", "w", "r", "s", "h", "-", "_", "x",
                                    "yz250f", "v2021", "(2019)", "7", "12345678", ".", QString(QChar(0x017F)),
                                    QString(QChar(0x212A)), QString::fromUtf8("\xC3\xA9")};
        const QStringList endings = {".png",    ".PNG.scram", ".png.scra", "_norm.png", "_S.png", "_tNorm.png.scram",
                                     "_n.png",  "_spec.PNG",  ".jpg",      ".pnG",      "png",    "_x.png"};
        const QStringList folders = {"", "a/", "textures\\", "tex/bikes\\", "abcdefg/", "abcdefgh\\",
                                     "rims-x.png/", "0123456789abcdef/"};
        QRandomGenerator random(20250101);
        QByteArray table;
        QStringList names;
        for (int i = 0; i < 6000; ++i) {
            QString name;
            for (int n = random.bounded(1, 6); n > 0; --n)
                name += pieces[random.bounded(pieces.size())];
            name += endings[random.bounded(endings.size())];
            const QByteArray digits = QByteArray::number(random.bounded(1, 21) > 10 ? 12345678901234567LL : i);
            const char* space = random.bounded(2) ? " " : "\t \f";
            table += digits + space + folders[random.bounded(folders.size())].toUtf8() + name.toUtf8() +
                     (random.bounded(3) ? "\n" : "\r\n");
            names.append(name);
        }
        write_archive(QStringLiteral("pack.saf"), table);
        const QStringList expected = reference_catalogue(names);
        QVERIFY(expected.size() > 1000);
        QCOMPARE(found(scan_content()), expected);
    }

    // The same names in lines of every shape (numbers of up to 24 digits, runs of up to 20 mixed
    // white space characters, folders of other than ASCII, CRs before the LF) give the catalogue
    // that the plainest lines give.
    void line_shapes_dont_change_what_is_found()
    {
        // The round's number replaces %1, so names stay distinct. The jpg and the _norm map are
        // there to be left out under either shape.
        const QStringList names = {"crf450v2021-team%1.png", "Rider_Gear-fox%1.PNG.scram", "helmet-bell%1.png",
                                   "wheels_gold%1.png", "hub-x%1_norm.png", "spoke%1.png",
                                   QString::fromUtf8("yz250f(2018)-\xC3\xA9%1.png"),
                                   QString::fromUtf8("\xC5\xBFpoke-\xC5\xBF%1.png"), "x-y%1.jpg", "rim-%1.png"};
        const QStringList folders = {"", "textures\\", QString::fromUtf8("t\xC3\xA9xtures/"),
                                     QString::fromUtf8("\xE2\x80\x94/deep\\"), "0123456789abcdef0123/"};
        // The CR is among them, so it also appears between number and name and not just before the
        // LF.
        const char spaces[] = {' ', '\t', '\v', '\f', '\r'};
        QRandomGenerator random(20261227);
        QByteArray shaped, plain;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray name = names[random.bounded(names.size())].arg(i).toUtf8();
            const QByteArray number = QByteArray::number(random.bounded(1, 1000000000));
            const qsizetype digits = random.bounded(1, 25);
            // Pads with zeros or keeps only the last digits to reach the wanted length: 4071
            // becomes 004071 for six digits and 71 for two.
            shaped += (digits > number.size() ? QByteArray(digits - number.size(), '0') + number : number.right(digits));
            for (int n = random.bounded(1, 21); n > 0; --n)
                shaped += spaces[random.bounded(5)];
            shaped += folders[random.bounded(folders.size())].toUtf8() + name;
            // Zero, one or two CRs before the LF, none of which may end up in the name.
            shaped += QByteArray(random.bounded(3), '\r') + "\n";
            plain += "1 " + name + "\n";
        }
        write_archive(QStringLiteral("pack.saf"), shaped);
        const QStringList from_shaped = found(scan_content());
        // Uses the same file name, so the second scan sees the plain table alone.
        write_archive(QStringLiteral("pack.saf"), plain);
        const QStringList from_plain = found(scan_content());
        // Two empty results would be equal as well, so this makes sure names were found.
        QVERIFY(from_plain.size() > 1000);
        QCOMPARE(from_shaped, from_plain);
    }

    // An archive of 50,000 distinct names of the shapes the kit patterns take, most of them of
    // one length in their set and short or differing only in their last bytes, gives exactly
    // the catalogue the patterns give, at every scan: each scan draws its own hash seed, so each
    // meets other neighbours in its sets.
    void a_large_catalogue_is_found_whole()
    {
        const QStringList shapes = {"crf%2v20%3-t%1.png", "Rider_Gear-f%1.PNG.scram", "helmet-h%1.png",
                                    "wheels_g%1.png",     "yz250f(2019)-b%1_hub.png", "v%1v2021-s%1.png",
                                    "head-a%1.png.scram", "rider_body-alpine_stars_%1.png"};
        const QStringList folders = {"textures/", "", "tex\\bikes/", "a/b/c/"};
        QByteArray table;
        QStringList names;
        for (int i = 0; i < 50000; ++i) {
            const QString name = shapes[i % shapes.size()].arg(10000 + i).arg(i % 700).arg(i % 100, 2, 10, QLatin1Char('0'));
            table += "1 " + folders[i % folders.size()].toUtf8() + name.toUtf8() + "\n";
            names.append(name);
        }
        write_archive(QStringLiteral("pack.saf"), table);
        ContentCatalog expected;
        for (const Field& f : KIT)
            expected[f.key];
        expected[QStringLiteral("bike")] = STOCK_BIKES;
        for (const QString& line : reference_catalogue(names)) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            expected[line.left(colon)].insert(line.mid(colon + 2));
        }
        QCOMPARE(expected.at(QStringLiteral("head_texture")).size(), 12500);
        for (int scan = 0; scan < 30; ++scan) {
            const ContentCatalog catalog = scan_content();
            for (const Field& f : KIT)
                QVERIFY2(catalog.at(f.key) == expected.at(f.key),
                         qPrintable(QStringLiteral("%1: %2 of %3 names found")
                                        .arg(f.key)
                                        .arg((catalog.at(f.key) & expected.at(f.key)).size())
                                        .arg(expected.at(f.key).size())));
        }
    }

    // Names chosen so that the hash as it was without a seed gives every one the same slot
    // (another player's archive may hold them) cost what as many random names cost.
    void names_chosen_to_collide_cost_what_random_ones_do()
    {
        constexpr int count = 40000;
        const QList<QByteArray> chosen = colliding::names(count, 0x0123456789ABCDEFULL, 20270104);
        QCOMPARE(colliding::unseeded_hash(chosen.first()), colliding::unseeded_hash(chosen.last()));
        qint64 fastest[2] = {0, 0};
        for (const bool collide : {false, true}) {
            const QList<QByteArray> stems = collide ? chosen : colliding::random_names(count, 20270105);
            write_archive(QStringLiteral("pack.saf"), colliding::wheel_table(stems));
            QSet<QString> expected;
            for (const QByteArray& stem : stems)
                expected.insert(QString::fromLatin1(stem));
            fastest[collide] = std::numeric_limits<qint64>::max();
            for (int run = 0; run < 2; ++run) {
                QElapsedTimer clock;
                clock.start();
                const ContentCatalog catalog = scan_content();
                fastest[collide] = qMin(fastest[collide], clock.elapsed());
                QCOMPARE(catalog.at(QStringLiteral("wheel_texture")), expected);
            }
        }
        // A generous bound for a loaded machine: these names took half a second when they collided.
        QVERIFY2(fastest[1] < 4 * fastest[0] + 100,
                 qPrintable(QStringLiteral("%1 ms against %2 ms for random names").arg(fastest[1]).arg(fastest[0])));
    }

    void table_bounds_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("expected");

        const QByteArray a = entry("rims-a.png");
        const QByteArray b = entry("rims-b.png");
        const QStringList just_a{"wheel_texture: a"};
        const QStringList just_b{"wheel_texture: b"};
        const QStringList none;
        QTest::newRow("both read") << a + b + PACKED << QStringList{"wheel_texture: a", "wheel_texture: b"};
        // The table ends at the first line that isn't in form, so nothing is found when that is
        // line one, however good the next lines are.
        QTest::newRow("first line not in table form") << "PK\x03\x04\n" + a << none;
        QTest::newRow("digits without white space") << "12rims-a.png\n" + b << none;
        QTest::newRow("white space first") << " 1 rims-a.png\n" + b << none;
        QTest::newRow("table ends at a bad line") << a + "xyz\n" + b << just_a;
        QTest::newRow("cr lf, tabs, several CRs")
            << QByteArray("1\trims-a.png\r\n22 \t rims-b.png\r\r\n")
            << QStringList{"wheel_texture: a", "wheel_texture: b"};
        // After the digits and one white space character at least one more character must come
        // before the LF, and white space will do. This line is valid but names nothing, so the
        // table goes on to b; the next row lacks that character, and its table ends.
        QTest::newRow("only white space after the digits") << "7  \t\n" + b << just_b;
        QTest::newRow("one space and nothing after it") << "7 \n" + b << none;
        // A line counts only once its LF is there, so a cut-off last entry is ignored.
        QTest::newRow("last line without LF") << a + "1 rims-b.png" << just_a;
        QTest::newRow("empty archive") << QByteArray() << none;
        // The limit includes the LF. One byte more ends the table, which is why the next row loses
        // b as well as a.
        QTest::newRow("line of 4096 bytes") << entry_of_length("rims-a.png", 4096) + b
                                            << QStringList{"wheel_texture: a", "wheel_texture: b"};
        QTest::newRow("line of 4097 bytes") << entry_of_length("rims-a.png", 4097) + b << none;
        QTest::newRow("line 50000 read, 50001 never") << QByteArray("1 f.dat\n").repeated(49999) + a + b << just_a;
        // The limit of 4194304 bytes applies to where a line starts. This one starts at 4194303
        // and is read whole to 4194603; b starts past the limit. In the next row the line starts
        // exactly at the limit and is left out.
        QTest::newRow("line just before 4 MiB runs past it")
            << filler(4194303) + entry_of_length("rims-a.png", 300) + b << just_a;
        QTest::newRow("line at 4 MiB never read") << filler(4194304) + a << none;
    }

    void table_bounds()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, expected);
        write_archive(QStringLiteral("pack.saf"), archive);
        QCOMPARE(found(scan_content()), expected);
    }

    // However large an archive, the scan reads its table and not the packed data behind it.
    void reads_only_the_table_of_a_large_archive()
    {
        // The first zero byte after the entry isn't a digit, so the table ends there and 8 MiB
        // remain that need not be read.
        write_archive(QStringLiteral("a.saf"), entry("rims-a.png") + QByteArray(8 << 20, '\0'));
        // The counter keeps running between scans, so only differences mean anything.
        quint64 before = archive_bytes_read();
        QCOMPARE(found(scan_content()), QStringList{"wheel_texture: a"});
        QVERIFY2(archive_bytes_read() - before <= 65536, qPrintable(QString::number(archive_bytes_read() - before)));

        write_archive(QStringLiteral("a.saf"), filler(8 << 20));
        before = archive_bytes_read();
        scan_content();
        // This file is all table, so only the 4 MiB limit stops the scan. The extra 4096 allow for
        // one longest line that starts just before it.
        QVERIFY2(archive_bytes_read() - before <= 4194304 + 4096,
                 qPrintable(QString::number(archive_bytes_read() - before)));
    }

    // Where a long table ends, the read that passes its end takes little more than the table.
    void reads_little_past_a_long_table_data()
    {
        QTest::addColumn<int>("table_bytes");
        for (const int bytes : {170000, 300000, 1000000, 3000000})
            QTest::addRow("%d bytes", bytes) << bytes;
    }

    void reads_little_past_a_long_table()
    {
        QFETCH(int, table_bytes);
        const QByteArray last = entry("rims-last.png");
        // The filler leaves room for the last entry, so the table has exactly the row's size and
        // finding that entry proves it was read to its end.
        const QByteArray table = filler(table_bytes - last.size()) + last;
        write_archive(QStringLiteral("a.saf"), table + QByteArray(8 << 20, '\0'));
        const quint64 before = archive_bytes_read();
        QCOMPARE(found(scan_content()), QStringList{"wheel_texture: last"});
        const quint64 read = archive_bytes_read() - before;
        // Allows 5 percent over the table: at most 178500 bytes for the 170000 row.
        QVERIFY2(static_cast<double>(read) <= 1.05 * static_cast<double>(table.size()),
                 qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    }

    // The scan's memory follows what it finds, not how many names it reads: twelve archives in
    // which two names in three come from a pool that every archive holds, so that the names
    // tested lately are looked up at every name, and one in three is a long name that no other
    // archive holds; one name found in each. A set of tested names that kept every name would
    // take some 20 MB here. The scan runs in a process of its own, whose peak memory is its own.
    void memory_follows_what_is_found()
    {
        const QByteArray padding(120, 'x');
        for (int a = 0; a < 12; ++a) {
            const QByteArray tag = QByteArray::number(a);
            QByteArray table;
            for (int i = 0; i < 49999; ++i) {
                if (i % 3 != 2)
                    table += "1 textures/common-part" + QByteArray::number(i % 1000) + ".png\n";
                else
                    table += "1 textures/bike" + tag + "-part" + QByteArray::number(i) + "-" + padding + ".png\n";
            }
            table += "1 textures/rims-" + tag + ".png\n";
            write_archive(QStringLiteral("pack%1.saf").arg(a), table);
        }
        QProcess helper;
#ifdef RIGBAY_SCAN_PORTABLE
        const QString name = QStringLiteral("/helper_scan_memory_portable");
#else
        const QString name = QStringLiteral("/helper_scan_memory");
#endif
        helper.start(QCoreApplication::applicationDirPath() + name,
                     {home->home, home->game, home->program});
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 0);
        const QList<QByteArray> out = helper.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[1].toInt(), 12);
        QVERIFY2(out[0].toLong() < 8 * 1024, out[0] + " kB more at the peak");
    }

    void archives_listed()
    {
        // The suffix counts in any letter case but must end the name, and subfolders aren't
        // searched.
        for (const char* name : {"b.SAF", "a.saf", "C.Saf", "notes.saf.bak", "x.sa", "sub/z.saf", "readme.txt"})
            write_file(where().GAME + QLatin1Char('/') + QLatin1String(name), "1 x\n");
        // A folder with the right suffix is listed too; leaving it out is up to the scan, as
        // unreadable_archives_are_skipped() shows.
        QVERIFY(QDir().mkpath(where().GAME + QStringLiteral("/e.saf")));
        for (const char* name : {"a.saf", "D.saf", "config"})
            write_file(where().USER + QLatin1Char('/') + QLatin1String(name), "1 x\n");
        const QString game = where().GAME + QLatin1Char('/');
        const QString user = where().USER + QLatin1Char('/');
        // The game folder comes first, then the user folder, each sorted without regard to case:
        // by plain character codes C.Saf would come before a.saf. An a.saf in both folders is
        // listed twice.
        QCOMPARE(archives(), (QStringList{game + "a.saf", game + "b.SAF", game + "C.Saf", game + "e.saf",
                                          user + "a.saf", user + "D.saf"}));
    }

    void no_archives_gives_the_bike_catalogue_only_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::newRow("folders missing") << false;
        QTest::newRow("folders empty") << true;
    }

    void no_archives_gives_the_bike_catalogue_only()
    {
        QFETCH(bool, folders);
        if (folders) {
            QVERIFY(QDir().mkpath(where().GAME));
            QVERIFY(QDir().mkpath(where().USER));
        }
        QVERIFY(archives().isEmpty());
        const ContentCatalog catalog = scan_content();
        // Every field has its entry even when nothing was found, which found() and other callers
        // of at() rely on.
        QCOMPARE(catalog.size(), KIT.size());
        for (const Field& f : KIT)
            QCOMPARE(catalog.at(f.key), f.key == QLatin1String("bike") ? STOCK_BIKES : QSet<QString>());
    }

    void unreadable_archives_are_skipped()
    {
        const QString game = where().GAME + QLatin1Char('/');
        // The readable archive sorts after the four bad ones, so it is found only if the scan gets
        // past each of them. The one in the user folder shows that the second folder is still
        // reached.
        write_archive(QStringLiteral("e.saf"), entry("rims-e.png"));
        // A link whose target doesn't exist: the folder lists it, but opening it fails.
        QVERIFY(QFile::link(game + QStringLiteral("gone"), game + QStringLiteral("a.saf")));
        QVERIFY(QDir().mkpath(game + QStringLiteral("b.saf")));
#ifndef Q_OS_WIN // named pipes and /proc exist only there
        // Opening a pipe for reading normally waits for a writer, and none comes here, so a scan
        // that did so would hang rather than fail.
        make_fifo(game + QStringLiteral("c.saf"));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), game + QStringLiteral("d.saf"))); // reads fail
#endif
        write_file(where().USER + QStringLiteral("/f.saf"), entry("rims-f.png"));
        QCOMPARE(found(scan_content()), (QStringList{"wheel_texture: e", "wheel_texture: f"}));
    }

    void bike_catalogue_file()
    {
        // The lines cover a byte order mark, blanks around an id, a comment, an empty line,
        // malformed ids and a last line without an end. The \x1c counts as a line break, so
        // mc500(2024) and foo.bar+baz-1_2 are two ids. The literal is split after it because the f
        // would otherwise be read as a further hex digit.
        write_file(where().BIKE_CATALOG, "\xEF\xBB\xBF  custom450(2019)  \r\n"
                                         "# kx450f(2019)\n"
                                         "125sx\n"
                                         "\n"
                                         "YZ125v2021\n"
                                         "bad id!\n"
                                         "bad\xFFid\n"
                                         "kx250f(201)\n"
                                         "\t\x0bmc500(2024)\x1c"
                                         "foo.bar+baz-1_2");
        const QSet<QString> ids = local_bike_catalog();
        QVERIFY(ids.contains(STOCK_BIKES));
        // 125sx doesn't show here since it is stock and subtracted. Capitals sort before small
        // letters, which puts YZ125v2021 first.
        QCOMPARE(sorted_ids(ids - STOCK_BIKES),
                 (QStringList{"YZ125v2021", "custom450(2019)", "foo.bar+baz-1_2", "mc500(2024)"}));
        write_archive(QStringLiteral("pack.saf"), entry("crf450(2021)-red.png"));
        // Bikes from archives are added to those of the file and the stock set, without replacing
        // either.
        QCOMPARE(scan_content().at(QStringLiteral("bike")), ids + QSet<QString>{QStringLiteral("crf450(2021)")});
    }

    void bike_catalogue_absent_or_unreadable_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("absent") << QStringLiteral("absent");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("unreadable") << QStringLiteral("unreadable");
    }

    void bike_catalogue_absent_or_unreadable()
    {
        QFETCH(QString, form);
        // The data folder has to exist before a link or folder can be put in it.
        QVERIFY(QDir().mkpath(where().DATA));
        if (form == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(where().BIKE_CATALOG));
        if (form == QLatin1String("unreadable")) {
            SKIP_ON_WINDOWS("a file that opens but fails to read (/proc/self/mem) exists only on Linux");
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), where().BIKE_CATALOG));
            // A read error is passed to the direct caller, while an absent file or a folder in its
            // place simply means stock bikes.
            QVERIFY_THROWS_EXCEPTION(OsError, local_bike_catalog());
        } else {
            QCOMPARE(local_bike_catalog(), STOCK_BIKES);
        }
        // The scan never fails on it: start-up goes on with the stock bikes.
        write_archive(QStringLiteral("pack.saf"), entry("crf450(2021)-red.png"));
        QCOMPARE(scan_content().at(QStringLiteral("bike")), STOCK_BIKES + QSet<QString>{QStringLiteral("crf450(2021)")});
    }

    void bike_id_form_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        for (const char* ok : {"yz250f(2018)", "YZ250F(2018)", "custom450v2019", "Mc.500+x_y-z", "a", "kx"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        int n = 0;
        // Parentheses are allowed only as a closing year mark of four digits. "abc\n" checks the
        // anchoring: a plain $ also matches before a final LF and would let it through. These rows
        // are numbered because an empty text or one with line breaks makes a poor row name.
        for (const char* bad : {"125sx", "yz250f(20188)", "kx450f(19)", "yz250f (2018)", "ab(2018)x", " abc", "",
                                "caf\xC3\xA9", "abc\n", "abc\r\n", "abc\ndef"})
            QTest::addRow("invalid %d", ++n) << QString::fromUtf8(bad) << false;
    }

    void bike_id_form()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(BIKE_ID().match(text).hasMatch(), valid);
    }

    void stock_bikes()
    {
        // Pins the size of the set, so an id added or lost by accident is noticed. 125sx and
        // 250sx(2012) are stock although BIKE_ID() rejects a leading digit, so stock ids can't be
        // checked against that pattern.
        QCOMPARE(STOCK_BIKES.size(), 80);
        for (const char* id : {"125sx", "250sx(2012)", "cr125", "rs50yz", "yz250f_se(2006)", "yz450f(2018)"})
            QVERIFY2(STOCK_BIKES.contains(QLatin1String(id)), id);
    }
};

// Creates a QCoreApplication, which applicationDirPath() in the memory test needs, without a
// display. The moc include below must stay, because a Q_OBJECT class defined in a cpp file needs
// its generated code in the same file.
QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
