#pragma once
// The parametric EQ: one to eight second-order bands in series, with coefficients that glide to
// new settings, and high Peak and High Shelf bands run at twice the sample rate so that their
// curves keep their designed shape near the Nyquist frequency.

#include "builtin_fx/halfband.hpp"
#include "builtin_fx/resting_effect.hpp"

#include <array>
#include <cstdint>

namespace plix::builtin_fx {

enum class BandShape : std::uint8_t { Peak = 0, LowShelf = 1, HighShelf = 2, LowPass = 3, HighPass = 4, BandPass = 5, Notch = 6 };

// The name a panel shows for each shape, in `BandShape` order.
inline constexpr std::array<const char*, 7> kBandShapeNames{"Peak", "Low Shelf", "High Shelf", "LP", "HP", "BP", "Notch"};

// The shape a saved or automated value plays: its whole part, with anything past Notch (and NaN
// or a negative value, which count as 0) a Peak.
BandShape band_shape_from(float value);

// Whether a band's gain setting changes what it plays: only the peak and the shelves read it.
constexpr bool band_has_gain(BandShape s) {
    return s == BandShape::Peak || s == BandShape::LowShelf || s == BandShape::HighShelf;
}

// The ranges a band's settings are played within; a setting outside is held at the nearer end.
// Q reaches further than the parameter table's range, which is what a lane or a knob offers.
inline constexpr float kEqMinFreq = 20.0f, kEqMaxFreq = 20000.0f;
inline constexpr float kEqMinGain = -24.0f, kEqMaxGain = 24.0f;
inline constexpr float kEqMinQ = 0.1f, kEqMaxQ = 20.0f;

// Second-order section coefficients normalised to a0 = 1.
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
BiquadCoefficients design_band(BandShape shape, double frequency, double gain_db, double q, double rate);

// One section for one channel, transposed direct form II, whose running coefficients glide
// towards their targets by `alpha` of the remaining distance per sample. Coefficients and state
// are kept in double precision: a low band's poles sit so close to the unit circle that float
// coefficients and float rounding in the recursion bend its curve by a tenth of a decibel.
struct SmoothedBiquad {
    std::array<double, 5> c{1.0, 0.0, 0.0, 0.0, 0.0};  // running b0, b1, b2, a1, a2
    std::array<double, 5> target{1.0, 0.0, 0.0, 0.0, 0.0};
    double s1 = 0.0, s2 = 0.0;
    double alpha = 0.004158;
    bool gliding = false;

    void set_target(const BiquadCoefficients& k);
    void set_whole(const BiquadCoefficients& k);
    float step(float x) {
        if (gliding) glide();
        const double y = c[0] * x + s1;
        s1 = c[1] * x - c[3] * y + s2;
        s2 = c[2] * x - c[4] * y;
        return static_cast<float>(y);
    }
    void glide();
    void clear_state() { s1 = s2 = 0.0; }
    // A settled section with b0 = 1, b1 = a1 and b2 = a2 (a band at 0 dB) and an empty state
    // returns every finite input unchanged and keeps its state at exactly 0, so it may be skipped.
    bool passes_through() const {
        return !gliding && c[0] == 1.0 && c[1] == c[3] && c[2] == c[4] && s1 == 0.0 && s2 == 0.0;
    }
    // Whether the other channel's section may run beside this one in one register: both settled
    // on the same coefficients.
    bool pairs_with(const SmoothedBiquad& other) const { return !gliding && !other.gliding && c == other.c; }
    // Below the smallest normal float a state is stored as 0, so silence leaves no denormals.
    // Done once per block: from a state of 0 or above that size, double arithmetic on float input
    // cannot reach its own denormal range within a block.
    void flush() {
        if (s1 < 1.17549435e-38 && s1 > -1.17549435e-38) s1 = 0.0;
        if (s2 < 1.17549435e-38 && s2 > -1.17549435e-38) s2 = 0.0;
    }
};

struct EqBand {
    float frequency = 1000.0f;
    float gain_db = 0.0f;
    float q = 0.707f;
    BandShape shape = BandShape::Peak;
    bool oversampled = false;
    std::array<SmoothedBiquad, 2> base;  // left, right at the block rate
    std::array<SmoothedBiquad, 2> doubled;  // left, right at twice the rate

    // Whether these settings run at twice the rate.
    bool wants_doubled_rate() const;
};

// A band of these settings as the effect plays it: each held within the ranges above.
EqBand eq_band(BandShape shape, float frequency, float gain_db, float q);

class EqEffect final : public RestingEffect<EqEffect, model::FxKind::Eq> {
public:
    static constexpr std::size_t kMaxBands = 8;
    static constexpr std::size_t kHalfbandOrder = 18;  // 75 taps
    // The frames an oversampled band delays the signal by (all oversampled bands share one
    // resampling stage).
    static constexpr uint32_t kDoubledRateLatency = static_cast<uint32_t>(halfband_pair_latency<kHalfbandOrder, 0>());

    // A new EQ's saved list: three flat bands, a low shelf at 200 Hz, a peak at 1 kHz and a high
    // shelf at 5 kHz. Its parameter table describes the eight band slots a lane can reach, not
    // this list, so the list is declared here, for the effect and for whoever starts one.
    static constexpr std::array<float, 13> kNewValues{3, 200, 0, 0.707f, 1, 1000, 0, 0.707f, 0, 5000, 0, 0.707f, 2};

    EqEffect();

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "EQ"; }
    uint32_t latency_samples() const override;
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    // Saved index 0 is the band count, then four values per band (frequency, gain, Q, shape): a
    // different order from the automation ids.
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    // The saved values by index, with the ranges the effect plays them in (Q to 20, past the
    // table's 10): frequency, gain, Q and shape of each band slot. The band count (index 0) has no
    // row: a stored list of the older layout opens with a frequency there.
    static std::span<const nodes::ParamDescriptor> value_table();
    // The saved index of automation parameter `param` (shape, frequency, gain, Q of a band);
    // past the list for one the table lacks.
    static std::uint64_t value_index_of(std::uint64_t param);

    std::size_t band_count() const { return count_; }
    const EqBand& band(std::size_t i) const { return bands_[i]; }

private:
    void compute_coefficients(float rate);
    void run_doubled_rate(std::span<float> buffer, std::size_t frames);
    // Settled sections of both channels at once, `count` in series.
    static void run_paired(float* l, float* r, std::size_t stride, std::size_t frames, SmoothedBiquad* const (*sections)[2],
                           std::size_t count);
    void set_bands(std::size_t n, const float* values, bool in_place);
    void load_values(std::span<const float> values);

    std::array<EqBand, kMaxBands> bands_{};
    std::size_t count_ = 0;
    float last_rate_ = 0.0f;
    bool recompute_ = true;
    // A new or reset EQ stands at its design from its first frame instead of gliding there from
    // where it stood: a play, an export and a freeze start alike.
    bool stand_ = true;
    bool doubled_stage_on_ = false;
    // The bands of each rate, in list order, as the last coefficient computation sorted them.
    std::array<std::uint8_t, kMaxBands> base_bands_{}, doubled_bands_{};
    std::size_t base_count_ = 0, doubled_count_ = 0;
    std::array<HalfbandUp<kHalfbandOrder>, 2> up_{};
    std::array<HalfbandDown<kHalfbandOrder, 0>, 2> down_{};
    static constexpr std::size_t kChunk = 128;
    std::array<std::array<float, 2 * kChunk>, 2> doubled_{};  // per channel, the doubled-rate stream
};

}  // namespace plix::builtin_fx
