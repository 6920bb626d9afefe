// Levels of a channel voice on what it renders: the first noise layer's level knob, the
// compressor's threshold below full scale, and feedback echoes that repeated hits pile up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice_probe.hpp"

namespace plix::synths::zirka {
namespace {

constexpr float kSr = 48000.0f;

ChannelVoice hit(const DrumPatch& p) {
    ChannelVoice v(kSr);
    v.apply_patch(p);
    v.trigger(1.0f);
    return v;
}

float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = from; i < to && i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

double rms_db(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return 10.0 * std::log10(e / static_cast<double>(x.size()) + 1e-30);
}

// The first noise layer alone: white noise through its filter, no oscillator in the mix.
DrumPatch noise_only(float level) {
    DrumPatch p = DrumPatch::make_default();
    p.level = 1.0f;
    p.mix = 1.0f;
    p.noise_layer_mix = 0.0f;
    p.noise2.enabled = false;
    p.noise.type_ = NoiseType::White;
    p.noise.decay = 2000.0f;
    p.noise.level = level;
    return p;
}

TEST(ZirkaVoiceLevels, NoiseLevelScalesTheFirstNoiseLayer) {
    ChannelVoice full = hit(noise_only(1.0f));
    const auto reference = probe::render(full, 9600);
    const double ref_db = rms_db(reference.l);
    ASSERT_GT(ref_db, -40.0);
    for (float level : {0.5f, 0.25f, 0.1f}) {
        SCOPED_TRACE(level);
        ChannelVoice v = hit(noise_only(level));
        const auto out = probe::render(v, 9600);
        EXPECT_NEAR(rms_db(out.l) - ref_db, 20.0 * std::log10(level), 0.05);
        EXPECT_NEAR(rms_db(out.r) - rms_db(reference.r), 20.0 * std::log10(level), 0.05);
    }
    ChannelVoice off = hit(noise_only(0.0f));
    const auto silent = probe::render(off, 9600);
    EXPECT_EQ(peak(silent.l, 0, silent.l.size()), 0.0f);
    EXPECT_EQ(peak(silent.r, 0, silent.r.size()), 0.0f);
}

TEST(ZirkaVoiceLevels, CompressorThresholdIsDepthBelowFullScale) {
    DrumPatch p = probe::tone(1000.0f, 5000.0f);
    ChannelVoice plain = hit(p);
    const auto dry = probe::render(plain, 9600);
    const float dry_peak = peak(dry.l, 4800, 9600);
    const double level_db = 20.0 * std::log10(dry_peak);
    ASSERT_LT(level_db, -6.0);  // the tone stays below full scale
    ASSERT_GT(level_db, -14.0);
    struct Case {
        float thresh, ratio;
    };
    // Thresholds under the tone's peak take it down by (threshold - level) x (1 - 1 / ratio);
    // one above it, or 0, leave it untouched.
    for (Case c : {Case{16.0f, 4.0f}, Case{20.0f, 2.0f}, Case{30.0f, 10.0f}, Case{6.0f, 4.0f}, Case{0.0f, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.thresh << " ratio " << c.ratio);
        p.comp_thresh = c.thresh;
        p.comp_ratio = c.ratio;
        ChannelVoice v = hit(p);
        const auto out = probe::render(v, 9600);
        const double t = -static_cast<double>(c.thresh);
        const double expected = level_db > t ? (t - level_db) * (1.0 - 1.0 / c.ratio) : 0.0;
        const double got = 20.0 * std::log10(peak(out.l, 4800, 9600) / dry_peak);
        if (expected == 0.0) {
            EXPECT_EQ(out.l, dry.l);
        } else {
            EXPECT_NEAR(got, expected, 1.5);  // the peak level falls through the window
        }
    }
}

// A long tone hit again every second: its period divides the delay time, so every echo lands in
// phase on the tone and on the echoes before it, and feedback 0.95 piles them up past full scale.
probe::Stereo repeated_hits(const DrumPatch& p, std::size_t every, int hits) {
    ChannelVoice v = hit(p);
    probe::Stereo all;
    for (int h = 0; h < hits; ++h) {
        if (h > 0) v.trigger(1.0f);
        const auto part = probe::render(v, every);
        all.l.insert(all.l.end(), part.l.begin(), part.l.end());
        all.r.insert(all.r.end(), part.r.begin(), part.r.end());
    }
    return all;
}

TEST(ZirkaVoiceLevels, FeedbackEchoesStayWithinFullScale) {
    DrumPatch p = probe::tone(1000.0f, 5000.0f);
    p.fx.delay_time = 250.0f;
    p.fx.delay_feedback = 0.95f;
    struct Case {
        float send, held;  // the echoes' share of the output, and the peak it keeps at the end
    };
    for (Case c : {Case{1.0f, 0.9f}, Case{0.5f, 0.9f}}) {
        SCOPED_TRACE(testing::Message() << "send " << c.send);
        p.fx.delay_send = c.send;
        const auto out = repeated_hits(p, 48000, 4);
        const std::size_t n = out.l.size();
        EXPECT_LE(peak(out.l, 0, n), 1.0f);
        EXPECT_LE(peak(out.r, 0, n), 1.0f);
        // Held near full scale, not pushed far below it.
        EXPECT_GT(peak(out.l, n - 48000, n), c.held);
    }
    // Echoes that stay under full scale pass untouched: the first echo of a single hit is the hit
    // itself, a delay time later, sample for sample.
    p.fx.delay_feedback = 0.2f;
    p.fx.delay_send = 0.0f;  // the line runs, none of it is heard
    ChannelVoice dry_voice = hit(p);
    const auto dry = probe::render(dry_voice, 12000);
    p.fx.delay_send = 1.0f;  // only the line is heard
    ChannelVoice wet_voice = hit(p);
    const auto wet = probe::render(wet_voice, 24000);
    ASSERT_GT(peak(dry.l, 0, 12000), 0.1f);
    for (std::size_t i = 0; i < 12000; ++i) {
        ASSERT_EQ(wet.l[12000 + i], dry.l[i]) << i;
        ASSERT_EQ(wet.r[12000 + i], dry.r[i]) << i;
    }
}

}  // namespace
}  // namespace plix::synths::zirka
