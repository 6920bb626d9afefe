// The compressor, gate and limiter panels: the values they fill a short list with, their
// transfer laws, the graph handles and the control rows, each change one command of its index.

#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"

#include <cmath>

namespace plix::devices::fx::test {
namespace {

// Checks the compressor, gate and limiter panels from two sides. Panel bodies are drawn and
// operated in a headless UI, and each change is read back both from the slot's values and from the
// commands sent. The transfer functions behind the drawn curves are compared with hand-worked
// numbers and with levels measured by playing a sine through the engine's own effects. The slot is
// a flat list of floats, so a parameter's index ties together the list, the command and the
// control's label.
struct Control {
    const char* label;
    std::uint64_t index;
    // Chooses the gesture: a switch is clicked once, anything else is dragged upwards.
    bool toggle = false;
};

// Every control of a panel, one at a time on a fresh slot: exactly one command of its index.
void each_control_sends_its_index(const char* fx_type, void (*panel)(FxPanelArgs&), std::vector<float> values,
                                  std::initializer_list<Control> controls) {
    HeadlessUi ui;
    for (const auto& c : controls) {
        // A new rig for each control keeps the previous control's change and command out of this
        // one's count, while the UI itself is shared.
        PanelRig rig(fx_type, values);
        // A failed ASSERT in this helper returns from the helper only; the test that called it
        // goes on.
        if (c.toggle) ASSERT_TRUE(click(ui, rig.body(panel), c.label)) << c.label;
        else drag(ui, rig.body(panel), c.label, ImVec2(0, -12));
        const auto sent = rig.ch.sent();
        // Checked before the first element is read, and it also catches a control that sends twice
        // or writes a neighbour's parameter as well.
        ASSERT_EQ(sent.size(), 1u) << c.label;
        const auto p = single_param(sent[0]);
        ASSERT_TRUE(p) << c.label;
        EXPECT_EQ(p->param, c.index) << c.label;
        // The command must carry the value the slot now holds, otherwise the panel and the engine
        // would drift apart.
        EXPECT_FLOAT_EQ(p->value, rig.slot.values[c.index]) << c.label;
    }
}

TEST(DynamicsPanelsCompressor, ShortListsTakeTheCompressorsOwnNewValues) {
    const auto& fresh = new_effect_values("Compressor");
    ASSERT_EQ(fresh.size(), 11u);
    EXPECT_FLOAT_EQ(fresh[0], -20) << "what the engine plays, not a panel's own table";
    HeadlessUi ui;
    PanelRig empty("Compressor");
    ui.frame(empty.body(compressor_panel));
    EXPECT_EQ(empty.slot.values, fresh);
    // Seven values stand for a list that stops short of the full eleven. The first seven must
    // survive and only indices 7 to 10 come from the new effect's list.
    PanelRig seven("Compressor", {-30, 2, 1, 50, 6, 3, 0.5f});
    ui.frame(seven.body(compressor_panel));
    ASSERT_EQ(seven.slot.values.size(), 11u);
    EXPECT_FLOAT_EQ(seven.slot.values[4], 6);
    EXPECT_EQ(std::vector<float>(seven.slot.values.begin() + 7, seven.slot.values.end()),
              std::vector<float>(fresh.begin() + 7, fresh.end()));
    EXPECT_TRUE(empty.ch.sent().empty() && seven.ch.sent().empty()) << "filling sends nothing";
}

TEST(DynamicsPanelsCompressor, TheTransferLawWithAndWithoutKnee) {
    EXPECT_FLOAT_EQ(compressor_transfer_db(-30, -20, 4, 0, 0), -30);
    // -12.0412 dB is a gain of exactly 1/4, two halvings, so the fast gain and the true one agree
    // here.
    EXPECT_NEAR(played_gain_db(-12.0412f), -12.0412f, 1e-3) << "exact at multiples of 6.02 dB";
    // -15 dB lies 2.49 halvings down. A straight line between 1/8 and 1/4 gives 1/8 x 1.509 =
    // 0.1886, which is -14.49 dB and not -15.
    EXPECT_NEAR(played_gain_db(-15), -14.49f, 0.01) << "the engine's fast gain between them";
    // 20 dB over the threshold at ratio 4 leaves 5 dB, so 15 dB must go. The played gain for -15
    // is -14.49, and the input of 0 dB comes out at that level.
    EXPECT_NEAR(compressor_transfer_db(0, -20, 4, 0, 0), -14.49f, 0.01);
    // With a 12 dB knee the reduction at the threshold is (1 - 1/4) x 6 x 6 / (2 x 12) = 1.125 dB.
    // A hard knee would take away nothing at this point.
    EXPECT_NEAR(compressor_transfer_db(-20, -20, 4, 12, 0), -20 + played_gain_db(-1.125f), 1e-4) << "the knee's middle";
    // The knee reaches from -26 to -14 dB, so an input of -10 is past it and the two calls must
    // agree.
    EXPECT_FLOAT_EQ(compressor_transfer_db(-10, -20, 4, 12, 0), compressor_transfer_db(-10, -20, 4, 0, 0) +
                                                                      0.0f) << "above the knee the plain law";
    EXPECT_FLOAT_EQ(compressor_transfer_db(0, -60, 1, 0, 24), 24) << "limited to +24";
}

TEST(DynamicsPanelsCompressor, EveryControlSendsOneCommandOfItsIndex) {
    // The start values leave the dragged knobs room to rise, such as Mix at 0.5, and both switches
    // start at 0. Indices 7 and 8 are in the list but are not operated here.
    each_control_sends_its_index("Compressor", compressor_panel, {-20, 4, 5, 100, 3, 2, 0.5f, 0, 1, 0, 0},
                                 {{"Thresh", 0}, {"Ratio", 1}, {"Attack", 2}, {"Rel", 3}, {"Knee", 4},
                                  {"Makeup", 5}, {"Mix", 6}, {"RMS", 9, true}, {"Auto Rel", 10, true}});
}

TEST(DynamicsPanelsCompressor, TheHandleSetsThresholdThenMakeup) {
    HeadlessUi ui;
    // Makeup starts at 6 and threshold at -20, so that the drag to the corner changes both; a
    // value already at its limit could not show the clamp.
    PanelRig rig("Compressor", {-20, 4, 5, 100, 0, 6, 1, 0, 1, 0, 0});
    // One handle carries two parameters: across is the threshold, down is less makeup. The
    // distance is far beyond the plot, so both end on their limits.
    drag(ui, rig.body(compressor_panel), "comp_handle", ImVec2(400, 300));
    EXPECT_FLOAT_EQ(rig.slot.values[0], 0) << "the right edge";
    EXPECT_FLOAT_EQ(rig.slot.values[5], 0) << "below the bottom";
    const auto sent = rig.ch.sent();
    // One command per parameter, threshold first. The order is part of what is checked, since the
    // two are read by position below.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(single_param(sent[0])->param, 0u);
    EXPECT_EQ(single_param(sent[1])->param, 5u);
}

TEST(DynamicsPanelsCompressor, NoSidechainRowOffATrack) {
    HeadlessUi ui;
    // The track comes first on the shared UI, so a row left over in the widget log would make the
    // return and the master fail.
    for (const auto& target : {track_target(0), return_target(0), master_target()}) {
        PanelRig rig("Compressor");
        rig.target = target;
        // All three targets are offered the same sources, so a missing row can only come from the
        // target's kind.
        rig.sidechain = SidechainSources{2, 1};
        ui.frame(rig.body(compressor_panel));
        ui.frame(rig.body(compressor_panel));
        EXPECT_EQ(ui.window().widgets.find("sc:Off") != nullptr, target.tag == FxParamTarget::Tag::Track);
    }
}

TEST(DynamicsPanelsGate, TheTransferLawAndItsFloor) {
    // Defaults: threshold -40, range -60, ratio 100, knee 0.
    EXPECT_FLOAT_EQ(gate_transfer_db(-20, -40, -60, 100, 0), -20);
    // Just 0.2 dB under the threshold, ratio 100 asks for 0.2 x 99 = 19.8 dB of reduction, still
    // short of the 60 dB range.
    EXPECT_NEAR(gate_transfer_db(-40.2f, -40, -60, 100, 0), -40.2f + played_gain_db(-19.8f), 1e-3);
    // 10 dB under would ask for 990 dB, so the range of -60 decides.
    EXPECT_NEAR(gate_transfer_db(-50, -40, -60, 100, 0), -50 + played_gain_db(-60), 1e-3) << "held at the range";
    EXPECT_NEAR(gate_transfer_db(-40, -40, -60, 4, 12), -40 + played_gain_db(-36.0f * 3 / 24), 1e-4)
        << "the knee's middle";
    // -38 lies inside the knee's span of -46 to -34, yet the level passes unchanged: the knee
    // bends only the part at and below the threshold.
    EXPECT_FLOAT_EQ(gate_transfer_db(-38, -40, -60, 4, 12), -38) << "open above the threshold, knee or not";
}

TEST(DynamicsPanelsGate, EveryControlSendsOneCommandOfItsIndex) {
    // The sixteen controls cover indices 0 to 15 once each. The HP Hz and LP Hz knobs are dragged
    // while their switches, 12 and 13, are 0, so they must work with the filter switched off.
    each_control_sends_its_index(
        "Noise Gate", gate_panel, {-40, 6, 2, 50, 200, -60, 10, 3, 0, 0.5f, 100, 5000, 0, 0, 2, 0.5f},
        {{"Thresh", 0}, {"Hyst", 1}, {"Attack", 2}, {"Hold", 3}, {"Rel", 4}, {"Range", 5}, {"Ratio", 6},
         {"Knee", 7}, {"RMS", 8, true}, {"Link", 9}, {"LkAhd", 14}, {"Mix", 15}, {"HP", 12, true},
         {"HP Hz", 10}, {"LP", 13, true}, {"LP Hz", 11}});
}

TEST(DynamicsPanelsGate, HandlesClampAndAHiddenRangeHandleStillMoves) {
    HeadlessUi ui;
    const std::vector<float> defaults = {-40, 6, 2, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1};
    // Both moves overshoot the plot, so the stored threshold shows the limits, -80 and 0, and not
    // a position that depends on the plot's size.
    for (const auto& [move, stored] : {std::pair{-500.0f, -80.0f}, std::pair{500.0f, 0.0f}}) {
        PanelRig rig("Noise Gate", defaults);
        drag(ui, rig.body(gate_panel), "gate_threshold", ImVec2(move, 0));
        EXPECT_FLOAT_EQ(rig.slot.values[0], stored);
        EXPECT_FLOAT_EQ(rig.slot.values[5], -60) << "the range stays";
        const auto sent = rig.ch.sent();
        // The threshold handle must not send the range along with it, even though both handles sit
        // on the same plot.
        ASSERT_EQ(sent.size(), 1u) << "the threshold, the value that moved";
        EXPECT_EQ(single_param(sent[0])->param, 0u);
        EXPECT_FLOAT_EQ(single_param(sent[0])->value, stored);
    }
    auto hidden = defaults;
    hidden[5] = 0;  // on the top edge: no floor line, no drawn handle
    PanelRig rig("Noise Gate", hidden);
    drag(ui, rig.body(gate_panel), "gate_range", ImVec2(0, 40));
    // A loose bound, because the exact value depends on how many dB a point of the plot stands
    // for; it is enough that the handle was caught and moved.
    EXPECT_LT(rig.slot.values[5], -10);
    EXPECT_FLOAT_EQ(rig.slot.values[0], -40);
}

// The engine effect's steady output level (RMS, dB) for a 1 kHz sine of RMS level `level`.
double steady_output_db(nodes::EffectNode& fx, double level, float rate) {
    // The peak of a sine is the square root of 2 times its RMS: level -20 is an RMS of 0.1 and a
    // peak of 0.1414.
    const double amp = std::sqrt(2.0) * std::pow(10.0, level / 20);
    constexpr std::size_t chunk = 480;
    std::vector<float> buf(2 * chunk);
    double sum = 0;
    std::size_t counted = 0, n = 0;
    // Three seconds let the detector and the gain settle before the measuring window at the end.
    const std::size_t total = static_cast<std::size_t>(3.0 * rate);
    while (n < total) {
        // The phase counts from n + i, so the sine runs on without a jump at a chunk's edge, which
        // would upset the detector.
        for (std::size_t i = 0; i < chunk; ++i)
            buf[2 * i] = buf[2 * i + 1] = static_cast<float>(amp * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n + i) / rate));
        fx.process(buf, chunk, rate);
        // Only the last half second counts. At 48 kHz that is frames 120000 to 144000, fifty
        // chunks or 500 whole cycles, so no part cycle biases the mean. Both channels get the same
        // signal and the left one is read.
        if (n >= total - static_cast<std::size_t>(0.5 * rate))
            for (std::size_t i = 0; i < chunk; ++i) sum += static_cast<double>(buf[2 * i]) * buf[2 * i], ++counted;
        n += chunk;
    }
    // The sum holds squares, hence 10 and not 20 times the logarithm.
    return 10 * std::log10(sum / static_cast<double>(counted));
}

