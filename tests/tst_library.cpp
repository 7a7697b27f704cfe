// The MY SETUPS page: which files are setups, the grid's order, search, count and columns,
// what a card shows, and dragging one card onto another.

#include "library_testkit.h"
#include "window/plain_text.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

using Json = nlohmann::ordered_json;

namespace {

// File names without their folders, in the order given, so a comparison checks the sorting as well
// as the selection.
QStringList names_of(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names.append(QFileInfo(p).fileName());
    return names;
}

// The texts of the card's detail labels, read through text() rather than from what is painted. The
// card must exist: a lookup that found nothing would be dereferenced here.
QStringList detail_texts(QWidget* card)
{
    QStringList out;
    for (QLabel* l : card->findChildren<QLabel*>(QStringLiteral("cardDetails")))
        out.append(l->text());
    return out;
}

// Resizes the window until the library's viewport is exactly this wide, tall enough that no
// scroll bar takes a part of it, then redraws.
void render_at_width(Rigbay& window, int width)
{
    // A resize stops at the window's minimum size, so the minimum is lifted first to let the
    // narrow widths be reached.
    window.setMinimumSize(0, 0);
    // The tries are bounded, and running out of them is not reported here. A test that depends on
    // the exact width has to compare the viewport's width itself, as
    // columns_follow_the_viewport_width does.
    for (int attempt = 0; attempt < 40; ++attempt) {
        // A resize reaches the viewport only after the layouts have handled it, so events run
        // before each measurement.
        settle();
        const int now = window.library_scroll->viewport()->width();
        if (now == width)
            break;
        // The step is a sixth larger than the missing width, because the viewport need not get all
        // of what the window gains. If 120 pixels are missing, the window grows by 140; an
        // overshoot gives a negative step on the next round.
        int step = (width - now) * 14 / 12;
        if (step == 0)
            step = width > now ? 1 : -1;
        window.resize(window.width() + step, 3000);
    }
    window.render_setups();
}

} // namespace

// Each test writes its setups and preferences first, then opens a window on them, then checks the
// widgets. The order matters because the window lists the folder when it opens and on
// refresh_setups(), while render_setups() works from the list it already has.
class TestLibrary : public QObject {
    Q_OBJECT
    LibraryFixture fixture;

private slots:
    // Qt Test calls init() and cleanup() around every row of a data-driven test too, so no row
    // sees the files of the row before.
    void init() { fixture.start(); }
    void cleanup()
    {
        // By now the test function has returned, early or not, so windows held in its local
        // variables are already destroyed when the fixture ends.
        fixture.finish();
    }

    // Ten names go in and five come out. Backup and JSON suffixes are left out in any letter case,
    // and so is the name with a leading dot. A .txt suffix is not required: "race" and "photo.png"
    // both count as setups.
    void listing_keeps_only_setup_files()
    {
        for (const char* name : {"a.BAK", "b.json", "c.Json", ".hidden.txt", "notes.txt.bak", "race", "race.TXT",
                                 "photo.png", "Straßa.txt", "STRASSB.txt"})
            write_setup(QString::fromUtf8(name));
        // Makes a folder among the setups. Neither "old" nor the file in it is in the expected
        // list, so the listing takes no folders and does not descend into them.
        write_setup(QStringLiteral("old/inside.txt"));
        QStringList listed({"photo.png", "race", "race.TXT", QString::fromUtf8("Straßa.txt"), "STRASSB.txt"});
#ifndef Q_OS_WIN // QFile::link makes shortcut files on Windows, not links the file system follows
        // Three links, to a file, to nothing and to a folder. Only the one that leads to a regular
        // file is expected in the list.
        QVERIFY(QFile::link(setup_path(QStringLiteral("race")), setup_path(QStringLiteral("linked.txt"))));
        QVERIFY(QFile::link(setup_path(QStringLiteral("nothing")), setup_path(QStringLiteral("broken.txt"))));
        QVERIFY(QFile::link(setup_path(QStringLiteral("old")), setup_path(QStringLiteral("folder_link"))));
        // "linked.txt" sorts before "photo.png", so it belongs at the front.
        listed.prepend(QStringLiteral("linked.txt"));
#endif
        Rigbay window;
        // Full case folding: "Straßa" folds to "strassa", before "strassb".
        QCOMPARE(names_of(window.setup_files()), listed);
        // Opening the window has already filled its list, with the same result as a fresh listing.
        QCOMPARE(window.files, window.setup_files());
    }

    // Two cases with the same result: nothing at the folder's path, then a regular file there.
    // Both must give an empty list and a window that still opens.
    void listing_without_a_setups_folder_is_empty()
    {
        {
            Rigbay window;
            QVERIFY(window.setup_files().isEmpty());
            QCOMPARE(window.count->text(), QStringLiteral("0 SETUPS  •  0 FAVORITES"));
        }
        // The block above has closed the first window, so the second one starts with the file
        // already in place.
        write_file(locations().SETUPS, "not a folder");
        Rigbay window;
        QVERIFY(window.setup_files().isEmpty());
    }

