/*
 * Builds the program's fixed paths as plain strings and hands out one shared copy. The first call
 * to locations() derives them and stores them in the slot behind current(); later calls return
 * that same object. set_locations_for_test() fills the same slot, so a value set before first use
 * means nothing is derived.
 */
#include "gamefiles/locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <optional>

namespace {

std::optional<Locations>& current()
{
    static std::optional<Locations> where;
    return where;
}

QString join(const QString& base, const QString& name)
{
    return base + QLatin1Char('/') + name;
}

QString program_folder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath(); // already resolves links
    // Works before a QCoreApplication exists: the link leads to the executable, and dropping the
    // last section turns "/opt/app/tool" into "/opt/app".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString default_game_folder()
{
    return QStringLiteral("C:/Program Files (x86)/MX Simulator");
}

Locations derive_locations(const QString& home, const QString& game, const QString& program_dir)
{
    Locations l;
    l.GAME = game;
    l.USER = join(join(join(home, QStringLiteral("AppData")), QStringLiteral("Local")), QStringLiteral("MX Simulator"));
    l.SETUPS = join(l.USER, QStringLiteral("setups"));
    l.CONFIG = join(l.USER, QStringLiteral("config"));
    l.DATA = join(l.USER, QStringLiteral("rigbay_data"));
    l.BACKUPS = join(l.DATA, QStringLiteral("backups"));
    l.PREFS = join(l.DATA, QStringLiteral("preferences.json"));
    l.BIKE_CATALOG = join(l.DATA, QStringLiteral("stock_bikes.txt"));
    l.ASSETS = join(program_dir, QStringLiteral("rigbay_assets"));
    return l;
}

const Locations& locations()
{
    auto& where = current();
    if (!where)
        where = derive_locations(QDir::homePath(), default_game_folder(), program_folder());
    return *where;
}

void set_locations_for_test(const Locations& where)
{
    // A reference handed out earlier by locations() shows the new paths too.
    current() = where;
}
