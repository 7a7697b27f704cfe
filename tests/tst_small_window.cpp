// The window at its smallest size (900 x 620) and larger, signed in, with two players' published setups,
// mods and photos: every page fits its width, every button of every card is reachable and
// whole, no text is cut except with "…" inside its own space, and each view opens at its top.
// The window on the screens of two laptops (1366 x 768 at 125 % and 1280 x 800 at 150 %, their
// work areas in logical pixels) fits the screen it is on.
#include "backend_fixture.h"
#include "library/cards.h"
#include "window/chrome.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("correct horse");
// Titles at their bound of 80 characters, of wide letters.
const QString LONG_TITLE = QStringLiteral("WWWW MMMM Supercross Whoops Blitz Anaheim Night Race Soft Rear Plush Fork V2 MMMM");
const QString LONG_TAG = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW"); // a gamertag at its bound

// Gives a one-coloured PNG of the wanted size as bytes, encoded in memory so that the tests need
// no picture files.
QByteArray picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The chain of scroll areas that hold a widget, innermost first.
QList<QAbstractScrollArea*> scroll_areas_around(QWidget* w)
{
    // Walks up through the parents as far as the window itself. An empty list means that no scroll
    // area holds the widget, which page_scroll uses to find the outermost one.
    QList<QAbstractScrollArea*> areas;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p))
            areas.append(area);
    return areas;
}

