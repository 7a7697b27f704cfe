/*
 * Builds the community page as a QStackedWidget that shows one view at a time: a hub, then setups,
 * mods, the rider directory, a profile panel and a profile editor. build_community_workspace
 * creates the stack, calls one builder per view and keeps the stack's height matched to the view
 * shown. The builders store lists, fields and some buttons in Rigbay members, because the clicks
 * mostly call other Rigbay methods without arguments. Those methods do the loading, publishing and
 * installing, so the card, profile and photo lists leave their builders without rows.
 */
#include "window/rigbay.h"
#include "window/plain_text.h"

#include "community/search_runs.h"

#include "library/cards.h"
#include "window/enter_keys.h"
#include "window/fit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The first rule selects by object name, so the border goes to the card itself and not to frames
// inside it. The second clears the labels' own background and border so the card's colour shows
// through. hub_card has to set the same object name or neither rule applies.
const char* const CARD_STYLE =
    "QFrame#communityDashboardCard { background: #16212F; border: 1px solid #2C3E52; border-radius: 14px; }"
    "QFrame#communityDashboardCard QLabel { background: transparent; border: none; }";

const char* const CARD_BUTTON_STYLE =
    "QPushButton { background: #087FE5; color: #FFFFFF; border: 1px solid #299CFB; border-radius: 7px; "
    "padding: 9px 14px; font-size: 12px; font-weight: 900; }"
    "QPushButton:hover { background: #189BFF; }"
    "QPushButton:pressed { background: #0066B8; }";

const char* const SETUP_UPLOAD_STYLE =
    "QPushButton { background: #087FE5; color: #FFFFFF; border: 1px solid #4BB1FF; border-radius: 8px; "
    "font-size: 13px; font-weight: 900; padding: 10px 18px; }"
    "QPushButton:hover { background: #199AFF; }"
    "QPushButton:pressed { background: #0066B8; }";

const char* const SETUP_LIST_STYLE =
    "QListWidget { background: transparent; border: none; }"
    "QListWidget::item { border: none; padding: 2px; }";

const char* const MOD_LIST_STYLE =
    "QListWidget { background: transparent; border: none; } QListWidget::item { border: none; }";

// These declarations have no selector, so they hold for the button in every state; the other
// button sheets here add hover and pressed colours.
const char* const PHOTO_UPLOAD_STYLE = "background: #078BFF; color: white; border: 1px solid #43A9FF; font-weight: 900;";

const char* const PROFILE_UPLOAD_STYLE =
    "QPushButton { background-color: #087FE5; color: #FFFFFF; border: 1px solid #4BB1FF; border-radius: 8px; "
    "font-size: 14px; font-weight: 900; padding: 10px 18px; }"
    "QPushButton:hover { background-color: #1B9AFF; }"
    "QPushButton:pressed { background-color: #0668B7; }";

// The label is made without a parent. It gets one when its layout belongs to a widget, so a caller
// must add it to a layout or own it some other way.
QLabel* styled_label(const QString& text, const char* sheet)
{
    QLabel* label = plain_label(text);
    label->setStyleSheet(QString::fromUtf8(sheet));
    return label;
}

QLineEdit* search_field(const QString& placeholder)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    return field;
}

// The card lists never scroll themselves: their refresh gives them the height of all cards and
// the page scrolls instead.
QListWidget* card_list(const char* sheet)
{
    auto* list = new QListWidget;
    list->setSpacing(9);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed makes the height follow the size hint and the limits set on the list, so the layout
    // does not stretch it into spare room.
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Holds the list open before a refresh has sized it. It equals the smallest height
    // setup_list_height returns, so a setup list of up to three rows does not change the page's
    // height.
    list->setMinimumHeight(420);
    list->setStyleSheet(QString::fromUtf8(sheet));
    return list;
}

// The texts of one hub card. The struct owns nothing: the pointers must stay valid while hub_card
// runs, which string literals do, and the bytes are read as UTF-8.
struct HubCard {
    const char* number;
    const char* title;
    const char* description;
    const char* action;
};

