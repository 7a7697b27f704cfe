#pragma once
// The one main window. Its attributes are the program's state; its methods are the operations
// of every subsystem, defined in the folder of the subsystem that owns them (each block below
// names its file).

#include "account/backend.h"
#include "account/discord.h"
#include "gamefiles/config.h"
#include "gamefiles/scan.h"
#include "gamefiles/setup_rewrite.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/tables.h"
#include "gamefiles/value_cache.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class NumericPanel;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPixmap;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

using Json = nlohmann::ordered_json;

class Rigbay : public QMainWindow {
    Q_OBJECT
public:
    // ---- window/rigbay.cpp: start-up, preferences ----
    Rigbay();
    ~Rigbay() override;

    // Reads PREFS; notes in _prefs_unreadable a file there that gave no mapping.
    Json load_prefs();
    // Writes the whole of prefs; raises OsError with the system's text. A file that gave no
    // mapping is first kept beside it, once, as "preferences.json.unreadable-" and a stamp.
    void save_prefs();
    // save_prefs for operations that end quietly when the write fails: false then.
    bool save_prefs_quietly() noexcept;

    // Typed reads of prefs; a value of the wrong JSON type counts as absent.
    bool has_pref(const char* key) const;
    QString pref_string(const char* key, const QString& fallback = QString()) const;
    std::optional<double> pref_number(const char* key) const;
    int pref_int(const char* key, int fallback) const;
    QStringList pref_string_list(const char* key) const;
    Json pref_object(const char* key) const;

    // State (start-up sets every one of these before any widget exists).
    Json prefs = Json::object();
    bool _prefs_unreadable = false; // PREFS existed but gave no mapping, and isn't kept aside yet
    QString accent;
    ContentCatalog content;
    std::optional<QString> current; // path of the setup loaded in the editor
    SetupRecord original;
    std::vector<std::pair<QString, QWidget*>> controls; // setup key to its editor, in table order
    QHash<QString, QString> numeric_originals;
    QList<int> _navigation_history; // -1 stands for the main menu
    Json photo_paths = Json::object();      // setup file name to photo path
    Json photo_zoom = Json::object();       // setup file name to zoom percent
    Json rider_identities = Json::object(); // setup file name to {"name", "number"}
    bool _loading_identity = false;

    // The editor of a setup key in controls, or nullptr.
    QWidget* control(const QString& key) const;

    // ---- window/chrome.cpp: button factory, window buttons ----
    // A push button with its style kind; the caller places it.
    QPushButton* button(const QString& title, std::function<void()> callback,
                        const QString& kind = QStringLiteral("normal"));
    // Gives a button made elsewhere (a subclass) what the factory gives its own buttons.
    QPushButton* dress_button(QPushButton* b, std::function<void()> callback,
                              const QString& kind = QStringLiteral("normal"));
    void add_window_buttons(QHBoxLayout* row);
    void toggle_window_maximized();
    // The windowed size and the minimum size; both are held within the screen the window is on.
    static constexpr QSize WINDOWED_SIZE{1320, 850};
    static constexpr QSize MINIMUM_SIZE{900, 620};
    // Holds the minimum size, and while windowed the geometry, within the available geometry
    // of the window's screen. Runs when the window is made, shown, changes its state or moves
    // to another screen.
    void fit_to_screen();
    void keep_fitting_to_screen();

    // ---- window/frame.cpp: frame, main menu, navigation ----
    void build_ui();
    void build_main_menu();
    void open_main_menu_section(int index);
    void switch_tab(int index, bool record_history = true);
    void show_main_menu(bool record_history = true);
    void go_back();
    void menu_logo_style(bool on_menu);
    // Page 3 shows the account panel or the community workspace, by sign-in state.
    void choose_community_panel();
    void open_live_servers();

    // The game's live server list, opened from the title bar.
    QString live_servers_url = QStringLiteral("https://mxsimulator.com/servers/");

    QLabel* background_label = nullptr;
    QLabel* rigbay_logo = nullptr;
    QPushButton* home_button = nullptr;
    QPushButton* account_button = nullptr;
    QLabel* selected_label = nullptr;
    QLineEdit* name_edit = nullptr;
    QLineEdit* number_edit = nullptr;
    QList<QWidget*> selection_widgets;
    QStackedWidget* stack = nullptr;
    QLabel* status = nullptr;
    QFrame* footer_frame = nullptr;
    QPushButton* back_button = nullptr;
    QWidget* main_menu = nullptr;

