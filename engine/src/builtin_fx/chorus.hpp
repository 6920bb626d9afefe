#pragma once
// The chorus: per channel a short line read at a sine-modulated delay around 10 ms, the right
// channel's sweep a quarter period ahead, with optional feedback (a saved value the panel edits,
// not automatable).

#include "builtin_fx/resting_effect.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace plix::builtin_fx {

class ChorusEffect final : public RestingEffect<ChorusEffect, model::FxKind::Chorus> {
public:
    static constexpr std::uint32_t kLineLength = 4800;
    static constexpr float kMaxFeedback = 0.9f;

    ChorusEffect();

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Chorus"; }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    // The saved values by index: the table, then the feedback (saved, not automatable).
    static std::span<const nodes::ParamDescriptor> value_table();

private:
    struct Values {
        float rate = 1.5f, depth_ms = 3.0f, mix = 0.5f, feedback = 0.0f;
    };
    float read(const std::vector<float>& line, float delay) const;

    std::vector<float> left_, right_;
    std::uint32_t write_ = 0;
    Values stored_, smoothed_;
    float coef_ = 0.0103626f;
    std::array<float, 2> phase_{0.0f, 0.25f};
    float cached_rate_ = 48000.0f;
};

}  // namespace plix::builtin_fx
