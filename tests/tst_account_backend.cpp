#include "account/backend.h"
#include "backend_standin.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("password1");

// A caught BackendError copied into plain values, so that checks can run after the call has ended.
// The default values stand for a call that returned normally, so comparing text or code with an
// empty string also covers the case of no error, as sign_out_drops_the_session does.
struct Failure {
    bool failed = false;
    QString text;
    int status = 0;
    QString code;
    QString details;
};

// Runs the call and turns a thrown BackendError into a value. Exceptions of other types pass
// through and fail the test. Keep QCOMPARE and QVERIFY outside the callable: on failure they
// return from the function they stand in, which would be the lambda and not the test.
Failure failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const BackendError& e) {
        return {true, e.text(), e.status(), e.code(), e.details()};
    }
    return {};
}

// Gives an empty string for anything that is not a JSON string, including null, numbers and
// arrays, so a comparison fails cleanly where get would throw a type error.
QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Keeps the order of the rows, which lets the order tests compare whole lists. Each row must have
// an id key: the rows are const, and the const operator[] of nlohmann::json must not be given a
// missing key.
QStringList ids_of(const Json& rows)
{
    QStringList ids;
    for (const Json& row : rows)
        ids.append(text(row["id"]));
    return ids;
}

} // namespace

// The backend client against the local stand-in: what it sends and how it reads the answers.
class TestAccountBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<BackendClient> client;
    // Set by sign_in alone. Qt Test runs all functions on one object, so the value of an earlier
    // test stays here until the next sign_in; use it only after signing in within the same test.
    QString user_id;

    void sign_in()
    {
        user_id = backend->add_user(EMAIL, PASSWORD);
        client->sign_in_with_password(EMAIL, PASSWORD);
    }

    TableQuery table(const char* name) { return client->table(QString::fromLatin1(name)); }

    // The next watched transfer is cancelled as soon as its watch appears, after ms.
    void cancel_watches_after(int ms)
    {
        // A watch that ignores progress; the tests need only the cancel function that is handed
        // over together with the request for a watch.
        struct Unseen : TransferWatch {
            void progress(qint64, qint64) override {}
        };
        client->set_progress_delay_ms(ms);
        client->set_transfer_watcher([](const QString&, std::function<void()> cancel) {
            // The cancel is put off to the next turn of the event loop, so it runs after this
            // factory has returned its watch to the client and not in the middle of the watch's
            // creation.
            QTimer::singleShot(0, [cancel = std::move(cancel)] { cancel(); });
            return std::make_unique<Unseen>();
        });
    }

    // The provider's redirect, as a browser would meet it: the Location the authorize address answers.
    QUrl follow_authorize(const QString& address)
    {
        QNetworkAccessManager browser;
        browser.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request{QUrl(address)};
        // With manual redirects the 3xx answer itself is the result. Following it would request
        // the redirect target, while the tests only want the code in that target's query.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = browser.get(request);
        QEventLoop loop;
        // Connected before exec starts, so the signal can't be missed: the reply is worked on only
        // when events are processed.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // The deletion is carried out only when control is back in an event loop, so reading the
        // header in the next statement is still valid.
        reply->deleteLater();
        return reply->header(QNetworkRequest::LocationHeader).toUrl();
    }

