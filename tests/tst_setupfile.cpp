/*
 * Writes byte sequences to setup files in a temporary directory, or passes strings directly, and
 * checks what the readers, the value cache, the file-name rule and the text functions return. Qt
 * Test pairs slots by name: a slot ending in `_data` fills a table, and the slot without that
 * ending runs once per row and fetches the columns by name. The record table serves two tests, so
 * the full reader and the key-filtered reader face the same input. Each file-based run makes its
 * own directory and shares no file with another row.
 */
#include "gamefiles/errors.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/text.h"
#include "gamefiles/value_cache.h"
#include "testkit.h"

#include <QtTest>

using Entries = std::vector<SetupRecord::Entry>;
// Lets the vector travel through QVariant as a column of a test table. The alias has to come
// first, because it gives the macro a single plain name.
Q_DECLARE_METATYPE(Entries)

namespace {
// Used for expected strings with characters such as U+FEFF or U+FFFD. The pointer must lead to a
// zero-terminated literal, since the length is found by scanning.
QString u(const char16_t* s)
{
    return QStringView(s).toString(); // fromUtf16 would drop a leading U+FEFF
}
} // namespace

// Reading setup files, the file-name rule and the text layer under both.
class TestSetupFile : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs raw file bytes with the entries expected from them. The expectation is a
    // vector, so a row fixes the order of the entries as well as their content.
    void setup_data_reads_records_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Entries>("expected");
        using E = Entries;
        const auto s = [](const char* a) { return QString::fromUtf8(a); };

        QTest::newRow("empty file") << QByteArray() << E{};
        QTest::newRow("no equals anywhere") << QByteArray("just text\n# comment\n\n   \n") << E{};
        // The literal is cut after \xBF because a hex escape swallows every hex digit that
        // follows, and the b of bike is one.
        QTest::newRow("leading byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF" "bike=yz250f\n") << E{{s("bike"), s("yz250f")}};
        // Only the start of the file is special. On the second line the same three bytes decode to
        // U+FEFF, which stays in the key and is not trimmed as white space.
        QTest::newRow("byte-order mark elsewhere is a character")
            << QByteArray("a=1\n\xEF\xBB\xBF" "b=2") << E{{s("a"), s("1")}, {u(u"\uFEFFb"), s("2")}};
        QTest::newRow("LF") << QByteArray("a=1\nb=2\n") << E{{s("a"), s("1")}, {s("b"), s("2")}};
        QTest::newRow("CR LF") << QByteArray("a=1\r\nb=2\r\n") << E{{s("a"), s("1")}, {s("b"), s("2")}};
        QTest::newRow("lone CR") << QByteArray("a=1\rb=2\r") << E{{s("a"), s("1")}, {s("b"), s("2")}};
        QTest::newRow("last line without break") << QByteArray("a=1\nb=2") << E{{s("a"), s("1")}, {s("b"), s("2")}};
        // The break is joined on at run time, which also keeps its escape apart from the b that
        // follows. NEL, LS and PS take two or three bytes in UTF-8, so a search for single break
        // bytes would miss them.
        for (const auto& [name, brk] : std::vector<std::pair<const char*, QByteArray>>{
                 {"VT", "\x0B"},
                 {"FF", "\x0C"},
                 {"U+001C", "\x1C"},
                 {"U+001D", "\x1D"},
                 {"U+001E", "\x1E"},
                 {"NEL", "\xC2\x85"},
                 {"LS", "\xE2\x80\xA8"},
                 {"PS", "\xE2\x80\xA9"}})
            QTest::newRow(name) << (QByteArray("a=1") + brk + "b=2") << E{{s("a"), s("1")}, {s("b"), s("2")}};
        // With no break the input is one line. It is split at its first equals sign, so the second
        // b=2 ends up inside the value of a.
        QTest::newRow("U+001F is no break")
            << QByteArray("a=1\x1F" "b=2") << E{{s("a"), s("1\x1F" "b=2")}};
        // The third line overwrites the value in the first entry instead of appending one, giving
        // a=3, b=2 and not b=2, a=3.
        QTest::newRow("duplicate key: last wins, first place kept")
            << QByteArray("a=1\nb=2\na=3\n") << E{{s("a"), s("3")}, {s("b"), s("2")}};
        QTest::newRow("split at the first equals") << QByteArray("k=v=w\n") << E{{s("k"), s("v=w")}};
        QTest::newRow("line starting with equals gives the empty key")
            << QByteArray("= x \n") << E{{s(""), s("x")}};
        // There is no comment syntax: the first line counts because it has an equals sign, and the
        // second is dropped only because it has none.
        QTest::newRow("hash with equals is a setting") << QByteArray("#c=1\n# no setting\n") << E{{s("#c"), s("1")}};
        QTest::newRow("white space around key and value")
            << QByteArray("  fork preload \t=\t 12.5  \n") << E{{s("fork preload"), s("12.5")}};
        // The bytes are U+00A0 before the v and U+3000 after it, so trimming must work on decoded
        // characters and not on ASCII blanks.
        QTest::newRow("Unicode white space trimmed")
            << QByteArray("a=\xC2\xA0v\xE3\x80\x80\n") << E{{s("a"), s("v")}};
        QTest::newRow("empty value") << QByteArray("bike=\n") << E{{s("bike"), s("")}};
        QTest::newRow("invalid byte replaced, other lines intact")
            << QByteArray("a=x\xFFy\nb=2\n") << E{{s("a"), u(u"x\uFFFDy")}, {s("b"), s("2")}};
        // E2 82 starts a three-byte sequence that z cannot continue. The two bytes become one
        // U+FFFD, and z is kept as a character of its own.
        QTest::newRow("cut-off sequence is one replacement")
            << QByteArray("a=\xE2\x82z\n") << E{{s("a"), u(u"\uFFFDz")}};
        // C0 can never start a sequence and AF can only continue one, so nothing joins them and
        // each gets its own replacement.
        QTest::newRow("each invalid start byte is one replacement")
            << QByteArray("a=\xC0\xAF\n") << E{{s("a"), u(u"\uFFFD\uFFFD")}};
        QTest::newRow("cut off at the end of the file")
            << QByteArray("a=\xF0\x9F\x98") << E{{s("a"), u(u"\uFFFD")}};
        // These bytes would encode U+D800. After ED only 80 to 9F may follow, so A0 already breaks
        // the sequence and all three bytes are replaced singly.
        QTest::newRow("surrogate encoding is invalid")
            << QByteArray("a=\xED\xA0\x80\n") << E{{s("a"), u(u"\uFFFD\uFFFD\uFFFD")}};
    }

    void setup_data_reads_records()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Entries, expected);
        TempHome home;
        const QString path = home.root + QStringLiteral("/setup.txt");
        write_file(path, bytes);
        const SetupRecord record = setup_data(path);
        QCOMPARE(record.entries(), expected);
    }

    // Reading only some keys gives exactly what the whole record holds for them.
    void setup_values_agree_with_the_whole_record_data()
    {
        setup_data_reads_records_data();
    }
    // The expectation comes from setup_data on the same file, so the table's expected column is
    // not fetched here.
    void setup_values_agree_with_the_whole_record()
    {
        QFETCH(QByteArray, bytes);
        TempHome home;
        const QString path = home.root + QStringLiteral("/setup.txt");
        write_file(path, bytes);
        const SetupRecord whole = setup_data(path);
        // b is asked for before a, so the comparison fails if the result follows the request and
        // not the file. The null QString() compares equal to the empty key of the row that starts
        // with an equals sign.
        const QStringList keys{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("bike"), QString(),
                               u(u"\uFEFFb"), QStringLiteral("fork preload")};
        Entries expected;
        for (const auto& [key, value] : whole)
            if (keys.contains(key))
                expected.emplace_back(key, value);
        QCOMPARE(setup_values(path, keys).entries(), expected);
    }

    void value_cache_reads_a_file_again_only_when_it_changed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("bike"); // afterwards
        QTest::addColumn<int>("reads");    // in all, the first read included
        QTest::newRow("nothing") << "nothing" << "kx250" << 1;
        // yz125f is one byte longer than kx250 and the file time stays the same, so the size alone
        // must trigger the second read.
        QTest::newRow("other size") << "size" << "yz125f" << 2;
        // rm125 is as long as kx250, so only the time, moved by 60 seconds, gives the change away.
        QTest::newRow("same size, other time") << "time" << "rm125" << 2;
        QTest::newRow("unchanged, but modified just now") << "recent" << "cr125" << 2;
        QTest::newRow("removed") << "removed" << "" << 2;
    }
    void value_cache_reads_a_file_again_only_when_it_changed()
    {
        QFETCH(QString, change);
        QFETCH(QString, bike);
        QFETCH(int, reads);
        TempHome home;
        const QString path = home.root + QStringLiteral("/setup.txt");
        // Three days back keeps the file out of the range the cache treats as recent; otherwise
        // the row without a change would also count a second read.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        // The time is set after the content, because writing moves it to the present. ReadWrite
        // opens the file without truncating it, which WriteOnly alone would do.
        const auto write = [&](const QByteArray& bytes, const QDateTime& modified) {
            write_file(path, bytes);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        write("bike=kx250\nstability=3\n", old);
        SetupValueCache cache({QStringLiteral("bike")});
        QCOMPARE(cache.values(path).entries(), Entries({{QStringLiteral("bike"), QStringLiteral("kx250")}}));
        if (change == QLatin1String("size"))
            write("bike=yz125f\nstability=3\n", old);
        if (change == QLatin1String("time"))
            write("bike=rm125\nstability=3\n", old.addSecs(60));
        if (change == QLatin1String("recent")) {
            // Nothing changes between the last two reads: only the recent time makes it read again.
            write("bike=cr125\nstability=3\n", old);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QDateTime now = QDateTime::currentDateTime();
            QVERIFY(file.setFileTime(now, QFileDevice::FileModificationTime));
            QCOMPARE(cache.values(path).value(QStringLiteral("bike")), QStringLiteral("cr125"));
        }
        // The cached kx250 must not be served once the file is gone. The failed attempt counts as
        // a read too, 1 + 1 = 2, and the test ends here because the call below would throw again.
        if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
            QVERIFY_THROWS_EXCEPTION(OsError, cache.values(path));
            QCOMPARE(cache.reads(), quint64(reads));
            return;
        }
        QCOMPARE(cache.values(path).value(QStringLiteral("bike")), bike);
        // The first read and the one in the branch above make the 2 of the table; the call just
        // before this line makes 3.
        if (change == QLatin1String("recent"))
            ++reads; // read again while the time is recent
        QCOMPARE(cache.reads(), quint64(reads));
    }

    void setup_data_fails_on_unreadable_files()
    {
        TempHome home;
        const QString missing = home.root + QStringLiteral("/missing.txt");
        // A plain try block is used because the message is inspected as well: it must name the
        // path with the platform's separators.
        try {
            setup_data(missing);
            QFAIL("a missing file must raise");
        } catch (const NotFoundError& e) {
            QVERIFY(e.text().contains(QDir::toNativeSeparators(missing)));
        }
        // A directory exists but cannot be read as a file, so it has to fail with OsError and not
        // yield an empty record.
        QVERIFY_THROWS_EXCEPTION(OsError, setup_data(home.root));
    }

    void safe_filename_rule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        const QString forbidden = QStringLiteral("\\/:*?\"<>|\r\n");
        // One row per character, such as my:setup under the name "forbidden U+003A". The code in
        // the name keeps CR and LF rows readable in the test log.
        for (const QChar c : forbidden)
            QTest::addRow("forbidden U+%04X", c.unicode()) << (QStringLiteral("my") + c + QStringLiteral("setup")) << false;
        // This is the character U+0000 inside a name; the device called NUL has its own row below.
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
        QTest::newRow("three dots") << QStringLiteral("...") << false;
        QTest::newRow("one space") << QStringLiteral(" ") << false;
        // Windows drops dots and blanks at the end of a name, so such a name would reach a
        // different file than the one asked for.
        QTest::newRow("ends in a dot") << QStringLiteral("setup.") << false;
        QTest::newRow("ends in a blank") << QStringLiteral("setup ") << false;
        QTest::newRow("a dot inside, a blank in front") << QStringLiteral(" set.up") << true;
        QTest::newRow("spaces and parentheses") << QStringLiteral("My Setup (2019).txt") << true;
        // Mixed case shows that device names match regardless of case.
        for (const char* device : {"CON", "prn", "Aux", "NUL", "COM1", "com9", "LPT1", "Lpt9", "COM0", "CONIN$"})
            QTest::addRow("device %s", device) << QString::fromLatin1(device) << false;
        QTest::newRow("device with an extension") << QStringLiteral("nul.txt") << false;
        QTest::newRow("device with two extensions") << QStringLiteral("aux.tar.gz") << false;
        // The part before the first dot is con with two blanks; the blanks have to be ignored for
        // it to match the device.
        QTest::newRow("device, blanks before the extension") << QStringLiteral("con  .cfg") << false;
        QTest::newRow("device with a superscript") << QStringLiteral("COM\u00B9") << false;
        // Only a complete device name counts: COM10 has a digit too many, LPT has none, and
        // nul_setup merely begins with one.
        for (const char* word : {"CONSOLE", "COM10", "AUXILIARY", "LPT", "nul_setup.txt", "my nul.txt", "xCON"})
            QTest::addRow("not a device: %s", word) << QString::fromLatin1(word) << true;
        QTest::newRow("tab and other controls") << QStringLiteral("a\tb\x01") << true;
        QTest::newRow("non-ASCII") << QStringLiteral("Straße 🏍.txt") << true;
    }

    void safe_filename_rule()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(safe_filename(name), usable);
    }

    // The input gives a, b, c, an empty line and d. CR LF is a single break, while two LFs in a
    // row enclose an empty line.
    void split_lines_keeps_each_break()
    {
        const auto lines = split_lines(QStringLiteral("a\r\nb\rc\n\nd"));
        QCOMPARE(lines.size(), size_t(5));
        QCOMPARE(lines[0].brk, QStringLiteral("\r\n"));
        QCOMPARE(lines[1].brk, QStringLiteral("\r"));
        QCOMPARE(lines[2].brk, QStringLiteral("\n"));
        QCOMPARE(lines[3].text, QString());
        QCOMPARE(lines[4].text, QStringLiteral("d"));
        QCOMPARE(lines[4].brk, QString());
        // Empty text has no lines at all, not one empty line.
        QVERIFY(split_lines(QString()).empty());
    }

    void strict_decoding_rejects_what_lenient_replaces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("fov=90\n") << true;
        QTest::newRow("two-byte") << QByteArray("name=Jos\xC3\xA9") << true;
        QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x8F\x8D") << true;
        QTest::newRow("stray continuation") << QByteArray("a\x80") << false;
        // C0 AF is a two-byte spelling of the slash, 2F, which UTF-8 allows only in its one-byte
        // form.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("cut off at the end") << QByteArray("abc\xE2\x82") << false;
        // The bytes work out to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    }

    void strict_decoding_rejects_what_lenient_replaces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QString error;
        const auto decoded = decode_utf8_strict(bytes, true, &error);
        QCOMPARE(decoded.has_value(), valid);
        // The error text must be filled exactly when decoding fails, so a caller may rely on
        // either sign.
        QCOMPARE(error.isEmpty(), valid);
        // Valid input must decode alike in both functions; for invalid input the lenient one has
        // to leave at least one U+FFFD.
        if (valid)
            QCOMPARE(*decoded, decode_utf8_lenient(bytes));
        else
            QVERIFY(decode_utf8_lenient(bytes).contains(QChar(0xFFFD)));
    }

    void trimming_and_folding_are_unicode()
    {
        QCOMPARE(utrim(u(u"\u2003\t x \u00A0\u0085")), QStringLiteral("x"));
        // U+FEFF is not white space, which is what keeps it in the key in the byte-order mark row
        // above.
        QCOMPARE(utrim(u(u"\uFEFFx")), u(u"\uFEFFx"));
        // Folding turns ß into ss, so both sides become strasse. Plain lower-casing would leave
        // them different.
        QCOMPARE(casefold(QStringLiteral("Straße")), casefold(QStringLiteral("STRASSE")));
        // The motorcycle takes two UTF-16 units, so size() would say 4 here. In the next check,
        // left(2) would return one motorcycle and not two.
        QCOMPARE(code_point_count(QStringLiteral("a🏍b")), qsizetype(3));
        QCOMPARE(code_point_left(QStringLiteral("🏍🏍🏍"), 2), QStringLiteral("🏍🏍"));
    }
};

// Runs the slots under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSetupFile)
#include "tst_setupfile.moc"
