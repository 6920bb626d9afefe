/*
 * Produces modulation values by running a script and reading its output variable. Construction
 * loads the parameters and runs init; render_block() then sets the timing variables and either
 * holds one value from modulate over the block or runs block once and sample per frame. The free
 * functions wrap a created modulator as a rack source and read a file's parameter ranges without
 * building one.
 */
#include "script/script_modulator.hpp"

#include <algorithm>
#include <cmath>

namespace plix::script {

namespace {

float output_value(const Vm& vm) {
    const auto f = static_cast<float>(vm.vars[slot::output]);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

ScriptModulator::ScriptModulator(std::string path, CompiledScript compiled)
    : path_(std::move(path)),
      name_(std::move(compiled.name)),
      init_(std::move(compiled.init)),
      block_(std::move(compiled.block)),
      sample_(std::move(compiled.sample)),
      modulate_(std::move(compiled.modulate)),
      instance_(compiled.params) {
    for (const auto& d : compiled.params) ranges_.push_back({d.index, d.min, d.max});
    instance_.load_params();
    instance_.vm->run(init_);
}

Result<std::unique_ptr<ScriptModulator>> ScriptModulator::create(std::string_view path) {
    auto compiled = compile_for(path, ScriptMode::Modulator);
    if (!compiled) return std::move(compiled).take_error();
    return std::make_unique<ScriptModulator>(std::string(path), std::move(*compiled));
}

void ScriptModulator::render_block(std::span<float> values, size_t n, bool playing, float sample_rate,
                                   double tempo_bpm, double beat_position, double beats_per_frame) {
    // Limited before the script sees it, so the frames variable matches the number of values
    // written.
    n = std::min(n, values.size());
    auto& vm = *instance_.vm;
    instance_.load_params();
    vm.vars[slot::sample_rate] = sample_rate;
    vm.vars[slot::tempo] = tempo_bpm;
    vm.vars[slot::play_state] = playing ? 1.0 : 0.0;
    vm.vars[slot::frames] = static_cast<double>(n);
    vm.vars[slot::beat_pos] = beat_position;
    if (!has_hook(sample_)) {
        // Runs even when n is 0, so last_value_ is renewed although nothing is filled.
        instance_.run(modulate_);
        last_value_ = output_value(vm);
        std::fill_n(values.begin(), n, last_value_);
        return;
    }
    instance_.run(block_);
    for (size_t i = 0; i < n; ++i) {
        // Computed from the block's start rather than added up, so rounding errors do not build
        // up: beat 4 with 0.001 per frame gives 4.5 at i = 500.
        vm.vars[slot::beat_pos] = beat_position + static_cast<double>(i) * beats_per_frame;
        instance_.run(sample_);
        values[i] = output_value(vm);
    }
    // An empty block has no last element, and n - 1 would wrap, so the value becomes 0.
    last_value_ = n > 0 ? values[n - 1] : 0.0f;
}

Result<nodes::ModulatorSource> make_script_modulator_source(std::string_view path) {
    auto m = ScriptModulator::create(path);
    if (!m) return std::move(m).take_error();
    auto path_text = std::string(path);
    return nodes::ModulatorSource::from_script(std::move(path_text), std::move(*m));
}

std::vector<std::tuple<uint32_t, float, float>> script_param_ranges(std::string_view path) {
    std::vector<std::tuple<uint32_t, float, float>> out;
    auto info = read_info(path);
    if (!info) return out;
    for (const auto& d : info->params) out.emplace_back(d.index, d.min, d.max);
    return out;
}

}  // namespace plix::script
