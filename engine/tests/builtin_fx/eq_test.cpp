// The parametric EQ measured on rendered impulse responses: every band shape at its designed
// curve once its glide has settled, oversampled bands included, with their latency; its saved
// state, the older layout and the set_param rules; and its rendered output pinned to the bit.
#include "builtin_fx/eq.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <random>

namespace plix::builtin_fx {
namespace {

using namespace testing;
using C = std::complex<double>;

// The analogue prototype of each shape, mapped by the bilinear transform with the frequency
// pre-warped at the band frequency, evaluated at f for a filter running at `rate`.
double designed_db(BandShape shape, double f0, double gain_db, double q, double rate, double f) {
    f0 = std::clamp(f0, 10.0, 0.499 * rate);
    const C s(0.0, std::tan(kPi * f / rate) / std::tan(kPi * f0 / rate));
    const double A = std::pow(10.0, gain_db / 40.0), rA = std::sqrt(A);
    C h;
    switch (shape) {
        case BandShape::Peak: h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
        case BandShape::LowShelf: h = A * (s * s + s * (rA / q) + A) / (A * s * s + s * (rA / q) + 1.0); break;
        case BandShape::HighShelf: h = A * (A * s * s + s * (rA / q) + 1.0) / (s * s + s * (rA / q) + A); break;
        case BandShape::LowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        case BandShape::HighPass: h = s * s / (s * s + s / q + 1.0); break;
        case BandShape::BandPass: h = (s / q) / (s * s + s / q + 1.0); break;
        case BandShape::Notch: h = (s * s + 1.0) / (s * s + s / q + 1.0); break;
    }
    return db(std::abs(h));
}

nodes::EffectState eq_state(std::vector<float> values) { return {FxKind{model::FxKind::Eq}, std::move(values), false}; }

struct BandCase {
    BandShape shape;
    float freq, gain, q;
    bool doubled;  // runs at twice the rate at 48 kHz
};

TEST(Eq, EveryBandShapeMeasuresItsDesignedCurveAfterSettling) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kN = 1 << 17;
    const BandCase cases[] = {
        {BandShape::Peak, 1000, 6, 1, false},       {BandShape::Peak, 10000, 6, 1, true},
        {BandShape::Peak, 15000, -9, 2, true},      {BandShape::Peak, 9000, 0.4f, 1, false},
        {BandShape::LowShelf, 200, 6, 0.707f, false}, {BandShape::LowShelf, 80, -12, 1, false},
        {BandShape::HighShelf, 5000, -6, 0.707f, false}, {BandShape::HighShelf, 12000, 8, 0.707f, true},
        {BandShape::LowPass, 20, 0, 0.707f, false},  {BandShape::LowPass, 8000, 0, 2, false},
        {BandShape::HighPass, 20, 0, 0.707f, false}, {BandShape::HighPass, 300, 0, 1, false},
        {BandShape::BandPass, 2000, 0, 1.5f, false}, {BandShape::Notch, 1000, 0, 4, false},
    };
    const auto bins = log_bins(20.0, 20000.0, 20, kN, kRate);
    for (const auto& c : cases) {
        EqEffect eq;
        eq.load_state(eq_state({1, c.freq, c.gain, c.q, static_cast<float>(c.shape)}));
        EXPECT_EQ(eq.latency_samples(), c.doubled ? EqEffect::kDoubledRateLatency : 0u);
        render_silence(eq, 48000, kRate);  // the glide from flat ends
        const auto ir = impulse_response(eq, kN, kRate);
        EXPECT_EQ(ir.left, ir.right);
        const auto spec = spectrum(ir.left);
        const double rate = c.doubled ? 2.0 * kRate : kRate;
        for (std::size_t bin : bins) {
            const double f = static_cast<double>(bin) * kRate / kN;
            const double want = designed_db(c.shape, c.freq, c.gain, c.q, rate, f);
            const double got = db(std::abs(spec[bin]));
            if (want > -60.0)
                EXPECT_NEAR(got, want, 0.01) << "shape " << int(c.shape) << " at " << c.freq << " Hz, probe " << f;
            else
                EXPECT_LT(got, -55.0) << "shape " << int(c.shape) << " at " << c.freq << " Hz, probe " << f;
        }
    }
}

// The parameter table names five of its slots by a shape ("Low Shelf", "Low-Mid Peak", ...): a band
// set to its slot's table defaults, boosted, plays the shape its name says.
TEST(Eq, NamedSlotsDefaultToTheShapeTheirNamesSay) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kN = 1 << 16;
    const auto table = EqEffect::table();
    const auto bins = log_bins(20.0, 20000.0, 12, kN, kRate);
    for (std::size_t slot = 0; slot < 5; ++slot) {
        const std::string name = table[4 * slot].name;
        SCOPED_TRACE(name);
        const BandShape named = name.starts_with("Low Shelf")    ? BandShape::LowShelf
                                : name.starts_with("High Shelf") ? BandShape::HighShelf
                                                                 : BandShape::Peak;
        ASSERT_TRUE(named != BandShape::Peak || name.find("Peak") != std::string::npos);
        const float shape = table[4 * slot].default_value, freq = table[4 * slot + 1].default_value,
                    q = table[4 * slot + 3].default_value;
        // Five bands, flat but for this slot's.
        std::vector<float> values{5};
        for (std::size_t b = 0; b < 5; ++b) {
            const bool it = b == slot;
            values.insert(values.end(), {it ? freq : 1000.0f, it ? 12.0f : 0.0f, 0.707f, it ? shape : 0.0f});
        }
        EqEffect eq;
        eq.load_state(eq_state(values));
        render_silence(eq, 48000, kRate);
        const auto response = spectrum(impulse_response(eq, kN, kRate).left);
        for (std::size_t bin : bins) {
            const double f = static_cast<double>(bin) * kRate / kN;
            EXPECT_NEAR(db(std::abs(response[bin])), designed_db(named, freq, 12.0, q, kRate, f), 0.05) << f << " Hz";
        }
    }
}

