// Opening a profile against the local stand-in backend: 60 full-size screenshots over a link
// that answers each request after 50 ms; photos whose headers claim enormous sizes; 100 photos
// of 10 MB; 100 photos each of the kinds that cost a decoder more than their header shows. The counters give the process's peak resident memory (getrusage) and how much the
// openings raised it; run one benchmark per process (--benchmark_filter) for a clean peak.

#include "backend_standin.h"
#include "picture_kit.h"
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
#include <zlib.h>

namespace {

constexpr int SCREENSHOTS = 60;
constexpr int LINK_DELAY_MS = 50;
constexpr int LARGE_PHOTOS = 100;
constexpr qint64 LARGE_BYTES = 10 * 1024 * 1024;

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

// A complete, valid RGB PNG of 45,000 x 45,000 black pixels: 6 GB of rows that deflate to
// under 6 MB.
QByteArray black_png(int side)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
    const QByteArray zeros(16 * 1024 * 1024, '\0');
    QByteArray packed;
    QByteArray out(1024 * 1024, Qt::Uninitialized);
    qint64 left = qint64(side) * (1 + qint64(side) * 3); // a filter byte per row, then the pixels
    int flush = Z_NO_FLUSH;
    do {
        const qint64 take = std::min<qint64>(left, zeros.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(take);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    QByteArray header = picture_kit::big_endian(quint32(side)) + picture_kit::big_endian(quint32(side));
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + picture_kit::png_chunk("IHDR", header) +
           picture_kit::png_chunk("IDAT", packed) + picture_kit::png_chunk("IEND", {});
}

// One's own profile holding these photos, the window signed in; answers come after delay_ms.
struct ProfileBench {
    QTemporaryDir dir;
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<Rigbay> window;
    QString me;
    qint64 stored_bytes = 0;

    ProfileBench(const QList<QByteArray>& photos, int delay_ms)
    {
        bench_home(dir);
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
        qputenv("RIGBAY_SUPABASE_KEY", backend->key.toUtf8());
        me = backend->add_user(QStringLiteral("rider@example.com"), QStringLiteral("secret pw"));
        backend->seed(QStringLiteral("profiles"), {{"id", me.toStdString()}, {"gamertag", "mud_rider"}});
        for (qsizetype i = 0; i < photos.size(); ++i) {
            const QString path = me + QStringLiteral("/%1.img").arg(i);
            stored_bytes += photos[i].size();
            backend->seed(QStringLiteral("profile_photos"), {{"user_id", me.toStdString()},
                                                             {"storage_path", path.toStdString()}});
            backend->put_object(PHOTO_BUCKET, path, photos[i], "image/jpeg", me);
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
        backend->answer_delay_ms = delay_ms;
    }

    int unavailable() const
    {
        int n = 0;
        for (int i = 0; i < window->profile_photo_list->count(); ++i)
            n += window->profile_photo_list->item(i)->text() == QLatin1String("Image unavailable");
        return n;
    }
    qint64 held_bytes() const
    {
        qint64 n = 0;
        for (const QByteArray& bytes : window->_photo_bytes)
            n += bytes.size();
        return n;
    }
};

// Never destroyed: a window must not outlive Qt's own state into the exit handlers.
ProfileBench& screenshots_bench()
{
    ensure_bench_app();
    static ProfileBench* b = [] {
        const char* formats[] = {"JPG", "PNG", "WEBP"};
        QList<QByteArray> photos;
        for (int i = 0; i < SCREENSHOTS; ++i)
            photos.append(screenshot(i, formats[i % 3]));
        return new ProfileBench(photos, LINK_DELAY_MS);
    }();
    return *b;
}

ProfileBench& huge_headers_bench()
{
    ensure_bench_app();
    static ProfileBench* b = [] {
        const QByteArray png = black_png(45000);
        return new ProfileBench({png, png, picture_kit::jpeg_claiming({64272, 27919}, true)}, 0);
    }();
    return *b;
}

ProfileBench& large_photos_bench()
{
    ensure_bench_app();
    static ProfileBench* b = [] {
        // A screenshot padded to 10 MB (decoders stop at its end), stored 100 times.
        QByteArray photo = screenshot(7, "JPG");
        photo.append(QByteArray(LARGE_BYTES - photo.size(), '\0'));
        return new ProfileBench(QList<QByteArray>(LARGE_PHOTOS, photo), 0);
    }();
    return *b;
}

// 100 of one photo that costs a decoder more than its header shows.
ProfileBench& hostile_bench(const QByteArray& photo)
{
    ensure_bench_app();
    return *new ProfileBench(QList<QByteArray>(LARGE_PHOTOS, photo), 0);
}

// Openings of one's own profile, each followed by the event-loop turn that lays out and paints.
void open_profile(benchmark::State& state, ProfileBench& b)
{
    const double before = peak_rss_mb();
    for (auto _ : state) {
        b.window->open_player_profile(b.me);
        QCoreApplication::processEvents();
    }
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["peak_rise_MB"] = peak_rss_mb() - before;
    state.counters["stored_MB"] = double(b.stored_bytes) / (1024.0 * 1024.0);
    state.counters["held_MB"] = double(b.held_bytes()) / (1024.0 * 1024.0);
    state.counters["unavailable"] = b.unavailable();
}

void BM_open_profile_with_60_photos_on_a_slow_link(benchmark::State& state)
{
    ProfileBench& b = screenshots_bench();
    open_profile(state, b);
    if (b.window->profile_photo_list->count() != SCREENSHOTS || b.unavailable() != 0)
        state.SkipWithError("the photos did not load");
}
BENCHMARK(BM_open_profile_with_60_photos_on_a_slow_link)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two 45,000 x 45,000 PNGs and a 100-odd-byte JPEG claiming 64,272 x 27,919: each should be
// "Image unavailable" (the counter says how many were).
void BM_open_profile_with_huge_header_photos(benchmark::State& state)
{
    open_profile(state, huge_headers_bench());
}
BENCHMARK(BM_open_profile_with_huge_header_photos)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_open_profile_with_100_photos_of_10_MB(benchmark::State& state)
{
    ProfileBench& b = large_photos_bench();
    open_profile(state, b);
    if (b.window->profile_photo_list->count() != LARGE_PHOTOS || b.unavailable() != 0)
        state.SkipWithError("the photos did not load");
}
BENCHMARK(BM_open_profile_with_100_photos_of_10_MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// 100 hostile photos of each kind: the counters give how many were unavailable. The click's
// blocked time is the benchmark's time.
void BM_open_profile_with_100_pngs_of_10_texts_of_8_MB(benchmark::State& state)
{
    open_profile(state, hostile_bench(picture_kit::png_with_texts(10, 7900000)));
}
BENCHMARK(BM_open_profile_with_100_pngs_of_10_texts_of_8_MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_open_profile_with_100_jpegs_of_1000_scans(benchmark::State& state)
{
    open_profile(state, hostile_bench(picture_kit::jpeg_with_scans(4096, 1000)));
}
BENCHMARK(BM_open_profile_with_100_jpegs_of_1000_scans)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_open_profile_with_100_16_bit_pngs(benchmark::State& state)
{
    open_profile(state, hostile_bench(picture_kit::deep_png({4860, 3450})));
}
BENCHMARK(BM_open_profile_with_100_16_bit_pngs)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
