// Granular clouds: preparation per rate, grain lengths and windows, a fixed output for the fixed
// seed, freeze, dry/wet, a reset that silences the record without clearing it, and the state.
#include "builtin_fx/clouds.hpp"
#include "builtin_fx/factory.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;
using clouds::Param;

void set_now(GranularCloudsEffect& fx, std::size_t index, float value) {
    std::vector<float> values;
    for (std::size_t i = 0; i < clouds::kParams; ++i) values.push_back(i == index ? value : fx.get_param(i));
    fx.load_state({FxKind{model::FxKind::GranularClouds}, values, false});  // no glide
}

TEST(Clouds, PreparationPerRate) {
    struct Case {
        float rate;
        std::uint64_t buffer;
        std::array<std::uint64_t, 4> stages;
    };
    const Case cases[] = {{48000.0f, 96000, {1392, 451, 148, 235}},
                          {44100.0f, 88200, {1278, 414, 136, 216}},
                          {192000.0f, 384000, {5568, 1804, 595, 940}},
                          {384000.0f, 384000, {8192, 3609, 1190, 1881}}};
    GranularCloudsEffect fx;
    EXPECT_EQ(fx.processor().buffer_len, 96000u);  // prepared for 48 kHz from the start
    std::vector<float> none;
    for (const auto& c : cases) {
        fx.process(none, 0, c.rate);  // an empty block still prepares
        const auto& p = fx.processor();
        EXPECT_EQ(p.buffer_len, c.buffer) << c.rate;
        for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(p.stages[s].length, c.stages[s]) << c.rate << " stage " << s;
        EXPECT_FLOAT_EQ(p.params[0].coefficient, static_cast<float>(std::exp(-1.0 / (0.005 * c.rate))));
    }
}

TEST(Clouds, GrainLengthsAndWindows) {
    struct Case {
        float rate, size;
        std::uint64_t length;
    };
    const Case cases[] = {{48000.0f, 0.0f, 480}, {48000.0f, 1.0f, 24000}, {4000.0f, 0.0f, 64}};
    for (const auto& c : cases) {
        GranularCloudsEffect fx;
        set_now(fx, Param::Size, c.size);
        set_now(fx, Param::Density, 1.0f);
        std::vector<float> buf(2 * 1000, 0.1f);  // 64 grains a second at the largest size
        render(fx, buf, c.rate);
        const auto& g = fx.processor().grains[0];
        EXPECT_TRUE(g.active);
        EXPECT_EQ(g.length, c.length) << c.rate << " " << c.size;
    }
    // Texture 0: a flat window; with one grain, centred, on a constant record the output is
    // that constant times the equal-power gain.
    GranularCloudsEffect flat;
    for (auto [i, v] : {std::pair{Param::Texture, 0.0f}, {Param::DryWet, 1.0f}, {Param::Density, 0.0f},
                        {Param::Spread, 0.0f}, {Param::Position, 0.0f}})
        set_now(flat, i, v);
    std::vector<float> buf(2 * 96000, 0.5f);
    render(flat, buf, 48000.0f);  // the record is full of 0.5; the first grain starts after 2 s
    std::vector<float> more(2 * 4800, 0.5f);
    render(flat, more, 48000.0f);
    const float expected = 0.5f * std::cos(static_cast<float>(std::numbers::pi / 4));
    EXPECT_TRUE(flat.processor().grains[0].active);
    EXPECT_NEAR(more[2 * 4000], expected, 1e-4f);
    EXPECT_NEAR(more[2 * 4000 + 1], expected, 1e-4f);
}

TEST(Clouds, TheFixedSeedGivesAFixedOutput) {
    const auto input = noise(2 * 48000, 21);
    auto run = [&](std::size_t block) {
        GranularCloudsEffect fx;
        fx.set_param(Param::Density, 0.8f);
        fx.set_param(Param::Pitch, 7.0f);
        fx.set_param(Param::Spread, 1.0f);
        fx.set_param(Param::Reverb, 0.5f);
        fx.set_param(Param::DryWet, 1.0f);
        auto buf = input;
        render(fx, buf, 48000.0f, block);
        return buf;
    };
    const auto a = run(512);
    EXPECT_EQ(run(512), a);
    EXPECT_EQ(run(100), a);  // block boundaries do not matter
    EXPECT_GT(energy(a, 24000, 48000), 1.0);
    EXPECT_NE(a, input);
}

