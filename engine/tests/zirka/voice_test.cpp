// The channel voice, measured on what it renders: envelopes, pitch, choke, the effect chain's
// audible stages and the files a whole hit makes.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "voice_probe.hpp"

namespace plix::synths::zirka {
namespace {

using probe::render;
using probe::rms;

constexpr float kSr = 48000.0f;

ChannelVoice hit(const DrumPatch& p, float sr = kSr, TriggerValues t = {}) {
    ChannelVoice v(sr);
    v.trig = t;
    v.apply_patch(p);
    v.trig.pan = t.pan;
    v.trigger(1.0f);
    return v;
}

// Three hits whose sound must not move when the voice's arithmetic is made cheaper: every effect
// and modulation slot on (its noise layers dominate), the same with the FM macro model as carrier,
// and a noiseless tone with FM, feedback, sub and the Harmo model as second layer. 187.5 Hz puts
// the partials on bins of an 8192-point spectrum.
DrumPatch spectrum_patch(int which) {
    DrumPatch p = probe::everything_on();
    p.osc.freq = 187.5f;
    if (which == 1) {
        p.osc.braids_shape = 13;
        p.osc.timbre = 0.4f;
        p.osc.color = 0.3f;
    }
    if (which == 2) {
        p = probe::tone(187.5f, 2000.0f);
        p.osc.fm_amount = 0.3f;
        p.osc.fm_ratio = 2.0f;
        p.osc.sub_level = 0.3f;
        p.feedback_amount = 0.2f;
        p.osc2.enabled = true;
        p.osc2.freq = 375.0f;
        p.osc2.braids_shape = 12;
        p.osc_layer_mix = 0.5f;
    }
    return p;
}

struct SideSpectrum {
    std::vector<double> db;  // every bin, dB of full scale
    double rms_db = 0.0;
};

// Left and right of 8192 frames from 2048 frames after the trigger, Hann-windowed.
std::array<SideSpectrum, 2> hit_spectrum(int which) {
    ChannelVoice v(kSr);
    v.apply_patch(spectrum_patch(which));
    v.trigger(1.0f);
    for (int i = 0; i < 2048; ++i) v.render_frame();
    constexpr int n = 8192;
    const probe::Stereo s = render(v, n);
    std::array<SideSpectrum, 2> out;
    for (int side = 0; side < 2; ++side) {
        const std::vector<float>& x = side == 0 ? s.l : s.r;
        std::vector<float> in(n);
        double energy = 0.0, window_sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
            window_sum += w;
            energy += double(x[i]) * x[i];
            in[i] = static_cast<float>(x[i] * w);
        }
        std::vector<fftwf_complex> bins(n / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
        out[side].db.resize(bins.size());
        for (std::size_t k = 0; k < bins.size(); ++k)
            out[side].db[k] = 20.0 * std::log10(std::hypot(bins[k][0], bins[k][1]) * 2.0 / window_sum + 1e-30);
        out[side].rms_db = 10.0 * std::log10(energy / n + 1e-30);
    }
    return out;
}

// Taken from the voice with the library's sines, before the oscillator, filters and effects
// were made cheaper: the RMS level and the eight strongest peaks above -100 dB (bin, dB) of each
// side. The level must stay within 0.01 dB and every peak within 0.1 dB.
struct GoldenHit {
    int which, side;
    double rms_db;
    std::vector<std::pair<int, double>> peaks;
};

TEST(ZirkaVoice, HitsKeepTheSpectrumTheyHadWithTheLibrarySines) {
    const std::vector<GoldenHit> golden = {
        {0, 0, -19.176, {{6, -34.822}, {10, -35.134}, {23, -35.738}, {221, -36.026}, {243, -36.380}, {321, -36.169}, {324, -36.274}, {343, -35.638}}},
        {0, 1, -21.875, {{10, -33.350}, {28, -36.817}, {132, -38.674}, {135, -37.830}, {228, -36.634}, {321, -36.692}, {324, -38.255}, {343, -37.000}}},
        {1, 0, -19.422, {{6, -32.765}, {16, -36.757}, {222, -37.067}, {228, -37.347}, {250, -37.174}, {336, -36.300}, {343, -37.220}, {354, -36.492}}},
        {1, 1, -21.975, {{3, -36.903}, {8, -36.478}, {132, -36.897}, {218, -38.793}, {220, -37.199}, {228, -36.768}, {283, -38.833}, {331, -38.931}}},
        {2, 0, -14.389, {{16, -23.018}, {27, -68.561}, {32, -11.807}, {39, -71.022}, {48, -45.611}, {51, -71.325}, {64, -40.317}, {96, -68.142}}},
        {2, 1, -14.389, {{16, -23.018}, {27, -68.561}, {32, -11.807}, {39, -71.022}, {48, -45.611}, {51, -71.325}, {64, -40.317}, {96, -68.142}}},
    };
    for (int which = 0; which < 3; ++which) {
        const auto sides = hit_spectrum(which);
        for (const GoldenHit& g : golden) {
            if (g.which != which) continue;
            SCOPED_TRACE(testing::Message() << "hit " << which << " side " << g.side);
            const SideSpectrum& sp = sides[static_cast<std::size_t>(g.side)];
            EXPECT_NEAR(sp.rms_db, g.rms_db, 0.01);
            for (auto [bin, db] : g.peaks) EXPECT_NEAR(sp.db[static_cast<std::size_t>(bin)], db, 0.1) << "bin " << bin;
        }
    }
}

TEST(ZirkaVoice, NeverTriggeredGivesExactZeros) {
    ChannelVoice v(kSr);
    v.apply_patch(probe::everything_on());
    for (int i = 0; i < 64 * 40; ++i) {
        auto [l, r] = v.render_frame();
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    EXPECT_FALSE(v.played());
}

TEST(ZirkaVoice, DefaultPatchPlaysADecayingLowHit) {
    ChannelVoice v = hit(DrumPatch::make_default());
    const auto s = render(v, 24000);
    float peak = 0.0f;
    for (float x : s.l) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 1.0f);
    const auto env = rms(s.l, 480);
    EXPECT_LT(env[40], 0.01f * env[0] + 1e-6f);  // gone well inside 0.4 s
    EXPECT_TRUE(v.sounding());                   // the envelopes hold at zero until choked
}

TEST(ZirkaVoice, HatModesScaleTheDecay) {
    // The time to fall 40 dB from the peak is the decay time times the hat factor.
    struct Case { HatMode mode; float decay_ms; float gate; float expect_ms; };
    for (auto c : {Case{HatMode::Closed, 500.0f, 1.0f, 40.0f}, Case{HatMode::Open, 500.0f, 1.0f, 2500.0f},
                   Case{HatMode::Normal, 200.0f, 1.0f, 200.0f}, Case{HatMode::Pedal, 500.0f, 1.0f, 10.0f},
                   Case{HatMode::Normal, 200.0f, 0.5f, 100.0f}}) {
        DrumPatch p = probe::tone(1000.0f, c.decay_ms);
        p.hat_mode = c.mode;
        TriggerValues t;
        t.gate = c.gate;
        ChannelVoice v = hit(p, kSr, t);
        const auto s = render(v, static_cast<std::size_t>(kSr * (c.expect_ms / 1000.0f * 1.5f + 0.05f)));
        const auto env = rms(s.l, 48);  // 1 ms windows
        const float got = static_cast<float>(probe::fall_to(env, 0.01f));
        EXPECT_NEAR(got, c.expect_ms, std::max(2.0f, 0.03f * c.expect_ms)) << static_cast<int>(c.mode);
    }
}

TEST(ZirkaVoice, ReverseSwellsOverTheGatedDecayAndEndsIn5ms) {
    DrumPatch p = probe::tone(1000.0f, 300.0f);
    TriggerValues t;
    t.reverse = true;
    t.gate = 0.5f;
    ChannelVoice v = hit(p, kSr, t);
    const auto s = render(v, 12000);
    const auto env = rms(s.l, 48);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < env.size(); ++i)
        if (env[i] > env[peak]) peak = i;
    EXPECT_NEAR(static_cast<float>(peak), 150.0f, 2.0f);
    EXPECT_LT(env[75], 0.6f * env[peak]);  // a linear rise: half-way at half the time
    EXPECT_GT(env[75], 0.4f * env[peak]);
    EXPECT_LT(env[peak + 6], 0.01f * env[peak]);  // silent 5 ms after the top
}

TEST(ZirkaVoice, PitchDropAtFullRateSettlesIn5ms) {
    DrumPatch p = probe::tone(2000.0f, 2000.0f);
    p.osc.pitch_mod_amount = 24.0f;  // two octaves above at the start
    p.osc.pitch_mod_rate = 100.0f;
    ChannelVoice v = hit(p);
    const auto s = render(v, 9600);
    const double start = probe::frequency(s.l, 0, 48, kSr);        // first 1 ms
    const double settled = probe::frequency(s.l, 480, 4800, kSr);  // 10..100 ms
    EXPECT_GT(start, 4000.0);
    EXPECT_NEAR(settled, 2000.0, 2.0);
    // Around 5 ms the offset is 1 % of its depth: 0.24 semitones.
    const double at5 = probe::frequency(s.l, 216, 264, kSr);
    EXPECT_NEAR(12.0 * std::log2(at5 / 2000.0), 0.24, 0.15);

    p.osc.pitch_mod_rate = 50.0f;  // 0.1 s: still well above the base at 10..100 ms
    ChannelVoice slow = hit(p);
    const auto q = render(slow, 9600);
    EXPECT_GT(probe::frequency(q.l, 480, 4800, kSr), 2100.0);
}

TEST(ZirkaVoice, ChokedVoiceIsSilentWithin240Samples) {
    ChannelVoice v = hit(probe::tone(300.0f, 2000.0f));
    render(v, 640);  // ten whole chunks
    v.choke();
    const auto s = render(v, 1024);
    float before = 0.0f, after = 0.0f;
    for (std::size_t i = 0; i < 64; ++i) before = std::max(before, std::fabs(s.l[i]));
    for (std::size_t i = 240; i < s.l.size(); ++i) after = std::max(after, std::fabs(s.l[i]));
    EXPECT_GT(before, 0.05f);
    EXPECT_LT(after, 1e-4f);
    EXPECT_FALSE(v.sounding());
    // The other layers of a choked voice fade too: the noise layer alone.
    DrumPatch n = DrumPatch::make_default();
    n.mix = 1.0f;
    n.noise.decay = 2000.0f;
    ChannelVoice w = hit(n);
    render(w, 640);
    w.choke();
    const auto t = render(w, 1024);
    for (std::size_t i = 256; i < t.l.size(); ++i) ASSERT_LT(std::fabs(t.l[i]), 1e-4f) << i;
}

TEST(ZirkaVoice, BitCrushAtFullHoldsFiftyFramesOnFiveLevels) {
    DrumPatch p = probe::tone(150.0f, 2000.0f);
    p.fx.bit_crush = 100.0f;
    ChannelVoice v = hit(p);
    const auto s = render(v, 4800);
    std::set<float> levels(s.l.begin(), s.l.end());
    for (float x : levels) EXPECT_TRUE(x == -1.0f || x == -0.5f || x == 0.0f || x == 0.5f || x == 1.0f) << x;
    EXPECT_GE(levels.size(), 3u);
    std::size_t first_change = 0;
    for (std::size_t i = 1; i < s.l.size(); ++i) {
        if (s.l[i] == s.l[i - 1]) continue;
        if (!first_change) first_change = i;
        EXPECT_EQ((i - first_change) % 50, 0u) << i;
    }
    EXPECT_GT(first_change, 0u);
}

TEST(ZirkaVoice, WidenerPutsTheRightSide18msBehind) {
    DrumPatch p = probe::tone(220.0f, 500.0f);
    p.fx.widener_amt = 1.0f;
    ChannelVoice v = hit(p);
    const auto s = render(v, 4800);
    const std::size_t lag = 864;
    for (std::size_t i = 0; i < lag; ++i) ASSERT_EQ(s.r[i], 0.0f) << i;
    for (std::size_t i = lag; i < s.r.size(); ++i) ASSERT_NEAR(s.r[i], s.l[i - lag], 1e-6f) << i;
}

TEST(ZirkaVoice, PressureOpensTheFilterThreeOctaves) {
    for (auto [cutoff, expected] : {std::pair{1000.0f, 8000.0f}, std::pair{4000.0f, 20000.0f}}) {
        DrumPatch p = DrumPatch::make_default();
        p.filter.freq = cutoff;
        p.mix = 0.5f;
        ChannelVoice v = hit(p);
        v.pressure.current = v.pressure.target = 1.0f;
        render(v, 64);
        EXPECT_NEAR(v.block_patch().filter.freq, expected, 0.5f);
        EXPECT_NEAR(v.chain().filter(0).biquad().freq, expected, 0.5f);
        ChannelVoice still = hit(p);
        render(still, 64);
        EXPECT_EQ(still.chain().filter(0).biquad().freq, cutoff);
    }
    // Measured: white noise through a 1 kHz low-pass loses far less energy above 4 kHz once
    // pressure is held.
    auto high_energy = [](float pressure) {
        DrumPatch p = DrumPatch::make_default();
        p.filter.freq = 1000.0f;
        p.mix = 1.0f;
        p.noise.decay = 2000.0f;
        p.noise.filter_freq = 20000.0f;
        ChannelVoice v = hit(p);
        v.pressure.current = v.pressure.target = pressure;
        const auto s = render(v, 4096);
        double e = 0;  // a first difference: a crude high-pass
        for (std::size_t i = 1; i < s.l.size(); ++i) e += std::pow(s.l[i] - s.l[i - 1], 2);
        return e;
    };
    EXPECT_GT(high_energy(1.0f), 4.0 * high_energy(0.0f));
}

// A modulation envelope held at full opens each noise layer's low-pass five octaves, from 500 Hz
// to 16 kHz: the layer's high band grows while the route is on and not without it.
TEST(ZirkaVoice, NoiseFilterTargetsMoveTheirLayersFilter) {
    for (auto [target, second] : {std::pair{DrumModTarget::NoiseFilter, false}, std::pair{DrumModTarget::Noise2Filter, true}}) {
        SCOPED_TRACE(second ? "second layer" : "first layer");
        auto high_energy = [&](float amount) {
            DrumPatch p = DrumPatch::make_default();
            p.filter.freq = 20000.0f;
            p.mix = 1.0f;
            p.noise.decay = 2000.0f;
            p.noise.filter_freq = 500.0f;
            p.noise2 = p.noise;
            p.noise2.enabled = second;
            p.noise_layer_mix = second ? 1.0f : 0.0f;
            p.mod_env1.attack = 0.0f;
            p.mod_env1.sustain = 1.0f;
            p.mod_env1.mods[0] = {target, amount};
            ChannelVoice v = hit(p);
            const auto s = render(v, 4096);
            double e = 0;
            for (std::size_t i = 1024; i < s.l.size(); ++i) e += std::pow(s.l[i] - s.l[i - 1], 2);
            return e;
        };
        EXPECT_GT(high_energy(100.0f), 4.0 * high_energy(0.0f));
    }
}

TEST(ZirkaVoice, PanAndVelocity) {
    DrumPatch p = probe::tone(400.0f, 500.0f);
    TriggerValues t;
    t.pan = -1.0f;
    ChannelVoice left = hit(p, kSr, t);
    const auto s = render(left, 2048);
    float l = 0, r = 0;
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        l = std::max(l, std::fabs(s.l[i]));
        r = std::max(r, std::fabs(s.r[i]));
    }
    EXPECT_GT(l, 0.1f);
    EXPECT_EQ(r, 0.0f);
    // Both velocity factors scale the output: half velocity, a quarter of the level.
    ChannelVoice full = hit(p);
    TriggerValues half_t;
    half_t.velocity = 0.5f;
    ChannelVoice half(kSr);
    half.trig = half_t;
    half.apply_patch(p);
    half.trigger(0.5f);
    const auto a = render(full, 1024), b = render(half, 1024);
    for (std::size_t i = 0; i < a.l.size(); ++i) ASSERT_NEAR(b.l[i], 0.25f * a.l[i], 1e-5f);
}

