#include "account/backend.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

using Json = nlohmann::ordered_json;

namespace {

std::optional<quint16> loopback_port;

// Renew this many seconds before the access token runs out.
constexpr qint64 RENEW_MARGIN = 30;

qint64 now_seconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString json_text(const Json& value, const char* key)
{
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// The backend's own words for a failed request: Auth says "msg" or "error_description",
// the REST interface "message".
QString error_text(int status, const QByteArray& body, const QString& network_text)
{
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    for (const char* key : {"msg", "message", "error_description", "error"}) {
        const QString text = json_text(parsed, key);
        if (!text.isEmpty())
            return text;
    }
    if (status > 0)
        return QStringLiteral("The backend answered with HTTP status %1.").arg(status);
    return network_text;
}

QByteArray percent(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

void route_backends_to_loopback_for_test(std::optional<quint16> port)
{
    loopback_port = port;
}

// ---- TableQuery ----

TableQuery::TableQuery(BackendClient& client, QString table) : client_(client), table_(std::move(table)) {}

TableQuery& TableQuery::select(const QString& columns)
{
    query_.append({QStringLiteral("select"), columns});
    return *this;
}

TableQuery& TableQuery::upsert(Json row, const QString& on_conflict)
{
    method_ = QStringLiteral("POST");
    body_ = std::move(row);
    query_.append({QStringLiteral("on_conflict"), on_conflict});
    headers_.append(std::pair<QByteArray, QByteArray>("Prefer", "resolution=merge-duplicates,return=representation"));
    return *this;
}

TableQuery& TableQuery::eq(const QString& column, const QString& value)
{
    query_.append({column, QStringLiteral("eq.") + value});
    return *this;
}

TableQuery& TableQuery::single()
{
    rows_ = Rows::single;
    return *this;
}

TableQuery& TableQuery::maybe_single()
{
    rows_ = Rows::maybe_single;
    return *this;
}

Json TableQuery::execute()
{
    auto headers = headers_;
    if (rows_ == Rows::single)
        headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/vnd.pgrst.object+json"));
    const BackendClient::Reply reply =
        client_.request(method_, QStringLiteral("/rest/v1/") + table_, query_, body_, headers);
    Json data = reply.body.trimmed().isEmpty()
                    ? Json()
                    : Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (data.is_discarded())
        throw BackendError(QStringLiteral("The backend's answer could not be read."));
    if (rows_ != Rows::maybe_single)
        return data;
    // Asked as a list, so that no row is an empty list and not an error.
    if (!data.is_array())
        throw BackendError(QStringLiteral("The backend's answer could not be read."));
    if (data.size() > 1)
        throw BackendError(QStringLiteral("More than one row was found where at most one was expected."));
    return data.empty() ? Json() : data.front();
}

// ---- BackendClient ----

BackendClient::BackendClient(const QString& url, const QString& key)
    : url_(url), key_(key), network_(std::make_unique<QNetworkAccessManager>())
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment())
        throw BackendError(QStringLiteral("The backend address \"%1\" is not a usable web address.").arg(url));
    while (url_.endsWith(QLatin1Char('/')))
        url_.chop(1);
    // A redirect would carry the key and the token elsewhere: answers are taken as they come.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (loopback_port)
        network_->setProxy(QNetworkProxy::NoProxy);
}

BackendClient::~BackendClient() = default;

BackendClient::Reply BackendClient::request(const QString& method, const QString& path,
                                            const QList<std::pair<QString, QString>>& query,
                                            const std::optional<Json>& body,
                                            const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    if (session_ && path != QLatin1String("/auth/v1/token"))
        keep_session_fresh();
    QByteArray address = (loopback_port ? QStringLiteral("http://127.0.0.1:%1").arg(*loopback_port) : url_).toUtf8();
    address += QUrl::toPercentEncoding(path, "/");
    for (qsizetype i = 0; i < query.size(); ++i)
        address += (i == 0 ? "?" : "&") + percent(query[i].first) + '=' + percent(query[i].second);
    QNetworkRequest req(QUrl::fromEncoded(address, QUrl::StrictMode));
    req.setRawHeader("apikey", key_.toUtf8());
    const QString bearer = session_ ? session_->access_token : key_;
    req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    req.setRawHeader("Accept", "application/json");
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);

