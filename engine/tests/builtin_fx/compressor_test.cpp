// The compressor on rendered buffers: its static curve and knee, stereo linking, the sidechain
// key, makeup (instant through set_param, gliding through load_state), agreement with a plain
// frame-by-frame model of the same design, and the state rules.
#include "builtin_fx/compressor.hpp"
#include "builtin_fx/fast_gain.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState comp_state(std::vector<float> v) { return {FxKind{model::FxKind::Compressor}, std::move(v), false}; }

// The settled output / input ratio for a constant input at `level_db` on both channels.
float settled_gain(CompressorEffect& c, float level_db, float rate = 48000.0f) {
    const float x = std::pow(10.0f, level_db / 20.0f);
    std::vector<float> buf(2 * 24000, x);
    render(c, buf, rate);
    return buf.back() / x;
}

TEST(Compressor, StaticCurveAndKnee) {
    struct Case {
        float threshold, ratio, knee, level, gain;
    };
    // Gains are the fast conversion of the reduction: -15 dB -> 0.18857, -1.125 dB -> 0.90657,
    // -4.5 dB -> 0.62628.
    const Case cases[] = {
        {-20, 4, 0, 0, 0.18857f},   {-20, 4, 0, -25, 1.0f},      {-20, 1, 0, 0, 1.0f},
        {-20, 4, 12, -26, 1.0f},    {-20, 4, 12, -20, 0.90657f}, {-20, 4, 12, -14, 0.62628f},
        {-30, 20, 0, -10, 0.11526f},  // -19 dB
    };
    for (const auto& c : cases) {
        CompressorEffect comp(48000.0f);
        comp.load_state(comp_state({c.threshold, c.ratio, 0.1f, 10, c.knee, 0, 1, 0, 1, 0, 0}));
        EXPECT_NEAR(settled_gain(comp, c.level), c.gain, 2e-4f) << c.threshold << " " << c.ratio << " " << c.knee << " " << c.level;
    }
}

TEST(Compressor, StereoLinkDecidesWhetherTheQuietSideIsReduced) {
    for (float link : {0.0f, 1.0f}) {
        CompressorEffect comp(48000.0f);
        comp.load_state(comp_state({-20, 4, 0.1f, 10, 0, 0, 1, 0, link, 0, 0}));
        std::vector<float> buf(2 * 24000);
        for (std::size_t i = 0; i < buf.size() / 2; ++i) {
            buf[2 * i] = 1.0f;
            buf[2 * i + 1] = 0.001f;
        }
        render(comp, buf, 48000.0f);
        EXPECT_NEAR(buf[buf.size() - 2], 0.18857f, 2e-4f);
        EXPECT_NEAR(buf.back() / 0.001f, link == 0.0f ? 1.0f : 0.18857f, 2e-4f) << link;
    }
}

