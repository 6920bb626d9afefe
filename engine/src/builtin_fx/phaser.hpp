#pragma once
// The phaser: per channel a chain of 2 to 12 first-order all-passes whose break frequency sweeps
// exponentially between two limits under a sine, with feedback around the chain; averaging the
// chain with the dry signal makes the notches. The right sweep runs a quarter period ahead.

#include "builtin_fx/resting_effect.hpp"

#include <array>
#include <cstdint>

namespace plix::builtin_fx {

class PhaserEffect final : public RestingEffect<PhaserEffect, model::FxKind::Phaser> {
public:
    static constexpr std::uint32_t kMaxStages = 12;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Phaser"; }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    // The saved values by index: the table, then the sweep's ends (saved, not automatable).
    static std::span<const nodes::ParamDescriptor> value_table();

private:
    struct Smoothed {
        float rate, depth, feedback, mix;
    };
    static std::uint32_t stages_from(float value);

    std::uint32_t stages_ = 4;
    float rate_ = 0.5f, depth_ = 0.7f, feedback_ = 0.4f, mix_ = 0.5f;
    float min_hz_ = 200.0f, max_hz_ = 4000.0f;
    Smoothed smoothed_{0.5f, 0.7f, 0.4f, 0.5f};
    float coef_ = 0.00415800f;
    float phase_ = 0.0f;
    std::array<std::array<float, kMaxStages>, 2> memory_{};
    std::array<float, 2> last_out_{};
    float cached_rate_ = 48000.0f;
};

}  // namespace plix::builtin_fx
