// The window's start-up over a large library and a full game folder, and the content dropdowns
// with 100,000 names. Run one start-up alone for its peak memory:
//   rigbay_bench --benchmark_filter='BM_startup/setups:1000/archives:1000/differ:1/'

#include "bench_app.h"
#include "bench_fixtures.h"
#include "window/rigbay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double rss_mb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

bench::SetupHome& setup_home(int setups)
{
    static std::map<int, std::unique_ptr<bench::SetupHome>> made;
    auto& home = made[setups];
    if (!home)
        home = std::make_unique<bench::SetupHome>(setups);
    return *home;
}

// The window constructed, shown and one turn of the event loop done (the whole of start-up up
// to the first picture), over this many setups and this many archives of 5,000 entries whose
// names repeat from archive to archive or (differ 1) differ.
void BM_startup(benchmark::State& state)
{
    ensure_bench_app();
    const bench::ArchiveFixture& archives = bench::archive_fixture(
        static_cast<int>(state.range(1)), state.range(2) ? bench::Names::differ : bench::Names::repeat);
    bench::SetupHome& home = setup_home(static_cast<int>(state.range(0)));
    home.use(archives.game);
    double rss = 0;
    for (auto _ : state) {
        auto window = std::make_unique<Rigbay>();
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        rss = rss_mb();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = rss;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// 100 to 5,000 setups over 200 archives; then 1,000 setups over 100 to 5,000 archives, both kinds.
void startup_sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"setups", "archives", "differ"});
    for (const int setups : {100, 1000, 5000})
        b->Args({setups, bench::ARCHIVES, 0});
    for (const int archives : {100, 200, 1000, 5000})
        for (const int differ : {0, 1})
            if (archives != bench::ARCHIVES || differ)
                b->Args({1000, archives, differ});
}
BENCHMARK(BM_startup)->Apply(startup_sizes)->Unit(benchmark::kMillisecond)->MinTime(2);

// A content dropdown of 100,000 names, in a shown window.
struct DropdownBench {
    bench::SetupHome home{0};
    std::unique_ptr<Rigbay> window;
    QComboBox* combo = nullptr;
    QStringList names;

    DropdownBench()
    {
        home.use(home.dir.path() + QStringLiteral("/game"));
        window = std::make_unique<Rigbay>();
        window->resize(1320, 850);
        window->show();
        window->switch_tab(1);
        QCoreApplication::processEvents();
        combo = qobject_cast<QComboBox*>(window->control(QStringLiteral("bike_texture")));
        for (int i = 0; i < 100000; ++i)
            names.append(QStringLiteral("Team Graphics %1 %2").arg(i * 7919 % 100000).arg(i % 7 ? "Race" : "Elite"));
        window->fill_dropdown(combo, names);
        QCoreApplication::processEvents();
    }
};

DropdownBench& dropdown()
{
    ensure_bench_app();
    static DropdownBench b;
    return b;
}

void BM_dropdown_fill_100000(benchmark::State& state)
{
    DropdownBench& b = dropdown();
    for (auto _ : state) {
        b.window->fill_dropdown(b.combo, b.names);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_dropdown_fill_100000)->Unit(benchmark::kMillisecond);

void BM_dropdown_open_100000(benchmark::State& state)
{
    DropdownBench& b = dropdown();
    for (auto _ : state) {
        b.combo->showPopup();
        QCoreApplication::processEvents();
        b.combo->hidePopup();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_dropdown_open_100000)->Unit(benchmark::kMillisecond);

// One keystroke typed into the dropdown: the completer filters the 100,000 names and shows its list.
void BM_dropdown_filter_100000(benchmark::State& state)
{
    DropdownBench& b = dropdown();
    QLineEdit* edit = b.combo->lineEdit();
    edit->setFocus();
    bool longer = false;
    for (auto _ : state) {
        edit->setText(QStringLiteral("graphics 12"));
        if (longer)
            QTest::keyClick(edit, Qt::Key_3);
        else
            QTest::keyClick(edit, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        longer = !longer;
    }
    state.counters["matches"] = b.combo->completer()->completionCount();
    b.combo->completer()->popup()->hide();
}
BENCHMARK(BM_dropdown_filter_100000)->Unit(benchmark::kMillisecond);

} // namespace
