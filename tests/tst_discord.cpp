/*
 * Drives the Discord sign-in from a real Rigbay window against the fixture's backend, with plain
 * sockets and HTTP requests playing the browser and other local programs. A sign-in leaves an
 * authorize address in the seam's opened_urls; the tests read the listener's address out of it,
 * visit the provider, and carry its redirect, or an altered one, back to the listener. The
 * listener answers the request itself, and a poll timer in the window later acts on what was
 * handed over, so results in the window are awaited with QTRY macros while HTTP answers are
 * checked directly. The last test skips the window and feeds request targets straight to the
 * callback parser.
 */
#include "account/discord.h"
#include "account/saved_login.h"
#include "backend_fixture.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

#ifdef Q_OS_WIN
#include <tlhelp32.h>
#endif

using Json = nlohmann::ordered_json;

namespace {

// Compared exactly, both to show that a wait has begun and to show that a stray request or a
// timeout left the message alone.
const QString WAITING = QStringLiteral("Complete Discord sign-in in your browser, then return here.");

// Values copied out of the reply, so they stay usable after the network manager that owns the
// reply is gone. A status of 0 means no HTTP status was received.
struct BrowserVisit {
    int status = 0;
    QByteArray content_type;
    QByteArray content_length;
    QByteArray body;
    QUrl location;
    bool refused = false;
};

// A stand-in browser: one GET (or another method), redirects not followed.
BrowserVisit visit(const QUrl& url, const QByteArray& method = "GET")
{
    QNetworkAccessManager browser;
    // The listener is on the loopback address, so a proxy configured on the system must not come
    // between.
    browser.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // The provider's 302 has to be seen as it is: its Location carries the code, and following it
    // here would deliver that code to the listener before the test chose what to send.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = browser.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait to ten seconds, so a server that never answers gives a failed comparison
    // instead of a hung run. The loop is the timer's context, so the timer is dropped once the
    // loop is destroyed.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    BrowserVisit seen;
    seen.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    seen.content_type = reply->rawHeader("Content-Type");
    seen.content_length = reply->rawHeader("Content-Length");
    seen.body = reply->readAll();
    seen.location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    seen.refused = reply->error() == QNetworkReply::ConnectionRefusedError;
    reply->deleteLater();
    return seen;
}

// Any failure to connect within a second counts as refusal. When the port is open, the probe is
// itself a connection that sends nothing and closes on return.
bool port_refuses(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return !probe.waitForConnected(1000);
}

// The ids of this process's running threads.
QSet<QString> threads()
{
#ifdef Q_OS_WIN
    QSet<QString> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    // Thread32First fails unless the structure's size is filled in beforehand.
    thread.dwSize = sizeof thread;
    // A thread snapshot covers the whole system whatever process id is passed, so the entries are
    // filtered by owner.
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        if (thread.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(QString::number(thread.th32ThreadID));
    CloseHandle(snapshot);
    return ids;
#else
    // Linux lists each thread of the process as a directory named by its id.
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
#endif
}

} // namespace

// The Discord sign-in: the authorize address opened in the browser, the one-request listener
// on 127.0.0.1, the poll that takes its code or error, and the code exchange.
class TestDiscord : public QObject, BackendFixture<> {
    Q_OBJECT


    void open()
    {
        window = std::make_unique<Rigbay>();
        window->show();
        QCoreApplication::processEvents();
    }

    // Both an unset id and an empty one count as signed out.
    bool signed_in() const { return window->online_user_id && !window->online_user_id->isEmpty(); }