    // ---- appearance/theme.cpp: style sheet and accent ----
    // The style sheet's template, with "ACCENT" and "PRIMARY_TEXT" in it.
    static QString theme_template();
    // The rules after the template that keep native styles from painting parts of their own.
    static QString native_parts_sheet();
    // The window's style sheet for an accent colour: the template's, then those rules.
    static QString theme_sheet(const QString& accent_color);
    void apply_theme();
    void set_accent(const QString& color);
    void custom_color();

    // ---- appearance/background.cpp: background and appearance settings ----
    // Composes the background behind the main menu; hides it on every other page.
    void update_background();
    void highlight_preset();
    void choose_preset(const QString& name);
    // The preset's picture at this size: drawn in code, or its picture file when one loads.
    QPixmap preset_pixmap(const QString& name, int width, int height) const;
    void choose_background();
    void remove_background();
    void reset_appearance();
    void settings_dialog();
    QCheckBox* settings_checkbox(QLayout* layout, const QString& label, const QString& key, const Json& fallback);
    void set_preference(const QString& key, const Json& value);
    // An appearance preference as a number: a JSON number or a text of digits, else the fallback.
    double appearance_number(const QString& key, double fallback) const;
    // The same cut toward zero to a whole number.
    int appearance_whole(const QString& key, int fallback) const;

    // ---- window/settings_page.cpp: the settings page ----
    QWidget* build_settings_page();
    QSlider* settings_slider(QVBoxLayout* layout, const QString& label, const QString& key, int minimum,
                             int maximum, int fallback, const QString& suffix);
    QGridLayout* preset_grid = nullptr;
    QHash<QString, QPushButton*> preset_buttons; // preset name to its button
    QLabel* background_name = nullptr;
    QSlider* background_opacity = nullptr; // the slider of "background_visibility"
    QSlider* background_blur = nullptr;
    QSlider* background_zoom = nullptr;

    // ---- window/community_page.cpp: the community page ----
    QWidget* build_community_page();
    // A heading of the community page's panels and views, without a parent.
    static QLabel* community_heading(const QString& text, int size);
    QLabel* community_page_title = nullptr;
    QLabel* community_page_subtitle = nullptr;
    QWidget* community_auth_panel = nullptr;          // shown while nobody is signed in
    QStackedWidget* community_workspace = nullptr;    // the community views, shown to a signed-in user
    QLabel* auth_message = nullptr;                   // progress and soft failures; never shown
    QLabel* auth_heading = nullptr;
    QLabel* auth_subheading = nullptr;
    QLineEdit* community_email = nullptr;
    QLineEdit* community_password = nullptr;
    QLineEdit* community_confirm = nullptr;
    QCheckBox* keep_login = nullptr;
    QPushButton* auth_submit = nullptr; // exactly one click action at any time (set_auth_mode)
    QPushButton* auth_switch = nullptr; // the same
    QLabel* verification_notice = nullptr;

    // ---- community/workspace.cpp: the community workspace and its six views ----
    // Builds community_workspace with its views in stack order; the workspace stays visible
    // for the page to hide.
    void build_community_workspace();
    QWidget* build_community_hub();
    QWidget* build_community_browser();
    QWidget* build_community_mods();
    QWidget* build_community_directory();
    QWidget* build_community_profile_panel();
    // A failed load says so in its list: one line on top that can't be chosen.
    static void show_list_failure(QListWidget* list, const QString& text);
    QWidget* community_hub = nullptr;
    QWidget* community_browser = nullptr;
    QWidget* community_mods = nullptr;
    QWidget* community_directory = nullptr;
    QWidget* community_profile_panel = nullptr;
    QWidget* community_profile_editor = nullptr;
    // Published setups.
    QLineEdit* community_setup_search = nullptr;
    QListWidget* community_setup_list = nullptr; // each item keeps its row id in Qt::UserRole
    // Skin and gear links.
    QComboBox* mod_category = nullptr;
    QLineEdit* mod_title = nullptr;
    QLineEdit* mod_download_url = nullptr;
    QLineEdit* mod_search = nullptr;
    QListWidget* mod_results = nullptr; // each item keeps its whole row in Qt::UserRole
    // Player directory.
    QLineEdit* profile_search = nullptr;
    QListWidget* profile_results = nullptr; // each item keeps the user id in Qt::UserRole
    // Profile panel.
    QLabel* profile_title = nullptr;
    QLabel* profile_avatar = nullptr;
    QLabel* profile_name = nullptr;
    QLabel* profile_counts = nullptr;
    QLabel* profile_display_bio = nullptr;
    QTabWidget* profile_tabs = nullptr;
    QListWidget* profile_photo_list = nullptr; // each item keeps its photo row in Qt::UserRole
    QPushButton* photo_upload_button = nullptr;
    QPushButton* photo_delete_button = nullptr;
    QListWidget* profile_setup_list = nullptr; // each item keeps its setup row in Qt::UserRole
    QPushButton* setup_upload_button = nullptr;
    QPushButton* profile_edit_button = nullptr;

