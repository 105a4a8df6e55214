#pragma once
// The body of a benchmark program's main, for programs that need set-up of
// their own (a Qt application, a display check) before the benchmarks run.
#include <benchmark/benchmark.h>

namespace pictorum {

inline int RunBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace pictorum