TEST(Compressor, ShortSidechainKeysTheRestFromTheInput) {
    CompressorEffect comp(48000.0f);
    comp.load_state(comp_state({-20, 4, 0.1f, 10, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_TRUE(comp.uses_sidechain());
    std::vector<float> buf(2 * 512, 1.0f);
    const std::vector<float> quiet_key(2 * 256, 0.0f);
    comp.process_with_sidechain(buf, quiet_key, 512, 48000.0f);
    EXPECT_EQ(buf[2 * 255], 1.0f);  // keyed by silence: untouched
    EXPECT_LT(buf[2 * 511], 0.25f);  // keyed by its own loud input
}

TEST(Compressor, QuietBlockMatchesTheFrameByFramePath) {
    // A block whose key stays under the knee is worked out a block at a time; one loud frame at
    // its end sends the whole block through the frame-by-frame path. The frames before it must
    // come out the same to the bit, for dry/wet, auto makeup and auto release alike.
    const std::vector<std::vector<float>> settings = {
        {-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0},
        {-30, 8, 1, 200, 6, 3, 0.7f, 1, 0.5f, 0, 1},
        {-12, 2, 10, 50, 0, 6, 0.25f, 0, 0, 0, 1},
    };
    for (const auto& v : settings) {
        CompressorEffect plain(48000.0f), broken(48000.0f);
        plain.load_state(comp_state(v));
        broken.load_state(comp_state(v));
        render_silence(plain, 24000, 48000.0f);  // the makeup glide comes to rest
        render_silence(broken, 24000, 48000.0f);
        std::vector<float> quiet(2 * 512);
        for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = 0.003f * std::sin(0.05f * static_cast<float>(i));
        std::vector<float> loud_end = quiet;
        loud_end[2 * 511] = loud_end[2 * 511 + 1] = 0.9f;
        plain.process(quiet, 512, 48000.0f);
        broken.process(loud_end, 512, 48000.0f);
        for (std::size_t i = 0; i < 2 * 511; ++i) ASSERT_EQ(quiet[i], loud_end[i]) << "sample " << i;
        EXPECT_NE(quiet[2 * 100], 0.0f);
    }
}

// The design written plainly, one frame at a time with the library logarithm: what the effect's
// chunked detection and cheaper logarithm must sound like.
struct PlainCompressor {
    float T, R, A, Rel, K, makeup_db, mix;
    bool auto_makeup;
    float link;
    bool rms, auto_release;
    float env[2] = {0, 0}, slow[2] = {0, 0}, ms[2] = {0, 0};
    float makeup = -1.0f;  // a new effect's makeup stands at its target from the first frame

    void run(std::vector<float>& buf, const std::vector<float>& key, double sr) {
        const float a = static_cast<float>(std::exp(-1.0 / (A * 0.001 * sr)));
        const float r = static_cast<float>(std::exp(-1.0 / (Rel * 0.001 * sr)));
        const float s = static_cast<float>(std::exp(-1.0 / (4.0 * Rel * 0.001 * sr)));
        const float rms_coef = static_cast<float>(1.0 - std::exp(-1.0 / (0.3 * sr)));
        double m_db = makeup_db;
        if (auto_makeup) m_db += (1.0 - 1.0 / R) * T * -0.5;
        const float target = static_cast<float>(std::pow(10.0, m_db / 20.0));
        const float makeup_coef = 1.0f - std::exp(-1.0f / std::max(0.01f * static_cast<float>(sr), 1.0f));
        if (makeup < 0.0f) makeup = target;
        for (std::size_t i = 0; i < buf.size() / 2; ++i) {
            float v[2], level[2];
            for (std::size_t c = 0; c < 2; ++c) {
                const float k = key.empty() ? buf[2 * i + c] : key[2 * i + c];
                ms[c] += (k * k - ms[c]) * rms_coef;
                v[c] = rms ? std::sqrt(std::max(ms[c], 0.0f)) : std::fabs(k);
                level[c] = v[c] > 1e-6f ? 20.0f * std::log10(v[c]) : -120.0f;
            }
            const float M = std::fmax(level[0], level[1]);
            makeup += (target - makeup) * makeup_coef;
            for (std::size_t c = 0; c < 2; ++c) {
                const float d = level[c] + (M - level[c]) * link, over = d - T;
                float g = 0.0f;
                if (over >= K / 2.0f)
                    g = (T + over / R) - d;
                else if (over > -K / 2.0f)
                    g = (1.0f / R - 1.0f) * (over + K / 2.0f) * (over + K / 2.0f) / (2.0f * K);
                const float c1 = g < env[c] ? a : r;
                env[c] = c1 * env[c] + (1.0f - c1) * g;
                float e = env[c];
                if (auto_release) {
                    const float c2 = g < slow[c] ? a : s;
                    slow[c] = c2 * slow[c] + (1.0f - c2) * g;
                    const float w = std::min(1.0f, std::fabs(env[c]) / 12.0f);
                    e = w * slow[c] + (1.0f - w) * env[c];
                }
                buf[2 * i + c] = buf[2 * i + c] * makeup * fast_db_to_gain(e) * mix + buf[2 * i + c] * (1.0f - mix);
            }
        }
    }
};

// Notes that swell and fall through the knee, a loud burst, gaps of silence, and a quiet right
// channel: the paths of the level detection all meet.
std::vector<float> programme(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / 48000.0f;
        const float swell = std::pow(10.0f, (-30.0f + 30.0f * std::sin(9.0f * t)) / 20.0f);
        const float gap = (i / 7000) % 5 == 4 ? 0.0f : 1.0f;
        const float burst = (i / 3000) % 11 == 6 ? 3.0f : 1.0f;
        const float tone = std::sin(1382.3f * t) + 0.3f * unit(rng);
        out[2 * i] = gap * burst * swell * tone;
        out[2 * i + 1] = gap * 0.3f * swell * std::sin(2000.0f * t + 0.4f);
    }
    return out;
}

TEST(Compressor, SoundsLikeThePlainFrameByFrameDesign) {
    // The effect's decibel levels come from a cheaper logarithm than the plain model's library
    // one; the output must stay within -100 dB of difference energy of the plain model's in every
    // mode, keyed by its input or by a sidechain.
    const std::vector<std::vector<float>> settings = {
        {-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0},       // what a new compressor plays with
        {-30, 8, 1, 200, 6, 3, 0.7f, 1, 0.5f, 1, 1},  // RMS, auto release, half link
        {-12, 2, 10, 50, 0, 6, 0.25f, 0, 0, 0, 1},    // hard knee, unlinked, mostly dry
        {-40, 20, 0.1f, 10, 12, 0, 1, 0, 1, 0, 0},    // fastest, wide knee
    };
    for (bool keyed : {false, true}) {
        for (const auto& v : settings) {
            CompressorEffect fx(48000.0f);
            fx.load_state(comp_state(v));
            PlainCompressor plain{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7] > 0.5f, v[8], v[9] > 0.5f, v[10] > 0.5f};
            const std::size_t frames = 96000;
            std::vector<float> input = programme(frames, 3), key = keyed ? programme(frames, 8) : std::vector<float>{};
            if (keyed)
                for (float& k : key) k *= 0.5f;
            std::vector<float> ours = input, theirs = input;
            plain.run(theirs, key, 48000.0);
            // Odd block sizes, so that chunks and blocks fall differently.
            for (std::size_t start = 0, block = 1; start < frames; start += block, block = block % 700 + 97) {
                const std::size_t n = std::min(block, frames - start);
                std::span<float> b(ours.data() + 2 * start, 2 * n);
                if (keyed)
                    fx.process_with_sidechain(b, std::span<const float>(key.data() + 2 * start, 2 * n), n, 48000.0f);
                else
                    fx.process(b, n, 48000.0f);
            }
            double signal = 0.0, diff = 0.0, reduction = 0.0;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                signal += static_cast<double>(theirs[i]) * theirs[i];
                diff += (static_cast<double>(ours[i]) - theirs[i]) * (static_cast<double>(ours[i]) - theirs[i]);
                reduction += std::fabs(static_cast<double>(theirs[i]) - input[i]);
            }
            EXPECT_LT(10.0 * std::log10(diff / signal), -100.0) << v[0] << " " << v[1] << " keyed " << keyed;
            EXPECT_GT(reduction, 1.0);  // the compressor did work
        }
    }
}

