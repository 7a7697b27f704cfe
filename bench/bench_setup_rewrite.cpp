// The in-place rewrite of a setup file's text with a whole editor's change set.

#include "gamefiles/setup_rewrite.h"

#include <benchmark/benchmark.h>

namespace {

void BM_rewrite_setup_text(benchmark::State& state)
{
    QByteArray bytes;
    for (int i = 0; i < state.range(0); ++i)
        bytes += "key_" + QByteArray::number(i) + "=" + QByteArray::number(i * 0.5) + "\r\n";
    // Every editor's key: half of them in the file, half added at its end.
    SetupChanges changes;
    for (int i = 0; i < 57; ++i)
        changes.emplace_back(QStringLiteral("key_%1").arg(i * 2), QStringLiteral("%1.000000").arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(rewrite_setup_text(bytes, changes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_rewrite_setup_text)->Arg(60)->Arg(100000);

} // namespace