TEST(ZirkaVoice, CompressorActsOnlyAboveItsThreshold) {
    auto peak_between = [](const probe::Stereo& s, std::size_t a, std::size_t b) {
        float m = 0.0f;
        for (std::size_t i = a; i < b; ++i) m = std::max(m, std::fabs(s.l[i]));
        return m;
    };
    DrumPatch p = probe::tone(1000.0f, 5000.0f);
    ChannelVoice plain = hit(p);
    const auto dry = render(plain, 4800);
    p.comp_ratio = 4.0f;  // threshold 0 dBFS: these peaks never reach it
    ChannelVoice at_zero = hit(p);
    const auto same = render(at_zero, 4800);
    EXPECT_EQ(same.l, dry.l);
    EXPECT_EQ(at_zero.chain().compressor_gain_db(), 0.0f);

    p.comp_thresh = -30.0f;  // records do not clamp: a preset may hold a threshold below 0 dB
    ChannelVoice squeezed = hit(p);
    const auto wet = render(squeezed, 4800);
    const float before = peak_between(dry, 2400, 4800), after = peak_between(wet, 2400, 4800);
    EXPECT_GT(before, 0.2f);
    EXPECT_LT(20.0f * std::log10(after / before), -6.0f);
    EXPECT_LT(squeezed.chain().compressor_gain_db(), -3.0f);
}

