#include "window/rigbay.h"

#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/tables.h"
#include "gamefiles/temporaries.h"
#include "window/enter_keys.h"

#include <QApplication>
#include <QTimer>

Rigbay::Rigbay()
    : QMainWindow(nullptr), _setup_values([] {
          QStringList keys; // a card and the content catalogue need the kit values alone
          for (const Field& f : KIT)
              keys.append(f.key);
          return keys;
      }())
{
    const Locations& where = locations();
    make_folders(where.DATA);
    make_folders(where.BACKUPS);
    // Before this process writes anything: what a cut-off write left behind.
    remove_leftover_temporaries();

    prefs = load_prefs();
    if (pref_string("background_preset") == QLatin1String("Rigbay Lights")) {
        prefs["background_preset"] = "Night Track";
        save_prefs();
    }
    if (!has_pref("background_preset") && !has_pref("background_image")) {
        // Kept in memory only; the next save of any operation writes them.
        prefs["background_preset"] = "Blank";
        if (!has_pref("background_visibility"))
            prefs["background_visibility"] = 75;
    }
    accent = pref_string("accent", color_named(QStringLiteral("Orange")));

    content.clear();
    for (const Field& f : KIT)
        content[f.key];
    current.reset();
    original = SetupRecord();
    controls.clear();
    numeric_originals.clear();
    _navigation_history.clear();
    photo_paths = pref_object("photos");
    photo_zoom = pref_object("photo_zoom");
    rider_identities = pref_object("rider_identities");
    _loading_identity = false;
    community_category = QStringLiteral("Supercross");
    community_records = load_community_records();

    setWindowTitle(QStringLiteral("Rigbay"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    resize(WINDOWED_SIZE);
    setMinimumSize(MINIMUM_SIZE);
    // A laptop's screen may be smaller than both: the window never outgrows the one it is on.
    keep_fitting_to_screen();

    build_ui();
    press_buttons_on_enter(this);
    load_camera_from_game();
    apply_theme();
    update_background();
    refresh_setups();
    QApplication::processEvents();
    refresh_content_from(files);
    init_supabase();
    show_main_menu();
    QTimer::singleShot(0, this, [this] {
        show_main_menu(false);
        _navigation_history.clear();
    });
}

Rigbay::~Rigbay() = default;

// Searches from the front, so the first editor registered under a key wins; callers must expect
// nullptr for an unknown key.
QWidget* Rigbay::control(const QString& key) const
{
    for (const auto& [k, w] : controls)
        if (k == key)
            return w;
    return nullptr;
}
