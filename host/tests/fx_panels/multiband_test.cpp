// The multiband panel: its 39 values, the band laws it draws, the crossover handles' limits and
// the controls of the overview and the band columns.

#include "fx_fixture.hpp"

namespace plix::fx::test {
namespace {

TEST(MultibandPanelLayout, ShortListsGrowToThirtyNineFromTheNewEffect) {
    const std::vector<float> band = {1, 0, 0, 0, -60, 1, 0, 1, 10, 100, 0};
    std::vector<float> expected = {200, 2500, 1, 0, 3, 0};
    for (int b = 0; b < 3; ++b) expected.insert(expected.end(), band.begin(), band.end());
    EXPECT_EQ(new_effect_values("MultibandDynamics"), expected);
    HeadlessUi ui;
    PanelRig empty("MultibandDynamics");
    ui.frame(empty.body(multiband_panel));
    EXPECT_EQ(empty.slot.values, expected);
    PanelRig ten("MultibandDynamics", std::vector<float>(10, 7.0f));
    ui.frame(ten.body(multiband_panel, ImVec2(1200, 700)));
    ASSERT_EQ(ten.slot.values.size(), 39u);
    EXPECT_FLOAT_EQ(ten.slot.values[9], 7);
    EXPECT_FLOAT_EQ(ten.slot.values[10], -60) << "the low band's upward threshold";
    EXPECT_EQ(multiband_band_base(1) + 6, 23u);
    EXPECT_EQ(multiband_band_base(2) + 10, 38u);
}

TEST(MultibandPanelBands, TheStaticLawOfABand) {
    std::vector<float> v = new_effect_values("MultibandDynamics");
    for (float in : {-60.0f, -30.0f, 0.0f}) EXPECT_FLOAT_EQ(multiband_band_transfer_db(v, 1, in), in) << "1:1";
    const std::size_t b = multiband_band_base(1);
    v[4] = 0;
    v[b + 6] = -24;
    v[b + 7] = 4;
    EXPECT_NEAR(multiband_band_transfer_db(v, 1, 0), -18, 0.5);
    EXPECT_FLOAT_EQ(multiband_band_transfer_db(v, 1, -24), -24);
    v[b + 10] = 12.0412f;
    EXPECT_NEAR(multiband_band_transfer_db(v, 1, -40), -27.9588f, 1e-3) << "makeup on top";
}

TEST(MultibandPanelCrossovers, TheHandlesStopShortOfEachOtherAndTheEnds) {
    const std::vector<float> v = new_effect_values("MultibandDynamics");
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 0, 5000), 2450);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 0, 10), 30);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 1, 30000), 18000);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 1, 100), 250);

    HeadlessUi ui;
    PanelRig rig("MultibandDynamics", v);
    drag(ui, rig.body(multiband_panel, ImVec2(1200, 700)), "xover_0", ImVec2(400, 0));
    EXPECT_FLOAT_EQ(rig.slot.values[0], 2450);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 0u);
    PanelRig knob("MultibandDynamics", v);
    knob.slot.values[1] = 1000;
    drag(ui, knob.body(multiband_panel, ImVec2(1200, 700)), "Lo/Mid", ImVec2(0, -400));
    EXPECT_FLOAT_EQ(knob.slot.values[0], 950) << "the knob keeps the same distance";
}

TEST(MultibandPanelBands, TheLowColumnsControlsEditTheirIndices) {
    const struct {
        const char* label;
        std::uint64_t index;
        bool toggle;
    } controls[] = {{"\u25bcThr", 12, false}, {"\u25bcRat", 13, false}, {"\u25b2Thr", 10, false},
                    {"\u25b2Rat", 11, false}, {"Atk", 14, false},       {"Rel", 15, false},
                    {"In", 9, false},         {"Mkup", 16, false},      {"M", 8, true},
                    {"S", 7, true},           {"\u23fb", 6, true},      {"Out", 5, false},
                    {"Mix", 2, false},        {"Knee", 4, false},       {"RMS", 3, true}};
    HeadlessUi ui;
    for (const auto& c : controls) {
        PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
        rig.slot.values[12] = -30;
        rig.slot.values[10] = -30;
        rig.slot.values[9] = 0;
        auto body = rig.body(multiband_panel, ImVec2(1200, 700));
        if (c.toggle) ASSERT_TRUE(click(ui, body, c.label)) << c.label;
        else drag(ui, body, c.label, ImVec2(0, -12));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << c.label;
        EXPECT_EQ(single_param(sent[0])->param, c.index) << c.label;
    }
}

TEST(MultibandPanelBands, TheTransferHandleSetsThresholdAndMakeupWithinLimits) {
    HeadlessUi ui;
    PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
    rig.slot.values[12] = -30;
    drag(ui, rig.body(multiband_panel, ImVec2(1200, 700)), "mb_handle_0", ImVec2(-200, 200));
    EXPECT_FLOAT_EQ(rig.slot.values[12], -60);
    EXPECT_GE(rig.slot.values[16], -24);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(single_param(sent[0])->param, 12u);
    EXPECT_EQ(single_param(sent[1])->param, 16u);
}

}  // namespace
}  // namespace plix::fx::test
