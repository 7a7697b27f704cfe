#include "testkit.h"

#include "account/saved_login.h"
#include "gamefiles/platform.h"

#include <QCoreApplication>

#include <QCryptographicHash>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#ifdef _WIN32
#include "gamefiles/windows_api.h"
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

long peak_memory_kb()
{
#ifdef _WIN32
    // Windows counts the peak working set in bytes, hence the division by 1024.
    PROCESS_MEMORY_COUNTERS counters{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return long(counters.PeakWorkingSetSize / 1024);
#else
    // The memory's own high-water mark: getrusage's also counts the parent's, from before exec.
    QFile status(QStringLiteral("/proc/self/status"));
    // A line such as "VmHWM:   5120 kB" loses its six-character label, is trimmed to "5120 kB",
    // and its first word gives 5120.
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    // Reached only when the status file can't be opened or has no such line.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

// The contrast ratio of the web accessibility guidelines. The lighter colour always goes on top,
// so the order of the arguments doesn't matter: black and white give 1.05 / 0.05 = 21, equal
// colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns one line for each part whose text contrasts too little with its background; an empty
// list means none was found. The dialog must already be on screen: hidden children are skipped, so
// on a hidden dialog only its own colours would be checked.
QStringList unreadable_parts(QWidget* dialog)
{
    QStringList faults;
    const auto check = [&](QWidget* w, const QColor& text, const QColor& back, const QString& what) {
        // A ratio of exactly 4.5 passes. On white, the grey #767676 gives about 4.54 and passes,
        // while #777777 gives about 4.48 and is reported.
        const double ratio = contrast(text, back);
        if (ratio < 4.5)
            faults.append(QStringLiteral("%1 %2: %3 on %4, contrast %5")
                              .arg(what, w->objectName(), text.name(), back.name())
                              .arg(ratio));
    };
    const auto colours = [&](QWidget* w, QPalette::ColorRole text, QPalette::ColorRole back, const QString& what) {
        // Polishing applies the style to the widget, which can change its palette, so it has to
        // come before the colours are read.
        w->ensurePolished();
        check(w, w->palette().color(text), w->palette().color(back), what);
    };
    colours(dialog, QPalette::WindowText, QPalette::Window, QStringLiteral("dialog"));
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible())
            continue;
        colours(view, QPalette::Text, QPalette::Base, QStringLiteral("list"));
        // The viewport is a widget of its own with its own palette, and the rows are painted on
        // it, so it can differ from the view around it.
        colours(view->viewport(), QPalette::Text, QPalette::Base, QStringLiteral("list viewport"));
    }
    for (QWidget* field : dialog->findChildren<QWidget*>())
        if (field->isVisible() && (qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) ||
                                   qobject_cast<QAbstractSpinBox*>(field)))
            colours(field, QPalette::Text, QPalette::Base, QStringLiteral("field"));
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) {
            label->ensurePolished();
            // A label is compared with the dialog's background and not with its own palette's,
            // which it normally doesn't paint.
            check(label, label->palette().color(QPalette::WindowText), dialog->palette().color(QPalette::Window),
                  QStringLiteral("label \"%1\"").arg(label->text()));
        }
    return faults;
}

// Shows the dialog first, because unreadable_parts looks only at visible children. The dialog
// stays open afterwards.
QStringList unreadable_when_shown(QWidget* dialog)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return {QStringLiteral("the dialog was not shown")};
    return unreadable_parts(dialog);
}

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#endif

// Only the home folder is created; the game and program folders are just paths until something
// writes there. The old HOME is read before it is replaced, so the destructor can restore it. The
// process number in the saved-login service name keeps test programs running side by side from
// sharing entries.
TempHome::TempHome()
{
    old_home_ = qgetenv("HOME");
    root = dir_.path();
    home = root + QStringLiteral("/home");
    game = root + QStringLiteral("/game");
    program = root + QStringLiteral("/program");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    set_locations_for_test(derive_locations(home, game, program));
    set_saved_login_service_for_test(QStringLiteral("Rigbay test %1").arg(QCoreApplication::applicationPid()));
}

TempHome::~TempHome()
{
    // Make every folder writable again so the temporary folder can be removed.
    const QStringList all = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Permissions are widened before the folder is listed, since a folder its owner can't read or
    // enter would show no children. Links to folders are not entered, which keeps the walk inside
    // the root and out of loops.
    std::function<void(const QString&)> unlock = [&](const QString& path) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner |
                                        QFileDevice::ExeOwner);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                unlock(path + QLatin1Char('/') + name);
    };
    unlock(root);
    qputenv("HOME", old_home_);
}

namespace {

void write_plan(const QString& stand_in, const QByteArray& plan)
{
    write_file(stand_in + QStringLiteral(".plan"), plan + "\n");
    QFile::remove(stand_in + QStringLiteral(".count"));
}

} // namespace

