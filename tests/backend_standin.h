#pragma once
// A stand-in for the hosted backend on 127.0.0.1 (a free port), speaking the same HTTP as its
// Auth, REST and Storage interfaces for everything Rigbay uses: sign-up, the password, refresh
// and code-exchange grants, the authorize redirect, the current user and sign-out; the tables
// profiles, community_setups, community_mods and profile_photos with the backend's access rules;
// the buckets "profile-photos" and "community-mods". State lives in memory; tests seed and read
// it directly. It runs on the test's thread; the client's blocking calls serve it from their own
// event loop.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSslConfiguration>
#include <QTcpServer>
#include <nlohmann/json.hpp>
#include <optional>

class QTcpSocket;

class BackendStandIn : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // port 0 picks a free one. With a TLS configuration (certificate and private key) it speaks
    // HTTPS only.
    static constexpr const char* DEFAULT_KEY = "sb_publishable_standin0000000000000000000000000";
    explicit BackendStandIn(QString key = QString::fromLatin1(DEFAULT_KEY),
                            quint16 port = 0, const std::optional<QSslConfiguration>& tls = std::nullopt);
    ~BackendStandIn() override;
    bool is_listening() const { return server_->isListening(); }
    QString listen_error() const { return server_->errorString(); }
    quint16 port() const { return server_->serverPort(); }
    QString address() const;
    // Stops listening: later requests find nobody.
    void close() { server_->close(); }
    // Stops listening and drops every open connection: the server is gone.
    void stop();

    // ---- the request log ----
    struct Request {
        QString method;
        QString path;                             // decoded
        QByteArray target;                        // the request line's target, as sent
        QList<std::pair<QString, QString>> query; // decoded, in order
        QHash<QByteArray, QByteArray> headers;    // names in lower case
        QByteArray raw;                           // the body's bytes
        Json body;                                // the body as JSON, null when there was none or it is no JSON
        int connection = -1;                      // its index in connections
        qint64 received_ms = 0;                   // when it was whole, by now_ms()
        QString query_value(const QString& name) const;
    };
    QList<Request> requests;
    // The requests to this path, in order.
    QList<Request> requests_to(const QString& path) const;

    // ---- the connections, as this server saw them, in the order they came ----
    struct Connection {
        qint64 opened_ms = 0;
        qint64 closed_ms = -1;    // -1 while it is open
        qint64 bytes_written = 0; // what went out into it (handed to the system)
    };
    QList<Connection> connections;
    // Milliseconds since the stand-in started: the clock of these records.
    qint64 now_ms() const { return clock_.elapsed(); }
    // The index in connections of the one that carried the last request to this path, or -1.
    int connection_of_last(const QString& path) const;

    // ---- behaviour switches ----
    QString key;
    bool confirm_email = false; // sign-up answers with the user alone, no session, until confirmed
    int expires_in = 3600;
    bool silent = false;        // reads requests and never answers
    int answer_delay_ms = 0;    // every answer waits this long, as over a slow link
    // The most requests that were received and not yet answered at one time.
    int most_waiting = 0;

    // ---- fault injection, per route (the path, optionally only for one method; a path ending
    // in "*" stands for every path that starts with what comes before it) ----
    struct Fault {
        QString method;           // empty: any method
        int status = 0;           // 0: the normal answer
        QByteArray body;          // the body sent with status
        QByteArray content_type = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers; // sent with status
        int delay_ms = 0;         // the answer (normal or not) waits this long
        bool drop = false;        // the connection closes without an answer
        bool cut = false;         // the answer stops half-way and the connection closes
        bool stall = false;       // the answer stops half-way and then nothing comes, the connection open
        qint64 bytes_per_second = 0; // a slow link: the request's body is read and the answer sent at this rate
        QByteArray raw;           // sent instead of any answer, as is; then the connection closes
        int times = 1;            // how many requests it hits; -1: all
        // A 200 answer of this many made-up bytes, written as fast as the connection takes them
        // (never held in memory whole).
        qint64 generated_bytes = 0;
        int byte_every_ms = 0;    // the answer's head at once, then its body one byte this often
        bool done_then_drop = false; // the request is carried out, then the connection closes unanswered
    };
    void inject(const QString& path, const Fault& fault);
    void clear_faults(const QString& path) { faults_.remove(path); }
    // Answers the next request to this path with this status and body instead.
    void fail_next(const QString& path, int status, const QByteArray& body);

    // ---- Auth state ----
    struct User {
        QString id;
        QString email;
        QString password;
        bool confirmed = true;
    };
    QList<User> users;
    QString add_user(const QString& email, const QString& password);
    // A fresh refresh token for the user, as a sign-in would give.
    QString issue_refresh_token(const QString& user_id);
    // A valid access token for the user (a session without the sign-in request).
    QString issue_access_token(const QString& user_id);
    QHash<QString, QString> refresh_tokens; // token to user id
    QSet<QString> spent_tokens;
    struct Access {
        QString user_id;
        qint64 expires_at = 0; // seconds since the epoch
    };
    QHash<QString, Access> access_tokens;

    // The user that the provider's sign-in (the authorize redirect) signs in; made on first use.
    QString oauth_email = QStringLiteral("discord.rider@example.com");
    // When set, the authorize redirect carries this error (e.g. "access_denied") instead of a code.
    QString oauth_error;
    QString oauth_error_description;
    struct Flow {
        QString challenge;
        QString method;
        QString user_id;
    };
    QHash<QString, Flow> flows; // code to the flow waiting for its exchange

    // ---- tables ----
    struct TableRule {
        QStringList columns;
        QString owner;               // rows are written and deleted only by the user this column names
        QStringList unique;          // besides "id"
        bool hide_private = false;   // rows with "is_public" false only reach their owner
    };
    QMap<QString, TableRule> rules;
    QMap<QString, Json> tables; // table name to its rows (an array)
    // Adds a row as the backend would store it (missing columns null, "id" and "created_at"
    // filled in when absent) and answers it.
    Json seed(const QString& table, Json row);
    // The first row whose column equals the value, or null.
    Json find_row(const QString& table, const QString& column, const Json& value) const;

    // ---- Storage ----
    struct StoredObject {
        QByteArray bytes;
        QByteArray content_type;
        QString owner;
    };
    struct Bucket {
        bool exists = true;          // false: the bucket is switched off ("Bucket not found")
        bool is_public = false;
        qint64 size_limit = -1;
        QStringList mime_types;      // empty: any
        QMap<QString, StoredObject> objects; // path to object
    };
    QMap<QString, Bucket> buckets;
    void put_object(const QString& bucket, const QString& path, const QByteArray& bytes,
                    const QByteArray& content_type, const QString& owner);

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray content_type = "application/json; charset=utf-8";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

