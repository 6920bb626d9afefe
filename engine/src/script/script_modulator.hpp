#pragma once
// The modulation source that runs a modulator-mode script: "output" once per frame when the
// script has a "sample" hook, else once per block from "modulate".

#include "nodes/modulator_source.hpp"
#include "script/instance.hpp"

#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace plix::script {

class ScriptModulator final : public nodes::ScriptModulatorBody {
public:
    // The script must be of mode Modulator; create() checks that.
    ScriptModulator(std::string path, CompiledScript compiled);
    // Reads and compiles the file on the calling thread; the audio thread only takes the result.
    static Result<std::unique_ptr<ScriptModulator>> create(std::string_view path);

    // Fills values[0..n) (n not above the slice's length).
    void render_block(std::span<float> values, size_t n, bool playing, float sample_rate, double tempo_bpm,
                      double beat_position, double beats_per_frame) override;
    void set_param(uint32_t index, float value) override { instance_.set_param(index, value); }
    float get_param(uint32_t index) const override { return instance_.get_param(index); }
    std::span<const nodes::ParamRange> param_ranges() const override { return ranges_; }

    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    float last_value() const override { return last_value_; }
    bool over_budget() const { return instance_.over_budget; }

private:
    std::string path_;
    std::string name_;
    Program init_, block_, sample_, modulate_;
    ScriptInstance instance_;
    float last_value_ = 0.0f;
    std::vector<nodes::ParamRange> ranges_;  // read at construction, off the audio thread
};

// (index, min, max) of each declaration of the file, in file order; empty when it cannot be read.
std::vector<std::tuple<uint32_t, float, float>> script_param_ranges(std::string_view path);

// The source of kind "script" for the rack, or the error text the adding command logs as
// "[ScriptModulator] Failed to load '{}': {}" before it adds the modulator as a silent one.
Result<nodes::ModulatorSource> make_script_modulator_source(std::string_view path);

}  // namespace plix::script
