/*
 * Runs a browser sign-in across two threads. The window's thread starts a listener, asks the
 * backend for an authorization address that returns to the listener's port, opens it and then
 * polls. The listener's thread takes connections, collects each request head, and passes a whole
 * one through the handler, which parses the target and delivers a code or error. The two sides
 * meet in two fields under _discord_lock, and widgets are touched only from the window's side. The
 * poll exchanges a delivered code for a session and then loads the profile.
 */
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
#include <chrono>
#include <memory>
#include <vector>

const QByteArray DISCORD_RETURN_TEXT = QByteArrayLiteral("You can return to RIGBAY now.");

namespace {

// Empty outside tests, so discord_settings falls back to the defaults, whose port 0 lets the
// system pick a free one.
std::optional<DiscordSettings> test_settings;

// A request head larger than this is no browser's return.
constexpr qsizetype MAX_REQUEST_HEAD = 16384;
// The longest wait of a turn while no connection is open, and so the delay before an idle listener
// notices stop_.
constexpr int SLICE_MS = 100;
// How often open connections are looked at.
constexpr int READ_TURN_MS = 10;

// Content-Length counts the body's bytes, not characters, and "Connection: close" matches serve,
// which ends the connection after one answer.
QByteArray http_answer(int status, const QByteArray& reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Gives 0 to 15, or -1 for any other character; query_part relies on the negative value to tell a
// broken escape from a zero digit.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding that takes only "%" and two hexadecimal digits as an escape: Qt's decoder
// reads malformed ones as other characters ("e%4rror" as "error").
QString query_part(const QByteArray& part)
{
    QByteArray bytes;
    bytes.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char c = part.at(i);
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < part.size() && hex_digit(part.at(i + 1)) >= 0 &&
                   hex_digit(part.at(i + 2)) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". Bytes are gathered first and decoded
            // as UTF-8 at the end, because one character may span several escapes.
            bytes += char(hex_digit(part.at(i + 1)) * 16 + hex_digit(part.at(i + 2)));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Every character as sent: QString::fromUtf8 would drop a leading byte-order mark.
    return decode_utf8_lenient(bytes, false);
}

} // namespace

// One accepted connection while its request head is still arriving. The deadline starts when the
// connection is taken and is not renewed by new data, so a sender that trickles bytes cannot
// stretch it.
struct DiscordListener::Connection {
    std::unique_ptr<QTcpSocket> socket;
    QDeadlineTimer deadline;
    QByteArray head;
};

void set_discord_settings_for_test(std::optional<DiscordSettings> settings)
{
    test_settings = settings;
}

DiscordSettings discord_settings()
{
    return test_settings.value_or(DiscordSettings{});
}

DiscordCallback discord_callback(const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    // A fragment is no part of the query: "code=abc#x" is cut to "code=abc".
    query = query.left(query.indexOf('#') < 0 ? query.size() : query.indexOf('#'));
    std::optional<QString> code;
    std::optional<QString> description;
    std::optional<QString> error;
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        const QString name = query_part(pair.left(eq));
        const QString value = query_part(pair.mid(eq + 1));
        // Skipped before the first-one-wins tests below, so in "code=&code=abc" the empty value
        // does not claim the place and the code is "abc".
        if (value.isEmpty())
            continue;
        if (name == QLatin1String("code") && !code)
            code = value;
        else if (name == QLatin1String("error_description") && !description)
            description = value;
        else if (name == QLatin1String("error") && !error)
            error = value;
    }
    // The description is preferred wherever it stands: "error=denied&error_description=No" and the
    // reverse order both give "No".
    return {code, description ? description : error};
}

DiscordListener::Answer DiscordListener::Handler::do_GET(const QByteArray& target) const
{
    // The path ends at the first "?" or "#", or at the end of the target. "/callback?code=abc" is
    // cut at 9 to "/callback", while "/callback/" does not match and gets the 404.
    const qsizetype end = std::min(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'),
                                   target.indexOf('#') < 0 ? target.size() : target.indexOf('#'));
    // Only the return address is the browser's return: anything else (a page's spare request,
    // another program) is answered and the wait goes on.
    if (target.left(end) != "/callback")
        return {http_answer(404, "Not Found", "Not found."), false};
    const DiscordCallback found = discord_callback(target);
    Answer answer{found.code ? http_answer(200, "OK", DISCORD_RETURN_TEXT)
                             : http_answer(400, "Bad Request", DISCORD_RETURN_TEXT),
                  found.code || found.error};
    // Runs on the listener's thread and before the answer is sent, so the result is already stored
    // when the browser shows its text. A callback with neither code nor error gets a 400 and the
    // wait goes on.
    if (answer.ends)
        deliver(found);
    return answer;
}

