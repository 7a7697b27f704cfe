#pragma once
// A small blocking client for the hosted backend: its Auth interface and table reads and
// upserts through its REST interface. Every call runs on the calling (user-interface) thread
// and waits in a local event loop, user input held back, until the answer or the time-out.
// Failures raise BackendError with a text the user can read.

#include "gamefiles/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

class QNetworkAccessManager;

class BackendError : public UserError {
public:
    using UserError::UserError;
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
    TableQuery& upsert(nlohmann::ordered_json row, const QString& on_conflict);
    TableQuery& eq(const QString& column, const QString& value);
    // Exactly one row, else an error.
    TableQuery& single();
    // At most one row: no row is no error, the answer's data is then null.
    TableQuery& maybe_single();
    // The rows (an array), or the one row (an object) or null for a single-row request.
    nlohmann::ordered_json execute();

private:
    enum class Rows { many, single, maybe_single };
    BackendClient& client_;
    QString table_;
    QString method_ = QStringLiteral("GET");
    QList<std::pair<QString, QString>> query_;
    std::optional<nlohmann::ordered_json> body_;
    QList<std::pair<QByteArray, QByteArray>> headers_;
    Rows rows_ = Rows::many;
};

class BackendClient {
public:
    // Raises BackendError when the address is not a usable web address.
    BackendClient(const QString& url, const QString& key);
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    QString url() const { return url_; }
    void set_timeout_ms(int ms) { timeout_ms_ = ms; }

    // Auth.
    AuthAnswer sign_up(const QString& email, const QString& password);
    AuthAnswer sign_in_with_password(const QString& email, const QString& password);
    std::optional<BackendSession> get_session() const { return session_; }
    AuthAnswer refresh_session(const QString& refresh_token);
    // The signed-in user (with "id"), or null when there is no session.
    nlohmann::ordered_json get_user();
    // Ends the session on the backend; the session is dropped here whatever it answers.
    void sign_out();

    // Database.
    TableQuery table(const QString& name) { return TableQuery(*this, name); }

    struct Reply {
        int status = 0;
        QByteArray body;
    };
    // One request under the backend's address. path starts with "/"; query pairs are sent
    // percent-encoded. A status of 400 or more, a network failure or the time-out raises.
    Reply request(const QString& method, const QString& path, const QList<std::pair<QString, QString>>& query,
                  const std::optional<nlohmann::ordered_json>& body,
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {});

private:
    AuthAnswer take_auth_answer(const Reply& reply);
    // Renews the access token shortly before it runs out.
    void keep_session_fresh();

    QString url_;
    QString key_;
    int timeout_ms_ = 30000;
    std::optional<BackendSession> session_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// Tests only: every client sends its requests to http://127.0.0.1:port instead of its own
// address (none puts the real addresses back). No setting a user can reach leads here.
void route_backends_to_loopback_for_test(std::optional<quint16> port);