    // Saved names come first in their saved order and the others follow by name. The rows after
    // that cover repeated, missing and differently spelled names, and a value of the wrong type.
    void grid_order_data()
    {
        // Kept as raw JSON text, so that a row can also hold a value that is not a list.
        QTest::addColumn<QByteArray>("saved"); // JSON of "setup_order", empty for none
        QTest::addColumn<QStringList>("setups");
        QTest::addColumn<QStringList>("expected");
        // The capital C tells the two kinds of sorting apart: by character code "C.txt" would come
        // first, without regard to case it falls between b and d.
        const QStringList four{"a.txt", "b.txt", "C.txt", "d.txt"};
        QTest::newRow("no saved order") << QByteArray() << four << four;
        QTest::newRow("saved first, rest by name")
            << QByteArray(R"(["b.txt","a.txt"])") << four << QStringList{"b.txt", "a.txt", "C.txt", "d.txt"};
        // "a.txt" is saved at places 0 and 2, and the later one counts, which puts it behind
        // "b.txt" at place 1. The unsaved "0.txt" lands between them, so an unsaved file does not
        // always come after every saved one.
        QTest::newRow("last listing wins") << QByteArray(R"(["a.txt","b.txt","a.txt"])")
                                           << QStringList{"0.txt", "a.txt", "b.txt"}
                                           << QStringList{"b.txt", "0.txt", "a.txt"};
        QTest::newRow("gone names ignored") << QByteArray(R"(["gone.txt","c.txt"])") << QStringList{"a.txt", "c.txt"}
                                            << QStringList{"c.txt", "a.txt"};
        // A comparison that ignored case would match "Race.txt" with "race.txt" and move it to the
        // front; the expected order stays by name.
        QTest::newRow("names compared exactly") << QByteArray(R"(["Race.txt"])") << QStringList{"a.txt", "race.txt"}
                                                << QStringList{"a.txt", "race.txt"};
        // Valid JSON but a string, which has to be treated like no saved order at all.
        QTest::newRow("not a list") << QByteArray(R"("b.txt")") << four << four;
    }
    void grid_order()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QStringList, setups);
        QFETCH(QStringList, expected);
        for (const QString& name : setups)
            write_setup(name);
        // An empty value must skip the parser, which throws on empty input. Such a row runs
        // without any preferences written by the test.
        if (!saved.isEmpty())
            write_prefs(Json{{"setup_order", Json::parse(saved.toStdString())}});
        auto window = open_library();
        QCOMPARE(card_names(*window), expected);
    }

    // The query is looked for anywhere in the whole file name, ignoring case, and the count line
    // covers only the setups that the search leaves in view.
    void search_data()
    {
        QTest::addColumn<QStringList>("setups");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("count");
        const QStringList races{"Night Race.txt", "other.txt", "race.txt"};
        QTest::newRow("upper case finds lower") << races << QStringList() << "RACE"
                                                << QStringList{"Night Race.txt", "race.txt"}
                                                << QString::fromUtf8("2 SETUPS  •  0 FAVORITES");
        // "ctxt" has no suffix and still matches, so this is a plain search for the characters and
        // not a test of the file type. "b.cfg" does not contain them.
        QTest::newRow("suffix is searched too")
            << QStringList{"a.txt", "b.cfg", "ctxt"} << QStringList() << "txt" << QStringList{"a.txt", "ctxt"}
            << QString::fromUtf8("2 SETUPS  •  0 FAVORITES");
        // Full case folding turns both the sharp s and "SS" into "ss". This row and the next check
        // it in both directions, since folding only one side would pass one of them and fail the
        // other.
        QTest::newRow("sharp s finds SS") << QStringList{"STRASSE.txt", "road.txt"} << QStringList()
                                          << QString::fromUtf8("Straße") << QStringList{"STRASSE.txt"}
                                          << QString::fromUtf8("1 SETUPS  •  0 FAVORITES");
        QTest::newRow("SS finds sharp s") << QStringList{QString::fromUtf8("Straße.txt"), "road.txt"} << QStringList()
                                          << "STRASSE" << QStringList{QString::fromUtf8("Straße.txt")}
                                          << QString::fromUtf8("1 SETUPS  •  0 FAVORITES");
        // With the blank trimmed off, the query would be "race" and would find "race.txt" as well.
        QTest::newRow("trailing blank is kept") << QStringList{"race day.txt", "race.txt"} << QStringList() << "race "
                                                << QStringList{"race day.txt"}
                                                << QString::fromUtf8("1 SETUPS  •  0 FAVORITES");
        // Four favourites are saved and two are counted: "b1.txt" is hidden by the search and
        // "gone.txt" has no file.
        QTest::newRow("hidden favourites not counted")
            << QStringList{"a1.txt", "a2.txt", "b1.txt"} << QStringList{"a1.txt", "a2.txt", "b1.txt", "gone.txt"}
            << "a" << QStringList{"a1.txt", "a2.txt"} << QString::fromUtf8("2 SETUPS  •  2 FAVORITES");
        QTest::newRow("empty query keeps all")
            << races << QStringList{"race.txt"} << "" << races << QString::fromUtf8("3 SETUPS  •  1 FAVORITES");
    }
    void search()
    {
        QFETCH(QStringList, setups);
        QFETCH(QStringList, favorites);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QString, count);
        for (const QString& name : setups)
            write_setup(name);
        // Made an array explicitly, because a default Json is null and a row without favourites
        // would then save null instead of an empty list.
        Json favs = Json::array();
        for (const QString& f : favorites)
            favs.push_back(f.toStdString());
        write_prefs(Json{{"favorites", favs}});
        auto window = open_library();
        window->search->setText(query); // each change redraws
        QCOMPARE(card_names(*window), expected);
        QCOMPARE(window->count->text(), count);
    }

    // The label takes the place of the cards in the grid and spans its columns, so the layout must
    // hold that one item and nothing else.
    void search_without_match_shows_the_empty_label()
    {
        for (int i = 0; i < 3; ++i)
            write_setup(QStringLiteral("s%1.txt").arg(i));
        auto window = open_library();
        render_at_width(*window, 1000); // two columns of cards
        window->search->setText(QStringLiteral("zzz"));
        QCOMPARE(window->count->text(), QString::fromUtf8("0 SETUPS  •  0 FAVORITES"));
        QCOMPARE(window->library_rows->count(), 1);
        auto* label = qobject_cast<QLabel*>(window->library_rows->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("No setups found. Create a setup or try another search."));
        int row, column, rows, columns;
        window->library_rows->getItemPosition(0, &row, &column, &rows, &columns);
        // Row 0, column 0, one row high and two columns wide: the label covers both columns that a
        // width of 1000 gives.
        QCOMPARE(QList<int>({row, column, rows, columns}), QList<int>({0, 0, 1, 2}));
        QCOMPARE(window->search->text(), QStringLiteral("zzz")); // the search stays as typed
    }

    // The rule changes at 760 and at 1330. Each limit is tested with the width just below it, and
    // one width further inside is added for two and for three columns.
    void columns_follow_the_viewport_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rule");    // the columns the width rule gives
        QTest::newRow("759") << 759 << 1;
        QTest::newRow("760") << 760 << 2;
        QTest::newRow("1000") << 1000 << 2;
        QTest::newRow("1329") << 1329 << 2;
        QTest::newRow("1330") << 1330 << 3;
        QTest::newRow("1600") << 1600 << 3;
    }
    // Checks the width rule by itself first, then the grid that a real window builds, where the
    // width of a card can bring the number of columns down further.
    void columns_follow_the_viewport_width()
    {
        QFETCH(int, width);
        QFETCH(int, rule);
        QCOMPARE(Rigbay::library_columns_for_width(width), rule);
        for (int i = 0; i < 7; ++i)
            write_setup(QStringLiteral("s%1.txt").arg(i));
        auto window = open_library();
        render_at_width(*window, width);
        // Confirms that render_at_width got there; the calculation below is worthless for any
        // other width.
        QCOMPARE(window->library_scroll->viewport()->width(), width);
        // The rule's columns, fewer where that many whole cards (as wide as the fonts make them)
        // do not fit beside each other.
        const QMargins m = window->library_rows->contentsMargins();
        const int room = width - m.left() - m.right();
        // The minimum width depends on the fonts of the machine, so it is measured on a real card
        // and not written down as a number.
        const int card = cards(*window).value(0)->minimumSizeHint().width();
        const int gap = window->library_rows->horizontalSpacing();
        // A row of n cards has n - 1 gaps. With cards 400 wide, gaps of 10 and room for 1200,
        // three need 1220 and do not fit, while two need 810 and do.
        auto fit = [&](int n) { return n * card + (n - 1) * gap <= room; };
        int columns = rule;
        // Stops at one column even if a single card is wider than the room.
        while (columns > 1 && !fit(columns))
            --columns;
        QCOMPARE(window->_library_columns, std::optional<int>(columns));
        // All three possible columns are checked, because a column that is not used must have no
        // stretch; otherwise it would take a share of the width while empty.
        for (int c = 0; c < 3; ++c)
            QCOMPARE(window->library_rows->columnStretch(c), c < columns ? 1 : 0);
        // Row by row, left to right: the seventh card starts a row of its own in three columns.
        int row, column, rows, spans;
        window->library_rows->getItemPosition(6, &row, &column, &rows, &spans);
        // Index 6 is the seventh card: row 2, column 0 in three columns, row 3, column 0 in two,
        // and row 6 in one.
        QCOMPARE(QList<int>({row, column}), QList<int>({6 / columns, 6 % columns}));
    }

    // A missing bike reads "Unknown bike" but an empty one stays empty, while a graphics or gear
    // value reads "None" in both cases. Graphics and gear are cut to 45 characters; the bike's
    // name is kept whole.
    void card_shows_the_record_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        const QString none = QStringLiteral("None");
        const QString long_bike = QString(80, QLatin1Char('b'));
        const QString sixty(60, QLatin1Char('g'));
        // Each of these characters takes two UTF-16 units. Cutting to 45 units would leave 22 of
        // them and half of another, so the expected text has 45 whole ones, which is 90 units.
        const QString wide = QString::fromUtf8("😀").repeated(60); // outside the BMP: cut by code points
        QTest::newRow("no keys") << QByteArray("name=x\n")
                                 << QStringList{"BIKE:  Unknown bike", "GRAPHICS:  None", "GEAR:  None"};
        QTest::newRow("empty values") << QByteArray("bike=\nbike_texture=\nrider_texture=\n")
                                      << QStringList{"BIKE:  ", "GRAPHICS:  None", "GEAR:  None"};
        QTest::newRow("long values") << ("bike=" + long_bike.toUtf8() + "\nbike_texture=" + sixty.toUtf8() +
                                         "\nrider_texture=" + wide.toUtf8() + "\n")
                                     << QStringList{"BIKE:  " + long_bike, "GRAPHICS:  " + sixty.left(45),
                                                    "GEAR:  " + QString::fromUtf8("😀").repeated(45)};
    }
    void card_shows_the_record()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        write_setup(QStringLiteral("one.txt"), text);
        auto window = open_library();
        QCOMPARE(detail_texts(cards(*window).value(0)), lines);
    }

    // The title drops a .txt suffix in any letter case and keeps any other, so "race.TXT" and
    // "race" share the title "race". The favourite is matched by file name, and only the second of
    // them is marked as saved.
    void card_titles_and_buttons()
    {
        for (const char* name : {"race.TXT", "race.cfg", "race", "a.b.txt"})
            write_setup(QString::fromUtf8(name));
        write_prefs(Json{{"favorites", {"race"}}});
        auto window = open_library();
        // Heights and photo sizes are compared below, so the layout has to have run.
        settle();
        QStringList titles;
        for (DroppableSetupCard* card : cards(*window)) {
            titles.append(card->findChild<QLabel*>(QStringLiteral("cardTitle"))->text());
            const bool favourite = card->setup_name == QLatin1String("race");
            QPushButton* fav = card_button(card, favourite ? QStringLiteral("★ SAVED") : QStringLiteral("☆ FAVORITE"));
            QVERIFY2(fav, qPrintable(card->setup_name));
            QCOMPARE(fav->property("kind").toString(), QStringLiteral("small"));
            QCOMPARE(card_button(card, QStringLiteral("COPY"))->property("kind").toString(), QStringLiteral("small"));
            QCOMPARE(card_button(card, QStringLiteral("DELETE"))->property("kind").toString(), QStringLiteral("small"));
            QCOMPARE(card->objectName(), QStringLiteral("setupCard"));
            // The tests with 1,000 setups work out row positions from this same fixed height.
            QCOMPARE(card->height(), 205);
            QCOMPARE(card_photo(card)->size(), QSize(122, 96));
        }
        QCOMPARE(titles, QStringList({"a.b", "race", "race.cfg", "race"}));
    }

    // The selected card differs in three ways: its "selected" property, a disabled button reading
    // ACTIVE, and a badge that the other card does not have at all.
    void selected_card_is_marked()
    {
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        // Sets the window's field directly, which redraws nothing, hence the explicit render.
        window->current = setup_path(QStringLiteral("b.txt"));
        window->render_setups();
        settle();
        for (DroppableSetupCard* card : cards(*window)) {
            const bool selected = card->setup_name == QLatin1String("b.txt");
            QCOMPARE(card->property("selected").toBool(), selected);
            QPushButton* select = card_button(card, selected ? QStringLiteral("ACTIVE") : QStringLiteral("SELECT"));
            QVERIFY(select);
            QCOMPARE(select->isEnabled(), !selected);
            QCOMPARE(select->property("kind").toString(), QStringLiteral("select"));
            // Found by object name, since the badge and the select button of this card both read
            // ACTIVE.
            QLabel* badge = card->findChild<QLabel*>(QStringLiteral("activeBadge"));
            QCOMPARE(badge != nullptr, selected);
            if (badge) {
                // The badge comes after the drag handle in the title row.
                auto* handle = card->findChild<SetupDragHandle*>();
                QVERIFY(handle->geometry().right() < badge->geometry().left());
                QCOMPARE(badge->text(), QStringLiteral("ACTIVE"));
            }
        }
    }

    // Files that disappear behind the window's back must give a card with default texts, not the
    // values read earlier and not a message to the user.
    void unreadable_setup_gives_an_empty_record()
    {
        write_setup(QStringLiteral("gone.txt"), "bike=yz250\n");
        write_setup(QStringLiteral("now_a_folder.txt"), "bike=yz250\n");
        write_setup(QStringLiteral("fine.txt"), "bike=kx450\nbike_texture=red\n");
        auto window = open_library();
        QVERIFY(QFile::remove(setup_path(QStringLiteral("gone.txt"))));
        QVERIFY(QFile::remove(setup_path(QStringLiteral("now_a_folder.txt"))));
        // The path exists again, but as a folder, so a check that something is there would pass
        // while reading it as a file cannot work.
        QVERIFY(QDir().mkpath(setup_path(QStringLiteral("now_a_folder.txt"))));
        window->render_setups(); // a render never relists: the vanished files keep their cards
        const QStringList empty{"BIKE:  Unknown bike", "GRAPHICS:  None", "GEAR:  None"};
        QCOMPARE(detail_texts(card_named(*window, QStringLiteral("gone.txt"))), empty);
        QCOMPARE(detail_texts(card_named(*window, QStringLiteral("now_a_folder.txt"))), empty);
        QCOMPARE(detail_texts(card_named(*window, QStringLiteral("fine.txt"))),
                 QStringList({"BIKE:  kx450", "GRAPHICS:  red", "GEAR:  None"}));
        // The failed readings showed the user nothing.
        QVERIFY(fixture.seam->shown.isEmpty());
        // Listing again drops both cards: one path is gone and the other is no longer a file.
        window->refresh_setups();
        QCOMPARE(card_names(*window), QStringList({"fine.txt"}));
    }

    // click() runs the handler before it returns, and the handler redraws the grid. Deleting the
    // old card at once would destroy the button whose click is still being handled, so the card
    // may only leave the grid now and be deleted later.
    void rebuild_inside_a_cards_own_handler()
    {
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        // A QPointer turns null when its object is deleted, which is how the test can tell a
        // replaced card from a living one.
        QPointer<DroppableSetupCard> old = card_named(*window, QStringLiteral("a.txt"));
        card_button(old, QStringLiteral("☆ FAVORITE"))->click();
        QVERIFY(old); // still alive until the event loop runs
        // The old card is out of the grid although its object still exists.
        QVERIFY(!cards(*window).contains(old.data()));
        settle();
        QVERIFY(!old);
        QVERIFY(card_button(card_named(*window, QStringLiteral("a.txt")), QStringLiteral("★ SAVED")));
        QCOMPARE(window->count->text(), QString::fromUtf8("2 SETUPS  •  1 FAVORITES"));
        // The card is looked up again because the first one is gone. The second click takes the
        // favourite back.
        card_button(card_named(*window, QStringLiteral("a.txt")), QStringLiteral("★ SAVED"))->click();
        settle();
        QVERIFY(card_button(card_named(*window, QStringLiteral("a.txt")), QStringLiteral("☆ FAVORITE")));
        QCOMPARE(window->count->text(), QString::fromUtf8("2 SETUPS  •  0 FAVORITES"));
    }

    // A card is kept as long as its own content is unchanged, even if its place in the grid
    // changes. Edited values, the favourite mark and the selected state are part of that content.
    void cards_are_rebuilt_only_when_what_they_show_changes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QStringList>("details"); // of a.txt's card afterwards
        const QStringList plain{"BIKE:  rm-z450", "GRAPHICS:  None", "GEAR:  None"};
        QTest::newRow("nothing") << "nothing" << false << plain;
        QTest::newRow("search keeps it") << "search" << false << plain;
        QTest::newRow("saved order") << "order" << false << plain;
        QTest::newRow("file edited") << "edit" << true << QStringList{"BIKE:  kx250", "GRAPHICS:  None", "GEAR:  None"};
        QTest::newRow("favourite") << "favourite" << true << plain;
        QTest::newRow("opened in the editor") << "current" << true << plain;
    }
    // Makes one change, redraws, and compares the identity of a.txt's card before and after.
    void cards_are_rebuilt_only_when_what_they_show_changes()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        QFETCH(QStringList, details);
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        QPointer<DroppableSetupCard> before = card_named(*window, QStringLiteral("a.txt"));
        // "A" still matches "a.txt", so its card stays in view while the one for "b.txt" is left
        // out.
        if (change == QLatin1String("search"))
            window->search->setText(QStringLiteral("A"));
        // This and the favourite below are set in the window's preferences in memory; nothing is
        // written to disk, and the render has to pick them up from there.
        if (change == QLatin1String("order"))
            window->prefs["setup_order"] = {"b.txt", "a.txt"};
        if (change == QLatin1String("edit"))
            write_setup(QStringLiteral("a.txt"), "bike=kx250\n");
        if (change == QLatin1String("favourite"))
            window->prefs["favorites"] = {"a.txt"};
        if (change == QLatin1String("current"))
            window->current = setup_path(QStringLiteral("a.txt"));
        window->render_setups();
        settle();
        DroppableSetupCard* after = card_named(*window, QStringLiteral("a.txt"));
        QCOMPARE(after != before.data(), rebuilt);
        QCOMPARE(!before, rebuilt); // a replaced card is deleted by the event loop
        QCOMPARE(detail_texts(after), details);
        QVERIFY(after->isVisible());
        QCOMPARE(card_names(*window).size(), change == QLatin1String("search") ? 1 : 2);
    }

    // A card that the search leaves out is hidden and kept, so clearing the search brings back the
    // same object. Only a setup missing from a new listing has its card deleted.
    void cards_left_out_come_back_and_vanished_ones_go()
    {
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        QPointer<DroppableSetupCard> b = card_named(*window, QStringLiteral("b.txt"));
        window->search->setText(QStringLiteral("a"));
        settle();
        QVERIFY(b && !b->isVisible());
        QCOMPARE(card_names(*window), QStringList({"a.txt"}));
        window->search->clear();
        settle();
        // The same object as before the search, not a new card with equal content.
        QCOMPARE(card_named(*window, QStringLiteral("b.txt")), b.data());
        QVERIFY(b->isVisible());
        QVERIFY(QFile::remove(setup_path(QStringLiteral("b.txt"))));
        window->refresh_setups();
        settle();
        QVERIFY(!b);
        QCOMPARE(card_names(*window), QStringList({"a.txt"}));
    }

    // ---- large libraries: cards only for the rows in reach ----

    void a_thousand_setups_build_only_a_few_screens_of_cards()
    {
        // Padding to four digits makes the order by name the same as the order by number, so s0000
        // is first and s0999 last.
        for (int i = 0; i < 1000; ++i)
            write_setup(QStringLiteral("s%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        auto window = open_library();
        settle();
        QCOMPARE(window->count->text(), QString::fromUtf8("1000 SETUPS  •  0 FAVORITES"));
        const int columns = *window->_library_columns;
        // The distance from the top of one row to the top of the next: a card's fixed height and
        // the gap below it.
        const int pitch = 205 + window->library_rows->verticalSpacing();
        // The division gives the whole rows that fit, and one is added for a row that is only
        // partly in view.
        const int screen_rows = window->library_scroll->viewport()->height() / pitch + 1;
        // Counts every card object below the library's body, hidden ones included, so cards that
        // were kept but not shown cannot slip past the limit.
        const auto alive = [&] { return window->library_body->findChildren<DroppableSetupCard*>().size(); };
        // The limit is four screens of cards. With a pitch of 215, a view 800 high and two
        // columns, that is 4 rows a screen and at most 32 cards, far from 1,000.
        QVERIFY2(alive() <= 4 * screen_rows * columns, qPrintable(QString::number(alive())));
        QCOMPARE(card_names(*window).value(0), QStringLiteral("s0000.txt"));

        // The grid is as tall as with every card in it, so the scroll bar tells the truth.
        const int rows = (1000 + columns - 1) / columns;
        const QMargins m = window->library_rows->contentsMargins();
        // Every row brings its gap with it in the pitch, but there is none below the last row, so
        // one gap is taken off again.
        QCOMPARE(window->library_body->height(), m.top() + rows * pitch - window->library_rows->verticalSpacing() + m.bottom());

        // Scrolling through the whole library keeps the number of cards bounded.
        QScrollBar* bar = window->library_scroll->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            // Events run at every stop, so that each page really builds its cards before the next
            // one comes into view.
            settle();
        }
        QVERIFY2(alive() <= 4 * screen_rows * columns, qPrintable(QString::number(alive())));
    }

    // Cards are built only near the view, so the last one has to be complete, in the right place
    // and usable once the bar reaches the end.
    void scrolling_to_the_end_shows_the_last_card_working()
    {
        for (int i = 0; i < 1000; ++i)
            write_setup(QStringLiteral("s%1.txt").arg(i, 4, 10, QLatin1Char('0')), "bike=kx450\nbike_texture=red\n");
        auto window = open_library();
        QScrollBar* bar = window->library_scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        DroppableSetupCard* last = card_named(*window, QStringLiteral("s0999.txt"));
        QVERIFY(last);
        QVERIFY(last->isVisible());
        QCOMPARE(detail_texts(last), QStringList({"BIKE:  kx450", "GRAPHICS:  red", "GEAR:  None"}));
        // In its row's place, and inside the view.
        const int columns = *window->_library_columns;
        const int pitch = 205 + window->library_rows->verticalSpacing();
        // Index 999 is in row 333 with three columns and in row 499 with two. The position counts
        // from the top of the whole body, not from the view.
        QCOMPARE(last->y(), window->library_rows->contentsMargins().top() + (999 / columns) * pitch);
        const QRect in_view(last->mapTo(window->library_scroll->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(window->library_scroll->viewport()->rect().contains(in_view));

        card_button(last, QStringLiteral("☆ FAVORITE"))->click();
        settle();
        QCOMPARE(json_strings(prefs_on_disk()["favorites"]), QStringList({"s0999.txt"}));
        // The favourite replaced the card, so it is looked up by name again instead of going
        // through the old pointer.
        QVERIFY(card_button(card_named(*window, QStringLiteral("s0999.txt")), QStringLiteral("★ SAVED")));
        QCOMPARE(window->count->text(), QString::fromUtf8("1000 SETUPS  •  1 FAVORITES"));
        QCOMPARE(bar->value(), bar->maximum()); // the redraw kept the place

        bar->setValue(0);
        settle();
        QCOMPARE(card_names(*window).value(0), QStringLiteral("s0000.txt"));
        // Back at the top, the last row is out of reach and its card is no longer in the grid.
        QVERIFY(!card_named(*window, QStringLiteral("s0999.txt")));
    }

    // Every file is needed twice at start-up, for the cards and for the catalogue, so a count of
    // 40 shows that the second use takes the values already read.
    void start_up_reads_each_setup_once()
    {
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            write_setup(name, "bike=kx450\n");
            // Not written just now: a file changed within the last moments is read again.
            QFile file(setup_path(name));
            // Opened for reading and writing because opening for writing alone would empty the
            // file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        Rigbay window;
        // The cards in reach and the content catalogue share one reading of each file.
        QCOMPARE(window._setup_values.reads(), quint64(40));
        // The value can be found in the catalogue, so the catalogue did take in the setups and the
        // count above covers that work as well.
        QVERIFY(window.content.at(QStringLiteral("bike")).contains(QStringLiteral("kx450")));
    }

    // Long values and names: every text is cut to its card, the columns stay alike and every
    // button stays in view, from the smallest window to a large screen, with 1 or 1,000 setups.
    void long_texts_are_cut_and_buttons_stay_in_view_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("setups");
        QTest::newRow("smallest window") << QSize(900, 620) << 1;
        QTest::newRow("smallest window, 1,000 setups") << QSize(900, 620) << 1000;
        QTest::newRow("three columns, 1,000 setups") << QSize(1600, 900) << 1000;
        QTest::newRow("large screen, 1,000 setups") << QSize(1920, 1080) << 1000;
    }
    // Goes through the cards in the grid and compares rectangles: buttons against the view, labels
    // against their card, and the drawn text against its label.
    void long_texts_are_cut_and_buttons_stay_in_view()
    {
        QFETCH(QSize, size);
        QFETCH(int, setups);
        const QByteArray name = "star_racing_yamaha_2019_anaheim_one_edition_";
        // With 1,000 setups every second one gets this as its bike. The row with a single setup
        // uses only the shorter name.
        const QByteArray huge(200000, 'x'); // no break anywhere
        for (int i = 0; i < setups; ++i)
            write_setup(QString::fromLatin1(name + QByteArray::number(i) + ".txt"),
                        "bike=" + (i % 2 ? huge : name) + "\nbike_texture=" + name + name + "\nrider_texture=" + name + "\n");
        auto window = open_library();
        window->resize(size);
        settle();
        window->render_setups();
        settle();
        QWidget* view = window->library_scroll->viewport();
        QCOMPARE(window->library_body->width(), view->width()); // never wider than its view
        QSet<int> widths;
        for (DroppableSetupCard* card : cards(*window)) {
            // Recorded before the check below skips anything, so the comparison of widths at the
            // end includes cards that are only partly in view.
            widths.insert(card->width());
            const QPoint at = card->mapTo(view, QPoint(0, 0));
            // A button of such a card may lie outside the view simply because of the scroll
            // position, which says nothing about the layout.
            if (at.y() < 0 || at.y() + card->height() > view->height())
                continue; // only partly scrolled into view
            for (QPushButton* b : card->findChildren<QPushButton*>()) {
                const QRect r(b->mapTo(view, QPoint(0, 0)), b->size());
                QVERIFY2(view->rect().contains(r), qPrintable(card->setup_name + QLatin1Char(' ') + b->text()));
            }
            for (ElidedLabel* label : card->findChildren<ElidedLabel*>()) {
                const QRect r(label->mapTo(card, QPoint(0, 0)), label->size());
                QVERIFY(card->rect().contains(r));
                // Measured with the label's own font: what is drawn, with its ellipsis, must fit
                // inside the label.
                QVERIFY(label->fontMetrics().horizontalAdvance(label->shown_text()) <= label->contentsRect().width());
                // Up to 80 characters the tool tip is the text itself. A longer one goes through
                // tool_tip_text, which breaks it into lines and limits their number.
                if (label->text().size() <= 80)
                    QCOMPARE(label->toolTip(), plain_tool_tip(label->text())); // the whole text on hovering
                else
                    QCOMPARE(label->toolTip(), plain_tool_tip(tool_tip_text(label->text())));
            }
            auto* title = card->findChild<ElidedLabel*>(QStringLiteral("cardTitle"));
            // The name is too long for the title even on the large screen, so each title checked
            // here must end in an ellipsis.
            QVERIFY(title->shown_text().endsWith(QChar(0x2026)));
            QCOMPARE(card->height(), 205);
        }
        // Columns of one width, give or take the pixel that sharing the width out leaves over.
        QVERIFY2(*std::max_element(widths.cbegin(), widths.cend()) - *std::min_element(widths.cbegin(), widths.cend()) <= 1,
                 qPrintable(QString::number(widths.size())));
    }

    // Lines break after 80 units and the tip ends after 40 lines.
    void tool_tips_of_any_length_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        const QString line(80, QLatin1Char('a'));
        QTest::newRow("short") << "kx450" << "kx450";
        QTest::newRow("one line") << line << line;
        // 161 characters become lines of 80, 80 and 1.
        QTest::newRow("broken into lines") << line + line + "b" << line + "\n" + line + "\nb";
        // The ellipsis follows the fortieth line directly and gets no line of its own.
        QTest::newRow("cut after forty lines") << line.repeated(41) << QStringList(40, line).join('\n') + QChar(0x2026);
        // Counted in UTF-16 units, 40 of these fill a line of 80 and the last one moves to the
        // next. Counted by code points, all 41 would have stayed on one line.
        const QString smiles = QString::fromUtf8("😀").repeated(41); // 82 units: a pair is never split
        QTest::newRow("surrogate pairs kept whole")
            << smiles << QString::fromUtf8("😀").repeated(40) + "\n" + QString::fromUtf8("😀");
    }
    void tool_tips_of_any_length()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QCOMPARE(tool_tip_text(text), tip);
    }

    // ---- drag and drop, with synthetic events ----

    void card_highlights_only_for_setups()
    {
        // No callback is needed, since this test only enters and leaves and never drops.
        DroppableSetupCard card(QStringLiteral("b.txt"), nullptr);
        // The highlight's style rule selects by this name, and a card made outside the library has
        // to be given it by hand.
        card.setObjectName(QStringLiteral("setupCard"));
        const auto setup = setup_payload("a.txt");
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, setup.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&card, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(card.property("dragTarget").toBool(), true);
        QCOMPARE(card.styleSheet(),
                 QStringLiteral("QFrame#setupCard { border: 2px dashed #168BFA; background-color: #22344A; }"));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&card, &leave);
        QCOMPARE(card.property("dragTarget").toBool(), false);
        QCOMPARE(card.styleSheet(), QString());

        // The same name as plain text: the type of the data decides, not its content.
        QMimeData text;
        text.setText(QStringLiteral("a.txt"));
        QDragEnterEvent foreign(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&card, &foreign);
        QVERIFY(!foreign.isAccepted());
        QCOMPARE(card.property("dragTarget").toBool(), false);
        QCOMPARE(card.styleSheet(), QString());
    }

    // Accepting a drop and reporting it are separate: a card dropped on itself is accepted but not
    // reported. Data of another type or with broken UTF-8 is refused.
    void card_reports_drops_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("reported"); // (dragged, own) or nothing
        const QByteArray setup(SETUP_MIME_TYPE);
        QTest::newRow("another setup") << setup << QByteArray("a.txt") << true << QStringList{"a.txt", "b.txt"};
        QTest::newRow("itself") << setup << QByteArray("b.txt") << true << QStringList();
        QTest::newRow("non-ASCII name") << setup << QString::fromUtf8("Ünïcödé 雪.txt").toUtf8() << true
                                        << QStringList{QString::fromUtf8("Ünïcödé 雪.txt"), "b.txt"};
        // Dropping the mark while decoding would turn this name into the card's own "b.txt", and
        // nothing would be reported. The literal is in two parts because the "b" would otherwise
        // be read as another digit of the hexadecimal escape.
        QTest::newRow("byte-order mark kept") << setup << QByteArray("\xEF\xBB\xBF"
                                                                     "b.txt")
                                              << true << QStringList{QChar(0xFEFF) + QStringLiteral("b.txt"), "b.txt"};
        // The byte 0xFF cannot occur in UTF-8, and the next row ends in the middle of a two-byte
        // character. Both are refused instead of being passed on with replacement characters.
        QTest::newRow("not UTF-8") << setup << QByteArray("a\xff.txt") << false << QStringList();
        QTest::newRow("cut-off UTF-8") << setup << QByteArray("a\xc3") << false << QStringList();
        QTest::newRow("foreign type") << QByteArray("text/plain") << QByteArray("a.txt") << false << QStringList();
    }
    void card_reports_drops()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, payload);
        QFETCH(bool, accepted);
        QFETCH(QStringList, reported);
        QStringList calls;
        DroppableSetupCard card(QStringLiteral("b.txt"), [&](const QString& dragged, const QString& own) {
            calls << dragged << own;
        });
        QMimeData data;
        data.setData(QString::fromLatin1(format), payload);
        // Set by hand because no drag-enter event comes first. Without it, the last check would
        // pass even if the drop never cleared the mark.
        card.setProperty("dragTarget", true);
        QCOMPARE(drop_on(&card, &data), accepted);
        QCOMPARE(calls, reported);
        QCOMPARE(card.property("dragTarget").toBool(), false);
    }

    // Follows the recorded press position through a right-button drag, a move one pixel short, a
    // move of exactly the distance, and further moves with the button still held.
    void drag_starts_at_the_start_drag_distance()
    {
        DroppableSetupCard card(QStringLiteral("Ünï.txt"), nullptr);
        auto* handle = new SetupDragHandle(QString::fromUtf8("Ünï.txt"), &card);
        QCOMPARE(handle->text(), QString::fromUtf8("◢"));
        QCOMPARE(handle->size(), QSize(28, 28));
        card.resize(300, 205);
        card.show();
        const int distance = QApplication::startDragDistance();
        // "button" is the one that caused the event and "held" are those still down afterwards, so
        // a move has no button of its own and a release holds none.
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        // Drags are created as children of the handle, so its children show how many were started.
        const auto drags = [&] { return handle->findChildren<QDrag*>().size(); };

        // Only the left button records a press, so even a move far beyond the distance starts
        // nothing.
        send(QEvent::MouseButtonPress, {2, 2}, Qt::RightButton, Qt::RightButton);
        QVERIFY(!handle->_press);
        send(QEvent::MouseMove, {2 + 3 * distance, 2}, Qt::NoButton, Qt::RightButton);
        QCOMPARE(drags(), 0);
        send(QEvent::MouseButtonRelease, {2, 2}, Qt::RightButton, Qt::NoButton);

        send(QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(handle->_press, std::optional<QPoint>(QPoint(2, 2)));
        // The distance is the sum of the horizontal and the vertical way from the press at (2, 2).
        // With a start distance of 10 this move goes to (10, 3), which is 8 + 1 = 9; the next goes
        // to (11, 3), which is 9 + 1 = 10.
        send(QEvent::MouseMove, {2 + distance - 2, 3}, Qt::NoButton, Qt::LeftButton); // one short
        QVERIFY(handle->_press);
        QCOMPARE(drags(), 0);
        send(QEvent::MouseMove, {2 + distance - 1, 3}, Qt::NoButton, Qt::LeftButton); // exactly the distance
        // Starting the drag clears the press, which is what keeps later moves of the same gesture
        // from starting another.
        QVERIFY(!handle->_press);
        QCOMPARE(drags(), 1);
        QDrag* drag = handle->findChild<QDrag*>();
        // Only the setup type is offered, so the drag carries no plain text that other targets
        // could take.
        QCOMPARE(drag->mimeData()->formats(), QStringList({SETUP_MIME_TYPE}));
        QCOMPARE(drag->mimeData()->data(QLatin1String(SETUP_MIME_TYPE)), QString::fromUtf8("Ünï.txt").toUtf8());
        QVERIFY(!drag->pixmap().isNull());
        QCOMPARE(handle->cursor().shape(), Qt::OpenHandCursor);
        // Still holding the button: no second drag until the next press.
        send(QEvent::MouseMove, {2 + 5 * distance, 3}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(drags(), 1);
        send(QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!handle->_press);
    }

    // The two cards trade places and the others stay. Moving a.txt in front of c.txt instead would
    // have given b, a, c, d.
    void dropping_one_card_on_another_swaps_them()
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            write_setup(QString::fromUtf8(name));
        auto window = open_library();
        const auto payload = setup_payload("a.txt");
        QVERIFY(drop_on(card_named(*window, QStringLiteral("c.txt")), payload.get()));
        settle();
        QCOMPARE(card_names(*window), QStringList({"c.txt", "b.txt", "a.txt", "d.txt"}));
        // The whole order is saved, including the setups that did not move.
        QCOMPARE(json_strings(prefs_on_disk()["setup_order"]), QStringList({"c.txt", "b.txt", "a.txt", "d.txt"}));
        QCOMPARE(window->status->text(), QStringLiteral("Swapped a.txt with c.txt"));
    }

    void drops_that_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("on itself") << QByteArray(SETUP_MIME_TYPE) << QByteArray("b.txt");
        QTest::newRow("foreign type") << QByteArray("text/plain") << QByteArray("a.txt");
        // A valid payload that the card itself has no reason to refuse; it is the window that
        // knows no setup of this name.
        QTest::newRow("unlisted name") << QByteArray(SETUP_MIME_TYPE) << QByteArray("elsewhere.txt");
    }
    void drops_that_change_nothing()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, payload);
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        // Preferences and status are recorded after the window has opened, so whatever opening
        // does to them is not taken for an effect of the drop.
        const QByteArray prefs_before = read_file(locations().PREFS);
        const QString status_before = window->status->text();
        QPointer<DroppableSetupCard> target = card_named(*window, QStringLiteral("b.txt"));
        QMimeData data;
        data.setData(QString::fromLatin1(format), payload);
        // The result is ignored because it differs between the rows: a drop on itself is accepted,
        // a foreign type is refused.
        drop_on(target, &data);
        settle();
        QVERIFY(target); // not redrawn
        QCOMPARE(read_file(locations().PREFS), prefs_before);
        QCOMPARE(window->status->text(), status_before);
        QCOMPARE(card_names(*window), QStringList({"a.txt", "b.txt"}));
    }
};

// Supplies main() with the application object that the widgets need. The include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