// The screens the tests run on, left to right. The platform lists them in the order of their
// names; the first is the primary, where a window is made.
const char* const SCREENS = R"({"screens": [
  {"name": "1 laptop 125", "x": 0, "y": 0, "width": 1093, "height": 614, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "2 laptop 150", "x": 1093, "y": 0, "width": 853, "height": 533, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "3 desk", "x": 1946, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

const QString LAPTOP_125 = QStringLiteral("1 laptop 125");
const QString LAPTOP_150 = QStringLiteral("2 laptop 150");
const QString DESK = QStringLiteral("3 desk");
const char* const SCREENS_FILE = "tst_small_window_screens.json";

QScreen* screen_named(const QString& name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    qFatal("no screen %s", qPrintable(name));
}

// A widget's rectangle on the desktop.
QRect on_desktop(const QWidget* w)
{
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

QString text_of(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Names a widget for failure messages: buttons and labels by their text, the rest by class and
// object name. Labels are cut to 40 characters to keep the list of faults readable.
QString describe(const QWidget* w)
{
    if (auto* b = qobject_cast<const QPushButton*>(w))
        return QStringLiteral("button \"%1\"").arg(b->text());
    if (auto* l = qobject_cast<const QLabel*>(w))
        return QStringLiteral("label \"%1\"").arg(l->text().left(40));
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

} // namespace

class TestSmallWindow : public QObject, public BackendFixture<> {
    Q_OBJECT

    QString me;
    // Both ids come from add_user and are set again in init() before each test row.
    QString other;

    // Each view the player can reach, by name.
    std::function<void()> way_to(const QString& view)
    {
        // The window is dereferenced here and captured by reference, so open_window() has to come
        // before this call and the returned function must not outlive the window.
        Rigbay& w = *window;
        if (view == QLatin1String("main menu"))
            return [&w] { w.show_main_menu(); };
        // The number is a tab's position. Tab 3 is not among these views; the test of the
        // verification notice opens it for the sign-up form.
        if (view == QLatin1String("my setups"))
            return [&w] { w.switch_tab(0); };
        if (view == QLatin1String("bike setup"))
            return [&w] { w.switch_tab(1); };
        if (view == QLatin1String("rider settings"))
            return [&w] { w.switch_tab(2); };
        if (view == QLatin1String("commands"))
            return [&w] { w.switch_tab(4); };
        if (view == QLatin1String("settings"))
            return [&w] { w.switch_tab(5); };
        if (view == QLatin1String("hub"))
            return [&w] { w.show_community_hub(); };
        if (view == QLatin1String("published setups"))
            return [&w] { w.show_community_view(QStringLiteral("setups")); };
        if (view == QLatin1String("mods"))
            return [&w] { w.show_community_mods(); };
        if (view == QLatin1String("directory"))
            return [&w] { w.show_community_view(QStringLiteral("profiles")); };
        // The id is read through "this" when the function runs, not when it is made.
        if (view == QLatin1String("another profile"))
            return [&w, this] { w.open_player_profile(other); };
        if (view == QLatin1String("own profile"))
            return [&w, this] { w.open_player_profile(me); };
        if (view == QLatin1String("profile editor"))
            return [&w] { w.show_profile_editor(); };
        // Reached by every name not matched above. Of the names in views() that is only "signed
        // out", but a misspelt name would end up here as well and test the wrong view.
        return [&w] {
            w.show_profile_editor(); // where its button is
            w.sign_out_account();
        };
    }

    // The widget a view shows (it is visible exactly while the view is).
    QWidget* shown_by(const QString& view) const
    {
        const Rigbay& w = *window;
        const QHash<QString, QWidget*> shown{
            {QStringLiteral("main menu"), w.main_menu},
            {QStringLiteral("my setups"), w.library_scroll},
            {QStringLiteral("bike setup"), w.stack->widget(1)},
            {QStringLiteral("rider settings"), w.stack->widget(2)},
            {QStringLiteral("commands"), w.stack->widget(4)},
            {QStringLiteral("settings"), w.stack->widget(5)},
            {QStringLiteral("hub"), w.community_hub},
            {QStringLiteral("published setups"), w.community_browser},
            {QStringLiteral("mods"), w.community_mods},
            {QStringLiteral("directory"), w.community_directory},
            {QStringLiteral("another profile"), w.community_profile_panel},
            {QStringLiteral("own profile"), w.community_profile_panel},
            {QStringLiteral("profile editor"), w.community_profile_editor},
            {QStringLiteral("signed out"), w.community_auth_panel},
        };
        return shown.value(view);
    }

    // These strings are compared literally in way_to(), so a view has to be added in both places,
    // except for the one that uses its final return.
    static QStringList views()
    {
        return {QStringLiteral("main menu"),      QStringLiteral("my setups"),       QStringLiteral("bike setup"),
                QStringLiteral("rider settings"), QStringLiteral("commands"),        QStringLiteral("settings"),
                QStringLiteral("hub"),            QStringLiteral("published setups"), QStringLiteral("mods"),
                QStringLiteral("directory"),      QStringLiteral("another profile"), QStringLiteral("own profile"),
                QStringLiteral("profile editor"), QStringLiteral("signed out")};
    }

    // Signed in, at this size on the smallest screen that holds it.
    void open_small(QSize size = {900, 620})
    {
        open_window();
        submit_sign_in(EMAIL, PASSWORD);
        QVERIFY(window->signed_in());
        for (const QString& name : {LAPTOP_150, LAPTOP_125, DESK})
            if (screen_named(name)->availableGeometry().size().expandedTo(size) == screen_named(name)->availableGeometry().size()) {
                move_to(name);
                break;
            }
        window->resize(size);
        settle();
        QCOMPARE(window->size(), size);
    }

    static void settle()
    {
        // Handling a resize or layout event can post further ones, for instance when a wrapped
        // label gets a new width and then asks for another height. Measuring after a single round
        // could see sizes that are not final.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Puts the shown window on a screen, as dragging it there would, and lets it settle.
    void move_to(const QString& name)
    {
        QScreen* target = screen_named(name);
        window->move(target->availableGeometry().topLeft() + QPoint(40, 30));
        QTRY_COMPARE(window->screen(), target);
        settle();
    }

    // What of the window a player must always reach lies inside the screen's work area.
    QStringList outside_the_screen() const
    {
        QStringList faults;
        const QRect available = window->screen()->availableGeometry();
        const QSize minimum = window->minimumSize();
        if (minimum.width() > available.width() || minimum.height() > available.height())
            faults << QStringLiteral("minimum %1x%2").arg(minimum.width()).arg(minimum.height());
        if (!available.contains(window->frameGeometry()))
            faults << QStringLiteral("window at ") + text_of(window->frameGeometry());
        QPushButton* close = window->findChild<QPushButton*>(QStringLiteral("closeWindowButton"));
        for (QWidget* w : QList<QWidget*>{close, window->footer_frame, window->back_button})
            if (!w->isVisible() || !available.contains(on_desktop(w)))
                faults << describe(w) + QStringLiteral(" at ") + text_of(on_desktop(w));
        if (!faults.isEmpty())
            faults.prepend(QStringLiteral("on %1 (%2):").arg(window->screen()->name(), text_of(available)));
        return faults;
    }

    // The page's own scroll area, the outermost one that holds the current stack page.
    QScrollArea* page_scroll() const
    {
        // Hidden areas are skipped, and so are areas inside another one, such as a list within a
        // scrolling page. The result is null for a page that does not scroll, which callers have
        // to allow for.
        for (QScrollArea* area : window->stack->currentWidget()->findChildren<QScrollArea*>())
            if (area->isVisible() && !scroll_areas_around(area).size())
                return area;
        return nullptr;
    }

public:
    // Before the application exists: the tests' own screens, which the offscreen platform reads
    // from a file in the working folder.
    static void initMain()
    {
        QFile file(QString::fromLatin1(SCREENS_FILE));
        if (!file.open(QIODevice::WriteOnly) || file.write(SCREENS) < 0)
            qFatal("can't write %s", SCREENS_FILE);
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + SCREENS_FILE);
    }

private slots:
    void initTestCase()
    {
        QFile::remove(QString::fromLatin1(SCREENS_FILE));
        QCOMPARE(QGuiApplication::screens().size(), 3);
    }

    // Runs before every test row, so each row starts with fresh users and records. The data is put
    // in place before the test opens a window.
    void init()
    {
        start();
        me = backend->add_user(EMAIL, PASSWORD);
        other = backend->add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw 1"));
        // The biography is one word of 300 letters with no space to break at, the hardest case for
        // a label that wraps between words.
        backend->seed(QStringLiteral("profiles"), Json{{"id", me.toStdString()}, {"gamertag", LONG_TAG.toStdString()},
                                                       {"bio", std::string(300, 'w')}});
        backend->seed(QStringLiteral("profiles"),
                      Json{{"id", other.toStdString()}, {"gamertag", "sand_king"}, {"bio", "Lommel sand, soft fork."}});
        // Both players get the same content, so the own profile and another player's profile are
        // tested with equally long titles and the same photos.
        for (const QString& owner : {me, other}) {
            backend->seed(QStringLiteral("community_setups"),
                          Json{{"user_id", owner.toStdString()}, {"title", LONG_TITLE.toStdString()},
                               {"bike_model", "yz450f"}, {"setup_data", {{"bike", "yz450f"}}}, {"status", "approved"}});
            backend->seed(QStringLiteral("community_mods"),
                          Json{{"user_id", owner.toStdString()}, {"title", LONG_TITLE.toStdString()},
                               {"category", "Bike Skin"}, {"download_url", "https://example.com/a.saf"},
                               {"status", "approved"}});
            // The photo record and the stored object must use the same path, the owner's id
            // followed by the file name, or the record would point to nothing.
            const QString base = owner + QStringLiteral("/");
            // One upright and one wide picture, so that cards have to cope with both shapes.
            for (const auto& [name, size] : {std::pair{QStringLiteral("portrait.png"), QSize(60, 100)},
                                             std::pair{QStringLiteral("landscape.png"), QSize(120, 60)}}) {
                backend->seed(QStringLiteral("profile_photos"),
                              Json{{"user_id", owner.toStdString()}, {"storage_path", (base + name).toStdString()}});
                backend->put_object(QStringLiteral("profile-photos"), base + name, picture(size), "image/png", owner);
            }
        }
        // Five more players make seven profiles in all, enough to fill more than the three rows
        // that the directory must show.
        for (int i = 0; i < 5; ++i)
            backend->seed(QStringLiteral("profiles"), Json{{"id", QStringLiteral("p%1").arg(i).toStdString()},
                                                           {"gamertag", QStringLiteral("rider_%1").arg(i).toStdString()}});
        // Three setups on disk give the player's own list several cards. The first has the longest
        // title and a texture name of 60 letters without a break.
        const QString setups = home->where().SETUPS + QLatin1Char('/');
        write_file(setups + LONG_TITLE + QStringLiteral(".txt"),
                   "bike=yz450f\nbike_texture=" + QByteArray(60, 'G') + "\nrider_texture=Fox\n");
        write_file(setups + QStringLiteral("sand.txt"), "bike=crf450\n");
        write_file(setups + QStringLiteral("mud.txt"), "bike=kx450\n");
    }

    // Qt Test calls this after every row, failed ones included, so finish() also runs when a check
    // has ended a test early.
    void cleanup()
    {
        finish();
    }

    void every_view_fits_its_width_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QSize>("size");
        // The smallest window, one where two columns of cards or three hub cards get tight, and
        // a full screen (where a page has more height than its texts need).
        for (const QSize size : {QSize(900, 620), QSize(1100, 620), QSize(1920, 1080)})
            for (const QString& view : views())
                QTest::addRow("%s at %dx%d", qPrintable(view), size.width(), size.height()) << view << size;
    }

    // No page is wider than its view; every visible button sits inside the scroll areas that
    // hold it (so it is reached by scrolling down alone) and shows its whole text; every text
    // is whole or elided inside its own space and lies under no button.
    void every_view_fits_its_width()
    {
        QFETCH(QString, view);
        QFETCH(QSize, size);
        open_small(size);
        way_to(view)();
        settle();
        QWidget* page = window->stack->currentWidget();
        // What is measured is on screen: the view itself, and the cards with the long titles
        // where the view has them.
        QWidget* view_widget = shown_by(view);
        QVERIFY(view_widget);
        QVERIFY2(window->isVisible() && view_widget->isVisible() && page->isAncestorOf(view_widget), qPrintable(view));
        QList<QLabel*> long_titles;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(LONG_TITLE.left(70))) // whole, or cut at a bound
                long_titles.append(label);
        const bool has_cards = view == QLatin1String("my setups") || view == QLatin1String("published setups") ||
                               view == QLatin1String("mods");
        QVERIFY2(long_titles.size() == (has_cards ? (view == QLatin1String("my setups") ? 1 : 2) : 0),
                 qPrintable(QStringLiteral("%1 long titles shown").arg(long_titles.size())));
        QStringList faults;
        for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
            if (!area->isVisible())
                continue;
            if (area->horizontalScrollBar()->maximum() > 0)
                faults << QStringLiteral("%1 scrolls sideways by %2").arg(describe(area)).arg(area->horizontalScrollBar()->maximum());
            if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) {
                const int needed = scroll->widget()->minimumSizeHint().width();
                if (needed > scroll->viewport()->width())
                    faults << QStringLiteral("%1 needs %2 of %3").arg(describe(area)).arg(needed).arg(scroll->viewport()->width());
            }
        }
        const auto inside_every_area = [&](QWidget* w) {
            for (QAbstractScrollArea* area : scroll_areas_around(w)) {
                const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                if (r.left() < 0 || r.right() >= area->viewport()->width())
                    return false;
            }
            const QRect in_window(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            return in_window.left() >= 0 && in_window.right() < window->width();
        };
        const QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (!b->isVisible())
                continue;
            if (!inside_every_area(b))
                faults << describe(b) + QStringLiteral(" lies outside its view");
            if (b->width() < b->sizeHint().width())
                faults << QStringLiteral("%1 is %2 wide of %3").arg(describe(b)).arg(b->width()).arg(b->sizeHint().width());
        }
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            if (!inside_every_area(label))
                faults << describe(label) + QStringLiteral(" lies outside its view");
            if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
                const QString shown = elided->shown_text();
                if (shown != label->text() && !shown.endsWith(QChar(0x2026)))
                    faults << describe(label) + QStringLiteral(" is cut without \"…\"");
            } else if (label->wordWrap()) {
                if (label->height() < label->heightForWidth(label->width()))
                    faults << QStringLiteral("%1 is %2 high of %3")
                                  .arg(describe(label))
                                  .arg(label->height())
                                  .arg(label->heightForWidth(label->width()));
            } else if (label->width() < label->sizeHint().width() || label->height() < label->minimumSizeHint().height()) {
                faults << QStringLiteral("%1 is cut: %2x%3 of %4x%5")
                              .arg(describe(label))
                              .arg(label->width())
                              .arg(label->height())
                              .arg(label->sizeHint().width())
                              .arg(label->minimumSizeHint().height());
            }
            const QRect text_rect(label->mapTo(window.get(), QPoint(0, 0)), label->size());
            for (QPushButton* b : buttons)
                if (b->isVisible() && b->parentWidget() == label->parentWidget() &&
                    text_rect.intersects(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size())))
                    faults << describe(label) + QStringLiteral(" runs under ") + describe(b);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Each long-title card comes into the window by scrolling the page down.
        for (QLabel* title : long_titles) {
            if (QScrollArea* area = page_scroll())
                area->ensureWidgetVisible(title);
            settle();
            const QRect in_window(title->mapTo(window.get(), QPoint(0, 0)), title->size());
            QVERIFY2(window->rect().contains(in_window), qPrintable(describe(title) + QStringLiteral(" lies outside the window")));
        }
    }

    void each_view_opens_at_its_top_data()
    {
        QTest::addColumn<QString>("view");
        for (const QString& view : views())
            QTest::newRow(qPrintable(view)) << view;
    }

    // Shown after another view was scrolled down, a view starts at its top.
    void each_view_opens_at_its_top()
    {
        QFETCH(QString, view);
        // The smallest size is used because pages are most likely to be taller than their view
        // there, which the scrolling below depends on.
        open_small();
        // Two starting views, so that each view is reached from at least one other. A view is not
        // tried after itself: "my setups" is only opened after "published setups".
        for (const QString& before : {QStringLiteral("published setups"), QStringLiteral("my setups")}) {
            if (before == view)
                continue;
            way_to(before)();
            settle();
            QScrollArea* scrolled = page_scroll();
            QVERIFY(scrolled);
            scrolled->verticalScrollBar()->setValue(scrolled->verticalScrollBar()->maximum());
            // Without this the test would prove nothing: a page too short to scroll would leave
            // the position at 0 anyway.
            QVERIFY(scrolled->verticalScrollBar()->value() > 0);
            way_to(view)();
            settle();
            // A view with no scroll area of its own has no position to check and passes.
            if (QScrollArea* area = page_scroll())
                QCOMPARE(area->verticalScrollBar()->value(), 0);
        }
    }

    // The main menu's buttons stand apart, all inside the window; so do the header's.
    void the_main_menu_and_the_header_fit()
    {
        open_small();
        window->show_main_menu();
        settle();
        QList<QRect> seen;
        for (QPushButton* b : window->main_menu->findChildren<QPushButton*>()) {
            const QRect r(b->mapTo(window.get(), QPoint(0, 0)), b->size());
            // Each button is compared with all those before it, which covers every pair once.
            for (const QRect& s : seen)
                QVERIFY2(!r.intersects(s), qPrintable(describe(b)));
            QVERIFY2(window->rect().contains(r), qPrintable(describe(b)));
            seen.append(r);
        }
        // Fixes the number of buttons, so the loop cannot pass by finding none. Adding a menu
        // entry means changing this number.
        QCOMPARE(seen.size(), 6);

        // The header: every button whole inside the window, none over another; a gamertag too
        // wide for the room is cut with "…", and shown whole where there is room.
        window->switch_tab(0);
        settle();
        // The cast gives access to shown_text(). text() still returns the whole gamertag however
        // little of it is painted.
        auto* account = qobject_cast<ElidingButton*>(window->account_button);
        QVERIFY(account);
        QCOMPARE(account->text(), LONG_TAG);
        QList<QRect> header;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            // Header buttons are picked by position: visible ones whose top lies no more than 10
            // pixels below that of the account button. Everything lower belongs to the page.
            if (!b->isVisible() || b->mapTo(window.get(), QPoint(0, 0)).y() > account->mapTo(window.get(), QPoint(0, 0)).y() + 10)
                continue;
            const QRect r(b->mapTo(window.get(), QPoint(0, 0)), b->size());
            QVERIFY2(window->rect().contains(r), qPrintable(describe(b)));
            for (const QRect& neighbour : header)
                QVERIFY2(!r.intersects(neighbour), qPrintable(describe(b)));
            header.append(r);
            // The account button alone may be narrower than its hint, because it is the one that
            // elides.
            if (b != account)
                QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(describe(b)));
        }
        // Guards the selection by position: if the header moved and few buttons matched, the
        // checks above would pass with little to compare.
        QVERIFY(header.size() >= 5);
        const QString shown = account->shown_text();
        QVERIFY2(shown != LONG_TAG && shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QCOMPARE(account->toolTip(), plain_tool_tip(LONG_TAG)); // the whole gamertag, once painted cut
        // Growing the same window must bring the full text back, so the cut text cannot be a state
        // that stays after the first layout.
        window->resize(1920, 1080);
        settle();
        QCOMPARE(account->shown_text(), LONG_TAG);
    }

    // A list of players shows at least three of them at once.
    void the_directory_shows_three_rows()
    {
        open_small();
        window->show_community_view(QStringLiteral("profiles"));
        settle();
        QListWidget* list = window->profile_results;
        // Checked before the height, because sizeHintForRow() returns -1 when the row is missing
        // and the comparison below would then hold for an empty list.
        QVERIFY(list->count() >= 3);
        QVERIFY2(list->viewport()->height() >= 3 * list->sizeHintForRow(0),
                 qPrintable(QStringLiteral("%1 for rows of %2").arg(list->viewport()->height()).arg(list->sizeHintForRow(0))));
    }

    void the_verification_notice_is_whole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest") << QSize(900, 620);
        QTest::newRow("full screen") << QSize(1920, 1080);
    }

    // The notice after a sign-up that waits for its confirmation is whole, however much room
    // the page has.
    void the_verification_notice_is_whole()
    {
        QFETCH(QSize, size);
        // Has to be set before the sign-up, so that the new account waits for its confirmation and
        // the notice appears.
        backend->confirm_email = true;
        // Not open_small(), since that signs in and this test needs a visitor without an account.
        open_window();
        window->resize(size);
        window->switch_tab(3);
        window->set_auth_mode(true);
        window->community_email->setText(QStringLiteral("new@example.com"));
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        window->sign_up_email();
        settle();
        QLabel* notice = window->verification_notice;
        QVERIFY(notice->isVisible());
        // The wording is checked before the height, because an empty or different text could fit
        // without showing anything about this notice.
        QVERIFY(notice->text().startsWith(QStringLiteral("CHECK EMAIL FOR VERIFICATION")));
        QVERIFY2(notice->height() >= notice->heightForWidth(notice->width()),
                 qPrintable(QStringLiteral("%1 of %2").arg(notice->height()).arg(notice->heightForWidth(notice->width()))));
    }

    // Made on the smaller laptop's screen, shown windowed, moved to the smallest screen, to a
    // desktop screen and back, and between full screen and windowed: the window and its minimum
    // lie within the screen, and so do its close button and its footer.
    void the_window_fits_the_screen_it_is_on()
    {
        window = std::make_unique<Rigbay>();
        const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(primary.contains(window->frameGeometry()),
                 qPrintable(text_of(window->frameGeometry()) + QStringLiteral(" on ") + text_of(primary)));
        QVERIFY(window->minimumWidth() <= primary.width() && window->minimumHeight() <= primary.height());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->switch_tab(0); // a page with the footer
        settle();
        QCOMPARE(window->size(), primary.size()); // as large as the screen allows, no larger
        QStringList faults = outside_the_screen();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        for (const QString& name : {LAPTOP_150, DESK, LAPTOP_125}) {
            move_to(name);
            QTRY_VERIFY2((faults = outside_the_screen()).isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
        // On a screen with room the minimum is the window's own again.
        move_to(DESK);
        QTRY_COMPARE(window->minimumSize(), Rigbay::MINIMUM_SIZE);

        move_to(LAPTOP_150);
        window->toggle_window_maximized();
        QTRY_VERIFY(window->isFullScreen());
        QTRY_COMPARE(window->frameGeometry(), window->screen()->geometry());
        window->toggle_window_maximized();
        QTRY_VERIFY(!window->isFullScreen());
        QTRY_VERIFY2((faults = outside_the_screen()).isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void my_setups_shows_a_whole_card_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest window") << DESK << QSize(900, 620);
        QTest::newRow("laptop at 125 %") << LAPTOP_125 << QSize(1093, 614);
    }

    // Without scrolling, My Setups shows a whole card with its four buttons.
    void my_setups_shows_a_whole_card()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        open_window();
        move_to(screen);
        window->resize(size);
        window->switch_tab(0);
        settle();
        QCOMPARE(window->size(), size);
        QScrollArea* area = window->library_scroll;
        QVERIFY(area->isVisible());
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        const QRect view(QPoint(0, 0), area->viewport()->size());
        QFrame* whole = nullptr;
        for (QFrame* card : window->library_body->findChildren<QFrame*>(QStringLiteral("setupCard")))
            if (card->isVisible() && view.contains(QRect(card->mapTo(area->viewport(), QPoint(0, 0)), card->size())))
                whole = card;
        QVERIFY2(whole, qPrintable(QStringLiteral("no whole card in a view %1 high").arg(view.height())));
        QStringList shown;
        for (QPushButton* b : whole->findChildren<QPushButton*>())
            if (b->isVisible() && view.contains(QRect(b->mapTo(area->viewport(), QPoint(0, 0)), b->size())))
                shown << b->text();
        for (const QString& b : {QStringLiteral("☆ FAVORITE"), QStringLiteral("SELECT"), QStringLiteral("COPY"),
                                 QStringLiteral("DELETE")})
            QVERIFY2(shown.contains(b), qPrintable(b));
        QVERIFY(window->rect().contains(QRect(area->mapTo(window.get(), QPoint(0, 0)), area->size())));
    }

    void the_main_menu_labels_are_whole_on_small_screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("laptop at 150 %") << LAPTOP_150;
        QTest::newRow("laptop at 125 %") << LAPTOP_125;
    }

    // On the laptops' screens every label of the main menu is whole: each button's text has the
    // height and the width it needs inside the button's padding.
    void the_main_menu_labels_are_whole_on_small_screens()
    {
        QFETCH(QString, screen);
        open_window();
        move_to(screen);
        QCOMPARE(window->size(), screen_named(screen)->availableGeometry().size());
        window->show_main_menu();
        settle();
        const QList<QPushButton*> entries = window->main_menu->findChildren<QPushButton*>();
        QCOMPARE(entries.size(), 6);
        for (QPushButton* b : entries) {
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            const QRect text_room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
            const QFontMetrics metrics(b->font());
            QVERIFY2(text_room.height() >= metrics.height() && text_room.width() >= metrics.horizontalAdvance(b->text()),
                     qPrintable(QStringLiteral("%1: %2 for %3x%4")
                                    .arg(describe(b), text_of(text_room))
                                    .arg(metrics.horizontalAdvance(b->text()))
                                    .arg(metrics.height())));
            QVERIFY2(window->rect().contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size())), qPrintable(describe(b)));
        }
    }

    void back_to_community_is_reachable_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("screen");
        for (const QString& screen : {LAPTOP_150, LAPTOP_125, DESK})
            for (const QString& view : {QStringLiteral("published setups"), QStringLiteral("mods"),
                                        QStringLiteral("directory"), QStringLiteral("own profile")})
                QTest::addRow("%s on %s", qPrintable(view), qPrintable(screen)) << view << screen;
    }

    // Windowed as large as the screen allows and full screen, scrolled as far down as the page
    // goes, BACK TO COMMUNITY lies in the view and on the screen, also below a long list.
    void back_to_community_is_reachable()
    {
        QFETCH(QString, view);
        QFETCH(QString, screen);
        for (int i = 0; i < 12; ++i) {
            const std::string title = QStringLiteral("Sand %1").arg(i).toStdString();
            backend->seed(QStringLiteral("community_mods"),
                          Json{{"user_id", other.toStdString()}, {"title", title}, {"category", "Rider Gear"},
                               {"download_url", "https://example.com/b.saf"}, {"status", "approved"}});
            backend->seed(QStringLiteral("community_setups"),
                          Json{{"user_id", other.toStdString()}, {"title", title}, {"bike_model", "kx450"},
                               {"setup_data", {{"bike", "kx450"}}}, {"status", "approved"}});
        }
        open_window();
        submit_sign_in(EMAIL, PASSWORD);
        QVERIFY(window->signed_in());
        move_to(screen);
        const QRect available = screen_named(screen)->availableGeometry();
        for (const bool full_screen : {false, true}) {
            if (full_screen) {
                window->showFullScreen();
                QTRY_COMPARE(window->frameGeometry(), screen_named(screen)->geometry());
            } else {
                window->setGeometry(available);
                settle();
            }
            // The window system gives no window less than its minimum, full screen or not.
            QVERIFY(window->minimumWidth() <= available.width() && window->minimumHeight() <= available.height());
            way_to(view)();
            settle();
            QPushButton* back = nullptr;
            for (QPushButton* b : window->stack->currentWidget()->findChildren<QPushButton*>())
                if (b->isVisible() && b->text() == QLatin1String("BACK TO COMMUNITY"))
                    back = b;
            QVERIFY(back);
            QScrollArea* area = page_scroll();
            QVERIFY(area);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            settle();
            const QRect in_view(back->mapTo(area->viewport(), QPoint(0, 0)), back->size());
            QVERIFY2(QRect(QPoint(0, 0), area->viewport()->size()).contains(in_view),
                     qPrintable(text_of(in_view) + QStringLiteral(" in a view %1 high").arg(area->viewport()->height())));
            QVERIFY2(screen_named(screen)->geometry().contains(on_desktop(back)),
                     qPrintable(text_of(on_desktop(back)) + (full_screen ? " full screen" : " windowed")));
        }
    }
};

// Widgets need a full QApplication, unlike tests that only handle text and files.
QTEST_MAIN(TestSmallWindow)
#include "tst_small_window.moc"
