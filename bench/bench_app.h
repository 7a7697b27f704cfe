#pragma once
// The one application object the benchmarks share, made on first use (offscreen unless the
// caller chose a platform).

#include <QApplication>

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
