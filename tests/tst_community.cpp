#include "backend_standin.h"
#include "community/community_rules.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QCheckBox>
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
#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString ADDRESS = QStringLiteral("https://rigbay.test");
const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString sheet_of(const QWidget* w)
{
    return w->styleSheet().isEmpty() ? QString() : QStringLiteral(" sheet=") + quoted(w->styleSheet());
}

QString policy_of(const QWidget* w)
{
    const QSizePolicy p = w->sizePolicy();
    if (p.horizontalPolicy() == QSizePolicy::Expanding && p.verticalPolicy() == QSizePolicy::Fixed)
        return QStringLiteral(" expanding/fixed");
    return QString();
}

QString layout_lines(const QLayout* layout, int depth);

// One line per widget of a view: what it is, its texts and every setting the views give it.
QString widget_line(QWidget* w, int depth)
{
    QString line;
    QString children;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        const QVariant kind = b->property("kind");
        line = (kind.isValid() ? QStringLiteral("button(%1) ").arg(kind.toString()) : QStringLiteral("push ")) +
               quoted(b->text());
        if (b->minimumHeight() > 0)
            line += QStringLiteral(" min=%1").arg(b->minimumHeight());
        if (b->cursor().shape() != Qt::PointingHandCursor)
            line += QStringLiteral(" arrow");
        line += sheet_of(b);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        line = QStringLiteral("check ") + quoted(c->text()) + (c->isChecked() ? QStringLiteral(" checked") : QString()) +
               sheet_of(c);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        line = QStringLiteral("field ") + quoted(e->placeholderText());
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
        if (list->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            list->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            line += QStringLiteral(" no-scroll");
        line += policy_of(list);
        if (list->minimumHeight() > 0)
            line += QStringLiteral(" min=%1").arg(list->minimumHeight());
        line += sheet_of(list);
        if (list->count() != 0)
            line += QStringLiteral(" items=%1").arg(list->count());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        line = QStringLiteral("label ") + quoted(label->text());
        if (label->wordWrap())
            line += QStringLiteral(" wrap");
        if (label->alignment() == Qt::AlignCenter)
            line += QStringLiteral(" centred");
        if (label->minimumSize() == label->maximumSize())
            line += QStringLiteral(" fixed=%1x%2").arg(label->width()).arg(label->height());
        line += sheet_of(label);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        line = QStringLiteral("tabs current=%1").arg(tabs->currentIndex());
        for (int i = 0; i < tabs->count(); ++i)
            children += QLatin1Char('\n') + QString(depth + 1, QLatin1Char(' ')) + QStringLiteral("tab ") +
                        quoted(tabs->tabText(i)) + QLatin1Char('\n') +
                        layout_lines(tabs->widget(i)->layout(), depth + 2);
    } else if (qobject_cast<QFrame*>(w) || w->layout()) {
        line = QStringLiteral("frame");
        if (w->minimumHeight() > 0 && w->minimumHeight() == w->maximumHeight())
            line += QStringLiteral(" h=%1").arg(w->minimumHeight());
        else if (w->minimumHeight() > 0)
            line += QStringLiteral(" min=%1").arg(w->minimumHeight());
        line += policy_of(w) + sheet_of(w);
    } else {
        line = QString::fromUtf8(w->metaObject()->className());
    }
    if (!w->objectName().isEmpty())
        line += QStringLiteral(" #") + w->objectName();
    if (w->isHidden())
        line += QStringLiteral(" hidden");
    if (!w->isEnabled())
        line += QStringLiteral(" disabled");
    line = QString(depth, QLatin1Char(' ')) + line;
    if (w->layout() && !qobject_cast<QListWidget*>(w) && !qobject_cast<QTabWidget*>(w))
        children = QLatin1Char('\n') + layout_lines(w->layout(), depth + 1);
    return line + children;
}