TEST(Clouds, FreezeHoldsTheRecordAndDryWetZeroIsDry) {
    GranularCloudsEffect fx;
    auto buf = noise(2 * 4800, 2);
    render(fx, buf, 48000.0f);
    fx.set_param(Param::Freeze, 1.0f);
    std::vector<float> glide(2 * 480, 0.25f);  // 10 ms: the glide passes 0.5 on the way
    render(fx, glide, 48000.0f);
    const auto held_pos = fx.processor().write_pos;
    const auto held = fx.processor().record_left;
    fx.set_param(Param::DryWet, 0.0f);
    const auto in = noise(2 * 9600, 8);
    auto out = in;
    render(fx, out, 48000.0f);
    EXPECT_EQ(fx.processor().write_pos, held_pos);
    EXPECT_TRUE(fx.processor().record_left == held);

    GranularCloudsEffect dry;
    set_now(dry, Param::DryWet, 0.0f);
    out = in;
    render(dry, out, 48000.0f);
    EXPECT_EQ(out, in);
}

TEST(Clouds, ResetSilencesTheRecordWithoutClearingIt) {
    GranularCloudsEffect fx;
    set_now(fx, Param::DryWet, 1.0f);
    set_now(fx, Param::Density, 1.0f);
    set_now(fx, Param::Reverb, 0.5f);
    auto loud = noise(2 * 96000, 4);
    render(fx, loud, 48000.0f);
    fx.reset();
    // Grains reach back over the whole two seconds: nothing recorded before the reset is heard.
    for (float pos : {0.0f, 0.5f, 1.0f}) {
        set_now(fx, Param::Position, pos);
        std::vector<float> quiet(2 * 24000, 0.0f);
        render(fx, quiet, 48000.0f);
        EXPECT_EQ(energy(quiet, 0, 24000), 0.0) << pos;
    }
    // What is recorded after the reset plays again.
    set_now(fx, Param::Position, 0.1f);
    auto fresh = noise(2 * 24000, 6);
    render(fx, fresh, 48000.0f);
    EXPECT_GT(energy(fresh, 12000, 24000), 0.0);
}

TEST(Clouds, ParametersAndState) {
    auto fx = create(FxKind{model::FxKind::GranularClouds}, 48000.0f);
    EXPECT_EQ(fx->name(), "GranularClouds");
    EXPECT_EQ(param_table_for_name("Granular Clouds").data(), fx->parameters().data());
    EXPECT_EQ(fx->parameters().size(), 10u);
    EXPECT_EQ(fx->get_state().values, (std::vector<float>{0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0.3f, 0, 0, 0}));
    fx->set_param(2, 100.0f);  // not clamped
    EXPECT_EQ(fx->get_param(2), 100.0f);
    fx->set_param(10, 1.0f);
    EXPECT_EQ(fx->get_param(10), 0.0f);
    fx->load_state({FxKind{model::FxKind::GranularClouds}, {0.1f, 0.2f, 3.0f}, true});
    EXPECT_TRUE(fx->is_bypassed());
    EXPECT_EQ(fx->get_state().values, (std::vector<float>{0.1f, 0.2f, 3.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0, 0, 0}));
    auto* clouds = static_cast<GranularCloudsEffect*>(fx.get());
    EXPECT_EQ(clouds->processor().params[1].current, 0.2f);  // no glide from a loaded state
    // A size that makes the grain rate endless does not hang the block.
    fx->set_bypassed(false);
    fx->set_param(1, -0.0204082f);
    fx->set_param(3, 1.0f);
    std::vector<float> buf(2 * 512, 0.1f);
    fx->process(buf, 512, 48000.0f);
    for (float v : buf) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace plix::builtin_fx
