// The content scan over many large archives, and rewriting a large game configuration.

#include "gamefiles/config.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"
#include "bench_fixtures.h"
#include "colliding_names.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>


namespace {

using bench::ArchiveFixture;

// The archive fixture of the benchmark's arguments (archives; 0 for names that repeat from
// archive to archive, 1 for names that differ), its game folder made current.
ArchiveFixture& archive_fixture(const benchmark::State& state)
{
    ArchiveFixture& fixture = bench::archive_fixture(static_cast<int>(state.range(0)),
                                                     state.range(1) ? bench::Names::differ : bench::Names::repeat);
    set_locations_for_test(derive_locations(fixture.dir.path() + QStringLiteral("/home"), fixture.game,
                                            fixture.dir.path() + QStringLiteral("/program")));
    return fixture;
}

QString fixture_label(const benchmark::State& state)
{
    return QStringLiteral("%1 archives + 1 long, names %2")
        .arg(state.range(0))
        .arg(state.range(1) ? QStringLiteral("differ") : QStringLiteral("repeat"));
}

// 100 to 5,000 archives, with names that repeat and names that differ.
void archive_counts(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"archives", "differ"});
    for (const int archives : {100, 200, 1000, 5000})
        for (const int differ : {0, 1})
            b->Args({archives, differ});
}

// Reads exactly the bytes of every table that a scan may read, nothing parsed.
void read_table_bytes(const ArchiveFixture& fixture, QByteArray& buf)
{
    for (int a = 0; a < fixture.paths.size(); ++a) {
        platform::Failure failure;
        platform::File file =
            platform::File::open_read(os_path(fixture.paths[a]), platform::File::Pipes::never_wait, failure);
        qint64 left = fixture.table_bytes[a];
        while (left > 0) {
            const std::int64_t n = file.read(buf.data(), static_cast<size_t>(qMin<qint64>(left, buf.size())), failure);
            if (n <= 0)
                break;
            left -= n;
        }
    }
    benchmark::ClobberMemory();
}

void BM_scan_content(benchmark::State& state)
{
    ArchiveFixture& fixture = archive_fixture(state);
    quint64 read = 0;
    size_t names = 0;
    for (auto _ : state) {
        const quint64 before = archive_bytes_read();
        const ContentCatalog catalog = scan_content();
        read += archive_bytes_read() - before;
        names = 0;
        for (const auto& [key, set] : catalog)
            names += static_cast<size_t>(set.size());
    }
    const auto per_scan = static_cast<double>(read) / static_cast<double>(state.iterations());
    state.counters["bytes_read"] = per_scan;
    state.counters["table_bytes"] = static_cast<double>(fixture.total_table_bytes);
    state.counters["read_per_table_byte"] = per_scan / static_cast<double>(fixture.total_table_bytes);
    state.counters["names_found"] = static_cast<double>(names);
    state.SetBytesProcessed(static_cast<int64_t>(read));
    state.SetLabel(fixture_label(state).toStdString());
}
BENCHMARK(BM_scan_content)->Apply(archive_counts)->Unit(benchmark::kMillisecond);

// The floor for the scan: only reading the same table bytes, nothing parsed.
void BM_read_table_bytes_only(benchmark::State& state)
{
    ArchiveFixture& fixture = archive_fixture(state);
    QByteArray buf(65536, Qt::Uninitialized);
    for (auto _ : state)
        read_table_bytes(fixture, buf);
    state.counters["table_bytes"] = static_cast<double>(fixture.total_table_bytes);
    state.SetBytesProcessed(state.iterations() * fixture.total_table_bytes);
    state.SetLabel(fixture_label(state).toStdString());
}
BENCHMARK(BM_read_table_bytes_only)->Apply(archive_counts)->Unit(benchmark::kMillisecond);

