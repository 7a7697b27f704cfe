#include "backend_standin.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 422: return "Unprocessable Entity";
    default: return "Status";
    }
}

BackendStandIn::Json auth_error(int status, const char* code, const char* msg)
{
    return {{"code", status}, {"error_code", code}, {"msg", msg}};
}

} // namespace

QString BackendStandIn::Request::query_value(const QString& name) const
{
    for (const auto& [k, v] : query)
        if (k == name)
            return v;
    return {};
}

BackendStandIn::BackendStandIn(QString public_key) : key(std::move(public_key))
{
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("the backend stand-in cannot listen on 127.0.0.1");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QList<BackendStandIn::Request> BackendStandIn::requests_to(const QString& path) const
{
    QList<Request> found;
    for (const Request& r : requests)
        if (r.path == path)
            found.append(r);
    return found;
}

void BackendStandIn::fail_next(const QString& path, int status, const QByteArray& body)
{
    failures_[path] = {status, body};
}

QString BackendStandIn::add_user(const QString& email, const QString& password)
{
    const QString id = QStringLiteral("0000-user-%1").arg(++serial_);
    users.append({id, email, password});
    return id;
}

QString BackendStandIn::issue_refresh_token(const QString& user_id)
{
    const QString token = QStringLiteral("refresh-%1").arg(++serial_);
    refresh_tokens[token] = user_id;
    return token;
}

BackendStandIn::Json BackendStandIn::user_json(const User& user) const
{
    return {{"id", user.id.toStdString()}, {"aud", "authenticated"}, {"email", user.email.toStdString()}};
}

const BackendStandIn::User* BackendStandIn::bearer_user(const Request& request) const
{
    const QByteArray auth = request.headers.value("authorization");
    const QString token = QString::fromUtf8(auth.mid(7));
    if (!auth.startsWith("Bearer ") || !access_tokens.contains(token))
        return nullptr;
    for (const User& u : users)
        if (u.id == access_tokens[token])
            return &u;
    return nullptr;
}

std::pair<int, BackendStandIn::Json> BackendStandIn::session_for(const QString& user_id)
{
    const QString access = QStringLiteral("access-%1").arg(++serial_);
    access_tokens[access] = user_id;
    const QString refresh = issue_refresh_token(user_id);
    Json user;
    for (const User& u : users)
        if (u.id == user_id)
            user = user_json(u);
    return {200, Json{{"access_token", access.toStdString()}, {"token_type", "bearer"}, {"expires_in", expires_in},
                      {"refresh_token", refresh.toStdString()}, {"user", user}}};
}

std::pair<int, BackendStandIn::Json> BackendStandIn::answer(const Request& request)
{
    if (request.headers.value("apikey") != key.toUtf8())
        return {401, Json{{"message", "Invalid API key"}}};
    const QString email = request.body.is_object() && request.body.contains("email")
                              ? QString::fromStdString(request.body["email"].get<std::string>())
                              : QString();
    const QString password = request.body.is_object() && request.body.contains("password")
                                 ? QString::fromStdString(request.body["password"].get<std::string>())
                                 : QString();

    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/auth/v1/signup")) {
        for (const User& u : users)
            if (u.email == email)
                return {422, auth_error(422, "user_already_exists", "User already registered")};
        const QString id = add_user(email, password);
        if (confirm_email)
            return {200, user_json(users.last())};
        return session_for(id);
    }
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/auth/v1/token")) {
        const QString grant = request.query_value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password")) {
            for (const User& u : users)
                if (u.email == email && u.password == password)
                    return session_for(u.id);
            return {400, auth_error(400, "invalid_credentials", "Invalid login credentials")};
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString token = QString::fromStdString(request.body.value("refresh_token", std::string()));
            if (spent_tokens.contains(token))
                return {400, auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")};
            if (!refresh_tokens.contains(token))
                return {400, auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")};
            spent_tokens.insert(token);
            return session_for(refresh_tokens[token]);
        }
        return {400, auth_error(400, "unsupported_grant_type", "Unsupported grant type")};
    }
    if (request.path == QLatin1String("/auth/v1/user")) {
        const User* user = bearer_user(request);
        if (!user)
            return {401, auth_error(401, "bad_jwt", "invalid JWT: unable to parse or verify signature")};
        return {200, user_json(*user)};
    }
    if (request.path == QLatin1String("/auth/v1/logout")) {
        const User* user = bearer_user(request);
        if (!user)
            return {401, auth_error(401, "bad_jwt", "invalid JWT: unable to parse or verify signature")};
        access_tokens.remove(QString::fromUtf8(request.headers.value("authorization").mid(7)));
        return {204, Json()};
    }
    if (request.path == QLatin1String("/rest/v1/profiles") && request.method == QLatin1String("GET")) {
        const QString id = request.query_value(QStringLiteral("id"));
        const QStringList columns = request.query_value(QStringLiteral("select")).split(QLatin1Char(','));
        Json rows = Json::array();
        if (id.startsWith(QLatin1String("eq.")) && profiles.contains(id.mid(3))) {
            Json row = Json::object();
            for (const QString& c : columns)
                if (profiles[id.mid(3)].contains(c.toStdString()))
                    row[c.toStdString()] = profiles[id.mid(3)][c.toStdString()];
            rows.push_back(row);
        }
        if (request.headers.value("accept") == "application/vnd.pgrst.object+json") {
            if (rows.size() != 1)
                return {406, Json{{"code", "PGRST116"}, {"message", "JSON object requested, multiple (or no) rows returned"}}};
            return {200, rows.front()};
        }
        return {200, rows};
    }
    if (request.path == QLatin1String("/rest/v1/profiles") && request.method == QLatin1String("POST")) {
        const User* user = bearer_user(request);
        const Json row = request.body;
        if (request.query_value(QStringLiteral("on_conflict")) != QLatin1String("id") ||
            !request.headers.value("prefer").contains("resolution=merge-duplicates"))
            return {409, Json{{"code", "23505"}, {"message", "duplicate key value violates unique constraint"}}};
        if (!user || !row.is_object() || row.value("id", std::string()) != user->id.toStdString())
            return {403, Json{{"code", "42501"},
                              {"message", "new row violates row-level security policy for table \"profiles\""}}};
        profiles[user->id] = row;
        return {201, Json::array({row})};
    }
    return {404, Json{{"message", "not found"}}};
}

void BackendStandIn::serve(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(first.value(0));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < head_end + 4 + length)
            return;
        const QByteArray body = buffer.mid(head_end + 4, length);
        buffer.remove(0, head_end + 4 + length);

        const QUrl target = QUrl::fromEncoded(first.value(1));
        request.path = target.path(QUrl::FullyDecoded);
        for (const auto& [k, v] : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
            request.query.append({k, v});
        request.body = body.isEmpty() ? Json() : Json::parse(body.toStdString(), nullptr, false);
        requests.append(request);
        if (silent)
            continue;

        std::pair<int, Json> reply;
        QByteArray payload;
        if (failures_.contains(request.path)) {
            const auto [status, bytes] = failures_.take(request.path);
            reply.first = status;
            payload = bytes;
        } else {
            reply = answer(request);
            payload = reply.second.is_null() ? QByteArray() : QByteArray::fromStdString(reply.second.dump());
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.first) + ' ' + reason(reply.first) + "\r\n";
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n";
        socket->write(head + payload);
    }
}
