#pragma once
// The noise gate: a per-channel open/hold/close state machine with hysteresis, a downward
// expander with a floor, peak or RMS detection, key filters, a sidechain key, a look-ahead that is
// reported as latency, and a dry/wet mix whose both shares are delayed alike.

#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace plix::builtin_fx {

class GateEffect final : public nodes::EffectNode {
public:
    enum class Phase : std::uint8_t { Closed, Opening, Open, Holding, Closing };
    static constexpr std::size_t kRingFrames = 1920;

    explicit GateEffect(float sample_rate);

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        run(buffer, {}, frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames,
                                float sample_rate) override {
        run(buffer, sidechain, frames, sample_rate);
    }
    bool uses_sidechain() const override { return true; }
    uint32_t latency_samples() const override { return static_cast<uint32_t>(lookahead_len_); }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Noise Gate"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override;
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();

    // The output level in dB for a steady detector level `in_db` outside the hysteresis band
    // once the gain has settled: open above the threshold, the expansion down to the range's
    // floor at or below it, and the mix, for these saved values read as a load reads them.
    static float steady_output_db(std::span<const float> values, float in_db);

    Phase phase(std::size_t channel) const { return ch_[channel].phase; }
    float gain(std::size_t channel) const { return ch_[channel].gain; }

private:
    struct Biquad {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        std::array<float, 2> s1{}, s2{};
        float step(std::size_t c, float x);
    };
    struct Channel {
        float gain = 0.001f;
        Phase phase = Phase::Closed;
        std::uint32_t hold_left = 0;
    };

    void run(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames, float sample_rate);
    void store(std::size_t index, float value);
    // What a load derives from the stored values: the range's gain and every timing value.
    void follow_stored();
    void derive_timing(float rate);
    void close_all();

    std::array<float, 16> p_{-40.0f, 6.0f, 2.0f, 50.0f, 200.0f, -60.0f, 100.0f, 0.0f,
                             0.0f,   1.0f, 100.0f, 20000.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<float> ring_;
    std::size_t write_pos_ = 0;
    std::size_t lookahead_len_ = 0;
    std::array<Channel, 2> ch_{};
    std::array<float, 2> mean_square_{};
    float rms_coef_ = 0.0f;
    Biquad hpf_, lpf_;
    float coef_rate_ = 0.0f;
    float last_hpf_hz_ = -1.0f, last_lpf_hz_ = -1.0f;
    float attack_coef_ = 0.0f, release_coef_ = 0.0f;
    std::uint32_t hold_samples_ = 0;
    float range_gain_ = 0.001f;
    float rate_ = 0.0f;  // the rate the timing values were last derived for (creation or block)
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
