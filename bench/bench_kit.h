#pragma once
// What the window benchmarks share: the one application object and a home folder of their own.

#include "gamefiles/locations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Makes the application once (offscreen unless QT_QPA_PLATFORM says otherwise).
inline void bench_application()
{
    static int argc = 1;
    static char name[] = "rigbay_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// Points HOME and every location into dir: the home folder "home", the game's folder "game".
inline void bench_home(const QTemporaryDir& dir)
{
    const QString home = dir.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    set_locations_for_test(
        derive_locations(home, dir.path() + QStringLiteral("/game"), dir.path() + QStringLiteral("/program")));
}
