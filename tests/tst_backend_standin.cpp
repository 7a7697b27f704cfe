#include "account/backend.h"
#include "backend_standin.h"
#include "testkit.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#ifndef Q_OS_WIN
#include <csignal>
#endif
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// A self-signed certificate for 127.0.0.1 and its key, made for this run.
struct Certificate {
    // Declared first because the initialisers of cert and key call dir.filePath, and members are
    // initialised in declaration order. Its destructor removes the folder with both files.
    QTemporaryDir dir;
    QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));
    // The constructor reports failure only through this flag, so the TLS tests check it before
    // they use the files.
    bool made = false;
    Certificate()
    {
#ifdef Q_OS_WIN
        // Windows can't start the build machine's openssl: the build made a pair for the tests.
        const QString made_by_build = qEnvironmentVariable("RIGBAY_TEST_CERTIFICATES");
        // QFile::copy gives false for a missing source, and the && then leaves the second copy
        // out, so the flag is true only when both files are in place.
        made = QFile::copy(made_by_build + QStringLiteral("/cert.pem"), cert) &&
               QFile::copy(made_by_build + QStringLiteral("/key.pem"), key);
        return;
#endif
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        // waitForFinished gives false when openssl could not start or ran past 30 seconds, so the
        // exit code is read only from a finished run.
        made = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    }
    // Reads the PEM pair back into a TLS configuration for a server. It expects made to be true.
    // The key is parsed as an elliptic-curve one, matching the prime256v1 key the constructor asks
    // openssl for; a pair of another kind would give a null key here.
    QSslConfiguration server() const
    {
        QFile c(cert), k(key);
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromData(c.readAll()));
        config.setPrivateKey(QSslKey(k.readAll(), QSsl::Ec));
        // The server asks the client for no certificate of its own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }
};

// A plain HTTP client, not Rigbay's: one request, its status and body.
struct Plain {
    QNetworkAccessManager network;
    // Empty leaves the default authorities in force. When filled, it replaces them for the
    // request, which lets a self-signed certificate pass.
    QList<QSslCertificate> trusted;
    Plain() { network.setProxy(QNetworkProxy::NoProxy); }
    // Blocks in a local event loop until the reply finishes or 10 seconds pass. The running loop
    // also lets a server in the same thread answer. With no HTTP answer the status attribute is
    // missing, so the returned status is 0.
    std::pair<int, QByteArray> send(const QByteArray& method, const QString& url,
                                    const QList<std::pair<QByteArray, QByteArray>>& headers,
                                    const QByteArray& body = {})
    {
        QNetworkRequest request{QUrl(url)};
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        if (!trusted.isEmpty()) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates(trusted);
            request.setSslConfiguration(config);
        }
        QNetworkReply* reply = body.isEmpty() ? network.sendCustomRequest(request, method)
                                              : network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a reply that comes first destroys the loop
        // and the pending timeout with it.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // Deletion waits for a later return to an event loop, so the reply can still be read in
        // the next statement.
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }
};

} // namespace

// The stand-in backend as its own program and over HTTPS.
class TestBackendStandIn : public QObject {
    Q_OBJECT

private slots:
    // Each connection's opening, closing and the bytes written into it, as the server saw them.
    void connections_are_recorded_as_the_server_saw_them()
    {
        BackendStandIn backend;
        {
            // The inner scope matters: leaving it destroys the network manager and with it the
            // kept-alive connection, whose closing the last check waits for.
            Plain plain;
            const auto [status, body] = plain.send("GET", backend.address() + QStringLiteral("/rest/v1/profiles"),
                                                   {{"apikey", backend.key.toUtf8()}});
            QCOMPARE(status, 200);
            QCOMPARE(backend.connections.size(), 1);
            QCOMPARE(backend.requests.value(0).connection, 0);
            QCOMPARE(backend.connections[0].closed_ms, -1); // kept alive
            QTRY_VERIFY(backend.connections[0].bytes_written > body.size()); // the head and the body
        }
        // closed_ms is -1 while the connection is open, so this turns true once a closing time not
        // before the opening is recorded.
        QTRY_VERIFY(backend.connections[0].closed_ms >= backend.connections[0].opened_ms);
    }