private:
    void serve(QTcpSocket* socket);
    // The fault the next request to this route meets, without using it up.
    const Fault* next_fault(const QString& path, const QString& method) const;
    // The injection route that a request path meets: itself, else a matching "*" route.
    QString fault_route(const QString& path) const;
    // Reads this connection's bytes at the rate from now on (0: at once again).
    void throttle_reading(QTcpSocket* socket, qint64 bytes_per_second);
    // Sends the bytes at the rate, in steps of a hundredth of a second.
    void send_slowly(QTcpSocket* socket, const QByteArray& bytes, qint64 bytes_per_second);
    // Writes the head, then the body one byte every interval.
    void send_trickling(QTcpSocket* socket, const QByteArray& head, const QByteArray& body, int interval_ms);
    // Writes the head and then made-up bytes while the connection takes them.
    void send_generated(QTcpSocket* socket, const QByteArray& head, qint64 bytes);
    // Starts the record of a new connection.
    void record_connection(QTcpSocket* socket);
    void reply(QTcpSocket* socket, const Request& request);
    Answer answer(const Request& request);
    Answer auth(const Request& request);
    Answer rest(const Request& request);
    Answer storage(const Request& request);
    Answer session_for(const QString& user_id);
    Json user_json(const User& user) const;
    // The user whose valid access token the request carries; nullopt when it carries the public
    // key (anonymous); an empty id when the token is unknown or expired.
    std::optional<QString> bearer(const Request& request) const;
    Json complete_row(const QString& table, Json row);

    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QTcpSocket*, qint64> read_allowance_; // throttled connections: bytes they may read now
    QHash<QTcpSocket*, int> connection_of_;     // open connections: their index in connections
    QElapsedTimer clock_;
    int waiting_ = 0;
    QMap<QString, QList<Fault>> faults_;
    int serial_ = 0;
    bool tls_ = false;
    QTcpServer* server_; // owned by this object; its sockets go before the state they use
};
