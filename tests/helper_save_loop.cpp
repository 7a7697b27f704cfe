// Saves a setup with one set of values and applies it to the game configuration, then the other
// set, forever, so that a test can kill it at any moment. Arguments: home, game folder, program
// folder, setup, first value, second value.

#include "gamefiles/config.h"
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"
#include "gamefiles/setup_rewrite.h"
#include "gamefiles/tables.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fputs("usage: helper_save_loop HOME GAME PROGRAM SETUP VALUE_A VALUE_B\n", stderr);
        return 2;
    }
    set_locations_for_test(derive_locations(args[1], args[2], args[3]));
    QStringList keys(ACTIVE_SETUP_KEYS.cbegin(), ACTIVE_SETUP_KEYS.cend());
    keys.sort();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) {
        for (int i = 5; i < 7; ++i) {
            SetupChanges changes;
            for (const QString& key : keys)
                changes.emplace_back(key, args[i]);
            try {
                save_setup_file(args[4], changes);
                activate_setup_config(args[4]);
            } catch (const UserError& e) {
                std::fprintf(stderr, "%s\n", qPrintable(e.text()));
                return 1;
            }
        }
    }
}
