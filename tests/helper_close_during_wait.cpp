// Closes the signed-in window while a search waits for a server that never answers (or, given
// "photos", while the profile's photos load from a download that stalls), then prints when the
// window closed ("closed <ms>") and when the event loop was left ("left <ms>"), both counted from
// the start.

#include "backend_standin.h"
#include "community/photo_rules.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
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
    const QString user_id = backend.add_user(QStringLiteral("rider@example.com"), QStringLiteral("password1"));
    const bool photos = argc > 1 && qstrcmp(argv[1], "photos") == 0;

    Rigbay window;
    window.show();
    window.switch_tab(3);
    window.keep_login->setChecked(false);
    window.community_email->setText(QStringLiteral("rider@example.com"));
    window.community_password->setText(QStringLiteral("password1"));
    window.sign_in_email();
    if (!window.signed_in())
        return 2;
    if (photos) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        backend.seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}});
        const QString path = user_id + QStringLiteral("/stalls.png");
        backend.put_object(PHOTO_BUCKET, path, png, "image/png", user_id);
        backend.seed(QStringLiteral("profile_photos"),
                     Json{{"user_id", user_id.toStdString()}, {"storage_path", path.toStdString()}});
        BackendStandIn::Fault stall;
        stall.stall = true;
        stall.times = -1;
        backend.inject(QStringLiteral("/storage/v1/object/") + PHOTO_BUCKET + QLatin1Char('/') + path, stall);
    } else {
        window.show_community_view(QStringLiteral("setups"));
        backend.silent = true;
    }

    // Once the search (or the photo) has reached the server, the window closes as Alt+F4 would
    // close it.
    const qsizetype before = backend.requests.size();
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, &window, [&] {
        if (photos ? backend.requests_to(QStringLiteral("/storage/v1/object/") + PHOTO_BUCKET + QLatin1Char('/') +
                                         user_id + QStringLiteral("/stalls.png"))
                         .isEmpty()
                   : backend.requests.size() == before)
            return;
        close.stop();
        std::printf("closed %lld\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        window.close();
    });
    close.start(50);
    QTimer::singleShot(0, &window, [&] {
        if (photos)
            window.open_my_profile();
        else
            QTest::keyClick(window.community_setup_search, 'a');
    });
    const int code = QApplication::exec();
    std::printf("left %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    route_backends_to_loopback_for_test(std::nullopt);
    return code;
}
