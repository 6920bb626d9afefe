/*
 * Runs a compiled script in place over interleaved stereo audio. Construction turns the parameter
 * declarations into descriptors, then loads the parameters and runs init, so the first block finds
 * prepared variables. Each process() call loads the parameters again, runs the block program once
 * and the sample program per frame. The hooks share the one Vm of instance_, whose variables carry
 * samples in and out.
 */
#include "script/script_fx.hpp"

#include <cmath>

namespace plix::script {

namespace {

// Tested after the narrowing, so a double too large for a float, such as 1e300, also gives 0.
float finite_or_zero(double v) {
    const auto f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

ScriptFx::ScriptFx(std::string path, CompiledScript compiled)
    : path_(std::move(path)),
      script_name_(std::move(compiled.name)),
      init_(std::move(compiled.init)),
      block_(std::move(compiled.block)),
      sample_(std::move(compiled.sample)),
      instance_(compiled.params) {
    for (const auto& d : compiled.params)
        descriptors_.push_back(nodes::ParamDescriptor{d.name, d.unit, "Script", d.index, d.min, d.max, d.default_value});
    instance_.load_params();
    instance_.vm->run(init_);
    publish_own_parameters();  // the script declares its own parameters
}

Result<nodes::EffectNodePtr> ScriptFx::create(std::string_view path) {
    auto compiled = compile_for(path, ScriptMode::Audio);
    if (!compiled) return std::move(compiled).take_error();
    return nodes::EffectNodePtr(std::make_unique<ScriptFx>(std::string(path), std::move(*compiled)));
}

void ScriptFx::process(std::span<float> buffer, std::size_t frames, float sample_rate) {
    // A bypassed block runs no hook: the buffer stays as it came and the script's variables stand
    // still.
    if (bypass_) return;
    auto& vm = *instance_.vm;
    instance_.load_params();
    vm.vars[slot::sample_rate] = sample_rate;
    vm.vars[slot::frames] = static_cast<double>(frames);
    instance_.run(block_);
    if (!has_hook(sample_)) return;
    for (size_t i = 0; i < frames; ++i) {
        // The buffer must hold 2 * frames values; frame 3 uses buffer[6] and buffer[7].
        vm.vars[slot::spl0] = buffer[2 * i];
        vm.vars[slot::spl1] = buffer[2 * i + 1];
        instance_.run(sample_);
        buffer[2 * i] = finite_or_zero(vm.vars[slot::spl0]);
        buffer[2 * i + 1] = finite_or_zero(vm.vars[slot::spl1]);
    }
}

nodes::EffectState ScriptFx::get_state() const {
    nodes::EffectState s;
    s.fx_type = builtin_fx::FxKind(model::FxKind::Script, path_);
    s.values.assign(instance_.params.begin(), instance_.params.end());
    s.bypassed = bypass_;
    return s;
}

std::size_t ScriptFx::read_state(std::span<float> out) const {
    const auto& v = instance_.params;
    // Copies what fits but returns the full count: five parameters into a span of three copies
    // three and returns 5.
    for (std::size_t i = 0; i < v.size() && i < out.size(); ++i) out[i] = v[i];
    return v.size();
}

void ScriptFx::load_state(const nodes::EffectState& state) {
    bypass_ = state.bypassed;
    instance_.set_params(state.values);
}

}  // namespace plix::script
