// Cost of one idle key state query: the trigger loop asks for about eight
// keys every 200 ms. Run on a display (DISPLAY set).
#include "platform/keytable.h"
#include "platform/x11/x11_keyboard.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void QueryAsyncKeyState(benchmark::State &state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    auto keyboard = pictorum::createX11KeyboardState();
    for (auto _ : state)
        benchmark::DoNotOptimize(keyboard->queryAsyncKeyState(0x44));
}
BENCHMARK(QueryAsyncKeyState);

void IsKeyDown(benchmark::State &state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    auto keyboard = pictorum::createX11KeyboardState();
    for (auto _ : state)
        benchmark::DoNotOptimize(keyboard->isKeyDown(pictorum::vk::Control));
}
BENCHMARK(IsKeyDown);

} // namespace

BENCHMARK_MAIN();