    const QByteArray payload = body ? QByteArray::fromStdString(body->dump(-1, ' ', true)) : QByteArray();
    QNetworkReply* reply = network_->sendCustomRequest(req, method.toLatin1(), payload);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    timer.start(timeout_ms_);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        answer.body = reply->readAll();
    const QNetworkReply::NetworkError failure = reply->error();
    const QString network_text = reply->errorString();
    reply->deleteLater();
    if (timed_out)
        throw BackendError(QStringLiteral("The backend did not answer within %1 seconds.").arg(timeout_ms_ / 1000.0));
    if (answer.status >= 300 || (failure != QNetworkReply::NoError && answer.status == 0))
        throw BackendError(error_text(answer.status, answer.body, network_text));
    return answer;
}

AuthAnswer BackendClient::take_auth_answer(const Reply& reply)
{
    const Json parsed = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!parsed.is_object())
        throw BackendError(QStringLiteral("The backend's answer could not be read."));
    AuthAnswer answer;
    const QString access = json_text(parsed, "access_token");
    if (access.isEmpty()) {
        // No session: the answer is the user who still has to confirm the address.
        answer.user = parsed.contains("user") ? parsed["user"] : parsed;
        return answer;
    }
    BackendSession session;
    session.access_token = access;
    session.refresh_token = json_text(parsed, "refresh_token");
    const auto expires_in = parsed.find("expires_in");
    session.expires_at = now_seconds() + (expires_in != parsed.end() && expires_in->is_number()
                                              ? expires_in->get<qint64>()
                                              : 3600);
    if (parsed.contains("user") && parsed["user"].is_object())
        session.user = parsed["user"];
    answer.user = session.user;
    answer.session = session;
    session_ = session;
    return answer;
}

AuthAnswer BackendClient::sign_up(const QString& email, const QString& password)
{
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}};
    return take_auth_answer(request(QStringLiteral("POST"), QStringLiteral("/auth/v1/signup"), {}, body));
}

AuthAnswer BackendClient::sign_in_with_password(const QString& email, const QString& password)
{
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}};
    return take_auth_answer(request(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"),
                                    {{QStringLiteral("grant_type"), QStringLiteral("password")}}, body));
}

AuthAnswer BackendClient::refresh_session(const QString& refresh_token)
{
    const Json body = {{"refresh_token", refresh_token.toStdString()}};
    AuthAnswer answer = take_auth_answer(request(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"),
                                                 {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
                                                 body));
    if (!answer.session || answer.session->refresh_token.isEmpty())
        throw BackendError(QStringLiteral("The backend returned no session for the refresh token."));
    return answer;
}

void BackendClient::keep_session_fresh()
{
    if (!session_ || session_->expires_at - RENEW_MARGIN > now_seconds() || session_->refresh_token.isEmpty())
        return;
    const BackendSession old = *session_;
    session_.reset(); // the refresh goes out under the public key
    try {
        refresh_session(old.refresh_token);
    } catch (...) {
        session_ = old;
        throw;
    }
}

Json BackendClient::get_user()
{
    if (!session_)
        return Json();
    const Reply reply = request(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), {}, std::nullopt);
    const Json user = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!user.is_object() || !user.contains("id"))
        throw BackendError(QStringLiteral("The backend's answer could not be read."));
    session_->user = user;
    return user;
}

void BackendClient::sign_out()
{
    if (!session_)
        return;
    // The session goes whatever the backend answers: a failed request never keeps the user in.
    struct Drop {
        std::optional<BackendSession>& session;
        ~Drop() { session.reset(); }
    } drop{session_};
    request(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout"), {}, std::nullopt);
}
