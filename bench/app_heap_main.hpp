// A benchmark's main that runs under the allocator settings the application sets at start-up,
// so that figures count the page faults and reuse the user's process sees.
// PAGEMINT_HEAP_AS_IS=1 keeps the allocator's defaults, for comparison.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "util/memory.hpp"

#define PAGEMINT_BENCHMARK_MAIN_WITH_APP_HEAP()                                            \
  int main(int argc, char** argv) {                                                        \
    if (!std::getenv("PAGEMINT_HEAP_AS_IS")) pagemint::memory::bound_heap_growth();        \
    benchmark::Initialize(&argc, argv);                                                    \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                      \
    benchmark::RunSpecifiedBenchmarks();                                                   \
    benchmark::Shutdown();                                                                 \
    return 0;                                                                              \
  }
