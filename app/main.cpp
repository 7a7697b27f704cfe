#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "window/one_copy.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    try {
        make_folders(locations().DATA);
    } catch (const std::exception&) {
        // The window's start-up reports a folder it can't make.
    }
    OneCopy copy(locations().DATA);
    if (copy.another_runs()) {
        // The running copy keeps the player's work; this start only brings it forward.
        copy.ask_running_copy_to_front(3000);
        return 0;
    }
    std::unique_ptr<Rigbay> window;
    try {
        window = std::make_unique<Rigbay>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Rigbay could not start: %s\n", error.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Rigbay could not start.\n");
        return 1;
    }
    copy.on_request_to_front([&window] { bring_to_front(window.get()); });
    window->showFullScreen();
    return QApplication::exec();
}
