#pragma once
// A stand-in for the hosted backend on 127.0.0.1 (a free port), speaking the same HTTP as its
// Auth and REST interfaces for what the account needs: sign-up, the two token grants, the
// current user, sign-out and the profiles table. It runs on the test's thread; the client's
// blocking calls serve it from their own event loop.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <nlohmann/json.hpp>
#include <optional>

class QTcpSocket;

class BackendStandIn : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit BackendStandIn(QString key = QStringLiteral("sb_publishable_standin0000000000000000000000000"));
    quint16 port() const { return server_.serverPort(); }
    // Stops listening: later requests find nobody.
    void close() { server_.close(); }

    struct Request {
        QString method;
        QString path;                            // decoded
        QList<std::pair<QString, QString>> query; // decoded, in order
        QHash<QByteArray, QByteArray> headers;   // names in lower case
        Json body;                               // null when there was none
        QString query_value(const QString& name) const;
    };
    QList<Request> requests;
    // The requests to this path, in order.
    QList<Request> requests_to(const QString& path) const;

    QString key;
    bool confirm_email = false; // sign-up answers with the user alone, no session
    int expires_in = 3600;
    bool silent = false;        // reads requests and never answers
    // Answers the next request to this path with this status and body instead.
    void fail_next(const QString& path, int status, const QByteArray& body);

    struct User {
        QString id;
        QString email;
        QString password;
    };
    QList<User> users;
    QString add_user(const QString& email, const QString& password);
    // A fresh refresh token for the user, as a sign-in would give.
    QString issue_refresh_token(const QString& user_id);
    QHash<QString, QString> refresh_tokens; // token to user id
    QSet<QString> spent_tokens;
    QHash<QString, QString> access_tokens;  // token to user id
    QMap<QString, Json> profiles;           // id to row

private:
    void serve(QTcpSocket* socket);
    std::pair<int, Json> answer(const Request& request);
    std::pair<int, Json> session_for(const QString& user_id);
    Json user_json(const User& user) const;
    const User* bearer_user(const Request& request) const;

    QHash<QTcpSocket*, QByteArray> buffers_;
    QMap<QString, std::pair<int, QByteArray>> failures_;
    int serial_ = 0;
    QTcpServer server_; // last: its sockets go before the state they use
};