// on_click must hold a callable, because a click on an empty std::function throws
// std::bad_function_call. The card is returned without a parent for the caller's layout to adopt.
QFrame* hub_card(const HubCard& entry, std::function<void()> on_click)
{
    auto* card = new QFrame;
    // Must match the name in CARD_STYLE's selectors.
    card->setObjectName(QStringLiteral("communityDashboardCard"));
    card->setStyleSheet(QString::fromUtf8(CARD_STYLE));
    card->setMinimumHeight(240);
    // Cards share out the width but keep their own height, at least 240, when the view has room to
    // spare.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(12);

    auto* index_label = styled_label(QString::fromUtf8(entry.number) + QStringLiteral("  /  COMMUNITY"),
                                     "color: #5AB8FF; font-size: 12px; font-weight: 900;");
    layout->addWidget(index_label);
    auto* name_label = styled_label(QString::fromUtf8(entry.title), "color: #FFFFFF; font-size: 21px; font-weight: 900;");
    layout->addWidget(name_label);
    auto* description_label = styled_label(QString::fromUtf8(entry.description), "color: #ACBDD0; font-size: 13px;");
    description_label->setWordWrap(true);
    layout->addWidget(description_label);
    // Takes up the spare height, so the button sits at the card's lower edge however short the
    // description is.
    layout->addStretch();

    auto* action = new QPushButton(QString::fromUtf8(entry.action) + QStringLiteral("   →"));
    action->setCursor(Qt::PointingHandCursor);
    action->setMinimumHeight(43);
    action->setStyleSheet(QString::fromUtf8(CARD_BUTTON_STYLE));
    // The card is the context object, so the connection and the callable moved into it end with
    // the card. The clicked signal's checked flag is ignored.
    QObject::connect(action, &QPushButton::clicked, card, [on_click = std::move(on_click)](bool) { on_click(); });
    layout->addWidget(action);
    return card;
}

} // namespace

