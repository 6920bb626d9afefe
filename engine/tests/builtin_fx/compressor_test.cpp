// The compressor on rendered buffers: its static curve and knee, stereo linking, the sidechain
// key, makeup (instant through set_param, gliding through load_state) and the state rules.
#include "builtin_fx/compressor.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState comp_state(std::vector<float> v) { return {FxKind{FxKind::Tag::Compressor}, std::move(v), false}; }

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
}

}  // namespace
}  // namespace plix::builtin_fx
