#pragma once
// A small blocking client for the hosted backend: its Auth interface, table requests through
// its REST interface and files in its Storage buckets. Every call runs on the calling
// (user-interface) thread and waits in a local event loop, user input held back, until the
// answer comes or the connection stalls. Failures raise BackendError with a text the user can
// read.

#include "gamefiles/errors.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

// A failed backend call. text() is the backend's own message (or a plain text naming the
// status); the other fields let callers tell one failure from another.
class BackendError : public UserError {
public:
    explicit BackendError(const QString& text, int status = 0, QString code = {}, QString details = {},
                          QString hint = {})
        : UserError(text), status_(status), code_(std::move(code)), details_(std::move(details)),
          hint_(std::move(hint))
    {
    }
    // The HTTP status (for Storage the status its body names), 0 when no answer came.
    int status() const { return status_; }
    // Auth's error code, PostgREST's code (e.g. "23505"), Storage's error (e.g. "Bucket not found").
    QString code() const { return code_; }
    QString details() const { return details_; }
    QString hint() const { return hint_; }

private:
    int status_;
    QString code_;
    QString details_;
    QString hint_;
};

// The backend refused to renew the session (its refresh token is spent or revoked): the sign-in
// is over and the client has dropped it.
class SessionExpired : public BackendError {
public:
    using BackendError::BackendError;
};

// The player cancelled a transfer in its progress dialog.
class TransferCancelled : public BackendError {
public:
    using BackendError::BackendError;
};

// Whether Auth refused a token, as opposed to giving no answer or none that could be used: a
// client error other than a time-out or a rate limit.
bool auth_refused(const BackendError& e);

// A failure the window has nothing more to say about: the player cancelled it, or the sign-in
// ended and the window said so once.
bool told_already(const std::exception& e);

// The texts of a server that can't be reached, stalls or stays silent.
QString unreachable_text(const QString& network_text);
QString stalled_text(int stall_limit_ms);
QString silent_text(int limit_ms);

// What a refused renewal tells the player.
extern const QString SIGN_IN_EXPIRED_TEXT;

// One long transfer as the player sees it, made once it has run for the progress delay.
class TransferWatch {
public:
    virtual ~TransferWatch() = default;
    // Bytes moved so far and the total (-1 while the total is unknown).
    virtual void progress(qint64 done, qint64 total) = 0;
    // An upload's whole body (sent bytes) is with the system: the server's answer is awaited.
    virtual void awaiting_answer(qint64 sent) { progress(sent, sent); }
};
// Makes the watch of a transfer; calling cancel ends the transfer.
using TransferWatcher =
    std::function<std::unique_ptr<TransferWatch>(const QString& what, std::function<void()> cancel)>;

// A blocking wait on this thread, in a nested event loop, until what it waits for has ended.
// When the application quits, every event loop returns at once and none runs any more: a wait
// left that way cancels what it waits for and processes events until the end, so the program
// can exit.
class NestedWait {
public:
    // The loop, as the context of what leaves it.
    QEventLoop* loop() { return &loop_; }
    // Leaves the loop once what is waited for has ended.
    void quit() { loop_.quit(); }
    // Leaves the loop for the waiter to look again (a watch just made takes input from then on).
    void wake()
    {
        woken_ = true;
        loop_.quit();
    }
    // Runs the loop until ended(), taking user input while take_input().
    void run(const std::function<bool()>& ended, const std::function<bool()>& take_input,
             const std::function<void()>& cancel);

private:
    QEventLoop loop_;
    bool woken_ = false;
};

// The signed-in session. The tokens live in memory only and are never logged or shown.
struct BackendSession {
    QString access_token;
    QString refresh_token;
    qint64 expires_at = 0; // seconds since the epoch, by this machine's clock
    nlohmann::ordered_json user = nlohmann::ordered_json::object();
};

// What sign-up, sign-in and a refresh answer.
struct AuthAnswer {
    std::optional<BackendSession> session; // none while the address awaits confirmation
    nlohmann::ordered_json user;           // null when the answer names none
};

class BackendClient;

// One table request, built step by step and sent by execute().
class TableQuery {
public:
    TableQuery(BackendClient& client, QString table);

