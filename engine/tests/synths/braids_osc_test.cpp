// The macro oscillator rendered sample by sample: sine fallbacks, bounds of every model, pitch,
// the wavetable bank and the model-switch rules.
#include "signal_probe.hpp"

#include "synths/braids_osc/braids_osc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace plix::synths::braids_osc {
namespace {

constexpr float rate = 48000.0f;

std::vector<float> run(uint8_t model, float freq, float timbre, float color, size_t n, MacroOscState* state = nullptr) {
    MacroOscState local;
    MacroOscState& s = state ? *state : local;
    std::vector<float> out(n);
    for (auto& v : out) v = render(model, s, freq, rate, timbre, color);
    return out;
}

TEST(MacroOsc, ClassicNumbersAndUnknownModelsPlayASine) {
    for (int model : {0, 3, 5, 31, 200, 255}) {
        SCOPED_TRACE(model);
        MacroOscState s;
        float phase = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            const float y = render(static_cast<uint8_t>(model), s, 500.0f, rate, 0.3f, 0.7f);
            phase += 500.0f / rate;
            if (phase >= 1.0f) phase -= 1.0f;
            ASSERT_NEAR(y, std::sin(2.0f * std::numbers::pi_v<float> * s.phase), 1e-6f);
            ASSERT_NEAR(s.phase, phase, 1e-4f);
        }
    }
}

// Limited models stay inside ±1.5; "ResBP" subtracts 0.99 of its previous window, so its own
// bound is 1.99.
TEST(MacroOsc, EveryModelStaysFiniteAndBoundedForOneSecond) {
    for (int model = 0; model < model_count; ++model) {
        for (auto [t, c] : {std::pair{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {0.9f, 0.1f}, {0.1f, 0.9f}}) {
            SCOPED_TRACE(testing::Message() << model_labels()[model] << " t=" << t << " c=" << c);
            const auto out = run(static_cast<uint8_t>(model), 500.0f, t, c, 48000);
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LE(std::fabs(v), model == 30 ? 1.99f : 1.5f);
            }
        }
    }
}

TEST(MacroOsc, PitchedModelsPlayAtTheirFrequency) {
    for (int model : {6, 7, 16}) {
        for (float t : {0.2f, 0.5f, 0.8f}) {
            SCOPED_TRACE(testing::Message() << model_labels()[model] << " timbre " << t);
            const auto out = run(static_cast<uint8_t>(model), 500.0f, t, 0.3f, 48000);
            EXPECT_NEAR(test::peak_frequency(out, rate), 500.0, 2.5);
        }
    }
}

TEST(MacroOsc, WavetableBankWrapsAndIsNormalised) {
    const auto& bank = wavetable_bank();
    EXPECT_EQ(&bank, &wavetable_bank());
    for (int n = 0; n < wave_count; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(bank[n][256], bank[n][0]);
        float peak = 0.0f;
        for (float v : bank[n]) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.9f, 1e-5f);
    }
    EXPECT_NEAR(bank[0][64], 0.9f, 1e-6f);  // wave 0 is a sine
}

TEST(MacroOsc, WavetableModelsReadTheBankAsTheControlsSay) {
    const auto& bank = wavetable_bank();
    auto lookup = [&](int n, float p) {
        const float pos = 256.0f * p;
        const int i = static_cast<int>(pos);
        return bank[n][i] + (bank[n][i + 1] - bank[n][i]) * (pos - i);
    };
    MacroOscState s;
    for (int i = 0; i < 300; ++i) {
        const float y = render(16, s, 440.0f, rate, 1.0f, 0.0f);  // WTable at timbre 1: wave 31 alone
        ASSERT_NEAR(y, lookup(31, s.phase), 1e-6f);
    }
    MacroOscState w;
    for (int i = 0; i < 300; ++i) {
        const float y = render(17, w, 440.0f, rate, 1.0f, 0.0f);  // WLine at timbre 1: wave 30 twice
        ASSERT_NEAR(y, lookup(30, w.phase), 1e-6f);
    }
    // Quantised to 2^7 levels just above color 0.001, to 2^2 at color 1.
    for (auto [color, levels] : {std::pair{0.0011f, 128.0f}, {1.0f, 4.0f}}) {
        MacroOscState q;
        for (int i = 0; i < 500; ++i) {
            const float y = render(17, q, 440.0f, rate, 0.4f, color);
            ASSERT_FLOAT_EQ(y * levels, std::round(y * levels));
        }
    }
}

TEST(MacroOsc, FrequencyIsClampedToOneHertzAndTheNyquistMargin) {
    MacroOscState low;
    render(0, low, 0.0f, rate, 0, 0);
    EXPECT_FLOAT_EQ(low.phase, 1.0f / rate);
    MacroOscState high;
    render(0, high, 40000.0f, rate, 0, 0);
    EXPECT_FLOAT_EQ(high.phase, 0.49f);
}

TEST(MacroOsc, FilteredNoiseInLowPassModeHasAPositiveMean) {
    const auto out = run(22, 1000.0f, 0.5f, 0.0f, 48000);
    const double mean = std::accumulate(out.begin(), out.end(), 0.0) / out.size();
    EXPECT_GT(mean, 0.1);
}

TEST(MacroOsc, SwitchingModelClearsMemoriesButKeepsPhases) {
    MacroOscState s;
    for (int i = 0; i < 100; ++i) render(14, s, 300.0f, rate, 0.8f, 0.5f);  // FeedFM
    ASSERT_NE(s.feedback, 0.0f);
    const float carrier = s.phase;
    const float modulator = s.mod_phase;
    s.res_y1[0] = 0.25f;
    const float y = render(15, s, 300.0f, rate, 0.8f, 0.5f);  // ChaosFM starts from feedback 0
    EXPECT_EQ(s.model, 15);
    EXPECT_EQ(s.res_y1[0], 0.0f);
    EXPECT_NEAR(s.phase, carrier + 300.0f / rate, 1e-6f);
    // The ratio 1 + 2c x feedback is 1 when the feedback starts from 0.
    EXPECT_NEAR(std::fmod(s.mod_phase - modulator + 1.0f, 1.0f), 300.0f / rate, 1e-6f);
    EXPECT_TRUE(std::isfinite(y));
}

TEST(MacroOsc, NewStateAndLabels) {
    MacroOscState s;
    EXPECT_EQ(s.rng, 0x9E3779B9u);
    EXPECT_EQ(s.model, 255);
    EXPECT_EQ(model_labels()[0], "Sine");
    EXPECT_EQ(model_labels()[11], "3×Saw");
    EXPECT_EQ(model_labels()[30], "ResBP");
}

}  // namespace
}  // namespace plix::synths::braids_osc
