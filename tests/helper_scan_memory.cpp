// Runs one content scan in a process of its own and prints how far it raised the process's peak
// resident memory, in kilobytes, then the number of names it found beside the stock bikes.
// Arguments: home, game folder, program folder.

#include "gamefiles/locations.h"
#include "gamefiles/scan.h"

#include "testkit.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: helper_scan_memory HOME GAME PROGRAM\n", stderr);
        return 2;
    }
    set_locations_for_test(derive_locations(args[1], args[2], args[3]));
    const long before = peak_memory_kb();
    const ContentCatalog catalog = scan_content();
    const long after = peak_memory_kb();
    qsizetype names = -STOCK_BIKES.size();
    for (const auto& [key, set] : catalog)
        names += set.size();
    std::printf("%ld %lld\n", after - before, static_cast<long long>(names));
    return 0;
}
