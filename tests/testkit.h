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
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <sys/resource.h>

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

// A stand-in for the Windows task list tool that game_is_running asks: a shell script at
// folder/System32/tasklist.exe, with SystemRoot pointing at folder until destruction.
class FakeTaskList {
public:
    explicit FakeTaskList(const QString& folder);
    ~FakeTaskList();
    FakeTaskList(const FakeTaskList&) = delete;
    FakeTaskList& operator=(const FakeTaskList&) = delete;

    // The script's body after "#!/bin/sh".
    void set_script(const QByteArray& body);
    // Lists mx.exe, or prints the tool's notice that no task matches.
    void set_running(bool running);

    QString folder; // SystemRoot
    QString tool;   // the script

private:
    std::optional<QByteArray> old_root_;
};

// Writes bytes to a file, creating its parent folders.
void write_file(const QString& path, const QByteArray& bytes);

// Starts a helper program (beside the test program, without SystemRoot so that it asks the process
// table), waits for its first line, lets it run for a random time below max_delay_us and kills it
// (SIGKILL). Empty, or what went wrong.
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
};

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
