#include "gamefiles/probe.h"

#include "gamefiles/text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int TOOL_LIMIT_MS = 5000;

// Asks the Windows task list tool in windows_folder/System32. Every doubt is true: the tool
// missing or not starting, running past the limit, or ending with an error.
bool task_list_names_game(const QString& windows_folder)
{
    QProcess tool;
    tool.setProgram(QDir(windows_folder).filePath(QStringLiteral("System32/tasklist.exe")));
    tool.setArguments({QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq mx.exe"), QStringLiteral("/FO"),
                       QStringLiteral("CSV"), QStringLiteral("/NH")});
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    tool.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    const QDeadlineTimer deadline(TOOL_LIMIT_MS);
    tool.start(QIODevice::ReadOnly);
    const bool finished = tool.waitForStarted(static_cast<int>(deadline.remainingTime())) &&
                          tool.waitForFinished(static_cast<int>(deadline.remainingTime()));
    if (!finished) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(1000);
        }
        return true;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return true;
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    for (const TextLine& line : split_lines(output))
        if (line.text.toLower().startsWith(QLatin1String("\"mx.exe\",")))
            return true;
    return false;
}

#ifndef Q_OS_WIN

// Up to max bytes of a small file; empty when it can't be read (the process may have ended).
QByteArray read_small(const QByteArray& path, qsizetype max)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(max, Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(fd, bytes.data(), static_cast<size_t>(max));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    bytes.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
    return bytes;
}

// The last part of a path, split at "/" or "\" (Wine shows Windows paths).
QString last_part(const QString& path)
{
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

bool has_image_name(const QByteArray& pid_dir, const QString& image_name)
{
    const auto same = [&](const QByteArray& name) {
        return QFile::decodeName(name).compare(image_name, Qt::CaseInsensitive) == 0;
    };
    QByteArray comm = read_small(pid_dir + "/comm", 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (same(comm))
        return true;
    const QByteArray cmdline = read_small(pid_dir + "/cmdline", 4096);
    const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
    if (!argv0.isEmpty() && last_part(QFile::decodeName(argv0)).compare(image_name, Qt::CaseInsensitive) == 0)
        return true;
    char target[4096];
    const ssize_t n = ::readlink((pid_dir + "/exe").constData(), target, sizeof target);
    if (n <= 0)
        return false;
    const QByteArray exe(target, static_cast<qsizetype>(n));
    return same(exe.mid(exe.lastIndexOf('/') + 1));
}

#endif

} // namespace

bool process_image_running(const QString& image_name, const QString& proc_root)
{
#ifdef Q_OS_WIN
    Q_UNUSED(image_name)
    Q_UNUSED(proc_root)
    return true;
#else
    const QByteArray root = QFile::encodeName(proc_root);
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return true;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        bool numeric = !name.isEmpty();
        for (const char c : name)
            numeric = numeric && c >= '0' && c <= '9';
        if (numeric)
            found = has_image_name(root + '/' + name, image_name);
    }
    ::closedir(dir);
    return found;
#endif
}

bool game_is_running()
{
    const QString windows_folder = qEnvironmentVariable("SystemRoot");
#ifdef Q_OS_WIN
    return task_list_names_game(windows_folder.isEmpty() ? QStringLiteral("C:\\Windows") : windows_folder);
#else
    // Without Windows the game runs under Wine: its process shows the image name mx.exe.
    if (windows_folder.isEmpty())
        return process_image_running(QStringLiteral("mx.exe"));
    return task_list_names_game(windows_folder);
#endif
}
