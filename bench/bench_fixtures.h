#pragma once
// Fixtures shared by the benchmarks: a game folder of large archives and a folder of setups,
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

namespace bench {

constexpr int ARCHIVES = 200;
constexpr int TABLE_LINES = 5000;
constexpr int LONG_TABLE_LINES = 60000; // runs into the 50,000-line bound
constexpr int LINE_BOUND = 50000;
constexpr qsizetype PACKED_BYTES = 5 * 1000 * 1000;

// One table line of the kinds a real archive holds: textures of every sort, maps, models, sounds.
inline QByteArray table_line(int archive, int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray size = QByteArray::number(1000 + (qint64(archive) * 7919 + qint64(i) * 104729) % 900000);
    static const char* const forms[] = {
        "textures\\bikes\\crf450v2021-team%1.png.scram",
        "textures\\bikes\\crf450v2021-team%1_norm.png.scram",
        "models\\bikes\\crf450\\part%1.jm",
        "sounds\\engine\\rev%1.wav",
        "textures\\rider\\rider_gear-brand%1.png",
        "textures\\rider\\helmet-model%1.png",
        "textures\\wheels\\wheels_style%1.png",
        "textures\\misc\\decal%1_s.png",
        "tracks\\objects\\object%1.jm",
        "textures\\bikes\\yz250f(2018)-graphics%1.png",
    };
    return size + " " + QString::fromLatin1(forms[i % 10]).arg(QString::fromLatin1(n)).toUtf8() + "\n";
}

// A game folder with 200 archives of a 5,000-line table and 5 MB of packed data each, and one
// more whose table runs past the line bound.
struct ArchiveFixture {
    QTemporaryDir dir;
    QString game;
    QStringList paths;
    QList<qint64> table_bytes; // the bytes of each table that the bounds let a scan read
    qint64 total_table_bytes = 0;

    ArchiveFixture()
    {
        game = dir.path() + QStringLiteral("/game");
        QDir().mkpath(game);
        QByteArray packed(PACKED_BYTES, Qt::Uninitialized);
        QRandomGenerator random(42);
        random.fillRange(reinterpret_cast<quint32*>(packed.data()), packed.size() / 4);
        packed[0] = '\0'; // never a table line
        for (int a = 0; a <= ARCHIVES; ++a) {
            const int lines = a == ARCHIVES ? LONG_TABLE_LINES : TABLE_LINES;
            QByteArray table;
            qint64 bounded = 0;
            for (int i = 0; i < lines; ++i) {
                table += table_line(a, i);
                if (i + 1 == qMin(lines, LINE_BOUND))
                    bounded = table.size();
            }
            const QString path = game + QStringLiteral("/pack%1.saf").arg(a, 3, 10, QLatin1Char('0'));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(table);
            f.write(packed);
            paths.append(path);
            table_bytes.append(bounded);
            total_table_bytes += bounded;
        }
    }
};

inline ArchiveFixture& archive_fixture()
{
    static ArchiveFixture fixture;
    return fixture;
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