TEST(Compressor, RecoversFromAnInfiniteSample) {
    // One infinite sample (a plug-in fault upstream) must not leave the envelope at NaN, which
    // would silence the track until the transport restarts: after the release the compressor
    // sounds as a fresh one does.
    CompressorEffect hit(48000.0f), fresh(48000.0f);
    std::vector<float> a(2 * 96000), b;
    for (std::size_t i = 0; i < a.size() / 2; ++i) a[2 * i] = a[2 * i + 1] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    b = a;
    a[2 * 100] = std::numeric_limits<float>::infinity();
    render(hit, a, 48000.0f);
    render(fresh, b, 48000.0f);
    for (std::size_t i = 2 * 90000; i < a.size(); ++i) {
        ASSERT_TRUE(std::isfinite(a[i])) << i;
        ASSERT_NEAR(a[i], b[i], 1e-4f) << i;
    }
}

TEST(Compressor, MakeupIsInstantFromAutomationAndGlidesFromPanelEdits) {
    CompressorEffect comp(48000.0f);
    comp.load_state(comp_state({-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0}));  // auto makeup: +7.5 dB
    EXPECT_NEAR(settled_gain(comp, -60), 2.3714f, 1e-3f);
    comp.set_param(7, 0.0f);
    comp.set_param(5, 6.0f);
    std::vector<float> buf(2 * 4, 0.001f);
    render(comp, buf, 48000.0f);
    EXPECT_NEAR(buf[0] / 0.001f, 1.9953f, 1e-3f);  // at once
    auto st = comp.get_state();
    st.values[5] = 12.0f;
    comp.load_state(st);
    std::vector<float> step(2 * 480, 0.001f);  // 10 ms: one time constant of the glide
    render(comp, step, 48000.0f);
    EXPECT_NEAR(step[0] / 0.001f, 1.9953f, 0.01f);
    const float after = step[2 * 479] / 0.001f;
    EXPECT_NEAR(after, 1.9953f + (3.9811f - 1.9953f) * 0.632f, 0.02f);
}

