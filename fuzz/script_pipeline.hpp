#pragma once
// One pass of arbitrary text through the script front end and machine: the file splitter, the
// lexer, parser and compiler of each hook, and a few runs of every program that compiled. Shared by
// the fuzz target and the test that replays its corpus. Returns false when an invariant breaks.

#include "script/compiler.hpp"
#include "script/vm.hpp"

#include <memory>
#include <string_view>

namespace plix::script::fuzzing {

inline bool program_is_consistent(const Program& p) {
    if (p.empty() || p.size() > max_program_length) return false;
    for (const auto& in : p) {
        if (in.op > OpHalt) return false;
        const bool addressed = in.op == OpJump || in.op == OpJumpIfFalse || in.op == OpLoopGuard || in.op == OpCall;
        if (addressed && in.b > p.size()) return false;
    }
    return true;
}

inline bool run_all(const CompiledScript& s) {
    auto vm = std::make_unique<Vm>();
    vm->rand_state = initial_rand_state;
    vm->vars[slot::sample_rate] = 48000.0;
    vm->vars[slot::frames] = 64.0;
    for (size_t round = 0; round < 2; ++round) {
        for (size_t h = 0; h < hook_count; ++h) {
            const auto& p = s.program(static_cast<Hook>(h));
            if (!program_is_consistent(p)) return false;
            vm->event_count = 0;
            if (vm->run(p) > run_instruction_limit) return false;
            if (vm->sp > stack_size || vm->call_depth > max_call_depth || vm->event_count > max_events) return false;
        }
    }
    return true;
}

inline bool exercise(std::string_view text) {
    (void)tokenize(text);
    CompileContext ctx;
    if (auto p = compile_section(ctx, "", text, "fuzz")) {
        CompiledScript one;
        one.sample = std::move(*p);
        for (size_t h = 0; h < hook_count; ++h)
            if (one.program(static_cast<Hook>(h)).empty()) one.program(static_cast<Hook>(h)).push_back({});
        if (!run_all(one)) return false;
    }
    if (auto compiled = compile_text(text)) return run_all(*compiled);
    return true;
}

}  // namespace plix::script::fuzzing