QString layout_lines(const QLayout* layout, int depth)
{
    QStringList lines;
    const QString indent(depth, QLatin1Char(' '));
    const QMargins m = layout->contentsMargins();
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    const bool own = qobject_cast<const QWidget*>(layout->parent()) != nullptr;
    if (own && m != QMargins(11, 11, 11, 11) && m != QMargins(9, 9, 9, 9))
        lines << indent + QStringLiteral("margins %1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
    if (layout->spacing() != -1 && layout->spacing() != 6 && layout->spacing() != 7)
        lines << indent + QStringLiteral("spacing %1").arg(layout->spacing());
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        const int stretch = box ? box->stretch(i) : 0;
        const QString factor = stretch ? QStringLiteral(" stretch=%1").arg(stretch) : QString();
        if (item->widget()) {
            QString text = widget_line(item->widget(), depth);
            const qsizetype end = text.indexOf(QLatin1Char('\n'));
            text.insert(end < 0 ? text.size() : end, factor);
            lines << text;
        } else if (item->layout()) {
            lines << indent + QStringLiteral("layout") + factor;
            lines << layout_lines(item->layout(), depth + 1);
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            const bool grows = spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding ||
                               spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
            lines << indent + (grows ? QStringLiteral("stretch") : QStringLiteral("space %1").arg(spacer->sizeHint().height())) +
                         factor;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The community workspace: its views as built, moving between them, the player directory, the
// profile panel and the profile editor, against the local stand-in backend.
class TestCommunity : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<Rigbay> window;
    QString user_id;

    Rigbay& open()
    {
        window = std::make_unique<Rigbay>();
        window->resize(1320, 850);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    void sign_in()
    {
        window->community_email->setText(EMAIL);
        window->community_password->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(window->signed_in());
    }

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

    QString current_view() const
    {
        for (const QString& name : {QStringLiteral("hub"), QStringLiteral("browser"), QStringLiteral("mods"),
                                    QStringLiteral("directory"), QStringLiteral("profile"), QStringLiteral("editor")})
            if (window->community_workspace->currentWidget() == view_named(name))
                return name;
        return QStringLiteral("?");
    }

    QString heading() const
    {
        const bool shown = !window->community_page_title->isHidden();
        if (shown != !window->community_page_subtitle->isHidden())
            return QStringLiteral("(title and subtitle part)");
        return shown ? window->community_page_title->text() : QStringLiteral("(hidden)");
    }

    QPushButton* button_in(QWidget* view, const QString& text) const
    {
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        qputenv("RIGBAY_SUPABASE_URL", ADDRESS.toUtf8());
        qputenv("RIGBAY_SUPABASE_KEY", backend->key.toUtf8());
        user_id = backend->add_user(EMAIL, PASSWORD);
    }

    void cleanup()
    {
        window.reset();
        route_backends_to_loopback_for_test(std::nullopt);
        backend.reset();
        qputenv("RIGBAY_SUPABASE_URL", "");
        qputenv("RIGBAY_SUPABASE_KEY", "");
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        seam.reset();
        home.reset();
    }

    // ---- the views as built ----

    void views_hold_their_widgets_data();
    void views_hold_their_widgets()
    {
        QFETCH(QString, view);
        QFETCH(QString, lines);
        open();
        QWidget* w = view_named(view);
        QVERIFY(w);
        const QString actual = layout_lines(w->layout(), 0);
        if (actual != lines)
            qWarning().noquote() << "\n" << actual;
        QCOMPARE(actual, lines);
    }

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

    // ---- moving between the views ----

    void navigation_sets_heading_view_and_page_data()
    {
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
        QTest::newRow("hub signed out") << "hub" << false << true << 0 << before << profile << H{0};
        QTest::newRow("hub from the menu") << "hub" << true << true << -1 << community << "hub" << H{-1};
        QTest::newRow("hub on the page") << "hub" << true << true << 3 << community << "hub" << H{};
        QTest::newRow("mods") << "mods" << true << true << 2 << community << "mods" << H{2};
        QTest::newRow("mods signed out") << "mods" << false << true << 2 << community << "mods" << H{2};
        QTest::newRow("setups") << "setups" << true << true << 0 << community << "browser" << H{0};
        QTest::newRow("setups signed out") << "setups" << false << true << 0 << community << "browser" << H{0};
        QTest::newRow("profiles") << "profiles" << true << true << 5 << community << "directory" << H{5};
        QTest::newRow("profiles signed out") << "profiles" << false << true << 5 << community << "directory" << H{5};
        QTest::newRow("Setups in other letters") << "Setups" << true << true << 0 << community << "directory" << H{0};
        QTest::newRow("an empty choice") << "" << true << true << 3 << community << "directory" << H{};
        QTest::newRow("editor") << "editor" << true << true << 1 << "EDIT PROFILE" << "editor" << H{1};
        QTest::newRow("editor signed out") << "editor" << false << true << 1 << before << profile << H{1};
        QTest::newRow("own profile") << "my profile" << true << true << 0 << hidden << profile << H{0};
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
            backend->profiles[user_id] = Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}};
        open();
        if (signed_in)
            sign_in();
        window->set_community_heading(QStringLiteral("BEFORE"));
        window->community_workspace->setCurrentWidget(window->community_profile_panel);
        if (from == -1)
            window->show_main_menu();
        else
            window->switch_tab(from);
        window->_navigation_history.clear();

        const QHash<QString, std::function<void()>> operations = {
            {QStringLiteral("hub"), [&] { window->show_community_hub(); }},
            {QStringLiteral("mods"), [&] { window->show_community_mods(); }},
            {QStringLiteral("editor"), [&] { window->show_profile_editor(); }},
            {QStringLiteral("my profile"), [&] { window->open_my_profile(); }},
            {QStringLiteral("account button"), [&] { QTest::mouseClick(window->account_button, Qt::LeftButton); }},
        };
        if (operations.contains(operation))
            operations[operation]();
        else
            window->show_community_view(operation);

        QCOMPARE(this->heading(), heading);
        QCOMPARE(current_view(), view);
        QCOMPARE(window->stack->currentIndex(), 3);
        QCOMPARE(window->_navigation_history, history);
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
        QTest::newRow("back to profile") << "editor" << "BACK TO PROFILE" << "profile" << "(hidden)";
    }

    void buttons_lead_to_their_views()
    {
        QFETCH(QString, start);
        QFETCH(QString, text);
        QFETCH(QString, view);
        QFETCH(QString, heading);
        backend->profiles[user_id] = Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}};
        open();
        sign_in();
        window->switch_tab(3);
        window->_navigation_history.clear();
        window->set_community_heading(QStringLiteral("BEFORE"));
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
};

