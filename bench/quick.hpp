#pragma once
// The benchmarks' quick mode, for the test run's smoke tests (tools/bench_smoke.py): with
// PLIX_BENCH_QUICK set (and not "0") every benchmark still walks its whole path, fixture, measured
// loop and report, but over the least work that does, so that a sanitizer build runs them all in
// minutes. Its figures mean nothing; a crash, a sanitizer report or an error in place of a figure
// is what the smoke run is for. A benchmark whose iterations, minimum time or fixture size are
// fixed in its code takes them through these, since the command line's minimum time does not
// reach them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace plix::bench {

inline bool quick() {
    static const bool on = [] {
        const char* v = std::getenv("PLIX_BENCH_QUICK");
        return v != nullptr && *v != '\0' && std::string_view(v) != "0";
    }();
    return on;
}

// `full` in a measurement, `small` in the quick mode.
template <class T>
T sized(T full, T small) {
    return quick() ? small : full;
}

// A fixed iteration count; two in the quick mode, so that what a first frame or block does apart
// from the others (a font atlas, a cold cache) is not all that runs.
inline benchmark::IterationCount iterations(benchmark::IterationCount n) {
    return quick() ? std::min<benchmark::IterationCount>(n, 2) : n;
}

// A fixed minimum time in seconds; in the quick mode short enough that one iteration does.
inline double min_time(double seconds) { return quick() ? 0.001 : seconds; }

}  // namespace plix::bench