private slots:
    // Runs before each test function and again before each data row, so no rows, sessions, faults
    // or recorded requests carry over from one row to the next.
    void init()
    {
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        // The address ends in a slash here, while other clients in these tests are made without
        // one. The header test compares whole paths such as /rest/v1/profiles, so a doubled slash
        // from joining the two would fail it.
        client = std::make_unique<BackendClient>(QStringLiteral("https://rigbay.test/"), backend->key);
    }

    // Qt Test calls this even when a check has failed and left the test early. The client goes
    // first, while the server it may still be connected to exists; then the routing, which is
    // shared by all clients, is undone before the port it names closes.
    void cleanup()
    {
        client.reset();
        route_backends_to_loopback_for_test(std::nullopt);
        backend.reset();
    }

    // ---- headers ----

    void headers_follow_the_session_data()
    {
        // The state says which session the client has at the time of the call: out has never
        // signed in, in holds a session, after has signed in and out again.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("user_token");
        QTest::addColumn<bool>("auth_version");
        QTest::addColumn<bool>("has_body");
        QTest::newRow("read before sign-in") << "out" << "read" << "/rest/v1/profiles" << false << false << false;
        QTest::newRow("read signed in") << "in" << "read" << "/rest/v1/profiles" << true << false << false;
        QTest::newRow("read after sign-out") << "after" << "read" << "/rest/v1/profiles" << false << false << false;
        QTest::newRow("insert signed in") << "in" << "insert" << "/rest/v1/community_setups" << true << false << true;
        QTest::newRow("upload signed in") << "in" << "upload" << "/storage/v1/object/profile-photos/ME/a.png" << true
                                          << false << true;
        QTest::newRow("current user") << "in" << "user" << "/auth/v1/user" << true << true << false;
        // Signing in or up starts a new session, so these calls carry the key in the authorization
        // header even though a user token is at hand.
        QTest::newRow("sign-in while signed in") << "in" << "sign-in" << "/auth/v1/token" << false << true << true;
        QTest::newRow("sign-up while signed in") << "in" << "sign-up" << "/auth/v1/signup" << false << true << true;
        QTest::newRow("sign-out") << "in" << "sign-out" << "/auth/v1/logout" << true << true << false;
    }

    void headers_follow_the_session()
    {
        QFETCH(QString, state);
        QFETCH(QString, call);
        QFETCH(QString, path);
        QFETCH(bool, user_token);
        QFETCH(bool, auth_version);
        QFETCH(bool, has_body);
        if (state != QLatin1String("out"))
            sign_in();
        // Read before the sign-out below, which drops the session. In the other states it stays
        // empty and is not used, since their rows have user_token false.
        const QString token = state == QLatin1String("in") ? client->get_session()->access_token : QString();
        if (state == QLatin1String("after"))
            client->sign_out();
        path.replace(QLatin1String("ME"), user_id);
        // Forgets the requests of the preparation, so that the one request counted below is the
        // call under test.
        backend->requests.clear();
        if (call == QLatin1String("read"))
            table("profiles").select(QStringLiteral("id")).execute();
        else if (call == QLatin1String("insert"))
            table("community_setups").insert(Json{{"user_id", user_id.toStdString()}, {"title", "Sand"}}).execute();
        else if (call == QLatin1String("upload"))
            client->storage().from_(QStringLiteral("profile-photos")).upload(user_id + QStringLiteral("/a.png"), "png",
                                                                            QStringLiteral("image/png"));
        else if (call == QLatin1String("user"))
            client->get_user();
        else if (call == QLatin1String("sign-in"))
            client->sign_in_with_password(EMAIL, PASSWORD);
        else if (call == QLatin1String("sign-up"))
            failure_of([&] { client->sign_up(QStringLiteral("second@example.com"), PASSWORD); });
        else
            client->sign_out();
        // One request and no more: a renewal of the access token before the call, or a repeated
        // call, would show up as a second one.
        QCOMPARE(backend->requests.size(), 1);
        const auto& sent = backend->requests.first();
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.headers.value("apikey"), backend->key.toUtf8());
        // For the row "current user" this expects Bearer and the session's access token; for
        // "sign-in while signed in" the token is set as well, but user_token is false and so the
        // key is expected.
        QCOMPARE(sent.headers.value("authorization"), "Bearer " + (user_token ? token : backend->key).toUtf8());
        // A header that was not sent reads as an empty QByteArray, so the false rows check that it
        // is absent.
        QCOMPARE(sent.headers.value("x-supabase-api-version"), auth_version ? QByteArray("2024-01-01") : QByteArray());
        QCOMPARE(sent.headers.contains("content-type"), has_body);
        QCOMPARE(!sent.raw.isEmpty(), has_body);
    }

    // ---- filters, order, limit ----

    void filter_values_arrive_intact_data()
    {
        // Each value would change its meaning if it were pasted into the address or the list as it
        // is. The first would end the title filter at the ampersand and add a filter on id; in the
        // second the plus and %20 could both be decoded to spaces.
        QTest::addColumn<QString>("value");
        QTest::newRow("query delimiters") << QStringLiteral("x&id=eq.other");
        QTest::newRow("plus and percent") << QStringLiteral("a+b%20c");
        QTest::newRow("space, hash and non-ASCII") << QStringLiteral("Ünal #1 🏁");
        QTest::newRow("comma, quotes, brackets") << QStringLiteral("a,\"b\" (c) [d] {e}");
        QTest::newRow("backslash and colon") << QStringLiteral("C:\\mx\\setup");
        QTest::newRow("surrounding spaces") << QStringLiteral("  padded ");
    }

    void filter_values_arrive_intact()
    {
        QFETCH(QString, value);
        // The second row shows that the filter is really applied: a filter lost on the way would
        // answer both rows, and a damaged value would answer none.
        backend->seed(QStringLiteral("community_mods"), Json{{"id", "hit"}, {"title", value.toStdString()}});
        backend->seed(QStringLiteral("community_mods"), Json{{"id", "miss"}, {"title", "other"}});
        const Json by_eq = table("community_mods").select(QStringLiteral("id,title")).eq(QStringLiteral("title"), value).execute();
        // A copy of the first request, taken before the in_ query sends another one to the same
        // path.
        const auto request = backend->requests_to(QStringLiteral("/rest/v1/community_mods")).at(0);
        // The select and title parameters only. A value that broke out of its parameter, such as
        // x&id=eq.other, would make it three.
        QCOMPARE(request.query.size(), 2);
        QCOMPARE(request.query_value(QStringLiteral("title")), QStringLiteral("eq.") + value);
        QCOMPARE(ids_of(by_eq), QStringList{QStringLiteral("hit")});
        const Json by_in = table("community_mods")
                               .select(QStringLiteral("id"))
                               .in_(QStringLiteral("title"), {value, QStringLiteral("nothing")})
                               .execute();
        QCOMPARE(ids_of(by_in), QStringList{QStringLiteral("hit")});
    }

    // Gives the exact text of the list that in_ sends. Commas separate the values and brackets
    // enclose the list, so values holding such characters go in double quotes, within which quotes
    // and backslashes get a backslash in front.
    void in_quotes_what_would_be_misread_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << QStringList{"a", "b"} << "(a,b)";
        QTest::newRow("comma and brackets") << QStringList{"a,b", "(c)"} << "(\"a,b\",\"(c)\")";
        // Seen without the C++ escapes, x\y is sent as "x\\y" and the quotes around hi each get
        // one backslash.
        QTest::newRow("quote and backslash") << QStringList{"say \"hi\"", "x\\y"} << "(\"say \\\"hi\\\"\",\"x\\\\y\")";
        // Without quotes an empty value would leave nothing between the bracket and the comma, and
        // the spaces around p would have nothing to mark them as part of the value.
        QTest::newRow("empty and padded") << QStringList{"", " p "} << "(\"\",\" p \")";
    }

    void in_quotes_what_would_be_misread()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, sent);
        QCOMPARE(in_filter_value(values), sent);
    }

    void ilike_patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("any run, any case") << "%SAND%" << QStringList{"deep", "sand"};
        // The pattern has to cover the whole value, so s_nd finds "Sand" but not "Deep Sand Ruts".
        QTest::newRow("underscore is one character") << "s_nd" << QStringList{"sand"};
        QTest::newRow("no wildcard is whole value") << "sand" << QStringList{"sand"};
        // The percent sign of the pattern is still a wildcard here: 100 matches literally and the
        // wildcard covers the rest, "% grip".
        QTest::newRow("percent inside the value") << "100%" << QStringList{"pct"};
        QTest::newRow("nothing matches") << "%mud%" << QStringList{};
    }

    void ilike_patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, ids);
        for (const auto& [id, title] : {std::pair{"deep", "Deep Sand Ruts"}, std::pair{"sand", "Sand"},
                                        std::pair{"pct", "100% grip"}})
            backend->seed(QStringLiteral("community_setups"), Json{{"id", id}, {"title", title}});
        // Ordered by id, so the expected lists in the data are in alphabetical order, deep before
        // sand.
        const Json rows = table("community_setups")
                              .select(QStringLiteral("id"))
                              .ilike(QStringLiteral("title"), pattern)
                              .order(QStringLiteral("id"))
                              .execute();
        // The pattern reaches the server with its wildcards untouched; neither % nor _ is escaped
        // by the client.
        QCOMPARE(backend->requests.last().query_value(QStringLiteral("title")), QStringLiteral("ilike.") + pattern);
        QCOMPARE(ids_of(rows), ids);
    }

    void order_and_limit()
    {
        // The dates follow neither the ids nor the order of seeding, so an ignored order parameter
        // can't pass by chance: newest first is b, a, c and oldest first is c, a, b.
        for (const auto& [id, when] : {std::pair{"a", "2026-01-02"}, std::pair{"b", "2026-01-03"},
                                       std::pair{"c", "2026-01-01"}})
            backend->seed(QStringLiteral("community_setups"), Json{{"id", id}, {"created_at", when}, {"status", "approved"}});
        const Json newest = table("community_setups")
                                .select(QStringLiteral("id,created_at"))
                                .eq(QStringLiteral("status"), QStringLiteral("approved"))
                                .order(QStringLiteral("created_at"), true)
                                .limit(2)
                                .execute();
        // The limit applies after the sorting. Cutting the seeded rows a, b, c to two first would
        // happen to give the same pair, so the limit is also checked in the request below.
        QCOMPARE(ids_of(newest), (QStringList{"b", "a"}));
        QCOMPARE(backend->requests.last().query_value(QStringLiteral("order")), QStringLiteral("created_at.desc"));
        QCOMPARE(backend->requests.last().query_value(QStringLiteral("limit")), QStringLiteral("2"));
        // Without the second argument order sorts ascending, and without a limit all three rows
        // come back.
        QCOMPARE(ids_of(table("community_setups").select(QStringLiteral("id")).order(QStringLiteral("created_at")).execute()),
                 (QStringList{"c", "a", "b"}));
    }

    // ---- single rows ----

    void single_rows_data()
    {
        // single needs exactly one row; maybe_single also accepts none and then gives JSON null.
        // Two rows are an error for both, so neither of them silently picks the first.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("maybe");
        QTest::addColumn<QString>("outcome"); // the title, "null" or the error code
        QTest::newRow("single, none") << 0 << false << "PGRST116";
        QTest::newRow("single, one") << 1 << false << "Sand 0";
        QTest::newRow("single, two") << 2 << false << "PGRST116";
        QTest::newRow("maybe, none") << 0 << true << "null";
        QTest::newRow("maybe, one") << 1 << true << "Sand 0";
        QTest::newRow("maybe, two") << 2 << true << "PGRST116";
    }

    void single_rows()
    {
        QFETCH(int, rows);
        QFETCH(bool, maybe);
        QFETCH(QString, outcome);
        for (int i = 0; i < rows; ++i)
            backend->seed(QStringLiteral("community_setups"),
                          Json{{"user_id", "u1"}, {"title", QStringLiteral("Sand %1").arg(i).toStdString()}});
        auto query = table("community_setups").select(QStringLiteral("title")).eq(QStringLiteral("user_id"), QStringLiteral("u1"));
        Json row;
        // The row is assigned inside the callable, so after an error it keeps its initial null.
        // That is why failed is checked before a null row is taken as the outcome "null".
        const Failure failed = failure_of([&] { row = (maybe ? query.maybe_single() : query.single()).execute(); });
        if (outcome == QLatin1String("PGRST116")) {
            QVERIFY(failed.failed);
            QCOMPARE(failed.code, outcome);
            QCOMPARE(failed.status, 406);
            // Tells no rows from too many, which share one code and one status: the details read
            // "The result contains 0 rows" or "The result contains 2 rows".
            QCOMPARE(failed.details, QStringLiteral("The result contains %1 rows").arg(rows));
        } else {
            QVERIFY2(!failed.failed, qPrintable(failed.text));
            QCOMPARE(row.is_null() ? QStringLiteral("null") : text(row["title"]), outcome);
        }
    }

    // ---- writes and their rules ----

    void insert_answers_the_stored_row()
    {
        sign_in();
        const Json written = table("community_setups")
                                 .insert(Json{{"user_id", user_id.toStdString()}, {"title", "Sand"}, {"status", "approved"}})
                                 .execute();
        // The answer is an array even for a single inserted object, hence the index 0 in the
        // checks below.
        QCOMPARE(written.size(), size_t(1));
        // The insert sent neither id nor created_at, so values here prove that the answer is the
        // row as stored and not an echo of what was sent.
        QVERIFY(!text(written[0]["id"]).isEmpty());
        QVERIFY(!text(written[0]["created_at"]).isEmpty());
        // This header asks the server to answer a write with the written rows; without it there
        // would be no stored row to return.
        QCOMPARE(backend->requests.last().headers.value("prefer"), QByteArray("return=representation"));
        QCOMPARE(backend->find_row(QStringLiteral("community_setups"), QStringLiteral("id"), written[0]["id"])["title"],
                 "Sand");
    }

    void writes_refused_by_the_rules_data()
    {
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("extra"); // a column name to add
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // The same code 42501 comes with 401 when nobody is signed in and with 403 when the
        // signed-in user may not write the row, so the code alone does not tell the two apart.
        QTest::newRow("anonymous") << false << "someone" << "" << 401 << "42501";
        QTest::newRow("under another id") << true << "someone" << "" << 403 << "42501";
        QTest::newRow("unknown column") << true << "ME" << "helicopter" << 400 << "PGRST204";
    }

    void writes_refused_by_the_rules()
    {
        QFETCH(bool, signed_in);
        QFETCH(QString, owner);
        QFETCH(QString, extra);
        QFETCH(int, status);
        QFETCH(QString, code);
        if (signed_in)
            sign_in();
        Json row = {{"user_id", (owner == QLatin1String("ME") ? user_id : owner).toStdString()}, {"title", "Sand"}};
        if (!extra.isEmpty())
            row[extra.toStdString()] = 1;
        const Failure failed = failure_of([&] { table("community_mods").insert(row).execute(); });
        QCOMPARE(failed.status, status);
        QCOMPARE(failed.code, code);
        // The error must also mean that nothing was written, not just that the answer reported a
        // failure.
        QVERIFY(backend->tables[QStringLiteral("community_mods")].empty());
    }

    // The upsert resolves conflicts on id only. Here the ids differ and the gamertag clashes with
    // another row, so it ends in an error and does not overwrite the row "other".
    void a_taken_unique_value_names_its_code()
    {
        sign_in();
        backend->seed(QStringLiteral("profiles"), Json{{"id", "other"}, {"gamertag", "Taken"}});
        const Failure failed = failure_of([&] {
            table("profiles").upsert(Json{{"id", user_id.toStdString()}, {"gamertag", "Taken"}}, QStringLiteral("id")).execute();
        });
        QCOMPARE(failed.status, 409);
        QCOMPARE(failed.code, QStringLiteral("23505"));
        QCOMPARE(failed.details, QStringLiteral("Key (gamertag)=(Taken) already exists."));
    }

    // The first upsert finds no row with this id and inserts one; the second finds it and changes
    // the gamertag. Both must answer the row in its new state.
    void upsert_names_its_conflict_column()
    {
        sign_in();
        const Json row = {{"id", user_id.toStdString()}, {"gamertag", "Rider"}};
        QCOMPARE(table("profiles").upsert(row, QStringLiteral("id")).execute()[0]["gamertag"], "Rider");
        const Json again = table("profiles").upsert(Json{{"id", user_id.toStdString()}, {"gamertag", "Renamed"}},
                                                    QStringLiteral("id")).execute();
        QCOMPARE(again[0]["gamertag"], "Renamed");
        // The first of the two requests, the one that sent row; the body comparison below relies
        // on that.
        const auto request = backend->requests_to(QStringLiteral("/rest/v1/profiles")).at(0);
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.query_value(QStringLiteral("on_conflict")), QStringLiteral("id"));
        QVERIFY(request.headers.value("prefer").contains("resolution=merge-duplicates"));
        // The body is the bare object, not an array around it. ordered_json keeps the order of its
        // keys and compares it too, so a changed key order would fail here.
        QCOMPARE(request.body, row);
        // Two upserts, one row: without the conflict handling there would be two rows or an error.
        QCOMPARE(backend->tables[QStringLiteral("profiles")].size(), size_t(1));
    }

    void delete_removes_only_own_rows()
    {
        sign_in();
        backend->seed(QStringLiteral("community_setups"), Json{{"id", "mine"}, {"user_id", user_id.toStdString()}});
        backend->seed(QStringLiteral("community_setups"), Json{{"id", "theirs"}, {"user_id", "someone"}});
        const Json foreign = table("community_setups").delete_().eq(QStringLiteral("id"), QStringLiteral("theirs")).execute();
        // A delete that matches no row the user may delete is not an error but answers an empty
        // array. A caller learns from the answered rows whether anything was deleted.
        QCOMPARE(foreign, Json::array());
        QCOMPARE(backend->requests.last().method, QStringLiteral("DELETE"));
        const Json own = table("community_setups").delete_().eq(QStringLiteral("id"), QStringLiteral("mine")).execute();
        QCOMPARE(ids_of(own), QStringList{QStringLiteral("mine")});
        QCOMPARE(ids_of(backend->tables[QStringLiteral("community_setups")]), QStringList{QStringLiteral("theirs")});
    }

    // Private rows of others are left out of the answer without an error. Of the three rows, the
    // user's own is private but visible, "other" is private and missing, and "open" has no
    // is_public value and counts as public. Sorted by gamertag, Me comes before Open.
    void private_profiles_reach_only_their_owner()
    {
        sign_in();
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Me"}, {"is_public", false}});
        backend->seed(QStringLiteral("profiles"), Json{{"id", "other"}, {"gamertag", "Hidden"}, {"is_public", false}});
        backend->seed(QStringLiteral("profiles"), Json{{"id", "open"}, {"gamertag", "Open"}});
        const Json rows = table("profiles").select(QStringLiteral("id,gamertag")).order(QStringLiteral("gamertag")).execute();
        QCOMPARE(ids_of(rows), (QStringList{user_id, QStringLiteral("open")}));
    }

    // ---- Storage ----

    void files_keep_every_byte_and_their_type()
    {
        sign_in();
        QByteArray bytes;
        // Each of the 256 byte values appears twice, including zero bytes, line breaks and bytes
        // that are not valid UTF-8, so any handling as text on the way would change the data.
        for (int i = 0; i < 512; ++i)
            bytes.append(char(i % 256));
        const QString path = user_id + QStringLiteral("/0123abcd.png");
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        photos.upload(path, bytes, QStringLiteral("image/png"));
        const auto& stored = backend->buckets[QStringLiteral("profile-photos")].objects[path];
        QCOMPARE(stored.bytes, bytes);
        QCOMPARE(stored.content_type, QByteArray("image/png"));
        // The bound equals the size exactly: max_bytes is the largest answer allowed, not the
        // first one refused.
        QCOMPARE(photos.download(path, bytes.size()), bytes);
        QCOMPARE(backend->requests.last().path, QStringLiteral("/storage/v1/object/profile-photos/") + path);
        photos.remove({path});
        QVERIFY(backend->buckets[QStringLiteral("profile-photos")].objects.isEmpty());
        // Files are removed by a request that lists their names in its body, relative to the
        // bucket.
        QCOMPARE(backend->requests.last().body, (Json{{"prefixes", {path.toStdString()}}}));
    }

    void storage_failures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("bucket switched off") << "off" << 404 << "Bucket not found" << "Bucket not found";
        QTest::newRow("missing object") << "missing" << 404 << "not_found" << "Object not found";
        QTest::newRow("another user's folder") << "foreign" << 403 << "Unauthorized"
                                               << "new row violates row-level security policy";
        QTest::newRow("taken name") << "twice" << 409 << "Duplicate" << "The resource already exists";
        QTest::newRow("type not allowed") << "gif" << 415 << "invalid_mime_type" << "mime type image/gif is not supported";
        // The client gives up on this one itself, so there is no code from the server. The status
        // 0 in this row means that the status is not compared.
        QTest::newRow("larger than asked for") << "big" << 0 << "" << "The backend's answer is larger than 100 bytes.";
    }

    void storage_failures()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Hides the helper function text for the rest of this function.
        QFETCH(QString, text);
        sign_in();
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        const QString own = user_id + QStringLiteral("/photo.png");
        // Stored for all actions: the download with the bucket off and the one over its bound need
        // an object that exists, and the second upload needs a name that is taken.
        backend->put_object(QStringLiteral("profile-photos"), own, QByteArray(5000, 'x'), "image/png", user_id);
        const Failure failed = failure_of([&] {
            if (action == QLatin1String("off")) {
                // The object is still stored, so the expected error is about the bucket and not
                // about a missing object.
                backend->buckets[QStringLiteral("profile-photos")].exists = false;
                photos.download(own, 10000);
            } else if (action == QLatin1String("missing")) {
                photos.download(user_id + QStringLiteral("/none.png"), 10000);
            } else if (action == QLatin1String("foreign")) {
                photos.upload(QStringLiteral("someone/photo.png"), "x", QStringLiteral("image/png"));
            } else if (action == QLatin1String("twice")) {
                photos.upload(own, "x", QStringLiteral("image/png"));
            } else if (action == QLatin1String("gif")) {
                photos.upload(user_id + QStringLiteral("/a.gif"), "x", QStringLiteral("image/gif"));
            } else {
                photos.download(own, 100);
            }
        });
        QVERIFY(failed.failed);
        QCOMPARE(failed.text, text);
        if (status)
            QCOMPARE(failed.status, status);
        QCOMPARE(failed.code, code);
    }

    // Started together, each download ends once, on this thread, with its own bytes or error.
    void downloads_started_together_each_end_with_their_own_answer()
    {
        sign_in();
        const QString bucket = QStringLiteral("profile-photos");
        auto photos = client->storage().from_(bucket);
        // Exactly one of bytes and error is filled in each case, matching what the callback is
        // expected to bring.
        struct Case {
            QString name;
            qint64 max_bytes;
            QByteArray bytes; // what it brings, or empty
            QString error;    // or the error it ends with
        };
        const QList<Case> cases = {
            {QStringLiteral("a.png"), 10000, QByteArray(5000, 'a'), {}},
            {QStringLiteral("b.png"), 10000, QByteArray(3000, 'b'), {}},
            {QStringLiteral("missing.png"), 10000, {}, QStringLiteral("Object not found")},
            {QStringLiteral("large.png"), 1000, {}, QStringLiteral("The backend's answer is larger than 1000 bytes.")},
            {QStringLiteral("failing.png"), 10000, {}, QStringLiteral("Internal Server Error")},
            {QStringLiteral("c.png"), 10000, QByteArray(7000, 'c'), {}},
        };
        for (const Case& c : cases) {
            // large.png has 5000 bytes on the server although its case lists none, because it must
            // break its bound of 1000 and bring nothing. missing.png is the one case that gets no
            // object at all.
            const QByteArray stored = c.name == QLatin1String("large.png") ? QByteArray(5000, 'x') : c.bytes;
            if (!stored.isEmpty() || c.name == QLatin1String("failing.png"))
                backend->put_object(bucket, user_id + QLatin1Char('/') + c.name, stored.isEmpty() ? "x" : stored,
                                    "image/png", user_id);
        }
        BackendStandIn::Fault f;
        f.status = 500;
        f.body = R"({"statusCode":"500","error":"Internal","message":"Internal Server Error"})";
        // Tied to the path of failing.png, so the 500 can't hit one of the other downloads
        // whatever order they arrive in.
        backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/failing.png"), f);
        // Holds back the answers, so that the requests overlap and the check of most_waiting at
        // the end has something to see.
        backend->answer_delay_ms = 100;

        struct Ended {
            int calls = 0;
            QByteArray bytes;
            QString error;
            bool on_this_thread = false;
        };
        // Sized before the first download starts, because the callbacks write to their place by
        // index and arrive in no fixed order.
        QList<Ended> ended(cases.size());
        // The callback takes i by value, since the loop has moved on by the time it runs; the
        // other variables are captured by reference and have to live until all downloads have
        // ended.
        for (qsizetype i = 0; i < cases.size(); ++i)
            photos.start_download(user_id + QLatin1Char('/') + cases[i].name, cases[i].max_bytes,
                                  [&, i](const QByteArray* bytes, const BackendError* error) {
                                      Ended& e = ended[i];
                                      // Counted and not just flagged, so a callback that came
                                      // twice by the end of the wait shows up as 2.
                                      ++e.calls;
                                      // A null pointer becomes an empty value, which is what the
                                      // case holds for the side it does not expect: a successful
                                      // download has no error text and a failed one no bytes.
                                      e.bytes = bytes ? *bytes : QByteArray();
                                      e.error = error ? error->text() : QString();
                                      // The thread() here is that of the test object, on which the
                                      // downloads were started.
                                      e.on_this_thread = QThread::currentThread() == thread();
                                  });
        // Processes events while it waits, which the callbacks need in order to arrive at all.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ended.cbegin(), ended.cend(), [](const Ended& e) { return e.calls > 0; }),
                                 20000);
        for (qsizetype i = 0; i < cases.size(); ++i) {
            QCOMPARE(ended[i].calls, 1);
            QCOMPARE(ended[i].bytes, cases[i].bytes);
            QCOMPARE(ended[i].error, cases[i].error);
            QVERIFY(ended[i].on_this_thread);
        }
        // Without this, downloads made one after another would pass all the checks above.
        QVERIFY2(backend->most_waiting >= 2, qPrintable(QString::number(backend->most_waiting)));
    }

    // Qt would collapse the dot segments in the address and reach another object or bucket.
    void names_with_dot_segments_are_never_sent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        // Collapsed, /storage/v1/object/profile-photos/../community-mods/secret.zip becomes
        // /storage/v1/object/community-mods/secret.zip, a valid address in the wrong bucket.
        QTest::newRow("download into another bucket") << "download" << "../community-mods/secret.zip";
        // Names are refused for holding a dot segment at all, even where the collapsed path would
        // stay inside the bucket.
        QTest::newRow("download from a parent folder") << "download" << "someone/../ME/photo.png";
        QTest::newRow("download of a dot segment") << "download" << "ME/./photo.png";
        QTest::newRow("download of the bucket itself") << "download" << "..";
        QTest::newRow("upload above its folder") << "upload" << "ME/../../community-mods/x.png";
        QTest::newRow("upload ending in a dot") << "upload" << "ME/.";
        QTest::newRow("remove of another bucket's file") << "remove" << "../community-mods/secret.zip";
    }

    void names_with_dot_segments_are_never_sent()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        sign_in();
        // The file belongs to the signed-in user, so the server's rules would not stop its
        // removal; if the name got through, the last check would notice.
        backend->put_object(QStringLiteral("community-mods"), QStringLiteral("secret.zip"), "zip", "application/zip",
                            user_id);
        const QString object = QString(name).replace(QStringLiteral("ME"), user_id);
        // Counted after the sign-in. The count must be the same after the call, which shows that
        // the refusal happens before anything is sent.
        const qsizetype sent = backend->requests.size();
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        const Failure failed = failure_of([&] {
            if (action == QLatin1String("download"))
                photos.download(object, 10000);
            else if (action == QLatin1String("upload"))
                photos.upload(object, "png", QStringLiteral("image/png"));
            else
                photos.remove({object});
        });
        QVERIFY(failed.failed);
        // The error names the object as it was passed in, with its dot segments, so the caller can
        // see which name was refused.
        QVERIFY(failed.text.contains(object));
        QCOMPARE(backend->requests.size(), sent);
        QVERIFY(backend->buckets[QStringLiteral("community-mods")].objects.contains(QStringLiteral("secret.zip")));
    }

    void removing_others_files_removes_nothing()
    {
        sign_in();
        backend->put_object(QStringLiteral("community-mods"), QStringLiteral("someone/mod.zip"), "zip",
                            "application/zip", QStringLiteral("someone"));
        // Not wrapped in failure_of: an error would leave the test as an exception. Removing a
        // file of another user succeeds without effect, so success from remove does not prove that
        // the file is gone.
        client->storage().from_(QStringLiteral("community-mods")).remove({QStringLiteral("someone/mod.zip")});
        QVERIFY(backend->buckets[QStringLiteral("community-mods")].objects.contains(QStringLiteral("someone/mod.zip")));
        backend->buckets[QStringLiteral("community-mods")].exists = false;
        // The same goes for a bucket that does not exist: remove reports no failure even then.
        QVERIFY(!failure_of([&] {
                     client->storage().from_(QStringLiteral("community-mods")).remove({QStringLiteral("x")});
                 }).failed);
    }

    // ---- failures ----

    void failures_carry_the_backends_words_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("auth, current shape") << 400 << QByteArray(R"({"code":"email_not_confirmed","message":"Email not confirmed"})")
                                             << "Email not confirmed" << "email_not_confirmed";
        // A numeric code only repeats the HTTP status, so it is not passed on and the code stays
        // empty.
        QTest::newRow("auth, numeric code without the version") << 400 << QByteArray(R"({"code":400,"msg":"Bad"})")
                                                                << "Bad" << "";
        // Here the name of the error is in error_code, which is used in place of the numeric code
        // beside it.
        QTest::newRow("auth, legacy shape") << 400 << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
                                            << "Invalid login credentials" << "invalid_credentials";
        QTest::newRow("oauth description") << 400 << QByteArray(R"({"error":"invalid_request","error_description":"refresh_token required"})")
                                           << "refresh_token required" << "invalid_request";
        // When the body gives no usable message the client uses a sentence of its own with the
        // status, so the markup of an error page never becomes the error text.
        QTest::newRow("HTML error page") << 502 << QByteArray("<html>Bad gateway</html>")
                                         << "The backend answered with HTTP status 502." << "";
        QTest::newRow("server failure") << 500 << QByteArray() << "The backend answered with HTTP status 500." << "";
        QTest::newRow("malformed JSON") << 400 << QByteArray(R"({"message": )")
                                        << "The backend answered with HTTP status 400." << "";
        QTest::newRow("success that is no JSON") << 200 << QByteArray("{not json")
                                                 << "The backend's answer could not be read." << "";
        QTest::newRow("auth, status as the code under the version") << 400 << QByteArray(R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})")
                                                                     << "Invalid Refresh Token" << "refresh_token_not_found";
        // A status of 200 is not enough: a sign-in answer has to bring a session, and this row and
        // the next check that a part of one counts as a failure.
        QTest::newRow("sign-in answered without a session") << 200 << QByteArray(R"({"user":{"id":"u1"}})")
                                                            << "The backend's answer to the sign-in holds no session." << "";
        QTest::newRow("sign-in answered without a refresh token") << 200 << QByteArray(R"({"access_token":"a","expires_in":3600,"user":{"id":"u1"}})")
                                                                  << "The backend's answer to the sign-in holds no session." << "";
    }

    void failures_carry_the_backends_words()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, code);
        BackendStandIn::Fault fault;
        fault.status = status;
        fault.body = body;
        // The answer carries the version header when the code is a string, or in the refresh token
        // row, which pairs the header with a numeric code. The legacy row gets none: in
        // "error_code" an underscore and not a quote stands before code, so the first pattern does
        // not match it.
        if (body.contains("\"code\":\"") || body.contains("\"error_code\":\"refresh"))
            fault.headers.push_back({"X-Supabase-Api-Version", "2024-01-01"});
        backend->inject(QStringLiteral("/auth/v1/token"), fault);
        const Failure failed = failure_of([&] { client->sign_in_with_password(EMAIL, PASSWORD); });
        QCOMPARE(failed.text, text);
        QCOMPARE(failed.code, code);
        // The rows with status 200 fail while the answer is read, and for those only text and code
        // are compared.
        if (status >= 300)
            QCOMPARE(failed.status, status);
        // A failed sign-in must not leave a half-filled session behind.
        QVERIFY(!client->get_session());
    }

    void a_broken_connection_ends_the_call_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no answer in time") << "delay";
        QTest::newRow("dropped before the answer") << "drop";
        QTest::newRow("dropped mid-answer") << "cut";
        QTest::newRow("nobody listening") << "closed";
        QTest::newRow("silent server") << "silent";
        QTest::newRow("closed after an interim line") << "interim";
    }

    void a_broken_connection_ends_the_call()
    {
        QFETCH(QString, fault);
        // Gives the answer a body of more than 10,000 bytes, so there is something to lose when
        // the connection is cut in the middle of it.
        for (int i = 0; i < 50; ++i)
            backend->seed(QStringLiteral("community_mods"), Json{{"title", std::string(200, 'x')}});
        // A closed connection fails at once, long before the program's own stall limit; a wait
        // ends at its shorter one, long before the late answer.
        const bool waits = fault == QLatin1String("delay") || fault == QLatin1String("silent");
        client->set_stall_limit_ms(waits ? 300 : 30000);
        BackendStandIn::Fault f;
        f.delay_ms = fault == QLatin1String("delay") ? 30000 : 0;
        f.drop = fault == QLatin1String("drop");
        f.cut = fault == QLatin1String("cut");
        if (fault == QLatin1String("interim"))
            f.raw = "HTTP/1.1 100\r\n\r\n";
        f.times = -1; // a client that tries again meets it again
        backend->inject(QStringLiteral("/rest/v1/community_mods"), f);
        backend->silent = fault == QLatin1String("silent");
        // Closed only now, after the client and its routing were set up with the port, so the
        // client connects to a port on which the server no longer listens.
        if (fault == QLatin1String("closed"))
            backend->close();
        QElapsedTimer clock;
        clock.start();
        const Failure failed = failure_of([&] { table("community_mods").select(QStringLiteral("*")).execute(); });
        QVERIFY(failed.failed);
        QVERIFY(!failed.text.isEmpty());
        // 0 means that no complete answer came. That includes the connection dropped in
        // mid-answer, where part of one had already been sent.
        QCOMPARE(failed.status, 0);
        // For the rows that don't wait, the stall limit is 30 seconds, so ending within 10 shows
        // that the closed connection itself was noticed.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(failed.text));
        if (waits)
            QCOMPARE(failed.text, QStringLiteral("The connection to the community server stalled: nothing came or "
                                                 "went for 0.3 seconds. Check your connection and try again."));
        else
            QVERIFY2(failed.text.startsWith(QLatin1String("Can't reach the community server (")) &&
                         failed.text.endsWith(QLatin1String("). Check your connection and try again.")),
                     qPrintable(failed.text));
    }

    // A slow link: the transfer takes several times the stall limit and still succeeds, as long as
    // bytes keep moving; half an answer and then silence fails after the limit.
    void a_transfer_fails_when_it_stalls_not_when_it_is_long_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("stall");
        // 1250 KB at 1024 KB per second take about 1.2 seconds, and 125 KB at 100 KB per second in
        // the next row 1.25. Both are more than twice the stall limit of 500 ms.
        QTest::newRow("download at 1 MB/s") << false << qint64(1 << 20) << qint64(1250 * 1024) << false;
        QTest::newRow("upload at 100 KB/s") << true << qint64(100 * 1024) << qint64(125 * 1024) << false;
        QTest::newRow("download, half and then nothing") << false << qint64(0) << qint64(1 << 20) << true;
        // Half of this object takes about half a second to arrive before the silence begins, so
        // the limit must count from the last bytes that moved.
        QTest::newRow("slow download, half and then nothing") << false << qint64(1 << 20) << qint64(1 << 20) << true;
    }

    void a_transfer_fails_when_it_stalls_not_when_it_is_long()
    {
        QFETCH(bool, upload);
        QFETCH(qint64, rate);
        QFETCH(qint64, size);
        QFETCH(bool, stall);
        sign_in();
        client->set_stall_limit_ms(500);
        const QString path = user_id + QStringLiteral("/0123abcd.png");
        QByteArray bytes(size, 'p');
        // Breaks up the uniform filling at every 997th byte, for example with 244 at index 997, so
        // that swapped, repeated or lost pieces change the content and not only its length.
        for (qint64 i = 0; i < size; i += 997)
            bytes[i] = char(i % 251);
        if (!upload)
            backend->put_object(QStringLiteral("profile-photos"), path, bytes, "image/png", user_id);
        BackendStandIn::Fault slow;
        slow.bytes_per_second = rate;
        slow.stall = stall;
        backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + path, slow);
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        const Failure failed = failure_of([&] {
            if (upload)
                photos.upload(path, bytes, QStringLiteral("image/png"));
            else
                got = photos.download(path, size);
        });
        if (stall) {
            QCOMPARE(failed.text, QStringLiteral("The connection to the community server stalled: nothing came or "
                                                 "went for 0.5 seconds. Check your connection and try again."));
            QCOMPARE(failed.status, 0);
            return;
        }
        QVERIFY2(!failed.failed, qPrintable(failed.text));
        QVERIFY2(clock.elapsed() > 1000, "the link was not slow"); // twice the stall limit
        if (upload)
            QCOMPARE(backend->buckets[QStringLiteral("profile-photos")].objects[path].bytes, bytes);
        else
            QCOMPARE(got, bytes);
    }

    // A call that ends before its answer is whole ends its transfer on the wire too: the
    // connection closes at once and the server can't go on writing into it.
    void an_ended_download_closes_its_connection_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("cancelled mid-way") << "cancel" << "The transfer was cancelled.";
        QTest::newRow("stalled") << "stall"
                                 << "The connection to the community server stalled: nothing came or went for 0.5 "
                                    "seconds. Check your connection and try again.";
        QTest::newRow("over its bound") << "bound" << "The backend's answer is larger than 1048576 bytes.";
    }

    void an_ended_download_closes_its_connection()
    {
        QFETCH(QString, end);
        QFETCH(QString, text);
        sign_in();
        const QString path = user_id + QStringLiteral("/0123abcd.png");
        const QString route = QStringLiteral("/storage/v1/object/profile-photos/") + path;
        BackendStandIn::Fault f;
        // 1 MB, which is also the size of the object in the stall case, so that one can end only
        // by the stall and not by its bound.
        qint64 max_bytes = 1 << 20;
        if (end == QLatin1String("cancel")) {
            // At 1 MB per second these 16 MB would take 16 seconds, far beyond the cancellation
            // after 1.5. The bound grows with the object so that it can't end the download first.
            max_bytes = 16 << 20;
            backend->put_object(QStringLiteral("profile-photos"), path, QByteArray(max_bytes, 'p'), "image/png", user_id);
            f.bytes_per_second = 1 << 20;
            cancel_watches_after(1500);
        } else if (end == QLatin1String("stall")) {
            backend->put_object(QStringLiteral("profile-photos"), path, QByteArray(max_bytes, 'p'), "image/png", user_id);
            f.stall = true;
            client->set_stall_limit_ms(500);
        } else {
            f.generated_bytes = qint64(256) << 20;
        }
        backend->inject(route, f);
        const Failure failed = failure_of([&] {
            client->storage().from_(QStringLiteral("profile-photos")).download(path, max_bytes, QStringLiteral("photo"));
        });
        const qint64 ended = backend->now_ms();
        QCOMPARE(failed.text, text);
        const int connection = backend->connection_of_last(route);
        QVERIFY(connection >= 0);
        // Taken right after the call ended, as the base for how much the server could still write
        // afterwards.
        const qint64 written = backend->connections[connection].bytes_written;
        QTRY_VERIFY_WITH_TIMEOUT(backend->connections[connection].closed_ms >= 0, 5000);
        const BackendStandIn::Connection closed = backend->connections[connection];
        QVERIFY2(closed.closed_ms - ended < 1000, qPrintable(QString::number(closed.closed_ms - ended)));
        // What the system's buffers held when the call ended, at most.
        QVERIFY2(closed.bytes_written - written < (8 << 20),
                 qPrintable(QStringLiteral("%1 then %2").arg(written).arg(closed.bytes_written)));
    }

    // Downloads that end early give their connections back: later calls are sent and answered
    // at once, more downloads having ended so than Qt opens connections to one host.
    void ended_downloads_leave_the_connections_free_data()
    {
        QTest::addColumn<bool>("side_by_side");
        QTest::newRow("seven cancelled one after another") << false;
        QTest::newRow("seven stalled side by side") << true;
    }

    void ended_downloads_leave_the_connections_free()
    {
        QFETCH(bool, side_by_side);
        sign_in();
        // In the cancelled case the stall limit is well above the 400 ms until the cancellation,
        // so the cancellation is what ends each download.
        client->set_stall_limit_ms(side_by_side ? 500 : 3000);
        BackendStandIn::Fault slow;
        // 1 MB at 100 KB per second takes about ten seconds, so each download is still under way
        // when it is cancelled.
        slow.bytes_per_second = side_by_side ? 0 : 100 * 1024;
        slow.stall = side_by_side;
        slow.times = -1;
        // The star covers all the files of this user, and with times at -1 the fault applies to
        // each of the seven downloads.
        backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/*"), slow);
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        int ended = 0;
        // Qt uses up to six connections to one host at a time, so with seven downloads that kept
        // theirs, the calls afterwards would have to wait.
        for (int i = 0; i < 7; ++i) {
            const QString path = user_id + QStringLiteral("/%1.png").arg(i);
            backend->put_object(QStringLiteral("profile-photos"), path, QByteArray(1 << 20, 'p'), "image/png", user_id);
            if (side_by_side) {
                photos.start_download(path, 1 << 20, [&](const QByteArray*, const BackendError*) { ++ended; });
                continue;
            }
            cancel_watches_after(400);
            QCOMPARE(failure_of([&] { photos.download(path, 1 << 20, QStringLiteral("photo")); }).text,
                     QStringLiteral("The transfer was cancelled."));
        }
        if (side_by_side)
            QTRY_COMPARE_WITH_TIMEOUT(ended, 7, 20000);
        // Longer than the 2.5 seconds allowed below: a call that waited for a connection until it
        // stalled would fail the test on both counts.
        client->set_stall_limit_ms(3000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!failure_of([&] { table("profiles").select(QStringLiteral("id")).execute(); }).failed);
        QVERIFY(!failure_of([&] { client->sign_out(); }).failed);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        // Exactly one request each, so neither call was sent into a dead connection and then
        // repeated.
        QCOMPARE(backend->requests_to(QStringLiteral("/rest/v1/profiles")).size(), 1);
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/logout")).size(), 1);
        QCOMPARE(backend->access_tokens.size(), 0);
    }

    // The server carries out a write and drops the connection before its answer: the write is
    // not sent again and the call fails as unreachable. A read may be sent again.
    void a_write_is_sent_once_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("route");
        QTest::newRow("insert") << "insert" << "/rest/v1/community_setups";
        QTest::newRow("upload") << "upload" << "/storage/v1/object/profile-photos/ME/a.png";
        QTest::newRow("delete") << "delete" << "/rest/v1/community_setups";
        QTest::newRow("sign-in") << "sign-in" << "/auth/v1/token";
        QTest::newRow("sign-out") << "sign-out" << "/auth/v1/logout";
        QTest::newRow("read") << "read" << "/rest/v1/community_setups";
    }

    void a_write_is_sent_once()
    {
        QFETCH(QString, call);
        QFETCH(QString, route);
        sign_in();
        // The route is used twice, to place the fault and to count the requests, so the id must be
        // in it before both.
        route.replace(QLatin1String("ME"), user_id);
        backend->seed(QStringLiteral("community_setups"), Json{{"id", "mine"}, {"user_id", user_id.toStdString()}});
        table("community_setups").select(QStringLiteral("id")).execute(); // the connection is kept alive
        BackendStandIn::Fault cut;
        cut.done_then_drop = true;
        backend->inject(route, cut);
        // The preparation has already used some of these routes: the sign-in went to
        // /auth/v1/token and the read above to /rest/v1/community_setups.
        const qsizetype before = backend->requests_to(route).size();
        const Failure failed = failure_of([&] {
            if (call == QLatin1String("insert"))
                table("community_setups").insert(Json{{"user_id", user_id.toStdString()}, {"title", "Sand"}}).execute();
            else if (call == QLatin1String("upload"))
                client->storage().from_(QStringLiteral("profile-photos")).upload(user_id + QStringLiteral("/a.png"),
                                                                                "png", QStringLiteral("image/png"));
            else if (call == QLatin1String("delete"))
                table("community_setups").delete_().eq(QStringLiteral("id"), QStringLiteral("mine")).execute();
            else if (call == QLatin1String("sign-in"))
                client->sign_in_with_password(EMAIL, PASSWORD);
            else if (call == QLatin1String("sign-out"))
                client->sign_out();
            else
                table("community_setups").select(QStringLiteral("id")).execute();
        });
        const qsizetype sent = backend->requests_to(route).size() - before;
        if (call == QLatin1String("read")) {
            QVERIFY2(!failed.failed, qPrintable(failed.text));
            // The dropped request and its repetition. The fault is used up by the first, so the
            // second gets a normal answer and the caller sees no error.
            QCOMPARE(sent, 2);
            return;
        }
        QCOMPARE(sent, 1);
        QCOMPARE(failed.text, QStringLiteral("Can't reach the community server (the connection closed before the "
                                             "answer came). Check your connection and try again."));
        QCOMPARE(failed.status, 0);
        // The seeded row and the one inserted, although the call reported a failure. A repeated
        // insert would make it three. Callers must therefore not take this error as proof that
        // nothing was written.
        if (call == QLatin1String("insert"))
            QCOMPARE(backend->tables[QStringLiteral("community_setups")].size(), size_t(2));
    }

    // A download that keeps trickling (a byte now and then, never long enough apart for the stall
    // limit) fails like a stall once it stays below the floor for the floor's window.
    void a_trickling_download_fails_like_a_stall_data()
    {
        QTest::addColumn<bool>("side_by_side");
        QTest::newRow("waited for") << false;
        QTest::newRow("side by side") << true;
    }

    void a_trickling_download_fails_like_a_stall()
    {
        QFETCH(bool, side_by_side);
        sign_in();
        const QString path = user_id + QStringLiteral("/0123abcd.png");
        backend->put_object(QStringLiteral("profile-photos"), path, QByteArray(10000, 'p'), "image/png", user_id);
        BackendStandIn::Fault trickle;
        // One byte each 200 ms never reaches the stall limit of 1500 ms, but gives only about ten
        // bytes in the window of two seconds, far below the floor.
        trickle.byte_every_ms = 200;
        backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + path, trickle);
        client->set_stall_limit_ms(1500);
        client->set_download_floor_for_test(1024, 2000);
        // Without the floor the download would last half an hour: the bound ends the test first.
        const BackendClient::TimeBound bound(*client, 15000);
        auto photos = client->storage().from_(QStringLiteral("profile-photos"));
        QElapsedTimer clock;
        clock.start();
        QString text;
        if (side_by_side) {
            // Separate from text, because a download that succeeded would leave text empty and the
            // wait could not tell that from one still running.
            bool done = false;
            photos.start_download(path, 10000, [&](const QByteArray*, const BackendError* error) {
                text = error ? error->text() : QString();
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        } else {
            text = failure_of([&] { photos.download(path, 10000); }).text;
        }
        // The message names the stall limit of 1.5 seconds and not the floor's window, although
        // the floor is what ended the download.
        QCOMPARE(text, QStringLiteral("The connection to the community server stalled: nothing came or went for 1.5 "
                                      "seconds. Check your connection and try again."));
        // The download may not be given up before a full window has passed, so a short slow spell
        // at the start is tolerated.
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A time bound ends a call that gets no answer, with its own words.
    void a_time_bound_ends_a_silent_call()
    {
        backend->silent = true;
        QElapsedTimer clock;
        clock.start();
        // The bound holds for the calls made on this client while the object lives, so it has to
        // be a named variable that outlasts the call.
        const BackendClient::TimeBound bound(*client, 300);
        const Failure failed = failure_of([&] { table("profiles").select(QStringLiteral("id")).execute(); });
        QCOMPARE(failed.text, QStringLiteral("The community server did not answer within 0.3 seconds. Check your "
                                             "connection and try again."));
        // The lower limit is a little under 300 ms because timers may fire slightly early; the
        // upper one leaves room for a slow machine.
        QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        const int connection = backend->connection_of_last(QStringLiteral("/rest/v1/profiles"));
        QVERIFY(connection >= 0);
        // The request must end on the wire as well and not only for the caller, or the silent
        // connection would stay occupied.
        QTRY_VERIFY_WITH_TIMEOUT(backend->connections[connection].closed_ms >= 0, 5000);
    }

    void hostile_answers_are_bounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        // The limit is 16 MB, or 16,777,216 bytes. The status is 200 because the headers had
        // arrived before the body grew too large.
        QTest::newRow("50 MB body") << "huge" << "The backend's answer is larger than 16777216 bytes." << 200;
        QTest::newRow("100,000 levels deep") << "deep" << "The backend's answer is nested too deeply to be read." << 0;
        // In an error answer an unreadable body is not a failure of its own: the HTTP status is
        // reported, as with the HTML page in the other failure test.
        QTest::newRow("deep error body") << "deep error" << "The backend answered with HTTP status 400." << 400;
        QTest::newRow("redirect elsewhere") << "redirect" << "The backend answered with HTTP status 302." << 302;
    }

    void hostile_answers_are_bounded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, status);
        // A second server that the redirect points to. That it has recorded no request at the end
        // proves that the client did not follow the redirect, and so did not send its headers
        // there.
        BackendStandIn elsewhere;
        BackendStandIn::Fault f;
        f.status = 200;
        if (kind == QLatin1String("huge")) {
            f.body = QByteArray(50 * 1024 * 1024, ' ');
        } else if (kind.startsWith(QLatin1String("deep"))) {
            // Brackets that match, so this is valid JSON and only its depth is the problem. A
            // parser that recursed once per level could run out of stack.
            f.body = QByteArray(100000, '[') + QByteArray(100000, ']');
            if (kind == QLatin1String("deep error"))
                f.status = 400;
        } else {
            f.status = 302;
            f.headers.push_back({"Location", elsewhere.address().toUtf8() + "/rest/v1/profiles"});
        }
        backend->inject(QStringLiteral("/rest/v1/profiles"), f);
        const Failure failed = failure_of([&] { table("profiles").select(QStringLiteral("id")).execute(); });
        QCOMPARE(failed.text, text);
        QCOMPARE(failed.status, status);
        QVERIFY(elsewhere.requests.isEmpty());
    }

    void a_fault_hits_only_its_route_and_method()
    {
        BackendStandIn::Fault f;
        f.method = QStringLiteral("DELETE");
        f.status = 500;
        f.times = -1;
        backend->inject(QStringLiteral("/rest/v1/community_mods"), f);
        QVERIFY(!failure_of([&] { table("community_mods").select(QStringLiteral("id")).execute(); }).failed);
        QVERIFY(!failure_of([&] { table("community_setups").delete_().eq(QStringLiteral("id"), QStringLiteral("x")).execute(); }).failed);
        // Twice, since times at -1 keeps the fault in place after it has been used once.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(failure_of([&] { table("community_mods").delete_().eq(QStringLiteral("id"), QStringLiteral("x")).execute(); }).status,
                     500);
    }

    void answers_without_the_key_are_refused()
    {
        BackendClient stranger(QStringLiteral("https://rigbay.test"), QStringLiteral("sb_publishable_wrong"));
        const Failure failed = failure_of([&] { stranger.table(QStringLiteral("profiles")).select(QStringLiteral("id")).execute(); });
        QCOMPARE(failed.status, 401);
        QCOMPARE(failed.text, QStringLiteral("Invalid API key"));
    }

    // ---- sessions ----

    void session_expiry_from_the_answer_data()
    {
        // Kept as raw JSON text, so that the number forms go through the parser as they would in
        // an answer. A lifetime of 0 means a session that counts as expired at once.
        QTest::addColumn<QByteArray>("expires_in");
        QTest::addColumn<qint64>("lifetime");
        QTest::newRow("an hour") << QByteArray("3600") << qint64(3600);
        QTest::newRow("as a float") << QByteArray("60.0") << qint64(60);
        // Added to the current time this would overflow a signed 64-bit integer, so a lifetime
        // that large is treated as none.
        QTest::newRow("largest integer") << QByteArray("9223372036854775807") << qint64(0);
        // This is 2 to the power of 64, one past the largest unsigned 64-bit value, so the JSON
        // parser holds it as a floating-point number; converting that straight to an integer would
        // be undefined.
        QTest::newRow("past every integer") << QByteArray("18446744073709551616") << qint64(0);
        QTest::newRow("huge float") << QByteArray("1e300") << qint64(0);
        QTest::newRow("negative") << QByteArray("-3600") << qint64(0);
        QTest::newRow("just below zero") << QByteArray("-5") << qint64(0);
        QTest::newRow("most negative") << QByteArray("-9223372036854775808") << qint64(0);
        QTest::newRow("text") << QByteArray("\"3600\"") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
    }

    void session_expiry_from_the_answer()
    {
        QFETCH(QByteArray, expires_in);
        QFETCH(qint64, lifetime);
        // A fixed time makes the direct check exact: the first row must give 1,800,003,600.
        const qint64 now = 1'800'000'000;
        QCOMPARE(session_expiry(Json::parse(expires_in.toStdString()), now), now + lifetime);
        // The same through a sign-in answer.
        backend->fail_next(QStringLiteral("/auth/v1/token"), 200,
                           R"({"access_token":"a","token_type":"bearer","refresh_token":"r","user":{"id":"u"},"expires_in":)" +
                               expires_in + "}");
        // Through the sign-in the client uses the real clock, which can move on during the call,
        // so the expiry is checked against the times before and after it.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        client->sign_in_with_password(EMAIL, PASSWORD);
        const qint64 expires_at = client->get_session()->expires_at;
        QVERIFY(expires_at >= before + lifetime && expires_at <= QDateTime::currentSecsSinceEpoch() + lifetime);
    }

    void an_expiring_access_token_is_renewed_first()
    {
        // The session from this sign-in is expired from the start, so the next call that needs its
        // access token has to renew it.
        backend->expires_in = 0;
        sign_in();
        const QString first_refresh = client->get_session()->refresh_token;
        // Set back before the next call. Otherwise the renewed session would also be expired and
        // each further call would renew it again.
        backend->expires_in = 3600;
        QCOMPARE(text(client->get_user()["email"]), EMAIL);
        // The table has no rows, and text gives an empty string for the empty array. What matters
        // is that the read is accepted with the renewed token.
        QCOMPARE(text(table("profiles").select(QStringLiteral("id")).execute()), QString());
        const auto grants = backend->requests_to(QStringLiteral("/auth/v1/token"));
        // The password sign-in and a single renewal; the read after get_user uses the renewed
        // session and does not ask again.
        QCOMPARE(grants.size(), 2);
        QCOMPARE(grants[1].query_value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
        QCOMPARE(text(grants[1].body["refresh_token"]), first_refresh);
        // The renewal is authorized with the key, since the access token it replaces has expired.
        QCOMPARE(grants[1].headers.value("authorization"), "Bearer " + backend->key.toUtf8());
        // Each renewal brings a new refresh token, and the client must keep that one, because the
        // old one can't be used again.
        QVERIFY(client->get_session()->refresh_token != first_refresh);
    }

    void a_spent_refresh_token_is_an_error()
    {
        const QString id = backend->add_user(EMAIL, PASSWORD);
        const QString token = backend->issue_refresh_token(id);
        const AuthAnswer answer = client->refresh_session(token);
        QVERIFY(answer.session);
        QCOMPARE(client->get_session()->access_token, answer.session->access_token);
        // The same token a second time. It was spent by the first renewal, and the error must
        // reach the caller.
        const Failure failed = failure_of([&] { client->refresh_session(token); });
        QCOMPARE(failed.text, QStringLiteral("Invalid Refresh Token: Already Used"));
        QCOMPARE(failed.code, QStringLiteral("refresh_token_already_used"));
    }

    void sign_out_drops_the_session_data()
    {
        QTest::addColumn<QByteArray>("logout_answer"); // empty: the normal one
        QTest::addColumn<bool>("renewal_refused");
        QTest::addColumn<QString>("error");
        QTest::newRow("normal") << QByteArray() << false << "";
        // The server no longer knows the session, which is the state that signing out is meant to
        // reach, so this is not reported as an error.
        QTest::newRow("session gone") << QByteArray(R"({"code":"session_not_found","message":"Session from session_id claim in JWT does not exist"})")
                                      << false << "";
        QTest::newRow("renewal refused first") << QByteArray() << true << "";
        // The session is dropped on the client even though the server failed, but the caller still
        // gets the error.
        QTest::newRow("server down") << QByteArray(R"({"message":"down for maintenance"})") << false << "down for maintenance";
    }

    void sign_out_drops_the_session()
    {
        QFETCH(QByteArray, logout_answer);
        QFETCH(bool, renewal_refused);
        QFETCH(QString, error);
        if (renewal_refused)
            backend->expires_in = 0;
        sign_in();
        // Marks the refresh token as spent, so that this renewal is refused. The sign-out must
        // still succeed and drop the session.
        if (renewal_refused)
            backend->spent_tokens.insert(client->get_session()->refresh_token);
        if (!logout_answer.isEmpty())
            backend->fail_next(QStringLiteral("/auth/v1/logout"), error.isEmpty() ? 403 : 500, logout_answer);
        // An empty expected text stands for a sign-out that does not throw.
        QCOMPARE(failure_of([&] { client->sign_out(); }).text, error);
        QVERIFY(!client->get_session());
        // Without a session get_user gives JSON null and does not throw.
        QVERIFY(client->get_user().is_null());
    }

    void sign_up_without_a_session_names_the_user()
    {
        backend->confirm_email = true;
        const AuthAnswer answer = client->sign_up(QStringLiteral("new@example.com"), PASSWORD);
        QVERIFY(!answer.session);
        QVERIFY(!client->get_session());
        QCOMPARE(text(answer.user["email"]), QStringLiteral("new@example.com"));
        QCOMPARE(failure_of([&] { client->sign_in_with_password(QStringLiteral("new@example.com"), PASSWORD); }).code,
                 QStringLiteral("email_not_confirmed"));
    }

    // ---- the code flow ----

    void the_authorize_address_carries_the_proof()
    {
        // The redirect has a query of its own. Its ampersand must be encoded, or y would be read
        // as a parameter of the authorize address and be lost from redirect_to.
        const QUrl address(client->sign_in_with_oauth(QStringLiteral("discord"), QStringLiteral("http://127.0.0.1:5173/cb?x=1&y")));
        QCOMPARE(address.path(), QStringLiteral("/auth/v1/authorize"));
        const QUrlQuery query(address);
        QCOMPARE(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("discord"));
        QCOMPARE(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                 QStringLiteral("http://127.0.0.1:5173/cb?x=1&y"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
        // The length of a SHA-256 hash in base64url without padding: 256 bits at 6 per character
        // need 43 characters.
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
        // The address is only put together here; the first request of this flow is left to the
        // browser.
        QVERIFY(backend->requests.isEmpty());
    }

    void the_code_exchange_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("code");
        QTest::newRow("the real code") << "real" << "";
        QTest::newRow("a forged code") << "forged" << "flow_state_not_found";
        // The code itself is valid, but it belongs to an earlier proof key than the one the client
        // holds, so it gets a different error from an unknown code.
        QTest::newRow("a wrong verifier") << "verifier" << "bad_code_verifier";
        QTest::newRow("a used code") << "used" << "flow_state_not_found";
    }

    void the_code_exchange()
    {
        QFETCH(QString, case_);
        QFETCH(QString, code);
        const QString redirect = QStringLiteral("http://127.0.0.1:1/callback");
        // The authorize address leads back to the redirect address with a code in its query; that
        // code is then exchanged for a session.
        const QUrl back = follow_authorize(client->sign_in_with_oauth(QStringLiteral("discord"), redirect));
        QCOMPARE(back.adjusted(QUrl::RemoveQuery).toString(), redirect);
        QString auth_code = QUrlQuery(back).queryItemValue(QStringLiteral("code"));
        QVERIFY(!auth_code.isEmpty());
        if (case_ == QLatin1String("forged"))
            auth_code = QStringLiteral("00000000-0000-4000-8000-000000000000");
        if (case_ == QLatin1String("verifier"))
            client->sign_in_with_oauth(QStringLiteral("discord"), redirect); // a new proof key replaces the first
        if (case_ == QLatin1String("used")) {
            BackendClient other(QStringLiteral("https://rigbay.test"), backend->key);
            other.sign_in_with_oauth(QStringLiteral("discord"), redirect);
            const QUrl second = follow_authorize(client->sign_in_with_oauth(QStringLiteral("discord"), redirect));
            auth_code = QUrlQuery(second).queryItemValue(QStringLiteral("code"));
            client->exchange_code_for_session(auth_code);
            // Ends the session of the successful exchange. It would otherwise still be there after
            // the refused one and break the check that a failure leaves no session.
            client->sign_out();
            // Gives the client a new proof key, since the exchange before was made with the last
            // one. The refusal is then due to the used code and not to a missing key.
            client->sign_in_with_oauth(QStringLiteral("discord"), redirect);
        }
        const Failure failed = failure_of([&] { client->exchange_code_for_session(auth_code); });
        QCOMPARE(failed.code, code);
        // A session exists exactly when no error code was expected.
        QCOMPARE(bool(client->get_session()), code.isEmpty());
        if (code.isEmpty())
            QCOMPARE(text(client->get_user()["email"]), backend->oauth_email);
        // The last request to this path is the exchange under test; in the used case an earlier,
        // successful one stands before it.
        const auto grant = backend->requests_to(QStringLiteral("/auth/v1/token")).last();
        QCOMPARE(grant.query_value(QStringLiteral("grant_type")), QStringLiteral("pkce"));
        QCOMPARE(text(grant.body["auth_code"]), auth_code);
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop that the network classes
// need without requiring a display. The moc file is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountBackend)
#include "tst_account_backend.moc"
