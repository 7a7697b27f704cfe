#pragma once
// Shared test fixtures: a temporary home with the locations moved into it, and a scripted
// dialog seam that answers every dialog and logs every box that would have been shown.

#include "gamefiles/locations.h"
#include "window/dialogs.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#ifndef _WIN32
#include <sys/resource.h>
#endif

// Skips a test of something that exists only on Linux or POSIX (/proc, permission bits, named
// pipes, file size limits), with the reason.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) QSKIP(reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// Why a test of links skips on Windows.
constexpr const char* LINKS_ONLY_ON_POSIX =
    "QFile::link makes a shortcut file on Windows, not a link the file system follows";
// Why a test of a failing write skips on Windows.
constexpr const char* SIZE_LIMITS_ONLY_ON_POSIX = "file size limits (setrlimit) exist only on POSIX";

// Whether the tests run under Wine, which lacks a few parts of Windows.
bool running_under_wine();
// Why a test of the stand-in backend over TLS skips under Wine.
constexpr const char* WINE_SERVES_NO_TLS =
    "under Wine, Schannel completes no TLS handshake for the stand-in backend's server side";

// ".exe" on Windows, else empty.
constexpr const char* executable_suffix()
{
#ifdef _WIN32
    return ".exe";
#else
    return "";
#endif
}

// A fresh home folder for one test case: HOME points at it and every location derives from it.
// The game's install folder is "game" beside it, the program's assets folder "program/rigbay_assets".
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString root;     // the temporary folder holding everything below
    QString home;     // root/home
    QString game;     // root/game (not created)
    QString program;  // root/program (not created)
    const Locations& where() const { return locations(); }

private:
    QTemporaryDir dir_;
    QByteArray old_home_;
};

// Copies the stand-in program (helper_stand_in.cpp) to path, with the steps it takes, one a line;
// its count of starts begins again.
void install_stand_in(const QString& path, const QByteArray& plan);

// A stand-in for the Windows task list tool that game_is_running asks: the stand-in program at
// folder/System32/tasklist.exe, with SystemRoot pointing at folder until destruction.
class FakeTaskList {
public:
    explicit FakeTaskList(const QString& folder);
    ~FakeTaskList();
    FakeTaskList(const FakeTaskList&) = delete;
    FakeTaskList& operator=(const FakeTaskList&) = delete;

    // The tool's steps, one a line; its count of starts begins again.
    void set_plan(const QByteArray& plan);
    // Lists mx.exe, or prints the tool's notice that no task matches.
    void set_running(bool running);

    QString folder; // SystemRoot
    QString tool;   // the stand-in program

private:
    std::optional<QByteArray> old_root_;
};

#ifndef _WIN32
// The Windows error codes (winerror.h) that expectations name beside the POSIX ones.
enum : unsigned long {
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_FILE_EXISTS = 80,
    ERROR_ALREADY_EXISTS = 183,
};
#endif

// The system's text for an error as the program shows it: strerror's for posix_code, or on Windows
// the system's own for windows_code.
QString system_text(int posix_code, unsigned long windows_code);

// Whether the process with this id has ended (or never was).
bool process_gone(qint64 pid);

// The peak resident memory of this process so far, in kilobytes (the peak working set on Windows),
// its own alone: not what the parent held before the program started.
long peak_memory_kb();

// Writes bytes to a file, creating its parent folders.
void write_file(const QString& path, const QByteArray& bytes);

// Starts a helper program (beside the test program, without SystemRoot so that it asks the process
// table), waits for its first line, "ready", however long that takes, lets it run for a random time
// below max_delay_us and kills it (SIGKILL). Empty, or what went wrong.
QString run_and_kill(const QString& helper, const QStringList& args, unsigned max_delay_us);

// Makes a named pipe (the mkfifo tool of the system).
void make_fifo(const QString& path);
// All bytes of a file (empty when it can't be read).
QByteArray read_file(const QString& path);
// Every file under a folder, by path, with a digest of its bytes.
QMap<QString, QByteArray> tree_of(const QString& root);
// The names in a folder (files and folders, hidden ones too), sorted.
QStringList folder_names(const QString& path);

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrast(const QColor& a, const QColor& b);

// What in a shown dialog is hard to read: each visible list, field and label (and the dialog
// itself) whose text has a contrast below 4.5 to its background, described; empty when all read.
QStringList unreadable_parts(QWidget* dialog);
// Shows the dialog (not modally), then unreadable_parts; one fault when it never came up.
QStringList unreadable_when_shown(QWidget* dialog);

// One box or dialog that the window would have shown.
struct ShownDialog {
    QString kind; // "message", "file", "save", "color", "text", "item", "dialog"
    int icon = 0; // QMessageBox::Icon for messages
    QString title;
    QString text;
};

class ScriptedSeam : public UiSeam {
public:
    ScriptedSeam();   // installs itself
    ~ScriptedSeam() override; // puts the real dialogs back

    // Answers, taken in order. A message box with only an OK button needs none.
    std::deque<QMessageBox::StandardButton> buttons;
    std::deque<QString> files;                    // "" cancels
    std::deque<QColor> colors;                    // invalid cancels
    std::deque<std::optional<QString>> texts;     // none cancels
    std::deque<std::optional<QString>> items;     // the item chosen (one of those offered); none cancels
    std::deque<std::function<int(QDialog*)>> dialogs;

    QList<ShownDialog> shown;  // everything that was asked or shown
    QList<QUrl> opened_urls;
    int system_moves = 0;            // moves handed to the window system
    QList<Qt::Edges> system_resizes; // the edges of each resize handed to it
    QList<std::pair<QStringList, int>> offered_items; // each item choice's items and preselected row
    QStringList text_defaults;                        // the text each text entry opened with
    QStringList unanswered;    // dialogs that came with no answer queued

    // The last message box shown, or an empty record.
    ShownDialog last_message() const;
    // Titles of every message box shown, in order.
    QStringList message_titles() const;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QString open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override;
    // Answered from files too.
    QString save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) override;
    QColor pick_color(QWidget* parent, const QColor& initial, const QString& title) override;
    bool input_text(QWidget* parent, const QString& title, const QString& label, QString& text) override;
    bool choose_item(QWidget* parent, const QString& title, const QString& label, const QStringList& choices,
                     int current, QString& chosen) override;
    int exec(QDialog* dialog) override;
    bool open_url(const QUrl& url) override;
    bool start_system_move(QWindow* window) override;
    bool start_system_resize(QWindow* window, Qt::Edges edges) override;
};

#ifdef _WIN32
using rlim_t = qint64;
constexpr rlim_t RLIM_INFINITY = -1;
// Windows has no file size limit: the tests that need one skip before they get here.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t) {}
};
#else
// Writes that would make a file larger than the limit fail (EFBIG) while this lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lower{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};
#endif
