// The content scan over many large archives, and rewriting a large game configuration.

#include "gamefiles/config.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int ARCHIVES = 200;
constexpr int TABLE_LINES = 5000;
constexpr int LONG_TABLE_LINES = 60000; // runs into the 50,000-line bound
constexpr int LINE_BOUND = 50000;
constexpr qsizetype PACKED_BYTES = 5 * 1000 * 1000;

// One table line of the kinds a real archive holds: textures of every sort, maps, models, sounds.
QByteArray table_line(int archive, int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray size = QByteArray::number(1000 + (qint64(archive) * 7919 + qint64(i) * 104729) % 900000);
    static const char* const forms[] = {
        "textures\\bikes\\crf450v2021-team%1.png.scram",
        "textures\\bikes\\crf450v2021-team%1_norm.png.scram",
        "models\\bikes\\crf450\\part%1.jm",
        "sounds\\engine\\rev%1.wav",
        "textures\\rider\\rider_gear-brand%1.png",
        "textures\\rider\\helmet-model%1.png",
        "textures\\wheels\\wheels_style%1.png",
        "textures\\misc\\decal%1_s.png",
        "tracks\\objects\\object%1.jm",
        "textures\\bikes\\yz250f(2018)-graphics%1.png",
    };
    return size + " " + QString::fromLatin1(forms[i % 10]).arg(QString::fromLatin1(n)).toUtf8() + "\n";
}

// GAME with 200 archives of a 5,000-line table and 5 MB of packed data each, and one more
// whose table runs past the line bound. Built once; the page cache holds it afterwards.
struct ArchiveFixture {
    QTemporaryDir dir;
    Locations where;
    QStringList paths;
    QList<qint64> table_bytes; // the bytes of each table that the bounds let a scan read
    qint64 total_table_bytes = 0;

    ArchiveFixture()
    {
        const QString game = dir.path() + QStringLiteral("/game");
        QDir().mkpath(game);
        where = derive_locations(dir.path() + QStringLiteral("/home"), game, dir.path() + QStringLiteral("/program"));
        QByteArray packed(PACKED_BYTES, Qt::Uninitialized);
        QRandomGenerator random(42);
        random.fillRange(reinterpret_cast<quint32*>(packed.data()), packed.size() / 4);
        packed[0] = '\0'; // never a table line
        for (int a = 0; a <= ARCHIVES; ++a) {
            const int lines = a == ARCHIVES ? LONG_TABLE_LINES : TABLE_LINES;
            QByteArray table;
            qint64 bounded = 0;
            for (int i = 0; i < lines; ++i) {
                table += table_line(a, i);
                if (i + 1 == qMin(lines, LINE_BOUND))
                    bounded = table.size();
            }
            const QString path = game + QStringLiteral("/pack%1.saf").arg(a, 3, 10, QLatin1Char('0'));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(table);
            f.write(packed);
            paths.append(path);
            table_bytes.append(bounded);
            total_table_bytes += bounded;
        }
    }
};

ArchiveFixture& archive_fixture()
{
    static ArchiveFixture fixture;
    set_locations_for_test(fixture.where);
    return fixture;
}

void BM_scan_content_200_archives(benchmark::State& state)
{
    ArchiveFixture& fixture = archive_fixture();
    quint64 read = 0;
    for (auto _ : state) {
        const quint64 before = archive_bytes_read();
        benchmark::DoNotOptimize(scan_content());
        read += archive_bytes_read() - before;
    }
    const auto per_scan = static_cast<double>(read) / static_cast<double>(state.iterations());
    state.counters["bytes_read"] = per_scan;
    state.counters["table_bytes"] = static_cast<double>(fixture.total_table_bytes);
    state.counters["read_per_table_byte"] = per_scan / static_cast<double>(fixture.total_table_bytes);
    state.SetBytesProcessed(static_cast<int64_t>(read));
    state.SetLabel("201 archives, 5 MB packed data each");
}
BENCHMARK(BM_scan_content_200_archives)->Unit(benchmark::kMillisecond);

// The floor for the scan: only reading the same table bytes, nothing parsed.
void BM_read_table_bytes_only(benchmark::State& state)
{
    ArchiveFixture& fixture = archive_fixture();
    QByteArray buf(65536, Qt::Uninitialized);
    for (auto _ : state) {
        for (int a = 0; a < fixture.paths.size(); ++a) {
            platform::Failure failure;
            platform::File file = platform::File::open_read(os_path(fixture.paths[a]),
                                                            platform::File::Pipes::never_wait, failure);
            qint64 left = fixture.table_bytes[a];
            while (left > 0) {
                const std::int64_t n =
                    file.read(buf.data(), static_cast<size_t>(qMin<qint64>(left, buf.size())), failure);
                if (n <= 0)
                    break;
                left -= n;
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["table_bytes"] = static_cast<double>(fixture.total_table_bytes);
    state.SetBytesProcessed(state.iterations() * fixture.total_table_bytes);
}
BENCHMARK(BM_read_table_bytes_only)->Unit(benchmark::kMillisecond);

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