// The scan against only reading its table bytes, timed turn about in the same run, so that
// the machine's load weighs on both alike; "ratio" is the scan's time over the reading's.
void BM_scan_vs_reading_ratio(benchmark::State& state)
{
    ArchiveFixture& fixture = archive_fixture(state);
    QByteArray buf(65536, Qt::Uninitialized);
    using clock = std::chrono::steady_clock;
    clock::duration reading{}, scanning{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        read_table_bytes(fixture, buf);
        const auto t1 = clock::now();
        const ContentCatalog catalog = scan_content();
        const auto t2 = clock::now();
        benchmark::DoNotOptimize(catalog);
        reading += t1 - t0;
        scanning += t2 - t1;
        // The catalogue is freed here, outside both timings: the program keeps it while it runs.
    }
    const auto ms = [&](clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["read_ms"] = ms(reading);
    state.counters["scan_ms"] = ms(scanning);
    state.counters["ratio"] = ms(scanning) / ms(reading);
    state.SetLabel(fixture_label(state).toStdString());
}
BENCHMARK(BM_scan_vs_reading_ratio)->Apply(archive_counts)->Unit(benchmark::kMillisecond)->MinTime(3);

// One archive of 50,000 wheel names (1.85 MB of table): random ones (0), or ones chosen so that
// the name hash as it was without a seed gives all of them one slot (1). The chosen ones cost
// what random ones do once each scan seeds its hash.
void BM_scan_chosen_names(benchmark::State& state)
{
    constexpr int count = 50000;
    const bool chosen = state.range(0) != 0;
    QTemporaryDir dir;
    const QString game = dir.path() + QStringLiteral("/game");
    set_locations_for_test(derive_locations(dir.path() + QStringLiteral("/home"), game,
                                            dir.path() + QStringLiteral("/program")));
    QDir().mkpath(game);
    QFile archive(game + QStringLiteral("/chosen.saf"));
    archive.open(QIODevice::WriteOnly);
    archive.write(colliding::wheel_table(chosen ? colliding::names(count, 0x0123456789ABCDEFULL, 1)
                                                : colliding::random_names(count, 2)));
    archive.close();
    size_t found = 0;
    for (auto _ : state)
        found = static_cast<size_t>(scan_content().at(QStringLiteral("wheel_texture")).size());
    state.counters["names_found"] = static_cast<double>(found);
    state.SetLabel(chosen ? "names chosen to collide" : "random names");
}
BENCHMARK(BM_scan_chosen_names)->ArgName("chosen")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 2,000-line configuration with the camera and setup keys spread through it.
struct ConfigFixture {
    QTemporaryDir dir;
    QString setups[2];
    QByteArray config;

    ConfigFixture()
    {
        const QString home = dir.path() + QStringLiteral("/home");
        set_locations_for_test(derive_locations(home, dir.path() + QStringLiteral("/game"),
                                                dir.path() + QStringLiteral("/program")));
        QDir().mkpath(locations().SETUPS);
        const char* keys[] = {"fov", "first_person_height", "first_person_angle", "third_person_height",
                              "third_person_distance", "name", "number", "bike", "stability", "brake_torque"};
        for (int i = 0; i < 2000; ++i) {
            if (i % 200 < 10)
                config += QByteArray(keys[i % 200]) + "=" + QByteArray::number(i) + "\r\n";
            else
                config += "game_setting_" + QByteArray::number(i) + " = " + QByteArray::number(i * 3) + "\r\n";
        }
        for (int s = 0; s < 2; ++s) {
            setups[s] = locations().SETUPS + QStringLiteral("/setup%1.txt").arg(s);
            QFile f(setups[s]);
            f.open(QIODevice::WriteOnly);
            f.write("name=Rider " + QByteArray::number(s) + "\nnumber=" + QByteArray::number(s + 10) +
                    "\nbike=crf450(2018)\nstability=" + QByteArray::number(s * 5) + "\nbrake_torque=250\n");
        }
        reset();
    }

    void reset()
    {
        QDir(locations().BACKUPS).removeRecursively();
        QFile f(locations().CONFIG);
        f.open(QIODevice::WriteOnly);
        f.write(config);
    }

    // Every few hundred writes, clears the backups so the folder doesn't grow without end.
    void tidy(benchmark::State& state, int64_t iteration)
    {
        if (iteration % 500 != 499)
            return;
        state.PauseTiming();
        QDir(locations().BACKUPS).removeRecursively();
        state.ResumeTiming();
    }
};

void BM_write_config_camera_2000_lines(benchmark::State& state)
{
    ConfigFixture fixture;
    int64_t i = 0;
    for (auto _ : state) {
        const double v = static_cast<double>(i % 2);
        benchmark::DoNotOptimize(write_config_camera({{QStringLiteral("fov"), 90 + v},
                                                      {QStringLiteral("first_person_height"), 0.5},
                                                      {QStringLiteral("first_person_angle"), 15 + v},
                                                      {QStringLiteral("third_person_height"), 10},
                                                      {QStringLiteral("third_person_distance"), 20}}));
        fixture.tidy(state, i++);
    }
    state.SetLabel("backup + temporary file + fsync + rename");
}
BENCHMARK(BM_write_config_camera_2000_lines)->Unit(benchmark::kMicrosecond);

void BM_activate_setup_2000_lines(benchmark::State& state)
{
    qunsetenv("SystemRoot"); // the probe asks the process table
    ConfigFixture fixture;
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(activate_setup_config(fixture.setups[i % 2]));
        fixture.tidy(state, i++);
    }
    state.SetLabel("probe + backup + temporary file + fsync + rename");
}
BENCHMARK(BM_activate_setup_2000_lines)->Unit(benchmark::kMicrosecond);

// The rewrite alone, in memory: decoding, splitting and rebuilding the 2,000 lines.
void BM_rewrite_config_text_2000_lines(benchmark::State& state)
{
    ConfigFixture fixture;
    const QHash<QString, QString> values = {{QStringLiteral("fov"), QStringLiteral("90.000000")},
                                            {QStringLiteral("name"), QStringLiteral("Rider")},
                                            {QStringLiteral("bike"), QStringLiteral("crf450(2018)")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(rewrite_config(decode_config(fixture.config), values));
    state.SetBytesProcessed(state.iterations() * fixture.config.size());
}
BENCHMARK(BM_rewrite_config_text_2000_lines)->Unit(benchmark::kMicrosecond);

} // namespace
