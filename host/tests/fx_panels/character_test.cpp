// The chorus and saturator panels: the chorus's LFO curves and rate text, the saturator's drawn
// curves against the engine saturator's settled output, and the index each control sends.

#include "fx_fixture.hpp"
#include "ui/painting.hpp"

#include "builtin_fx/factory.hpp"
#include "ui/painting.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace plix::devices::fx::test {
namespace {

// The four values go in as rate, depth, mix, feedback. The curves are checked through their height
// against h, and the knob loop below ties each label to its place in that list.
TEST(CharacterPanelsChorus, CurvesFollowDepthAndTheRateIsShownHeld) {
    EXPECT_EQ(new_effect_values("Chorus").size(), 4u) << "rate, depth, mix, feedback";
    const float h = 100;
    const auto flat = chorus_curves({1.5f, 0, 0.5f, 0}, h);
    EXPECT_TRUE(std::all_of(flat.left.begin(), flat.left.end(), [](float y) { return y == 0; }));
    EXPECT_TRUE(std::all_of(flat.right.begin(), flat.right.end(), [](float y) { return y == 0; }));
    // The swing stops growing at depth 20: with h at 100, depths 20 and 40 both put the first
    // right point at -40, while the depth of 10 further down gives -20, half of that.
    for (float depth : {20.0f, 40.0f}) {
        const auto full = chorus_curves({1.5f, depth, 0.5f, 0}, h);
        EXPECT_NEAR(full.right[0], -0.4f * h, 1e-3f) << "the right curve starts a quarter turn ahead, at its extreme";
    }
    const auto half = chorus_curves({1.5f, 10, 0.5f, 0}, h);
    EXPECT_NEAR(half.right[0], -0.2f * h, 1e-4f);
    // The left curve starts at its zero crossing while the right one is at its extreme, which pins
    // the quarter turn between them.
    EXPECT_NEAR(half.left[0], 0.0f, 1e-4f);
    EXPECT_EQ(chorus_rate_text(0.05f), "0.1Hz");
    // A rate of 12 is written as 10.0Hz: the text stops at the top of its range and does not
    // follow the stored value past it.
    EXPECT_EQ(chorus_rate_text(12.0f), "10.0Hz");

    HeadlessUi ui;
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Rate", 0}, {"Depth", 1}, {"Mix", 2}, {"Fdbk", 3}};
    // A fresh rig for each knob keeps its message list and values apart from the earlier drags, so
    // exactly one message is expected and its value must equal the one left in the slot.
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
    kind.tag = model::FxKind::Saturator;
    auto fx = builtin_fx::create(kind, 48000.0f);
    fx->load_state({kind, values, false});
    std::vector<float> buf(2 * 512);
    // Eight blocks of 512 frames are 4096 frames, about 85 ms at 48 kHz, time for the start-up
    // transient to die away. The buffer is filled again for each block because process writes its
    // output over the input.
    for (int block = 0; block < 8; ++block) {
        std::fill(buf.begin(), buf.end(), x);
        fx->process(buf, 512, 48000.0f);
    }
    // Two values are kept per frame, so 2 * 511 is the first channel of the last frame, the sample
    // furthest from the start.
    return buf[2 * 511];
}

TEST(CharacterPanelsSaturator, DrawnCurvesMatchTheEngineForSteadyInputs) {
    for (std::uint64_t shape = 0; shape < 5; ++shape)
        for (float drive : {0.0f, 6.0f, 18.0f}) {
            // Mix at 1 and output at 0 leave the shaped signal alone in the output, so the engine
            // can be compared with the bare curve.
            const std::vector<float> v = {drive, static_cast<float>(shape), 1.0f, 0.0f};
            const auto drawn = saturator_points(v);
            float worst = 0;
            for (std::size_t j = 0; j < kSaturatorPoints; ++j) {
                // Spreads the points evenly over inputs from -1.5 to 1.5, the first at -1.5 and
                // the last at 1.5. This has to match the range saturator_points draws, or the two
                // sides would be compared at different inputs.
                const float x = static_cast<float>(j) / (kSaturatorPoints - 1) * 3.0f - 1.5f;
                // engine_settled builds a new effect for each point, so no smoothing or filter
                // state carries over from the previous input.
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
    // The stored float is cut down to a whole shape, so 2.9 is still 2, Hard. Values outside 0 to
    // 4 fall back to Tape and not to the nearest end: 7 gives 0, not 4.
    for (const auto& s : shapes) {
        EXPECT_EQ(saturator_shape({6, s.value, 1, 0}), s.shape) << s.value;
        EXPECT_STREQ(saturator_shape_label(saturator_shape({6, s.value, 1, 0})), s.label);
    }
    EXPECT_EQ(saturator_shape_colour(0), IM_COL32(0xff, 0xb7, 0x4d, 255));
    // Drive 0 dB hard clip: the identity clipped at +-1.
    const auto hard = saturator_points({0, 2, 1, 0});
    // The end points stand for inputs of -1.5 and 1.5, both beyond the clip level, so they must
    // land exactly on -1 and 1.
    EXPECT_FLOAT_EQ(hard.front(), -1);
    EXPECT_FLOAT_EQ(hard.back(), 1);
    // Fold at 36 dB folds many times and stays within +-1.
    const auto fold = saturator_points({36, 4, 1, 0});
    int crossings = 0;
    for (std::size_t j = 1; j < fold.size(); ++j) {
        EXPECT_LE(std::fabs(fold[j]), 1.0f);
        // Counts changes of sign between neighbouring points. Zero is grouped with the negative
        // side, so a curve passing from positive through an exact zero to negative counts once,
        // not twice.
        if ((fold[j] > 0) != (fold[j - 1] > 0)) ++crossings;
    }
    EXPECT_GT(crossings, 10);
    // The tube's negative side is the effect's: 0.6 of the positive side's magnitude at large u.
    EXPECT_NEAR(saturator_curve(1, -20), -0.6f, 1e-4f);
    EXPECT_NEAR(saturator_curve(1, 20), 1.0f, 1e-4f);
}

TEST(CharacterPanelsSaturator, ControlsEditTheSaturatorsOwnValues) {
    HeadlessUi ui;
    // Each knob is dragged away from the end its default stands at: the engine hears a value that moved.
    const struct {
        const char* label;
        std::uint64_t index;
        float up;
    } knobs[] = {{"Drive", 0, 10}, {"Mix", 2, -10}, {"Out", 3, 10}};
    for (const auto& k : knobs) {
        PanelRig rig("Saturator");
        // Screen y grows downwards, hence the minus sign: an up of 10 drags upwards, and Mix's -10
        // drags downwards.
        drag(ui, rig.body(saturator_panel), k.label, ImVec2(0, -k.up));
        ASSERT_EQ(rig.slot.values.size(), 4u) << "the effect keeps four values";
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Saturator");
    auto body = rig.body(saturator_panel);
    // The first click is on the current shape's label and opens the choice, the second picks from
    // it. The single message expected below shows that opening alone sends nothing.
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
}  // namespace plix::devices::fx::test

namespace plix::devices::fx::test {
namespace {

TEST(CharacterPanelsPhaser, NotchesFollowTheEffectsValues) {
    EXPECT_EQ(new_effect_values("Phaser").size(), 7u);
    const struct {
        float value;
        std::uint32_t stages;
    } stages[] = {{2.9f, 2}, {0, 2}, {4, 4}, {5, 6}, {40, 12}};
    // The value is cut to a whole number, an odd count goes up to the next even one, and the
    // result is held between 2 and 12: 2.9 becomes 2, 5 becomes 6, 40 becomes 12.
    for (const auto& s : stages) EXPECT_EQ(phaser_stages(s.value), s.stages) << s.value;
    std::vector<float> v = {0.5f, 0.0f, 0.4f, 4, 0.5f, 200, 4000};
    EXPECT_NEAR(phaser_centre(v), 200, 0.01f) << "depth 0 sits at the minimum";
    v[1] = 1;
    // At full depth the centre is the geometric mean of minimum and maximum, about 894 Hz for 200
    // and 4000, halfway between them on a logarithmic scale.
    EXPECT_NEAR(phaser_centre(v), std::sqrt(200.0f * 4000.0f), 0.1f);
    v[2] = 0;
    for (float f : {50.0f, 500.0f, 5000.0f}) EXPECT_NEAR(phaser_level_db(v, f), 0, 1e-4f) << "no feedback is flat";
    v[2] = 0.9f;
    float lowest = 6;
    // Samples 200 frequencies in equal ratios from 20 Hz (j = 0) to 20 kHz (j = 199) and keeps the
    // lowest level, so the check needs no knowledge of where the notches fall.
    for (int j = 0; j < 200; ++j) lowest = std::min(lowest, phaser_level_db(v, 20 * std::pow(10.0f, 3.0f * j / 199)));
    EXPECT_LT(lowest, -10) << "feedback digs notches";

    HeadlessUi ui(ImVec2(1000, 700));
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Rate", 0}, {"Depth", 1}, {"Fdbk", 2}, {"Stages", 3}, {"Min", 5}, {"Max", 6}, {"Mix", 4}};
    // The indices are not in the order of the table: Mix is value 4 but listed after Min and Max,
    // so a panel that numbered its knobs by position would fail here.
    for (const auto& k : knobs) {
        PanelRig rig("Phaser");
        drag(ui, rig.body(phaser_panel), k.label, ImVec2(0, -10));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
}

TEST(CharacterPanelsTransientShaper, ShapedEnvelopeAndControls) {
    std::vector<float> v = {24, 0, 5, 50, 50, 1, 0, 1};
    EXPECT_GT(transient_shaped(v, 0.11f), 1.0f) << "+24 dB lifts the attack above the 1.0 guide";
    EXPECT_LE(transient_shaped(v, 0.11f), 1.5f);
    v[1] = -24;
    // A sustain of -24 dB is a factor of about 0.063, so the shaped level must fall under a tenth
    // of the reference. Attack is still at +24 dB, so the moment tested has to lie past the
    // attack.
    EXPECT_LT(transient_shaped(v, 0.2f), 0.1f * transient_reference(0.2f));
    v[7] = 0;
    // Attack and sustain are still at their extremes here, so equality with the reference comes
    // from the mix of 0 alone.
    EXPECT_FLOAT_EQ(transient_shaped(v, 0.05f), transient_reference(0.05f)) << "no mix is the reference";

    HeadlessUi ui(ImVec2(1000, 700));
    // Each knob is dragged away from the end its default stands at: the engine hears a value that moved.
    const struct {
        const char* label;
        std::uint64_t index;
        float up;
    } knobs[] = {{"Attack", 0, 10}, {"Sustain", 1, 10}, {"AtkSpd", 2, 10}, {"RelSpd", 3, 10},
                 {"Sens", 4, 10},   {"Gain", 6, 10},    {"Mix", 7, -10}};
    // Index 5 is absent from the table because it belongs to the Link button, which is clicked
    // separately below.
    for (const auto& k : knobs) {
        PanelRig rig("Transient Shaper");
        drag(ui, rig.body(transient_shaper_panel), k.label, ImVec2(0, -k.up));
        ASSERT_EQ(rig.slot.values.size(), 8u);
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Transient Shaper");
    ASSERT_TRUE(click(ui, rig.body(transient_shaper_panel), "Link"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 5u);
}

}  // namespace
}  // namespace plix::devices::fx::test

namespace plix::devices::fx::test {
namespace {

// The response display takes the RESPONSE card's inner width (the card less 2·z each side) and
// keeps 160 points of height at every zoom: it is measured by its background fill.
TEST(CharacterPanelsTransientShaper, TheResponseDisplayFillsItsCardAtEveryZoom) {
    for (const float zoom : {1.0f, 1.5f}) {
        HeadlessUi ui(ImVec2(1400, 900));
        PanelRig rig("Transient Shaper");
        const auto panel = rig.body(transient_shaper_panel, ImVec2(1400, 900));
        const std::function<void()> body = [&] {
            // The zoom is set within the body, ahead of the panel, so it applies to both frames
            // drawn before the measurement.
            ui::set_panel_zoom(zoom);
            panel();
        };
        ui.frame(body);
        ui.frame(body);
        const ui::test::Ink ground = ui.ink(IM_COL32(10, 11, 14, 255), ImVec2(0, 0), ImVec2(1400, 900));
        ASSERT_TRUE(ground.any) << zoom;
        // The width scales and the height does not: 246 by 160 at zoom 1, 369 by 160 at zoom 1.5.
        EXPECT_NEAR(ground.drawn_max.x - ground.drawn_min.x, 246 * zoom, 0.6f) << zoom;
        EXPECT_NEAR(ground.drawn_max.y - ground.drawn_min.y, 160, 0.6f) << zoom;
        // The inner border lies inside the display, the last one is centred on its edge: half a
        // point further out.
        // Read on the left edge, away from the corners.
        const float mid = 0.5f * (ground.drawn_min.y + ground.drawn_max.y);
        // A strip 2.4 points wide around the left edge and 80 points tall about its middle: wide
        // enough to catch both borders, short enough to stay clear of the corners.
        const ImVec2 edge_min(ground.drawn_min.x - 1.2f, mid - 40), edge_max(ground.drawn_min.x + 1.2f, mid + 40);
        const auto inner = ui.ink(IM_COL32(55, 58, 65, 255), edge_min, edge_max);
        const auto last = ui.ink(IM_COL32(50, 52, 58, 255), edge_min, edge_max);
        ASSERT_TRUE(inner.any && last.any) << zoom;
        EXPECT_NEAR(inner.drawn_min.x - last.drawn_min.x, 0.5f, 0.05f) << zoom;
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
