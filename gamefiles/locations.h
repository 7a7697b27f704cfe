#pragma once
// The fixed file-system locations. They derive from the home folder and the program's own
// folder only, are computed once, and open or create nothing.

#include <QString>

struct Locations {
    QString GAME;         // the game's install folder (holds mx.exe and the stock archives)
    QString USER;         // the game's per-user folder
    QString SETUPS;       // USER/setups
    QString CONFIG;       // USER/config
    QString DATA;         // USER/rigbay_data
    QString BACKUPS;      // DATA/backups
    QString PREFS;        // DATA/preferences.json
    QString BIKE_CATALOG; // DATA/stock_bikes.txt
    QString ASSETS;       // the program's folder/rigbay_assets
};

// Derives every location from a home folder, the game folder and the program's folder.
Locations derive_locations(const QString& home, const QString& game, const QString& program_dir);

// The locations of this process: computed on first use from the user's home folder, the fixed
// game folder and the folder of the running executable (links resolved).
const Locations& locations();

// Tests only: moves every location for the rest of the process (or until called again).
void set_locations_for_test(const Locations& where);

// The fixed install folder of the game.
QString default_game_folder();