TEST(DynamicsPanelsCompressor, TheDrawnLawIsTheEnginesSteadyLevel) {
    // RMS detection, so that a sine's level is one number; the knee around -20 included.
    const std::vector<float> v = {-20, 4, 5, 100, 6, 3, 1, 0, 1, 1, 0};
    for (int i = 0; i < 13; ++i) {
        // Thirteen levels from -60 to 0 in steps of 5; -20 falls in the middle of the knee, which
        // spans -23 to -17.
        const float level = -60 + 5.0f * i;
        // A new effect for each level, so no gain or detector state is carried over from the one
        // before.
        auto fx = builtin_fx::create(builtin_fx::FxKind{model::FxKind::Compressor}, 48000);
        fx->load_state({builtin_fx::FxKind{model::FxKind::Compressor}, v, false});
        const double measured = steady_output_db(*fx, level, 48000);
        EXPECT_NEAR(compressor_transfer_db(level, v[0], v[1], v[4], v[5]), measured, 0.25) << level << " dB in";
    }
}

// The drawn curve of a whole slot: automatic makeup (on for a new compressor), a part mix and a
// ratio past the engine's top each change what plays, and the curve must follow.
TEST(DynamicsPanelsCompressor, TheDrawnCurveOfASlotIsWhatTheEnginePlays) {
    // A copy, since the detection mode is changed in it.
    std::vector<float> fresh = new_effect_values("Compressor");
    ASSERT_EQ(fresh.size(), 11u);
    fresh[9] = 1;  // RMS detection: a sine's level is one number
    struct Case {
        const char* what;
        std::size_t index;
        float value;
    };
    // Each case overwrites one value. The first writes the threshold a new compressor already has,
    // which leaves the list as it was.
    const Case cases[] = {{"a new compressor", 0, -20}, {"half mix", 6, 0.5f}, {"ratio past the top", 1, 40}};
    for (const auto& c : cases) {
        std::vector<float> v = fresh;
        v[c.index] = c.value;
        for (float level : {-50.0f, -30.0f, -20.0f, -10.0f, 0.0f}) {
            auto fx = builtin_fx::create(builtin_fx::FxKind{model::FxKind::Compressor}, 48000);
            fx->load_state({builtin_fx::FxKind{model::FxKind::Compressor}, v, false});
            // This overload takes the whole list and so can account for mix and automatic makeup,
            // which the one with separate numbers cannot.
            EXPECT_NEAR(compressor_transfer_db(v, level), steady_output_db(*fx, level, 48000), 0.25)
                << c.what << ", " << level << " dB in";
        }
    }
}