FakeTaskList::FakeTaskList(const QString& where)
    : folder(where), tool(where + QStringLiteral("/System32/tasklist.exe"))
{
    if (qEnvironmentVariableIsSet("SystemRoot"))
        old_root_ = qgetenv("SystemRoot");
    qputenv("SystemRoot", QFile::encodeName(folder));
    install_stand_in(tool, QByteArray());
    set_running(false);
}

// An unset variable is told apart from an empty one, so it ends up unset again.
FakeTaskList::~FakeTaskList()
{
    if (old_root_)
        qputenv("SystemRoot", *old_root_);
    else
        qunsetenv("SystemRoot");
}

void FakeTaskList::set_plan(const QByteArray& plan)
{
    write_plan(tool, plan);
}

// Puts a copy of the helper_stand_in program at the path, together with its plan. The helper must
// lie in the test program's own folder.
void install_stand_in(const QString& path, const QByteArray& plan)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/helper_stand_in") +
                           QString::fromLatin1(executable_suffix());
    // QFile::copy refuses to overwrite, so a second installation at the same path would fail
    // without this.
    QFile::remove(path);
    if (!QFile::copy(helper, path))
        qFatal("cannot copy %s", qPrintable(helper));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    write_plan(path, plan);
}

void FakeTaskList::set_running(bool running)
{
    // The doubled backslashes put \r\n into the plan as visible characters, not as a line break,
    // so the plan stays on one line.
    set_plan(running ? QByteArray("out \"mx.exe\",\"4242\",\"Console\",\"1\",\"81,232 K\"\\r\\n")
                     : QByteArray("out INFO: No tasks are running which match the specified criteria.\\r\\n"));
}

// Callers pass the code of both systems for the same error, and only the one for the running
// system is used.
QString system_text(int posix_code, unsigned long windows_code)
{
#ifdef Q_OS_WIN
    Q_UNUSED(posix_code);
    return QString::fromStdString(platform::system_text(static_cast<long>(windows_code)));
#else
    Q_UNUSED(windows_code);
    return QString::fromStdString(platform::system_text(posix_code));
#endif
}

bool running_under_wine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows doesn't.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool process_gone(qint64 pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true;
    // A zero timeout only asks: a process handle is signalled once the process has ended.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // Signal 0 delivers nothing and only tests whether the process exists. Failing for lack of
    // permission still means it exists, hence the check for ESRCH. An ended child that its parent
    // hasn't waited for also still counts as existing.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Starts a helper, waits for its "ready" line and kills it after a random delay below
// max_delay_us, so repeated calls interrupt its work at different points. Returns an empty string
// when the kill went as planned, otherwise what went wrong.
QString run_and_kill(const QString& helper, const QStringList& args, unsigned max_delay_us)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps a SystemRoot set in this process, such as FakeTaskList's, from reaching the helper.
    env.remove(QStringLiteral("SystemRoot"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + helper, args);
    // The helper says when it works; on a loaded machine (or under Wine) starting it can take any
    // time, so no clock is set on that. The test's own time limit ends a helper that never says so.
    while (!child.canReadLine()) {
        // With no timeout, false means the helper ended or never started. Output may arrive in
        // pieces, so the loop goes on until a full line is there.
        if (!child.waitForReadyRead(-1))
            return QStringLiteral("ended before it was ready: ") +
                   QString::fromLocal8Bit(child.readAllStandardError());
    }
    const QByteArray said = child.readLine().trimmed(); // CR LF on Windows
    if (said != "ready")
        return QStringLiteral("said \"%1\" instead of ready").arg(QString::fromLocal8Bit(said));
    QThread::usleep(QRandomGenerator::global()->bounded(max_delay_us));
    if (child.state() != QProcess::Running)
        return QStringLiteral("ended: ") + QString::fromLocal8Bit(child.readAllStandardError());
    child.kill();
    // A guard only, with the margin of a loaded machine: a killed process ends at once.
    return child.waitForFinished(60000) ? QString() : QStringLiteral("still running after the kill");
}

void make_fifo(const QString& path)
{
    // Any result but 0 is fatal, including the negative ones QProcess gives when mkfifo can't
    // start or crashes. A path that already exists fails too.
    if (QProcess::execute(QStringLiteral("mkfifo"), {path}) != 0)
        qFatal("cannot make the pipe %s", qPrintable(path));
}

// A missing or unreadable file gives the same empty result as an empty one.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList folder_names(const QString& path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Replaces QDir's order, which ignores case, with a plain case-sensitive one: "B" comes before
    // "a".
    names.sort();
    return names;
}

ScriptedSeam::ScriptedSeam()
{
    set_ui_seam(this);
}

ScriptedSeam::~ScriptedSeam()
{
    set_ui_seam(nullptr);
}

// Searches from the newest entry back and passes over other kinds of dialog; without any message
// the result is a default ShownDialog.
ShownDialog ScriptedSeam::last_message() const
{
    for (auto it = shown.crbegin(); it != shown.crend(); ++it)
        if (it->kind == QLatin1String("message"))
            return *it;
    return {};
}

