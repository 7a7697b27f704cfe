// Drawing the local community records: the window's start-up over a records file of this many
// records, and one search keystroke over them (each draws every matching card anew).
//   rigbay_bench --benchmark_filter=BM_records

#include "bench_app.h"
#include "bench_fixtures.h"
#include "window/rigbay.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

// A home whose records file holds this many records, all of the start-up category.
struct RecordsHome {
    bench::SetupHome home{0};

    explicit RecordsHome(int records)
    {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (int i = 0; i < records; ++i)
            all.push_back({{"title", "Track record " + std::to_string(i)},
                           {"bike", "rm-z450 20" + std::to_string(10 + i % 15)},
                           {"author", "rider_" + std::to_string(i % 300)},
                           {"downloads", i * 7 % 1000},
                           {"category", "Supercross"}});
        const Locations where = home.where(home.dir.path() + QStringLiteral("/game"));
        QDir().mkpath(where.DATA);
        QFile file(where.DATA + QStringLiteral("/community_preview.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(all.dump()));
    }
};

RecordsHome& records_home(int records)
{
    static std::map<int, std::unique_ptr<RecordsHome>> made;
    auto& home = made[records];
    if (!home)
        home = std::make_unique<RecordsHome>(records);
    return *home;
}

void use(RecordsHome& records)
{
    ensure_bench_app();
    records.home.use(records.home.dir.path() + QStringLiteral("/game"));
}

// The window shown on the community hub, whose records section is on screen (as a signed-in
// player sees it).
std::unique_ptr<Rigbay> window_on_the_hub()
{
    auto window = std::make_unique<Rigbay>();
    window->resize(1320, 850);
    window->show();
    QCoreApplication::processEvents();
    window->switch_tab(3);
    window->community_auth_panel->hide();
    window->community_workspace->show();
    window->community_workspace->setCurrentWidget(window->community_hub);
    QCoreApplication::processEvents();
    return window;
}

// The window made, shown on the hub and settled with every record drawn.
void BM_records_startup(benchmark::State& state)
{
    RecordsHome& records = records_home(int(state.range(0)));
    use(records);
    for (auto _ : state) {
        auto window = window_on_the_hub();
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_records_startup)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(1);

// One keystroke in the records' search field that keeps every record, drawn and settled.
void BM_records_search_keystroke(benchmark::State& state)
{
    RecordsHome& records = records_home(int(state.range(0)));
    use(records);
    auto window = window_on_the_hub();
    bool longer = false;
    for (auto _ : state) {
        window->community_search->setText(longer ? QStringLiteral("re") : QStringLiteral("r"));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        longer = !longer;
    }
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_records_search_keystroke)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace
