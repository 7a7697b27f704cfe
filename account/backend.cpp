#include "account/backend.h"

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Shared by all clients. The port is read again for each address, but the constructor reads it
// once to switch the proxy off, so the routing belongs before the client is made.
std::optional<quint16> loopback_port;
bool loopback_tls = false;

// Renew this many seconds before the access token runs out.
constexpr qint64 RENEW_MARGIN = 30;
// Answers past these bounds are refused before they are parsed.
constexpr qint64 MAX_ANSWER_BYTES = 16 * 1024 * 1024;
// Counts brackets open at the same time: 256 nested arrays pass, 257 are refused, and siblings add
// nothing.
constexpr int MAX_JSON_DEPTH = 256;
// No backend hands out access tokens for longer than this.
constexpr double LONGEST_TOKEN_LIFE = 366.0 * 24 * 3600;

qint64 now_seconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Whether the brackets of a JSON text nest deeper than the bound (strings skipped).
bool nested_too_deep(const QByteArray& bytes)
{
    int depth = 0;
    bool in_string = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            // A backslash hides the character after it: in "a\"[" the escaped quote does not end
            // the string, so the bracket is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH)
                return true;
        } else if (c == ']' || c == '}') {
            // Unmatched closing brackets can take the count below zero; that hides no depth from
            // the parser, which stops with an error at the first of them.
            --depth;
        }
    }
    return false;
}

// The answer as JSON; discarded when it is no JSON or nests too deep to be read safely.
Json parse_json(const QByteArray& bytes)
{
    if (nested_too_deep(bytes))
        return Json(Json::value_t::discarded);
    // The null callback and the false turn exceptions off, so malformed text comes back as a
    // discarded value that callers have to test for.
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// Gives an empty string for a missing key or an unsuitable type. The object test comes first, so a
// discarded value may be passed in as it is.
QString json_text(const Json& value, const char* key)
{
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    if (it == value.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Lets a number and its text read alike: 404 and "404" both give "404". Fractions, booleans,
    // null and nested values give an empty string.
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return {};
}

BackendError unreadable()
{
    return BackendError(QStringLiteral("The backend's answer could not be read."));
}

// A successful answer's JSON; anything else is an error.
Json parse_answer(const QByteArray& bytes)
{
    // parse_json() refuses the same depth, but its discarded value looks like broken JSON; testing
    // here first gives the error its own text.
    if (nested_too_deep(bytes))
        throw BackendError(QStringLiteral("The backend's answer is nested too deeply to be read."));
    Json parsed = parse_json(bytes);
    if (parsed.is_discarded())
        throw unreadable();
    return parsed;
}

// The backend's own words and codes for a failed request. Each service has its own shape.
BackendError failure(BackendClient::Service service, int status, const QByteArray& body, bool versioned_auth,
                     const QByteArray& auth_code_header, const QString& network_text)
{
    // The body may be empty or an HTML page. It is then discarded, each lookup below finds
    // nothing, and the status or the network text has to serve.
    const Json parsed = parse_json(body);
    QString text;
    for (const char* key : {"msg", "message", "error_description", "error"}) {
        text = json_text(parsed, key);
        if (!text.isEmpty())
            break;
    }
    // Without a message, a 502 with an HTML page names its status, while status 0 means no usable
    // answer and takes the network's reason. Both leave code, details and hint empty.
    if (text.isEmpty()) {
        if (status > 0)
            return BackendError(QStringLiteral("The backend answered with HTTP status %1.").arg(status), status);
        return BackendError(unreachable_text(network_text));
    }
    QString code;
    QString details;
    QString hint;
    switch (service) {
    case BackendClient::Service::auth:
        // The current shape names the code as text; the legacy one puts the status there.
        if (versioned_auth && parsed.is_object() && parsed.contains("code") && parsed["code"].is_string())
            code = json_text(parsed, "code");
        // Each further source is tried only while the code is still empty: the body's error_code,
        // then the response header, then the body's error member.
        if (code.isEmpty())
            code = json_text(parsed, "error_code");
        if (code.isEmpty())
            code = QString::fromUtf8(auth_code_header);
        if (code.isEmpty())
            code = json_text(parsed, "error");
        break;
    case BackendClient::Service::rest:
        code = json_text(parsed, "code");
        details = json_text(parsed, "details");
        hint = json_text(parsed, "hint");
        break;
    case BackendClient::Service::storage: {
        code = json_text(parsed, "error");
        bool ok = false;
        // The status named in the body wins over the HTTP one: HTTP 400 with "statusCode": "404"
        // is reported as 404. Text that is no number, or one outside 100 to 599, leaves the HTTP
        // status.
        const int named = json_text(parsed, "statusCode").toInt(&ok);
        if (ok && named >= 100 && named <= 599)
            status = named;
        break;
    }
    }
    return BackendError(text, status, code, details, hint);
}

// Qt collapses "." and ".." segments of an address, so such a name would reach another object,
// or another bucket, than the one asked for.
QString checked_object_name(const QString& path)
{
    // Compares whole segments, so "a/../b" is refused while "a..b" and "..x" pass.
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment == u"." || segment == u"..")
            throw BackendError(QStringLiteral("The Storage object name \"%1\" holds a \".\" or \"..\" segment.")
                                   .arg(path));
    return path;
}

QByteArray percent(const QString& text)
{
    // Encodes everything but letters, digits and "-._~", so an "&", "=" or "+" inside a value
    // can't split the query.
    return QUrl::toPercentEncoding(text);
}

// An element of an in-list that PostgREST would split or misread goes in double quotes.
QString in_element(const QString& value)
{
    static const QString reserved = QStringLiteral(",:()\"\\");
    // An empty element and spaces at either end need quotes too, or they would be lost in the
    // list.
    bool quote = value.isEmpty() || value != value.trimmed();
    for (const QChar c : value)
        quote = quote || reserved.contains(c);
    if (!quote)
        return value;
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; the other way round would double the
    // backslashes just added. The value a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString pkce_verifier()
{
    // Holds 66 characters; sizeof also counts the closing zero, hence the minus 1 in the draw. A
    // length of 64 lies within the 43 to 128 that PKCE allows.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QString verifier;
    for (int i = 0; i < 64; ++i)
        verifier += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return verifier;
}

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Once a whole request body is handed to the system, its last bytes may still wait in the
// system's send buffers (a few megabytes at most) and leave unseen: the answer gets the time those
// buffers take to drain at the slowest link still worth waiting for.
qint64 buffer_drain_ms(qint64 body_bytes)
{
    constexpr qint64 LARGEST_SEND_BUFFER = 4 * 1024 * 1024;
    constexpr qint64 SLOWEST_LINK = 32 * 1024; // bytes per second
    // A body of 1 MiB gives 1048576 * 1000 / 32768 = 32000 ms; from 4 MiB upwards the result stays
    // at 128000 ms.
    return std::min(body_bytes, LARGEST_SEND_BUFFER) * 1000 / SLOWEST_LINK;
}

QString seconds_text(int ms)
{
    // The 'g' format drops trailing zeros: 30000 gives "30" and 1500 gives "1.5".
    return QString::number(ms / 1000.0, 'g', 6);
}

// A request body Qt can read only once. Qt sends a request again on a fresh connection when the
// one it went out on closes before the answer; for a write the server may have carried it out
// already, so this body refuses to rewind and the call fails instead of writing twice.
class SentOnce : public QIODevice {
public:
    explicit SentOnce(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::clamp<qint64>(bytes_.size() - pos(), 0, max);
        std::memcpy(data, bytes_.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
};

// Ends a download (too_slow) once it moved fewer bytes than the floor asks over a whole window:
// a link that trickles a byte now and then never trips the stall limit.
void watch_pace(QNetworkReply* reply, qint64 bytes_per_second, int window_ms, QList<QMetaObject::Connection>& links,
                std::function<void()> too_slow)
{
    struct Pace {
        QElapsedTimer clock;
        qint64 received = 0;
        std::deque<std::pair<qint64, qint64>> seen; // (when, received by then), oldest first
    };
    auto pace = std::make_shared<Pace>();
    pace->clock.start();
    pace->seen.emplace_back(0, 0);
    links.append(QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                                  [pace](qint64 received, qint64) { pace->received = received; }));
    const qint64 least = bytes_per_second * window_ms / 1000;
    const int step = std::max(1, window_ms / 8);
    auto* tick = new QTimer(reply);
    tick->setSingleShot(true);
    links.append(QObject::connect(tick, &QTimer::timeout, reply, [pace, tick, least, window_ms, step, too_slow] {
        const qint64 now = pace->clock.elapsed();
        // The newest look back that is at least a window old.
        while (pace->seen.size() > 1 && pace->seen[1].first <= now - window_ms)
            pace->seen.pop_front();
        if (pace->seen.front().first <= now - window_ms && pace->received - pace->seen.front().second < least) {
            too_slow();
            return;
        }
        pace->seen.emplace_back(now, pace->received);
        tick->start(step);
    }));
    tick->start(step);
}

// What a connection that closed before its answer tells the player.
const QString CLOSED_UNANSWERED = QStringLiteral("the connection closed before the answer came");

} // namespace

const QString SIGN_IN_EXPIRED_TEXT = QStringLiteral("Your sign-in has expired. Sign in again.");

bool auth_refused(const BackendError& e)
{
    // 400, 401 and 403 count as refusals; 0, 408, 429 and 500 do not. keep_session_fresh() drops
    // the session on a true result, so widening this range would end sign-ins over passing
    // trouble.
    return e.status() >= 400 && e.status() < 500 && e.status() != 408 && e.status() != 429;
}

bool told_already(const std::exception& e)
{
    return dynamic_cast<const SessionExpired*>(&e) || dynamic_cast<const TransferCancelled*>(&e);
}

QString unreachable_text(const QString& network_text)
{
    const QString reason = network_text.trimmed().isEmpty() ? QStringLiteral("no connection") : network_text.trimmed();
    return QStringLiteral("Can't reach the community server (%1). Check your connection and try again.").arg(reason);
}

QString stalled_text(int stall_limit_ms)
{
    return QStringLiteral("The connection to the community server stalled: nothing came or went for %1 seconds. "
                          "Check your connection and try again.")
        .arg(seconds_text(stall_limit_ms));
}

QString silent_text(int limit_ms)
{
    return QStringLiteral("The community server did not answer within %1 seconds. Check your connection and try "
                          "again.")
        .arg(seconds_text(limit_ms));
}

BackendClient::TimeBound::TimeBound(BackendClient& client, int ms) : client_(client), outer_(client.bound_)
{
    // The end is a fixed moment shared by the calls made under the bound: with 5000 ms, a call
    // started after 3000 ms has 2000 ms left.
    const qint64 end = now_ms() + ms;
    // An inner bound never stretches an outer one.
    if (!outer_ || end < outer_->first)
        client_.bound_ = std::pair<qint64, int>(end, ms);
}

BackendClient::TimeBound::~TimeBound()
{
    // Puts back what was in force when this bound was made, so nested bounds must end in reverse
    // order, as scopes do. A request already begun keeps its own timer.
    client_.bound_ = outer_;
}

void route_backends_to_loopback_for_test(std::optional<quint16> port, bool tls)
{
    loopback_port = port;
    loopback_tls = tls;
}

qint64 session_expiry(const Json& expires_in, qint64 now)
{
    if (!expires_in.is_number())
        return now;
    const double seconds = expires_in.get<double>();
    // The range is checked before the cast, because converting a double that qint64 can't hold is
    // undefined. 3600 gives now + 3600; -5 gives now, which makes the next call with the session
    // try a renewal.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > LONGEST_TOKEN_LIFE)
        return now;
    return now + qint64(seconds);
}

QString in_filter_value(const QStringList& values)
{
    QStringList elements;
    for (const QString& v : values)
        elements.append(in_element(v));
    // The elements a, b,c and an empty one give (a,"b,c",""). The outer brackets and the commas
    // between elements stay unquoted, since they are the list's own syntax.
    return QLatin1Char('(') + elements.join(QLatin1Char(',')) + QLatin1Char(')');
}

// ---- TableQuery ----

TableQuery::TableQuery(BackendClient& client, QString table) : client_(client), table_(std::move(table)) {}

TableQuery& TableQuery::select(const QString& columns)
{
    query_.append({QStringLiteral("select"), columns});
    return *this;
}

// The Prefer header makes PostgREST answer with the written rows, which execute() hands back;
// without it a successful insert answers with an empty body.
TableQuery& TableQuery::insert(Json row_or_rows)
{
    method_ = QStringLiteral("POST");
    body_ = std::move(row_or_rows);
    headers_.append(std::pair<QByteArray, QByteArray>("Prefer", "return=representation"));
    return *this;
}

// on_conflict names the columns that decide whether a row exists already; merge-duplicates then
// updates that row instead of failing on the duplicate key.
TableQuery& TableQuery::upsert(Json row, const QString& on_conflict)
{
    method_ = QStringLiteral("POST");
    body_ = std::move(row);
    query_.append({QStringLiteral("on_conflict"), on_conflict});
    headers_.append(std::pair<QByteArray, QByteArray>("Prefer", "return=representation,resolution=merge-duplicates"));
    return *this;
}

// The rows to remove are picked only by the filters added to the chain, so a chain without a
// filter names the whole table.
TableQuery& TableQuery::delete_()
{
    method_ = QStringLiteral("DELETE");
    headers_.append(std::pair<QByteArray, QByteArray>("Prefer", "return=representation"));
    return *this;
}

TableQuery& TableQuery::eq(const QString& column, const QString& value)
{
    // The operator goes in front of the raw value. begin() does the percent-encoding, so a value
    // encoded here would be encoded twice.
    query_.append({column, QStringLiteral("eq.") + value});
    return *this;
}

TableQuery& TableQuery::ilike(const QString& column, const QString& pattern)
{
    query_.append({column, QStringLiteral("ilike.") + pattern});
    return *this;
}

TableQuery& TableQuery::in_(const QString& column, const QStringList& values)
{
    query_.append({column, QStringLiteral("in.") + in_filter_value(values)});
    return *this;
}

TableQuery& TableQuery::order(const QString& column, bool descending)
{
    // Sort keys are collected apart from query_ because PostgREST takes them in one parameter:
    // order("a") and then order("b", true) send order=a.asc,b.desc.
    order_.append(column + (descending ? QLatin1String(".desc") : QLatin1String(".asc")));
    return *this;
}

TableQuery& TableQuery::limit(int n)
{
    query_.append({QStringLiteral("limit"), QString::number(n)});
    return *this;
}

TableQuery& TableQuery::single()
{
    // Handled by the server: execute() asks for the object form, which PostgREST refuses unless
    // exactly one row matches. maybe_single() instead counts the rows after the answer arrives.
    rows_ = Rows::single;
    return *this;
}

TableQuery& TableQuery::maybe_single()
{
    rows_ = Rows::maybe_single;
    return *this;
}

TableQuery& TableQuery::watched_as(const QString& what)
{
    what_ = what;
    return *this;
}

Json TableQuery::execute()
{
    BackendClient::Call call;
    call.what = what_;
    call.method = method_;
    call.path = QStringLiteral("/rest/v1/") + table_;
    call.query = query_;
    if (!order_.isEmpty())
        call.query.append({QStringLiteral("order"), order_.join(QLatin1Char(','))});
    // By default dump() throws on text that is not valid UTF-8; the replace handler puts a
    // substitute character there and the request still goes out.
    if (body_)
        call.payload = QByteArray::fromStdString(body_->dump(-1, ' ', false, Json::error_handler_t::replace));
    call.headers = headers_;
    // begin() sets its own Accept first and the call's headers afterwards, so this value replaces
    // the plain JSON one.
    if (rows_ == Rows::single)
        call.headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/vnd.pgrst.object+json"));
    const BackendClient::Reply reply = client_.send(call);
    // An empty body is not valid JSON and parse_answer() would throw on it, so it is turned into
    // null beforehand.
    Json data = reply.body.trimmed().isEmpty() ? Json() : parse_answer(reply.body);
    if (data.is_null() && method_ != QLatin1String("GET"))
        return Json::array();
    if (rows_ == Rows::single) {
        if (!data.is_object())
            throw unreadable();
        return data;
    }
    if (!data.is_array())
        throw unreadable();
    if (rows_ == Rows::many)
        return data;
    // Asked as a list, so that no row is an empty list and not an error.
    if (data.size() > 1)
        throw BackendError(QStringLiteral("Cannot coerce the result to a single JSON object"), 406,
                           QStringLiteral("PGRST116"),
                           QStringLiteral("The result contains %1 rows").arg(qsizetype(data.size())));
    return data.empty() ? Json() : data.front();
}

// ---- Storage ----

QString StorageBucket::object_path(const QString& path) const
{
    return QStringLiteral("/storage/v1/object/") + bucket_ + QLatin1Char('/') + checked_object_name(path);
}

void StorageBucket::upload(const QString& path, const QByteArray& bytes, const QString& content_type,
                           const QString& what)
{
    BackendClient::Call call;
    call.what = what;
    call.service = BackendClient::Service::storage;
    call.method = QStringLiteral("POST");
    call.path = object_path(path);
    call.payload = bytes;
    call.content_type = content_type.toUtf8();
    // With upsert off, Storage refuses a name that is already taken instead of overwriting the
    // object.
    call.headers.append(std::pair<QByteArray, QByteArray>("x-upsert", "false"));
    call.headers.append(std::pair<QByteArray, QByteArray>("cache-control", "max-age=3600"));
    client_.send(call);
}

namespace {

BackendClient::Call download_call(const QString& object_path, qint64 max_bytes, const QString& what = QString())
{
    BackendClient::Call call;
    call.what = what;
    call.service = BackendClient::Service::storage;
    call.path = object_path;
    call.max_bytes = max_bytes;
    call.keeps_pace = true;
    return call;
}

} // namespace

QByteArray StorageBucket::download(const QString& path, qint64 max_bytes, const QString& what)
{
    return client_.send(download_call(object_path(path), max_bytes, what)).body;
}

std::function<void()> StorageBucket::start_download(
    const QString& path, qint64 max_bytes, std::function<void(const QByteArray* bytes, const BackendError* error)> done,
    std::function<void(qint64 done, qint64 total)> progressed)
{
    return client_.start(
        download_call(object_path(path), max_bytes),
        [done = std::move(done)](const BackendClient::Reply* answer, const BackendError* error) {
            done(answer ? &answer->body : nullptr, error);
        },
        std::move(progressed));
}

namespace {

BackendClient::Call removal_call(const QString& bucket, const QStringList& paths)
{
    Json prefixes = Json::array();
    for (const QString& p : paths)
        prefixes.push_back(checked_object_name(p).toStdString());
    BackendClient::Call call;
    call.service = BackendClient::Service::storage;
    call.method = QStringLiteral("DELETE");
    call.path = QStringLiteral("/storage/v1/object/") + bucket;
    call.payload = QByteArray::fromStdString(Json{{"prefixes", prefixes}}.dump());
    return call;
}

// Removes the object again, delay_ms from now and then ever less often until the end, unless an
// answer shows that it had appeared (its upload has then ended on the server and was undone).
void remove_when_it_appears(BackendClient& client, const QString& bucket, const QString& path, qint64 started,
                            qint64 until, int delay_ms)
{
    if (now_ms() + delay_ms > until)
        return;
    client.after(delay_ms, [&client, bucket, path, started, until, delay_ms] {
        auto again = [&client, bucket, path, started, until, delay_ms](const BackendClient::Reply* answer,
                                                                       const BackendError*) {
            const Json removed = answer ? parse_json(answer->body) : Json();
            if (removed.is_array() && !removed.empty())
                return;
            // Often while its rest is most likely under way, then less and less.
            const int next = now_ms() - started < 5000 ? delay_ms : std::min(2 * delay_ms, 30000);
            remove_when_it_appears(client, bucket, path, started, until, next);
        };
        try {
            client.start(removal_call(bucket, {path}), again);
        } catch (const std::exception&) {
            // The sign-in ended: nothing more can be removed.
        }
    });
}

} // namespace

void StorageBucket::remove(const QStringList& paths)
{
    client_.send(removal_call(bucket_, paths));
}

void StorageBucket::remove_unfinished_upload(const QString& path, qint64 size)
{
    remove({path});
    // What the system took of the upload before its connection closed still reaches the server,
    // which may store the object after this removal: it is removed again once it appears, for as
    // long as those bytes may take.
    const qint64 now = now_ms();
    remove_when_it_appears(client_, bucket_, path, now, now + 2 * buffer_drain_ms(size) + 5000, 500);
}

// ---- BackendClient ----

BackendClient::BackendClient(const QString& url, const QString& key)
    : url_(url), key_(key), network_(std::make_unique<QNetworkAccessManager>())
{
    // Parsed only for the check; url_ keeps the text. Request paths are appended to that text, so
    // a query or fragment in it would swallow them.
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

// Defined here because the header only forward-declares QNetworkAccessManager, and destroying the
// unique_ptr needs the complete type.
BackendClient::~BackendClient() = default;

void BackendClient::after(int ms, std::function<void()> what)
{
    QTimer::singleShot(ms, network_.get(), std::move(what));
}

QByteArray BackendClient::base_address() const
{
    if (!loopback_port)
        return url_.toUtf8();
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(loopback_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(*loopback_port)
        .toUtf8();
}

std::function<void()> BackendClient::start(const Call& call, Done done, Progressed progressed)
{
    return begin(call, [done = std::move(done)](const Reply* answer, std::exception_ptr failed) {
        if (!failed) {
            done(answer, nullptr);
            return;
        }
        try {
            std::rethrow_exception(failed);
        } catch (const BackendError& e) {
            done(nullptr, &e);
        } catch (const std::exception& e) {
            const BackendError other(error_text(e));
            done(nullptr, &other);
        }
    }, std::move(progressed));
}

std::function<void()> BackendClient::begin(const Call& call, Ended ended, Progressed progressed)
{
    if (session_ && !call.public_key_only)
        keep_session_fresh(true);
    QByteArray address = base_address() + QUrl::toPercentEncoding(call.path, "/");
    for (qsizetype i = 0; i < call.query.size(); ++i)
        address += (i == 0 ? "?" : "&") + percent(call.query[i].first) + '=' + percent(call.query[i].second);
    QNetworkRequest req(QUrl::fromEncoded(address, QUrl::StrictMode));
    req.setRawHeader("apikey", key_.toUtf8());
    const QString bearer = session_ && !call.public_key_only ? session_->access_token : key_;
    req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    req.setRawHeader("Accept", "application/json");
    if (call.service == Service::auth)
        req.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    if (call.payload)
        req.setHeader(QNetworkRequest::ContentTypeHeader, call.content_type);
    for (const auto& [name, value] : call.headers)
        req.setRawHeader(name, value);
    // Only a read may go out twice; a write without a body gets an empty one that can't either.
    const bool write = call.method != QLatin1String("GET") && call.method != QLatin1String("HEAD");
    QNetworkReply* reply = nullptr;
    if (write) {
        auto* body = new SentOnce(call.payload.value_or(QByteArray()));
        req.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        // Over HTTP/1.1, where a body that can't rewind is known to end the call instead.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        reply = network_->sendCustomRequest(req, call.method.toLatin1(), body);
        body->setParent(reply);
    } else {
        reply = call.payload ? network_->sendCustomRequest(req, call.method.toLatin1(), *call.payload)
                             : network_->sendCustomRequest(req, call.method.toLatin1());
    }

    // Memory stays bounded whatever the backend sends: the answer is taken as it comes and
    // dropped as soon as it passes the bound.
    enum class End { open, stalled, silent, too_long, cancelled };
    struct Transfer {
        qint64 max_bytes = 0;
        End end = End::open;
        bool ended = false;
        QByteArray body;
    };
    auto transfer = std::make_shared<Transfer>();
    transfer->max_bytes = call.max_bytes >= 0 ? call.max_bytes : MAX_ANSWER_BYTES;
    // The client's own links to the reply, cut when the call ends. Qt's links to it stay: its
    // abort reaches the network thread, and so closes the connection, through one of them.
    auto links = std::make_shared<QList<QMetaObject::Connection>>();
    reply->setReadBufferSize(1024 * 1024);
    auto stop = [reply, transfer](End why) {
        if (transfer->end == End::open)
            transfer->end = why;
        reply->abort();
    };
    auto take = [reply, transfer, stop] {
        Transfer& t = *transfer;
        if (t.end != End::open)
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        t.body += reply->read(t.max_bytes + 1 - t.body.size());
        if (t.body.size() > t.max_bytes || announced > t.max_bytes) {
            t.body.clear();
            stop(End::too_long);
        }
    };
    // The stall limit counts from the last byte that moved either way, not from the start.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    links->append(QObject::connect(stall, &QTimer::timeout, reply, [stop] { stop(End::stalled); }));
    const int stall_ms = stall_limit_ms_;
    auto moved = [stall, stall_ms](qint64 extra_ms) {
        stall->start(int(std::min<qint64>(INT_MAX, stall_ms + extra_ms)));
    };
    // A time bound ends the request whether or not bytes move.
    auto* bound = new QTimer(reply);
    bound->setSingleShot(true);
    links->append(QObject::connect(bound, &QTimer::timeout, reply, [stop] { stop(End::silent); }));
    const int bound_ms = bound_ ? bound_->second : 0;

    const Service service = call.service;
    const bool uploading = bool(call.payload);
    auto finish = [reply, transfer, links, take, stall, bound, stall_ms, bound_ms, service,
                   ended = std::move(ended)] {
        Transfer& t = *transfer;
        if (t.ended)
            return;
        t.ended = true;
        stall->stop();
        bound->stop();
        if (reply->isOpen())
            take();
        Reply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = std::exchange(t.body, QByteArray());
        const QNetworkReply::NetworkError network_error = reply->error();
        const QString network_text = reply->errorString();
        const bool versioned = reply->hasRawHeader("X-Supabase-Api-Version");
        const QByteArray code_header = reply->rawHeader("x-sb-error-code");
        for (const QMetaObject::Connection& link : std::as_const(*links))
            QObject::disconnect(link);
        reply->deleteLater();
        std::exception_ptr failed;
        switch (t.end) {
        case End::stalled:
            failed = std::make_exception_ptr(BackendError(stalled_text(stall_ms)));
            break;
        case End::silent:
            failed = std::make_exception_ptr(BackendError(silent_text(bound_ms)));
            break;
        case End::cancelled:
            failed = std::make_exception_ptr(TransferCancelled(QStringLiteral("The transfer was cancelled.")));
            break;
        case End::too_long:
            failed = std::make_exception_ptr(BackendError(
                QStringLiteral("The backend's answer is larger than %1 bytes.").arg(t.max_bytes), answer.status));
            break;
        case End::open:
            if (answer.status >= 300)
                failed = std::make_exception_ptr(
                    failure(service, answer.status, answer.body, versioned, code_header, network_text));
            else if (network_error == QNetworkReply::ContentReSendError ||
                     (network_error == QNetworkReply::RemoteHostClosedError && answer.status == 0))
                failed = std::make_exception_ptr(BackendError(unreachable_text(CLOSED_UNANSWERED)));
            else if (network_error != QNetworkReply::NoError || answer.status == 0)
                failed = std::make_exception_ptr(failure(service, 0, {}, false, {}, network_text));
            break;
        }
        ended(failed ? nullptr : &answer, failed);
    };
    links->append(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [moved, take] {
        moved(0);
        take();
    }));
    links->append(QObject::connect(reply, &QNetworkReply::readyRead, reply, [moved, take] {
        moved(0);
        take();
    }));
    links->append(QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                                   [moved, progressed, uploading](qint64 sent, qint64 of) {
                                       moved(of > 0 && sent == of ? buffer_drain_ms(of) : 0);
                                       if (uploading && progressed)
                                           progressed(sent, of);
                                   }));
    links->append(QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                                   [moved, progressed, uploading](qint64 received, qint64 of) {
                                       moved(0);
                                       if (!uploading && progressed)
                                           progressed(received, of);
                                   }));
    if (call.keeps_pace)
        watch_pace(reply, floor_bytes_per_second_, floor_window_ms_, *links, [stop] { stop(End::stalled); });
    links->append(QObject::connect(reply, &QNetworkReply::finished, reply, finish));
    moved(0);
    if (bound_)
        bound->start(int(std::max<qint64>(0, bound_->first - now_ms())));
    if (reply->isFinished())
        QMetaObject::invokeMethod(reply, finish, Qt::QueuedConnection);
    QPointer<QNetworkReply> alive(reply);
    return [alive, stop] {
        if (alive)
            stop(End::cancelled);
    };
}

void NestedWait::run(const std::function<bool()>& ended, const std::function<bool()>& take_input,
                     const std::function<void()>& cancel)
{
    while (!ended()) {
        woken_ = false;
        loop_.exec(take_input() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (ended() || woken_)
            continue;
        // Left from outside: the application is quitting. It ends as cancelled, without waiting
        // for the network.
        cancel();
        while (!ended())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

BackendClient::Reply BackendClient::send(const Call& call)
{
    std::optional<Reply> answer;
    std::exception_ptr failed;
    bool ended = false;
    NestedWait wait;
    // A long transfer gets its watch after the progress delay; from then on the wait takes user
    // input, which the watch's modal dialog keeps to itself.
    qint64 done = 0;
    qint64 total = -1;
    bool awaiting = false; // the whole body is sent: only the answer is left
    std::unique_ptr<TransferWatch> watch;
    auto show = [&] {
        if (watch && awaiting)
            watch->awaiting_answer(total);
        else if (watch)
            watch->progress(done, total);
    };
    const std::function<void()> cancel = begin(
        call,
        [&](const Reply* reply, std::exception_ptr error) {
            if (reply)
                answer = *reply;
            failed = error;
            ended = true;
            wait.quit();
        },
        [&](qint64 bytes, qint64 of) {
            if (call.payload && of <= 0)
                return; // an upload's closing report, which names no total
            done = bytes;
            total = of;
            awaiting = call.payload && bytes == of;
            show();
        });
    QTimer watch_delay;
    watch_delay.setSingleShot(true);
    QObject::connect(&watch_delay, &QTimer::timeout, wait.loop(), [&] {
        watch = watcher_(call.what, cancel);
        show();
        wait.wake();
    });
    if (!call.what.isEmpty() && watcher_)
        watch_delay.start(progress_delay_ms_);
    wait.run([&] { return ended; }, [&] { return watch || input_while_waiting_; }, cancel);
    watch_delay.stop();
    watch.reset();
    if (failed)
        std::rethrow_exception(failed);
    return std::move(*answer);
}

BackendClient::Reply BackendClient::auth_post(const QString& path, const QString& grant, const Json& body)
{
    Call call;
    call.service = Service::auth;
    call.method = QStringLiteral("POST");
    call.path = path;
    if (!grant.isEmpty())
        call.query.append({QStringLiteral("grant_type"), grant});
    call.payload = QByteArray::fromStdString(body.dump());
    call.content_type = "application/json;charset=UTF-8";
    // Also keeps begin() from checking the session: the renewal itself comes through here and
    // would otherwise call itself without end.
    call.public_key_only = true;
    return send(call);
}

AuthAnswer BackendClient::take_auth_answer(const Reply& reply)
{
    const Json parsed = parse_answer(reply.body);
    if (!parsed.is_object())
        throw unreadable();
    AuthAnswer answer;
    const QString access = json_text(parsed, "access_token");
    // A session needs both tokens: one without the refresh token could never be renewed.
    if (access.isEmpty() || json_text(parsed, "refresh_token").isEmpty()) {
        // No session: the answer is the user who still has to confirm the address.
        answer.user = parsed.contains("user") ? parsed["user"] : parsed;
        return answer;
    }
    BackendSession session;
    session.access_token = access;
    session.refresh_token = json_text(parsed, "refresh_token");
    session.expires_at = session_expiry(parsed.contains("expires_in") ? parsed["expires_in"] : Json(), now_seconds());
    if (parsed.contains("user") && parsed["user"].is_object())
        session.user = parsed["user"];
    answer.user = session.user;
    answer.session = session;
    // The stored session is replaced only once the new one is complete, so a failed or sessionless
    // answer leaves the earlier one in place.
    session_ = session;
    return answer;
}

AuthAnswer BackendClient::sign_up(const QString& email, const QString& password)
{
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}, {"data", Json::object()}};
    return take_auth_answer(auth_post(QStringLiteral("/auth/v1/signup"), {}, body));
}

namespace {

// A sign-in that answered without a session did not sign anybody in.
AuthAnswer with_session(AuthAnswer answer)
{
    if (!answer.session)
        throw BackendError(QStringLiteral("The backend's answer to the sign-in holds no session."));
    return answer;
}

} // namespace

AuthAnswer BackendClient::sign_in_with_password(const QString& email, const QString& password)
{
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}};
    return with_session(
        take_auth_answer(auth_post(QStringLiteral("/auth/v1/token"), QStringLiteral("password"), body)));
}

