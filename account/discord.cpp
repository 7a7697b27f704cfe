#include "account/discord.h"

#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

const QByteArray DISCORD_RETURN_TEXT = QByteArrayLiteral("You can return to RIGBAY now.");

namespace {

std::optional<std::pair<int, int>> test_durations;

// A request head larger than this is no browser's return.
constexpr qsizetype MAX_REQUEST_HEAD = 16384;
constexpr int SLICE_MS = 100;

QByteArray http_answer(int status, const QByteArray& reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

void set_discord_durations_for_test(std::optional<std::pair<int, int>> listen_and_end_ms)
{
    test_durations = listen_and_end_ms;
}

int discord_listen_ms()
{
    return test_durations ? test_durations->first : DISCORD_LISTEN_MS;
}

int discord_poll_end_ms()
{
    return test_durations ? test_durations->second : DISCORD_POLL_END_MS;
}

DiscordCallback discord_callback(const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    query = query.left(query.indexOf('#') < 0 ? query.size() : query.indexOf('#'));
    std::optional<QString> code;
    std::optional<QString> description;
    std::optional<QString> error;
    for (QByteArray pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        auto decode = [](QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); };
        const QString name = decode(pair.left(eq));
        const QString value = decode(pair.mid(eq + 1));
        if (value.isEmpty())
            continue;
        if (name == QLatin1String("code") && !code)
            code = value;
        else if (name == QLatin1String("error_description") && !description)
            description = value;
        else if (name == QLatin1String("error") && !error)
            error = value;
    }
    return {code, description ? description : error};
}

QByteArray DiscordListener::Handler::do_GET(const QByteArray& target) const
{
    const DiscordCallback found = discord_callback(target);
    const QByteArray answer = found.code ? http_answer(200, "OK", DISCORD_RETURN_TEXT)
                                         : http_answer(400, "Bad Request", DISCORD_RETURN_TEXT);
    if (found.code || found.error)
        deliver(found);
    return answer;
}

QByteArray DiscordListener::Handler::answer(const QByteArray& request_line) const
{
    const QList<QByteArray> parts = request_line.trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/"))
        return http_answer(400, "Bad Request", "Bad request syntax.");
    if (parts[0] != "GET")
        return http_answer(501, "Not Implemented", "Unsupported method.");
    return do_GET(parts[1]);
}

DiscordListener::DiscordListener(quint16 port, int timeout_ms, Deliver deliver)
    : port_(port), timeout_ms_(timeout_ms), handler_{std::move(deliver)}, thread_([this] { listen(); })
{
    std::unique_lock<std::mutex> hold(ready_lock_);
    ready_.wait(hold, [this] { return listening_; });
}

DiscordListener::~DiscordListener()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void DiscordListener::listen()
{
    struct Done {
        std::atomic<bool>& done;
        ~Done() { done = true; }
    } mark_done{done_};
    QTcpServer server;
    const bool bound = server.listen(QHostAddress::LocalHost, port_);
    {
        const std::lock_guard<std::mutex> hold(ready_lock_);
        listening_ = true;
    }
    ready_.notify_all();
    if (!bound)
        return;
    const QDeadlineTimer deadline(timeout_ms_);
    // Waits in slices so that a closing window ends the thread at once.
    while (!stop_ && !deadline.hasExpired() && !server.hasPendingConnections())
        server.waitForNewConnection(int(qMin<qint64>(SLICE_MS, qMax<qint64>(1, deadline.remainingTime()))));
    QTcpSocket* socket = server.hasPendingConnections() ? server.nextPendingConnection() : nullptr;
    server.close();
    if (!socket)
        return;
    QByteArray head;
    while (!stop_ && !deadline.hasExpired() && !head.contains("\r\n\r\n") && head.size() <= MAX_REQUEST_HEAD &&
           socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->waitForReadyRead(SLICE_MS))
            head += socket->read(MAX_REQUEST_HEAD + 1 - head.size());
    }
    if (!stop_ && head.contains("\r\n")) {
        socket->write(handler_.answer(head.left(head.indexOf("\r\n"))));
        socket->waitForBytesWritten(1000);
    }
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(200);
    delete socket;
}

// ---- the window's side ----

void Rigbay::sign_in_discord()
{
    if (!sb) {
        show_warning(this, QStringLiteral("Not Connected"), not_connected_text());
        return;
    }
    quint16 port = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return;
        port = probe.serverPort();
    }
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/callback").arg(port);
    QString url;
    try {
        url = sb->sign_in_with_oauth(QStringLiteral("discord"), redirect);
        if (url.isEmpty())
            throw BackendError(QStringLiteral("No Discord authorization URL returned."));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Discord Setup"),
                     QStringLiteral("Enable Discord in Supabase Auth → Providers, and configure the redirect.\n\n") +
                         code_point_left(error_text(e), 250));
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(_discord_lock);
        _discord_code.reset();
        _discord_error.reset();
    }
    // Listeners of earlier sign-ins that have ended go; a running one keeps its wait.
    _discord_listeners.erase(std::remove_if(_discord_listeners.begin(), _discord_listeners.end(),
                                            [](const auto& l) { return l->finished(); }),
                             _discord_listeners.end());
    _discord_listeners.push_back(
        std::make_unique<DiscordListener>(port, discord_listen_ms(), [this](const DiscordCallback& found) {
            const std::lock_guard<std::mutex> hold(_discord_lock);
            if (found.code)
                _discord_code = found.code;
            else
                _discord_error = found.error;
        }));
    ui_seam().open_url(QUrl(url));
    auth_message->setText(QStringLiteral("Complete Discord sign-in in your browser, then return here."));
    _discord_poll = new QTimer(this);
    connect(_discord_poll, &QTimer::timeout, this, &Rigbay::_finish_discord);
    _discord_poll->start(DISCORD_POLL_MS);
    QTimer* poll = _discord_poll;
    QTimer::singleShot(discord_poll_end_ms(), poll, [poll] { poll->stop(); });
}

void Rigbay::_finish_discord()
{
    std::optional<QString> code;
    std::optional<QString> error;
    {
        const std::lock_guard<std::mutex> hold(_discord_lock);
        code = _discord_code;
        error = _discord_error;
    }
    if (!code && !error)
        return;
    if (_discord_poll)
        _discord_poll->stop();
    if (error) {
        auth_message->setText(QStringLiteral("Discord sign-in failed: ") + code_point_left(*error, 200));
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(_discord_lock);
        _discord_code.reset();
    }
    try {
        session = sb->exchange_code_for_session(*code).session;
        save_login_if_requested();
        load_online_profile();
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Discord Sign In"),
                     QStringLiteral("Could not complete OAuth exchange: ") + code_point_left(error_text(e), 300));
    }
}