void Rigbay::build_community_workspace()
{
    // Has to exist before the first builder runs, because build_community_hub passes this pointer
    // to stack_when_narrow.
    community_workspace = new QStackedWidget;
    // Each view joins the stack as soon as it is complete; the hub first, so it is current.
    community_workspace->addWidget(build_community_hub());
    community_workspace->addWidget(build_community_browser());
    community_workspace->addWidget(build_community_mods());
    community_workspace->addWidget(build_community_directory());
    community_workspace->addWidget(build_community_profile_panel());
    community_workspace->addWidget(build_community_profile_editor());
    // The workspace is as tall as the view it shows, not as the tallest of them: a short view
    // keeps its widgets together and the page scrolls only when the view needs it.
    auto fit = [this](int shown) {
        // A stacked layout takes the largest size hint among its pages but counts an Ignored
        // direction as zero. Giving every hidden view an Ignored height leaves the shown one alone
        // to decide it. The width stays Preferred for all of them, so switching views does not
        // change the width the stack asks for.
        for (int i = 0; i < community_workspace->count(); ++i)
            community_workspace->widget(i)->setSizePolicy(
                QSizePolicy::Preferred, i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // Makes the surrounding layout ask for the size again.
        community_workspace->updateGeometry();
    };
    connect(community_workspace, &QStackedWidget::currentChanged, this, fit);
    // The hub became current while the views were being added, before the connection existed, so
    // the first fit has to be made by hand. Without it all views would count towards the height
    // until the first switch.
    fit(community_workspace->currentIndex());
}

// Puts a message above whatever rows the list still holds and removes none of them, so a second
// call adds a second line. The list owns the new item.
void Rigbay::show_list_failure(QListWidget* list, const QString& text)
{
    auto* line = new QListWidgetItem(text);
    // Without flags the line can be neither selected nor activated, so it cannot be taken for a
    // result row.
    line->setFlags(Qt::NoItemFlags);
    list->setWordWrap(true); // the whole reason shows, however narrow the list
    list->insertItem(0, line);
}

QWidget* Rigbay::build_community_hub()
{
    community_hub = new QWidget;
    auto* layout = new QVBoxLayout(community_hub);
    layout->setContentsMargins(32, 30, 32, 30);
    layout->setSpacing(20);

    layout->addWidget(styled_label(QStringLiteral("EXPLORE  /  MX SIMULATOR COMMUNITY"),
                                   "color: #58B6FF; font-size: 12px; font-weight: 800; letter-spacing: 2px;"));
    QLabel* welcome = community_heading(QStringLiteral("WELCOME TO THE RIGBAY"), 30);
    welcome->setStyleSheet(QStringLiteral("color: #F5F9FF; font-size: 30px; font-weight: 900;"));
    layout->addWidget(welcome);
    QLabel* intro = styled_label(
        QStringLiteral("Discover rider setups, connect with creators, and share your MX Simulator content."),
        "color: #9CAFC4; font-size: 14px;");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // A frame one pixel high whose background colour draws the dividing line.
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #29384A; border: none;"));
    layout->addWidget(divider);

    static const HubCard CARDS[] = {
        {"01", "BIKE SETUPS",
         "Explore shared suspension and bike setups. Find a setup, download it, and import it into your rigbay.",
         "BROWSE SETUPS"},
        {"02", "RIDER PROFILES",
         "Find MX Simulator riders, view their photos, and explore the setups they have shared.", "EXPLORE RIDERS"},
        {"03", "SKINS & GEAR", "Discover community bike skins and rider gear, or share your own mod download link.",
         "BROWSE MODS"},
    };
    // Paired with CARDS by position: card 02 runs the second action. A new card needs an entry in
    // both arrays and a higher bound in the loop below.
    const std::function<void()> actions[] = {
        [this] { show_community_view(QStringLiteral("setups")); },
        [this] { show_community_view(QStringLiteral("profiles")); },
        [this] { show_community_mods(); },
    };
    auto* choices = new QHBoxLayout;
    choices->setSpacing(16);
    // The equal stretch of 1 gives the cards equal shares of the row.
    for (int i = 0; i < 3; ++i)
        choices->addWidget(hub_card(CARDS[i], actions[i]), 1);
    layout->addLayout(choices);
    // At this point the stack exists but the hub is not in it yet; it is added after this method
    // returns.
    stack_when_narrow(community_workspace, choices);
    layout->addSpacing(12);

    layout->addWidget(styled_label(QStringLiteral("COMMUNITY CONTENT  •  SETUPS PUBLISH INSTANTLY"),
                                   "color: #778A9D; font-size: 11px; letter-spacing: 1px;"));
    // The records kept on this machine, under the cards that lead online.
    layout->addWidget(build_community_records());
    // Collects spare height at the bottom, so the content stays together at the top.
    layout->addStretch(1);
    return community_hub;
}

QWidget* Rigbay::build_community_browser()
{
    community_browser = new QWidget;
    auto* browse = new QVBoxLayout(community_browser);
    browse->addWidget(community_heading(QStringLiteral("COMMUNITY SETUPS"), 23));

    community_setup_search = search_field(QStringLiteral("Search setup titles, bikes or creators..."));
    // sb is read inside the lambda, at the time the search asks for it, so a client replaced after
    // this view was built is still the one used. The refresh is the same one the REFRESH SETUPS
    // button starts.
    new SearchRuns(community_setup_search, [this] { return sb.get(); }, [this] { refresh_public_setups(); });
    browse->addWidget(community_setup_search);

    QPushButton* upload =
        button(QStringLiteral("+ UPLOAD SETUP TO COMMUNITY"), [this] { upload_community_setup(); }, QStringLiteral("primary"));
    upload->setMinimumHeight(46);
    upload->setCursor(Qt::PointingHandCursor);
    upload->setStyleSheet(QString::fromUtf8(SETUP_UPLOAD_STYLE));
    browse->addWidget(upload);
    browse->addWidget(button(QStringLiteral("REFRESH SETUPS"), [this] { refresh_public_setups(); }));

    community_setup_list = card_list(SETUP_LIST_STYLE);
    browse->addWidget(community_setup_list);
    // The click carries no row, so download_public_setup has to find the chosen setup itself; the
    // list is a member for that reason.
    browse->addWidget(button(QStringLiteral("INSTALL SELECTED SETUP TO MX SIMULATOR"),
                             [this] { download_public_setup(); }, QStringLiteral("primary")));
    browse->addWidget(button(QStringLiteral("BACK TO COMMUNITY"), [this] { show_community_hub(); }));
    return community_browser;
}

// One view holds both the posting form and the list of posts. The three form fields are members
// because upload_community_mod is called without arguments.
QWidget* Rigbay::build_community_mods()
{
    community_mods = new QWidget;
    auto* mods_layout = new QVBoxLayout(community_mods);
    mods_layout->addWidget(community_heading(QStringLiteral("BIKE SKINS & RIDER GEAR"), 23));
    // Whole where it fits, cut with "…" in a narrow window (wrapping would make the workspace
    // as tall as its tallest view).
    mods_layout->addWidget(new ElidedLabel(
        QStringLiteral("Share MX Simulator skins and gear using external download links. New posts publish immediately."),
        ""));

    mod_category = new QComboBox;
    // A combo box selects its first item when it is filled, so an untouched form stands at "Bike
    // Skin" and there is no state without a category.
    mod_category->addItems({QStringLiteral("Bike Skin"), QStringLiteral("Rider Gear")});
    mods_layout->addWidget(mod_category);
    // The placeholder only tells the bounds; the field itself does not limit typing to them.
    mod_title = search_field(QString::fromUtf8("Mod title (3–80 characters)"));
    mods_layout->addWidget(mod_title);
    mod_download_url = search_field(QStringLiteral("HTTPS download link (MediaFire, Google Drive, etc.)"));
    mods_layout->addWidget(mod_download_url);
    mods_layout->addWidget(
        button(QStringLiteral("UPLOAD SKIN OR GEAR"), [this] { upload_community_mod(); }, QStringLiteral("primary")));

    mod_search = search_field(QStringLiteral("Search skins and gear..."));
    // This search has its own field and refresh, so typing here leaves the setup list and the
    // rider directory alone.
    new SearchRuns(mod_search, [this] { return sb.get(); }, [this] { refresh_community_mods(); });
    mods_layout->addWidget(mod_search);
    mods_layout->addWidget(button(QStringLiteral("REFRESH MODS"), [this] { refresh_community_mods(); }));

    mod_results = card_list(MOD_LIST_STYLE);
    mods_layout->addWidget(mod_results);
    mods_layout->addWidget(
        button(QStringLiteral("DOWNLOAD SELECTED MOD"), [this] { download_community_mod(); }, QStringLiteral("primary")));
    mods_layout->addWidget(button(QStringLiteral("BACK TO COMMUNITY"), [this] { show_community_hub(); }));
    return community_mods;
}

QWidget* Rigbay::build_community_directory()
{
    community_directory = new QWidget;
    auto* directory = new QVBoxLayout(community_directory);
    directory->addWidget(community_heading(QStringLiteral("PLAYER PROFILES"), 23));

    profile_search = search_field(QStringLiteral("Search gamertags..."));
    new SearchRuns(profile_search, [this] { return sb.get(); }, [this] { refresh_profile_directory(); });
    directory->addWidget(profile_search);
    // A plain list, not a card_list: it keeps its own scroll bars and does not depend on a refresh
    // to set its height.
    profile_results = new QListWidget;
    fit_rows_to_width(profile_results, 3);
    // A row opens as VIEW SELECTED PROFILE opens it, by Enter or a double-click.
    on_enter(profile_results, [this] { open_selected_profile(); });
    // Opens the row that was clicked and not the current selection. Each row must therefore carry
    // in Qt::UserRole the text open_player_profile expects; a row without it would pass an empty
    // string. Qt does not send this signal for disabled items, so a line from show_list_failure
    // opens nothing.
    connect(profile_results, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        open_player_profile(item->data(Qt::UserRole).toString());
    });
    directory->addWidget(profile_results);
    directory->addWidget(
        button(QStringLiteral("VIEW SELECTED PROFILE"), [this] { open_selected_profile(); }, QStringLiteral("primary")));
    directory->addWidget(button(QStringLiteral("BACK TO COMMUNITY"), [this] { show_community_hub(); }));
    return community_directory;
}