    // ---- community/profile_editor.cpp: the profile editor view ----
    QWidget* build_community_profile_editor();
    QLineEdit* profile_gamertag = nullptr;
    QLineEdit* profile_bio = nullptr;
    QCheckBox* profile_public = nullptr;
    QPushButton* sign_out_button = nullptr;

    // ---- community/navigation.cpp: page heading and moving between the views ----
    static constexpr int COMMUNITY_PAGE = 3;
    // Shows the page's title and subtitle for a non-empty title (and sets it), hides both otherwise.
    void set_community_heading(const QString& title);
    void show_community_hub();
    void show_community_mods();
    // "setups" shows the published setups; any other value the player directory.
    void show_community_view(const QString& which);
    void show_profile_editor();
    void open_my_profile();
    // The header's account button: the account panel when signed out, one's own profile otherwise.
    void open_account();
    bool signed_in() const;

    // ---- community/directory.cpp: player directory and profile panel ----
    void refresh_profile_directory();
    void open_selected_profile();
    void open_player_profile(const QString& user_id);
    std::optional<QString> viewed_profile_id; // the profile the panel shows
    bool viewed_profile_public = true;        // false when that profile is private

    // ---- community/published_setups.cpp: published setups ----
    void refresh_public_setups();
    void delete_own_community_setup(const QString& setup_id, const QString& title);
    void upload_community_setup();
    void upload_profile_setup();
    // Without an id: the id kept by community_setup_list's current item.
    void download_public_setup(const std::optional<QString>& setup_id = std::nullopt);

    // ---- community/mods.cpp: skin and gear links ----
    void upload_community_mod();
    void refresh_community_mods();
    void delete_community_mod(const Json& mod);
    // Without a row: the row kept by mod_results' current item.
    void download_community_mod(const std::optional<Json>& mod = std::nullopt);
    // Helpers of the above: poster id to gamertag; one card; the re-read and download of a post.
    QHash<QString, QString> mod_uploader_names(const std::vector<Json>& rows);
    void add_mod_card(const Json& row, const QString& uploader);
    void install_community_mod(const Json& mod);

    // ---- community/profile_content.cpp: the profile's photos and setups ----
    void refresh_profile_content();
    void view_profile_photo(QListWidgetItem* item);
    void upload_profile_photo();
    void delete_profile_photo();
    // Signed in and the panel shows that user's profile.
    bool own_profile_shown() const;
    // The photo rows' list items, each with its icon when the stored picture comes and decodes,
    // else the text "Image unavailable"; the downloads run side by side.
    void add_profile_photo_items(const Json& rows);
    // Photo row id to its downloaded (still encoded) picture, for the profile shown, within
    // PHOTO_HOLD_BYTES in all; the list holds only the small decoded icons.
    QHash<QString, QByteArray> _photo_bytes;
    // The ids of shown photos whose bytes were not kept: the viewer downloads them again.
    QSet<QString> _photo_refetch;
    // Counts the refreshes, so that a photo arriving for an earlier list is dropped.
    quint64 _photo_generation = 0;

    // ---- community/records.cpp: local community records ----
    // The records of DATA/community_preview.json, read once at start-up; never fails.
    Json load_community_records() const;
    void set_community_category(const QString& category);
    void render_community();
    void community_upload();
    // The records section: category buttons, search field, the list and the upload notice.
    QWidget* build_community_records();
    void fill_community_list(); // render_community's cards, into the hidden list
    QString community_category;               // "Most Downloaded" stands for every record
    Json community_records = Json::array();   // as read at start-up, never reordered
    QHash<QString, QPushButton*> category_buttons; // category name to its button
    QVBoxLayout* community_list = nullptr;
    QLineEdit* community_search = nullptr;