// Writes a 32-bit float WAV; empty text when the file cannot be written.
std::string write_wav(const std::string& name, const probe::Stereo& s, int sr) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    SF_INFO info{};
    info.samplerate = sr;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    std::vector<float> inter;
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        inter.push_back(s.l[i]);
        inter.push_back(s.r[i]);
    }
    sf_writef_float(f, inter.data(), static_cast<sf_count_t>(s.l.size()));
    sf_close(f);
    return path;
}

// sox's "Maximum amplitude", or -1 when sox cannot be run.
double sox_max_amplitude(const std::string& path) {
    const std::string cmd = "sox \"" + path + "\" -n stat 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return -1;
    char line[256];
    double max_amp = -1;
    while (fgets(line, sizeof line, pipe.get())) {
        double v;
        if (std::sscanf(line, "Maximum amplitude: %lf", &v) == 1) max_amp = v;
    }
    return max_amp;
}

TEST(ZirkaVoice, WholeHitsRenderToFilesBelowFullScale) {
    struct Patch { const char* name; DrumPatch patch; };
    const Patch patches[] = {{"default", DrumPatch::make_default()}, {"everything", probe::everything_on()}};
    const bool have_sox = std::system("sox --version > /dev/null 2>&1") == 0;
    for (const auto& pc : patches) {
        for (int sr : {44100, 48000, 96000}) {
            ChannelVoice v = hit(pc.patch, static_cast<float>(sr));
            probe::Stereo s = render(v, static_cast<std::size_t>(sr));  // one second, tails included
            v.trigger(0.8f);
            const auto more = render(v, static_cast<std::size_t>(sr / 2));
            s.l.insert(s.l.end(), more.l.begin(), more.l.end());
            s.r.insert(s.r.end(), more.r.begin(), more.r.end());
            float peak = 0.0f;
            double energy = 0.0;
            for (std::size_t i = 0; i < s.l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << pc.name << " " << sr << " at " << i;
                peak = std::max({peak, std::fabs(s.l[i]), std::fabs(s.r[i])});
                energy += double(s.l[i]) * s.l[i];
            }
            EXPECT_GT(energy, 1.0) << pc.name << " " << sr;
            EXPECT_LT(peak, 1.0f) << pc.name << " " << sr;
            const std::string file = write_wav(std::string("zirka_") + pc.name + "_" + std::to_string(sr) + ".wav", s, sr);
            ASSERT_FALSE(file.empty());
            if (have_sox) {
                const double m = sox_max_amplitude(file);
                EXPECT_GT(m, 0.0) << file;
                EXPECT_LT(m, 1.0) << file;
            }
            std::filesystem::remove(file);
        }
    }
}

