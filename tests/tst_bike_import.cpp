/*
 * Runs bike-id imports through the window's import_bike_ids(), with the file chooser answered in
 * advance by the seam, and once through merge_into_bike_catalog() directly. Each window case puts
 * its files on disk, opens the window, queues a path in seam->files, runs the import, then
 * compares the recorded dialogs, the catalogue's bytes and the folder listing. The path has to be
 * queued before the import, because the chooser's answer comes from that list. Successful imports
 * merge and sort; failing ones have to leave the catalogue and its folder as they were.
 */
#include "gamefiles/bike_import.h"
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"
#include "testkit.h"
#include "window_fixture.h"
#include "window/rigbay.h"

#include <QComboBox>
#include <QDir>
#include <QtTest>
#include <memory>

// Importing bike ids from a file the player chooses into the bike catalogue.
class TestBikeImport : public QObject, private WindowFixture {
    Q_OBJECT

    QString chosen() const { return home->home + QStringLiteral("/bikes.txt"); }
    // Asks locations() on each call, so no path is carried over from one test to the next.
    QString catalogue() const { return locations().BIKE_CATALOG; }

    // The catalogue as the program writes it: one id a line, lines ending in CR LF on Windows.
    static QByteArray as_written(QByteArray lines)
    {
#ifdef Q_OS_WIN
        // The tables hold bare LF, so an expected "a1\nb2\n" becomes "a1\r\nb2\r\n" before it
        // meets the raw bytes read back.
        lines.replace("\n", "\r\n");
#endif
        return lines;
    }

    // The names beside the catalogue, to see that no temporary file is left.
    QStringList data_folder() const { return folder_names(locations().DATA); }

private slots:
    // Qt Test calls init() and cleanup() around each data row as well, so a row that expects no
    // earlier catalogue relies on this pair leaving none behind.
    void init() { start(); }

    void cleanup() { finish(); }

    void import_merges_into_the_catalogue_data()
    {
        QTest::addColumn<QByteArray>("before"); // the catalogue; null for none
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("count");
        // The literal is split after the mark because the c of custom450 is a hex digit and would
        // be taken into \xBF. Four ids survive: custom450(2019), yz250fv2020, YZ250FV2020 and
        // last. The two spellings that differ in case both stay, the upper-case one sorted first,
        // while mx(20199) fails with five digits in its brackets.
        QTest::newRow("comments, blanks, invalid ids, duplicates, a mark and CR LF")
            << QByteArray()
            << QByteArray("\xEF\xBB\xBF" "custom450(2019)\r\n# kx450f(2019)\r\n\r\n  yz250fv2020 \t\r\n125sx\r\n"
                          "bike=kx450f(2019)\r\nYZ250FV2020\r\ncustom450(2019)\r\nbad id\r\nmx(20199)\r\nlast")
            << QByteArray("custom450(2019)\nlast\nYZ250FV2020\nyz250fv2020\n") << 4;
        // The count is 2 because it covers the ids accepted from the file, although zz450(2020) is
        // already held and just one line is new.
        QTest::newRow("the catalogue's earlier ids kept, its other lines dropped")
            << QByteArray("# my bikes\r\nzz450(2020)\r\n  aa125  \r\nnot an id\r\n\r\n")
            << QByteArray("kx450f(2019)\nzz450(2020)\n") << QByteArray("aa125\nkx450f(2019)\nzz450(2020)\n") << 2;
        QTest::newRow("ids already held are counted and written once")
            << QByteArray("kx450f(2019)\n") << QByteArray("kx450f(2019)\n") << QByteArray("kx450f(2019)\n") << 1;
        QTest::newRow("a catalogue that starts with a mark keeps its first id")
            << QByteArray("\xEF\xBB\xBF" "first(2020)\nsecond\n") << QByteArray("third\n")
            << QByteArray("first(2020)\nsecond\nthird\n") << 1;
        // VT, NEL (U+0085), LS (U+2028) and a lone CR each end a line here. The literals are split
        // so that the letters b, c and d, which are hex digits, do not run into the escapes before
        // them.
        QTest::newRow("the other line breaks split too")
            << QByteArray() << QByteArray("a1\x0b" "b2\xC2\x85" "c3\xE2\x80\xA8" "d4\r")
            << QByteArray("a1\nb2\nc3\nd4\n") << 4;
    }

