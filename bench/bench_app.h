#pragma once
// The one application object the benchmarks share, made on first use (offscreen unless the
// caller chose a platform), and a home folder of a benchmark's own.

#include "account/saved_login.h"
#include "gamefiles/locations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline void ensure_bench_app()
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

// Points HOME and every location into dir (the home folder "home", the game's folder "game"),
// and the remembered sign-in at an entry of the benchmark's own, never a real user's.
inline void bench_home(const QTemporaryDir& dir)
{
    const QString home = dir.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    set_locations_for_test(
        derive_locations(home, dir.path() + QStringLiteral("/game"), dir.path() + QStringLiteral("/program")));
    set_saved_login_service_for_test(QStringLiteral("Rigbay bench %1").arg(QCoreApplication::applicationPid()));
}
