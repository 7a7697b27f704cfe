// The saved library order (a swap per drop) and the favourites, as they reach the preferences
// file and outlast a restart.

#include "library_testkit.h"

#include <QDir>

using Json = nlohmann::ordered_json;

// The tests write the setup files, and a preferences file where one is needed, before the window
// opens, because the window takes its starting order and favourites from them. They then call
// move_setup() or toggle_favorite(), or drop and click on the cards, and compare the stored JSON
// with the cards shown. Qt Test pairs a slot with the _data slot of the same name and runs it once
// per row, with init() and cleanup() around each row.
class TestLibraryOrder : public QObject {
    Q_OBJECT
    LibraryFixture fixture;

private slots:
    void init() { fixture.start(); }
    void cleanup()
    {
        QVERIFY(fixture.seam->shown.isEmpty()); // neither operation ever shows anything
        fixture.finish();
    }

    void swap_data()
    {
        QTest::addColumn<QByteArray>("saved"); // JSON of "setup_order", empty for none
        QTest::addColumn<QStringList>("setups");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("stored");
        const QStringList abc{"A.txt", "b.txt", "c.txt"};
        // A drop exchanges the two places and leaves the cards between them alone: A on c turns A,
        // b, c into c, b, A. Inserting A at the place of c would give b, c, A instead.
        QTest::newRow("first on last") << QByteArray() << abc << "A.txt"
                                       << "c.txt" << QStringList{"c.txt", "b.txt", "A.txt"};
        QTest::newRow("last on first") << QByteArray() << abc << "c.txt"
                                       << "A.txt" << QStringList{"c.txt", "b.txt", "A.txt"};
        QTest::newRow("neighbours") << QByteArray() << abc << "b.txt"
                                    << "A.txt" << QStringList{"b.txt", "A.txt", "c.txt"};
        // The shown order is c, a, because gone.txt has no file and a.txt, missing from the saved
        // list, follows it. The swap gives a, c, and the stored list no longer holds gone.txt.
        QTest::newRow("gone names dropped") << QByteArray(R"(["gone.txt","c.txt"])") << QStringList{"a.txt", "c.txt"}
                                            << "a.txt"
                                            << "c.txt" << QStringList{"a.txt", "c.txt"};
        // The saved list names c alone, so the window shows c, A, b. Swapping c with b gives b, A,
        // c, and the file now lists the complete order.
        QTest::newRow("missing names appended") << QByteArray(R"(["c.txt"])") << abc << "c.txt"
                                                << "b.txt" << QStringList{"b.txt", "A.txt", "c.txt"};
        // The grid shows a twice-listed name at its last place; the swap works on that order.
        QTest::newRow("twice listed") << QByteArray(R"(["a.txt","b.txt","a.txt"])") << QStringList{"a.txt", "b.txt"}
                                      << "b.txt"
                                      << "a.txt" << QStringList{"a.txt", "b.txt"};
        // A saved value that is no array counts as no saved order, so the swap starts from A, b, c
        // and replaces the object with a proper list.
        QTest::newRow("not a list") << QByteArray(R"({"a":1})") << abc << "A.txt"
                                    << "b.txt" << QStringList{"b.txt", "A.txt", "c.txt"};
    }
    void swap()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QStringList, setups);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, stored);
        for (const QString& name : setups)
            write_setup(name);
        if (!saved.isEmpty())
            write_prefs(Json{{"accent", "#FFFFFF"}, {"setup_order", Json::parse(saved.toStdString())}});
        auto window = open_library();
        window->move_setup(dragged, target);
        // The file is read straight after move_setup(), before settle(), so the write has to
        // happen inside the call and not in a later event.
        const Json on_disk = prefs_on_disk();
        QCOMPARE(json_strings(on_disk["setup_order"]), stored);
        if (!saved.isEmpty())
            QCOMPARE(on_disk["accent"], Json("#FFFFFF")); // the rest of the file is kept
        settle();
        QCOMPARE(card_names(*window), stored);
        QCOMPARE(window->status->text(), QStringLiteral("Swapped %1 with %2").arg(dragged, target));
    }

    void swap_refusals_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::newRow("same name") << "a.txt"
                                   << "a.txt";
        QTest::newRow("dragged not listed") << "other.txt"
                                            << "a.txt";
        QTest::newRow("target not listed") << "a.txt"
                                           << "other.txt";
        // Names are compared exactly: A.txt is not the listed a.txt, even on a system whose file
        // names ignore case.
        QTest::newRow("letter case differs") << "A.txt"
                                             << "b.txt";
    }
    void swap_refusals()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        // Opening the library must not write preferences by itself, otherwise the same check after
        // move_setup() would prove nothing.
        QVERIFY(!QFileInfo::exists(locations().PREFS));
        const QString status_before = window->status->text();
        window->move_setup(dragged, target);
        QVERIFY(!QFileInfo::exists(locations().PREFS));
        QVERIFY(!window->prefs.contains("setup_order"));
        QCOMPARE(window->status->text(), status_before);
    }

    void swapping_twice_restores_the_order()
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            write_setup(QString::fromLatin1(name));
        write_prefs(Json{{"setup_order", {"d.txt"}}});
        auto window = open_library();
        const QStringList before = card_names(*window);
        QCOMPARE(before, QStringList({"d.txt", "a.txt", "b.txt", "c.txt"}));
        // The first swap turns d, a, b, c into d, c, b, a, and the second takes the same two names
        // back to their places. The calls keep the same arguments because a swap goes by name, not
        // by position.
        window->move_setup(QStringLiteral("a.txt"), QStringLiteral("c.txt"));
        window->move_setup(QStringLiteral("a.txt"), QStringLiteral("c.txt"));
        QCOMPARE(card_names(*window), before);
        QCOMPARE(json_strings(prefs_on_disk()["setup_order"]), before); // now stored in full
    }

    void swap_ignores_the_search_filter()
    {
        for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt"})
            write_setup(QString::fromLatin1(name));
        auto window = open_library();
        window->search->setText(QStringLiteral("l")); // hides beta and gamma
        QCOMPARE(card_names(*window), QStringList({"alpha.txt", "delta.txt"}));
        // The full order is alpha, beta, delta, gamma. The swap exchanges alpha and delta in that
        // list, so the hidden beta and gamma keep their second and fourth places although the grid
        // shows two cards.
        window->move_setup(QStringLiteral("alpha.txt"), QStringLiteral("delta.txt"));
        QCOMPARE(json_strings(prefs_on_disk()["setup_order"]),
                 QStringList({"delta.txt", "beta.txt", "alpha.txt", "gamma.txt"}));
        QCOMPARE(card_names(*window), QStringList({"delta.txt", "alpha.txt"}));
    }

    void failed_write_ends_quietly()
    {
        write_setup(QStringLiteral("a.txt"));
        write_setup(QStringLiteral("b.txt"));
        auto window = open_library();
        // The folder is made after the window has opened, so the window starts with no saved
        // preferences and fails at its first write.
        QVERIFY(QDir().mkpath(locations().PREFS)); // a folder where the file should go
        const QString status_before = window->status->text();
        window->move_setup(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
        window->toggle_favorite(setup_path(QStringLiteral("a.txt")));
        settle();
        // The change stays in memory; the library is not redrawn and nothing is reported.
        QCOMPARE(window->pref_string_list("setup_order"), QStringList({"b.txt", "a.txt"}));
        QCOMPARE(window->pref_string_list("favorites"), QStringList({"a.txt"}));
        QCOMPARE(card_names(*window), QStringList({"a.txt", "b.txt"}));
        // The card still offers FAVORITE although the name is already among the favourites in
        // memory: the failed write ends the operation before the redraw.
        QVERIFY(card_button(card_named(*window, QStringLiteral("a.txt")), QStringLiteral("☆ FAVORITE")));
        QCOMPARE(window->status->text(), status_before);
    }

    void toggle_favorite_data()
    {
        QTest::addColumn<QByteArray>("saved"); // JSON of "favorites", empty for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("first mark") << QByteArray() << "b.txt" << QStringList{"b.txt"};
        QTest::newRow("unmark") << QByteArray(R"(["a.txt","b.txt"])") << "a.txt" << QStringList{"b.txt"};
        // Sorting goes by character code, where Z (90) comes before a (97); an alphabetical sort
        // that ignores case would put alpha.txt first.
        QTest::newRow("sorted by character code")
            << QByteArray(R"(["alpha.txt"])") << "Zeta.txt" << QStringList{"Zeta.txt", "alpha.txt"};
        QTest::newRow("repeats collapse") << QByteArray(R"(["c.txt","a.txt","c.txt"])") << "b.txt"
                                          << QStringList{"a.txt", "b.txt", "c.txt"};
        // Unmarking takes out both entries of c.txt. If one stayed behind, the setup would still
        // be a favourite after the click.
        QTest::newRow("repeated name unmarked") << QByteArray(R"(["c.txt","a.txt","c.txt"])") << "c.txt"
                                                << QStringList{"a.txt"};
        // Unlike the order, the favourites keep a name whose file is gone, so the mark is still
        // there if the file comes back.
        QTest::newRow("gone names stay") << QByteArray(R"(["gone.txt"])") << "a.txt"
                                         << QStringList{"a.txt", "gone.txt"};
        QTest::newRow("not a list") << QByteArray(R"(7)") << "a.txt" << QStringList{"a.txt"};
    }
    void toggle_favorite()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QString, name);
        QFETCH(QStringList, stored);
        for (const char* setup : {"a.txt", "b.txt", "c.txt", "Zeta.txt", "alpha.txt"})
            write_setup(QString::fromLatin1(setup));
        if (!saved.isEmpty())
            write_prefs(Json{{"favorites", Json::parse(saved.toStdString())}});
        auto window = open_library();
        window->toggle_favorite(setup_path(name));
        QCOMPARE(json_strings(prefs_on_disk()["favorites"]), stored);
        const bool marked = stored.contains(name);
        QVERIFY(card_button(card_named(*window, name), marked ? QStringLiteral("★ SAVED") : QStringLiteral("☆ FAVORITE")));
    }

    void order_and_favourites_survive_a_restart()
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write_setup(QString::fromLatin1(name));
        {
            // The inner block destroys the first window before the second opens, so the second can
            // know the order and the mark from the preferences file alone.
            auto window = open_library();
            const auto payload = setup_payload("c.txt");
            // Dropping c on a turns a, b, c into c, b, a. This goes through the card's drop
            // handling and not straight to move_setup().
            QVERIFY(drop_on(card_named(*window, QStringLiteral("a.txt")), payload.get()));
            card_button(card_named(*window, QStringLiteral("b.txt")), QStringLiteral("☆ FAVORITE"))->click();
            settle();
        }
        auto window = open_library();
        QCOMPARE(card_names(*window), QStringList({"c.txt", "b.txt", "a.txt"}));
        QVERIFY(card_button(card_named(*window, QStringLiteral("b.txt")), QStringLiteral("★ SAVED")));
        QCOMPARE(window->count->text(), QString::fromUtf8("3 SETUPS  •  1 FAVORITES"));
    }
};

QTEST_MAIN(TestLibraryOrder)
#include "tst_library_order.moc"
