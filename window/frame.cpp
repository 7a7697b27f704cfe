#include "window/rigbay.h"

#include "window/chrome.h"
#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/fit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// The main menu's sections, top to bottom; a button's row is the page it opens.
const char* const MENU_SECTIONS[] = {"MY SETUPS", "BIKE SETUP", "RIDER SETTINGS", "COMMUNITY", "COMMANDS", "SETTINGS"};

constexpr int MENU_ENTRY_HEIGHT = 83;
// Around and between the entries, and the same on a short screen.
constexpr QMargins MENU_MARGINS(40, 24, 32, 32);
constexpr QMargins MENU_TIGHT_MARGINS(40, 4, 32, 4);
constexpr int MENU_SPACING = 14;
constexpr int MENU_TIGHT_SPACING = 6;

const char* const MENU_LOGO_STYLE =
    "color: #111b29; background: rgba(255,255,255,225); border-radius: 8px; padding: 7px 13px; font-weight: 900;";

const char* const MENU_KICKER_STYLE = "color: #ffffff; background: rgba(12,19,30,235); font-size: 15px; "
                                      "font-weight: 900; padding: 10px 14px; border-radius: 6px; letter-spacing: 1px;";

// Logo, HOME, the live server link, the account button, the tag and the window buttons.
void build_title_bar(Rigbay& w, QWidget* root, QVBoxLayout* outer)
{
    auto* title_area = new DraggableTitleArea(root);
    title_area->setObjectName(QStringLiteral("customTitleArea"));
    auto* header = new QHBoxLayout(title_area);
    header->setContentsMargins(0, 0, 0, 0);

    w.rigbay_logo = new QLabel(QStringLiteral("RIGBAY"));
    w.rigbay_logo->setObjectName(QStringLiteral("logo"));
    header->addWidget(w.rigbay_logo);
    header->addStretch();

    // HOME shows the menu without recording: the click's flag is false.
    w.home_button = w.button(QStringLiteral("⌂  HOME"), [&w] { w.show_main_menu(false); }, QStringLiteral("primary"));
    header->addWidget(w.home_button);

    QPushButton* live_servers = w.button(QStringLiteral("LIVE SERVERS  ↗"), [&w] { w.open_live_servers(); });
    live_servers->setToolTip(QStringLiteral("Open the MX Simulator live server list in your browser"));
    header->addWidget(live_servers);

    // A gamertag of any width: cut with "…" rather than pushing the row past the window.
    w.account_button = w.dress_button(new ElidingButton(QStringLiteral("SIGN IN")), [&w] { w.open_account(); });
    header->addWidget(w.account_button);

    auto* version = new QLabel;
    version->setObjectName(QStringLiteral("headerTag"));
    header->addWidget(version);
    header->addSpacing(14);
    w.add_window_buttons(header);

    outer->addWidget(title_area);
}

// The loaded setup's name and the rider's name and number.
void build_selection_bar(Rigbay& w, QVBoxLayout* outer)
{
    auto* selection_bar = new QHBoxLayout;
    w.selected_label = plain_label(QStringLiteral("SELECT A SETUP FROM MY SETUPS"));
    w.selected_label->setObjectName(QStringLiteral("selectedSetup"));
    selection_bar->addWidget(w.selected_label, 1);

    selection_bar->addWidget(new QLabel(QStringLiteral("NAME")));
    w.name_edit = new QLineEdit;
    w.name_edit->setPlaceholderText(QStringLiteral("Rider name"));
    w.name_edit->setMaximumWidth(170);
    selection_bar->addWidget(w.name_edit);

    selection_bar->addWidget(new QLabel(QStringLiteral("NUMBER")));
    w.number_edit = new QLineEdit;
    w.number_edit->setPlaceholderText(QStringLiteral("Number"));
    w.number_edit->setMaximumWidth(85);
    selection_bar->addWidget(w.number_edit);

    // Only the user's edits are remembered, never the fields filled by loading a setup.
    QObject::connect(w.name_edit, &QLineEdit::textEdited, &w, [&w] { w.remember_identity(); });
    QObject::connect(w.number_edit, &QLineEdit::textEdited, &w, [&w] { w.remember_identity(); });

    w.selection_widgets.clear();
    for (int i = 0; i < selection_bar->count(); ++i)
        if (QWidget* item = selection_bar->itemAt(i)->widget())
            w.selection_widgets.append(item);
    outer->addLayout(selection_bar);
}

