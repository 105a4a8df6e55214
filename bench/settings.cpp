// Cost of one settings access on a file holding every key: the trigger loop
// reads several keys per tick and the web server one or two per request.
#include "settings/settings_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace pictorum;

namespace {

struct FilledStore {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("pictorum.ini"), dir.path() + '/', nullptr};
    FilledStore()
    {
        for (const keys::AnyKey &any : keys::kAllKeys)
            std::visit([&](const auto &k) { store.write(k, store.read(k)); }, any);
    }
};

void BM_ReadInteger(benchmark::State &state)
{
    FilledStore s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store.read(keys::WebServerPathAnyWindow));
}
BENCHMARK(BM_ReadInteger);

void BM_ReadString(benchmark::State &state)
{
    FilledStore s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store.read(keys::AppSelectorApplicationWindow));
}
BENCHMARK(BM_ReadString);

void BM_WriteInteger(benchmark::State &state)
{
    FilledStore s;
    int value = 0;
    for (auto _ : state)
        s.store.write(keys::RangeSelectorLeft, ++value);
}
BENCHMARK(BM_WriteInteger)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
