/*
 * Exercises the community records at three levels: the reader on raw bytes, the filter and
 * card-text functions on JSON values, and the records section of an opened window. The lower
 * levels run from tables, where a _data slot supplies rows to the slot of the same name. The
 * window tests put a records file in place first, open the window, drive it through buttons,
 * typing or direct calls, and compare what the list holds. SAMPLE is the shared input, so the
 * expected titles, orders and counts in many tests follow from its entries and their order.
 */
#include "community/records_rules.h"
#include "testkit.h"
#include "window_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Builds a valid array of the wanted size for the size-limit rows. With 700 bytes of padding,
// 20000 records come to about 14.7 million bytes and 24000 to about 17.6 million, so the reader's
// bound has to lie between the two. Changing the record layout shifts both totals.
QByteArray many_records(int count, int padding)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"title\":\"Setup " + QByteArray::number(i) + "\",\"notes\":\"" + QByteArray(padding, 'x') + "\"}";
    }
    return out + "]";
}

// Reduces records to their titles so that one comparison covers both selection and order. A record
// without a title would appear as "-" and not drop out of the list unnoticed.
QStringList titles(const std::vector<Json>& records)
{
    QStringList out;
    for (const Json& r : records)
        out << record_field(r, "title", QStringLiteral("-"));
    return out;
}

// Each entry is there for a case: two records tie at 40 downloads, one has no downloads, one has
// the fraction 2.5, one spells its category in lower case, and the bare 7 is not a record at all.
// Adding, moving or editing an entry changes the expectations of several tests below.
const Json SAMPLE = Json::parse(R"([
  {"title": "Stadium Soft", "bike": "rm-z450", "author": "Kay", "downloads": 12, "category": "Supercross"},
  {"title": "Sand Whoops", "bike": "yz250", "author": "Ana", "downloads": 40, "category": "Motocross"},
  {"title": "Tight Rhythm", "bike": "kx450", "author": "Lee", "category": "Supercross"},
  {"title": "Stadium Stiff", "bike": "crf450", "author": "Bo", "downloads": 40, "category": "supercross"},
  7,
  {"title": "Straße Line", "bike": "sx-f 350", "author": "Jo", "downloads": 2.5, "category": "Supercross",
   "tags": ["whoops", "GP"]}
])");

// What the records list shows: each card's two texts joined by " | ", or the lone message.
QStringList shown_in(const Rigbay& w)
{
    // Walks the layout and not the holder's children, so a card already taken out of the layout
    // but not yet destroyed is not counted.
    QStringList out;
    for (int i = 0; i < w.community_list->count(); ++i) {
        QWidget* item = w.community_list->itemAt(i)->widget();
        if (item->objectName() == QLatin1String("setupCard")) {
            QStringList texts;
            for (const QLabel* label : item->findChildren<QLabel*>())
                texts << label->text();
            out << texts.join(QStringLiteral(" | "));
        } else {
            // Anything not named setupCard must be a QLabel: the cast result is used unchecked, so
            // another kind of widget here would crash the test.
            out << QStringLiteral("message: ") + qobject_cast<QLabel*>(item)->text();
        }
    }
    return out;
}

// Collects every button marked active, so comparing with a one-entry list also proves that the
// previously chosen button lost its mark.
QStringList active_categories(const Rigbay& w)
{
    QStringList out;
    for (auto it = w.category_buttons.cbegin(); it != w.category_buttons.cend(); ++it)
        if (it.value()->property("active").toBool())
            out << it.key();
    return out;
}

// The same message stands for a missing file and for a category or search that matches nothing, so
// tests of either case compare with it.
const QString NOTHING_LEFT =
    QStringLiteral("message: No community setups yet. Online uploads will appear here once the service is connected.");

} // namespace

// The local community records: how the file is read, which records a category and a search keep,
// and the records section of the community hub.
class TestCommunityRecords : public QObject {
    Q_OBJECT

    WindowFixture fx;

    Rigbay& open_with_records(const QByteArray& file)
    {
        // The file has to be written before the window opens, because the records are loaded
        // during start-up and a later redraw does not read the file again.
        write_file(fx.home->where().DATA + QStringLiteral("/community_preview.json"), file);
        return fx.open(QByteArray());
    }

private slots:
    // Qt Test runs init and cleanup around every table row as well as every plain test, so a file
    // or folder made for one row is not meant to reach the next.
    void init() { fx.start(); }
    void cleanup() { fx.finish(); }

