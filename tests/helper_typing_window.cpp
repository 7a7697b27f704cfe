// The window on a real window system (run it with QT_QPA_PLATFORM=xcb and DISPLAY set), signed
// in to a stand-in backend of its own, for typing into a community search field from outside.
// It reads commands from its standard input, one a line, and answers each with one line:
//
//   open <setups|mods|profiles> <answer delay in ms>
//       shows that view with an empty search field holding the keyboard focus of the active
//       window, every search answered after the delay; answers "ready"
//   report
//       once no search has been under way for a while, answers with one JSON object: the
//       field's "text", the search of the last list request ("last_search", the pattern sent),
//       the number of list requests since the view opened ("searches") and the lines the list
//       shows ("shown")
//
// It ends when its standard input closes.

#include "account/saved_login.h"
#include "backend_standin.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <string>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using Json = nlohmann::ordered_json;

#ifndef Q_OS_WIN

namespace {

// The sign-in is never remembered here: no system store is asked.
struct NoStore : CredentialStore {
    void start(Op, const QString&, const QString&, const QString&, Done done) override
    {
        done(Outcome::not_found, {});
    }
};

struct SearchField {
    QLineEdit* field = nullptr;
    QListWidget* list = nullptr;
    QString route;
    QString filter; // the column the search filters on
};

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A card's title is its second label, after the badge; a directory line is its text.
QString shown_line(QListWidget* list, int row)
{
    const QWidget* card = list->itemWidget(list->item(row));
    if (!card)
        return list->item(row)->text();
    const QList<QLabel*> labels = card->findChildren<QLabel*>();
    return labels.size() > 1 ? labels.at(1)->text() : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TempHome home;
    ScriptedSeam seam;
    NoStore no_store;
    set_credential_store_for_test(&no_store);
    BackendStandIn backend;
    route_backends_to_loopback_for_test(backend.port());
    qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
    qputenv("RIGBAY_SUPABASE_KEY", backend.key.toUtf8());
    const QString me = backend.add_user(QStringLiteral("rider@example.com"), QStringLiteral("secret pw"));
    const QString other = backend.add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw 1"));
    backend.seed(QStringLiteral("profiles"), Json{{"id", me.toStdString()}, {"gamertag", "Rider_1"}});
    backend.seed(QStringLiteral("profiles"), Json{{"id", other.toStdString()}, {"gamertag", "tommy_lee"}});
    for (const char* gamertag : {"tom_b", "timmy"})
        backend.seed(QStringLiteral("profiles"), Json{{"id", gamertag}, {"gamertag", gamertag}});
    for (const char* title : {"sandy loam", "sand whoops", "mud"})
        backend.seed(QStringLiteral("community_setups"),
                     Json{{"user_id", other.toStdString()}, {"title", title}, {"status", "approved"}});
    for (const char* title : {"fox racing gear", "foil skin", "fast forty"})
        backend.seed(QStringLiteral("community_mods"), Json{{"user_id", other.toStdString()},
                                                             {"title", title},
                                                             {"category", "Rider Gear"},
                                                             {"download_url", "https://example.com/x.zip"},
                                                             {"status", "approved"}});

    Rigbay window;
    window.resize(1320, 850);
    window.show();
    window.switch_tab(Rigbay::COMMUNITY_PAGE);
    window.community_email->setText(QStringLiteral("rider@example.com"));
    window.community_password->setText(QStringLiteral("secret pw"));
    window.auth_submit->click();
    if (!window.signed_in()) {
        std::fputs("the stand-in sign-in failed\n", stderr);
        return 1;
    }

    SearchField open;
    qsizetype requests_before = 0;
    bool report_asked = false;
    QElapsedTimer quiet; // since no search was under way
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        // Inside a search the wait's own loop runs this: not quiet.
        if (QThread::currentThread()->loopLevel() > 1) {
            quiet.restart();
            return;
        }
        if (!report_asked || quiet.elapsed() < 1000)
            return;
        report_asked = false;
        Json report = Json::object();
        report["text"] = open.field->text().toStdString();
        const auto requests = backend.requests_to(open.route);
        report["last_search"] = requests.isEmpty() ? "" : requests.constLast().query_value(open.filter).toStdString();
        report["searches"] = requests.size() - requests_before;
        Json shown = Json::array();
        for (int i = 0; i < open.list->count(); ++i)
            shown.push_back(shown_line(open.list, i).toStdString());
        report["shown"] = shown;
        say(report.dump());
    });
    quiet.start();
    watch.start();

    auto command = [&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("report")) {
            report_asked = true;
            return;
        }
        if (words.value(0) != QLatin1String("open") || words.size() != 3) {
            say("unknown command");
            return;
        }
        const QString view = words.at(1);
        if (view == QLatin1String("mods")) {
            window.show_community_mods();
            open = {window.mod_search, window.mod_results, QStringLiteral("/rest/v1/community_mods"),
                    QStringLiteral("title")};
        } else {
            window.show_community_view(view);
            const bool setups = view == QLatin1String("setups");
            open = {setups ? window.community_setup_search : window.profile_search,
                    setups ? window.community_setup_list : window.profile_results,
                    setups ? QStringLiteral("/rest/v1/community_setups") : QStringLiteral("/rest/v1/profiles"),
                    setups ? QStringLiteral("title") : QStringLiteral("gamertag")};
        }
        open.field->clear();
        backend.clear_faults(open.route);
        BackendStandIn::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.delay_ms = words.at(2).toInt();
        slow.times = -1;
        if (slow.delay_ms > 0)
            backend.inject(open.route, slow);
        requests_before = backend.requests_to(open.route).size();
        window.activateWindow();
        window.raise();
        open.field->setFocus();
        if (!QTest::qWaitForWindowActive(&window) || !open.field->hasFocus()) {
            say("the window did not take the keyboard focus");
            return;
        }
        say("ready");
    };

    QSocketNotifier input(0, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[256];
        const ssize_t n = ::read(0, bytes, sizeof bytes);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(bytes, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending.substr(0, end)).trimmed();
            pending.erase(0, end + 1);
            command(line);
        }
    });
    const int code = app.exec();
    route_backends_to_loopback_for_test(std::nullopt);
    set_credential_store_for_test(nullptr);
    return code;
}

#else

int main()
{
    // Typing from outside needs an X server and xdotool, which Windows lacks.
    std::fputs("this helper runs on X11 only\n", stderr);
    return 1;
}

#endif
