// The backend client against the local stand-in: a large table read and a large upload, each
// a whole round trip (request, the stand-in's work, the answer parsed).
#include "account/backend.h"
#include "backend_standin.h"

#include "bench_app.h"
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

struct BackendBench {
    BackendStandIn backend;
    std::unique_ptr<BackendClient> client;
    QString user_id;

    BackendBench()
    {
        route_backends_to_loopback_for_test(backend.port());
        client = std::make_unique<BackendClient>(QStringLiteral("https://rigbay.test"), backend.key);
        // The account has to exist before the sign-in on the next line, which uses the same
        // address and password. The id returned here owns the seeded rows and begins every storage
        // path below.
        user_id = backend.add_user(QStringLiteral("bench@example.com"), QStringLiteral("password1"));
        client->sign_in_with_password(QStringLiteral("bench@example.com"), QStringLiteral("password1"));
        // All 1,000 rows are approved, so the filter in the select benchmark keeps each of them
        // and its limit of 1,000 cuts none off.
        for (int i = 0; i < 1000; ++i)
            backend.seed(QStringLiteral("community_setups"),
                         Json{{"user_id", user_id.toStdString()},
                              {"title", QStringLiteral("Setup number %1").arg(i).toStdString()},
                              {"bike_model", "rm-z450"},
                              {"status", "approved"}});
    }
};

BackendBench& bench()
{
    // The application object must exist before the fixture is built. The static below is
    // constructed on the first call only, after this line, and later calls get the same fixture
    // with whatever earlier benchmarks left in it.
    ensure_bench_app();
    static BackendBench b;
    return b;
}

void BM_select_1000_rows(benchmark::State& state)
{
    BackendBench& b = bench();
    for (auto _ : state) {
        const Json rows = b.client->table(QStringLiteral("community_setups"))
                              .select(QStringLiteral("id,title,bike_model,user_id,created_at"))
                              .eq(QStringLiteral("status"), QStringLiteral("approved"))
                              .order(QStringLiteral("created_at"), true)
                              .limit(1000)
                              .execute();
        // A short answer would make the timing look better than it is, so the count is checked
        // against the number of seeded rows.
        if (rows.size() != 1000)
            state.SkipWithError("the select did not answer 1,000 rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_select_1000_rows)->Unit(benchmark::kMillisecond);

void BM_upload_10_MB(benchmark::State& state)
{
    BackendBench& b = bench();
    QByteArray bytes(10'000'000, '\0');
    // Fills the body with a pattern that repeats every 251 bytes: 0, 131, then 262 % 251 = 11, and
    // so on. The largest product, 9,999,999 * 131, is about 1.31 billion and still fits in 32
    // bits.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 % 251);
    auto mods = b.client->storage().from_(QStringLiteral("community-mods"));
    const QString path = b.user_id + QStringLiteral("/bench.zip");
    for (auto _ : state) {
        mods.upload(path, bytes, QStringLiteral("application/zip"));
        // The clean-up stays off the clock. It empties the bucket and the request list, so each
        // upload meets the same state and nothing piles up over the iterations.
        state.PauseTiming();
        b.backend.buckets[QStringLiteral("community-mods")].objects.clear();
        b.backend.requests.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_upload_10_MB)->Unit(benchmark::kMillisecond);

// The full-size slow links, at the program's own 30-second stall limit: a 40 MB mod download at
// 1 MB/s and a 10 MB photo upload at 100 KB/s, each far longer than the limit. One iteration
// each (40 s and 100 s); run them on their own: --benchmark_filter=slow_link.
void BM_slow_link_download_40_MB_at_1_MB_s(benchmark::State& state)
{
    BackendBench& b = bench();
    const QString path = b.user_id + QStringLiteral("/slow.saf");
    b.backend.put_object(QStringLiteral("community-mods"), path, QByteArray(40 * 1024 * 1024, 'S'),
                         "application/octet-stream", b.user_id);
    for (auto _ : state) {
        BackendStandIn::Fault slow;
        slow.bytes_per_second = 1024 * 1024;
        // The slow rate is tied to this object's path and has to be in place before the request
        // starts.
        b.backend.inject(QStringLiteral("/storage/v1/object/community-mods/") + path, slow);
        try {
            // The last argument, 100 << 20, is 104,857,600, well above the object's 41,943,040
            // bytes.
            const QByteArray got = b.client->storage().from_(QStringLiteral("community-mods")).download(path, 100 << 20);
            if (got.size() != 40 * 1024 * 1024)
                state.SkipWithError("the download came short");
        } catch (const BackendError& e) {
            state.SkipWithError(e.text().toStdString().c_str());
        }
    }
    // The fixture lives on for the other benchmarks, so the 40 MB object is dropped here.
    b.backend.buckets[QStringLiteral("community-mods")].objects.clear();
}
BENCHMARK(BM_slow_link_download_40_MB_at_1_MB_s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_slow_link_upload_10_MB_at_100_KB_s(benchmark::State& state)
{
    BackendBench& b = bench();
    const QByteArray bytes(10 * 1024 * 1024, 'P');
    const QString path = b.user_id + QStringLiteral("/slow.zip");
    for (auto _ : state) {
        BackendStandIn::Fault slow;
        // 10,485,760 bytes at 102,400 a second take about 102 seconds, more than three times the
        // stall limit.
        slow.bytes_per_second = 100 * 1024;
        b.backend.inject(QStringLiteral("/storage/v1/object/community-mods/") + path, slow);
        try {
            b.client->storage().from_(QStringLiteral("community-mods")).upload(path, bytes, QStringLiteral("application/zip"));
            // Compares the stored content and not just its length. A path with no object yields an
            // empty default, which also differs from the bytes sent.
            if (b.backend.buckets[QStringLiteral("community-mods")].objects.value(path).bytes != bytes)
                state.SkipWithError("the upload came short");
        } catch (const BackendError& e) {
            state.SkipWithError(e.text().toStdString().c_str());
        }
        b.backend.buckets[QStringLiteral("community-mods")].objects.clear();
    }
}
BENCHMARK(BM_slow_link_upload_10_MB_at_100_KB_s)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
