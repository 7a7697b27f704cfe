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
        user_id = backend.add_user(QStringLiteral("bench@example.com"), QStringLiteral("password1"));
        client->sign_in_with_password(QStringLiteral("bench@example.com"), QStringLiteral("password1"));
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
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 % 251);
    auto mods = b.client->storage().from_(QStringLiteral("community-mods"));
    const QString path = b.user_id + QStringLiteral("/bench.zip");
    for (auto _ : state) {
        mods.upload(path, bytes, QStringLiteral("application/zip"));
        state.PauseTiming();
        b.backend.buckets[QStringLiteral("community-mods")].objects.clear();
        b.backend.requests.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_upload_10_MB)->Unit(benchmark::kMillisecond);

} // namespace
