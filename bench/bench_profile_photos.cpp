// Opening a profile with 60 photos against the local stand-in backend: the photo and setup
// reads, 60 downloads of full-size screenshots, one decode and scale of each for its icon.
// The counters give the process's peak resident memory (getrusage) and how much the openings
// raised it.

#include "backend_standin.h"
#include "community/photo_rules.h"
#include "bench_app.h"
#include "gamefiles/locations.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int PHOTOS = 60;

double peak_rss_mb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A 1920 x 1080 screenshot-like picture: gradients and shapes, so it compresses as a real one.
QByteArray screenshot(int i, const char* format)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1080);
    sky.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    for (int k = 0; k < 120; ++k) {
        painter.setBrush(QColor::fromHsv((k * 53 + i * 11) % 360, 180, 200));
        painter.drawEllipse(QPoint((k * 157 + i * 31) % 1920, (k * 89 + i * 17) % 1080), 20 + k % 60, 10 + k % 40);
    }
    painter.end();
    // Grain over the lower half (the track), so the file is as large as a real screenshot's.
    QRandomGenerator grain(quint32(i + 1));
    for (int y = 540; y < 1080; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 1920; ++x) {
            const int n = int(grain.bounded(48)) - 24;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

struct ProfileBench {
    QTemporaryDir dir;
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<Rigbay> window;
    QString me;
    qint64 stored_bytes = 0;

    ProfileBench()
    {
        bench_home(dir);
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
        qputenv("RIGBAY_SUPABASE_KEY", backend->key.toUtf8());
        me = backend->add_user(QStringLiteral("rider@example.com"), QStringLiteral("secret pw"));
        backend->seed(QStringLiteral("profiles"), {{"id", me.toStdString()}, {"gamertag", "mud_rider"}});
        const char* formats[] = {"JPG", "PNG", "WEBP"};
        for (int i = 0; i < PHOTOS; ++i) {
            const QString path = me + QStringLiteral("/%1.img").arg(i);
            const QByteArray bytes = screenshot(i, formats[i % 3]);
            stored_bytes += bytes.size();
            backend->seed(QStringLiteral("profile_photos"), {{"user_id", me.toStdString()},
                                                             {"storage_path", path.toStdString()}});
            backend->put_object(PHOTO_BUCKET, path, bytes, "image/jpeg", me);
        }
        window = std::make_unique<Rigbay>();
        window->resize(1320, 850);
        window->show();
        QCoreApplication::processEvents();
        window->switch_tab(3);
        window->community_email->setText(QStringLiteral("rider@example.com"));
        window->community_password->setText(QStringLiteral("secret pw"));
        window->auth_submit->click();
        if (window->online_user_id != me)
            qFatal("the sign-in did not take");
    }
};

ProfileBench& bench()
{
    ensure_bench_app();
    // Never destroyed: a window must not outlive Qt's own state into the exit handlers.
    static ProfileBench* b = new ProfileBench;
    return *b;
}

// One opening of one's own profile, then the event-loop turn that lays out and paints the icons.
void BM_open_profile_with_60_photos(benchmark::State& state)
{
    ProfileBench& b = bench();
    const double before = peak_rss_mb();
    for (auto _ : state) {
        b.window->open_player_profile(b.me);
        QCoreApplication::processEvents();
    }
    if (b.window->profile_photo_list->count() != PHOTOS || !b.window->profile_photo_list->item(0)->text().isEmpty())
        state.SkipWithError("the photos did not load");
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["peak_rise_MB"] = peak_rss_mb() - before;
    state.counters["stored_MB"] = double(b.stored_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_open_profile_with_60_photos)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
