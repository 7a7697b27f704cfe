#include "gamefiles/probe.h"

#include "gamefiles/filewrite.h"
#include "gamefiles/platform.h"
#include "gamefiles/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr int TOOL_LIMIT_MS = 5000;

// Asks the Windows task list tool in windows_folder/System32. Every doubt is true: the tool
// missing or not starting, running past the limit, or ending with an error.
bool task_list_names_game(const QString& windows_folder)
{
    const QString tool = QDir(windows_folder).filePath(QStringLiteral("System32/tasklist.exe"));
    const platform::ToolRun run = platform::run_hidden(
        os_path(QDir::toNativeSeparators(tool)), {"/FI", "IMAGENAME eq mx.exe", "/FO", "CSV", "/NH"}, TOOL_LIMIT_MS);
    if (!run.finished || run.exit_code != 0)
        return true;
    const QString output = QString::fromLocal8Bit(run.output.data(), static_cast<qsizetype>(run.output.size()));
    for (const TextLine& line : split_lines(output))
        if (line.text.toLower().startsWith(QLatin1String("\"mx.exe\",")))
            return true;
    return false;
}

// Up to max bytes of a small file; empty when it can't be read (the process may have ended).
QByteArray read_small(const QString& path, qint64 max)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(max);
}

// The last part of a path, split at "/" or "\" (Wine shows Windows paths).
QString last_part(const QString& path)
{
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

bool has_image_name(const QString& pid_dir, const QString& image_name)
{
    const auto same = [&](const QString& name) { return name.compare(image_name, Qt::CaseInsensitive) == 0; };
    QByteArray comm = read_small(pid_dir + QStringLiteral("/comm"), 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (same(QFile::decodeName(comm)))
        return true;
    const QByteArray cmdline = read_small(pid_dir + QStringLiteral("/cmdline"), 4096);
    const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
    if (!argv0.isEmpty() && same(last_part(QFile::decodeName(argv0))))
        return true;
    const QString exe = QFileInfo(pid_dir + QStringLiteral("/exe")).symLinkTarget();
    return !exe.isEmpty() && same(exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace

bool process_image_running(const QString& image_name, const QString& proc_root)
{
    const QDir dir(proc_root);
    if (!dir.exists() || !dir.isReadable())
        return true;
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : entries) {
        bool numeric = !name.isEmpty();
        for (const QChar c : name)
            numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (numeric && has_image_name(dir.filePath(name), image_name))
            return true;
    }
    return false;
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