    void reading_the_file_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records"); // -1: the path is a folder
        QTest::newRow("two records") << QByteArray(R"([{"title":"A"},{"title":"B","downloads":3}])") << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("white space around") << QByteArray(" \r\n[{}]\n\t") << 1;
        QTest::newRow("entries of any type are kept") << QByteArray(R"([1, "x", null, {"title":"A"}])") << 4;
        // The literal is split after \x9f because a hex escape takes as many hex digits as follow,
        // and the letter e would otherwise become part of it.
        QTest::newRow("non-ASCII text") << QByteArray("[{\"title\":\"Stra\xc3\x9f" "e \xf0\x9f\x8f\x81\"}]") << 1;
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("white space only") << QByteArray("  \n") << 0;
        QTest::newRow("cut off") << QByteArray(R"([{"title":"A"})") << 0;
        QTest::newRow("trailing comma") << QByteArray(R"([{"title":"A"},])") << 0;
        QTest::newRow("text after the array") << QByteArray("[] x") << 0;
        QTest::newRow("not JSON") << QByteArray("title=A") << 0;
        // Valid JSON whose top level is not an array also has to give an empty array; otherwise
        // this object would report a size of 1.
        QTest::newRow("an object") << QByteArray(R"({"title":"A"})") << 0;
        QTest::newRow("a text") << QByteArray(R"("[]")") << 0;
        QTest::newRow("a number") << QByteArray("3") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        // The JSON library skips a leading byte-order mark by itself, so this row pins a stricter
        // rule that belongs to read_community_records.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[{\"title\":\"A\"}]") << 0;
        QTest::newRow("invalid UTF-8 byte") << QByteArray("[{\"title\":\"\xff\"}]") << 0;
        QTest::newRow("overlong encoding") << QByteArray("[{\"title\":\"\xc0\xaf\"}]") << 0;
        QTest::newRow("encoded surrogate") << QByteArray("[{\"title\":\"\xed\xa0\x80\"}]") << 0;
        // The array is complete before the bad bytes, so this fails on what follows it: two bytes
        // of a three-byte UTF-8 sequence.
        QTest::newRow("sequence cut off at the end") << QByteArray("[]\xe2\x82") << 0;
        QTest::newRow("NaN is not JSON") << QByteArray("[NaN]") << 0;
        QTest::newRow("nested too deeply") << QByteArray(100000, '[') + QByteArray(100000, ']') << 0;
        // 201 levels of nesting are accepted while the 100000 of the row above are refused. The
        // expected size is 1 because the outermost array holds a single element, itself an array.
        QTest::newRow("nested within bounds") << "[" + QByteArray(200, '[') + QByteArray(200, ']') + "]" << 1;
        QTest::newRow("large, within bounds") << many_records(20000, 700) << 20000;
        QTest::newRow("larger than the bound") << many_records(24000, 700) << 0;
        QTest::newRow("a folder in its place") << QByteArray() << -1;
    }

    void reading_the_file()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        const QString path = fx.home->root + QStringLiteral("/community_preview.json");
        if (records < 0)
            QVERIFY(QDir().mkpath(path));
        else
            write_file(path, bytes);
        const Json read = read_community_records(path);
        QVERIFY(read.is_array());
        // The folder row carries -1, which becomes 0 here: an unreadable path gives an empty array
        // just like bad content does.
        QCOMPARE(int(read.size()), std::max(records, 0));
        // Content is compared only for rows that expect records, since many of the others hold
        // bytes on which Json::parse would throw.
        if (records > 0)
            QCOMPARE(read, Json::parse(bytes.constData(), bytes.constData() + bytes.size()));
    }

    void a_missing_file_gives_no_records()
    {
        // The result must be an empty array and not a null value, as the two do not compare equal
        // in JSON.
        QCOMPARE(read_community_records(fx.home->root + QStringLiteral("/community_preview.json")), Json::array());
    }

    void category_and_search_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // An empty search keeps every record of the category. Stadium Stiff is left out because
        // its category is written "supercross".
        QTest::newRow("a category keeps file order, exact case")
            << QStringLiteral("Supercross") << QString()
            << QStringList{"Stadium Soft", "Tight Rhythm", "Straße Line"};
        // This choice ignores categories and sorts by downloads: 40, 40, 12, 2.5, then 0 for the
        // missing value. Sand Whoops precedes Stadium Stiff only because it comes first in the
        // file.
        QTest::newRow("most downloaded: largest first, ties in file order, absent as 0")
            << MOST_DOWNLOADED << QString()
            << QStringList{"Sand Whoops", "Stadium Stiff", "Stadium Soft", "Straße Line", "Tight Rhythm"};
        QTest::newRow("a category nobody has") << QStringLiteral("Enduro") << QString() << QStringList();
        QTest::newRow("search ignores letter case") << QStringLiteral("Supercross") << QStringLiteral("STADIUM")
                                                   << QStringList{"Stadium Soft"};
        // Plain lower-casing would leave ß as it is and miss "strasse"; the match needs folding
        // that turns ß into ss.
        QTest::newRow("search folds fully") << QStringLiteral("Supercross") << QStringLiteral("STRASSE")
                                            << QStringList{"Straße Line"};
        QTest::newRow("search reaches values the card doesn't show")
            << MOST_DOWNLOADED << QStringLiteral("motocross") << QStringList{"Sand Whoops"};
        // The quotes are part of the search: a list is matched in its JSON text form, where GP
        // stands between quotation marks.
        QTest::newRow("search reaches list values") << MOST_DOWNLOADED << QStringLiteral("\"gp\"")
                                                    << QStringList{"Straße Line"};
        QTest::newRow("search reaches numbers") << MOST_DOWNLOADED << QStringLiteral("2.5")
                                                << QStringList{"Straße Line"};
        // Tight Rhythm has bike "kx450" directly followed by author "Lee", so the search text
        // depends on the order of the fields in the file.
        QTest::newRow("search spans values joined by one space")
            << MOST_DOWNLOADED << QStringLiteral("kx450 lee") << QStringList{"Tight Rhythm"};
        // The title is the first value of Stadium Soft, so no space stands before it and the
        // leading space in the search prevents a match.
        QTest::newRow("search is not trimmed") << QStringLiteral("Supercross") << QStringLiteral(" stadium")
                                               << QStringList();
        QTest::newRow("nothing matches") << MOST_DOWNLOADED << QStringLiteral("enduro") << QStringList();
    }

    void category_and_search()
    {
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QCOMPARE(titles(records_to_show(SAMPLE, category, search)), shown);
    }

    void downloads_of_any_type_never_stop_the_order()
    {
        // Values that are not numbers rank as 0, even the text "900", and keep file order among
        // themselves: text, list, none. The -1 therefore sorts below them, and 1e300 must sort
        // first although it fits no integer type.
        const Json records = Json::parse(R"([
          {"title": "text", "downloads": "900"}, {"title": "many", "downloads": 5},
          {"title": "list", "downloads": [1]}, {"title": "none", "downloads": null},
          {"title": "huge", "downloads": 1e300}, {"title": "less", "downloads": -1}])");
        QCOMPARE(titles(records_to_show(records, MOST_DOWNLOADED, QString())),
                 (QStringList{"huge", "many", "text", "list", "none", "less"}));
    }

    void card_texts_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("downloads");
        QTest::newRow("every field") << QByteArray(R"({"title":"Soft","bike":"yz250","author":"Kay","downloads":12})")
                                     << QStringLiteral("Soft   •   yz250   •   Kay") << QStringLiteral("12 downloads");
        QTest::newRow("none of them") << QByteArray("{}")
                                      << QStringLiteral("Untitled   •   Unknown   •   Unknown rider")
                                      << QStringLiteral("0 downloads");
        QTest::newRow("null counts as absent") << QByteArray(R"({"title":null,"downloads":null})")
                                               << QStringLiteral("Untitled   •   Unknown   •   Unknown rider")
                                               << QStringLiteral("0 downloads");
        QTest::newRow("other types in their text form")
            << QByteArray(R"({"title":450,"bike":true,"author":["a","b"],"downloads":2.5})")
            << QStringLiteral("450   •   true   •   [\"a\",\"b\"]") << QStringLiteral("2.5 downloads");
        // Only an absent or null field gets the fallback; an empty title is kept, so the text
        // starts with the separator. Downloads of "many" are shown as written, though such a value
        // counts as 0 when sorting.
        QTest::newRow("empty texts stay empty") << QByteArray(R"({"title":"","downloads":"many"})")
                                                << QStringLiteral("   •   Unknown   •   Unknown rider")
                                                << QStringLiteral("many downloads");
    }

    void card_texts()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, text);
        QFETCH(QString, downloads);
        const Json r = Json::parse(record.constData(), record.constData() + record.size());
        QCOMPARE(record_card_text(r), text);
        QCOMPARE(record_card_downloads(r), downloads);
    }

    void start_up_reads_the_records_once_and_shows_supercross()
    {
        const QByteArray file = QByteArray::fromStdString(SAMPLE.dump(2));
        Rigbay& w = open_with_records(file);
        QCOMPARE(w.community_category, QStringLiteral("Supercross"));
        // The whole array is kept in memory, including the 7 and the records the current category
        // hides, so switching category needs no second read.
        QCOMPARE(w.community_records, SAMPLE);
        QCOMPARE(active_categories(w), QStringList{QStringLiteral("Supercross")});
        QCOMPARE(shown_in(w), (QStringList{QStringLiteral("Stadium Soft   •   rm-z450   •   Kay | 12 downloads"),
                                           QStringLiteral("Tight Rhythm   •   kx450   •   Lee | 0 downloads"),
                                           QStringLiteral("Straße Line   •   sx-f 350   •   Jo | 2.5 downloads")}));
        // The section sits in the hub, under its cards.
        QVERIFY(w.community_hub->isAncestorOf(w.community_search));

        // Read once: a changed file shows at the next start only, and nothing writes it.
        write_file(fx.home->where().DATA + QStringLiteral("/community_preview.json"), "[]");
        // A forced redraw still has three cards although the file is now an empty array, and the
        // file keeps its new content, so drawing neither reads nor writes it.
        w.render_community();
        QCOMPARE(shown_in(w).size(), 3);
        QCOMPARE(read_file(fx.home->where().DATA + QStringLiteral("/community_preview.json")), QByteArray("[]"));
    }

    void a_category_button_marks_itself_and_redraws()
    {
        Rigbay& w = open_with_records(QByteArray::fromStdString(SAMPLE.dump()));
        w.category_buttons.value(MOST_DOWNLOADED)->click();
        QCOMPARE(w.community_category, MOST_DOWNLOADED);
        QCOMPARE(active_categories(w), QStringList{MOST_DOWNLOADED});
        // Five of the six entries are shown: the 7 is skipped, and no category is filtered out.
        QCOMPARE(shown_in(w).size(), 5);
        QVERIFY(shown_in(w).first().startsWith(QLatin1String("Sand Whoops")));
        // The list on screen is sorted, but the stored records must keep file order, since that
        // decides ties and the order within a category.
        QCOMPARE(w.community_records, SAMPLE);

        // Enduro has a button but no record in SAMPLE, so the mark must move even when the result
        // is empty.
        w.category_buttons.value(QStringLiteral("Enduro"))->click();
        QCOMPARE(active_categories(w), QStringList{QStringLiteral("Enduro")});
        QCOMPARE(shown_in(w), QStringList{NOTHING_LEFT});
    }

    void typing_a_search_redraws_and_only_the_last_drawing_stays()
    {
        Rigbay& w = open_with_records(QByteArray::fromStdString(SAMPLE.dump()));
        QWidget* holder = w.community_list->parentWidget();
        // Keys arrive one at a time, so the list is redrawn for the partial searches too, and
        // cards from those drawings could pile up under the holder.
        QTest::keyClicks(w.community_search, QStringLiteral("TIGHT"));
        QCOMPARE(shown_in(w), QStringList{QStringLiteral("Tight Rhythm   •   kx450   •   Lee | 0 downloads")});
        // Widgets released with deleteLater live on until this event is delivered. Delivering it
        // here makes the child count below show real leftovers and not deletions that are merely
        // waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto cards = holder->findChildren<QFrame*>(QStringLiteral("setupCard"));
        QCOMPARE(cards.size(), 1);

        w.community_search->setText(QStringLiteral("no such rider"));
        QCOMPARE(shown_in(w), QStringList{NOTHING_LEFT});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(holder->findChildren<QFrame*>(QStringLiteral("setupCard")).isEmpty());
    }

    // The list is taken off screen while its cards are rebuilt; it comes back as it was.
    void a_shown_list_is_drawn_in_view()
    {
        // isVisible is true only when every ancestor is shown too, so the tab, the workspace and
        // the hub page must all be brought up before the list can be checked.
        Rigbay& w = open_with_records(QByteArray::fromStdString(SAMPLE.dump()));
        w.switch_tab(3);
        w.community_auth_panel->hide();
        w.community_workspace->show();
        w.community_workspace->setCurrentWidget(w.community_hub);
        QCoreApplication::processEvents();
        QWidget* holder = w.community_list->parentWidget();
        QVERIFY(holder->isVisible());
        QTest::keyClicks(w.community_search, QStringLiteral("stadium"));
        QVERIFY(holder->isVisible());
        // No deferred deletions are delivered before this count, unlike in the typing test. Only
        // Stadium Soft has both the category and the search text.
        QCOMPARE(holder->findChildren<QFrame*>(QStringLiteral("setupCard")).size(), 1); // the others are gone already
        for (int i = 0; i < w.community_list->count(); ++i)
            QVERIFY(w.community_list->itemAt(i)->widget()->isVisible());
        // Redraws while another page is in front. If the redraw left the holder explicitly hidden,
        // the list would stay blank when the hub came back; if it showed the holder apart from its
        // page, isVisible would be true.
        w.community_workspace->setCurrentWidget(w.community_directory);
        w.set_community_category(MOST_DOWNLOADED);
        QVERIFY(!holder->isVisible());
        QVERIFY(!holder->isHidden()); // hidden with its view, never on its own
    }

    void without_a_file_the_list_says_so()
    {
        Rigbay& w = fx.open(QByteArray());
        QCOMPARE(w.community_records, Json::array());
        QCOMPARE(shown_in(w), QStringList{NOTHING_LEFT});
        // A missing file is a normal start, so no dialog may appear.
        QVERIFY(fx.seam->shown.isEmpty());
    }

    void entries_that_are_not_records_are_passed_over()
    {
        Rigbay& w = open_with_records(R"([3, "x", null, {"title": "Kept", "category": "Supercross"}, []])");
        // All five entries stay in the stored array; passing over the non-records happens when the
        // list is drawn, under a category as well as under most downloaded.
        QCOMPARE(w.community_records.size(), 5u);
        QCOMPARE(shown_in(w), QStringList{QStringLiteral("Kept   •   Unknown   •   Unknown rider | 0 downloads")});
        w.set_community_category(MOST_DOWNLOADED);
        QCOMPARE(shown_in(w).size(), 1);
    }

    void the_upload_notice_changes_nothing()
    {
        Rigbay& w = open_with_records(QByteArray::fromStdString(SAMPLE.dump()));
        // Taken after the window has opened, so that files created during start-up do not count as
        // changes made by the click.
        const QStringList data_before = folder_names(fx.home->where().DATA);
        QPushButton* share = nullptr;
        for (QPushButton* b : w.community_hub->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("SHARE A RECORD ONLINE"))
                share = b;
        // Stops the test if no button carries that text, before the null pointer would be used.
        QVERIFY(share);
        share->click();
        const ShownDialog box = fx.seam->last_message();
        QCOMPARE(box.icon, int(QMessageBox::Information));
        QCOMPARE(box.title, QStringLiteral("Community Rigbay — Coming Soon"));
        QCOMPARE(box.text,
                 QStringLiteral("Online uploads require a Supabase project, secure sign-in, and server-side validation.\n"
                                "\n"
                                "Planned sign-in methods: Google, Discord, and SMS phone verification.\n"
                                "Your local setups are unchanged. No files have been uploaded."));
        QCOMPARE(folder_names(fx.home->where().DATA), data_before);
    }
};

// Supplies main with the application object that widgets need and runs the private slots as tests.
// The .moc include after it is required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestCommunityRecords)
#include "tst_community_records.moc"
