// Redrawing the setup library of 500 setups: with every card new, with none changed, and one
// search keystroke, each with the event-loop turns that delete, show, lay out and paint.

#include "gamefiles/locations.h"
#include "window/rigbay.h"

#include "bench_app.h"
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int SETUPS = 500;

QByteArray setup_text(int i)
{
    QByteArray text = "bike=rm-z450 20" + QByteArray::number(10 + i % 15) + "\r\n";
    text += "bike_texture=factory graphics number " + QByteArray::number(i) + "\r\n";
    text += "rider_texture=gear set " + QByteArray::number(i % 40) + "\r\n";
    for (int k = 0; k < 60; ++k)
        text += "setting_" + QByteArray::number(k) + "=" + QByteArray::number(k * 0.25, 'f', 6) + "\r\n";
    return text;
}

// One window over a temporary home with 500 setups, shown at a size that gives three columns.
struct LibraryBench {
    QTemporaryDir dir;
    std::unique_ptr<Rigbay> window;

    LibraryBench()
    {
        bench_home(dir);
        QDir().mkpath(locations().SETUPS);
        for (int i = 0; i < SETUPS; ++i) {
            QFile f(locations().SETUPS + QStringLiteral("/Setup %1.txt").arg(i, 3, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(setup_text(i));
        }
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

LibraryBench& bench()
{
    ensure_bench_app();
    static LibraryBench b;
    return b;
}

// Every card built anew (as at start-up, or after every setup changed), then the event-loop
// turns that delete the old cards, show, lay out and paint the new ones.
void BM_render_setups_500_new_cards(benchmark::State& state)
{
    LibraryBench& b = bench();
    b.window->search->clear();
    LibraryBench::settle();
    for (auto _ : state) {
        b.window->_library_cards.clear();
        b.window->render_setups();
        LibraryBench::settle();
    }
}
BENCHMARK(BM_render_setups_500_new_cards)->Unit(benchmark::kMillisecond);

// A redraw where no setup changed: every file is read again, every card placed again.
void BM_render_setups_500_unchanged(benchmark::State& state)
{
    LibraryBench& b = bench();
    b.window->search->clear();
    LibraryBench::settle();
    for (auto _ : state) {
        b.window->render_setups();
        LibraryBench::settle();
    }
}
BENCHMARK(BM_render_setups_500_unchanged)->Unit(benchmark::kMillisecond);

// One keystroke in the search field, then the event-loop turn that shows its result.
void search_keystroke(benchmark::State& state, const QString& before, const QString& after)
{
    LibraryBench& b = bench();
    b.window->search->setText(before);
    LibraryBench::settle();
    bool typed = false;
    for (auto _ : state) {
        b.window->search->setText(typed ? before : after);
        LibraryBench::settle();
        typed = !typed;
    }
}

// Every name holds a "t": the keystroke keeps all 500 cards.
void BM_search_keystroke_all_500(benchmark::State& state)
{
    search_keystroke(state, QString(), QStringLiteral("t"));
}
BENCHMARK(BM_search_keystroke_all_500)->Unit(benchmark::kMillisecond);

// "" to "1" and back: about half the cards go and come back, the rest move to new cells.
void BM_search_keystroke_half_500(benchmark::State& state)
{
    search_keystroke(state, QString(), QStringLiteral("1"));
}
BENCHMARK(BM_search_keystroke_half_500)->Unit(benchmark::kMillisecond);

// "Setup 1" to "Setup 12": 111 cards, then 11.
void BM_search_keystroke_narrowing(benchmark::State& state)
{
    search_keystroke(state, QStringLiteral("setup 1"), QStringLiteral("setup 12"));
}
BENCHMARK(BM_search_keystroke_narrowing)->Unit(benchmark::kMillisecond);

} // namespace
