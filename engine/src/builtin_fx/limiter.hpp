#pragma once
// The look-ahead peak limiter: stereo-linked, with an estimate of inter-sample peaks, a brick-wall
// gain computer with an optional soft knee, a fast attack, a fixed hold and a set release. Its
// processing routine also serves the export limiter pass on a state of its own.

#include "nodes/effect_node.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix::builtin_fx {

namespace limiter {

// The look-ahead: every output frame is scaled by a gain that has seen the peaks of the frames
// that follow it within this many frames.
inline constexpr std::size_t kDelay = 63;

struct PeakEntry {
    float value = 0.0f;
    std::uint64_t time = 0;
};

struct LimiterState {
    std::array<float, 64> delay_l{}, delay_r{};
    std::size_t delay_pos = 0;
    std::uint64_t sample_clock = 0;
    std::array<PeakEntry, 64> peak_window{};
    std::size_t window_head = 0, window_len = 0;
    std::array<float, 12> hist_l{}, hist_r{};
    std::size_t hist_pos = 0;
    std::uint64_t hold_left = 0;
    std::uint64_t hold_len = 64;
    float ceiling_db = -0.3f;
    float release_ms = 100.0f;
    float knee_db = 0.0f;
    float ceiling_lin = 0.9660509f;
    float gain = 1.0f;
    float attack_coef = 0.0f;
    float coef_rate = 0.0f;

    // A state with its own ceiling, the rest as a new limiter's.
    static LimiterState with_ceiling(float ceiling_db);
    void clear_running();
};

// In place on interleaved stereo; `length` is the buffer's size in samples (at least 2 x frames).
void process(LimiterState& state, float* buffer, std::size_t length, std::size_t frames, float sample_rate);

}  // namespace limiter

class LimiterEffect final : public nodes::EffectNode {
public:
    LimiterEffect() = default;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        limiter::process(state_, buffer.data(), buffer.size(), frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    // The look-ahead delays the output, and the engine compensates it on parallel paths.
    uint32_t latency_samples() const override { return static_cast<uint32_t>(limiter::kDelay); }
    void reset() override { state_.clear_running(); }
    nodes::EffectState get_state() const override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Limiter"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;
    std::span<const nodes::ParamDescriptor> value_descriptors() const override { return value_table(); }

    static std::span<const nodes::ParamDescriptor> table();
    // The saved values by index: the table, then the knee, which automation does not reach.
    static std::span<const nodes::ParamDescriptor> value_table();

    const limiter::LimiterState& state() const { return state_; }

private:
    limiter::LimiterState state_{};
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