// The name shown for a shape value names what a band of that value plays: a band at 1 kHz,
// boosted by 12 dB, heard low (40 Hz), at its frequency and high (12 kHz). A value past the
// last shape is shown and played as a Peak.
TEST(Eq, EachShapeNameNamesTheShapeItsValuePlays) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kN = 1 << 15;
    struct Heard {
        double low, mid, high;  // dB; -15 or below means "cut by more than 15 dB"
    };
    const std::pair<std::string_view, Heard> by_name[] = {
        {"Peak", {0, 12, 0}},    {"Low Shelf", {12, 6, 0}}, {"High Shelf", {0, 6, 12}}, {"LP", {0, -3, -30}},
        {"HP", {-30, -3, 0}},    {"BP", {-30, 0, -30}},     {"Notch", {0, -30, 0}},
    };
    for (float value = 0; value <= 8; ++value) {
        const std::string_view name = kBandShapeNames[static_cast<std::size_t>(band_shape_from(value))];
        SCOPED_TRACE(std::string(name) + " for " + std::to_string(value));
        const Heard* want = nullptr;
        for (const auto& [n, h] : by_name)
            if (n == name) want = &h;
        ASSERT_NE(want, nullptr);
        EqEffect eq;
        eq.load_state(eq_state({1, 1000, 12, 0.707f, value}));
        render_silence(eq, 48000, kRate);
        const auto response = spectrum(impulse_response(eq, kN, kRate).left);
        const auto at = [&](double f) { return db(std::abs(response[static_cast<std::size_t>(f * kN / kRate)])); };
        const auto near = [](double got, double want) { return want <= -15 ? got < -15 : std::abs(got - want) < 1.5; };
        EXPECT_TRUE(near(at(40), want->low)) << at(40) << " dB at 40 Hz";
        EXPECT_TRUE(near(at(1000), want->mid)) << at(1000) << " dB at 1 kHz";
        EXPECT_TRUE(near(at(12000), want->high)) << at(12000) << " dB at 12 kHz";
    }
}

