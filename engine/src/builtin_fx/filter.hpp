#pragma once
// The multi-model stereo filter effect: eleven models in six output modes, 12 to 48 dB per octave,
// input drive, a waveshaper, optional 2x or 4x oversampling and a dry/wet mix. The dry share is
// delayed with the oversampled wet signal, and the delay is reported as latency.

#include "builtin_fx/filter_kernels.hpp"
#include "builtin_fx/halfband.hpp"
#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>

namespace plix::builtin_fx {

class FilterEffect final : public nodes::EffectNode {
public:
    explicit FilterEffect(float sample_rate);

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Filter"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    uint32_t latency_samples() const override;
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;

    static std::span<const nodes::ParamDescriptor> table();

private:
    struct Channel {
        std::array<filter::SvfState, 4> svf{};
        filter::LadderState ladder{};
        filter::K35State k35{};
        filter::SvfState obxd{};
        filter::CombLine comb{16384};
        filter::SampleHoldState hold{};
        float pre_hp = 0.0f;
        float post_lp = 0.0f;
        HalfbandUp<1> up1, up2;
        HalfbandDown<1, 0> down2x;     // the only stage at 2x
        HalfbandDown<1, 1> down1;      // first stage at 4x
        HalfbandDown<1, 0> down2;      // second stage at 4x
        std::array<float, 8> dry{};    // the dry share, delayed like the wet one
    };
    struct Coefs {
        float g = 0.0f, a = 0.0f, k_plus_g = 2.0f;
    };

    void derive_rate(float fs);
    static Coefs coefficients(float cutoff, float resonance, float rate);
    void frame_step(float* frame, const Coefs& k, unsigned passes, float rate, bool character);
    void block_step(float& l, float& r, const Coefs& k, unsigned passes, float rate);
    float model_step(Channel& ch, float x, const Coefs& k, unsigned passes, float rate, float J, float I, bool negative);

    // Parameters.
    float cutoff_ = 1000.0f;
    float resonance_ = 0.0f;
    std::uint8_t mode_ = 0;
    unsigned slope_ = 0;
    float drive_db_ = 0.0f;
    float mix_ = 1.0f;
    std::uint8_t model_ = 0;
    std::uint8_t curve_ = 0;
    std::uint8_t oversample_ = 0;
    float fb_drive_ = 0.0f;
    std::uint64_t subtype_ = 0;
    bool bypassed_ = false;
    // Smoothed values.
    float cutoff_s_ = 1000.0f, resonance_s_ = 0.0f, drive_gain_s_ = 0.0f, mix_s_ = 1.0f, fb_drive_s_ = 0.0f;
    // Rate-dependent values.
    float last_rate_ = 0.0f, smoothing_coef_ = 0.0f, hp_coef_ = 0.0f, lp_coef_ = 0.0f;
    std::array<Channel, 2> ch_;
    std::uint32_t dither_counter_ = 0;
    std::size_t dry_pos_ = 0;
};

}  // namespace plix::builtin_fx
