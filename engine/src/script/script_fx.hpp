#pragma once
// The insert effect that runs an audio-mode script on a stereo block: "sample" per frame on spl0
// and spl1, "block" once before the frames, "init" at creation and on reset.

#include "nodes/effect_node.hpp"
#include "script/instance.hpp"

#include <string>
#include <vector>

namespace plix::script {

class ScriptFx final : public nodes::EffectNode {
public:
    // The script must be of mode Audio; create() checks that.
    ScriptFx(std::string path, CompiledScript compiled);
    // Reads and compiles the file on the calling thread, never the audio thread.
    static Result<nodes::EffectNodePtr> create(std::string_view path);

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override { instance_.restart(init_); }
    nodes::EffectState get_state() const override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "PlixScript FX"; }
    bool is_bypassed() const override { return bypass_; }
    void set_bypassed(bool bypassed) override { bypass_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return descriptors_; }
    void set_param(std::size_t index, float value) override { instance_.set_param(index, value); }
    float get_param(std::size_t index) const override { return instance_.get_param(index); }

    const std::string& script_name() const { return script_name_; }
    // True once a run of one of its hooks was cut off by the instruction limit of a run.
    bool over_budget() const { return instance_.over_budget; }

private:
    std::string path_;
    std::string script_name_;
    Program init_, block_, sample_;
    ScriptInstance instance_;
    std::vector<nodes::ParamDescriptor> descriptors_;
    bool bypass_ = false;
};

}  // namespace plix::script