TEST(Eq, OversampledBandDelaysByItsReportedLatency) {
    EqEffect eq;
    eq.load_state(eq_state({1, 12000, 6, 1, 0}));
    render_silence(eq, 48000, 48000.0f);
    const auto ir = impulse_response(eq, 4096, 48000.0f);
    // The doubled-rate stage is linear-phase: its impulse response is centred on the latency.
    const auto peak = std::max_element(ir.left.begin(), ir.left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(static_cast<std::size_t>(peak - ir.left.begin()), eq.latency_samples());
    // A flat band at 12 kHz runs at the block rate: no delay.
    eq.set_param(2, 0.0f);
    render_silence(eq, 4800, 48000.0f);
    EXPECT_EQ(eq.latency_samples(), 0u);
    const auto flat = impulse_response(eq, 64, 48000.0f);
    EXPECT_NEAR(flat.left[0], 1.0f, 1e-5f);
}

TEST(Eq, NewEqIsFlatAndSavesThreeBands) {
    EqEffect eq;
    const auto st = eq.get_state();
    EXPECT_EQ(st.fx_type.tag, model::FxKind::Eq);
    EXPECT_EQ(st.values, (std::vector<float>{3, 200, 0, 0.707f, 1, 1000, 0, 0.707f, 0, 5000, 0, 0.707f, 2}));
    const auto ir = impulse_response(eq, 256, 48000.0f);
    EXPECT_NEAR(ir.left[0], 1.0f, 1e-6f);
    for (std::size_t i = 1; i < ir.left.size(); ++i) ASSERT_NEAR(ir.left[i], 0.0f, 1e-6f);
}

TEST(Eq, FlatBandsPassTheSignalUnchangedAndWakeOnAChange) {
    // Settled bands at 0 dB are left out of the work: the signal passes to the bit. A band set
    // to a gain afterwards filters again, and one brought back to 0 dB ends where it started.
    EqEffect eq;
    eq.load_state(eq_state({4, 100, 0, 0.7f, 1, 1000, 0, 2, 0, 3000, 0, 1, 0, 9000, 0, 0.7f, 2}));
    std::vector<float> tone(2 * 4800);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.07f * static_cast<float>(i));
    auto buf = tone;
    render(eq, buf, 48000.0f);
    EXPECT_EQ(buf, tone);
    eq.set_param(6, 9.0f);
    buf = tone;
    render(eq, buf, 48000.0f);
    double diff = 0.0;
    for (std::size_t i = 0; i < buf.size(); ++i) diff = std::max(diff, static_cast<double>(std::fabs(buf[i] - tone[i])));
    EXPECT_GT(diff, 0.1);
    eq.set_param(6, 0.0f);
    render_silence(eq, 48000, 48000.0f);
    buf = tone;
    render(eq, buf, 48000.0f);
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_NEAR(buf[i], tone[i], 1e-6f) << "sample " << i;
}

TEST(Eq, GainChangeGlidesWithAFiveMillisecondTimeConstant) {
    for (float rate : {48000.0f, 96000.0f}) {
        EqEffect eq;
        eq.load_state(eq_state({1, 1000, 0, 1, 0}));
        render_silence(eq, 4800, rate);
        eq.set_param(2, 12.0f);
        // A 1 kHz tone at the band centre: its level in dB follows the gain's coefficient glide.
        std::vector<float> tone(2 * static_cast<std::size_t>(rate * 0.1f));
        for (std::size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * i / rate));
        render(eq, tone, rate);
        auto level_at = [&](double seconds) {
            const std::size_t c = static_cast<std::size_t>(seconds * rate);
            float peak = 0.0f;
            for (std::size_t i = c; i < c + static_cast<std::size_t>(rate / 1000.0f); ++i) peak = std::max(peak, std::fabs(tone[2 * i]));
            return peak;
        };
        EXPECT_LT(level_at(0.001), 2.5f);  // far from the +12 dB (3.98) target after 1 ms
        EXPECT_GT(level_at(0.05), 3.9f);   // there after ten time constants
    }
}