// The pages in their fixed order; the indexes are the ones navigation uses.
void build_pages(Rigbay& w)
{
    // The two editor pages are built before the library but go behind it in the stack.
    QWidget* bike_page = w.build_bike_page();
    QWidget* rider_page = w.build_rider_page();
    QWidget* library_wrapper = w.build_library_page();
    w.stack->addWidget(library_wrapper);
    w.stack->addWidget(bike_page);
    w.stack->addWidget(rider_page);
    w.stack->addWidget(w.build_community_page());
    w.stack->addWidget(w.build_commands_page());
    w.stack->addWidget(w.build_settings_page());
}

// BACK on the left; the hidden status, LAUNCH and SAVE in the bar on the right.
void build_footer(Rigbay& w, QVBoxLayout* outer)
{
    w.footer_frame = new QFrame;
    w.footer_frame->setObjectName(QStringLiteral("actionBar"));
    auto* bar = new QHBoxLayout(w.footer_frame);
    bar->setContentsMargins(18, 14, 18, 14);
    bar->setSpacing(10);
    w.status = plain_label(QStringLiteral("Ready"));
    w.status->setObjectName(QStringLiteral("subtitle"));
    w.status->hide();
    bar->addWidget(w.status);
    bar->addWidget(w.button(QStringLiteral("LAUNCH MX SIMULATOR"), [&w] { w.launch_game(); }));
    bar->addWidget(w.button(QStringLiteral("SAVE CHANGES"), [&w] { w.save_changes(); }, QStringLiteral("primary")));

    auto* footer_row = new QHBoxLayout;
    w.back_button = w.button(QStringLiteral("←  BACK"), [&w] { w.go_back(); });
    w.back_button->setToolTip(QStringLiteral("Return to the previous menu"));
    footer_row->addWidget(w.back_button);
    footer_row->addStretch(1);
    footer_row->addWidget(w.footer_frame);
    outer->addLayout(footer_row);
}

} // namespace

void Rigbay::build_ui()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("rigbayRoot"));
    setCentralWidget(root);
    // Frameless: the border of the root, around everything else, resizes the window.
    new EdgeResizer(root);

    background_label = new QLabel(root);
    background_label->setObjectName(QStringLiteral("rigbayBackground"));
    background_label->setScaledContents(false);
    background_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    background_label->lower();

    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(32, 22, 32, 20);
    outer->setSpacing(18);
    // A laptop's short screen leaves the pages the frame's room above, between and below.
    tighten_when_short(root, outer, 760, QMargins(32, 8, 32, 8), 8);
    build_title_bar(*this, root, outer);
    build_selection_bar(*this, outer);
    stack = new QStackedWidget;
    outer->addWidget(stack, 1);
    build_pages(*this);
    build_footer(*this, outer);

    build_main_menu();
    // The library is still current here, so this records page 0; start-up clears it later.
    show_main_menu();
    highlight_preset();
}