DiscordListener::Answer DiscordListener::Handler::answer(const QByteArray& request_line) const
{
    // Expects exactly three parts, as in "GET /callback?code=abc HTTP/1.1"; a doubled space makes
    // an empty fourth part and is refused.
    const QList<QByteArray> parts = request_line.trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/"))
        return {http_answer(400, "Bad Request", "Bad request syntax."), false};
    if (parts[0] != "GET")
        return {http_answer(501, "Not Implemented", "Unsupported method."), false};
    return do_GET(parts[1]);
}

DiscordListener::DiscordListener(quint16 port, int timeout_ms, int request_ms, Deliver deliver)
    : port_(port), timeout_ms_(timeout_ms), request_ms_(request_ms), handler_{std::move(deliver)},
      thread_([this] { listen(); })
{
    // The predicate covers a thread that finished binding before this wait began, when the
    // notification has already passed. Once the wait ends, port_ and bind_error_ have their final
    // values.
    std::unique_lock<std::mutex> hold(ready_lock_);
    ready_.wait(hold, [this] { return listening_; });
}

DiscordListener::~DiscordListener()
{
    // The flag must be set before the join, or the join would last until the callback or the
    // timeout. The thread uses this object's members, so it has to end before they are destroyed.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Gives one connection a turn and returns true when it is finished with and can be removed. Sets
// ended only when its request ends the whole wait.
bool DiscordListener::serve(Connection& c, bool& ended) const
{
    QTcpSocket& socket = *c.socket;
    // This thread runs no event loop, so this call is what moves arrived bytes into the socket's
    // buffer; 0 means it does not block the other connections.
    socket.waitForReadyRead(0);
    // Reads at most one byte past the limit in total, which is enough to tell: 16384 bytes without
    // a blank line may still wait for more, 16385 are too many.
    c.head += socket.read(MAX_REQUEST_HEAD + 1 - c.head.size());
    const bool complete = c.head.contains("\r\n\r\n");
    if (!complete && c.head.size() <= MAX_REQUEST_HEAD && !c.deadline.hasExpired() &&
        socket.state() == QAbstractSocket::ConnectedState)
        return false;
    if (complete) {
        // A whole request counts even when its sender has closed its side by now.
        const Answer answer = handler_.answer(c.head.left(c.head.indexOf("\r\n")));
        ended = answer.ends;
        // The handler has already delivered the result, so a sender that is gone loses only the
        // answer.
        if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(answer.bytes);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(200);
        }
    }
    // A connection that sent no whole request in time, or too much of one, is dropped unanswered.
    socket.abort();
    return true;
}

void DiscordListener::listen()
{
    // Its destructor sets done_ on every way out, a failed bind included. Being declared first it
    // is destroyed last, after the sockets and the server.
    struct Done {
        std::atomic<bool>& done;
        ~Done() { done = true; }
    } mark_done{done_};
    // Created here and not in the constructor, because Qt's sockets belong to the thread that
    // makes them.
    QTcpServer server;
    const bool bound = server.listen(QHostAddress::LocalHost, port_);
    {
        const std::lock_guard<std::mutex> hold(ready_lock_);
        port_ = bound ? server.serverPort() : 0;
        if (!bound)
            bind_error_ = server.errorString();
        listening_ = true;
    }
    ready_.notify_all();
    if (!bound)
        return;
    const QDeadlineTimer deadline(timeout_ms_);
    // Must stay declared after server: accepted sockets are the server's children, and they have
    // to be deleted by their owners here before the server would delete them itself.
    std::vector<Connection> open;
    bool ended = false;
    // Waits in slices so that a closing window ends the thread at once. New connections are
    // taken while others are open, so a connection that sends nothing holds up neither the
    // others (the browser's among them) nor the wait.
    while (!stop_ && !ended && !deadline.hasExpired()) {
        // With 40 ms left and nothing open the slice is 40, not 100. The lower bound of 1 keeps a
        // turn from spinning without any wait.
        const int slice = int(qMin<qint64>(open.empty() ? SLICE_MS : READ_TURN_MS,
                                           qMax<qint64>(1, deadline.remainingTime())));
        if (open.size() < DISCORD_MAX_CONNECTIONS)
            server.waitForNewConnection(slice);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        while (open.size() < DISCORD_MAX_CONNECTIONS && server.hasPendingConnections())
            open.push_back(
                {std::unique_ptr<QTcpSocket>(server.nextPendingConnection()), QDeadlineTimer(request_ms_), {}});
        // Stops as soon as ended is set, so a second callback arriving in the same turn is not
        // delivered.
        for (auto it = open.begin(); it != open.end() && !ended;)
            it = serve(*it, ended) ? open.erase(it) : it + 1;
    }
    server.close();
    for (Connection& c : open)
        c.socket->abort();
}

