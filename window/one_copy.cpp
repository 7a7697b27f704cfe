#include "window/one_copy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>
#ifdef _WIN32
#include "gamefiles/windows_api.h"
#endif

namespace {

const QByteArray TO_FRONT = "front\n";
const QByteArray DONE = "ok\n";

} // namespace

QString one_copy_socket_name(const QString& data_folder)
{
    const QByteArray folder = QDir::cleanPath(QDir(data_folder).absolutePath()).toUtf8();
    return QStringLiteral("rigbay-") +
           QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24));
}

OneCopy::OneCopy(const QString& data_folder)
    : lock_(data_folder + QStringLiteral("/rigbay.lock")), name_(one_copy_socket_name(data_folder))
{
    // Held for the whole run: never stale by age, only when its process is gone.
    lock_.setStaleLockTime(0);
    if (!lock_.tryLock(0)) {
        // A folder where no lock can be made at all (read-only, full) can't be written by a
        // second copy either: only a lock held by another copy stops this start.
        another_runs_ = lock_.error() == QLockFile::LockFailedError;
        return;
    }
    // Whatever a copy that ended without cleaning up left under the name is gone now.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name_); // without it the program still runs; later starts then end unheard
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const bool to_front = socket->readLine(64) == TO_FRONT;
                socket->write(DONE);
                socket->disconnectFromServer();
                if (!to_front)
                    return;
                if (bring_)
                    bring_();
                else
                    asked_early_ = true;
            });
        }
    });
}

bool OneCopy::ask_running_copy_to_front(int wait_ms)
{
#ifdef _WIN32
    // Windows lets only the program the player just started hand the foreground on.
    qint64 pid = 0;
    QString host;
    QString program;
    if (lock_.getLockInfo(&pid, &host, &program) && pid > 0)
        AllowSetForegroundWindow(DWORD(pid));
#endif
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(wait_ms))
        return false;
    socket.write(TO_FRONT);
    if (!socket.waitForBytesWritten(wait_ms))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(wait_ms))
            return false;
    return socket.readLine(64) == DONE;
}

void OneCopy::on_request_to_front(std::function<void()> bring)
{
    bring_ = std::move(bring);
    if (asked_early_ && bring_) {
        asked_early_ = false;
        bring_();
    }
}

void bring_to_front(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}