void Rigbay::build_main_menu()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mainMenuPage"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(MENU_MARGINS);

    auto* column = new QVBoxLayout;
    column->setSpacing(MENU_SPACING);
    column->addStretch(2);
    auto* kicker = new QLabel(QStringLiteral("RIGBAY  /  MAIN MENU"));
    kicker->setObjectName(QStringLiteral("menuKicker"));
    kicker->setStyleSheet(QString::fromUtf8(MENU_KICKER_STYLE));
    column->addWidget(kicker);
    for (int index = 0; index < int(std::size(MENU_SECTIONS)); ++index) {
        QPushButton* entry = button(QString::fromUtf8(MENU_SECTIONS[index]),
                                    [this, index] { open_main_menu_section(index); }, QStringLiteral("menu"));
        entry->setMinimumHeight(MENU_ENTRY_HEIGHT);
        entry->setMinimumWidth(390);
        column->addWidget(entry);
    }
    column->addStretch(3);
    // The entries keep their full height where the page has room. On a short screen they
    // share what it has, with less room around and between them and less padding around
    // their labels, so that the labels stay whole.
    on_resize(page, [page, row, column, kicker] {
        const QList<QPushButton*> entries = page->findChildren<QPushButton*>();
        const int n = std::max(1, int(entries.size()));
        const int gaps = column->count() - 1;
        const int natural = MENU_ENTRY_HEIGHT * n + kicker->sizeHint().height() + MENU_SPACING * gaps +
                            MENU_MARGINS.top() + MENU_MARGINS.bottom();
        const bool tight = page->height() < natural;
        const QMargins m = tight ? MENU_TIGHT_MARGINS : MENU_MARGINS;
        row->setContentsMargins(m);
        column->setSpacing(tight ? MENU_TIGHT_SPACING : MENU_SPACING);
        const int room = page->height() - m.top() - m.bottom() - kicker->sizeHint().height() - column->spacing() * gaps;
        const int height = std::min(MENU_ENTRY_HEIGHT, room / n);
        for (QPushButton* entry : entries) {
            entry->setMinimumHeight(height);
            // The theme pads a label by 17 pixels above and below, inside a border of one.
            const int padding = std::clamp((height - entry->fontMetrics().height() - 2) / 2, 0, 17);
            const QString sheet = padding >= 17
                ? QString()
                : QStringLiteral("QPushButton { padding-top: %1px; padding-bottom: %1px; }").arg(padding);
            if (entry->styleSheet() != sheet)
                entry->setStyleSheet(sheet);
        }
    });

    row->addLayout(column);
    row->addStretch(1);
    main_menu = page;
    stack->addWidget(page);
}

void Rigbay::open_main_menu_section(int index)
{
    switch_tab(index, true);
}

void Rigbay::switch_tab(int index, bool record_history)
{
    if (record_history && stack->currentIndex() != index)
        _navigation_history.append(stack->currentWidget() == main_menu ? -1 : stack->currentIndex());
    stack->setCurrentIndex(index);
    if (index == 3)
        choose_community_panel();
    // Every view opens at its top, not where the last one was scrolled to.
    scroll_page_to_top(stack->currentWidget());
    home_button->show();
    menu_logo_style(false);
    for (QWidget* w : selection_widgets)
        w->show();
    footer_frame->show();
    back_button->show();
    update_background();
    // Rendered again once the switch has been processed, on every way to the library.
    if (index == 0)
        QTimer::singleShot(0, this, [this] { render_setups(); });
}

void Rigbay::show_main_menu(bool record_history)
{
    if (record_history && stack->currentWidget() != main_menu)
        _navigation_history.append(stack->currentIndex());
    stack->setCurrentWidget(main_menu);
    home_button->hide();
    menu_logo_style(true);
    for (QWidget* w : selection_widgets)
        w->hide();
    footer_frame->hide();
    back_button->hide();
    update_background();
}

void Rigbay::go_back()
{
    if (_navigation_history.isEmpty()) {
        show_main_menu(false);
        return;
    }
    const int index = _navigation_history.takeLast();
    if (index == -1)
        show_main_menu(false);
    else
        switch_tab(index, false);
}

void Rigbay::menu_logo_style(bool on_menu)
{
    rigbay_logo->setStyleSheet(on_menu ? QString::fromUtf8(MENU_LOGO_STYLE) : QString());
}

void Rigbay::choose_community_panel()
{
    const bool signed_in = online_user_id && !online_user_id->isEmpty();
    community_auth_panel->setVisible(!signed_in);
    community_workspace->setVisible(signed_in);
    scroll_page_to_top(stack->widget(3));
}

void Rigbay::open_live_servers()
{
    // The browser reports nothing back worth telling the user.
    ui_seam().open_url(QUrl(live_servers_url));
}