void TestCommunity::views_hold_their_widgets_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("lines");
    const QString back = QStringLiteral("button(normal) \"BACK TO COMMUNITY\"");
    auto heading = [](const QString& text, int size) {
        return QStringLiteral("label \"%1\" sheet=\"color: #f1f6fd; font-size: %2px; font-weight: 900; "
                              "letter-spacing: 1px; background: transparent;\"")
            .arg(text)
            .arg(size);
    };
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
                                 QStringLiteral("stretch stretch=1"),
                             })
                                .join(QLatin1Char('\n'));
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
    QTest::newRow("player directory") << QStringLiteral("directory")
                                      << (QStringList{
                                              heading(QStringLiteral("PLAYER PROFILES"), 23),
                                              QStringLiteral("field \"Search gamertags...\""),
                                              QStringLiteral("list"),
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
                QStringLiteral("  list"),
                QStringLiteral("  button(primary) \"+ UPLOAD SETUP\" min=46 sheet=\"QPushButton { background-color: "
                               "#087FE5; color: #FFFFFF; border: 1px solid #4BB1FF; border-radius: 8px; font-size: "
                               "14px; font-weight: 900; padding: 10px 18px; }QPushButton:hover { background-color: "
                               "#1B9AFF; }QPushButton:pressed { background-color: #0668B7; }\""),
                QStringLiteral("button(normal) \"EDIT PROFILE\""),
                back,
            })
               .join(QLatin1Char('\n'));
    QTest::newRow("profile editor")
        << QStringLiteral("editor")
        << (QStringList{
                heading(QStringLiteral("EDIT PLAYER PROFILE"), 23),
                QStringLiteral("field \"Unique gamertag (2–24 characters)\""),
                QStringLiteral("field \"Bio (up to 300 characters)\" max=300"),
                QStringLiteral("check \"Public profile (allow others to view photos)\" checked sheet=\"QCheckBox { "
                               "color: #f2f6ff; font-weight: 800; padding: 12px; }\""),
                QStringLiteral("button(primary) \"SAVE PROFILE\""),
                QStringLiteral("button(normal) \"BACK TO PROFILE\""),
                QStringLiteral("button(normal) \"SIGN OUT\""),
            })
               .join(QLatin1Char('\n'));
}

QTEST_MAIN(TestCommunity)
#include "tst_community.moc"
