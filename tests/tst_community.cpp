#include "backend_fixture.h"
#include "community/community_rules.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// init registers this account with the backend. The sign-up test uses the same password with an
// address of its own.
const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");

// Adds the quotes and escapes nothing, which is enough because the lines are compared whole and
// never parsed back.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// styleSheet gives only the sheet set on the widget itself. Rules inherited from a parent or the
// application do not show, so the expected lines change only when a widget's own sheet does.
QString sheet_of(const QWidget* w)
{
    return w->styleSheet().isEmpty() ? QString() : QStringLiteral(" sheet=") + quoted(w->styleSheet());
}

// Names one pair of policies, expanding across and fixed down. Any other pair gives an empty
// string, so the dump tells this pair from the rest and says nothing about differences among the
// others.
QString policy_of(const QWidget* w)
{
    const QSizePolicy p = w->sizePolicy();
    if (p.horizontalPolicy() == QSizePolicy::Expanding && p.verticalPolicy() == QSizePolicy::Fixed)
        return QStringLiteral(" expanding/fixed");
    return QString();
}

// Declared ahead because the two functions call each other: a widget writes out its layout, and a
// layout writes out its widgets.
QString layout_lines(const QLayout* layout, int depth);

// One line per widget of a view: what it is, its texts and every setting the views give it.
QString widget_line(QWidget* w, int depth)
{
    // The widget's own line and the lines below it are built apart and joined at the return. Every
    // nested part starts with a line break, so the first break in the result marks the end of the
    // widget's own line; layout_lines relies on that to place the stretch factor.
    QString line;
    QString children;
    // The order of the casts matters. QListWidget and QLabel are themselves QFrames, so they have
    // to be tried before the frame branch, which would otherwise take them and lose their texts
    // and settings.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // A button carrying the dynamic property "kind" prints as button(kind), such as
        // button(primary). One without it prints as push, which is how the hub's card buttons
        // read.
        const QVariant kind = b->property("kind");
        line = (kind.isValid() ? QStringLiteral("button(%1) ").arg(kind.toString()) : QStringLiteral("push ")) +
               quoted(b->text());
        // 0 is the value of a widget without a minimum height, so a number here means that one was
        // set.
        if (b->minimumHeight() > 0)
            line += QStringLiteral(" min=%1").arg(b->minimumHeight());
        // The pointing hand counts as the usual cursor for a button and is left out. Any other
        // shape prints as arrow, so a button that lost its hand cursor shows up in the comparison.
        if (b->cursor().shape() != Qt::PointingHandCursor)
            line += QStringLiteral(" arrow");
        line += sheet_of(b);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        line = QStringLiteral("check ") + quoted(c->text()) + (c->isChecked() ? QStringLiteral(" checked") : QString()) +
               sheet_of(c);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        line = QStringLiteral("field ") + quoted(e->placeholderText());
        // 32767 is QLineEdit's default bound, so only a bound that was changed is printed, such as
        // the bio's max=600.
        if (e->maxLength() != 32767)
            line += QStringLiteral(" max=%1").arg(e->maxLength());
        if (!e->text().isEmpty())
            line += QStringLiteral(" text=") + quoted(e->text());
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        line = QStringLiteral("combo ") + items.join(QLatin1Char('|')) + QStringLiteral(" current=") +
               quoted(box->currentText());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        line = QStringLiteral("list");
        // Icon and grid sizes are printed for icon lists alone. The two comparisons print as 1 or
        // 0, so the photo list reads "adjust=1 static=1".
        if (list->viewMode() == QListView::IconMode)
            line += QStringLiteral(" icons %1x%2 grid %3x%4 adjust=%5 static=%6")
                        .arg(list->iconSize().width())
                        .arg(list->iconSize().height())
                        .arg(list->gridSize().width())
                        .arg(list->gridSize().height())
                        .arg(list->resizeMode() == QListView::Adjust)
                        .arg(list->movement() == QListView::Static);
        if (list->spacing() != 0)
            line += QStringLiteral(" spacing=%1").arg(list->spacing());
        // Both bars have to be off for this mark. A list that still scrolls one way gets none.
        if (list->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            list->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            line += QStringLiteral(" no-scroll");
        line += policy_of(list);
        if (list->minimumHeight() > 0) {
            // In whole rows of the list's own font (a row: its text and 4 px above and below, as
            // the delegate gives it), so the floor reads the same whatever the platform's fonts.
            const int row = std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 8) + list->spacing();
            // The frame is taken off at top and bottom before dividing. With a font 16 px high a
            // row is 24, so a minimum of 74 with a 1 px frame leaves 72 and prints rows=3. In an
            // empty list sizeHintForRow(0) is -1, and the font height plus 8 decides. A remainder
            // makes the line fall back to plain pixels.
            const int inside = list->minimumHeight() - 2 * list->frameWidth();
            line += inside % row == 0 ? QStringLiteral(" rows=%1").arg(inside / row)
                                      : QStringLiteral(" min=%1").arg(list->minimumHeight());
        }
        line += sheet_of(list);
        // The rows themselves are not written out; a count appears only when the list already
        // holds some.
        if (list->count() != 0)
            line += QStringLiteral(" items=%1").arg(list->count());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        line = QStringLiteral("label ") + quoted(label->text());
        if (label->wordWrap())
            line += QStringLiteral(" wrap");
        // An exact comparison: a label centred in one direction only is not marked.
        if (label->alignment() == Qt::AlignCenter)
            line += QStringLiteral(" centred");
        // Equal minimum and maximum mean a fixed size. The defaults lie far apart, so an ordinary
        // label prints no size.
        if (label->minimumSize() == label->maximumSize())
            line += QStringLiteral(" fixed=%1x%2").arg(label->width()).arg(label->height());
        line += sheet_of(label);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // Each tab title stands one level below the tab widget and the contents of its page two
        // levels below. A page needs a layout of its own, because layout_lines reads it without a
        // check.
        line = QStringLiteral("tabs current=%1").arg(tabs->currentIndex());
        for (int i = 0; i < tabs->count(); ++i)
            children += QLatin1Char('\n') + QString(depth + 1, QLatin1Char(' ')) + QStringLiteral("tab ") +
                        quoted(tabs->tabText(i)) + QLatin1Char('\n') +
                        layout_lines(tabs->widget(i)->layout(), depth + 2);
    } else if (qobject_cast<QFrame*>(w) || w->layout()) {
        // Takes plain frames and also bare widgets that only hold a layout, so both read the same
        // in the expected lines.
        line = QStringLiteral("frame");
        // Equal lower and upper bounds are a fixed height and print as h=, as for the hub's 1 px
        // separator. A lower bound alone prints as min=, as for its cards.
        if (w->minimumHeight() > 0 && w->minimumHeight() == w->maximumHeight())
            line += QStringLiteral(" h=%1").arg(w->minimumHeight());
        else if (w->minimumHeight() > 0)
            line += QStringLiteral(" min=%1").arg(w->minimumHeight());
        line += policy_of(w) + sheet_of(w);
    } else {
        // A widget of a kind not handled above still leaves its class name, so an unexpected one
        // changes the text and fails the comparison instead of passing unseen.
        line = QString::fromUtf8(w->metaObject()->className());
    }
    if (!w->objectName().isEmpty())
        line += QStringLiteral(" #") + w->objectName();
    // isHidden tells of a widget hidden by itself, not of one whose parent is out of sight.
    // Widgets of a view that is not the current one are therefore not marked.
    if (w->isHidden())
        line += QStringLiteral(" hidden");
    if (!w->isEnabled())
        line += QStringLiteral(" disabled");
    line = QString(depth, QLatin1Char(' ')) + line;
    // Tabs have filled children already, and assigning here would replace those lines. Lists are
    // printed by their settings alone.
    if (w->layout() && !qobject_cast<QListWidget*>(w) && !qobject_cast<QTabWidget*>(w))
        children = QLatin1Char('\n') + layout_lines(w->layout(), depth + 1);
    return line + children;
}