TEST(DynamicsPanelsGate, TheDrawnLawIsTheEnginesSteadyLevelOutsideTheHysteresis) {
    const std::vector<float> v = {-40, 6, 2, 50, 200, -60, 4, 6, 1, 1, 100, 20000, 0, 0, 0, 1};
    for (int i = 0; i < 13; ++i) {
        const float level = -60 + 5.0f * i;
        // Between -46 and -40 the gate may be open or closed depending on where the level came
        // from, and the law takes no hysteresis. This skips -45 and -40.
        if (level >= v[0] - v[1] && level <= v[0]) continue;
        auto fx = builtin_fx::create(builtin_fx::FxKind{model::FxKind::Gate}, 48000);
        fx->load_state({builtin_fx::FxKind{model::FxKind::Gate}, v, false});
        const double measured = steady_output_db(*fx, level, 48000);
        EXPECT_NEAR(gate_transfer_db(level, v[0], v[5], v[6], v[7]), measured, 0.25) << level << " dB in";
    }
}

// The drawn curve of a whole gate slot: a part mix, a range floor past the engine's bottom and
// a deep closed gain held at the range each change what plays, and the curve must follow.
TEST(DynamicsPanelsGate, TheDrawnCurveOfASlotIsWhatTheEnginePlays) {
    std::vector<float> fresh = new_effect_values("Noise Gate");
    ASSERT_EQ(fresh.size(), 16u);
    fresh[8] = 1;  // RMS detection
    // Ratio 4 and knee 6 replace the steep defaults, so that reductions between nothing and the
    // full range occur: at -50 dB the gain is -30.
    fresh[6] = 4, fresh[7] = 6;
    struct Case {
        const char* what;
        std::size_t index;
        float value;
    };
    const Case cases[] = {{"half mix", 15, 0.5f}, {"range past the bottom", 5, -120}, {"held at the range", 6, 100}};
    for (const auto& c : cases) {
        std::vector<float> v = fresh;
        v[c.index] = c.value;
        // The levels keep at least 10 dB away from the default threshold of -40, clear of the zone
        // where hysteresis could decide.
        for (float level : {-75.0f, -60.0f, -50.0f, -30.0f, -10.0f}) {
            auto fx = builtin_fx::create(builtin_fx::FxKind{model::FxKind::Gate}, 48000);
            fx->load_state({builtin_fx::FxKind{model::FxKind::Gate}, v, false});
            EXPECT_NEAR(gate_transfer_db(v, level), steady_output_db(*fx, level, 48000), 0.25)
                << c.what << ", " << level << " dB in";
        }
    }
}

TEST(DynamicsPanelsLimiter, TheLimitersOwnThreeValues) {
    const auto& fresh = new_effect_values("Limiter");
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_FLOAT_EQ(fresh[0], -0.3f);
    EXPECT_FLOAT_EQ(fresh[1], 100);
    EXPECT_FLOAT_EQ(fresh[2], 0);
    HeadlessUi ui;
    PanelRig empty("Limiter");
    ui.frame(empty.body(limiter_panel));
    EXPECT_EQ(empty.slot.values, fresh);
    each_control_sends_its_index("Limiter", limiter_panel, {-1, 50, 3}, {{"Ceil", 0}, {"Rel", 1}, {"Knee", 2}});
    // One segment stands for one dB of reduction: at -6 segments 0 to 5 are lit and 6 is dark. The
    // next line goes past the 48 segments, where all stay lit.
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(limiter_segment_lit(i, -6), i < 6) << i;
    for (std::size_t i = 0; i < 48; ++i) EXPECT_TRUE(limiter_segment_lit(i, -60));
    EXPECT_FALSE(limiter_segment_lit(0, 0));
}

}  // namespace
}  // namespace plix::devices::fx::test
