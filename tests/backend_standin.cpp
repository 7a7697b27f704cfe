#include "backend_standin.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <memory>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

using Json = BackendStandIn::Json;
using Answer = BackendStandIn::Answer;

// The fallback keeps the status line well formed for a code outside this list: a fault with status
// 418 goes out as "HTTP/1.1 418 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// A null body becomes no bytes at all rather than the text "null", so reply() announces a length
// of 0. An empty array is not null and still goes out as "[]".
Answer json_answer(int status, const Json& body)
{
    Answer a;
    a.status = status;
    a.body = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    return a;
}

qint64 now_seconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A null body, a missing key and a value of another type all read as empty, so callers need only
// one test. A sign-up with {"password": 123} is therefore refused like one without a password.
std::string text_of(const Json& body, const char* key)
{
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
        return {};
    return body[key].get<std::string>();
}

bool is_loopback_literal(const QUrl& url)
{
    QHostAddress host;
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           host.setAddress(url.host()) && host.isLoopback();
}

} // namespace

// The first of several equal names wins. A missing name and one with an empty value look the same
// to the caller.
QString BackendStandIn::Request::query_value(const QString& name) const
{
    for (const auto& [k, v] : query)
        if (k == name)
            return v;
    return {};
}

BackendStandIn::BackendStandIn(QString public_key, quint16 port, const std::optional<QSslConfiguration>& tls)
    : key(std::move(public_key)), tls_(bool(tls))
{
    clock_.start();
    if (tls) {
        auto* secure = new QSslServer;
        secure->setSslConfiguration(*tls);
        secure->setHandshakeTimeout(5000);
        server_ = secure;
    } else {
        server_ = new QTcpServer;
    }
    // With port 0 the system picks a free port, so a failure there ends the run. A failure on a
    // port the caller named is let through, and the object then exists without listening.
    if (!server_->listen(QHostAddress::LocalHost, port) && port == 0)
        qFatal("the backend stand-in cannot listen on 127.0.0.1");
    // Connections take their receive buffer from here: a small one, as on a real link, so that a
    // client uploading to a slow route feels the rate instead of filling loopback's large buffers.
    if (server_->isListening()) {
        const int receive_buffer = 16 * 1024;
#ifdef _WIN32
        ::setsockopt(SOCKET(server_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<const char*>(&receive_buffer), int(sizeof receive_buffer));
#else
        ::setsockopt(int(server_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
#endif
    }
    // Emitted once a connection is ready to read: for HTTPS after its handshake.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Must come before the first serve() of this socket, which stamps each request with
            // the connection's index and falls back to -1 when there is none.
            record_connection(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // A server carries out a request that came whole before the connection closed,
                // however slowly it was reading.
                if (read_allowance_.remove(socket))
                    socket->setReadBufferSize(0);
                // With the allowance gone, serve() takes everything still unread. It has to run
                // before the lines below forget the socket, since it uses both the buffer and the
                // connection index. The request takes effect, but reply() sends nothing because
                // the socket is no longer connected.
                if (socket->isOpen())
                    serve(socket);
                buffers_.remove(socket);
                // Only the way from socket to index is dropped. The entry in connections stays, so
                // the indices held by logged requests remain valid.
                if (const auto it = connection_of_.find(socket); it != connection_of_.end()) {
                    connections[*it].closed_ms = now_ms();
                    connection_of_.erase(it);
                }
                // Deferred, because this handler runs inside a signal of the very socket it
                // deletes.
                socket->deleteLater();
            });
        }
    });

    // The three tables after profiles begin with these columns and name user_id in the second
    // place of their rule; profiles names its own id there.
    const QStringList owned_row = {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("created_at")};
    rules[QStringLiteral("profiles")] = {{QStringLiteral("id"), QStringLiteral("gamertag"), QStringLiteral("bio"),
                                          QStringLiteral("is_public"), QStringLiteral("created_at"),
                                          QStringLiteral("updated_at")},
                                         QStringLiteral("id"),
                                         {QStringLiteral("gamertag")},
                                         true};
    rules[QStringLiteral("community_setups")] = {
        owned_row + QStringList{QStringLiteral("title"), QStringLiteral("bike_model"), QStringLiteral("setup_data"),
                                QStringLiteral("status")},
        QStringLiteral("user_id"), {}, false};
    rules[QStringLiteral("community_mods")] = {
        owned_row + QStringList{QStringLiteral("title"), QStringLiteral("category"), QStringLiteral("storage_path"),
                                QStringLiteral("download_url"), QStringLiteral("status")},
        QStringLiteral("user_id"), {}, false};
    rules[QStringLiteral("profile_photos")] = {
        owned_row + QStringList{QStringLiteral("storage_path"), QStringLiteral("caption")}, QStringLiteral("user_id"),
        {}, false};
    // The tables follow from the rules, so a rule added above gets its empty table here without
    // further work.
    for (auto it = rules.keyBegin(); it != rules.keyEnd(); ++it)
        tables[*it] = Json::array();

    Bucket photos;
    // 10485760 bytes are 10 MiB (10 * 1024 * 1024). The second bucket sets no limit or type list
    // of its own and keeps the defaults.
    photos.size_limit = 10485760;
    photos.mime_types = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp")};
    buckets[QStringLiteral("profile-photos")] = photos;
    Bucket mods;
    mods.is_public = true;
    buckets[QStringLiteral("community-mods")] = mods;
}

