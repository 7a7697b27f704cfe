#pragma once
// Fixtures shared by the benchmarks: game folders of large archives and a folder of setups,
// built once per process; the page cache holds them afterwards.

#include "account/saved_login.h"
#include "gamefiles/locations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <utility>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace bench {

constexpr int ARCHIVES = 200;
constexpr int TABLE_LINES = 5000;
constexpr int LONG_TABLE_LINES = 60000; // runs into the 50,000-line bound
constexpr int LINE_BOUND = 50000;
constexpr qsizetype PACKED_BYTES = 5 * 1000 * 1000;
constexpr qsizetype PACKED_WRITTEN = 256 * 1024; // the rest of the packed data is a hole

// How the archives' names relate: the same names in every archive (as the skins of one bike
// model share theirs), or names that differ from archive to archive (as the textures of
// different bikes do), with the catalogue that they give staying small.
enum class Names { repeat, differ };

// One table line of the kinds a real archive holds: textures of every sort, maps, models, sounds.
inline QByteArray table_line(int archive, int i)
{
    struct Form {
        const char* before;
        const char* after;
    };
    static const Form forms[] = {
        {"textures\\bikes\\crf450v2021-team", ".png.scram"},
        {"textures\\bikes\\crf450v2021-team", "_norm.png.scram"},
        {"models\\bikes\\crf450\\part", ".jm"},
        {"sounds\\engine\\rev", ".wav"},
        {"textures\\rider\\rider_gear-brand", ".png"},
        {"textures\\rider\\helmet-model", ".png"},
        {"textures\\wheels\\wheels_style", ".png"},
        {"textures\\misc\\decal", "_s.png"},
        {"tracks\\objects\\object", ".jm"},
        {"textures\\bikes\\yz250f(2018)-graphics", ".png"},
    };
    const Form& form = forms[i % 10];
    return QByteArray::number(1000 + (qint64(archive) * 7919 + qint64(i) * 104729) % 900000) + " " + form.before +
           QByteArray::number(i) + form.after + "\n";
}

// One table line of an archive whose names no other archive holds: one bike's files. Each
// archive gives its own bike model; graphics names recur, and one line in 500 names gear, a
// helmet or a wheel set of that bike's own.
inline QByteArray differing_table_line(int archive, int i)
{
    struct Form {
        const char* before;
        const char* after;
    };
    static const Form forms[] = {
        {"textures\\bikes\\", "v2021-team"},     {"textures\\bikes\\", "v2021-team"},
        {"models\\bikes\\", "\\part"},           {"sounds\\engine\\", "_rev"},
        {"textures\\bikes\\", "_decal"},          {"textures\\bikes\\", "_plastics"},
        {"textures\\bikes\\", "_frame"},          {"textures\\bikes\\", "_decal"},
        {"tracks\\objects\\", "_object"},         {"textures\\bikes\\", "_seat"},
    };
    static const char* const endings[] = {".png.scram", "_norm.png.scram", ".jm", ".wav", ".png",
                                          ".png",       "_s.png",          "_n.png", ".jm", ".png"};
    static const char* const own_kit[] = {"textures\\rider\\rider_gear-", "textures\\rider\\helmet-",
                                          "textures\\wheels\\wheels_"};
    const QByteArray bike = "bike" + QByteArray::number(archive);
    const QByteArray size = QByteArray::number(1000 + (qint64(archive) * 7919 + qint64(i) * 104729) % 900000);
    if (i % 500 == 9)
        return size + " " + own_kit[(i / 500) % 3] + bike + "kit" + QByteArray::number(i) + ".png\n";
    const Form& form = forms[i % 10];
    return size + " " + form.before + bike + form.after + QByteArray::number(i) + endings[i % 10] + "\n";
}

// A game folder with this many archives of a 5,000-line table and 5 MB of packed data each
// (sparse past its first 256 KB), and one more whose table runs past the line bound.
struct ArchiveFixture {
    QTemporaryDir dir;
    QString game;
    QStringList paths;
    QList<qint64> table_bytes; // the bytes of each table that the bounds let a scan read
    qint64 total_table_bytes = 0;

    explicit ArchiveFixture(int archives = ARCHIVES, Names names = Names::repeat)
    {
        game = dir.path() + QStringLiteral("/game");
        QDir().mkpath(game);
        QByteArray packed(PACKED_WRITTEN, Qt::Uninitialized);
        QRandomGenerator random(42);
        random.fillRange(reinterpret_cast<quint32*>(packed.data()), packed.size() / 4);
        packed[0] = '\0'; // never a table line
        const auto line = names == Names::repeat ? table_line : differing_table_line;
        for (int a = 0; a <= archives; ++a) {
            const int lines = a == archives ? LONG_TABLE_LINES : TABLE_LINES;
            QByteArray table;
            qint64 bounded = 0;
            for (int i = 0; i < lines; ++i) {
                table += line(a, i);
                if (i + 1 == qMin(lines, LINE_BOUND))
                    bounded = table.size();
            }
            const QString path = game + QStringLiteral("/pack%1.saf").arg(a, 4, 10, QLatin1Char('0'));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(table);
            f.write(packed);
            f.resize(table.size() + PACKED_BYTES);
            paths.append(path);
            table_bytes.append(bounded);
            total_table_bytes += bounded;
        }
#if defined(Q_OS_UNIX)
        // Written back before anything is timed: the first case measured would otherwise read
        // while the kernel writes these files out.
        ::sync();
#endif
    }
};

// The fixture of this many archives with these names, built once per process.
inline ArchiveFixture& archive_fixture(int archives = ARCHIVES, Names names = Names::repeat)
{
    static std::map<std::pair<int, Names>, std::unique_ptr<ArchiveFixture>> made;
    auto& fixture = made[{archives, names}];
    if (!fixture)
        fixture = std::make_unique<ArchiveFixture>(archives, names);
    return *fixture;
}

// A setup as players keep them: the kit keys and sixty tuning values.
inline QByteArray setup_text(int i)
{
    QByteArray text = "bike=rm-z450 20" + QByteArray::number(10 + i % 15) + "\r\n";
    text += "bike_texture=factory graphics number " + QByteArray::number(i) + "\r\n";
    text += "rider_texture=gear set " + QByteArray::number(i % 40) + "\r\n";
    for (int k = 0; k < 60; ++k)
        text += "setting_" + QByteArray::number(k) + "=" + QByteArray::number(k * 0.25, 'f', 6) + "\r\n";
    return text;
}

// A home folder whose setups folder holds this many setups, named "Setup 0000.txt" on.
struct SetupHome {
    QTemporaryDir dir;
    QString home;

    explicit SetupHome(int setups)
    {
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        const QString folder = where(dir.path() + QStringLiteral("/game")).SETUPS;
        QDir().mkpath(folder);
        for (int i = 0; i < setups; ++i) {
            QFile f(folder + QStringLiteral("/Setup %1.txt").arg(i, 4, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(setup_text(i));
        }
    }

    // The locations of this home with the given game folder, made current.
    Locations where(const QString& game) const
    {
        return derive_locations(home, game, dir.path() + QStringLiteral("/program"));
    }
    // The remembered sign-in goes to an entry of the benchmark's own, never a real user's.
    void use(const QString& game) const
    {
        qputenv("HOME", QFile::encodeName(home));
        set_locations_for_test(where(game));
        set_saved_login_service_for_test(QStringLiteral("Rigbay bench %1").arg(QCoreApplication::applicationPid()));
    }
};

} // namespace bench
