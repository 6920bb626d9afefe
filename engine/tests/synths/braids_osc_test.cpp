// The macro oscillator rendered sample by sample: sine fallbacks, bounds of every model, pitch,
// the wavetable bank and the model-switch rules.
#include "signal_probe.hpp"

#include "synths/braids_osc/braids_osc.hpp"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace plix::synths::braids_osc {
namespace {

constexpr float rate = 48000.0f;

// Without a state the run begins from a new MacroOscState, so calls do not influence each other;
// with one, the caller can go on from it or look at it afterwards.
std::vector<float> run(uint8_t model, float freq, float timbre, float color, size_t n, MacroOscState* state = nullptr) {
    MacroOscState local;
    MacroOscState& s = state ? *state : local;
    std::vector<float> out(n);
    for (auto& v : out) v = render(model, s, freq, rate, timbre, color);
    return out;
}

TEST(MacroOsc, ClassicNumbersAndUnknownModelsPlayASine) {
    // Numbers inside the model range (3, 5) and beyond it (200, 255) must all give the same sine
    // as model 0.
    for (int model : {0, 3, 5, 31, 200, 255}) {
        SCOPED_TRACE(model);
        MacroOscState s;
        float phase = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            const float y = render(static_cast<uint8_t>(model), s, 500.0f, rate, 0.3f, 0.7f);
            // A second phase kept by the test: 500 / 48000 is 1/96 of a turn a sample, so it wraps
            // about every 96 samples.
            phase += 500.0f / rate;
            if (phase >= 1.0f) phase -= 1.0f;
            // The state is read after the call, so render has to advance the phase first and then
            // take the sine of the new value. This check can be tight because no error builds up
            // in it; the one against the test's own phase allows for rounding over 2000 additions.
            ASSERT_NEAR(y, std::sin(2.0f * std::numbers::pi_v<float> * s.phase), 1e-6f);
            ASSERT_NEAR(s.phase, phase, 1e-4f);
        }
    }
}

// Limited models stay inside ±1.5; "ResBP" subtracts 0.99 of its previous window, so its own
// bound is 1.99.
TEST(MacroOsc, EveryModelStaysFiniteAndBoundedForOneSecond) {
    for (int model = 0; model < model_count; ++model) {
        // Timbre and color at both ends, in the middle and pulled in opposite directions, each
        // with a new state.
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
            // 2.5 Hz is 0.5% of 500 Hz, under 9 cents, so a phase step that is slightly off
            // already fails.
            EXPECT_NEAR(test::peak_frequency(out, rate), 500.0, 2.5);
        }
    }
}

TEST(MacroOsc, WavetableBankWrapsAndIsNormalised) {
    const auto& bank = wavetable_bank();
    // Equal addresses show that each call hands out the same table and not a copy built anew.
    EXPECT_EQ(&bank, &wavetable_bank());
    for (int n = 0; n < wave_count; ++n) {
        SCOPED_TRACE(n);
        // Entry 256 repeats entry 0, so interpolation in the last cell can read its right-hand
        // neighbour without wrapping the index.
        EXPECT_EQ(bank[n][256], bank[n][0]);
        float peak = 0.0f;
        for (float v : bank[n]) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.9f, 1e-5f);
    }
    // A quarter of the 256-step cycle is entry 64, where a sine has its top, here the normalised
    // peak of 0.9.
    EXPECT_NEAR(bank[0][64], 0.9f, 1e-6f);  // wave 0 is a sine
}