QStringList ScriptedSeam::message_titles() const
{
    QStringList titles;
    for (const ShownDialog& d : shown)
        if (d.kind == QLatin1String("message"))
            titles.append(d.title);
    return titles;
}

QMessageBox::StandardButton ScriptedSeam::message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons choices,
                                                  QMessageBox::StandardButton default_button)
{
    shown.append({QStringLiteral("message"), static_cast<int>(icon), title, text});
    // A plain notice takes nothing from the queue, so tests script only real questions. With Yes
    // queued, a notice followed by a Yes/No question still leaves Yes for the question.
    if (choices == QMessageBox::Ok || choices == QMessageBox::NoButton)
        return QMessageBox::Ok;
    if (buttons.empty()) {
        unanswered.append(QStringLiteral("message: ") + title);
        return default_button != QMessageBox::NoButton ? default_button : QMessageBox::Cancel;
    }
    const auto answer = buttons.front();
    buttons.pop_front();
    return answer;
}

QString ScriptedSeam::open_file(QWidget*, const QString& title, const QString& folder, const QString& filter)
{
    shown.append({QStringLiteral("file"), 0, title, folder + QStringLiteral(" | ") + filter});
    // Opening and saving draw on the same queue, so answers must be queued in the order the
    // dialogs appear. An empty path is what a cancelled file dialog returns.
    if (files.empty()) {
        unanswered.append(QStringLiteral("file: ") + title);
        return {};
    }
    const QString answer = files.front();
    files.pop_front();
    return answer;
}

QString ScriptedSeam::save_file(QWidget*, const QString& title, const QString& suggested, const QString& filter)
{
    shown.append({QStringLiteral("save"), 0, title, suggested + QStringLiteral(" | ") + filter});
    if (files.empty()) {
        unanswered.append(QStringLiteral("save: ") + title);
        return {};
    }
    const QString answer = files.front();
    files.pop_front();
    return answer;
}

QColor ScriptedSeam::pick_color(QWidget*, const QColor& initial, const QString& title)
{
    shown.append({QStringLiteral("color"), 0, title, initial.name()});
    if (colors.empty()) {
        unanswered.append(QStringLiteral("color: ") + title);
        // An invalid colour, as QColorDialog returns on cancel.
        return {};
    }
    const QColor answer = colors.front();
    colors.pop_front();
    return answer;
}

bool ScriptedSeam::input_text(QWidget*, const QString& title, const QString& label, QString& text)
{
    shown.append({QStringLiteral("text"), 0, title, label});
    // Records the text offered to the user before an answer overwrites it.
    text_defaults.append(text);
    if (texts.empty()) {
        unanswered.append(QStringLiteral("text: ") + title);
        return false;
    }
    const auto answer = texts.front();
    texts.pop_front();
    // A queued empty optional plays the user cancelling: text stays as it was and nothing is noted
    // as unanswered.
    if (!answer)
        return false;
    text = *answer;
    return true;
}

bool ScriptedSeam::choose_item(QWidget*, const QString& title, const QString& label, const QStringList& choices,
                               int current, QString& chosen)
{
    shown.append({QStringLiteral("item"), 0, title, label});
    offered_items.append({choices, current});
    if (items.empty()) {
        unanswered.append(QStringLiteral("item: ") + title);
        return false;
    }
    const auto answer = items.front();
    items.pop_front();
    if (!answer)
        return false;
    // The answer is still handed over; the note in unanswered is what lets a test notice it.
    if (!choices.contains(*answer)) // the real dialog offers nothing else
        unanswered.append(QStringLiteral("item not offered: ") + *answer);
    chosen = *answer;
    return true;
}

// The dialog's own event loop isn't started here: a queued function gets the dialog, acts on it as
// the user would and returns the result code.
int ScriptedSeam::exec(QDialog* dialog)
{
    shown.append({QStringLiteral("dialog"), 0, dialog->windowTitle(), QString()});
    if (dialogs.empty()) {
        unanswered.append(QStringLiteral("dialog: ") + dialog->windowTitle());
        return QDialog::Rejected;
    }
    const auto answer = dialogs.front();
    // Removed before the call, so a further dialog opened by the answer takes the next entry and
    // not this one again.
    dialogs.pop_front();
    return answer(dialog);
}

// Records the address and reports success without opening a browser.
bool ScriptedSeam::open_url(const QUrl& url)
{
    opened_urls.append(url);
    return true;
}

bool ScriptedSeam::start_system_move(QWindow*)
{
    ++system_moves;
    return true;
}

bool ScriptedSeam::start_system_resize(QWindow*, Qt::Edges edges)
{
    system_resizes.append(edges);
    return true;
}

// Maps each file's path to a hash of its content, so comparing two results shows files added,
// removed or changed. Keys include the root, so trees under different roots never match unless
// both are empty. Folders have no entry: an empty one appearing goes unnoticed.
QMap<QString, QByteArray> tree_of(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256));
    }
    return files;
}
