#pragma once
// The delay effect: the shared stereo echo processor behind the effect interface, with its
// twenty-entry parameter table. Times set by automation glide to their new lengths at once;
// states loaded from the panel take effect at the next block without a glide.

#include "dsp/stereo_delay.hpp"
#include "nodes/effect_node.hpp"

namespace plix::builtin_fx {

class DelayEffect final : public nodes::EffectNode {
public:
    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        delay_.process(buffer, frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        delay_.process(buffer, frames, sample_rate);
    }
    // The lengths then stand at the times set when the next block starts, as a new delay's do,
    // instead of gliding from those before the reset (where play starts, from the last stop's).
    void reset() override {
        delay_.reset();
        delay_.recompute_lengths();
    }
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Delay"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    static constexpr std::size_t kParamCount = 20;

    const dsp::StereoDelay::Settings& settings() const { return delay_.settings; }

private:
    dsp::StereoDelay delay_;
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
