// The program's first copy as app/main.cpp starts it, over the data folder of HOME, with a
// stored preference, and another window of its own in front. It prints "running" once it listens
// for later starts, then "in front: active" (or "in front: inactive") each time a later start
// brings it forward. It ends when its standard input closes.

#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "window/one_copy.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    make_folders(locations().DATA);
    OneCopy copy(locations().DATA);
    if (copy.another_runs()) {
        say("another copy runs");
        return 2;
    }
    Rigbay window;
    window.prefs["accent"] = "#123456";
    window.save_prefs();
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other)) {
        say("the other window did not become active");
        return 3;
    }
    copy.on_request_to_front([&window] {
        bring_to_front(&window);
        // Activation arrives through the platform's event queue.
        QElapsedTimer clock;
        clock.start();
        while (!window.isActiveWindow() && clock.elapsed() < 5000)
            QTest::qWait(20);
        say(window.isActiveWindow() ? "in front: active" : "in front: inactive");
    });
    say("running");
#ifdef Q_OS_WIN
    return 0; // the test that starts it runs on POSIX only
#else
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(0, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
#endif
}