// The server has no parent to delete it, and the sockets it accepted are its children, so one
// delete releases them all.
BackendStandIn::~BackendStandIn()
{
    // The sockets go first: their handlers use the state below.
    delete server_;
}

QString BackendStandIn::address() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

// Compares the decoded path without its query, and exactly. The result holds copies in order of
// arrival, so it does not grow when further requests come in.
QList<BackendStandIn::Request> BackendStandIn::requests_to(const QString& path) const
{
    QList<Request> found;
    for (const Request& r : requests)
        if (r.path == path)
            found.append(r);
    return found;
}

// The handler keeps an index, not a reference, because the list may move its entries as it grows.
// The closing time stays -1 until the socket disconnects. Bytes are counted as they leave the
// socket's buffer, not when write() is called, so the sum tells how much of a slow answer got out.
void BackendStandIn::record_connection(QTcpSocket* socket)
{
    const int index = int(connections.size());
    connections.append({now_ms(), -1, 0});
    connection_of_[socket] = index;
    connect(socket, &QTcpSocket::bytesWritten, this, [this, index](qint64 bytes) {
        connections[index].bytes_written += bytes;
    });
}

// Searches from the newest request back. Two requests with the same number shared one kept-alive
// connection; -1 means that no request named this path.
int BackendStandIn::connection_of_last(const QString& path) const
{
    for (qsizetype i = requests.size() - 1; i >= 0; --i)
        if (requests[i].path == path)
            return requests[i].connection;
    return -1;
}

void BackendStandIn::inject(const QString& path, const Fault& fault)
{
    faults_[path].append(fault);
}

void BackendStandIn::fail_next(const QString& path, int status, const QByteArray& body)
{
    Fault fault;
    fault.status = status;
    fault.body = body;
    inject(path, fault);
}

// Adds a confirmed user at the end of the list without looking for a duplicate address. Sign-up
// makes that check itself and relies on the new user being the last entry.
QString BackendStandIn::add_user(const QString& email, const QString& password)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    users.append({id, email, password, true});
    return id;
}

// Both kinds of token draw on one counter, so no number comes twice: with the counter at 4, the
// next session gets access-5 and refresh-6.
QString BackendStandIn::issue_refresh_token(const QString& user_id)
{
    const QString token = QStringLiteral("refresh-%1").arg(++serial_);
    refresh_tokens[token] = user_id;
    return token;
}