// ---- the window's side ----

void Rigbay::sign_in_discord()
{
    if (!sb) {
        show_warning(this, QStringLiteral("Not Connected"), QStringLiteral("Configure Supabase first."));
        return;
    }
    // The listener takes its port for good before the browser is sent there, so no other
    // program can take it in between; what it hands over lands in fields cleared first.
    const DiscordSettings settings = discord_settings();
    {
        const std::lock_guard<std::mutex> hold(_discord_lock);
        _discord_code.reset();
        _discord_error.reset();
    }
    // The callback runs on the listener's thread, so it only fills the guarded fields and leaves
    // widgets to _finish_discord. When both a code and an error came, the code is kept and the
    // error dropped.
    auto listener = std::make_unique<DiscordListener>(
        settings.port, settings.listen_ms, settings.request_ms, [this](const DiscordCallback& found) {
            const std::lock_guard<std::mutex> hold(_discord_lock);
            if (found.code)
                _discord_code = found.code;
            else
                _discord_error = found.error;
        });
    const quint16 port = listener->port();
    if (port == 0) {
        show_warning(this, QStringLiteral("Discord Sign In"),
                     QStringLiteral("Could not listen for the browser's return on 127.0.0.1: ") +
                         code_point_left(listener->bind_error(), 250));
        return;
    }
    // Uses the port actually bound, since the settings may have asked for 0.
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/callback").arg(port);
    QString url;
    try {
        // If this fails, the return below destroys the local listener, which stops its thread and
        // frees the port.
        url = sb->sign_in_with_oauth(QStringLiteral("discord"), redirect);
        if (url.isEmpty())
            throw BackendError(QStringLiteral("No Discord authorization URL returned."));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Discord Setup"),
                     QStringLiteral("Enable Discord in Supabase Auth → Providers, and configure the redirect.\n\n") +
                         code_point_left(error_text(e), 250));
        return;
    }
    // Listeners of earlier sign-ins that have ended go; a running one keeps its wait.
    _discord_listeners.erase(std::remove_if(_discord_listeners.begin(), _discord_listeners.end(),
                                            [](const auto& l) { return l->finished(); }),
                             _discord_listeners.end());
    // The window owns the listener from here on; left in the local variable, it would be stopped
    // when this function returns.
    _discord_listeners.push_back(std::move(listener));
    ui_seam().open_url(QUrl(url));
    auth_message->setText(QStringLiteral("Complete Discord sign-in in your browser, then return here."));
    _discord_poll = new QTimer(this);
    connect(_discord_poll, &QTimer::timeout, this, &Rigbay::_finish_discord);
    _discord_poll->start(DISCORD_POLL_MS);
    // The local copy ties the end to this sign-in's timer, as _discord_poll may point to a later
    // one by then. With the defaults polling ends at 125 s, 5 s after the listener, so a code that
    // came at the last moment is still picked up.
    QTimer* poll = _discord_poll;
    QTimer::singleShot(settings.poll_end_ms, poll, [poll] { poll->stop(); });
}

// Called by the poll timer on the window's thread. It copies the fields under the lock and
// releases it before any dialog or network call, so the listener's thread is not held up.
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
    // Stopped before the exchange and the warnings, so that no further tick repeats them.
    if (_discord_poll)
        _discord_poll->stop();
    if (error) {
        auth_message->setText(QStringLiteral("Discord sign-in failed: ") + code_point_left(*error, 200));
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(_discord_lock);
        // An authorization code can be exchanged only once, so it is taken out before the attempt,
        // whether that succeeds or not.
        _discord_code.reset();
    }
    try {
        // load_online_profile shows its own warning for standard exceptions, so a failed profile
        // load is not reported here as a failed exchange.
        session = sb->exchange_code_for_session(*code).session;
        save_login_if_requested();
        load_online_profile();
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Discord Sign In"),
                     QStringLiteral("Could not complete OAuth exchange: ") + code_point_left(error_text(e), 300));
    }
}