    TableQuery& select(const QString& columns);
    TableQuery& insert(nlohmann::ordered_json row_or_rows);
    TableQuery& upsert(nlohmann::ordered_json row, const QString& on_conflict);
    TableQuery& delete_();
    TableQuery& eq(const QString& column, const QString& value);
    // Case-insensitive pattern; "%" and "_" keep their meaning and are sent as given.
    TableQuery& ilike(const QString& column, const QString& pattern);
    TableQuery& in_(const QString& column, const QStringList& values);
    TableQuery& order(const QString& column, bool descending = false);
    TableQuery& limit(int n);
    // Exactly one row, else an error.
    TableQuery& single();
    // At most one row: no row is no error, the answer's data is then null.
    TableQuery& maybe_single();
    // The request is a step of a transfer the player watches (its progress dialog's name).
    TableQuery& watched_as(const QString& what);
    // The rows (an array), or the one row (an object) or null for a single-row request.
    // Writes answer with the rows they wrote or removed.
    nlohmann::ordered_json execute();

private:
    enum class Rows { many, single, maybe_single };
    BackendClient& client_;
    QString table_;
    QString method_ = QStringLiteral("GET");
    QList<std::pair<QString, QString>> query_;
    QStringList order_;
    std::optional<nlohmann::ordered_json> body_;
    QList<std::pair<QByteArray, QByteArray>> headers_;
    Rows rows_ = Rows::many;
    QString what_;
};

// One Storage bucket. An object name with a "." or ".." segment is refused (BackendError) before
// anything is sent.
class StorageBucket {
public:
    StorageBucket(BackendClient& client, QString bucket) : client_(client), bucket_(std::move(bucket)) {}
    // what names the transfer in its progress dialog.
    void upload(const QString& path, const QByteArray& bytes, const QString& content_type,
                const QString& what = QString());
    // The stored bytes; an object larger than max_bytes is an error, ended as soon as that shows.
    QByteArray download(const QString& path, qint64 max_bytes, const QString& what = QString());
    // The same download, started at once to run beside others (BackendClient::start): done runs
    // later on this thread with the bytes or the error, progressed as bytes arrive. The answer
    // cancels it.
    std::function<void()> start_download(const QString& path, qint64 max_bytes,
                                         std::function<void(const QByteArray* bytes, const BackendError* error)> done,
                                         std::function<void(qint64 done, qint64 total)> progressed = {});
    void remove(const QStringList& paths);
    // Removes the object of an upload that ended without an answer (cancelled, stalled, cut),
    // size bytes long: now, and again later should the rest of it still arrive and be stored.
    void remove_unfinished_upload(const QString& path, qint64 size);

private:
    QString object_path(const QString& path) const;
    BackendClient& client_;
    QString bucket_;
};

class StorageApi {
public:
    explicit StorageApi(BackendClient& client) : client_(client) {}
    StorageBucket from_(const QString& bucket) { return StorageBucket(client_, bucket); }

private:
    BackendClient& client_;
};

class BackendClient {
public:
    // Raises BackendError when the address is not a usable web address.
    BackendClient(const QString& url, const QString& key);
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    QString url() const { return url_; }
    // A request fails once nothing was sent or received for this long.
    void set_stall_limit_ms(int ms) { stall_limit_ms_ = ms; }
    int stall_limit_ms() const { return stall_limit_ms_; }
    // Tests only: a download that moves fewer than bytes_per_second on average over window_ms
    // fails like a stall (usually 4 KB/s over 30 s).
    void set_download_floor_for_test(qint64 bytes_per_second, int window_ms)
    {
        floor_bytes_per_second_ = bytes_per_second;
        floor_window_ms_ = window_ms;
    }
    // A named transfer still running after this long gets its watch.
    void set_progress_delay_ms(int ms) { progress_delay_ms_ = ms; }
    void set_transfer_watcher(TransferWatcher watcher) { watcher_ = std::move(watcher); }
    // For transfers run beside each other, which make their watch themselves.
    const TransferWatcher& transfer_watcher() const { return watcher_; }
    int progress_delay_ms() const { return progress_delay_ms_; }
    // Called after the client renewed the session on its own, before the call that needed it.
    void set_renewal_listener(std::function<void()> listener) { renewed_ = std::move(listener); }
    // Called once the backend refused to renew the session, after the client dropped it and
    // before the call that needed it fails with SessionExpired.
    void set_session_end_listener(std::function<void()> listener) { ended_ = std::move(listener); }
    // While true, the wait for an answer lets user input through (whoever sets it filters it).
    void set_input_while_waiting(bool on) { input_while_waiting_ = on; }

    // Every call made while this lives ends within ms (from its making), answered or not.
    class TimeBound {
    public:
        TimeBound(BackendClient& client, int ms);
        ~TimeBound();
        TimeBound(const TimeBound&) = delete;
        TimeBound& operator=(const TimeBound&) = delete;

