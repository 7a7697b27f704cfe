#include "account/backend.h"
#include "backend_standin.h"

#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

// The backend client against the local stand-in: what it sends and how it reads the answers.
class TestAccountBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<BackendClient> client;

    void sign_in()
    {
        backend->add_user(QStringLiteral("rider@example.com"), QStringLiteral("password1"));
        client->sign_in_with_password(QStringLiteral("rider@example.com"), QStringLiteral("password1"));
    }

    static QString failure_of(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const BackendError& e) {
            return e.text();
        }
        return QStringLiteral("(no failure)");
    }

private slots:
    void init()
    {
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        client = std::make_unique<BackendClient>(QStringLiteral("https://rigbay.test/"), backend->key);
    }

    void cleanup()
    {
        client.reset();
        route_backends_to_loopback_for_test(std::nullopt);
        backend.reset();
    }

    void sends_the_public_key_then_the_session_token()
    {
        sign_in();
        client->get_user();
        const auto& sign_in_request = backend->requests_to(QStringLiteral("/auth/v1/token")).at(0);
        QCOMPARE(sign_in_request.headers.value("apikey"), backend->key.toUtf8());
        QCOMPARE(sign_in_request.headers.value("authorization"), "Bearer " + backend->key.toUtf8());
        QCOMPARE(sign_in_request.query_value(QStringLiteral("grant_type")), QStringLiteral("password"));
        const auto& user_request = backend->requests_to(QStringLiteral("/auth/v1/user")).at(0);
        QCOMPARE(user_request.headers.value("apikey"), backend->key.toUtf8());
        QCOMPARE(user_request.headers.value("authorization"),
                 "Bearer " + client->get_session()->access_token.toUtf8());
        QVERIFY(client->get_session()->access_token.startsWith(QLatin1String("access-")));
    }

    void filter_values_arrive_as_one_value_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("query delimiters") << QStringLiteral("x&id=eq.other");
        QTest::newRow("plus and percent") << QStringLiteral("a+b%20c");
        QTest::newRow("space, hash and non-ASCII") << QStringLiteral("Ünal #1 🏁");
    }

    void filter_values_arrive_as_one_value()
    {
        QFETCH(QString, value);
        const Json rows = client->table(QStringLiteral("profiles"))
                              .select(QStringLiteral("id,gamertag"))
                              .eq(QStringLiteral("id"), value)
                              .execute();
        QVERIFY(rows.is_array());
        const auto request = backend->requests_to(QStringLiteral("/rest/v1/profiles")).at(0);
        QCOMPARE(request.query.size(), 2);
        QCOMPARE(request.query_value(QStringLiteral("select")), QStringLiteral("id,gamertag"));
        QCOMPARE(request.query_value(QStringLiteral("id")), QStringLiteral("eq.") + value);
    }

    void single_rows()
    {
        backend->profiles[QStringLiteral("u1")] = Json{{"id", "u1"}, {"gamertag", "Rider"}};
        auto query = [&](const QString& id) {
            return client->table(QStringLiteral("profiles")).select(QStringLiteral("gamertag")).eq(QStringLiteral("id"), id);
        };
        QCOMPARE(query(QStringLiteral("u1")).maybe_single().execute(), (Json{{"gamertag", "Rider"}}));
        QVERIFY(query(QStringLiteral("nobody")).maybe_single().execute().is_null());
        QCOMPARE(query(QStringLiteral("u1")).single().execute(), (Json{{"gamertag", "Rider"}}));
        QCOMPARE(failure_of([&] { query(QStringLiteral("nobody")).single().execute(); }),
                 QStringLiteral("JSON object requested, multiple (or no) rows returned"));
    }

    void upsert_names_its_conflict_column()
    {
        sign_in();
        const QString id = backend->users.first().id;
        const Json row = {{"id", id.toStdString()}, {"gamertag", "Rider"}};
        client->table(QStringLiteral("profiles")).upsert(row, QStringLiteral("id")).execute();
        const auto request = backend->requests_to(QStringLiteral("/rest/v1/profiles")).at(0);
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.query_value(QStringLiteral("on_conflict")), QStringLiteral("id"));
        QVERIFY(request.headers.value("prefer").contains("resolution=merge-duplicates"));
        QCOMPARE(request.body, row);
        QCOMPARE(backend->profiles.value(id), row);
    }

    void failures_carry_the_backends_words_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("auth msg") << 400 << QByteArray(R"({"code":400,"msg":"Email not confirmed"})")
                                  << QStringLiteral("Email not confirmed");
        QTest::newRow("rest message") << 404 << QByteArray(R"({"code":"42P01","message":"relation does not exist"})")
                                      << QStringLiteral("relation does not exist");
        QTest::newRow("oauth description") << 400
                                           << QByteArray(R"({"error":"invalid_grant","error_description":"Bad grant"})")
                                           << QStringLiteral("Bad grant");
        QTest::newRow("no JSON") << 502 << QByteArray("<html>Bad gateway</html>")
                                 << QStringLiteral("The backend answered with HTTP status 502.");
    }

    void failures_carry_the_backends_words()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        backend->fail_next(QStringLiteral("/auth/v1/token"), status, body);
        QCOMPARE(failure_of([&] { client->sign_in_with_password(QStringLiteral("a@b"), QStringLiteral("12345678")); }),
                 text);
        QVERIFY(!client->get_session());
    }

    void an_unreachable_or_silent_backend_ends_the_call()
    {
        backend->silent = true;
        client->set_timeout_ms(300);
        QVERIFY(failure_of([&] { client->sign_up(QStringLiteral("a@b"), QStringLiteral("12345678")); })
                    .startsWith(QLatin1String("The backend did not answer within")));
        backend->close();
        const QString refused = failure_of([&] { client->sign_up(QStringLiteral("a@b"), QStringLiteral("12345678")); });
        QVERIFY(!refused.isEmpty());
        QVERIFY(refused != QLatin1String("(no failure)"));
    }

    void an_expiring_access_token_is_renewed_first()
    {
        backend->expires_in = 0;
        sign_in();
        const QString first_refresh = client->get_session()->refresh_token;
        backend->expires_in = 3600;
        QCOMPARE(QString::fromStdString(client->get_user()["email"].get<std::string>()),
                 QStringLiteral("rider@example.com"));
        const auto grants = backend->requests_to(QStringLiteral("/auth/v1/token"));
        QCOMPARE(grants.size(), 2);
        QCOMPARE(grants[1].query_value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
        QCOMPARE(QString::fromStdString(grants[1].body["refresh_token"].get<std::string>()), first_refresh);
        QVERIFY(client->get_session()->refresh_token != first_refresh);
    }

    void a_spent_refresh_token_is_an_error()
    {
        backend->add_user(QStringLiteral("rider@example.com"), QStringLiteral("password1"));
        const QString token = backend->issue_refresh_token(backend->users.first().id);
        const AuthAnswer answer = client->refresh_session(token);
        QVERIFY(answer.session);
        QCOMPARE(client->get_session()->access_token, answer.session->access_token);
        QCOMPARE(failure_of([&] { client->refresh_session(token); }),
                 QStringLiteral("Invalid Refresh Token: Already Used"));
    }

    void sign_out_drops_the_session_whatever_the_answer()
    {
        sign_in();
        client->sign_out();
        QVERIFY(!client->get_session());
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/logout")).size(), 1);
        QVERIFY(client->get_user().is_null());

        client->sign_in_with_password(QStringLiteral("rider@example.com"), QStringLiteral("password1"));
        backend->fail_next(QStringLiteral("/auth/v1/logout"), 500, R"({"message":"down for maintenance"})");
        QCOMPARE(failure_of([&] { client->sign_out(); }), QStringLiteral("down for maintenance"));
        QVERIFY(!client->get_session());
    }

    void sign_up_without_a_session_names_the_user()
    {
        backend->confirm_email = true;
        const AuthAnswer answer = client->sign_up(QStringLiteral("new@example.com"), QStringLiteral("password1"));
        QVERIFY(!answer.session);
        QVERIFY(!client->get_session());
        QCOMPARE(QString::fromStdString(answer.user["email"].get<std::string>()), QStringLiteral("new@example.com"));
    }
};

QTEST_GUILESS_MAIN(TestAccountBackend)
#include "tst_account_backend.moc"
