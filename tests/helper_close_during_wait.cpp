// Closes the signed-in window while a search waits for a server that never answers, then prints
// when the window closed ("closed <ms>") and when the event loop was left ("left <ms>"), both
// counted from the start.

#include "backend_standin.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    TempHome home;
    ScriptedSeam seam;
    BackendStandIn backend;
    route_backends_to_loopback_for_test(backend.port());
    qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
    qputenv("RIGBAY_SUPABASE_KEY", backend.key.toUtf8());
    backend.add_user(QStringLiteral("rider@example.com"), QStringLiteral("password1"));

    Rigbay window;
    window.show();
    window.switch_tab(3);
    window.keep_login->setChecked(false);
    window.community_email->setText(QStringLiteral("rider@example.com"));
    window.community_password->setText(QStringLiteral("password1"));
    window.sign_in_email();
    if (!window.signed_in())
        return 2;
    window.show_community_view(QStringLiteral("setups"));
    backend.silent = true;

    // Once the search has reached the server, the window closes as Alt+F4 would close it.
    const qsizetype before = backend.requests.size();
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, &window, [&] {
        if (backend.requests.size() == before)
            return;
        close.stop();
        std::printf("closed %lld\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        window.close();
    });
    close.start(50);
    QTimer::singleShot(0, &window, [&] { QTest::keyClick(window.community_setup_search, 'a'); });
    const int code = QApplication::exec();
    std::printf("left %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    route_backends_to_loopback_for_test(std::nullopt);
    return code;
}