    // The listener's address as the authorize address names it.
    QUrl redirect() const
    {
        // Reads the most recently opened address, so a sign-in must have opened one first. After a
        // second sign-in it names the second listener; a test that needs the first must keep its
        // address beforehand.
        const QUrlQuery query(seam->opened_urls.last());
        return QUrl(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
    }

    // Starts a sign-in and connects the socket to its listener; returns the listener's port.
    quint16 start_connected(QTcpSocket& socket)
    {
        // The connection's outcome is left for the caller to check, because with a short request
        // limit the listener may already have dropped the socket by the time this returns.
        open();
        window->sign_in_discord();
        const quint16 port = quint16(redirect().port());
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        return port;
    }

private slots:
    // Qt Test runs this before each test and each data row, so every row starts with its own
    // backend state and no saved login.
    void init()
    {
        start();
        // The listener's limit comes first and the poll's second, in milliseconds. The poll's is
        // the longer, so it is still ticking when the listener gives up.
        set_discord_settings_for_test(DiscordSettings{10000, 11000});
        delete_saved_login();
    }

    void cleanup()
    {
        // The window goes first, while the backend still runs, and the saved login is deleted
        // after it. The override is then cleared so that one test's short limits don't reach the
        // next.
        window.reset();
        delete_saved_login();
        set_discord_settings_for_test(std::nullopt);
        finish();
    }

    void the_browser_return_data()
    {
        QTest::addColumn<QString>("path");  // "" follows the provider's redirect as it comes
        QTest::addColumn<QString>("query"); // CODE stands for the code the provider gave
        QTest::addColumn<int>("status");
        // "signed in", "box: <text>", a message line, or "waiting" (then the provider's own return)
        QTest::addColumn<QString>("outcome");
        QTest::newRow("the provider's redirect") << "" << "" << 200 << "signed in";
        // A code takes precedence when an error comes with it.
        QTest::newRow("code and error") << "/callback" << "code=CODE&error=access_denied" << 200 << "signed in";
        QTest::newRow("another path") << "/elsewhere/x" << "code=CODE" << 404 << "waiting";
        QTest::newRow("the callback's path below another") << "/x/callback" << "code=CODE" << 404 << "waiting";
        QTest::newRow("neither") << "/callback" << "state=1" << 400 << "waiting";
        // Empty values count as absent, so this row ends like the one with neither name: 400, and
        // the wait goes on.
        QTest::newRow("empty values dropped") << "/callback" << "code=&error=" << 400 << "waiting";
        QTest::newRow("error alone") << "/callback" << "error=access_denied" << 400
                                     << "Discord sign-in failed: access_denied";
        // The description replaces the error's short name and is cut to 200 characters: 250 D's go
        // in and 200 are shown.
        QTest::newRow("description over error")
            << "/callback" << "error=access_denied&error_description=" + QString(250, QLatin1Char('D')) << 400
            << "Discord sign-in failed: " + QString(200, QLatin1Char('D'));
        // The listener can't tell a forged code from a real one, so the browser still gets 200.
        // The failure appears only when the code is exchanged, and then as a message box.
        QTest::newRow("forged code") << "/callback" << "code=00000000-0000-4000-8000-000000000000" << 200
                                     << "box: Could not complete OAuth exchange: invalid flow state, no valid flow "
                                        "state found";
    }

    void the_browser_return()
    {
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        // The profile takes the id of the user just added under the provider's e-mail, so signing
        // in as that user finds the gamertag checked below on the account button.
        backend->seed(QStringLiteral("profiles"), Json{{"id", backend->add_user(backend->oauth_email, {}).toStdString()},
                                                       {"gamertag", "Disco_Rider"}});
        open();
        // Must be ticked for the saved login checked at the end of the signed-in case.
        window->keep_login->setChecked(true);
        window->sign_in_discord();
        QCOMPARE(window->auth_message->text(), WAITING);
        QCOMPARE(seam->opened_urls.size(), 1);
        const QUrl authorize = seam->opened_urls.last();
        QCOMPARE(authorize.path(), QStringLiteral("/auth/v1/authorize"));
        QCOMPARE(QUrlQuery(authorize).queryItemValue(QStringLiteral("provider")), QStringLiteral("discord"));
        // The port is left out of the comparison because it differs from run to run.
        QCOMPARE(redirect().toString(QUrl::RemovePort), QStringLiteral("http://127.0.0.1/callback"));

        const BrowserVisit provider = visit(authorize);
        QCOMPARE(provider.status, 302);
        const QString code = QUrlQuery(provider.location).queryItemValue(QStringLiteral("code"));
        QUrl back = provider.location;
        if (!path.isEmpty()) {
            back = redirect();
            back.setPath(path);
            back.setQuery(QString(query).replace(QLatin1String("CODE"), code));
        }
        const BrowserVisit answer = visit(back);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.content_type, QByteArray("text/plain; charset=utf-8"));
        // Both 200 and 400 carry the same 29-byte text; for 404 only the status and type are
        // checked.
        if (status != 404) {
            QCOMPARE(answer.content_length, QByteArray("29"));
            QCOMPARE(answer.body, QByteArray("You can return to RIGBAY now."));
        }

        if (outcome == QLatin1String("signed in")) {
            // The HTTP answer arrives before the poll has taken the code and exchanged it, so the
            // signed-in state has to be waited for.
            QTRY_VERIFY(signed_in());
            QCOMPARE(window->account_button->text(), QStringLiteral("Disco_Rider"));
            QCOMPARE(window->auth_message->text(), QStringLiteral("Signed in to RIGBAY."));
            QVERIFY(seam->shown.isEmpty());
            QVERIFY(read_saved_login().text->contains(window->sb->get_session()->refresh_token));
        } else if (outcome.startsWith(QLatin1String("box: "))) {
            QTRY_COMPARE(seam->message_titles(), QStringList{QStringLiteral("Discord Sign In")});
            // Skips the five characters of "box: " to leave the expected text.
            QCOMPARE(seam->last_message().text, outcome.mid(5));
            QVERIFY(!signed_in());
            QVERIFY(!window->sb->get_session());
        } else if (outcome == QLatin1String("waiting")) {
            // The listener handed over what it read before it answered: the next poll sees it.
            QSignalSpy polls(window->_discord_poll, &QTimer::timeout);
            // Without a tick after the answer, the checks below would pass merely because the poll
            // had not looked yet.
            QVERIFY(polls.wait(5 * DISCORD_POLL_MS));
            QCOMPARE(window->auth_message->text(), WAITING);
            QVERIFY(window->_discord_poll->isActive());
            QVERIFY(seam->shown.isEmpty());
            QVERIFY(!signed_in());
            // Only the callback ends the wait: the browser's own return still signs in.
            QCOMPARE(visit(provider.location).status, 200);
            QTRY_VERIFY(signed_in());
        } else {
            QTRY_COMPARE(window->auth_message->text(), outcome);
            QVERIFY(!window->_discord_poll->isActive());
            QVERIFY(seam->shown.isEmpty());
            QVERIFY(!signed_in());
        }
        QVERIFY(port_refuses(redirect().port())); // the callback came, the listener is gone
    }