    void import_merges_into_the_catalogue()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, after);
        QFETCH(int, count);
        // A default QByteArray is null, which means no catalogue at all; an empty but non-null one
        // would create an empty file.
        if (!before.isNull())
            write_file(catalogue(), before);
        write_file(chosen(), file);
        Rigbay& w = open({});
        seam->files.push_back(chosen());
        w.import_bike_ids();
        // Exactly the chooser and then the result message; an extra prompt or error would raise
        // the size above 2.
        QCOMPARE(seam->shown.size(), 2);
        QCOMPARE(seam->shown[0].kind, QStringLiteral("file"));
        QCOMPARE(seam->shown[0].title, QStringLiteral("Import MX Simulator bike= identifiers"));
        QCOMPARE(seam->shown[0].text, QDir::homePath() + QStringLiteral(" | Text files (*.txt);;All files (*)"));
        QCOMPARE(seam->shown[1].title, QStringLiteral("Imported"));
        QCOMPARE(seam->shown[1].icon, int(QMessageBox::Information));
        QCOMPARE(seam->shown[1].text,
                 QStringLiteral("Added %1 verified-format bike identifiers.").arg(count));
        QCOMPARE(read_file(catalogue()), as_written(after));
        // filter() matches substrings, so a leftover temporary file with stock_bikes in its name
        // would show up as a second entry.
        QCOMPARE(data_folder().filter(QStringLiteral("stock_bikes")), QStringList{QStringLiteral("stock_bikes.txt")});
        // Rescanned: every id is a choice of the bike dropdown at once.
        auto* bike = qobject_cast<QComboBox*>(w.control(QStringLiteral("bike")));
        // The text ends in a newline, so split() yields an empty last piece, which is skipped.
        for (const QByteArray& id : after.split('\n'))
            if (!id.isEmpty())
                QVERIFY2(bike->findText(QString::fromUtf8(id)) >= 0, id.constData());
        QVERIFY(bike->findText(QStringLiteral("125sx")) >= 0); // stock ids stay offered
    }

    // Nothing is written unless the import succeeds; the catalogue keeps its bytes.
    void a_failed_import_leaves_the_catalogue_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: cancel the chooser; "<none>": a path that is not there
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("title");   // empty: no message
        QTest::addColumn<QString>("text");  // "%CHOSEN%": a system failure naming the chosen file
        // The comment line is there on purpose: a merge drops such lines, so even a rewrite that
        // added no id would change these bytes.
        const QByteArray held("# mine\nzz450(2020)\n");
        const QString failed = QStringLiteral("Import Failed");
        QTest::newRow("cancelled") << QByteArray() << held << QString() << QString();
        // None of the five lines counts as an id: the bike= prefix is not stripped, and 125sx is
        // refused here although the dropdown offers it as a stock id.
        QTest::newRow("only comments, blanks and bike= lines")
            << QByteArray("# yz250f(2019)\n\n   \nbike=yz250f(2019)\n125sx\n") << held << "No Bike IDs"
            << "No valid game bike identifiers found. Use one bike= value per line, without bike=.";
        // Positions count bytes from 0: kx450f(2019) fills 0 to 11, its newline is 12, m and x are
        // 13 and 14, so 0xFF is at 15.
        QTest::newRow("a chosen file that is not UTF-8")
            << QByteArray("kx450f(2019)\nmx\xFF\n") << held << failed
            << "Not valid UTF-8 text: invalid start byte 0xFF at position 15";
        QTest::newRow("a chosen file that is gone") << QByteArray("<none>") << held << failed << "%CHOSEN%";
        // 0xC3 opens a two-byte sequence and nothing follows it. It sits at 12, after eleven id
        // bytes and a newline.
        QTest::newRow("a catalogue that is not UTF-8")
            << QByteArray("kx450f(2019)\n") << QByteArray("zz450(2020)\n\xC3") << failed
            << "Not valid UTF-8 text: unexpected end of data 0xC3 at position 12";
    }

    void a_failed_import_leaves_the_catalogue()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, before);
        QFETCH(QString, title);
        QFETCH(QString, text);
        write_file(catalogue(), before);
        if (!file.isNull() && file != "<none>")
            write_file(chosen(), file);
        Rigbay& w = open({});
        // Taken after the window opens, so that files made by opening it are not blamed on the
        // import.
        const QStringList data = data_folder();
        // An empty path is what a cancelled chooser returns.
        seam->files.push_back(file.isNull() ? QString() : chosen());
        w.import_bike_ids();
        QCOMPARE(seam->message_titles(), title.isEmpty() ? QStringList() : QStringList{title});
        // A system failure names the file; its wording is the system's.
        if (text == QLatin1String("%CHOSEN%"))
            QVERIFY2(seam->last_message().text.contains(QDir::toNativeSeparators(chosen())),
                     qPrintable(seam->last_message().text));
        else if (!title.isEmpty())
            QCOMPARE(seam->last_message().text, text);
        // Compared without as_written(), since an untouched file keeps the line endings the test
        // gave it, on Windows too.
        QCOMPARE(read_file(catalogue()), before);
        QCOMPARE(data_folder(), data);
    }

    // Without a catalogue or even the data folder, the import creates both.
    void no_catalogue_and_no_data_folder_yet()
    {
        QVERIFY(!QFileInfo::exists(locations().DATA));
        // The ids go in out of order, so the file also shows that the merge sorts them.
        merge_into_bike_catalog({QStringLiteral("zz450(2020)"), QStringLiteral("Aa125")});
        QCOMPARE(read_file(catalogue()), as_written("Aa125\nzz450(2020)\n"));
        QCOMPARE(data_folder(), QStringList{QStringLiteral("stock_bikes.txt")});
        QVERIFY(local_bike_catalog().contains(QStringLiteral("Aa125")));
    }

    // A write that fails part way (the disk full, say) leaves the old catalogue whole and no
    // temporary file, and the player is told.
    void a_failed_write_keeps_the_old_catalogue()
    {
        SKIP_ON_WINDOWS(SIZE_LIMITS_ONLY_ON_POSIX);
        const QByteArray before("zz450(2020)\n");
        write_file(catalogue(), before);
        // The ids come to 2690 bytes: 10 of 12, 90 of 13 and 100 of 14. With the 12 bytes already
        // held, the merged catalogue needs 2702, well past the limit of 512.
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += "bike" + QByteArray::number(i) + "(2020)\n";
        write_file(chosen(), many);
        Rigbay& w = open({});
        const QStringList data = data_folder();
        seam->files.push_back(chosen());
        {
            // The limit lasts for this block alone: the chosen file is written in full before it,
            // and the checks run after it is lifted.
            const FileSizeLimit limit(512);
            w.import_bike_ids();
        }
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Import Failed")});
        QVERIFY2(seam->last_message().text.contains(QStringLiteral("File too large")),
                 qPrintable(seam->last_message().text));
        QCOMPARE(read_file(catalogue()), before);
        QCOMPARE(data_folder(), data);
        // Ids that never reached the disk must not be offered either; findText() returns -1 when
        // there is no match.
        auto* bike = qobject_cast<QComboBox*>(w.control(QStringLiteral("bike")));
        QCOMPARE(bike->findText(QStringLiteral("bike7(2020)")), -1);
    }
};

QTEST_MAIN(TestBikeImport)
#include "tst_bike_import.moc"