AuthAnswer BackendClient::refresh_session(const QString& refresh_token)
{
    const Json body = {{"refresh_token", refresh_token.toStdString()}};
    AuthAnswer answer =
        take_auth_answer(auth_post(QStringLiteral("/auth/v1/token"), QStringLiteral("refresh_token"), body));
    // This error has status 0, which auth_refused() does not count as a refusal, so
    // keep_session_fresh() keeps the old session for a later try.
    if (!answer.session || answer.session->refresh_token.isEmpty())
        throw BackendError(QStringLiteral("The backend returned no session for the refresh token."));
    return answer;
}

QString BackendClient::sign_in_with_oauth(const QString& provider, const QString& redirect_to)
{
    // Each call overwrites the previous key, so only the latest sign-in address can be completed.
    code_verifier_ = pkce_verifier();
    // Only the SHA-256 of the key goes into the address, as base64url without padding. The key
    // itself follows in the exchange, which lets the backend match the two.
    const QByteArray challenge = QCryptographicHash::hash(code_verifier_.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromUtf8(base_address() + "/auth/v1/authorize?provider=" + percent(provider) +
                             "&redirect_to=" + percent(redirect_to) + "&code_challenge=" + challenge +
                             "&code_challenge_method=s256");
}

AuthAnswer BackendClient::exchange_code_for_session(const QString& auth_code)
{
    // The proof key serves one exchange, whatever its outcome.
    const QString verifier = std::exchange(code_verifier_, QString());
    const Json body = {{"auth_code", auth_code.toStdString()}, {"code_verifier", verifier.toStdString()}};
    return with_session(take_auth_answer(auth_post(QStringLiteral("/auth/v1/token"), QStringLiteral("pkce"), body)));
}

void BackendClient::keep_session_fresh(bool tell)
{
    // With expires_at 1000, the token is left alone at 969 and renewed from 970 on. Without a
    // refresh token there is nothing to renew with, and the call goes on with the token it has.
    if (!session_ || session_->expires_at - RENEW_MARGIN > now_seconds() || session_->refresh_token.isEmpty())
        return;
    try {
        refresh_session(session_->refresh_token);
    } catch (const BackendError& e) {
        if (!auth_refused(e)) {
            // No answer, or none that could be used: the session stays for a later try, and a
            // token that still holds carries this call.
            if (session_->expires_at <= now_seconds())
                throw;
            return;
        }
        // The refresh token is spent or revoked: sending it again could never succeed.
        session_.reset();
        if (tell && ended_)
            ended_();
        throw SessionExpired(SIGN_IN_EXPIRED_TEXT, e.status(), e.code());
    }
    if (renewed_)
        renewed_();
}

Json BackendClient::get_user()
{
    if (!session_)
        return Json();
    Call call;
    call.service = Service::auth;
    call.path = QStringLiteral("/auth/v1/user");
    const Json user = parse_answer(send(call).body);
    if (!user.is_object() || !user.contains("id"))
        throw unreadable();
    // Tested again because send() ran an event loop, in which other code may have ended the
    // session.
    if (session_)
        session_->user = user;
    return user;
}

void BackendClient::sign_out()
{
    if (!session_)
        return;
    // The session goes whatever the backend answers: a failed request never keeps the user in.
    struct Drop {
        // A reference, so the destructor clears the client's own session on each way out, a
        // rethrow included. Until then the logout request can still use the token.
        std::optional<BackendSession>& session;
        ~Drop() { session.reset(); }
    } drop{session_};
    try {
        // Renews first so that the logout carries a token the backend accepts. With tell off, a
        // refusal at this step does not call the end listener; it arrives below as SessionExpired
        // with Auth's status.
        keep_session_fresh(false);
        Call call;
        call.service = Service::auth;
        call.method = QStringLiteral("POST");
        call.path = QStringLiteral("/auth/v1/logout");
        // The global scope ends all of the user's sessions, those on other devices included.
        call.query.append({QStringLiteral("scope"), QStringLiteral("global")});
        send(call);
    } catch (const BackendError& e) {
        // A session the backend no longer knows or no longer accepts is already signed out.
        if (e.status() != 400 && e.status() != 401 && e.status() != 403 && e.status() != 404)
            throw;
    }
}