    // ---- account/connection.cpp: backend connection and the remembered sign-in ----
    void init_supabase();
    // True when the remembered sign-in signed the user in.
    bool restore_saved_login();
    void save_login_if_requested();
    void clear_saved_login();
    // Writes the session's refresh token into the remembered sign-in; a failed write drops it
    // and tells the player.
    void remember_renewed_token(Json record);
    // The client renewed the session by itself: the window's copy and the remembered sign-in follow.
    void _session_renewed();
    // The server could not be reached for the remembered sign-in, which is kept: the message line
    // says so until a sign-in, and opening the community page tries it again.
    void wait_for_saved_login();
    // Tries the kept remembered sign-in again; nothing while none waits or a user is signed in.
    void retry_saved_login();
    bool _saved_login_waiting = false;
    // Why sb is none, in the player's words (the "Not Connected" warnings).
    QString not_connected_text() const;
    QString _connection_problem;
    std::unique_ptr<BackendClient> sb;      // none when not connected
    std::optional<BackendSession> session;  // the session of the last sign-in

    // ---- account/sign_in.cpp: the account panel's sign-up and sign-in ----
    void set_auth_mode(bool create_account);
    // The trimmed e-mail and the password as typed, or none after a warning.
    std::optional<std::pair<QString, QString>> _credentials();
    void sign_up_email();
    void sign_in_email();
    bool registering = false; // the panel is in create-account mode

    // ---- account/profile.cpp: online profile and sign-out ----
    void load_online_profile();
    void save_online_profile();
    void sign_out_account();
    // The local end of every sign-in: account state cleared, the account panel chosen.
    void end_sign_in();
    // The backend refused to renew the session: signed out here too, and told once.
    void _sign_in_expired();
    std::optional<QString> online_user_id; // signed in while it holds a non-empty id
    std::optional<Json> profile;           // "gamertag", "bio", "is_public"; empty without a row

    // ---- account/discord.cpp: Discord sign-in (no control starts it) ----
    void sign_in_discord();
    // The poll's action: takes a handed-over code or error.
    void _finish_discord();
    std::mutex _discord_lock;             // guards the two hand-over fields
    std::optional<QString> _discord_code;  // written by a listener thread
    std::optional<QString> _discord_error;
    QTimer* _discord_poll = nullptr;       // the latest sign-in's poll, a child of the window
    // Declared after the fields they write: they stop and are waited for first.
    std::vector<std::unique_ptr<DiscordListener>> _discord_listeners;

    // ---- library/editor.cpp: editor widgets ----
    std::pair<QWidget*, QVBoxLayout*> editor_page(const QString& heading, const QString& subtitle);
    void section(QVBoxLayout* layout, const QString& text);
    // One grid of labelled editors for (label, key) pairs, each registered in controls.
    void create_fields(QVBoxLayout* parent, const std::vector<Field>& fields, bool single_column = false);
    NumericPanel* numeric_control(const QString& value, std::optional<Range> limits = std::nullopt);
    void set_numeric(NumericPanel* panel, const QString& value);
    void set_numeric(NumericPanel* panel, double value);
    QString get_value(QWidget* editor) const;
    QComboBox* searchable_dropdown(const QStringList& items = {});
    // Replaces a dropdown's items, keeping the text it shows.
    void fill_dropdown(QComboBox* combo, const QStringList& items);

    // ---- library/editor_pages.cpp: bike, rider and camera pages, content catalogue ----
    QWidget* build_bike_page();
    QWidget* build_rider_page();
    QWidget* build_camera_page();
    void set_rider_section(int index);
    void save_camera_preference(const QString& key, double value);
    void load_camera_from_game();
    NumericPanel* camera_control(const QString& key) const;
    void refresh_content();
    // The same over setup files already listed (start-up lists the folder once).
    void refresh_content_from(QStringList setups);
    // Adds the bike ids of a file the player chooses to the bike catalogue, then rescans.
    void import_bike_ids();

    QPushButton* rider_controls_button = nullptr;
    QPushButton* camera_controls_button = nullptr;
    QStackedWidget* rider_substack = nullptr;
    // Camera field key to its editor, in table order.
    std::vector<std::pair<QString, NumericPanel*>> camera_controls;

    // ---- library/load_save.cpp: loading, saving, marking a setup active ----
    void load_setup(const QString& path, bool apply = true);
    void remember_identity();
    void save_changes();
    void show_saved_confirmation();
    void set_as_active();
    void copy_command();
    // Helpers of the above.
    void fill_identity(const QString& file_name, const SetupRecord& record);
    void fill_editors(const SetupRecord& record);
    bool record_identity(); // false when nothing is loaded or loading fills the fields
    ConfigValues camera_values() const;
    SetupChanges change_set() const;
    void save_camera_only(const ConfigValues& camera);
    bool rewrite_loaded_setup(const QString& path, const SetupChanges& changes);