TEST(MacroOsc, WavetableModelsReadTheBankAsTheControlsSay) {
    const auto& bank = wavetable_bank();
    // Linear interpolation, worked out apart from the oscillator: p = 0.3 gives pos 76.8, so entry
    // 76 plus 0.8 of the step to entry 77. p has to stay below 1: 0.999 gives 255.744 and reads
    // entries 255 and 256, the last being the closing copy of entry 0.
    auto lookup = [&](int n, float p) {
        const float pos = 256.0f * p;
        const int i = static_cast<int>(pos);
        return bank[n][i] + (bank[n][i + 1] - bank[n][i]) * (pos - i);
    };
    MacroOscState s;
    for (int i = 0; i < 300; ++i) {
        const float y = render(16, s, 440.0f, rate, 1.0f, 0.0f);  // WTable at timbre 1: wave 31 alone
        // The phase is taken after render has moved it, so it is the one this sample was read at.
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
            // y lies on the grid of 1/levels only if y x levels is a whole number: with 4 levels
            // 0.75 gives 3 and passes, 0.6 gives 2.4 and fails. Multiplying by a power of two adds
            // no rounding of its own.
            ASSERT_FLOAT_EQ(y * levels, std::round(y * levels));
        }
    }
}

TEST(MacroOsc, FrequencyIsClampedToOneHertzAndTheNyquistMargin) {
    MacroOscState low;
    // A new state starts at phase 0, so after one render the phase is the step itself. 0 Hz is
    // raised to 1 Hz, a step of 1/48000; 40000 Hz would step 0.833 but is held to 0.49, which is
    // 23520 Hz.
    render(0, low, 0.0f, rate, 0, 0);
    EXPECT_FLOAT_EQ(low.phase, 1.0f / rate);
    MacroOscState high;
    render(0, high, 40000.0f, rate, 0, 0);
    EXPECT_FLOAT_EQ(high.phase, 0.49f);
}

TEST(MacroOsc, FilteredNoiseInLowPassModeHasAPositiveMean) {
    const auto out = run(22, 1000.0f, 0.5f, 0.0f, 48000);
    // The 0.0 start makes accumulate add in double; an integer 0 would cut every partial sum to a
    // whole number. Noise that is symmetrical about zero would average out close to 0 over 48000
    // samples, so a mean above 0.1 is an offset of the model itself.
    const double mean = std::accumulate(out.begin(), out.end(), 0.0) / out.size();
    EXPECT_GT(mean, 0.1);
}

TEST(MacroOsc, SwitchingModelClearsMemoriesButKeepsPhases) {
    MacroOscState s;
    for (int i = 0; i < 100; ++i) render(14, s, 300.0f, rate, 0.8f, 0.5f);  // FeedFM
    // The feedback must be non-zero before the switch, or the check that the next model starts
    // from 0 would prove nothing.
    ASSERT_NE(s.feedback, 0.0f);
    const float carrier = s.phase;
    const float modulator = s.mod_phase;
    // Planted by hand in a filter memory, so that the zero found after the switch can only come
    // from the clearing.
    s.res_y1[0] = 0.25f;
    const float y = render(15, s, 300.0f, rate, 0.8f, 0.5f);  // ChaosFM starts from feedback 0
    EXPECT_EQ(s.model, 15);
    EXPECT_EQ(s.res_y1[0], 0.0f);
    // One step is 300 / 48000 = 0.00625, counted from the phase saved before the switch; a phase
    // reset by the switch would miss it. The modulator may wrap within that step, so its check
    // adds 1 before fmod: from 0.995 to 0.00125 the difference is -0.99375, and adding 1 gives
    // 0.00625 again.
    EXPECT_NEAR(s.phase, carrier + 300.0f / rate, 1e-6f);
    // The ratio 1 + 2c x feedback is 1 when the feedback starts from 0.
    EXPECT_NEAR(std::fmod(s.mod_phase - modulator + 1.0f, 1.0f), 300.0f / rate, 1e-6f);
    EXPECT_TRUE(std::isfinite(y));
}