    private:
        BackendClient& client_;
        std::optional<std::pair<qint64, int>> outer_;
    };

    // Auth.
    AuthAnswer sign_up(const QString& email, const QString& password);
    AuthAnswer sign_in_with_password(const QString& email, const QString& password);
    std::optional<BackendSession> get_session() const { return session_; }
    AuthAnswer refresh_session(const QString& refresh_token);
    // The signed-in user (with "id"), or null when there is no session.
    nlohmann::ordered_json get_user();
    // Ends the session on the backend; the session is dropped here whatever it answers.
    void sign_out();
    // The provider's sign-in address (the code flow with a proof key); the key is kept here
    // for exchange_code_for_session. No request is sent.
    QString sign_in_with_oauth(const QString& provider, const QString& redirect_to);
    AuthAnswer exchange_code_for_session(const QString& auth_code);

    // Database and files.
    TableQuery table(const QString& name) { return TableQuery(*this, name); }
    StorageApi storage() { return StorageApi(*this); }

    enum class Service { auth, rest, storage };
    struct Call {
        Service service = Service::rest;
        QString method = QStringLiteral("GET");
        QString path; // under the backend's address, starting with "/"
        QList<std::pair<QString, QString>> query; // sent percent-encoded
        std::optional<QByteArray> payload;        // with its content type
        QByteArray content_type = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool public_key_only = false; // Authorization carries the public key, never the session's token
        qint64 max_bytes = -1;        // a longer answer is an error (-1: the general bound of 16 MB)
        QString what;                 // a transfer the player may watch and cancel: its name
        bool keeps_pace = false;      // a download that stays below the client's floor fails like a stall
    };
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    // One request. A status of 300 or more, a network failure, a stall, the time bound or a
    // cancel raises.
    Reply send(const Call& call);
    // Starts one request and returns at once; done runs later on this thread, from its event
    // loop, with the answer or with the error send() would raise (never both); progressed with
    // the bytes moved in the request's main direction. Requests started this way run side by
    // side. Raises at once only when the session can't be renewed. The answer cancels it (done
    // then gets TransferCancelled's text).
    using Done = std::function<void(const Reply* answer, const BackendError* error)>;
    using Progressed = std::function<void(qint64 done, qint64 total)>;
    std::function<void()> start(const Call& call, Done done, Progressed progressed = {});
    // Runs what later on this thread, from its event loop, unless the client is gone by then.
    void after(int ms, std::function<void()> what);

private:
    // Starts one request: ended runs once, later, with the answer or the failure (with its own
    // type); progressed as for start(). The answer is the way to cancel it.
    using Ended = std::function<void(const Reply* answer, std::exception_ptr failed)>;
    std::function<void()> begin(const Call& call, Ended ended, Progressed progressed);
    AuthAnswer take_auth_answer(const Reply& reply);
    Reply auth_post(const QString& path, const QString& grant, const nlohmann::ordered_json& body);
    // Renews the access token shortly before it runs out. A refusal ends the session (the end
    // listener is told when tell is set); a renewal without an answer keeps it, and the call
    // goes on with the token while that still holds.
    void keep_session_fresh(bool tell);
    QByteArray base_address() const;

    QString url_;
    QString key_;
    int stall_limit_ms_ = 30000;
    qint64 floor_bytes_per_second_ = 4 * 1024;
    int floor_window_ms_ = 30000;
    int progress_delay_ms_ = 1000;
    bool input_while_waiting_ = false;
    std::optional<std::pair<qint64, int>> bound_; // the time bound's end (ms since the epoch) and length
    std::optional<BackendSession> session_;
    QString code_verifier_;
    std::function<void()> renewed_;
    std::function<void()> ended_;
    TransferWatcher watcher_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// The expiry time of a session answer's "expires_in" (seconds): a value that is missing, not
// a number or out of any sane range counts as already expired.
qint64 session_expiry(const nlohmann::ordered_json& expires_in, qint64 now);

// The value of an in_() filter: each element quoted where PostgREST would misread it.
QString in_filter_value(const QStringList& values);

// Tests only: every client sends its requests to http://127.0.0.1:port (https:// with tls)
// instead of its own address (none puts the real addresses back). No setting a user can reach
// leads here, and certificates are checked as always.
void route_backends_to_loopback_for_test(std::optional<quint16> port, bool tls = false);