// The lifetime is fixed at issue, so a later change of expires_in touches new tokens only. With
// expires_in at 0 the token is already expired when bearer() first sees it.
QString BackendStandIn::issue_access_token(const QString& user_id)
{
    const QString token = QStringLiteral("access-%1").arg(++serial_);
    access_tokens[token] = {user_id, now_seconds() + expires_in};
    return token;
}

BackendStandIn::Json BackendStandIn::user_json(const User& user) const
{
    return {{"id", user.id.toStdString()},
            {"aud", "authenticated"},
            {"role", "authenticated"},
            {"email", user.email.toStdString()},
            {"phone", ""},
            {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
            {"user_metadata", Json::object()},
            {"identities", Json::array()},
            {"is_anonymous", false}};
}

// Has three outcomes that callers must tell apart: no value for a request without a user (no
// header, or the public key as the token), an empty string for a token that is unknown, malformed
// or expired, and otherwise the user's id. A token that expires at second 1000 is refused from
// 1000 on.
std::optional<QString> BackendStandIn::bearer(const Request& request) const
{
    const QByteArray auth = request.headers.value("authorization");
    if (auth.isEmpty() || auth == "Bearer " + key.toUtf8())
        return std::nullopt;
    const QString token = QString::fromUtf8(auth.mid(7));
    const auto it = access_tokens.constFind(token);
    // The order matters: the iterator may be read only after the comparison with the end has shown
    // that the token exists.
    if (!auth.startsWith("Bearer ") || it == access_tokens.constEnd() || it->expires_at <= now_seconds())
        return QString();
    return it->user_id;
}

// Adds a new pair of tokens and leaves the user's earlier ones in place, so several sessions can
// run side by side. For an id that no user has, the tokens are still issued and "user" is null.
BackendStandIn::Answer BackendStandIn::session_for(const QString& user_id)
{
    const QString access = issue_access_token(user_id);
    const QString refresh = issue_refresh_token(user_id);
    Json user;
    for (const User& u : users)
        if (u.id == user_id)
            user = user_json(u);
    return json_answer(200, Json{{"access_token", access.toStdString()},
                                 {"token_type", "bearer"},
                                 {"expires_in", expires_in},
                                 {"expires_at", now_seconds() + expires_in},
                                 {"refresh_token", refresh.toStdString()},
                                 {"user", user}});
}

BackendStandIn::Answer BackendStandIn::answer(const Request& request)
{
    // These two addresses are opened by a browser, which sends no apikey header on a plain page
    // load. Elsewhere the key is checked before the route, so a wrong key gives 401 even for a
    // path that does not exist.
    const bool open_route =
        request.path == QLatin1String("/auth/v1/authorize") || request.path == QLatin1String("/auth/v1/callback");
    if (!open_route && !request.headers.contains("apikey"))
        return json_answer(401, Json{{"message", "No API key found in request"},
                                     {"hint", "No `apikey` request header or url param was found."}});
    if (!open_route && request.headers.value("apikey") != key.toUtf8())
        return json_answer(401, Json{{"message", "Invalid API key"},
                                     {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
    if (request.path.startsWith(QLatin1String("/auth/v1/")))
        return auth(request);
    if (request.path.startsWith(QLatin1String("/rest/v1/")))
        return rest(request);
    if (request.path.startsWith(QLatin1String("/storage/v1/")))
        return storage(request);
    return json_answer(404, Json{{"message", "no Route matched with those values"}});
}

// Sign-up, token and authorize come before the bearer check because their caller has no session
// yet. What follows needs a user, so an unknown route gives 401 without a token and 404 only with
// a good one.
BackendStandIn::Answer BackendStandIn::auth(const Request& request)
{
    // The error shape follows the version the request names.
    const bool versioned = request.headers.value("x-supabase-api-version") == "2024-01-01";
    // With the version header a weak password reads {"code": "weak_password", "message": ...};
    // without it, {"code": 422, "error_code": "weak_password", "msg": ...}. So "code" is a string
    // in one shape and a number in the other.
    auto error = [versioned](int status, const char* code, const char* text) {
        Answer a = versioned ? json_answer(status, Json{{"code", code}, {"message", text}})
                             : json_answer(status, Json{{"code", status}, {"error_code", code}, {"msg", text}});
        if (versioned)
            a.headers.push_back({"X-Supabase-Api-Version", "2024-01-01"});
        else
            a.headers.push_back({"x-sb-error-code", code});
        return a;
    };
    const QString email = QString::fromStdString(text_of(request.body, "email"));
    const QString password = QString::fromStdString(text_of(request.body, "password"));
    // Cuts the 8 characters of "/auth/v1" and keeps the slash, so "/auth/v1/token" becomes
    // "/token".
    const QString route = request.path.mid(8);
    const bool post = request.method == QLatin1String("POST");
    // serve() leaves the body null when parsing fails, so bytes without a parsed body mean broken
    // JSON. A POST with no bytes, as a logout may be, passes.
    if (post && !request.raw.isEmpty() && request.body.is_null())
        return error(400, "bad_json", "Could not parse request body as JSON");

    if (post && route == QLatin1String("/signup")) {
        if (password.isEmpty())
            return error(400, "validation_failed", "Signup requires a valid password");
        if (!email.contains(QLatin1Char('@')))
            return error(400, "validation_failed", "Unable to validate email address: invalid format");
        // Five characters are refused and six are enough. An empty password was already turned
        // away above with another status and code.
        if (password.size() < 6) {
            Answer a = error(422, "weak_password", "Password should be at least 6 characters.");
            return a;
        }
        for (const User& u : users)
            if (u.email.compare(email, Qt::CaseInsensitive) == 0) {
                if (!confirm_email)
                    return error(422, "user_already_exists", "User already registered");
                // With confirmation on, a taken address is answered like a new one: a fresh random
                // id, and nothing stored. The caller cannot tell from the answer that the account
                // exists.
                User shadow{QUuid::createUuid().toString(QUuid::WithoutBraces), email, {}, false};
                return json_answer(200, user_json(shadow));
            }
        const QString id = add_user(email, password);
        // Relies on add_user() having just appended this user. While confirmation is pending the
        // answer is the bare user object without tokens, so the client is not signed in.
        users.last().confirmed = !confirm_email;
        if (confirm_email)
            return json_answer(200, user_json(users.last()));
        return session_for(id);
    }
    if (post && route == QLatin1String("/token")) {
        const QString grant = request.query_value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password")) {
            if (email.isEmpty())
                return error(400, "validation_failed", "missing email or phone");
            // The address matches in any letter case, the password only exactly. Users created by
            // the provider sign-in have an empty password; without the last test, an empty
            // password would open their accounts.
            for (const User& u : users)
                if (u.email.compare(email, Qt::CaseInsensitive) == 0 && u.password == password && !password.isEmpty()) {
                    // Looked at only once the password has matched, so a wrong password on an
                    // unconfirmed account still gives invalid_credentials.
                    if (!u.confirmed)
                        return error(400, "email_not_confirmed", "Email not confirmed");
                    return session_for(u.id);
                }
            return error(400, "invalid_credentials", "Invalid login credentials");
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString token = QString::fromStdString(text_of(request.body, "refresh_token"));
            if (token.isEmpty())
                return json_answer(400, Json{{"error", "invalid_request"}, {"error_description", "refresh_token required"}});
            // A refresh token works once: refresh-2 buys a new pair, and its second use is refused
            // here. Spent tokens are tested first, so one that a logout has since removed from
            // refresh_tokens is still reported as used.
            if (spent_tokens.contains(token))
                return error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
            if (!refresh_tokens.contains(token))
                return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            spent_tokens.insert(token);
            return session_for(refresh_tokens[token]);
        }
        if (grant == QLatin1String("pkce")) {
            const QString code = QString::fromStdString(text_of(request.body, "auth_code"));
            const QString verifier = QString::fromStdString(text_of(request.body, "code_verifier"));
            if (code.isEmpty() || verifier.isEmpty())
                return error(400, "validation_failed",
                             "invalid request: both auth code and code verifier should be non-empty");
            if (!flows.contains(code))
                return error(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
            // A copy, because the entry is removed below before its user id is needed.
            const Flow flow = flows.value(code);
            // The S256 form of PKCE: the 32-byte SHA-256 hash as URL-safe base64 without padding,
            // 43 characters in all. Any method other than "plain" is compared this way.
            const QByteArray hashed =
                QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            const bool plain = flow.method.compare(QLatin1String("plain"), Qt::CaseInsensitive) == 0;
            if ((plain ? verifier.toUtf8() : hashed) != flow.challenge.toUtf8())
                return error(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
            // Removed only after the verifier has matched, so a code serves one successful
            // exchange, while a wrong verifier leaves it open for another try.
            flows.remove(code);
            return session_for(flow.user_id);
        }
        return error(400, "invalid_credentials", "unsupported_grant_type");
    }
    if (request.method == QLatin1String("GET") && route == QLatin1String("/authorize")) {
        const QString provider = request.query_value(QStringLiteral("provider"));
        const QString challenge = request.query_value(QStringLiteral("code_challenge"));
        const QString method = request.query_value(QStringLiteral("code_challenge_method"));
        if (provider != QLatin1String("discord"))
            return error(400, "validation_failed", "Unsupported provider: provider is not enabled");
        // True when exactly one of the two is given; both or neither pass.
        if (challenge.isEmpty() != method.isEmpty())
            return error(400, "validation_failed", "PKCE flow requires code_challenge_method and code_challenge");
        QUrl target(request.query_value(QStringLiteral("redirect_to")));
        // A target that is missing or not a numeric loopback address is swapped for a page on this
        // server, so the redirect never leads off the machine.
        if (!is_loopback_literal(target))
            target = QUrl(address() + QStringLiteral("/site"));
        // Starts from the query the target already has, so its own parameters survive:
        // "/cb?state=x" comes back as "/cb?state=x&code=...".
        QUrlQuery query(target);
        if (!oauth_error.isEmpty()) {
            query.addQueryItem(QStringLiteral("error"), oauth_error);
            query.addQueryItem(QStringLiteral("error_description"), oauth_error_description);
        } else {
            QString user_id;
            for (const User& u : users)
                if (u.email == oauth_email)
                    user_id = u.id;
            // The first provider sign-in creates the account, and later ones find it by its
            // address and keep the same id.
            if (user_id.isEmpty())
                user_id = add_user(oauth_email, {});
            const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
            flows[code] = {challenge, method, user_id};
            query.addQueryItem(QStringLiteral("code"), code);
        }
        target.setQuery(query);
        Answer a;
        a.status = 302;
        a.content_type = "text/html";
        a.headers.push_back({"Location", target.toEncoded()});
        return a;
    }

    const std::optional<QString> user_id = bearer(request);
    if (!user_id)
        return error(401, "no_authorization", "This endpoint requires a valid Bearer token");
    if (user_id->isEmpty())
        return error(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims");
    if (request.method == QLatin1String("GET") && route == QLatin1String("/user")) {
        for (const User& u : users)
            if (u.id == *user_id)
                return json_answer(200, user_json(u));
        return error(403, "user_not_found", "User from sub claim in JWT does not exist");
    }
    if (post && route == QLatin1String("/logout")) {
        const QString scope = request.query_value(QStringLiteral("scope"));
        if (!scope.isEmpty() && scope != QLatin1String("global") && scope != QLatin1String("local") &&
            scope != QLatin1String("others"))
            return error(400, "validation_failed", "Unsupported logout scope");
        // erase() returns the entry after the removed one; stepping on from an erased entry would
        // be invalid. From here on bearer() no longer finds the user's access tokens.
        for (auto it = access_tokens.begin(); it != access_tokens.end();)
            it = it->user_id == *user_id ? access_tokens.erase(it) : std::next(it);
        for (auto it = refresh_tokens.begin(); it != refresh_tokens.end();)
            it = it.value() == *user_id ? refresh_tokens.erase(it) : std::next(it);
        Answer a;
        a.status = 204;
        return a;
    }
    return error(404, "not_found", "Not found");
}

// Closing the server only ends the accepting of connections, so the open ones are aborted one by
// one and lose what was still unsent. Their handlers delete the sockets later, which keeps this
// list of pointers valid during the loop.
void BackendStandIn::stop()
{
    server_->close();
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        socket->abort();
}

// An exact path wins over any prefix pattern. If nothing fits, the path itself comes back and the
// caller's lookup finds no faults. next_fault() and reply() both go through here, so they consult
// the same list.
QString BackendStandIn::fault_route(const QString& path) const
{
    if (faults_.contains(path))
        return path;
    for (auto it = faults_.keyBegin(); it != faults_.keyEnd(); ++it)
        if (it->endsWith(QLatin1Char('*')) && path.startsWith(it->chopped(1)))
            return *it;
    return path;
}

// Only looks and uses nothing up; reply() does the counting. The method test and the order must
// stay the same as there, or a request could be read under one fault and answered under another.
// The pointer is good only until the list changes.
const BackendStandIn::Fault* BackendStandIn::next_fault(const QString& path, const QString& method) const
{
    const auto found = faults_.constFind(fault_route(path));
    if (found == faults_.cend())
        return nullptr;
    for (const Fault& f : *found)
        if (f.method.isEmpty() || f.method == method)
            return &f;
    return nullptr;
}

// Sets how fast a request is read, replacing any earlier limit on this socket. A rate of 0 or less
// lifts the limit.
void BackendStandIn::throttle_reading(QTcpSocket* socket, qint64 bytes_per_second)
{
    const QString name = QStringLiteral("throttle");
    // It may be the tick itself that asks.
    if (QTimer* old = socket->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly)) {
        old->stop();
        // Deletion is deferred, so without this the old timer could still be found by name and
        // taken for the current one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    if (bytes_per_second <= 0) {
        read_allowance_.remove(socket);
        socket->setReadBufferSize(0);
        return;
    }
    // Small buffers on this side, so that the sender feels the rate instead of filling them.
    read_allowance_[socket] = 0;
    socket->setReadBufferSize(16 * 1024);
    auto* tick = new QTimer(socket);
    tick->setObjectName(name);
    QPointer<QTcpSocket> guard(socket);
    connect(tick, &QTimer::timeout, this, [this, guard, bytes_per_second] {
        if (!guard || !read_allowance_.contains(guard))
            return;
        // There are 100 ticks a second, so 50000 bytes a second allow 500 per tick, and rates
        // under 100 are raised to one byte per tick. Unused allowance adds up. serve() is called
        // directly because bytes already waiting in the socket bring no new readyRead.
        read_allowance_[guard] += std::max<qint64>(1, bytes_per_second / 100);
        serve(guard);
    });
    tick->start(10);
}

// Paces head and body alike. At 50000 bytes a second, 1200 bytes go out as 500, 500 and 200; the
// count then stands at 1500, past the end, and the next tick removes the timer.
void BackendStandIn::send_slowly(QTcpSocket* socket, const QByteArray& bytes, qint64 bytes_per_second)
{
    auto* tick = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    QPointer<QTcpSocket> guard(socket);
    connect(tick, &QTimer::timeout, tick, [tick, guard, bytes, sent, step = std::max<qint64>(1, bytes_per_second / 100)] {
        if (!guard || *sent >= bytes.size()) {
            tick->deleteLater();
            return;
        }
        guard->write(bytes.mid(*sent, step));
        *sent += step;
    });
    tick->start(10);
}

// The head goes out at once and the body one byte per interval, so 10 bytes at 200 ms take 2
// seconds. The timer is a child of the socket and dies with it, which is why the plain pointer
// will do.
void BackendStandIn::send_trickling(QTcpSocket* socket, const QByteArray& head, const QByteArray& body,
                                    int interval_ms)
{
    socket->write(head);
    auto* tick = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(tick, &QTimer::timeout, tick, [tick, socket, body, sent] {
        if (*sent >= body.size()) {
            tick->deleteLater();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    tick->start(interval_ms);
}

// Sends a large body without holding it in memory. A new chunk is queued only while less than 256
// KiB wait, so the queue stays below 320 KiB plus the head, however many bytes are asked for.
void BackendStandIn::send_generated(QTcpSocket* socket, const QByteArray& head, qint64 bytes)
{
    static constexpr qint64 CHUNK = 64 * 1024;
    const QByteArray chunk(CHUNK, 'g');
    // Shared, because connect() stores a copy of top_up while the original is called directly.
    // With a count of its own, each would send the full amount.
    auto left = std::make_shared<qint64>(bytes);
    auto top_up = [socket, chunk, left] {
        while (*left > 0 && socket->bytesToWrite() < 4 * CHUNK) {
            const qint64 step = std::min(CHUNK, *left);
            socket->write(chunk.constData(), step);
            *left -= step;
        }
    };
    socket->write(head);
    connect(socket, &QTcpSocket::bytesWritten, socket, top_up);
    top_up();
}

// Runs on new data, on each throttle tick and once more at disconnect. It handles every whole
// request in the buffer, in order, and leaves a partial one there for the next call.
void BackendStandIn::serve(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    if (const auto allowance = read_allowance_.find(socket); allowance != read_allowance_.end()) {
        const QByteArray got = *allowance > 0 ? socket->read(*allowance) : QByteArray();
        *allowance -= got.size();
        buffer += got;
    } else {
        buffer += socket->readAll();
    }
    for (;;) {
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(first.value(0));
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are stored in lower case, so lookups must use lower case too. A repeated
            // header keeps its last value, and a line without a name is skipped.
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        const QUrl target = QUrl::fromEncoded(request.target);
        request.path = target.path(QUrl::FullyDecoded);
        // Checked as soon as the head is complete, while the body may still be on its way, since a
        // slow upload has to be slowed before it has arrived. reply() uses the same rate for the
        // answer.
        if (!read_allowance_.contains(socket))
            if (const Fault* slow = next_fault(request.path, request.method); slow && slow->bytes_per_second > 0)
                throttle_reading(socket, slow->bytes_per_second);
        // Nothing has been taken from the buffer yet, so the head is simply parsed again next
        // time. With the head ending at 200 and a length of 1000, this waits for 1204 bytes.
        if (buffer.size() < head_end + 4 + length)
            return;
        request.raw = buffer.mid(head_end + 4, length);
        buffer.remove(0, head_end + 4 + length);
        // The limit belongs to this request alone; the next one on the connection starts at full
        // speed and looks up its own fault.
        if (read_allowance_.contains(socket))
            throttle_reading(socket, 0);
        // The query is split by hand: "+" stands for a space, as the REST interface reads it.
        for (const QByteArray& pair : target.query(QUrl::FullyEncoded).toLatin1().split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            // "+" is replaced before the percent codes are decoded, so an encoded plus survives:
            // "a+b%2Bc" becomes "a b+c".
            auto decode = [](QByteArray part) {
                return QUrl::fromPercentEncoding(part.replace('+', ' '));
            };
            request.query.append({decode(pair.left(eq < 0 ? pair.size() : eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
        }
        // Image and binary uploads are left unparsed, and their bytes are found in raw. Other
        // non-empty bodies are tried as JSON without exceptions, and a failure ends as null.
        const bool json_body = !request.raw.isEmpty() && !request.headers.value("content-type").startsWith("image/") &&
                               !request.headers.value("content-type").startsWith("application/octet-stream");
        request.body = json_body ? Json::parse(request.raw.toStdString(), nullptr, false) : Json();
        if (request.body.is_discarded())
            request.body = Json();
        request.connection = connection_of_.value(socket, -1);
        request.received_ms = now_ms();
        // Logged before the silent check, so a test can also see the requests that get no answer.
        requests.append(request);
        if (silent)
            continue;
        reply(socket, request);
    }
}

void BackendStandIn::reply(QTcpSocket* socket, const Request& request)
{
    std::optional<Fault> fault;
    auto found = faults_.find(fault_route(request.path));
    if (found != faults_.end()) {
        for (qsizetype i = 0; i < found->size(); ++i) {
            Fault& f = (*found)[i];
            if (!f.method.isEmpty() && f.method != request.method)
                continue;
            // Copied before the entry may be removed below, as f refers into the list. With times
            // at 2 the fault serves two requests and goes with the second; at 0 or less it is
            // never used up.
            fault = f;
            if (f.times > 0 && --f.times == 0)
                found->removeAt(i);
            break;
        }
    }
    Answer a;
    // A generated body, a status or a drop stands in for the real answer, so the request changes
    // nothing in the state. Otherwise answer() runs, even under a fault that only delays, slows or
    // cuts. done_then_drop builds on this: the work is done, but the client never hears of it.
    if (fault && fault->generated_bytes > 0) {
        a.content_type = "application/octet-stream";
    } else if (fault && fault->status) {
        a.status = fault->status;
        a.body = fault->body;
        a.content_type = fault->content_type;
        a.headers = fault->headers;
    } else if (!(fault && fault->drop)) {
        a = answer(request);
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
    if (!a.body.isEmpty() || a.status != 204)
        head += "Content-Type: " + a.content_type + "\r\n";
    const qint64 length = fault && fault->generated_bytes > 0 ? fault->generated_bytes : a.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [name, value] : a.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // The announced length is still that of the full body: of 100 bytes, 50 follow. A cut then
    // closes the connection, while a stall leaves it open and the client waiting.
    const bool half = fault && (fault->cut || fault->stall);
    QByteArray whole = half ? head + a.body.left(a.body.size() / 2) : head + a.body;
    if (fault && !fault->raw.isEmpty())
        whole = fault->raw;
    const bool drop = fault && (fault->drop || fault->done_then_drop);
    const bool close_after = drop || (fault && (fault->cut || !fault->raw.isEmpty()));
    const qint64 rate = fault ? fault->bytes_per_second : 0;
    const qint64 generated = fault ? fault->generated_bytes : 0;
    const int trickle_ms = fault ? fault->byte_every_ms : 0;
    QPointer<QTcpSocket> guard(socket);
    // Counts answers from here until their send step starts, so the peak shows how many were held
    // back by delays at the same time. An immediate answer counts as one.
    most_waiting = std::max(most_waiting, ++waiting_);
    // Captures copies because it may run after reply() has returned. The request has already taken
    // effect by then; a delay holds back only the answer.
    auto send = [this, guard, whole, head, body = a.body, close_after, rate, generated, trickle_ms, drop] {
        --waiting_;
        // Gone, or closed by the client while the answer waited.
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        if (generated > 0) {
            send_generated(guard, head, generated);
            return;
        }
        if (trickle_ms > 0 && !drop) {
            send_trickling(guard, head, body, trickle_ms);
            return;
        }
        if (rate > 0 && !drop) {
            send_slowly(guard, whole, rate);
            return;
        }
        if (!drop)
            guard->write(whole);
        if (close_after) {
            // disconnectFromHost() lets bytes still queued go out before it closes. After a drop
            // nothing was written, so the client sees the connection end without an answer.
            guard->flush();
            guard->disconnectFromHost();
        }
    };
    // The general delay and the fault's own add up: 100 and 250 give 350 ms. With none, the answer
    // is written before reply() returns.
    const int delay = answer_delay_ms + (fault ? fault->delay_ms : 0);
    if (delay > 0)
        QTimer::singleShot(delay, this, send);
    else
        send();
}
