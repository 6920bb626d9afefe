#pragma once
// The multiband dynamics: three bands from two phase-compensated fourth-order Linkwitz-Riley
// crossovers, each with input gain, a peak or RMS detector, one gain law that compresses or
// expands above an upper and below a lower threshold, attack/release smoothing and output gain;
// solo and mute, a dry/wet mix, a silence gate that clears the running state, and a short fade-in
// after every reset. Its saved state (39 values) is wider than its automatable table (12).

#include "builtin_fx/resting_effect.hpp"

#include <array>
#include <cstdint>

namespace plix::builtin_fx {

class MultibandEffect final : public RestingEffect<MultibandEffect, model::FxKind::MultibandDynamics> {
public:
    static constexpr std::size_t kBandCount = 3;
    static constexpr std::size_t kStateCount = 39;
    static constexpr std::size_t kParamCount = 12;
    static constexpr std::uint64_t kFadeInFrames = 128;

    struct Band {
        float input_db = 0.0f, lower_threshold_db = -60.0f, lower_ratio = 1.0f, upper_threshold_db = 0.0f;
        float upper_ratio = 1.0f, attack_ms = 10.0f, release_ms = 100.0f, output_db = 0.0f;
        bool active = true, solo = false, mute = false;
    };

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "MultibandDynamics"; }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    // Saved index i: the two corners 0 and 1, mix, RMS switch, knee and output 2 to 5, then each
    // band's eleven from 6 + 11 b (a different order from the automation ids).
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    // The saved index of automation parameter `param`; past the list for one the table lacks.
    static std::uint64_t value_index_of(std::uint64_t param) {
        return param < kParamCount ? 6 + 11 * (param / 4) + 6 + param % 4 : kStateCount;
    }
    // The 39 saved values by index, each band's automatable four with the table's ranges.
    static std::span<const nodes::ParamDescriptor> value_table();

    const Band& band(std::size_t b) const { return bands_[b]; }
    // The corners the crossovers were last designed at (after the clamps).
    float designed_low_hz() const { return designed_lo_; }
    float designed_high_hz() const { return designed_hi_; }

private:
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double step(double x);
    };
    // Two low-pass sections then two high-pass sections at one corner.
    struct Crossover {
        std::array<Section, 4> s;
        void design(double corner, double fs);
        void split(float x, float& low, float& high);
        void clear();
    };
    struct Detector {
        std::array<std::array<float, 64>, 2> ring{};
        std::uint64_t count = 0;
        std::array<float, 2> sum{}, env{};
        float gain_db = 0.0f;
    };

    // The corners move as a pair, when one of them moves by more than 0.1 Hz.
    void set_crossovers(float low_hz, float high_hz);
    void update_coefficients(float fs);
    // What one block of a band needs that does not change within the block.
    struct BandBlock {
        float input_gain, attack_coef, release_coef, bypass_gain, peak_decay;
    };
    void process_band(std::size_t b, float& l, float& r, const BandBlock& k);
    void clear_running();

    std::array<Crossover, 6> x_{};
    std::uint64_t fade_in_ = 0;
    std::array<Band, kBandCount> bands_{};
    std::array<Detector, kBandCount> det_{};
    float low_hz_ = 200.0f, high_hz_ = 2500.0f, mix_ = 1.0f, knee_db_ = 3.0f, output_db_ = 0.0f;
    bool rms_ = false;
    float coef_rate_ = 0.0f, silence_ = 0.0f;
    bool stale_ = true;
    float designed_lo_ = 0.0f, designed_hi_ = 0.0f;
};

}  // namespace plix::builtin_fx
