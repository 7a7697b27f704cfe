#include "window/rigbay.h"

#include "gamefiles/locations.h"
#include "gamefiles/probe.h"
#include "window/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

namespace {

// mx.exe in the game's folder, else the one the user points at for this launch only;
// the empty text when there is none to start.
QString game_executable(QWidget* parent)
{
    const QString fixed = QDir(locations().GAME).filePath(QStringLiteral("mx.exe"));
    if (QFileInfo(fixed).isFile())
        return fixed;
    const QString chosen =
        ui_seam().open_file(parent, QStringLiteral("Locate MX Simulator (mx.exe)"), QDir::homePath(),
                            QStringLiteral("MX Simulator (mx.exe);;Executable files (*.exe)"));
    if (chosen.isEmpty())
        return {};
    if (QFileInfo(chosen).fileName().toLower() != QLatin1String("mx.exe")) {
        show_warning(parent, QStringLiteral("Incorrect File"), QStringLiteral("Please select MX Simulator's mx.exe file."));
        return {};
    }
    return chosen;
}

} // namespace

void Rigbay::launch_game()
{
    const QString executable = game_executable(this);
    if (executable.isEmpty())
        return;
    if (game_is_running()) {
        status->setText(QStringLiteral("MX Simulator is already running"));
        return;
    }
    // Started directly (no shell), without arguments, in its own folder; nothing waits for it.
    const QFileInfo info(executable);
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments({});
    process.setWorkingDirectory(info.absolutePath());
    if (!process.startDetached()) {
        show_critical(this, QStringLiteral("Launch Failed"), process.errorString());
        return;
    }
    status->setText(QStringLiteral("Launching MX Simulator..."));
}