// Writes margins and spacing first, then the items in layout order. Widgets stand at the given
// depth and the contents of nested layouts one deeper, each depth being one leading space.
QString layout_lines(const QLayout* layout, int depth)
{
    QStringList lines;
    const QString indent(depth, QLatin1Char(' '));
    const QMargins m = layout->contentsMargins();
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    // True when the layout belongs directly to a widget. A nested layout has another layout as its
    // parent, and its margins are left out.
    const bool own = qobject_cast<const QWidget*>(layout->parent()) != nullptr;
    // 11 or 9 on all four sides passes for a platform style's default and is not printed, so the
    // same expected text fits both. Any other margins appear as left, top, right, bottom.
    if (own && m != QMargins(11, 11, 11, 11) && m != QMargins(9, 9, 9, 9))
        lines << indent + QStringLiteral("margins %1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
    // -1, 6 and 7 pass for spacing nobody set. A layout deliberately given one of these values
    // would read the same as an untouched one.
    if (layout->spacing() != -1 && layout->spacing() != 6 && layout->spacing() != 7)
        lines << indent + QStringLiteral("spacing %1").arg(layout->spacing());
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Stretch factors per item are read from box layouts only; in any other layout the items
        // count as having none.
        const int stretch = box ? box->stretch(i) : 0;
        const QString factor = stretch ? QStringLiteral(" stretch=%1").arg(stretch) : QString();
        if (item->widget()) {
            QString text = widget_line(item->widget(), depth);
            // A widget with contents returns several lines, while the factor belongs to its own,
            // the first. It goes in before the first line break, or at the end of a single line:
            // the hub's card ends in "#communityDashboardCard stretch=1" and its margins follow on
            // the next line.
            const qsizetype end = text.indexOf(QLatin1Char('\n'));
            text.insert(end < 0 ? text.size() : end, factor);
            lines << text;
        } else if (item->layout()) {
            lines << indent + QStringLiteral("layout") + factor;
            lines << layout_lines(item->layout(), depth + 1);
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            // A spacer that expands in either direction is a stretch. Any other prints its height,
            // such as the hub's "space 12"; a width would not show.
            const bool grows = spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding ||
                               spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
            // The factor follows the word, so an expanding spacer with factor 1 reads "stretch
            // stretch=1", as at the end of the hub.
            lines << indent + (grows ? QStringLiteral("stretch") : QStringLiteral("space %1").arg(spacer->sizeHint().height())) +
                         factor;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The community workspace: its views as built, moving between them, the player directory, the
// profile panel and the profile editor, against the local stand-in backend.
class TestCommunity : public QObject, BackendFixture<> {
    Q_OBJECT

    QString user_id;

    Rigbay& open()
    {
        return open_window();
    }

    // Needs open() first, since it works on the window. A failing QVERIFY leaves only this helper:
    // the test is marked as failed, but its remaining steps still run.
    void sign_in()
    {
        submit_sign_in(EMAIL, PASSWORD);
        QVERIFY(window->signed_in());
    }

    // The map is built on each call because it reads the window, which each test makes anew. An
    // unknown name gives null.
    QWidget* view_named(const QString& name) const
    {
        const QHash<QString, QWidget*> views = {
            {QStringLiteral("hub"), window->community_hub},
            {QStringLiteral("browser"), window->community_browser},
            {QStringLiteral("mods"), window->community_mods},
            {QStringLiteral("directory"), window->community_directory},
            {QStringLiteral("profile"), window->community_profile_panel},
            {QStringLiteral("editor"), window->community_profile_editor},
        };
        return views.value(name);
    }

    // The reverse of view_named. A page that is none of the six gives "?", so a comparison fails
    // with a readable text.
    QString current_view() const
    {
        for (const QString& name : {QStringLiteral("hub"), QStringLiteral("browser"), QStringLiteral("mods"),
                                    QStringLiteral("directory"), QStringLiteral("profile"), QStringLiteral("editor")})
            if (window->community_workspace->currentWidget() == view_named(name))
                return name;
        return QStringLiteral("?");
    }

    // Folds the two heading labels into one text so that a single comparison covers both. It gives
    // the title when both show, "(hidden)" when neither does, and a text no test expects when only
    // one does.
    QString heading() const
    {
        const bool shown = !window->community_page_title->isHidden();
        if (shown != !window->community_page_subtitle->isHidden())
            return QStringLiteral("(title and subtitle part)");
        return shown ? window->community_page_title->text() : QStringLiteral("(hidden)");
    }

    QHash<QString, QString> rider_ids; // gamertag to user id

    // Other riders, a private one among them, and the signed-in user's own row.
    void seed_riders()
    {
        // The rows are chosen for the search tests. An underscore as a wildcard matches both
        // speed_demon and speedXdemon, the 75-character bio is longer than the 70 a directory line
        // keeps, Speed-King has capitals and a hyphen, Ünal starts outside ASCII, and one rider is
        // private.
        const struct {
            const char* id;
            const char* gamertag;
            QString bio;
            bool is_public;
        } riders[] = {
            {"user-demon", "speed_demon", QString::fromUtf8("é").repeated(75), true},
            {"user-x", "speedXdemon", QString(), true},
            {"user-king", "Speed-King", QStringLiteral("Sand only"), true},
            {"user-unal", "Ünal", QString(), true},
            {"user-hidden", "hidden_rider", QStringLiteral("secret"), false},
        };
        for (const auto& r : riders) {
            backend->seed(QStringLiteral("profiles"), Json{{"id", r.id}, {"gamertag", r.gamertag},
                                                           {"bio", r.bio.toStdString()}, {"is_public", r.is_public}});
            rider_ids[QString::fromUtf8(r.gamertag)] = QString::fromUtf8(r.id);
        }
        // Uses the id init got from the backend, so init must have run. The row has no bio field
        // at all, which also covers a listing line without one.
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "zz_me"},
                                                       {"is_public", true}});
        rider_ids[QStringLiteral("zz_me")] = user_id;
    }

    // Texts from top to bottom, so comparing them checks the order as well as the contents.
    static QStringList list_texts(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    // Takes the first button whose text matches exactly, for the hub's cards including the three
    // spaces and the arrow. Without a match it returns null.
    QPushButton* button_in(QWidget* view, const QString& text) const
    {
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    // Runs before each test function and again before each data row, so no account, row or
    // recorded request carries over from the one before. start() comes first because the account
    // is added to the backend.
    void init()
    {
        start();
        user_id = backend->add_user(EMAIL, PASSWORD);
    }

    // QtTest runs this after each row, even when a check failed halfway through.
    void cleanup()
    {
        finish();
    }

    // ---- the views as built ----

    void views_hold_their_widgets_data();
    // Compares the whole written-out view with the expected text. Nothing is seeded and nobody
    // signs in, so this is the state right after the window is built.
    void views_hold_their_widgets()
    {
        QFETCH(QString, view);
        QFETCH(QString, lines);
        open();
        QWidget* w = view_named(view);
        QVERIFY(w);
        const QString actual = layout_lines(w->layout(), 0);
        // Prints the full text with its real line breaks and unescaped quotes, so it can be read
        // beside the expected lines.
        if (actual != lines)
            qWarning().noquote() << "\n" << actual;
        QCOMPARE(actual, lines);
    }

    // Pins the position of each view within the stack, the hub as the starting view, and that the
    // stack stays out of sight while nobody is signed in.
    void the_workspace_stacks_its_views_in_order()
    {
        open();
        QStackedWidget* stack = window->community_workspace;
        const QList<QWidget*> order = {window->community_hub,       window->community_browser,
                                       window->community_mods,      window->community_directory,
                                       window->community_profile_panel, window->community_profile_editor};
        QCOMPARE(stack->count(), order.size());
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(stack->widget(i), order[i]);
        QCOMPARE(stack->currentWidget(), window->community_hub);
        QVERIFY(!stack->isVisibleTo(window.get()));
        // (The view table above shows that no widget in the views starts hidden or disabled.)
    }

    // A QStackedWidget normally asks for the height of its tallest page. This one has to follow
    // the current view instead, so that a short view does not keep a tall one's empty space.
    void the_workspace_is_as_tall_as_its_view()
    {
        open();
        QStackedWidget* stack = window->community_workspace;
        for (QWidget* view : {window->community_profile_editor, window->community_mods, window->community_hub}) {
            stack->setCurrentWidget(view);
            QCOMPARE(stack->sizeHint().height(), view->sizeHint().height());
        }
        // Guards the loop above: if these two were equally tall, a stack that always used its
        // largest page could pass as well.
        QVERIFY(window->community_profile_editor->sizeHint().height() < window->community_mods->sizeHint().height());
    }

    // ---- moving between the views ----

    void navigation_sets_heading_view_and_page_data()
    {
        // Each row names what is done, from where and in which account state, and then the
        // heading, view and history that must result. "BEFORE" and "profile" are what the test
        // sets up itself, so where a row expects them the operation changed neither.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<bool>("has_row");
        QTest::addColumn<int>("from"); // -1: the main menu
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QList<int>>("history");
        const QString community = QStringLiteral("COMMUNITY RIGBAY");
        const QString before = QStringLiteral("BEFORE");
        const QString hidden = QStringLiteral("(hidden)");
        const QString profile = QStringLiteral("profile");
        using H = QList<int>;
        QTest::newRow("hub") << "hub" << true << true << 0 << community << "hub" << H{0};
        // Signed out, the hub leaves heading and view alone. Mods, setups and profiles change both
        // even then, behind the account panel.
        QTest::newRow("hub signed out") << "hub" << false << true << 0 << before << profile << H{0};
        // The main menu enters the history as -1, the other pages as their own index.
        QTest::newRow("hub from the menu") << "hub" << true << true << -1 << community << "hub" << H{-1};
        // Page 3 is the community page itself. An operation started there moves to no other page,
        // so it adds nothing to the history.
        QTest::newRow("hub on the page") << "hub" << true << true << 3 << community << "hub" << H{};
        QTest::newRow("mods") << "mods" << true << true << 2 << community << "mods" << H{2};
        QTest::newRow("mods signed out") << "mods" << false << true << 2 << community << "mods" << H{2};
        QTest::newRow("setups") << "setups" << true << true << 0 << community << "browser" << H{0};
        QTest::newRow("setups signed out") << "setups" << false << true << 0 << community << "browser" << H{0};
        QTest::newRow("profiles") << "profiles" << true << true << 5 << community << "directory" << H{5};
        QTest::newRow("profiles signed out") << "profiles" << false << true << 5 << community << "directory" << H{5};
        // The choice is compared letter for letter. "Setups", like the empty text in the next row,
        // is not "setups" and leads to the directory.
        QTest::newRow("Setups in other letters") << "Setups" << true << true << 0 << community << "directory" << H{0};
        QTest::newRow("an empty choice") << "" << true << true << 3 << community << "directory" << H{};
        QTest::newRow("editor") << "editor" << true << true << 1 << "EDIT PROFILE" << "editor" << H{1};
        QTest::newRow("editor signed out") << "editor" << false << true << 1 << before << profile << H{1};
        QTest::newRow("own profile") << "my profile" << true << true << 0 << hidden << profile << H{0};
        // Without a profile row there is nothing to show, so the user's own profile opens in the
        // editor, under the editor's heading.
        QTest::newRow("own profile without a row") << "my profile" << true << false << 0 << "EDIT PROFILE" << "editor"
                                                   << H{0};
        QTest::newRow("own profile signed out") << "my profile" << false << true << 0 << before << profile << H{0};
        QTest::newRow("account button") << "account button" << true << true << 4 << hidden << profile << H{4};
        QTest::newRow("account button signed out") << "account button" << false << true << 4 << before << profile
                                                   << H{4};
    }

    void navigation_sets_heading_view_and_page()
    {
        QFETCH(QString, operation);
        QFETCH(bool, signed_in);
        QFETCH(bool, has_row);
        QFETCH(int, from);
        QFETCH(QString, heading);
        QFETCH(QString, view);
        QFETCH(QList<int>, history);
        if (has_row)
            backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}});
        open();
        if (signed_in)
            sign_in();
        // A known heading and view before the operation make it visible when the operation leaves
        // them alone.
        window->set_community_heading(QStringLiteral("BEFORE"));
        window->community_workspace->setCurrentWidget(window->community_profile_panel);
        if (from == -1)
            window->show_main_menu();
        else
            window->switch_tab(from);
        // Cleared only after the starting page is set, since getting there may add entries of its
        // own. What is left at the end comes from the tested operation.
        window->_navigation_history.clear();

        const QHash<QString, std::function<void()>> operations = {
            {QStringLiteral("hub"), [&] { window->show_community_hub(); }},
            {QStringLiteral("mods"), [&] { window->show_community_mods(); }},
            {QStringLiteral("editor"), [&] { window->show_profile_editor(); }},
            {QStringLiteral("my profile"), [&] { window->open_my_profile(); }},
            {QStringLiteral("account button"), [&] { QTest::mouseClick(window->account_button, Qt::LeftButton); }},
        };
        // Names in the map are direct calls or a click. The rest, such as "setups", "profiles" and
        // the empty text, go to show_community_view as the choice itself.
        if (operations.contains(operation))
            operations[operation]();
        else
            window->show_community_view(operation);

        // this-> is needed because the fetched column of the same name hides the method.
        QCOMPARE(this->heading(), heading);
        QCOMPARE(current_view(), view);
        QCOMPARE(window->stack->currentIndex(), 3);
        QCOMPARE(window->_navigation_history, history);
        // The community page shows exactly one of the two: the workspace to a signed-in user and
        // the account panel to anyone else.
        QCOMPARE(window->community_workspace->isVisibleTo(window.get()), signed_in);
        QCOMPARE(window->community_auth_panel->isVisibleTo(window.get()), !signed_in);
        QVERIFY(seam->shown.isEmpty());
    }

    void buttons_lead_to_their_views_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("heading");
        const QString community = QStringLiteral("COMMUNITY RIGBAY");
        QTest::newRow("first card") << "hub" << "BROWSE SETUPS   →" << "browser" << community;
        QTest::newRow("second card") << "hub" << "EXPLORE RIDERS   →" << "directory" << community;
        QTest::newRow("third card") << "hub" << "BROWSE MODS   →" << "mods" << community;
        QTest::newRow("back from setups") << "browser" << "BACK TO COMMUNITY" << "hub" << community;
        QTest::newRow("back from mods") << "mods" << "BACK TO COMMUNITY" << "hub" << community;
        QTest::newRow("back from the directory") << "directory" << "BACK TO COMMUNITY" << "hub" << community;
        QTest::newRow("back from a profile") << "profile" << "BACK TO COMMUNITY" << "hub" << community;
        QTest::newRow("edit profile") << "profile" << "EDIT PROFILE" << "editor" << "EDIT PROFILE";
        // The way back opens the user's own profile again, which shows without the shared heading.
        QTest::newRow("back to profile") << "editor" << "BACK TO PROFILE" << "profile" << "(hidden)";
    }

    void buttons_lead_to_their_views()
    {
        QFETCH(QString, start);
        QFETCH(QString, text);
        QFETCH(QString, view);
        QFETCH(QString, heading);
        // BACK TO PROFILE needs this row: a user without one would land in the editor again.
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}});
        open();
        sign_in();
        window->switch_tab(3);
        // Emptied after moving to page 3. The buttons stay on that page, so the history has to be
        // empty at the end too.
        window->_navigation_history.clear();
        window->set_community_heading(QStringLiteral("BEFORE"));
        // Sets the starting view directly, so each row depends on its own button and not on the
        // navigation that would lead there.
        window->community_workspace->setCurrentWidget(view_named(start));
        QCoreApplication::processEvents();
        QPushButton* b = button_in(view_named(start), text);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(current_view(), view);
        QCOMPARE(this->heading(), heading);
        QCOMPARE(window->stack->currentIndex(), 3);
        QVERIFY(window->_navigation_history.isEmpty());
        QVERIFY(seam->shown.isEmpty());
    }

    // An empty heading hides both labels but leaves the old title text in place. The next real
    // heading has to bring both back, the subtitle with its own unchanged text.
    void an_empty_heading_hides_title_and_subtitle_until_the_next()
    {
        open();
        window->set_community_heading(QStringLiteral("EDIT PROFILE"));
        window->set_community_heading(QString());
        QCOMPARE(heading(), QStringLiteral("(hidden)"));
        QCOMPARE(window->community_page_title->text(), QStringLiteral("EDIT PROFILE"));
        window->set_community_heading(QStringLiteral("COMMUNITY RIGBAY"));
        QCOMPARE(heading(), QStringLiteral("COMMUNITY RIGBAY"));
        QCOMPARE(window->community_page_subtitle->text(), QStringLiteral("YOUR ACCOUNT • PLAYER PROFILES • SHARED SETUPS"));
    }

    // ---- the player directory ----

    void the_directory_finds_gamertags_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // The seeded bio has 75 of these letters; a directory line keeps 70.
        const QString bio70 = QString::fromUtf8("é").repeated(70);
        // By code point the rows sort as king, x_demon, demon, mine, unal: capital S comes before
        // small s, X before the underscore, and Ü after z.
        const QString demon = QStringLiteral("speed_demon  •  ") + bio70;
        const QString x_demon = QStringLiteral("speedXdemon");
        const QString king = QStringLiteral("Speed-King  •  Sand only");
        const QString unal = QString::fromUtf8("Ünal");
        const QString mine = QStringLiteral("zz_me");
        // The stand-in orders by code point, as a "C" collation would.
        QTest::newRow("empty: everyone visible, by gamertag")
            << QString() << QStringList{king, x_demon, demon, mine, unal};
        QTest::newRow("blanks count as empty") << QStringLiteral("  \t") << QStringList{king, x_demon, demon, mine, unal};
        // The signs are dropped, but a filter of "%%" remains, which matches any gamertag.
        QTest::newRow("only per-cent signs") << QStringLiteral("%%") << QStringList{king, x_demon, demon, mine, unal};
        QTest::newRow("letter case ignored") << QStringLiteral("SPEED") << QStringList{king, x_demon, demon};
        // "speed_d" fits speedXdemon and speed_demon. Speed-King drops out because a K stands
        // where the d should be.
        QTest::newRow("underscore is any one character") << QStringLiteral("speed_d") << QStringList{x_demon, demon};
        // Without its per-cent signs the search is "speed_d", so it finds the same two as the row
        // above.
        QTest::newRow("per-cent signs dropped") << QStringLiteral("sp%e%ed_d") << QStringList{x_demon, demon};
        // The star is removed, which leaves "sdemon", and no gamertag contains that. As a wildcard
        // it would have found two.
        QTest::newRow("star is no wildcard") << QStringLiteral("s*demon") << QStringList{};
        QTest::newRow("hyphen is itself") << QStringLiteral("d-k") << QStringList{king};
        QTest::newRow("non-ASCII, other case") << QString::fromUtf8("üNAL") << QStringList{unal};
        QTest::newRow("trimmed") << QStringLiteral(" king ") << QStringList{king};
        QTest::newRow("nothing") << QStringLiteral("nobody") << QStringList{};
        // The search asks for a real backslash followed by any one character. Were it an escape,
        // it would look for a plain underscore and find speed_demon and zz_me.
        QTest::newRow("a backslash is itself, not an escape") << QStringLiteral("\\_") << QStringList{};
    }

    void the_directory_finds_gamertags()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        // Changing the text reloads the list, and the results are there when setText returns. In
        // the empty row the text does not change, so that list comes from showing the view.
        window->profile_search->setText(search);
        QCOMPARE(list_texts(window->profile_results), found);
        // The last read is the one behind the list on screen; showing the view has caused an
        // earlier one.
        const auto request = backend->requests_to(QStringLiteral("/rest/v1/profiles")).constLast();
        QCOMPARE(request.query_value(QStringLiteral("select")), QStringLiteral("id,gamertag,bio"));
        QCOMPARE(request.query_value(QStringLiteral("order")), QStringLiteral("gamertag.asc"));
        QCOMPARE(request.query_value(QStringLiteral("limit")), QStringLiteral("100"));
        // Each row carries its user id as hidden data, which is what opening it goes by. The
        // gamertag is cut from the text in front of the separator to look up the id it should
        // have.
        for (int i = 0; i < window->profile_results->count(); ++i) {
            const QString gamertag = window->profile_results->item(i)->text().section(QStringLiteral("  •  "), 0, 0);
            QCOMPARE(window->profile_results->item(i)->data(Qt::UserRole).toString(), rider_ids.value(gamertag));
        }
        QVERIFY(seam->shown.isEmpty());
    }

    // One bad row stops the listing where it stands: "aa" before it is kept, "cc" after it is not
    // added, and the message takes the top line.
    void a_row_without_a_text_gamertag_ends_the_listing()
    {
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        BackendStandIn::Fault f;
        f.status = 200;
        f.body = R"([{"id":"a","gamertag":"aa","bio":null},{"id":"b","gamertag":42,"bio":""},{"id":"c","gamertag":"cc"}])";
        // Injected after the view has loaded once, so the made-up answer meets the read caused by
        // the search text below.
        backend->inject(QStringLiteral("/rest/v1/profiles"), f);
        window->profile_search->setText(QStringLiteral("a"));
        QCOMPARE(window->auth_message->text(),
                 QStringLiteral("Could not load profiles: The backend sent a gamertag that is not text."));
        QCOMPARE(list_texts(window->profile_results), QStringList({window->auth_message->text(), QStringLiteral("aa")}));
        QVERIFY(seam->shown.isEmpty());
    }

    // Three typed letters cause three reads: each change asks the backend at once, without waiting
    // for the typing to end. The last list is the one for "spe", which fits three riders.
    void every_change_of_the_search_reloads()
    {
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        const auto reads = [&] { return backend->requests_to(QStringLiteral("/rest/v1/profiles")).size(); };
        const auto before = reads();
        QTest::keyClicks(window->profile_search, QStringLiteral("spe"));
        QCOMPARE(reads(), before + 3);
        QCOMPARE(list_texts(window->profile_results).size(), 3);
    }

    // No sign-in on purpose. The view can be chosen and the search changed, but no request may
    // leave and the list stays empty.
    void the_directory_needs_a_signed_in_user()
    {
        seed_riders();
        open();
        window->show_community_view(QStringLiteral("profiles"));
        window->profile_search->setText(QStringLiteral("speed"));
        QCOMPARE(window->profile_results->count(), 0);
        QVERIFY(backend->requests_to(QStringLiteral("/rest/v1/profiles")).isEmpty());
    }

    void view_selected_profile_needs_a_selection()
    {
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        // Clears the current row, as a list may have one from loading. The reads are counted after
        // this, so the click alone is measured.
        window->profile_results->setCurrentItem(nullptr);
        const auto reads = backend->requests_to(QStringLiteral("/rest/v1/profiles")).size();
        QTest::mouseClick(button_in(window->community_directory, QStringLiteral("VIEW SELECTED PROFILE")), Qt::LeftButton);
        QCOMPARE(backend->requests_to(QStringLiteral("/rest/v1/profiles")).size(), reads);
        QCOMPARE(current_view(), QStringLiteral("directory"));
    }

    // A row opens as VIEW SELECTED PROFILE opens it: Enter on the focused list, or a
    // double-click on the row, both entering through the window.
    void a_directory_row_opens_by_enter_or_double_click_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("keypad Enter") << "keypad";
        QTest::newRow("double-click") << "double-click";
    }

    void a_directory_row_opens_by_enter_or_double_click()
    {
        QFETCH(QString, how);
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        window->profile_search->setText(QStringLiteral("speed"));
        QListWidget* list = window->profile_results;
        QCOMPARE(list_texts(list).size(), 3);
        QListWidgetItem* row = list->item(2); // not the first row
        list->setCurrentItem(row);
        const QString id = row->data(Qt::UserRole).toString();
        const QString gamertag = row->text().section(QStringLiteral("  •  "), 0, 0);
        // Key events given to the window reach the list only while the window is active and the
        // list has the focus, so the test waits for the activation before it goes on.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        list->setFocus();
        QWindow* handle = window->windowHandle();
        if (how == QLatin1String("double-click")) {
            // Moves the current row away first, so that the double-click itself has to choose the
            // row. If the old current row opened instead, the id below would differ.
            list->setCurrentItem(list->item(0));
            list->scrollToItem(row);
            // The event goes to the window, so the row's centre is turned from viewport into
            // window coordinates. Scrolling to the row beforehand makes sure that the point lies
            // inside the list.
            const QPoint at = list->viewport()->mapTo(window.get(), list->visualItemRect(row).center());
            QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            // Qt reports the main key as Key_Return and the one on the number pad as Key_Enter;
            // both have to open the row.
            QTest::keyClick(handle, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Enter);
        }
        QCOMPARE(current_view(), QStringLiteral("profile"));
        QCOMPARE(window->viewed_profile_id, std::optional<QString>(id));
        QCOMPARE(window->profile_name->text(), gamertag);
        QVERIFY(seam->shown.isEmpty());
    }

    // ---- the profile panel ----

    void the_panel_shows_a_profile_data()
    {
        // The avatar is the first two characters of the shown name in capitals. A row without a
        // gamertag shows as RIDER and therefore as RI. A private profile still opens for its
        // owner.
        QTest::addColumn<QString>("gamertag"); // "(none)": the row has none
        QTest::addColumn<QString>("bio");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("is_public");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("someone else") << "speed_demon" << "Fast" << false << true << "speed_demon" << "SP";
        QTest::newRow("one character") << "x" << "" << false << true << "x" << "X";
        QTest::newRow("no gamertag") << "(none)" << "" << false << true << "RIDER" << "RI";
        QTest::newRow("own") << "Me-1" << "Mine" << true << true << "Me-1" << "ME";
        QTest::newRow("own and private") << "Me-1" << "" << true << false << "Me-1" << "ME";
    }

    void the_panel_shows_a_profile()
    {
        QFETCH(QString, gamertag);
        QFETCH(QString, bio);
        QFETCH(bool, own);
        QFETCH(bool, is_public);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        const QString id = own ? user_id : QStringLiteral("user-other");
        Json row = {{"id", id.toStdString()}, {"bio", bio.toStdString()}, {"is_public", is_public}};
        if (gamertag != QLatin1String("(none)"))
            row["gamertag"] = gamertag.toStdString();
        backend->seed(QStringLiteral("profiles"), row);
        open();
        sign_in();
        // Starts on another page, so that ending on page 3 proves that opening the profile goes
        // there.
        window->switch_tab(0);
        window->profile_tabs->setCurrentIndex(1); // the chosen tab stays
        window->open_player_profile(id);
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(window->stack->currentIndex(), 3);
        QCOMPARE(current_view(), QStringLiteral("profile"));
        QCOMPARE(heading(), QStringLiteral("(hidden)"));
        QCOMPARE(window->profile_title->text(), own ? QStringLiteral("MY PROFILE") : QStringLiteral("PLAYER PROFILE"));
        QCOMPARE(window->profile_name->text(), name);
        QCOMPARE(window->profile_avatar->text(), avatar);
        QCOMPARE(window->profile_display_bio->text(), bio);
        QCOMPARE(window->viewed_profile_id, std::optional<QString>(id));
        QCOMPARE(window->viewed_profile_public, is_public);
        QCOMPARE(window->profile_tabs->currentIndex(), 1);
        // The buttons for editing, photos and setup upload show on the user's own profile and are
        // hidden on anyone else's.
        for (QPushButton* b : {window->profile_edit_button, window->photo_upload_button, window->photo_delete_button,
                               window->setup_upload_button})
            QCOMPARE(!b->isHidden(), own);
        // The panel reads the one row by id and asks for is_public as well, which
        // viewed_profile_public is compared with above.
        const auto read = backend->requests_to(QStringLiteral("/rest/v1/profiles")).constLast();
        QCOMPARE(read.query_value(QStringLiteral("select")), QStringLiteral("id,gamertag,bio,is_public"));
        QCOMPARE(read.query_value(QStringLiteral("id")), QStringLiteral("eq.") + id);
    }

    void a_missing_or_private_profile_of_someone_else_is_not_shown_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::newRow("no row") << false;
        QTest::newRow("private row") << true;
    }

    void a_missing_or_private_profile_of_someone_else_is_not_shown()
    {
        QFETCH(bool, seeded);
        seed_riders();
        if (seeded)
            backend->seed(QStringLiteral("profiles"), Json{{"id", "user-hidden"}, {"gamertag", "hidden_rider"},
                                                           {"bio", "secret"}, {"is_public", false}});
        open();
        sign_in();
        // Opens a public profile and then moves to page 1. The checks at the end can then tell
        // that the refused one changed neither the page nor the profile held by the panel.
        window->open_player_profile(rider_ids.value(QStringLiteral("Speed-King")));
        window->switch_tab(1);
        window->open_player_profile(QStringLiteral("user-hidden"));
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Profile")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("This profile is not available."));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Information));
        QCOMPARE(window->stack->currentIndex(), 1);
        QCOMPARE(window->viewed_profile_id, std::optional<QString>(rider_ids.value(QStringLiteral("Speed-King"))));
        QCOMPARE(window->profile_name->text(), QStringLiteral("Speed-King"));
    }

    // ---- the new player's road ----

    void a_new_player_signs_up_finds_riders_names_themself_and_signs_out()
    {
        seed_riders();
        // Drops the row seeded for init's account from the map and from the table. This test signs
        // up a second account, which starts without a profile.
        rider_ids.remove(QStringLiteral("zz_me"));
        backend->tables[QStringLiteral("profiles")].erase(std::remove_if(
            backend->tables[QStringLiteral("profiles")].begin(), backend->tables[QStringLiteral("profiles")].end(),
            [&](const Json& row) { return row["id"] == user_id.toStdString(); }), backend->tables[QStringLiteral("profiles")].end());
        backend->seed(QStringLiteral("profiles"), Json{{"id", "user-hidden"}, {"gamertag", "hidden_rider"},
                                                       {"is_public", false}});
        const QString new_email = QStringLiteral("new.rider@example.com");
        open();

        // Sign up, which signs in at once here.
        QTest::mouseClick(window->account_button, Qt::LeftButton);
        // isVisible needs the window to be really on screen, whereas isVisibleTo, used in other
        // tests, asks only about the path up to the window.
        QVERIFY(window->community_auth_panel->isVisible());
        QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        window->community_email->setText(new_email);
        // The new account's password goes into both fields, since the form just switched to has
        // one for confirming it.
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(window->signed_in());
        const QString me = *window->online_user_id;
        QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));

        // COMMUNITY from the main menu shows the hub.
        window->show_main_menu();
        window->open_main_menu_section(3);
        QVERIFY(window->community_workspace->isVisible());
        QVERIFY(!window->community_auth_panel->isVisible());
        QCOMPARE(current_view(), QStringLiteral("hub"));

        // The directory: the private rider is not listed.
        QTest::mouseClick(button_in(window->community_hub, QStringLiteral("EXPLORE RIDERS   →")), Qt::LeftButton);
        QCOMPARE(current_view(), QStringLiteral("directory"));
        QVERIFY(!list_texts(window->profile_results).join(QLatin1Char('|')).contains(QLatin1String("hidden_rider")));
        // Without the per-cent sign the search is "ki_g", which fits "King" whatever the letter
        // case. The list checked next belongs to the last of the five keys.
        QTest::keyClicks(window->profile_search, QStringLiteral("k%i_g"));
        QCOMPARE(list_texts(window->profile_results), QStringList({QStringLiteral("Speed-King  •  Sand only")}));
        window->profile_results->setCurrentRow(0);
        QTest::mouseClick(button_in(window->community_directory, QStringLiteral("VIEW SELECTED PROFILE")), Qt::LeftButton);
        QCOMPARE(current_view(), QStringLiteral("profile"));
        QCOMPARE(window->profile_title->text(), QStringLiteral("PLAYER PROFILE"));
        QCOMPARE(window->profile_name->text(), QStringLiteral("Speed-King"));
        // Someone else's profile offers no editing.
        QVERIFY(window->profile_edit_button->isHidden());
        // The directory does not list this rider, so the id is used directly. The refusal is the
        // first message box of the whole run.
        window->open_player_profile(QStringLiteral("user-hidden"));
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Profile")}));

        // No row yet: the account button leads to the editor.
        QTest::mouseClick(window->account_button, Qt::LeftButton);
        QCOMPARE(current_view(), QStringLiteral("editor"));
        QCOMPARE(heading(), QStringLiteral("EDIT PROFILE"));

        // A taken gamertag is refused in plain words.
        window->profile_gamertag->setText(QStringLiteral("speed_demon"));
        QTest::mouseClick(button_in(window->community_profile_editor, QStringLiteral("SAVE PROFILE")), Qt::LeftButton);
        QCOMPARE(seam->message_titles().constLast(), QStringLiteral("Could Not Save Profile"));
        QCOMPARE(seam->last_message().text,
                 QStringLiteral("The gamertag \"speed_demon\" is already taken. Choose another one."));
        QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));
        QCOMPARE(current_view(), QStringLiteral("editor"));

        // A free one is saved and shown.
        window->profile_gamertag->setText(QStringLiteral("  New_Rider "));
        // The gamertag above is entered with blanks around it; the checks below expect it back
        // without them.
        window->profile_bio->setText(QStringLiteral("Just started"));
        QTest::mouseClick(button_in(window->community_profile_editor, QStringLiteral("SAVE PROFILE")), Qt::LeftButton);
        // Still the two earlier boxes, the unavailable profile and the taken gamertag. A
        // successful save shows itself by the panel and the account button, not by a message.
        QCOMPARE(seam->message_titles().size(), 2);
        QCOMPARE(window->account_button->text(), QStringLiteral("New_Rider"));
        QCOMPARE(current_view(), QStringLiteral("profile"));
        QCOMPARE(window->profile_title->text(), QStringLiteral("MY PROFILE"));
        QCOMPARE(window->profile_name->text(), QStringLiteral("New_Rider"));
        QCOMPARE(window->profile_avatar->text(), QStringLiteral("NE"));
        QCOMPARE(window->profile_display_bio->text(), QStringLiteral("Just started"));
        QVERIFY(!window->profile_edit_button->isHidden());
        QCOMPARE(window->viewed_profile_id, std::optional<QString>(me));

        // Others find the new name.
        window->show_community_view(QStringLiteral("profiles"));
        // The underscore needs one character after "new". "New_Rider" has its own underscore
        // there, which fits like any other character.
        window->profile_search->setText(QStringLiteral("new_"));
        QCOMPARE(list_texts(window->profile_results), QStringList({QStringLiteral("New_Rider  •  Just started")}));

        // Signing out from the editor lands on the account panel with the account state cleared.
        window->open_my_profile();
        // Goes through the editor first, so the sign-out is tested with an account view open that
        // has to give way.
        QTest::mouseClick(window->profile_edit_button, Qt::LeftButton);
        QTest::mouseClick(window->sign_out_button, Qt::LeftButton);
        QCOMPARE(seam->message_titles().size(), 2);
        QCOMPARE(window->stack->currentIndex(), 3);
        QVERIFY(window->community_auth_panel->isVisible());
        QVERIFY(!window->community_workspace->isVisible());
        // All four hold the signed-out account's data; one left over would carry it to the next
        // user of the window.
        QVERIFY(!window->online_user_id && !window->profile && !window->viewed_profile_id && !window->session);
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed out."));
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/logout")).size(), 1);
        QTest::mouseClick(window->account_button, Qt::LeftButton);
        QVERIFY(window->community_auth_panel->isVisible());
    }

    // ---- backend failures ----

    void failures_warn_and_keep_the_view_data()
    {
        // Four operations with three faults each make twelve rows.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("fault"); // "500", "time-out", "dropped"
        for (const char* operation : {"directory", "open profile", "save profile", "sign out"})
            for (const char* fault : {"500", "time-out", "dropped"})
                QTest::addRow("%s, %s", operation, fault) << QString::fromUtf8(operation) << QString::fromUtf8(fault);
    }

    // Lists three riders, then breaks the backend for one operation and checks how the failure is
    // told and what stays as it was.
    void failures_warn_and_keep_the_view()
    {
        QFETCH(QString, operation);
        QFETCH(QString, fault);
        seed_riders();
        open();
        sign_in();
        window->show_community_view(QStringLiteral("profiles"));
        window->profile_search->setText(QStringLiteral("speed"));
        const QStringList listed = list_texts(window->profile_results);
        QCOMPARE(listed.size(), 3);
        // Set ahead for the save row, so that the save has a gamertag to send and gets as far as
        // the backend.
        window->profile_gamertag->setText(QStringLiteral("Renamed"));
        const QString button_text = window->account_button->text();
        // The count is compared after the operation, to prove that a request was really sent and
        // the failure did not come from the window alone.
        const int reads_before = int(backend->requests.size());

        BackendStandIn::Fault f;
        // 505 characters, longer than each of the three limits below, so the cut is put to use in
        // every 500 row.
        const QString long_message = QStringLiteral("boom ") + QString(500, QLatin1Char('x'));
        if (fault == QLatin1String("500")) {
            f.status = 500;
            f.body = QByteArray::fromStdString(Json{{"code", "XX000"}, {"message", long_message.toStdString()}}.dump());
        } else if (fault == QLatin1String("time-out")) {
            // The answer comes after 2 seconds while the client gives up after 150 ms. The short
            // limit is set only now, so signing in and the first listing keep the usual one.
            f.delay_ms = 2000;
            window->sb->set_stall_limit_ms(150);
        } else {
            f.drop = true;
            f.times = -1; // Qt sends a request again once when a kept-open connection closes
        }
        // Signing out calls the logout path; the other three operations work on the profiles
        // table.
        const bool auth = operation == QLatin1String("sign out");
        backend->inject(auth ? QStringLiteral("/auth/v1/logout") : QStringLiteral("/rest/v1/profiles"), f);

        QString title;
        int cut = 0;
        if (operation == QLatin1String("directory")) {
            // One more character than before, so the text changes and the list is read again.
            window->profile_search->setText(QStringLiteral("speed_"));
            cut = 200;
        } else if (operation == QLatin1String("open profile")) {
            window->open_player_profile(rider_ids.value(QStringLiteral("Speed-King")));
            title = QStringLiteral("Profile Error");
            cut = 350;
        } else if (operation == QLatin1String("save profile")) {
            window->save_online_profile();
            title = QStringLiteral("Could Not Save Profile");
            cut = 350;
        } else {
            window->sign_out_account();
            title = QStringLiteral("Sign Out Failed");
            cut = 300;
        }
        QVERIFY(int(backend->requests.size()) > reads_before);

        QString text;
        // The empty title stands for the directory, which reports in the message line and opens no
        // box. Its fixed prefix is taken off first, because the limit applies to the backend's
        // part alone.
        if (title.isEmpty()) {
            QVERIFY(seam->shown.isEmpty());
            const QString prefix = QStringLiteral("Could not load profiles: ");
            QVERIFY2(window->auth_message->text().startsWith(prefix), qPrintable(window->auth_message->text()));
            text = window->auth_message->text().mid(prefix.size());
        } else {
            QCOMPARE(seam->message_titles(), QStringList({title}));
            QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
            text = seam->last_message().text;
        }
        // The 500 answer carries a known message, so its exact cut can be checked. The wording of
        // the other two comes from elsewhere, so they only have to be non-empty and within the
        // limit.
        if (fault == QLatin1String("500"))
            QCOMPARE(text, long_message.left(cut));
        else
            QVERIFY2(!text.isEmpty() && text.size() <= cut, qPrintable(text));

        // The checks below expect a signed-in user, so this row ends here.
        if (auth) {
            // The sign-out goes on whatever the backend said.
            QVERIFY(!window->signed_in());
            QVERIFY(window->community_auth_panel->isVisibleTo(window.get()));
            return;
        }
        QCOMPARE(window->stack->currentIndex(), 3);
        QCOMPARE(current_view(), QStringLiteral("directory"));
        // A failed directory read shows on top of what the list held.
        const QStringList failure_line = title.isEmpty() ? QStringList{window->auth_message->text()} : QStringList();
        // For the directory the failure line is followed by the old rows; for the other operations
        // the list is as it was.
        QCOMPARE(list_texts(window->profile_results), failure_line + listed);
        QCOMPARE(window->account_button->text(), button_text);
        // No profile was opened before the fault, so a failed opening must not leave an id behind.
        QVERIFY(!window->viewed_profile_id);
        QVERIFY(window->signed_in());
    }

    void the_bio_field_keeps_300_characters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // One character but two UTF-16 units. 300 of them are 600 units, so a bound counted in
        // units alone could not keep 300 characters of both kinds.
        const QString flag = QString::fromUtf8("🏁");
        QTest::newRow("300 whole") << QString(300, QLatin1Char('b')) << QString(300, QLatin1Char('b'));
        QTest::newRow("350 pasted") << QString(350, QLatin1Char('b')) << QString(300, QLatin1Char('b'));
        // Fills 600 units with exactly 300 characters and has to stay whole. The next row has one
        // flag too many and loses that flag entirely, not half of it.
        QTest::newRow("300 beyond the basic plane") << flag.repeated(300) << flag.repeated(300);
        QTest::newRow("301 beyond the basic plane") << flag.repeated(301) << flag.repeated(300);
    }

    void the_bio_field_keeps_300_characters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        open();
        // Tries both ways in: replacing the whole text, and after clearing it an insertion at the
        // cursor.
        window->profile_bio->setText(typed);
        QCOMPARE(window->profile_bio->text(), kept);
        window->profile_bio->clear();
        window->profile_bio->insert(typed); // as a paste
        QCOMPARE(window->profile_bio->text(), kept);
    }

    // At the bound an edit loses only what does not fit, right where it was made: the bio
    // around it stays and the cursor stays after what was taken.
    void the_bio_field_refuses_only_what_does_not_fit_data()
    {
        QTest::addColumn<QString>("bio");
        // QLineEdit counts cursor positions in UTF-16 units, not in characters, which matters in
        // the row with flags.
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted"); // empty: one key typed instead
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("cursor_after");
        const QString flag = QString::fromUtf8("🏁");
        // Different letters before and after the middle, so a character lost from either end would
        // change the text.
        const QString full = QString(150, QLatin1Char('a')) + QString(150, QLatin1Char('z'));
        const QString room = QString(145, QLatin1Char('a')) + QString(150, QLatin1Char('z')); // 5 free
        // Nothing fits, so text and cursor stay put. A field that inserted first and then cut the
        // end would lose three z's.
        QTest::newRow("a paste in the middle of a full bio") << full << 150 << QStringLiteral("XYZ") << full << 150;
        QTest::newRow("a key typed in the middle of a full bio") << full << 10 << QString() << full << 10;
        QTest::newRow("a paste with room for its start")
            << room << 145 << QStringLiteral("12345678") << QString(145, QLatin1Char('a')) + QStringLiteral("12345") +
                                                                QString(150, QLatin1Char('z'))
            << 150;
        // Five of the seven digits fit, so the cursor ends at 5 and the old text follows complete.
        QTest::newRow("a paste at the start") << room << 0 << QStringLiteral("1234567") << QStringLiteral("12345") + room
                                              << 5;
        // The K key without Shift types a small k, and the cursor moves from 20 to 21.
        QTest::newRow("a key typed with room") << room << 20 << QString()
                                               << room.left(20) + QLatin1Char('k') + room.mid(20) << 21;
        // 298 flags leave room for two of the three. Position 200 lies after the 100th flag; with
        // two more in front of it the cursor is after the 102nd, at unit 204.
        QTest::newRow("characters beyond the basic plane stay whole")
            << flag.repeated(298) << 200 << flag.repeated(3)
            << flag.repeated(100) + flag.repeated(2) + flag.repeated(198) << 2 * 102;
    }

    void the_bio_field_refuses_only_what_does_not_fit()
    {
        QFETCH(QString, bio);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(int, cursor_after);
        open();
        QLineEdit* field = window->profile_bio;
        field->setText(bio);
        field->setCursorPosition(cursor);
        // An empty column stands for one typed key. Otherwise the text goes over the clipboard and
        // paste(), the way a user would bring it in.
        if (pasted.isEmpty()) {
            QTest::keyClick(field, Qt::Key_K);
        } else {
            QGuiApplication::clipboard()->setText(pasted);
            field->paste();
        }
        QCOMPARE(field->text(), kept);
        QCOMPARE(field->cursorPosition(), cursor_after);
    }

    // ---- rules without widgets ----

    void directory_lines_cut_the_bio_data()
    {
        QTest::addColumn<QString>("bio");
        QTest::addColumn<QString>("line");
        // 71 flags are 142 units. Cutting at 70 characters keeps 140 of them; cutting at 70 units
        // would keep only 35 flags.
        const QString flags = QString::fromUtf8("🏁").repeated(71);
        QTest::newRow("no bio") << QString() << QStringLiteral("Rider");
        QTest::newRow("70 characters whole") << QString(70, QLatin1Char('b')) << QStringLiteral("Rider  •  ") + QString(70, QLatin1Char('b'));
        QTest::newRow("71 cut after the 70th") << QString(71, QLatin1Char('b'))
                                               << QStringLiteral("Rider  •  ") + QString(70, QLatin1Char('b'));
        QTest::newRow("cut by characters, not units") << flags
                                                      << QStringLiteral("Rider  •  ") + QString::fromUtf8("🏁").repeated(70);
    }

    // Calls the text rule directly. No window is opened, though init still makes a backend.
    void directory_lines_cut_the_bio()
    {
        QFETCH(QString, bio);
        QFETCH(QString, line);
        QCOMPARE(directory_item_text(QStringLiteral("Rider"), bio), line);
    }

    void directory_patterns_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("pattern"); // "(none)": no filter
        // An empty search gives no pattern at all, not a pattern that matches everything.
        QTest::newRow("empty") << QString() << "(none)";
        QTest::newRow("plain") << "rider" << "%rider%";
        // The typed signs are dropped and the two around the search stay, so there is still a
        // filter, unlike with an empty search.
        QTest::newRow("per-cent only") << "%%" << "%%";
        QTest::newRow("per-cent inside") << "a%b" << "%ab%";
        QTest::newRow("star") << "a*b" << "%ab%";
        QTest::newRow("underscore kept") << "a_b" << "%a_b%";
        QTest::newRow("a trailing backslash is itself") << "a\\" << "%a\\\\%";
    }

    void directory_patterns()
    {
        QFETCH(QString, search);
        QFETCH(QString, pattern);
        // The function returns no value when there is nothing to filter by, and value_or turns
        // that into the table's "(none)".
        QCOMPARE(directory_pattern(search).value_or(QStringLiteral("(none)")), pattern);
    }

    void avatar_and_save_failure_texts()
    {
        // The flag counts as one character, so the x after it is the second and becomes a capital.
        // Taking two units would give the flag alone.
        QCOMPARE(avatar_letters(QString::fromUtf8("🏁x")), QString::fromUtf8("🏁X"));
        QCOMPARE(avatar_letters(QStringLiteral("ab")), QStringLiteral("AB"));
        QCOMPARE(profile_save_failure(QStringLiteral("23505"), QStringLiteral("duplicate key"), QStringLiteral("Rx")),
                 QStringLiteral("The gamertag \"Rx\" is already taken. Choose another one."));
        // Code 23505 replaces the backend's message with the sentence about the taken gamertag.
        // Another code passes the message on, cut here from 400 to 350 characters.
        QCOMPARE(profile_save_failure(QStringLiteral("42501"), QString(400, QLatin1Char('e')), QStringLiteral("Rx")),
                 QString(350, QLatin1Char('e')));
    }
};