    QLabel* _saved_notice = nullptr;
    QTimer* _saved_notice_timer = nullptr;

    // ---- library/library_page.cpp: the library page, listing and grid ----
    QWidget* build_library_page();
    QStringList setup_files() const;
    void refresh_setups();
    void render_setups();
    // The grid's column count for a viewport this many pixels wide (the resize handler uses it too).
    static int library_columns_for_width(int width);
    // The columns the library uses at a viewport width: the rule above, but never more than
    // hold a card at its minimum width (so no card button is squeezed).
    int library_columns(int width);
    int _library_card_min_width = 0; // measured on a card once the theme is applied
    QLineEdit* search = nullptr;
    QScrollArea* library_scroll = nullptr;
    QWidget* library_body = nullptr;
    QGridLayout* library_rows = nullptr;
    QLabel* count = nullptr;
    QStringList files;
    std::optional<int> _library_columns;
    // The cards of earlier renders by setup path, each with a digest of all it shows. A render
    // puts a card whose setup shows the same back into the grid instead of building it again,
    // so a search keystroke over hundreds of setups stays quick; any other card is replaced.
    struct LibraryCard {
        QByteArray shows;
        QPointer<QFrame> card;
        quint64 used = 0; // when the card was last placed, for keeping the recent ones
    };
    QHash<QString, LibraryCard> _library_cards;
    // The setups of the last render in grid order with what their cards show. Cards exist only
    // for the rows in view and about one screen below; the grid's rows keep their full height.
    struct ShownSetup {
        QString path;
        QString name;
        bool selected = false;
        bool favourite = false;
    };
    std::vector<ShownSetup> _library_shown;
    // Places the cards of the rows in and near the view, building the missing ones; called by
    // the render and whenever the view scrolls or changes its height.
    void place_library_cards();
    std::pair<int, int> _library_placed_rows{0, -1}; // first and last row with cards
    quint64 _library_placings = 0;
    bool _library_follows_view = false;
    bool _library_placing = false; // inside place_library_cards: hiding cards can scroll the view
    // The kit values of each setup file, read once while the file stays unchanged.
    SetupValueCache _setup_values;

    // ---- library/cards.cpp: one setup card ----
    // A card for one setup, without a parent; the grid takes it over.
    QFrame* setup_card(const QString& path, const SetupRecord& record, bool selected, bool favourite);

    // ---- library/order_photos.cpp: saved order, favourites, photos ----
    void move_setup(const QString& dragged, const QString& target);
    void toggle_favorite(const QString& path);
    void edit_photo_size(const QString& path);
    void choose_photo(const QString& path);
    void remove_photo(const QString& path);
    void display_setup_photo(QLabel* label, const QPixmap& pixmap, const QString& setup_name);

    // ---- library/setup_life.cpp: creating, copying, importing, deleting ----
    void new_setup();
    void duplicate_setup(const QString& path);
    void import_setup();
    void delete_setup(const QString& path);
    // A template's text with its kit keys emptied and the missing ones added.
    static QString new_setup_text(const QString& template_text);
    // Puts the editor back to its empty state (no setup loaded).
    void clear_editor();

    // ---- library/setup_dialog.cpp: the setup name and confirmation dialog ----
    // None unless accepted; then the trimmed name (which may be empty) when initial_name was
    // given, else the empty text as the plain confirmation.
    std::optional<QString> setup_action_dialog(const QString& title, const QString& message, const QString& action,
                                               const std::optional<QString>& initial_name = std::nullopt,
                                               bool destructive = false);

    // ---- library/launch.cpp: starting the game ----
    void launch_game();

    // ---- library/commands_page.cpp: the command reference ----
    struct CommandEntry {
        QString category;
        QString command;
        QString description;
        QString kind; // "Chat" or "Shortcut"
    };
    static const std::vector<CommandEntry> COMMAND_REFERENCE;
    QWidget* build_commands_page();
    void render_command_reference();
    void copy_reference_command(const QString& command);
    void show_copy_confirmation();
    QLineEdit* command_search = nullptr;
    QWidget* command_results = nullptr;
    QVBoxLayout* command_results_layout = nullptr;
    QLabel* _copy_confirmation = nullptr;      // made on the first copy
    QTimer* _copy_confirmation_timer = nullptr; // made on the first copy

protected:
    void resizeEvent(QResizeEvent* event) override;
};
