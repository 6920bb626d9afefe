#pragma once
// What the three script hosts share: the 64 parameter values and the machine state. A script's
// cost on the audio thread is bounded by the machine's limit on every run: one run per frame for
// the per-frame hooks, one per block for the block hooks.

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

// Declared defaults by index, later declarations winning; indices of 64 and above have no value.
ParamValues default_params(std::span<const ParamDecl> decls);

// A compiled script of the wanted mode, or "Script '{}' is {} mode, expected {}".
Result<CompiledScript> compile_for(std::string_view path, ScriptMode wanted);

struct ScriptInstance {
    ParamValues params{};
    std::unique_ptr<Vm> vm = std::make_unique<Vm>();  // a few kilobytes; kept off the host's object
    bool over_budget = false;                         // set once a run was cut off by the limit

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
    // Runs a hook within its own instruction limit, noting when the limit cut it off.
    void run(const Program& program) {
        if (vm->run(program) >= run_instruction_limit) over_budget = true;
    }
};

}  // namespace plix::script