// The expected text of each view in the form layout_lines writes: a leading space for each level,
// and a setting only where it differs from what counts as default. A changed widget text, size,
// style or order has to be repeated here character for character.
void TestCommunity::views_hold_their_widgets_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("lines");
    // The same button closes four of the views, so its line is written once.
    const QString back = QStringLiteral("button(normal) \"BACK TO COMMUNITY\"");
    // Gives a heading's line with its text and font size. The rest of the sheet is shared, so a
    // change to it shows in every view that uses this.
    auto heading = [](const QString& text, int size) {
        return QStringLiteral("label \"%1\" sheet=\"color: #f1f6fd; font-size: %2px; font-weight: 900; "
                              "letter-spacing: 1px; background: transparent;\"")
            .arg(text)
            .arg(size);
    };
    // Gives one hub card. The cards sit in a nested layout, so the frame line starts with one
    // space and its contents with two. All four texts go into a single arg call, which does not
    // search inserted text for further place marks.
    auto card = [](const QString& number, const QString& title, const QString& text, const QString& action) {
        return QStringLiteral(
                   " frame min=240 expanding/fixed sheet=\"QFrame#communityDashboardCard { background: #16212F; "
                   "border: 1px solid #2C3E52; border-radius: 14px; }QFrame#communityDashboardCard QLabel { "
                   "background: transparent; border: none; }\" #communityDashboardCard stretch=1\n"
                   "  margins 24,22,24,22\n"
                   "  spacing 12\n"
                   "  label \"%1  /  COMMUNITY\" sheet=\"color: #5AB8FF; font-size: 12px; font-weight: 900;\"\n"
                   "  label \"%2\" sheet=\"color: #FFFFFF; font-size: 21px; font-weight: 900;\"\n"
                   "  label \"%3\" wrap sheet=\"color: #ACBDD0; font-size: 13px;\"\n"
                   "  stretch\n"
                   "  push \"%4   →\" min=43 sheet=\"QPushButton { background: #087FE5; color: #FFFFFF; border: 1px "
                   "solid #299CFB; border-radius: 7px; padding: 9px 14px; font-size: 12px; font-weight: 900; "
                   "}QPushButton:hover { background: #189BFF; }QPushButton:pressed { background: #0066B8; }\"")
            .arg(number, title, text, action);
    };
    // The three cards share a row with equal stretch. The separator is a frame of fixed height,
    // hence h=1 and not min=.
    QTest::newRow("hub") << QStringLiteral("hub")
                         << (QStringList{
                                 QStringLiteral("margins 32,30,32,30"),
                                 QStringLiteral("spacing 20"),
                                 QStringLiteral("label \"EXPLORE  /  MX SIMULATOR COMMUNITY\" sheet=\"color: #58B6FF; "
                                                "font-size: 12px; font-weight: 800; letter-spacing: 2px;\""),
                                 QStringLiteral("label \"WELCOME TO THE RIGBAY\" sheet=\"color: #F5F9FF; font-size: "
                                                "30px; font-weight: 900;\""),
                                 QStringLiteral("label \"Discover rider setups, connect with creators, and share your "
                                                "MX Simulator content.\" wrap sheet=\"color: #9CAFC4; font-size: "
                                                "14px;\""),
                                 QStringLiteral("frame h=1 sheet=\"background: #29384A; border: none;\""),
                                 QStringLiteral("layout"),
                                 QStringLiteral(" spacing 16"),
                                 card(QStringLiteral("01"), QStringLiteral("BIKE SETUPS"),
                                      QStringLiteral("Explore shared suspension and bike setups. Find a setup, "
                                                     "download it, and import it into your rigbay."),
                                      QStringLiteral("BROWSE SETUPS")),
                                 card(QStringLiteral("02"), QStringLiteral("RIDER PROFILES"),
                                      QStringLiteral("Find MX Simulator riders, view their photos, and explore the "
                                                     "setups they have shared."),
                                      QStringLiteral("EXPLORE RIDERS")),
                                 card(QStringLiteral("03"), QStringLiteral("SKINS & GEAR"),
                                      QStringLiteral("Discover community bike skins and rider gear, or share your "
                                                     "own mod download link."),
                                      QStringLiteral("BROWSE MODS")),
                                 QStringLiteral("space 12"),
                                 QStringLiteral("label \"COMMUNITY CONTENT  •  SETUPS PUBLISH INSTANTLY\" "
                                                "sheet=\"color: #778A9D; font-size: 11px; letter-spacing: 1px;\""),
                                 // The local records, under the cards (none on this machine).
                                 QStringLiteral("frame"),
                                 QStringLiteral(" margins 0,0,0,0"),
                                 QStringLiteral(" spacing 12"),
                                 QStringLiteral(" label \"LOCAL COMMUNITY RECORDS\" sheet=\"color: #f1f6fd; font-size: "
                                                "23px; font-weight: 900; letter-spacing: 1px; background: transparent;\""),
                                 QStringLiteral(" layout"),
                                 QStringLiteral("  spacing 10"),
                                 QStringLiteral("  button(nav) \"SUPERCROSS\""),
                                 QStringLiteral("  button(nav) \"MOTOCROSS\""),
                                 QStringLiteral("  button(nav) \"ENDURO\""),
                                 QStringLiteral("  button(nav) \"MOST DOWNLOADED\""),
                                 QStringLiteral("  stretch"),
                                 QStringLiteral(" field \"Search records by title, bike or rider...\""),
                                 QStringLiteral(" frame"),
                                 QStringLiteral("  margins 0,0,0,0"),
                                 QStringLiteral("  spacing 9"),
                                 QStringLiteral("  label \"No community setups yet. Online uploads will appear here once "
                                                "the service is connected.\" wrap centred"),
                                 QStringLiteral(" layout"),
                                 QStringLiteral("  spacing 12"),
                                 QStringLiteral("  button(normal) \"SHARE A RECORD ONLINE\""),
                                 QStringLiteral("  stretch"),
                                 QStringLiteral("stretch stretch=1"),
                             })
                                .join(QLatin1Char('\n'));
    // The list's floor reads in pixels, not rows, because 420 less the frame is no whole number of
    // rows once the spacing of 9 is counted in.
    QTest::newRow("published setups")
        << QStringLiteral("browser")
        << (QStringList{
                heading(QStringLiteral("COMMUNITY SETUPS"), 23),
                QStringLiteral("field \"Search setup titles, bikes or creators...\""),
                QStringLiteral("button(primary) \"+ UPLOAD SETUP TO COMMUNITY\" min=46 sheet=\"QPushButton { "
                               "background: #087FE5; color: #FFFFFF; border: 1px solid #4BB1FF; border-radius: 8px; "
                               "font-size: 13px; font-weight: 900; padding: 10px 18px; }QPushButton:hover { "
                               "background: #199AFF; }QPushButton:pressed { background: #0066B8; }\""),
                QStringLiteral("button(normal) \"REFRESH SETUPS\""),
                QStringLiteral("list spacing=9 no-scroll expanding/fixed min=420 sheet=\"QListWidget { background: "
                               "transparent; border: none; }QListWidget::item { border: none; padding: 2px; }\""),
                QStringLiteral("button(primary) \"INSTALL SELECTED SETUP TO MX SIMULATOR\""),
                back,
            })
               .join(QLatin1Char('\n'));
    // The kind chooser starts on its first entry. The list is set up like the one for setups,
    // though its sheet differs, so the two lines are not shared.
    QTest::newRow("skins and gear")
        << QStringLiteral("mods")
        << (QStringList{
                heading(QStringLiteral("BIKE SKINS & RIDER GEAR"), 23),
                QStringLiteral("label \"Share MX Simulator skins and gear using external download links. New posts "
                               "publish immediately.\""),
                QStringLiteral("combo Bike Skin|Rider Gear current=\"Bike Skin\""),
                QStringLiteral("field \"Mod title (3–80 characters)\""),
                QStringLiteral("field \"HTTPS download link (MediaFire, Google Drive, etc.)\""),
                QStringLiteral("button(primary) \"UPLOAD SKIN OR GEAR\""),
                QStringLiteral("field \"Search skins and gear...\""),
                QStringLiteral("button(normal) \"REFRESH MODS\""),
                QStringLiteral("list spacing=9 no-scroll expanding/fixed min=420 sheet=\"QListWidget { background: "
                               "transparent; border: none; } QListWidget::item { border: none; }\""),
                QStringLiteral("button(primary) \"DOWNLOAD SELECTED MOD\""),
                back,
            })
               .join(QLatin1Char('\n'));
    // The floor is given in rows, so the expected line does not depend on the platform's font
    // height.
    QTest::newRow("player directory") << QStringLiteral("directory")
                                      << (QStringList{
                                              heading(QStringLiteral("PLAYER PROFILES"), 23),
                                              QStringLiteral("field \"Search gamertags...\""),
                                              QStringLiteral("list rows=3"), // three rows at least
                                              QStringLiteral("button(primary) \"VIEW SELECTED PROFILE\""),
                                              back,
                                          })
                                             .join(QLatin1Char('\n'));
    QTest::newRow("profile panel")
        << QStringLiteral("profile")
        << (QStringList{
                heading(QStringLiteral("MY PROFILE"), 25),
                QStringLiteral("frame #profileHeader"),
                QStringLiteral(" label \"RI\" centred fixed=112x112 #profileAvatar"),
                QStringLiteral(" layout stretch=1"),
                QStringLiteral("  label \"RIDER\" #profileName"),
                QStringLiteral("  label \"0 PHOTOS     •     0 SETUPS\" #profileCounts"),
                QStringLiteral("  label \"\" wrap #profileBio"),
                QStringLiteral("tabs current=0 #profileTabs"),
                QStringLiteral(" tab \"PHOTOS\""),
                QStringLiteral("  list icons 190x135 grid 210x170 adjust=1 static=1 spacing=12"),
                QStringLiteral("  button(primary) \"+ UPLOAD PHOTO\" sheet=\"background: #078BFF; color: white; "
                               "border: 1px solid #43A9FF; font-weight: 900;\""),
                QStringLiteral("  button(normal) \"DELETE SELECTED PHOTO\""),
                QStringLiteral(" tab \"SETUPS\""),
                QStringLiteral("  list rows=3"),
                QStringLiteral("  button(primary) \"+ UPLOAD SETUP\" min=46 sheet=\"QPushButton { background-color: "
                               "#087FE5; color: #FFFFFF; border: 1px solid #4BB1FF; border-radius: 8px; font-size: "
                               "14px; font-weight: 900; padding: 10px 18px; }QPushButton:hover { background-color: "
                               "#1B9AFF; }QPushButton:pressed { background-color: #0668B7; }\""),
                QStringLiteral("button(normal) \"EDIT PROFILE\""),
                back,
            })
               .join(QLatin1Char('\n'));
    // The bio's bound is 600 units, room for 300 characters of two units each; holding plain text
    // to 300 is up to the field itself, as the bio tests show. A profile starts out public, so the
    // box is checked.
    QTest::newRow("profile editor")
        << QStringLiteral("editor")
        << (QStringList{
                heading(QStringLiteral("EDIT PLAYER PROFILE"), 23),
                QStringLiteral("field \"Unique gamertag (2–24 characters)\""),
                QStringLiteral("field \"Bio (up to 300 characters)\" max=600"),
                QStringLiteral("check \"Public profile (allow others to view photos)\" checked sheet=\"QCheckBox { "
                               "color: #f2f6ff; font-weight: 800; padding: 12px; }\""),
                QStringLiteral("button(primary) \"SAVE PROFILE\""),
                QStringLiteral("button(normal) \"BACK TO PROFILE\""),
                QStringLiteral("button(normal) \"SIGN OUT\""),
            })
               .join(QLatin1Char('\n'));
}

// Widgets need a QApplication, which this main creates before the tests run.
QTEST_MAIN(TestCommunity)
#include "tst_community.moc"