    // A write carried out and then left unanswered: stored once, the connection closed empty.
    void a_write_can_be_carried_out_and_left_unanswered()
    {
        BackendStandIn backend;
        const QString id = backend.add_user(QStringLiteral("a@example.com"), QStringLiteral("secret123"));
        BackendStandIn::Fault cut;
        cut.done_then_drop = true;
        backend.inject(QStringLiteral("/rest/v1/community_setups"), cut);
        const QByteArray body = "{\"user_id\":\"" + id.toUtf8() + "\",\"title\":\"Sand\"}";
        // A raw socket sends the request exactly once, while QNetworkAccessManager may repeat one
        // whose connection closes. The single stored row therefore speaks for the server alone.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /rest/v1/community_setups HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + backend.key.toUtf8() +
                     "\r\nAuthorization: Bearer " + backend.issue_access_token(id).toUtf8() +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        // waitForConnected has already succeeded, so the unconnected state here can only mean that
        // the connection was closed again.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(socket.readAll().isEmpty());
        QCOMPARE(backend.tables[QStringLiteral("community_setups")].size(), size_t(1));
        QCOMPARE(backend.connections.value(0).bytes_written, 0);
    }
    void runs_as_its_own_program_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("ending");
        QTest::newRow("plain HTTP, input closed") << false << "stdin";
        QTest::newRow("plain HTTP, SIGTERM") << false << "term";
        QTest::newRow("HTTPS, input closed") << true << "stdin";
    }

    // Starts the helper, reads its address and key from the first output line, then signs up,
    // reads a table and uploads a file before ending it in the way the row names.
    void runs_as_its_own_program()
    {
        QFETCH(bool, https);
        QFETCH(QString, ending);
        if (https && running_under_wine())
            QSKIP(WINE_SERVES_NO_TLS);
        Certificate certificate;
        QStringList arguments = {QStringLiteral("--key"), QStringLiteral("sb_publishable_program")};
        if (https) {
            QVERIFY(certificate.made);
            arguments << QStringLiteral("--cert") << certificate.cert << QStringLiteral("--private-key")
                      << certificate.key;
        }
        QProcess program;
        // The helper's error output goes to the test's own, so what readLine takes below is
        // standard output alone.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_backend_standin"), arguments);
        QVERIFY(program.waitForReadyRead(10000));
        const QStringList first = QString::fromUtf8(program.readLine()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(first.size(), 2);
        const QString address = first[0];
        QCOMPARE(first[1], QStringLiteral("sb_publishable_program"));
        QVERIFY(address.startsWith(https ? QLatin1String("https://127.0.0.1:") : QLatin1String("http://127.0.0.1:")));
        QVERIFY(address.section(QLatin1Char(':'), 2).toUInt() > 0);

        Plain client;
        // The certificate is self-signed, so it serves as its own authority.
        if (https)
            client.trusted = QSslCertificate::fromPath(certificate.cert);
        const QByteArray key = "sb_publishable_program";
        const auto [signup_status, signup] =
            client.send("POST", address + QStringLiteral("/auth/v1/signup"),
                        {{"apikey", key}, {"Content-Type", "application/json"}},
                        R"({"email":"plain@example.com","password":"secret123"})");
        QCOMPARE(signup_status, 200);
        const Json session = Json::parse(signup.toStdString());
        const QByteArray token = QByteArray::fromStdString(session["access_token"].get<std::string>());
        const QString user = QString::fromStdString(session["user"]["id"].get<std::string>());
        const auto [select_status, rows] =
            client.send("GET", address + QStringLiteral("/rest/v1/profiles?select=id,gamertag"), {{"apikey", key}});
        QCOMPARE(select_status, 200);
        // Signing up has created an account but no profile row.
        QCOMPARE(rows, QByteArray("[]"));
        // The length 6 is given because the data holds a zero byte, at which a plain C string
        // would end.
        const auto [upload_status, stored] = client.send(
            "POST", address + QStringLiteral("/storage/v1/object/community-mods/%1/skin.zip").arg(user),
            {{"apikey", key}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/zip"}},
            QByteArray("PK\x03\x04\x00\xff", 6));
        QCOMPARE(upload_status, 200);
        QCOMPARE(QString::fromStdString(Json::parse(stored.toStdString())["Key"].get<std::string>()),
                 QStringLiteral("community-mods/%1/skin.zip").arg(user));

        if (ending == QLatin1String("term")) {
#ifdef Q_OS_WIN
            QSKIP("SIGTERM exists only on POSIX");
#else
            ::kill(pid_t(program.processId()), SIGTERM);
#endif
        }
        else
            program.closeWriteChannel();
        QVERIFY(program.waitForFinished(10000));
        // A process ended by an unhandled signal counts as CrashExit, so the SIGTERM row passes
        // only if the helper catches the signal and leaves by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void a_taken_port_is_reported()
    {
        BackendStandIn first;
        QProcess program;
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_backend_standin"),
                      {QStringLiteral("--port"), QString::number(first.port())});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAllStandardError().startsWith("Cannot listen on 127.0.0.1:"));
        QVERIFY(program.readAllStandardOutput().isEmpty());
    }

    void an_untrusted_certificate_is_refused()
    {
        if (running_under_wine())
            QSKIP(WINE_SERVES_NO_TLS);
        Certificate certificate;
        QVERIFY(certificate.made);
        BackendStandIn backend(QStringLiteral("sb_publishable_tls"), 0, certificate.server());
        route_backends_to_loopback_for_test(backend.port(), true);
        BackendClient client(QStringLiteral("https://rigbay.test"), backend.key);
        // Gives a connection that merely hangs time to be reported as a stall, which the text
        // check below tells apart from a refused certificate.
        client.set_stall_limit_ms(5000);
        // Both starting values differ from what a refusal gives, so a sign_up that throws nothing
        // fails the checks.
        QString text = QStringLiteral("(no failure)");
        int status = -1;
        try {
            client.sign_up(QStringLiteral("a@example.com"), QStringLiteral("secret123"));
        } catch (const BackendError& e) {
            text = e.text();
            status = e.status();
        }
        // Undone before the checks, since a failing QCOMPARE returns from the function at once and
        // would leave the routing in place for later tests.
        route_backends_to_loopback_for_test(std::nullopt);
        QCOMPARE(status, 0);
        QVERIFY(text != QLatin1String("(no failure)"));
        QVERIFY(!text.startsWith(QLatin1String("The connection to the community server stalled")));
        QVERIFY(backend.users.isEmpty());
        QVERIFY(backend.requests.isEmpty());
    }
};

// No window is needed, but the event loops and applicationDirPath need the QCoreApplication this
// creates.
QTEST_GUILESS_MAIN(TestBackendStandIn)
#include "tst_backend_standin.moc"