TEST(MacroOsc, SineInTurnsStaysWithinFourTenMillionthsOfTheExactSine) {
    double worst = 0.0;
    for (int i = -40 * 4096; i <= 40 * 4096; ++i) {
        // Covers -40 to 40 turns in steps of 1/4096, with a shift of up to 6/65536 so that the
        // points do not all fall on one regular grid. Each x fits a float exactly, so the double
        // reference below takes the sine of the very same number.
        const float x = static_cast<float>(i) / 4096.0f + 1.0f / 65536.0f * static_cast<float>(i % 7);
        worst = std::max(worst, std::fabs(sin_turns(x) - std::sin(2.0 * std::numbers::pi * static_cast<double>(x))));
    }
    EXPECT_LT(worst, 4e-7);
    // Quarter turns must come out exact, not just near: a leftover of 1e-8 at half a turn would
    // fail here.
    EXPECT_EQ(sin_turns(0.0f), 0.0f);
    EXPECT_EQ(sin_turns(0.5f), 0.0f);
    EXPECT_EQ(sin_turns(0.25f), 1.0f);
    EXPECT_EQ(sin_turns(-0.25f), -1.0f);
    EXPECT_TRUE(std::isnan(sin_turns(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(sin_turns(std::numeric_limits<float>::infinity())));
    // Large inputs: 1e7 is a whole number of turns. Floats between 2^22 and 2^23 are 0.5 apart, so
    // 4194304.5 is half a turn past a whole one; just below 2^22 they are 0.25 apart, and
    // 4194303.75 is three quarters of a turn, where the sine is -1.
    EXPECT_EQ(sin_turns(1e7f), 0.0f);
    EXPECT_EQ(sin_turns(4194304.5f), 0.0f);
    EXPECT_NEAR(sin_turns(4194303.75f), -1.0f, 1e-7f);
}

// Levels in dB of full scale of every bin of a Hann-windowed stretch, after a second's warm-up
// of the filters; at 187.5 Hz and 48 kHz every harmonic falls on a bin.
struct Spectrum {
    // Indexed by bin, from 0 to spectrum_size / 2, with 0 dB for a sine of amplitude 1.
    std::vector<double> db;
    // Taken from the samples before windowing, as a true RMS: a sine of amplitude 1 reads -3.01
    // here and 0 in its bin.
    double rms_db = 0.0;
};
constexpr int spectrum_size = 8192;
// Bins are 48000 / 8192 = 5.859 Hz apart, and 32 of them make 187.5 Hz. A period is then exactly
// 256 samples and harmonic h sits on bin 32h, so the golden rows depend on both constants.
constexpr float bin_centred_hz = rate * 32.0f / spectrum_size;

// Renders past the start, then windows, transforms and scales one stretch. The new state also
// starts `rng` from its fixed value, so models that draw on it repeat the same run; changing the
// warm-up length or the order of draws would move their golden rows.
Spectrum spectrum(uint8_t model, float timbre, float color) {
    MacroOscState s;
    // 4096 samples are 16 whole periods, so the recorded stretch starts where a plain tone has
    // just completed a cycle.
    for (int i = 0; i < 4096; ++i) render(model, s, bin_centred_hz, rate, timbre, color);
    std::vector<float> in(spectrum_size);
    double energy = 0.0, window_sum = 0.0;
    for (int i = 0; i < spectrum_size; ++i) {
        const float y = render(model, s, bin_centred_hz, rate, timbre, color);
        energy += double(y) * y;
        // Dividing by the full size, not size - 1, makes the window periodic: a tone centred on a
        // bin then reaches only that bin and the one on either side.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / spectrum_size);
        // The sum, 4096 for this size, later undoes the window's loss of level.
        window_sum += w;
        in[i] = static_cast<float>(y * w);
    }
    // A real input of n samples has n / 2 + 1 distinct bins, here 4097.
    std::vector<fftwf_complex> out(spectrum_size / 2 + 1);
    // The input is already filled when the plan is made, which FFTW_ESTIMATE allows; planning by
    // measurement would overwrite the arrays.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(spectrum_size, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    Spectrum sp;
    sp.db.resize(out.size());
    // A sine of amplitude A gives a magnitude of A x window_sum / 2 in its bin, so the factor 2 /
    // window_sum brings back A. The 1e-30 keeps the logarithm finite for an empty bin, which reads
    // -600 dB.
    for (size_t k = 0; k < out.size(); ++k)
        sp.db[k] = 20.0 * std::log10(std::hypot(out[k][0], out[k][1]) * 2.0 / window_sum + 1e-30);
    sp.rms_db = 10.0 * std::log10(energy / spectrum_size + 1e-30);
    return sp;
}

// What every model sounded like when its sines were the library's: the RMS level and the eight
// strongest spectral peaks above -100 dB (bin, dB). The oscillator's sines may be computed another
// way only while these hold: the level within 0.01 dB and every peak within 0.1 dB.
struct Golden {
    int model;
    float timbre, color;
    double rms_db;
    // Bin and level, in rising bin order and not by strength. Bin 96 is the third harmonic, 562.5
    // Hz; bins that are not multiples of 32 come from inharmonic or noisy models.
    std::vector<std::pair<int, double>> peaks;
};
// Built on the first call and shared afterwards. Model 0 and models 6 to 30 have two rows each,
// one with timbre 0.30 and color 0.60, one with 0.80 and 0.15. A row lists fewer than eight peaks
// where no more were above the limit, as for the plain sine with its single bin 32.
const std::vector<Golden>& golden_spectra() {
    static const std::vector<Golden> table = {
    {0, 0.30f, 0.60f, -3.010, {{32, 0.000}}},
    {0, 0.80f, 0.15f, -3.010, {{32, 0.000}}},
    {6, 0.30f, 0.60f, -4.438, {{32, -3.167}, {64, -11.571}, {96, -12.804}, {128, -15.234}, {160, -18.896}, {192, -19.090}, {224, -20.736}, {256, -22.560}}},
    {6, 0.80f, 0.15f, -3.835, {{32, -3.080}, {64, -12.484}, {96, -12.753}, {128, -14.417}, {160, -24.373}, {192, -18.153}, {224, -20.706}, {288, -22.217}}},
    {7, 0.30f, 0.60f, -2.048, {{32, 0.262}, {64, -14.557}, {96, -12.953}, {128, -16.966}, {160, -18.898}, {192, -20.183}, {224, -21.883}, {256, -22.779}}},
    {7, 0.80f, 0.15f, -1.657, {{32, 0.611}, {96, -9.746}, {160, -14.424}, {224, -17.418}, {288, -19.624}, {352, -21.373}, {416, -22.822}, {480, -24.058}}},
    {8, 0.30f, 0.60f, -11.446, {{32, -12.730}, {64, -20.008}, {96, -17.958}, {128, -23.687}, {160, -29.354}, {192, -24.149}, {224, -27.636}, {288, -27.958}}},
    {8, 0.80f, 0.15f, -1.938, {{32, -3.761}, {64, -6.229}, {96, -11.104}, {128, -22.476}, {160, -21.733}, {192, -16.539}, {224, -17.324}, {352, -20.920}}},
    {9, 0.30f, 0.60f, -4.033, {{32, -1.857}, {96, -9.032}, {160, -25.266}, {224, -21.870}, {288, -28.445}, {352, -29.676}, {416, -32.322}, {544, -36.920}}},
    {9, 0.80f, 0.15f, -5.927, {{32, -15.905}, {96, -15.803}, {160, -5.047}, {224, -8.779}, {288, -21.753}, {416, -27.703}, {544, -30.036}, {608, -27.517}}},
    {10, 0.30f, 0.60f, -15.898, {{96, -22.713}, {128, -23.218}, {160, -23.226}, {192, -23.212}, {224, -23.170}, {256, -22.515}, {288, -22.596}, {320, -22.636}}},
    {10, 0.80f, 0.15f, -18.987, {{64, -30.105}, {608, -30.121}, {640, -30.117}, {672, -30.111}, {704, -30.104}, {736, -30.093}, {768, -30.074}, {800, -30.024}}},
    {11, 0.30f, 0.60f, -8.395, {{32, -6.420}, {64, -21.354}, {96, -21.162}, {128, -22.316}, {159, -25.074}, {191, -26.671}, {289, -30.361}, {320, -29.996}}},
    {11, 0.80f, 0.15f, -12.186, {{33, -19.116}, {63, -22.404}, {65, -26.557}, {96, -17.549}, {129, -22.360}, {158, -28.208}, {162, -29.488}, {191, -28.629}}},
    {12, 0.30f, 0.60f, -12.838, {{32, -21.339}, {64, -19.354}, {96, -18.078}, {128, -17.511}, {160, -17.652}, {192, -18.503}, {224, -20.063}, {256, -22.332}}},
    {12, 0.80f, 0.15f, -9.363, {{160, -73.842}, {192, -49.940}, {224, -31.595}, {256, -18.810}, {288, -11.583}, {320, -9.915}, {352, -13.807}, {384, -23.257}}},
    {13, 0.30f, 0.60f, -3.010, {{80, -5.677}, {144, -5.677}, {192, -7.311}, {256, -7.311}, {304, -14.062}, {368, -14.062}, {416, -23.835}, {480, -23.835}}},
    {13, 0.80f, 0.15f, -2.196, {{32, -5.298}, {64, -14.538}, {96, -4.515}, {128, -8.679}, {192, -5.293}, {224, -13.600}, {256, -13.868}, {288, -23.187}}},
    {14, 0.30f, 0.60f, -3.147, {{32, -13.480}, {80, -12.468}, {144, -8.314}, {192, -9.188}, {256, -18.932}, {304, -16.577}, {3744, -18.425}, {3856, -19.284}}},
    {14, 0.80f, 0.15f, -1.924, {{32, -2.277}, {64, -9.561}, {128, -18.281}, {256, -17.211}, {512, -18.396}, {1024, -17.125}, {2080, -17.972}, {2592, -16.488}}},
    {15, 0.30f, 0.60f, -3.027, {{3, -12.928}, {15, -8.642}, {20, -15.547}, {32, -3.502}, {37, -18.823}, {49, -8.561}, {67, -12.886}, {84, -15.564}}},
    {15, 0.80f, 0.15f, -3.016, {{1, -10.997}, {32, -11.593}, {60, -10.037}, {63, -11.197}, {90, -8.924}, {121, -12.424}, {124, -9.996}, {154, -8.936}}},
    {16, 0.30f, 0.60f, -2.853, {{32, -0.181}, {64, -21.067}, {96, -15.065}, {128, -26.119}, {160, -19.469}, {224, -22.523}, {288, -22.429}, {352, -24.156}}},
    {16, 0.80f, 0.15f, -2.242, {{32, 0.580}, {96, -13.450}, {160, -23.250}, {224, -32.339}, {288, -41.203}, {352, -49.984}, {416, -58.732}, {480, -67.467}}},
    {17, 0.30f, 0.60f, -2.547, {{32, -0.294}, {64, -20.816}, {96, -10.951}, {128, -30.646}, {160, -13.809}, {224, -18.552}, {288, -18.819}, {352, -21.761}}},
    {17, 0.80f, 0.15f, -2.905, {{32, 0.041}, {96, -18.334}, {160, -34.317}, {224, -51.268}, {608, -61.980}, {672, -62.521}, {928, -61.889}, {2848, -62.068}}},
    {18, 0.30f, 0.60f, -7.427, {{32, -7.490}, {64, -13.724}, {96, -15.408}, {128, -19.640}, {160, -28.036}, {192, -12.747}, {224, -33.770}, {256, -13.559}}},
    {18, 0.80f, 0.15f, -11.210, {{32, -10.852}, {64, -17.596}, {96, -19.326}, {128, -19.714}, {160, -21.653}, {192, -19.232}, {224, -22.807}, {320, -28.331}}},
    {19, 0.30f, 0.60f, -19.049, {{32, -19.576}, {64, -31.017}, {95, -35.984}, {97, -36.282}, {290, -36.221}, {319, -35.114}, {322, -35.281}, {350, -36.162}}},
    {19, 0.80f, 0.15f, -18.147, {{31, -24.949}, {62, -33.604}, {66, -33.404}, {94, -31.623}, {98, -29.945}, {127, -26.785}, {157, -33.203}, {160, -33.933}}},
    {20, 0.30f, 0.60f, -9.031, {{63, -12.859}, {127, -12.859}, {210, -13.010}, {274, -13.010}}},
    {20, 0.80f, 0.15f, -9.031, {{214, -13.120}, {278, -13.120}, {311, -13.091}, {375, -13.091}}},
    {21, 0.30f, 0.60f, -4.676, {{32, -3.877}, {64, -10.251}, {96, -14.166}, {124, -23.875}, {128, -17.436}, {160, -20.358}, {192, -23.140}, {220, -24.514}}},
    {21, 0.80f, 0.15f, -5.428, {{3, -24.659}, {32, -6.474}, {64, -9.695}, {96, -14.018}, {127, -19.145}, {191, -23.048}, {223, -20.408}, {255, -21.724}}},
    {22, 0.30f, 0.60f, -19.496, {{56, -34.746}, {59, -34.200}, {69, -35.950}, {77, -35.671}, {80, -36.716}, {87, -37.137}, {92, -34.646}, {102, -36.922}}},
    {22, 0.80f, 0.15f, -6.041, {{30, -34.420}, {45, -33.874}, {56, -27.525}, {59, -25.792}, {64, -28.700}, {66, -33.012}, {69, -28.562}, {77, -32.616}}},
    {23, 0.30f, 0.60f, -42.110, {{27, -57.105}, {30, -48.823}, {33, -49.339}, {102, -52.907}, {105, -55.000}, {108, -47.366}, {112, -46.048}, {117, -56.440}}},
    {23, 0.80f, 0.15f, -49.175, {{27, -62.860}, {30, -53.996}, {32, -51.843}, {42, -56.946}, {45, -51.397}, {50, -65.997}, {56, -66.242}, {59, -67.335}}},
    {24, 0.30f, 0.60f, -73.281, {{32, -78.625}}},
    {24, 0.80f, 0.15f, -48.207, {{29, -57.510}, {31, -57.263}, {46, -53.424}, {60, -56.007}, {62, -57.861}, {65, -55.580}, {72, -61.697}, {86, -64.377}}},
    {25, 0.30f, 0.60f, -23.435, {{19, -33.980}, {24, -33.564}, {28, -32.010}, {33, -31.422}, {38, -32.091}, {43, -32.779}, {47, -31.503}, {52, -32.677}}},
    {25, 0.80f, 0.15f, -24.264, {{12, -28.153}, {24, -28.427}, {37, -29.041}, {49, -30.832}, {61, -33.835}, {73, -37.093}, {85, -40.386}, {98, -43.436}}},
    {26, 0.30f, 0.60f, -6.562, {{160, -15.016}, {192, -6.256}, {224, -9.729}, {256, -34.426}, {288, -27.238}, {320, -14.394}, {352, -15.658}, {384, -31.747}}},
    {26, 0.80f, 0.15f, -7.222, {{96, -32.989}, {128, -25.669}, {160, -30.357}, {352, -39.129}, {384, -15.033}, {416, -6.245}, {448, -9.767}, {480, -32.688}}},
    {27, 0.30f, 0.60f, -11.121, {{32, -19.794}, {92, -17.527}, {124, -12.866}, {156, -17.517}, {467, -23.223}, {499, -18.548}, {531, -23.223}, {669, -24.335}}},
    {27, 0.80f, 0.15f, -11.312, {{32, -19.847}, {66, -17.306}, {98, -12.661}, {129, -16.117}, {160, -18.507}, {192, -24.308}, {450, -25.000}, {482, -28.560}}},
    {28, 0.30f, 0.60f, -55.358, {{64, -60.317}, {224, -64.893}, {256, -58.183}, {448, -64.183}, {480, -61.463}, {544, -64.463}, {576, -60.598}, {608, -68.764}}},
    {28, 0.80f, 0.15f, -49.246, {{96, -47.861}, {224, -67.618}, {256, -53.903}, {288, -68.301}, {448, -66.751}, {480, -58.316}, {576, -67.201}, {608, -65.067}}},
    {29, 0.30f, 0.60f, -9.440, {{160, -24.681}, {192, -22.980}, {224, -22.478}, {256, -16.528}, {288, -11.234}, {320, -11.981}, {384, -18.878}, {416, -19.836}}},
    {29, 0.80f, 0.15f, -12.811, {{768, -26.216}, {800, -20.248}, {832, -17.449}, {864, -16.570}, {896, -17.228}, {928, -19.280}, {960, -22.603}, {992, -26.796}}},
    {30, 0.30f, 0.60f, -19.666, {{256, -30.714}, {288, -24.403}, {320, -24.240}, {384, -29.566}, {416, -29.835}, {448, -34.650}, {480, -34.603}, {512, -34.795}}},
    {30, 0.80f, 0.15f, -16.289, {{768, -30.982}, {800, -24.670}, {832, -21.541}, {864, -20.346}, {896, -20.701}, {928, -22.460}, {960, -25.502}, {992, -29.424}}},
    };
    return table;
}

TEST(MacroOsc, EveryModelKeepsTheSpectrumItHadWithTheLibrarySine) {
    for (const Golden& g : golden_spectra()) {
        SCOPED_TRACE(testing::Message() << model_labels()[g.model] << " t=" << g.timbre << " c=" << g.color);
        const Spectrum sp = spectrum(static_cast<uint8_t>(g.model), g.timbre, g.color);
        // 0.01 dB is about 0.12% of amplitude and the 0.1 dB for a peak about 1.2%. The level also
        // covers the bins that the row does not list.
        EXPECT_NEAR(sp.rms_db, g.rms_db, 0.01);
        // An EXPECT, so a failing model reports every listed bin that moved and the loop goes on
        // to the next row.
        for (auto [bin, db] : g.peaks) EXPECT_NEAR(sp.db[bin], db, 0.1) << "bin " << bin;
    }
}

// An error of the sine would show as harmonics of a pure tone; the library's stays below -140 dB.
TEST(MacroOsc, PlainSineHasNoPartialAboveMinus120dB) {
    const Spectrum sp = spectrum(0, 0.5f, 0.5f);
    EXPECT_NEAR(sp.db[32], 0.0, 0.01);
    // The Hann window puts a bin-centred tone into its two neighbours as well, about 6 dB lower,
    // so bins 31 to 33 are left out. Elsewhere -120 dB allows a partial of one millionth of the
    // tone's amplitude.
    for (size_t k = 0; k < sp.db.size(); ++k)
        if (k < 31 || k > 33) {
            ASSERT_LT(sp.db[k], -120.0) << "bin " << k;
        }
}

TEST(MacroOsc, NewStateAndLabels) {
    MacroOscState s;
    // The fixed start value is what makes rendered noise, and with it the golden spectra,
    // repeatable.
    EXPECT_EQ(s.rng, 0x9E3779B9u);
    // 255 is among the numbers that the first test expects to play as a sine, so a new state does
    // not yet name a model with a sound of its own.
    EXPECT_EQ(s.model, 255);
    EXPECT_EQ(model_labels()[0], "Sine");
    // The multiplication sign takes more than one byte in UTF-8, and the label has to match byte
    // for byte.
    EXPECT_EQ(model_labels()[11], "3×Saw");
    EXPECT_EQ(model_labels()[30], "ResBP");
}

}  // namespace
}  // namespace plix::synths::braids_osc