TEST(Eq, LoadStateRebuildsOrUpdatesBandsAndIgnoresShortLists) {
    EqEffect eq;
    eq.load_state(eq_state({2, 100, 3, 1, 1, 8000, -3, 2, 2}));
    EXPECT_EQ(eq.get_state().values, (std::vector<float>{2, 100, 3, 1, 1, 8000, -3, 2, 2}));
    // The same count updates in place: the running coefficients are kept (no fade from flat).
    render_silence(eq, 4800, 48000.0f);
    const double b0 = eq.band(0).base[0].c[0];
    eq.load_state(eq_state({2, 100, 3, 1, 1, 8000, -3, 2, 2}));
    EXPECT_EQ(eq.band(0).base[0].c[0], b0);

    EqEffect three;
    auto st = eq_state({3, 100, 3, 1, 1, 1000, 0, 1, 0, 5000, 0, 1});  // one value short
    st.bypassed = true;
    three.load_state(st);
    EXPECT_TRUE(three.is_bypassed());
    EXPECT_EQ(three.get_state().values.size(), 13u);
    EXPECT_EQ(three.get_param(4 + 1), 1000.0f);

    // Clamping and shape conversion on load: Q 50 -> 20, shape 9 -> Peak, freq 5 -> 20.
    three.load_state(eq_state({1, 5, 40, 50, 9}));
    EXPECT_EQ(three.get_state().values, (std::vector<float>{1, 20, 24, 20, 0}));
    three.load_state(eq_state({9, 1, 1}));  // neither layout
    EXPECT_EQ(three.band_count(), 1u);
}

TEST(Eq, OlderSevenValueLayoutGivesShelvesAroundAPeak) {
    EqEffect eq;
    eq.load_state(eq_state({80, 3, 1000, -2, 1.5f, 9000, 4}));
    EXPECT_EQ(eq.get_state().values, (std::vector<float>{3, 80, 3, 0.707f, 1, 1000, -2, 1.5f, 0, 9000, 4, 0.707f, 2}));
}

TEST(Eq, SetParamRules) {
    EqEffect eq;
    eq.set_param(13, 500.0f);  // band 4 of three
    EXPECT_EQ(eq.get_param(13), 0.0f);
    struct Case {
        std::size_t index;
        float value, stored;
    };
    const Case cases[] = {{0, 7.0f, 0.0f}, {0, 6.9f, 6.0f}, {0, -1.0f, 0.0f}, {4, 2.6f, 2.0f},
                          {3, 50.0f, 20.0f}, {1, 30000.0f, 20000.0f}, {2, -40.0f, -24.0f}};
    for (const auto& c : cases) {
        eq.set_param(c.index, c.value);
        EXPECT_EQ(eq.get_param(c.index), c.stored) << c.index << " " << c.value;
    }
    EXPECT_EQ(EqEffect::table().size(), 32u);
    EXPECT_EQ(EqEffect::table()[13].name, "High-Mid Peak Freq");
    EXPECT_EQ(EqEffect::table()[28].default_value, 1.0f);
}

