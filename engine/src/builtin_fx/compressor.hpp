#pragma once
// The compressor: stereo feed-forward downward compression with a soft knee, peak or RMS
// detection, an optional sidechain key, stereo linking, programme-dependent release, makeup gain
// and a dry/wet mix. Adds no latency.

#include "nodes/effect_node.hpp"

#include <array>

namespace plix::builtin_fx {

class CompressorEffect final : public nodes::EffectNode {
public:
    explicit CompressorEffect(float sample_rate);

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
    std::string_view name() const override { return "Compressor"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();

    // The output level in dB for a steady detector level `in_db` once the envelopes and the
    // makeup glide have settled: the static curve through the fast gain, the set and automatic
    // makeup and the mix, for these saved values read as a load reads them.
    static float steady_output_db(std::span<const float> values, float in_db);

    // The static curve's settings for one block.
    struct GainComputer {
        float quiet, threshold, knee, inverse_ratio, knee_curve, link;
    };

private:
    // Frames are worked in chunks: the level detection, the static curve and the gains run a
    // chunk at a time, only the envelopes frame by frame.
    static constexpr std::size_t kChunk = 64;
    void detect(const float* x, std::span<const float> sidechain, std::size_t start, std::size_t n, float* v);
    static void static_gains(const GainComputer& gc, const float* v, std::size_t n, float* g);
    void follow_envelopes(float* g, std::size_t n, float a, float r, float s, float* makeup);
    template <bool AutoRelease>
    void follow(float* g, std::size_t n, float a, float r, float s);
    void apply_gains(float* x, const float* e, const float* makeup, std::size_t n) const;
    void run(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames, float sample_rate);
    void derive_rate(float sample_rate);
    float makeup_factor() const;
    // One saved value with the clamps of a load; the makeup target is the caller's.
    void store_value(std::size_t index, float value);
    // How many of a saved list's values a load takes.
    static std::size_t loaded_count(std::size_t size);
    bool settled_under_knee(const float* p, std::span<const float> sidechain, std::size_t frames, float quiet) const;

    float threshold_db_ = -20.0f;
    float ratio_ = 4.0f;
    float attack_ms_ = 5.0f;
    float release_ms_ = 100.0f;
    float knee_db_ = 3.0f;
    float makeup_db_ = 0.0f;
    float mix_ = 1.0f;
    float stereo_link_ = 1.0f;
    std::array<float, 2> env_db_{};
    std::array<float, 2> slow_env_db_{};
    std::array<float, 2> mean_square_{};
    float rms_coef_ = 0.0f;
    float coef_rate_ = 0.0f;
    float makeup_gain_ = 1.0f;
    float makeup_target_ = 1.0f;
    float makeup_coef_ = 0.0f;
    bool auto_makeup_ = true;
    // A new or reset compressor plays its first frame at its makeup target: the first note of a
    // render sounds as the same note does in a compressor that has long been running.
    bool makeup_at_target_next_ = true;
    bool rms_mode_ = false;
    bool auto_release_ = false;
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