    // What a stranger on the machine (or a browser's spare connection) sends first: answered or
    // dropped, while the browser's return, coming after it, still signs in.
    void a_stranger_first_holds_nothing_up_data()
    {
        QTest::addColumn<QByteArray>("sent");    // IDLE: nothing; BIG: a head too large
        QTest::addColumn<QByteArray>("answer");  // the start of the stranger's answer; "" for none
        QTest::newRow("connects and sends nothing") << QByteArray("IDLE") << QByteArray();
        // The blank line that ends a request head never comes, so the code in the first line must
        // not be acted on.
        QTest::newRow("half a request") << QByteArray("GET /callback?code=x HTTP/1.1\r\n") << QByteArray();
        QTest::newRow("a head too large") << QByteArray("BIG") << QByteArray();
        QTest::newRow("another path") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n")
                                      << QByteArray("HTTP/1.1 404 ");
        // The error in the query must not end the sign-in either, since only the method differs
        // from a real callback.
        QTest::newRow("another method") << QByteArray("POST /callback?error=x HTTP/1.1\r\n\r\n")
                                        << QByteArray("HTTP/1.1 501 ");
        QTest::newRow("a callback carrying nothing") << QByteArray("GET /callback?state=1 HTTP/1.1\r\n\r\n")
                                                     << QByteArray("HTTP/1.1 400 ");
    }

