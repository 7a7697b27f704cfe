/*
 * Builds the main window, shows it full screen and runs Qt's event loop; a failure while building
 * ends the program with code 1.
 */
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
    // Declared after app, so the window is destroyed before it.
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
    window->showFullScreen();
    return QApplication::exec();
}