TEST(Eq, ResetSilencesTailsAndKeepsTheCurve) {
    EqEffect eq;
    eq.load_state(eq_state({2, 300, 12, 8, 0, 14000, 9, 4, 0}));  // a ringing peak and a doubled-rate one
    render_silence(eq, 48000, 48000.0f);
    const auto before = impulse_response(eq, 8192, 48000.0f);
    std::vector<float> tone(2 * 4800);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(0.04f * static_cast<float>(i));
    render(eq, tone, 48000.0f);
    eq.reset();
    std::vector<float> after_tone(2 * 64, 0.0f);
    render(eq, after_tone, 48000.0f);
    EXPECT_EQ(after_tone, std::vector<float>(2 * 64, 0.0f));
    EXPECT_EQ(impulse_response(eq, 8192, 48000.0f).left, before.left);
}

// A play starts with a reset, an export with a new EQ: both stand at the bands they are given
// from the first frame, whatever the EQ played before (a lane left another gain, a glide was
// under way), so every play and the export of a moved band sound alike.
TEST(Eq, ANewOrResetEqStandsAtItsBandsFromTheFirstFrame) {
    const auto bands = [](float gain) { return eq_state({1, 1500, gain, 0.707f, 0}); };
    EqEffect fresh;
    fresh.load_state(bands(-18.0f));
    const auto wanted = impulse_response(fresh, 2048, 48000.0f);
    // The settled curve itself: a fresh EQ that has long run at -18 dB.
    EqEffect settled;
    settled.load_state(bands(-18.0f));
    render_silence(settled, 48000, 48000.0f);
    EXPECT_EQ(impulse_response(settled, 2048, 48000.0f).left, wanted.left);
    for (const float before : {0.0f, 12.0f}) {
        SCOPED_TRACE(before);
        EqEffect played;
        played.load_state(bands(before));
        std::vector<float> tone(2 * 4800);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(0.04f * static_cast<float>(i));
        render(played, tone, 48000.0f);
        played.set_param(2, -18.0f);
        played.reset();
        EXPECT_EQ(impulse_response(played, 2048, 48000.0f).left, wanted.left);
    }
}

TEST(Eq, RateChangeRecomputesOnlyBeyondOneHertz) {
    EqEffect eq;
    eq.load_state(eq_state({1, 1000, 6, 1, 0}));
    render_silence(eq, 4800, 48000.0f);
    const auto before = eq.band(0).base[0].target;
    render_silence(eq, 64, 48000.5f);
    EXPECT_EQ(eq.band(0).base[0].target, before);
    render_silence(eq, 64, 44100.0f);
    EXPECT_NE(eq.band(0).base[0].target, before);
}

TEST(Eq, RendersBitForBitAsPinned) {
    // Bands at the block rate and one at twice the rate, a flat band that is skipped, a gain that
    // glides after an automation step and a band that wakes from flat, in odd block sizes: a
    // cheaper loop must leave every sample as it was. The new EQ stands at its bands from its
    // first frame.
    EqEffect eq;
    eq.load_state({FxKind{model::FxKind::Eq}, {5, 120, 4, 0.7f, 1, 900, -3, 1.5f, 0, 6000, 2, 0.7f, 2, 10000, 5, 1, 0, 3000, 0, 1, 0}, false});
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uint64_t hash = 1469598103934665603ull;
    std::vector<float> buf;
    std::size_t done = 0;
    for (std::size_t block = 1; done < 60000; block = block % 900 + 127) {
        if (done > 15000 && done < 15000 + block) eq.set_param(6, 6.0f);   // the peak's gain glides
        if (done > 30000 && done < 30000 + block) eq.set_param(18, -4.0f);  // the flat band wakes
        buf.resize(2 * block);
        for (std::size_t i = 0; i < block; ++i) {
            const float t = static_cast<float>(done + i);
            buf[2 * i] = 0.3f * std::sin(0.01f * t) + noise(rng);
            buf[2 * i + 1] = 0.3f * std::sin(0.043f * t) - noise(rng);
        }
        eq.process(buf, block, 48000.0f);
        for (float v : buf) hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
        done += block;
    }
    EXPECT_EQ(hash, 0x1cb85828319ad4a7ull) << std::hex << "0x" << hash;
}

}  // namespace
}  // namespace plix::builtin_fx