    void a_stranger_first_holds_nothing_up()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        backend->seed(QStringLiteral("profiles"), Json{{"id", backend->add_user(backend->oauth_email, {}).toStdString()},
                                                       {"gamertag", "Disco_Rider"}});
        QTcpSocket stranger;
        // The stranger is connected before the browser makes its request, which is the order that
        // could hold the browser up.
        const quint16 port = start_connected(stranger);
        QVERIFY(stranger.state() == QAbstractSocket::ConnectedState);
        if (sent == "BIG")
            stranger.write("GET /callback?code=x HTTP/1.1\r\nX: " + QByteArray(20000, 'x'));
        else if (sent != "IDLE")
            stranger.write(sent);
        // The result is not checked, because the IDLE row has nothing to write.
        stranger.waitForBytesWritten(5000);
        if (!answer.isEmpty()) {
            QVERIFY(stranger.waitForReadyRead(5000));
            QVERIFY(stranger.readAll().startsWith(answer));
        }
        const BrowserVisit provider = visit(seam->opened_urls.last());
        // Answered at once, whatever the stranger's connection does: not at its deadline.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(visit(provider.location).status, 200);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("answered after %1 ms").arg(clock.elapsed())));
        QTRY_VERIFY(signed_in());
        QVERIFY(port_refuses(port));
        // The listener's end also closes the stranger's connection. The retrying comparison runs
        // the event loop, which lets the socket notice.
        QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
    }

    void an_idle_connection_is_dropped_in_time()
    {
        // The third value limits how long one connection may take to send its request; here it is
        // 300 ms against a listener that waits 10000 ms. It has to be set before the sign-in
        // starts.
        set_discord_settings_for_test(DiscordSettings{10000, 11000, 300});
        QTcpSocket idle;
        const quint16 port = start_connected(idle);
        // The state is looked at first because waitForDisconnected returns false on a socket that
        // is already unconnected.
        QVERIFY(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(5000));
        QVERIFY(!port_refuses(port)); // and the listener goes on waiting
        QVERIFY(window->_discord_poll->isActive());
    }

    void a_port_that_cant_be_bound_says_so_at_once()
    {
        QTcpServer taken;
        // Port 0 lets the system pick a free port. The server holds it for the whole test, and its
        // number is passed as the fourth setting to force the clash.
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        set_discord_settings_for_test(DiscordSettings{10000, 11000, DISCORD_REQUEST_MS, taken.serverPort()});
        open();
        window->sign_in_discord();
        // Compared without retrying: the box has to be there by the time the sign-in call returns.
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Discord Sign In")});
        QVERIFY(seam->last_message().text.startsWith(
            QStringLiteral("Could not listen for the browser's return on 127.0.0.1: ")));
        QVERIFY(seam->opened_urls.isEmpty());
        QVERIFY(!window->_discord_poll);
        QVERIFY(window->_discord_listeners.empty());
    }

