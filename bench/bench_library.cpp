// Redrawing the setup library: with every card new, with none changed, and one search
// keystroke over 100 to 5,000 setups, each with the event-loop turns that delete, show, lay out
// and paint.

#include "bench_app.h"
#include "bench_fixtures.h"
#include "window/rigbay.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

// One window over a temporary home with this many setups, shown at a size that gives three
// columns.
struct LibraryBench {
    bench::SetupHome home;
    std::unique_ptr<Rigbay> window;

    explicit LibraryBench(int setups) : home(setups)
    {
        home.use(home.dir.path() + QStringLiteral("/game"));
        window = std::make_unique<Rigbay>();
        window->resize(1920, 1080);
        window->show();
        QCoreApplication::processEvents();
        window->switch_tab(0);
        settle();
    }

    // Two turns of the event loop: the second runs what the first posted (updates of shown widgets).
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

LibraryBench& bench_of(int setups)
{
    ensure_bench_app();
    static std::map<int, std::unique_ptr<LibraryBench>> made;
    auto& b = made[setups];
    if (!b)
        b = std::make_unique<LibraryBench>(setups);
    b->home.use(b->home.dir.path() + QStringLiteral("/game"));
    return *b;
}

// Every card built anew (as at start-up, or after every setup changed), then the event-loop
// turns that delete the old cards, show, lay out and paint the new ones.
void BM_render_setups_500_new_cards(benchmark::State& state)
{
    LibraryBench& b = bench_of(500);
    b.window->search->clear();
    LibraryBench::settle();
    for (auto _ : state) {
        b.window->_library_cards.clear();
        b.window->render_setups();
        LibraryBench::settle();
    }
}
BENCHMARK(BM_render_setups_500_new_cards)->Unit(benchmark::kMillisecond);

// A redraw where no setup changed: every card in reach placed again.
void BM_render_setups_500_unchanged(benchmark::State& state)
{
    LibraryBench& b = bench_of(500);
    b.window->search->clear();
    LibraryBench::settle();
    for (auto _ : state) {
        b.window->render_setups();
        LibraryBench::settle();
    }
}
BENCHMARK(BM_render_setups_500_unchanged)->Unit(benchmark::kMillisecond);

// One keystroke in the search field, then the event-loop turns that show its result.
void search_keystroke(benchmark::State& state, const QString& before, const QString& after)
{
    LibraryBench& b = bench_of(static_cast<int>(state.range(0)));
    b.window->search->setText(before);
    LibraryBench::settle();
    bool typed = false;
    for (auto _ : state) {
        b.window->search->setText(typed ? before : after);
        LibraryBench::settle();
        typed = !typed;
    }
    state.counters["cards"] = static_cast<double>(b.window->_library_cards.size());
}

// Every name holds a "t": the keystroke keeps every setup.
void BM_search_keystroke_all(benchmark::State& state)
{
    search_keystroke(state, QString(), QStringLiteral("t"));
}
BENCHMARK(BM_search_keystroke_all)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// "" to "1" and back: about half the setups go and come back, the rest move to new cells.
void BM_search_keystroke_half(benchmark::State& state)
{
    search_keystroke(state, QString(), QStringLiteral("1"));
}
BENCHMARK(BM_search_keystroke_half)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// "Setup 01" to "Setup 012": a hundred setups or fewer, then ten or fewer.
void BM_search_keystroke_narrowing(benchmark::State& state)
{
    search_keystroke(state, QStringLiteral("setup 01"), QStringLiteral("setup 012"));
}
BENCHMARK(BM_search_keystroke_narrowing)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Scrolling the grid by one screen, with the cards that come into reach built.
void BM_scroll_one_screen(benchmark::State& state)
{
    LibraryBench& b = bench_of(static_cast<int>(state.range(0)));
    b.window->search->clear();
    LibraryBench::settle();
    QScrollBar* bar = b.window->library_scroll->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        LibraryBench::settle();
    }
    state.counters["cards"] = static_cast<double>(b.window->_library_cards.size());
}
BENCHMARK(BM_scroll_one_screen)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
