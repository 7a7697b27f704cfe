// Reading setup files and writing the preferences file.

#include "gamefiles/setupfile.h"
#include "window/prefs.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times setup_data on a generated key file and write_prefs_file on a preferences object with 1,000
// setups. Both inputs are built before the timed loop, under a temporary folder that is removed on
// return.
void BM_setup_data_large(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/large.txt");
    QByteArray bytes;
    // Keys repeat after 5,000 lines: i = 5003 writes key_3 again, so the 100,000 run holds each
    // key 20 times and the 1,000 run has no duplicates.
    for (int i = 0; i < state.range(0); ++i)
        bytes += "  key_" + QByteArray::number(i % 5000) + " = value " + QByteArray::number(i) + "\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Flushes QFile's buffer, so the timed reads find the whole text on disk.
    f.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(setup_data(path));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_setup_data_large)->Arg(1000)->Arg(100000);

void BM_save_prefs_1000_setups(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/preferences.json");
    nlohmann::ordered_json prefs = nlohmann::ordered_json::object();
    prefs["accent"] = "#F97316";
    auto photos = nlohmann::ordered_json::object();
    auto zoom = nlohmann::ordered_json::object();
    auto identities = nlohmann::ordered_json::object();
    auto favorites = nlohmann::ordered_json::array();
    auto order = nlohmann::ordered_json::array();
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "Setup \xc3\xa9 " + std::to_string(i) + ".txt";
        photos[name] = "/home/rider/AppData/Local/MX Simulator/rigbay_data/setup_photos/" + name + ".png";
        // Runs from 100 to 299 and then repeats: i = 250 gives 150.
        zoom[name] = 100 + i % 200;
        // The JSON library turns a list of pairs that start with strings into an object, not an
        // array.
        identities[name] = {{"name", "Rider"}, {"number", std::to_string(i)}};
        favorites.push_back(name);
        order.push_back(name);
    }
    prefs["photos"] = photos;
    prefs["photo_zoom"] = zoom;
    prefs["rider_identities"] = identities;
    prefs["favorites"] = favorites;
    prefs["setup_order"] = order;
    for (auto _ : state)
        write_prefs_file(path, prefs);
    // Serialized again after the loop, so taking the size adds nothing to the timing.
    state.SetBytesProcessed(state.iterations() * serialize_prefs(prefs).size());
}
BENCHMARK(BM_save_prefs_1000_setups);

} // namespace