    void nothing_comes_back()
    {
        // The listener ends after 300 ms and the poll after 900 ms, leaving a gap in which the
        // port is closed but the poll still runs.
        set_discord_settings_for_test(DiscordSettings{300, 900});
        open();
        window->sign_in_discord();
        const quint16 port = quint16(redirect().port());
        QTRY_VERIFY_WITH_TIMEOUT(window->_discord_listeners.back()->finished(), 3000);
        QVERIFY(port_refuses(port));
        QVERIFY(window->_discord_poll->isActive()); // the poll outlives the listener
        QTRY_VERIFY_WITH_TIMEOUT(!window->_discord_poll->isActive(), 3000);
        // Running out of time is silent: no box is shown and the waiting message stays.
        QCOMPARE(window->auth_message->text(), WAITING);
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!signed_in());
    }

    void closing_the_window_mid_wait_ends_the_listener()
    {
        open();
        // Makes the network code start its threads before the first snapshot; otherwise they would
        // be counted as started by the sign-in.
        window->sb->table(QStringLiteral("profiles")).select(QStringLiteral("id")).execute(); // network threads up
        const QSet<QString> before = threads();
        window->sign_in_discord();
        const QSet<QString> started = threads() - before;
        const quint16 port = quint16(redirect().port());
        QElapsedTimer clock;
        clock.start();
#ifdef Q_OS_WIN
        QVERIFY(!started.isEmpty()); // the system may start a thread of its own for the socket
#else
        QCOMPARE(started.size(), 1);
#endif
        // Destroying the window has to end the listener's thread well before its 10000 ms limit,
        // so the two-second bound shows that the wait is cut short.
        window.reset();
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!threads().intersects(started));
        QVERIFY(port_refuses(port));
    }

    void a_second_start_replaces_the_first()
    {
        open();
        window->sign_in_discord();
        QTimer* first_poll = window->_discord_poll;
        // Kept now because redirect() will name the second listener after the next call.
        const QUrl first = redirect();
        window->sign_in_discord();
        QVERIFY(window->_discord_poll != first_poll);
        QVERIFY(first_poll->isActive()); // keeps ticking until its own end
        QCOMPARE(seam->opened_urls.size(), 2);
        // The first listener still waits; what it hands over is taken by the latest poll.
        QUrl back = first;
        back.setQuery(QStringLiteral("error=first"));
        QCOMPARE(visit(back).status, 400);
        QTRY_COMPARE(window->auth_message->text(), QStringLiteral("Discord sign-in failed: first"));
    }

    void needs_the_backend()
    {
        // Emptied before the window is built, so the window comes up without a backend address.
        qputenv("RIGBAY_SUPABASE_URL", "");
        open();
        window->sign_in_discord();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Not Connected")});
        QCOMPARE(seam->last_message().text, QStringLiteral("Configure Supabase first."));
        QVERIFY(seam->opened_urls.isEmpty());
        QVERIFY(window->_discord_listeners.empty());
    }

    void the_callback_is_read_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("code");  // "-" for none
        QTest::addColumn<QString>("error"); // "-" for none
        QTest::newRow("first code wins") << QByteArray("/callback?code=a&code=b") << "a" << "-";
        // %20 and the bare plus both become spaces, %2B becomes a literal plus and %C3%BC becomes
        // ü, giving "a b c+ü".
        QTest::newRow("decoded, plus is a space") << QByteArray("/?code=a%20b+c%2B%C3%BC") << "a b c+ü" << "-";
        QTest::newRow("empty description dropped") << QByteArray("/?error_description=&error=x") << "-" << "x";
        QTest::newRow("description first") << QByteArray("/?error=x&error_description=why+not") << "-" << "why not";
        QTest::newRow("fragment ignored") << QByteArray("/?code=a#code=b") << "a" << "-";
        QTest::newRow("no query") << QByteArray("/callback") << "-" << "-";
        // A name with no equals sign is treated like an empty value, so neither counts as present.
        QTest::newRow("name without value") << QByteArray("/?code&error") << "-" << "-";
        // Names are decoded too: "c%6fde" is "code" and gives y, while "%4r" is no valid escape,
        // so "e%4rror" never becomes "error".
        QTest::newRow("malformed escape in a name") << QByteArray("/?e%4rror=x&c%6fde=y") << "y" << "-";
        QTest::newRow("malformed escapes kept") << QByteArray("/?code=%4g%zz%&error=a%4") << "%4g%zz%" << "a%4";
        // The literal is split before "b" because a hex escape takes every hex digit that follows;
        // joined, \xBF would swallow the b.
        QTest::newRow("a leading byte-order mark kept")
            << QByteArray("/?code=%EF%BB%BFa&error=\xEF\xBB\xBF" "b") << QStringLiteral("\uFEFFa")
            << QStringLiteral("\uFEFFb");
        QTest::newRow("a value of only a byte-order mark is present")
            << QByteArray("/?code=%EF%BB%BF&error_description=%EF%BB%BF") << QStringLiteral("\uFEFF")
            << QStringLiteral("\uFEFF");
        // The mark becomes part of the name, so neither pair matches and both results are absent.
        QTest::newRow("a name after a byte-order mark is another name")
            << QByteArray("/?%EF%BB%BFcode=a&\xEF\xBB\xBF" "error=b") << "-" << "-";
    }

    void the_callback_is_read()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, code);
        QFETCH(QString, error);
        const DiscordCallback found = discord_callback(target);
        // The dash stands in for an absent value, which keeps "absent" distinct from an empty
        // string in the comparison.
        QCOMPARE(found.code.value_or(QStringLiteral("-")), code);
        QCOMPARE(found.error.value_or(QStringLiteral("-")), error);
    }
};

// Supplies main with an application object, which the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDiscord)
#include "tst_discord.moc"
