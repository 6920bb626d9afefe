#pragma once
// The saturator: drive into one of five transfer curves, output gain and a dry/wet mix. The four
// smooth curves are anti-aliased through their antiderivatives; the wave folder runs at four
// times the rate, which delays its wet signal by 5 frames: that is reported as latency and the
// dry share is delayed to match.

#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>

namespace plix::builtin_fx {

class SaturatorEffect final : public nodes::EffectNode {
public:
    enum Type : std::uint8_t { Tape = 0, Tube = 1, Hard = 2, Soft = 3, Fold = 4 };
    // Frames by which the fold path's resampling delays its output.
    static constexpr std::uint32_t kFoldLatency = 5;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Saturator"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::uint32_t latency_samples() const override { return type_ == Fold ? kFoldLatency : 0; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();

private:
    struct Smoothed {
        float current, target;
    };
    // The 2x-up, 2x-up, fold, 2x-down, 2x-down chain of one channel; the histories hold earlier
    // frames' values, newest first.
    struct FoldChannel {
        std::array<float, 3> u{}, m{}, p{};
        float v1 = 0.0f, x1 = 0.0f;
        std::array<float, 3> w{}, y{};
        float m_out1 = 0.0f;
        std::array<float, 3> p_out{};
        float run(float u_n);
    };

    void select_type(float value);
    void run_smooth(float* buf, std::size_t frames);
    void run_fold(float* buf, std::size_t frames);
    void step_smoothers();
    float delayed_dry(int channel, float x);

    float drive_db_ = 6.0f, mix_ = 1.0f, output_db_ = 0.0f;
    std::uint8_t type_ = Tape;
    bool bypassed_ = false;
    float cached_rate_ = 0.0f;
    float coef_ = 0.00415802f;
    Smoothed drive_{1.9952624f, 1.9952624f}, output_{1.0f, 1.0f}, mix_s_{1.0f, 1.0f};
    std::array<float, 2> u_prev_{};
    // The antiderivative at u_prev; Hard and Soft keep their float value in it unchanged.
    std::array<double, 2> f_prev_{};
    std::array<FoldChannel, 2> fold_{};
    // The dry input of the last kFoldLatency frames per channel, a ring.
    std::array<std::array<float, kFoldLatency>, 2> dry_{};
    std::uint32_t dry_pos_ = 0;
};

}  // namespace plix::builtin_fx