// Builds one panel with placeholder texts: a header with avatar, name, counts and bio, then tabs
// for photos and setups. The widgets that change with the profile are members, so later code can
// fill them without rebuilding the panel.
QWidget* Rigbay::build_community_profile_panel()
{
    community_profile_panel = new QWidget;
    auto* profile_layout = new QVBoxLayout(community_profile_panel);
    profile_title = community_heading(QStringLiteral("MY PROFILE"), 25);
    profile_layout->addWidget(profile_title);

    auto* profile_header = new QFrame;
    profile_header->setObjectName(QStringLiteral("profileHeader"));
    auto* header_row = new QHBoxLayout(profile_header);
    // Two letters of "RIDER", the name the panel shows before any profile is opened.
    profile_avatar = plain_label(QStringLiteral("RI"));
    // Object names let style sheet rules pick out these widgets; the header gets no colours or
    // fonts here, so renaming one would detach it from such rules.
    profile_avatar->setObjectName(QStringLiteral("profileAvatar"));
    profile_avatar->setFixedSize(112, 112);
    profile_avatar->setAlignment(Qt::AlignCenter);
    header_row->addWidget(profile_avatar);
    auto* identity_column = new QVBoxLayout;
    profile_name = new ElidedLabel(QStringLiteral("RIDER"), "profileName");
    profile_name->setObjectName(QStringLiteral("profileName"));
    identity_column->addWidget(profile_name);
    profile_counts = plain_label(QStringLiteral("0 PHOTOS     •     0 SETUPS"));
    profile_counts->setObjectName(QStringLiteral("profileCounts"));
    identity_column->addWidget(profile_counts);
    // Starts empty, and wraps so that a long bio grows downwards instead of widening the panel.
    profile_display_bio = plain_label();
    profile_display_bio->setObjectName(QStringLiteral("profileBio"));
    profile_display_bio->setWordWrap(true);
    identity_column->addWidget(profile_display_bio);
    // The avatar's size is fixed, so this stretch hands the rest of the width to the name, counts
    // and bio.
    header_row->addLayout(identity_column, 1);
    profile_layout->addWidget(profile_header);

    profile_tabs = new QTabWidget;
    profile_tabs->setObjectName(QStringLiteral("profileTabs"));
    auto* photos_page = new QWidget;
    auto* photos_layout = new QVBoxLayout(photos_page);
    profile_photo_list = new QListWidget;
    profile_photo_list->setViewMode(QListView::IconMode);
    // Arranges the photos again when the list is resized; by default they would keep the columns
    // of the first layout.
    profile_photo_list->setResizeMode(QListView::Adjust);
    // Icon mode on its own lets the user drag items about, so Static is needed to hold the photos
    // in place.
    profile_photo_list->setMovement(QListView::Static);
    profile_photo_list->setIconSize(QSize(190, 135));
    // Each cell is 20 pixels wider and 35 taller than the 190 by 135 icon, which leaves a margin
    // and room for a line of text. A larger icon size needs a larger grid, or neighbours overlap.
    profile_photo_list->setGridSize(QSize(210, 170));
    profile_photo_list->setSpacing(12);
    // Passes on the item that was double-clicked, so viewing does not depend on the selection; the
    // delete button below passes nothing.
    connect(profile_photo_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { view_profile_photo(item); });
    photos_layout->addWidget(profile_photo_list);
    // The upload, delete and edit buttons are kept as members, so code outside this builder can
    // change them for the profile being shown.
    photo_upload_button =
        button(QStringLiteral("+ UPLOAD PHOTO"), [this] { upload_profile_photo(); }, QStringLiteral("primary"));
    photo_upload_button->setStyleSheet(QString::fromUtf8(PHOTO_UPLOAD_STYLE));
    photos_layout->addWidget(photo_upload_button);
    photo_delete_button = button(QStringLiteral("DELETE SELECTED PHOTO"), [this] { delete_profile_photo(); });
    photos_layout->addWidget(photo_delete_button);
    profile_tabs->addTab(photos_page, QStringLiteral("PHOTOS"));

    auto* setups_page = new QWidget;
    auto* setups_layout = new QVBoxLayout(setups_page);
    profile_setup_list = new QListWidget;
    fit_rows_to_width(profile_setup_list, 3);
    setups_layout->addWidget(profile_setup_list);
    // Calls upload_profile_setup, not the upload_community_setup of the setups view, so a change
    // to one upload button does not reach the other.
    setup_upload_button =
        button(QStringLiteral("+ UPLOAD SETUP"), [this] { upload_profile_setup(); }, QStringLiteral("primary"));
    setup_upload_button->setMinimumHeight(46);
    setup_upload_button->setStyleSheet(QString::fromUtf8(PROFILE_UPLOAD_STYLE));
    setups_layout->addWidget(setup_upload_button);
    profile_tabs->addTab(setups_page, QStringLiteral("SETUPS"));
    profile_tabs->setCurrentIndex(0);
    profile_layout->addWidget(profile_tabs);

    // Leads to the editor, which is a separate view of the stack and not a mode of this panel.
    profile_edit_button = button(QStringLiteral("EDIT PROFILE"), [this] { show_profile_editor(); });
    profile_layout->addWidget(profile_edit_button);
    profile_layout->addWidget(button(QStringLiteral("BACK TO COMMUNITY"), [this] { show_community_hub(); }));
    return community_profile_panel;
}
