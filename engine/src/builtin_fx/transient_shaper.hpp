#pragma once
// The transient shaper: a fast and a slow envelope of the detector (the input or a sidechain)
// tell attack from sustain; their amounts scale the attack and sustain gains in dB, applied
// through a smoothed, bit-pattern decibel-to-gain conversion.

#include "nodes/effect_node.hpp"

#include <array>

namespace plix::builtin_fx {

class TransientShaperEffect final : public nodes::EffectNode {
public:
    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        run(buffer, {}, frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames,
                                float sample_rate) override {
        run(buffer, sidechain, frames, sample_rate);
    }
    bool uses_sidechain() const override { return true; }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Transient Shaper"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    static constexpr std::size_t kParamCount = 8;

private:
    struct Smoothed {
        float current, target;
    };
    void run(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames, float sample_rate);
    void derive(float sample_rate);
    void snap_smoothers();

    // Attack, Sustain, Attack Speed, Release Speed, Sensitivity, Stereo Link, Output Gain, Mix.
    std::array<float, kParamCount> params_{0.0f, 0.0f, 5.0f, 50.0f, 50.0f, 1.0f, 0.0f, 1.0f};
    float c_fast_ = 0.0f, c_slow_ = 0.0f, c_gain_ = 0.0f, c_param_ = 0.0f, k_ = 1.0f;
    float cached_rate_ = 0.0f, cached_attack_ = -1.0f, cached_release_ = -1.0f, cached_sensitivity_ = -1.0f;
    Smoothed attack_{0, 0}, sustain_{0, 0}, output_{0, 0}, mix_{1, 1};
    std::array<float, 2> fast_{}, slow_{}, gain_{1.0f, 1.0f};
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
