// How fast the script machine runs: instructions per second on a filter-like hook and on a loop,
// and the cost of one 256-frame block of a script audio effect.
#include "script/compiler.hpp"
#include "script/script_fx.hpp"
#include "script/vm.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace plix::script;

namespace {

// Compiles the text as a sample section and moves the program out of the result. A compile error
// prints its message and aborts, so callers get a usable program or none at all.
Program compile_hook(const char* source) {
    CompileContext ctx;
    auto p = compile_section(ctx, "", source, "sample");
    if (!p) {
        std::fprintf(stderr, "%s\n", p.error().c_str());
        std::abort();
    }
    return std::move(*p);
}

// Runs the compiled source once per iteration on a single machine and adds up the counts that run
// returns, so the rate reflects instructions executed, not program length.
void run_program(benchmark::State& state, const char* source) {
    const Program program = compile_hook(source);
    auto vm = std::make_unique<Vm>();
    vm->rand_state = initial_rand_state;
    vm->vars[slot::sample_rate] = 48000.0;
    size_t executed = 0;
    for (auto _ : state) {
        // The filter script overwrites spl0 with its output, so the input is set again before
        // every run; otherwise each run would filter the previous result. With z at 0, one run
        // gives z = 0.05 and spl0 = 0.075.
        vm->vars[slot::spl0] = 0.25;
        executed += vm->run(program);
        benchmark::DoNotOptimize(vm->vars[slot::spl0]);
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}

void BM_VmOnePoleFilter(benchmark::State& state) {
    run_program(state, "z = z + (spl0 - z) * 0.2 spl0 = clamp(z * 1.5, -1, 1) spl1 = spl0");
}
BENCHMARK(BM_VmOnePoleFilter);

void BM_VmLoopAndCalls(benchmark::State& state) {
    run_program(state, "fn sq(x) { return x * x } s = 0 for i in 0..200 { s = s + sq(i) % 7 + sin(i) }");
}
BENCHMARK(BM_VmLoopAndCalls);

void BM_ScriptFxBlock256(benchmark::State& state) {
    char path[] = "/tmp/plix_script_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    // The unnamed stream closes at the end of this statement, so the whole script is written out
    // before create is given the path.
    std::ofstream(path) << "@sample\nz = z + (spl0 - z) * 0.2 spl0 = z spl1 = spl1 * 0.5\n";
    auto fx = ScriptFx::create(path);
    std::remove(path);
    if (!fx) std::abort();
    std::vector<float> buffer(512, 0.1f);
    for (auto _ : state) {
        (*fx)->process(buffer, 256, 48000.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["frames/s"] = benchmark::Counter(256.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptFxBlock256);

}  // namespace
