#pragma once
// The modal resonator: 24 tuned band-pass modes excited by the mono sum of the input, spaced by
// one of six models above a fundamental and mixed back with the dry signal.

#include "nodes/effect_node.hpp"

#include <array>

namespace plix::builtin_fx {

struct ResonatorMode {
    float b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    float left_s1 = 0, left_s2 = 0, right_s1 = 0, right_s2 = 0;
    float gain_left = 0, gain_right = 0;
};

class ModalResonator final : public nodes::EffectNode {
public:
    static constexpr std::size_t kModes = 24;

    ModalResonator();

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Modal Resonator"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();

    // The mode frequencies of the current bank (Hz), for tests and displays.
    std::array<double, kModes> mode_frequencies(float sample_rate) const;
    const std::array<ResonatorMode, kModes>& modes() const { return modes_; }

    // The values glide towards their targets in steps of this many frames, counted through the
    // calls from the last reset.
    static constexpr std::size_t kGlideFrames = 32;

private:
    void recompute(float sample_rate);
    void glide(float sample_rate);
    void run(float* p, std::size_t frames);

    std::array<ResonatorMode, kModes> modes_{};
    // Frequency, Structure, Brightness, Damping, Position, Mix, Model, Stereo Spread.
    std::array<float, 8> targets_{36.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.0f, 0.5f};
    std::array<float, 6> current_{36.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f};
    float smoothing_;
    float prepared_rate_ = 48000.0f;
    bool bypassed_ = false;
    bool modes_dirty_ = true;
    std::size_t until_glide_ = 0;  // frames until the next glide step
};

}  // namespace plix::builtin_fx