TEST(Compressor, ANewOrResetCompressorPlaysItsFirstFrameAtItsMakeupTarget) {
    // Auto makeup at threshold -20 dB and ratio 4: +7.5 dB on a level far under the knee.
    const float target = std::pow(10.0f, 7.5f / 20.0f);
    CompressorEffect fresh(48000.0f);
    fresh.load_state(comp_state({-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0}));
    std::vector<float> first(2 * 64, 0.001f);
    render(fresh, first, 48000.0f);
    EXPECT_NEAR(first[0] / 0.001f, target, 1e-4f);
    EXPECT_NEAR(first[2 * 63] / 0.001f, target, 1e-4f);

    // A panel edit while it runs glides; the transport's reset stands it at the new target.
    auto st = fresh.get_state();
    st.values[5] = 6.0f;
    fresh.load_state(st);
    fresh.reset();
    std::vector<float> after_reset(2 * 64, 0.001f);
    render(fresh, after_reset, 48000.0f);
    EXPECT_NEAR(after_reset[0] / 0.001f, target * std::pow(10.0f, 6.0f / 20.0f), 1e-3f);
}

TEST(Compressor, StateRules) {
    CompressorEffect comp(48000.0f);
    EXPECT_EQ(comp.get_state().values, (std::vector<float>{-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0}));
    comp.set_param(4, 20.0f);
    EXPECT_EQ(comp.get_param(4), 12.0f);
    comp.set_param(0, 10.0f);
    EXPECT_EQ(comp.get_param(0), 10.0f);
    comp.set_param(11, 3.0f);
    EXPECT_EQ(comp.get_param(11), 0.0f);
    comp.load_state(comp_state({-30, 8, 1, 50, 30, 2, 0.5f, 0, 0.2f}));  // nine values
    EXPECT_EQ(comp.get_state().values, (std::vector<float>{-30, 8, 1, 50, 30, 2, 0.5f, 0, 1, 0, 0}));
    auto seven = comp_state({-10, 2, 1, 50, 3, 2, 1});
    seven.bypassed = true;
    comp.load_state(seven);
    EXPECT_TRUE(comp.is_bypassed());
    EXPECT_EQ(comp.get_param(0), -30.0f);
    comp.load_state(comp_state({-10, 2, 1, 50, 3, 2, 1, 1, 7, 1, 1}));
    EXPECT_EQ(comp.get_param(8), 1.0f);  // link clamped on load
    EXPECT_EQ(comp.get_param(10), 1.0f);

    // Values no panel can set, from a file written elsewhere: clamped, and the track still sounds.
    comp.load_state(comp_state({-20, 0, -5, 0, -3, 99, 4, 0, 1, 0, 0}));
    EXPECT_EQ(comp.get_state().values, (std::vector<float>{-20, 1, 0.1f, 10, 0, 24, 1, 0, 1, 0, 0}));
    comp.load_state(comp_state({-20, 0, 5, 100, 0, 0, 1, 0, 1, 0, 0}));
    std::vector<float> buf(1024);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = i % 2 ? -0.9f : 0.9f;
    comp.process(buf, 512, 48000.0f);
    // Ratio 1 leaves the signal as it came in, once the envelope has settled.
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_TRUE(std::isfinite(buf[i])) << i;
    EXPECT_NEAR(std::fabs(buf.back()), 0.9f, 1e-3f);
}

}  // namespace
}  // namespace plix::builtin_fx
