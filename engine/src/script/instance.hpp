#pragma once
// What the three script hosts share: the 64 parameter values, the machine state, and the
// per-block instruction budget that bounds a script's cost on the audio thread.

#include "script/compiler.hpp"
#include "script/vm.hpp"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plix::script {

inline constexpr size_t param_count = 64;
using ParamValues = std::array<float, param_count>;

// The 10,000-instruction limit of one run still lets a per-frame hook cost thousands of times a
// block's length; past this many instructions in one block a host stops running its script for the
// rest of the block and marks itself.
constexpr size_t block_instruction_budget(size_t frames) { return 20'000 + 500 * frames; }

// Declared defaults by index, later declarations winning; indices of 64 and above have no value.
ParamValues default_params(std::span<const ParamDecl> decls);

// A compiled script of the wanted mode, or "Script '{}' is {} mode, expected {}".
Result<CompiledScript> compile_for(std::string_view path, ScriptMode wanted);

struct ScriptInstance {
    ParamValues params{};
    std::unique_ptr<Vm> vm = std::make_unique<Vm>();  // a few kilobytes; kept off the host's object
    size_t spent = 0;                                 // instructions this block
    bool over_budget = false;                         // set once a block ran out of budget

    explicit ScriptInstance(std::span<const ParamDecl> decls) : params(default_params(decls)) {
        vm->rand_state = initial_rand_state;
    }
    void load_params() {
        for (size_t i = 0; i < param_count; ++i) vm->vars[i] = params[i];
    }
    void set_param(size_t index, float value) {
        if (index < param_count) params[index] = value;
    }
    float get_param(size_t index) const { return index < param_count ? params[index] : 0.0f; }
    void set_params(std::span<const float> values) {
        for (size_t i = 0; i < values.size() && i < param_count; ++i) params[i] = values[i];
    }
    // Starts the user variables again from what "init" gives them.
    void restart(const Program& init) {
        for (size_t i = slot::first_user; i < slot::count; ++i) vm->vars[i] = 0.0;
        load_params();
        vm->run(init);
    }
    void begin_block() { spent = 0; }
    // Runs a hook unless the block's budget is spent; false when it was not run.
    bool run_budgeted(const Program& program, size_t frames) {
        if (spent >= block_instruction_budget(frames)) {
            over_budget = true;
            return false;
        }
        spent += vm->run(program);
        return true;
    }
};

}  // namespace plix::script
