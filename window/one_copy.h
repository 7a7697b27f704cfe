#pragma once
// One copy of the program per data folder. The first start holds a lock file in the folder and
// listens on a local socket named after it; a later start finds the lock taken, asks the running
// copy to come to the front and ends without writing anything. Two copies would each keep their
// own preferences, and the last to save would undo the other's changes.

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>

class QWidget;

class OneCopy {
public:
    // Takes the lock of data_folder (which must exist); a copy that holds it already wins.
    explicit OneCopy(const QString& data_folder);
    OneCopy(const OneCopy&) = delete;
    OneCopy& operator=(const OneCopy&) = delete;

    // Another running copy holds the folder: this one must not start.
    bool another_runs() const { return another_runs_; }

    // Asks the running copy to come to the front, waiting at most wait_ms for it; true when it
    // answered.
    bool ask_running_copy_to_front(int wait_ms);

    // The running copy: bring runs at every later start's request, also for one that came before
    // this call.
    void on_request_to_front(std::function<void()> bring);

private:
    QLockFile lock_;
    QString name_;
    bool another_runs_ = false;
    QLocalServer server_;
    std::function<void()> bring_;
    bool asked_early_ = false;
};

// The local socket's name for a data folder: the same for every start of one user on that folder.
QString one_copy_socket_name(const QString& data_folder);

// Shows the window in front of the others with the keyboard focus, out of a minimised state.
void bring_to_front(QWidget* window);
