// Applies two setups to the game configuration in turn, forever, so that a test can kill it
// at any moment. Arguments: home, game folder, program folder, first setup, second setup.

#include "gamefiles/config.h"
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fputs("usage: helper_config_writer HOME GAME PROGRAM SETUP_A SETUP_B\n", stderr);
        return 2;
    }
    set_locations_for_test(derive_locations(args[1], args[2], args[3]));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) {
        for (int i = 4; i < 6; ++i) {
            try {
                activate_setup_config(args[i]);
            } catch (const UserError& e) {
                std::fprintf(stderr, "%s\n", qPrintable(e.text()));
                return 1;
            }
        }
    }
}
