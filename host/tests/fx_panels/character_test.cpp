// The chorus and saturator panels: the chorus's LFO curves and rate text, the saturator's drawn
// curves against the engine saturator's settled output, and the index each control sends.

#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"

#include <algorithm>
#include <cmath>

namespace plix::fx::test {
namespace {

TEST(CharacterPanelsChorus, CurvesFollowDepthAndTheRateIsShownHeld) {
    EXPECT_EQ(new_effect_values("Chorus").size(), 4u) << "rate, depth, mix, feedback";
    const float h = 100;
    const auto flat = chorus_curves({1.5f, 0, 0.5f, 0}, h);
    EXPECT_TRUE(std::all_of(flat.left.begin(), flat.left.end(), [](float y) { return y == 0; }));
    EXPECT_TRUE(std::all_of(flat.right.begin(), flat.right.end(), [](float y) { return y == 0; }));
    for (float depth : {20.0f, 40.0f}) {
        const auto full = chorus_curves({1.5f, depth, 0.5f, 0}, h);
        EXPECT_NEAR(full.right[0], -0.4f * h, 1e-3f) << "the right curve starts a quarter turn ahead, at its extreme";
    }
    const auto half = chorus_curves({1.5f, 10, 0.5f, 0}, h);
    EXPECT_NEAR(half.right[0], -0.2f * h, 1e-4f);
    EXPECT_NEAR(half.left[0], 0.0f, 1e-4f);
    EXPECT_EQ(chorus_rate_text(0.05f), "0.1Hz");
    EXPECT_EQ(chorus_rate_text(12.0f), "10.0Hz");

    HeadlessUi ui;
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Rate", 0}, {"Depth", 1}, {"Mix", 2}, {"Fdbk", 3}};
    for (const auto& k : knobs) {
        PanelRig rig("Chorus");
        drag(ui, rig.body(chorus_panel), k.label, ImVec2(0, -10));
        ASSERT_EQ(rig.slot.values.size(), 4u);
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
        EXPECT_FLOAT_EQ(single_param(sent[0])->value, rig.slot.values[k.index]);
    }
}

// The engine saturator's output for a steady input, once its smoothing and resampling settled.
float engine_settled(const std::vector<float>& values, float x) {
    builtin_fx::FxKind kind;
    kind.tag = builtin_fx::FxKind::Tag::Saturator;
    auto fx = builtin_fx::create(kind, 48000.0f);
    fx->load_state({kind, values, false});
    std::vector<float> buf(2 * 512);
    for (int block = 0; block < 8; ++block) {
        std::fill(buf.begin(), buf.end(), x);
        fx->process(buf, 512, 48000.0f);
    }
    return buf[2 * 511];
}

TEST(CharacterPanelsSaturator, DrawnCurvesMatchTheEngineForSteadyInputs) {
    for (std::uint64_t shape = 0; shape < 5; ++shape)
        for (float drive : {0.0f, 6.0f, 18.0f}) {
            const std::vector<float> v = {drive, static_cast<float>(shape), 1.0f, 0.0f};
            const auto drawn = saturator_points(v);
            float worst = 0;
            for (std::size_t j = 0; j < kSaturatorPoints; ++j) {
                const float x = static_cast<float>(j) / (kSaturatorPoints - 1) * 3.0f - 1.5f;
                worst = std::max(worst, std::fabs(drawn[j] - engine_settled(v, x)));
            }
            EXPECT_LT(worst, 0.01f) << "shape " << shape << " drive " << drive;
        }
}

TEST(CharacterPanelsSaturator, ShapesLabelsAndEdgeCases) {
    const struct {
        float value;
        std::uint64_t shape;
        const char* label;
    } shapes[] = {{0, 0, "Tape"}, {1, 1, "Tube"}, {2.9f, 2, "Hard"}, {3, 3, "Soft"}, {4, 4, "Fold"}, {7, 0, "Tape"}, {-1, 0, "Tape"}};
    for (const auto& s : shapes) {
        EXPECT_EQ(saturator_shape({6, s.value, 1, 0}), s.shape) << s.value;
        EXPECT_STREQ(saturator_shape_label(saturator_shape({6, s.value, 1, 0})), s.label);
    }
    EXPECT_EQ(saturator_shape_colour(0), IM_COL32(0xff, 0xb7, 0x4d, 255));
    // Drive 0 dB hard clip: the identity clipped at +-1.
    const auto hard = saturator_points({0, 2, 1, 0});
    EXPECT_FLOAT_EQ(hard.front(), -1);
    EXPECT_FLOAT_EQ(hard.back(), 1);
    // Fold at 36 dB folds many times and stays within +-1.
    const auto fold = saturator_points({36, 4, 1, 0});
    int crossings = 0;
    for (std::size_t j = 1; j < fold.size(); ++j) {
        EXPECT_LE(std::fabs(fold[j]), 1.0f);
        if ((fold[j] > 0) != (fold[j - 1] > 0)) ++crossings;
    }
    EXPECT_GT(crossings, 10);
    // The tube's negative side is the effect's: 0.6 of the positive side's magnitude at large u.
    EXPECT_NEAR(saturator_curve(1, -20), -0.6f, 1e-4f);
    EXPECT_NEAR(saturator_curve(1, 20), 1.0f, 1e-4f);
}

TEST(CharacterPanelsSaturator, ControlsEditTheSaturatorsOwnValues) {
    HeadlessUi ui;
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Drive", 0}, {"Mix", 2}, {"Out", 3}};
    for (const auto& k : knobs) {
        PanelRig rig("Saturator");
        drag(ui, rig.body(saturator_panel), k.label, ImVec2(0, -10));
        ASSERT_EQ(rig.slot.values.size(), 4u) << "the effect keeps four values";
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Saturator");
    auto body = rig.body(saturator_panel);
    ASSERT_TRUE(click(ui, body, "Tape"));
    ASSERT_TRUE(click(ui, body, "Foldback"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 1u);
    EXPECT_FLOAT_EQ(rig.slot.values[1], 4);
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(saturator_shape_colour(4)));
}

}  // namespace
}  // namespace plix::fx::test