// Making the voice cheaper must leave every sample as it was: each of these eight hits (every
// effect and modulation slot on, every filter model, noise type, saturation arrangement and
// distortion curve among them), retriggered twice mid-chunk, hashes to what the voice rendered
// before its arithmetic was rearranged.
TEST(ZirkaVoice, EightBusyHitsRenderBitForBitAsPinned) {
    // Hit 4's second hit lands on the first one's echoes at 1.64 times full scale: the output
    // limiter holds it at full scale, and its pin is the limited render.
    const std::uint64_t pinned[8] = {0x3879df19ddf9deb0, 0x75cf7326b47b6ea5, 0xf3c9173bb6441c8e, 0x07376315675842cc,
                                     0xa96e7e18ee97696e, 0xa902d1bed75c11a2, 0x5fcf8366277c3332, 0x1686e3b78a21fc27};
    for (int i = 0; i < 8; ++i) {
        DrumPatch p = probe::everything_on();
        p.osc.freq = 50.0f + 25.0f * static_cast<float>(i);
        p.filter.model = static_cast<DrumFilterModel>(i % 7);
        p.noise.type_ = static_cast<NoiseType>(i % 3);
        p.saturation_topology = static_cast<SaturationTopology>(i % 4);
        p.fx.distort_algo = static_cast<DistortAlgo>(i);
        ChannelVoice v(kSr);
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the bits of every sample
        for (std::size_t f = 0; f < 15000; ++f) {
            if (f % 6000 == 0) {
                v.apply_patch(p);
                v.trigger(0.9f);
            }
            const auto [l, r] = v.render_frame();
            for (float x : {l, r}) {
                std::uint32_t u;
                std::memcpy(&u, &x, sizeof u);
                h = (h ^ u) * 1099511628211ull;
            }
        }
        EXPECT_EQ(h, pinned[i]) << "hit " << i << " hashes to 0x" << std::hex << h;
    }
}

TEST(ZirkaVoice, SampleRateChangeKeepsLinesInsideTheirStorage) {
    ChannelVoice v = hit(probe::everything_on(), 44100.0f);
    render(v, 4096);
    for (float sr : {192000.0f, 22050.0f, 96000.0f, 96000.4f, 384000.0f, 48000.0f}) {
        v.set_sample_rate(sr);
        v.apply_patch(probe::everything_on());
        v.trigger(1.0f);
        const auto s = render(v, 8192);
        for (float x : s.l) ASSERT_TRUE(std::isfinite(x)) << sr;
    }
    EXPECT_EQ(v.chain().delay(0).length(), 48001u);
    EXPECT_EQ(v.chain().chorus(1).length(), 4800u);
    EXPECT_EQ(v.chain().widener_length(), 2400u);
}

}  // namespace
}  // namespace plix::synths::zirka
