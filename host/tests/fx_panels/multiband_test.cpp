// The multiband panel: its 39 values, the band laws it draws, the crossover handles' limits and
// the controls of the overview and the band columns.

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"

#include <cmath>

namespace plix::devices::fx::test {
namespace {

// A new effect's list is six shared values (both crossovers, mix, RMS, knee, output) followed by
// three blocks of eleven, one per band, so 6 + 3 x 11 = 39. The later tests index this flat list
// directly, which makes the order checked here the basis for all of them.
TEST(MultibandPanelLayout, ShortListsGrowToThirtyNineFromTheNewEffect) {
    const std::vector<float> band = {1, 0, 0, 0, -60, 1, 0, 1, 10, 100, 0};
    std::vector<float> expected = {200, 2500, 1, 0, 3, 0};
    for (int b = 0; b < 3; ++b) expected.insert(expected.end(), band.begin(), band.end());
    EXPECT_EQ(new_effect_values("MultibandDynamics"), expected);
    HeadlessUi ui;
    PanelRig empty("MultibandDynamics");
    ui.frame(empty.body(multiband_panel));
    EXPECT_EQ(empty.slot.values, expected);
    // A short list keeps what it has and takes only the missing tail from the new effect, index by
    // index. Ten sevens therefore leave index 9 at 7, while index 10 is filled with -60, the fifth
    // entry of the low band's block.
    PanelRig ten("MultibandDynamics", std::vector<float>(10, 7.0f));
    ui.frame(ten.body(multiband_panel, ImVec2(1200, 700)));
    ASSERT_EQ(ten.slot.values.size(), 39u);
    EXPECT_FLOAT_EQ(ten.slot.values[9], 7);
    EXPECT_FLOAT_EQ(ten.slot.values[10], -60) << "the low band's upward threshold";
    // The band base is 6 + 11 x band: 17 for the middle band and 28 for the high one. Offset 6
    // gives 23, and offset 10, the last of a block, gives 38, the last index of the list.
    EXPECT_EQ(multiband_band_base(1) + 6, 23u);
    EXPECT_EQ(multiband_band_base(2) + 10, 38u);
}

// The law maps an input level to an output level, both in dB. New values have ratio 1 both ways
// and no makeup, so the output equals the input even with the default knee of 3.
TEST(MultibandPanelBands, TheStaticLawOfABand) {
    std::vector<float> v = new_effect_values("MultibandDynamics");
    for (float in : {-60.0f, -30.0f, 0.0f}) EXPECT_FLOAT_EQ(multiband_band_transfer_db(v, 1, in), in) << "1:1";
    const std::size_t b = multiband_band_base(1);
    // With no knee the curve bends exactly at the threshold. Input 0 lies 24 dB above -24 and
    // ratio 4 leaves 6 dB of that, giving -18; the threshold itself passes unchanged.
    v[4] = 0;
    v[b + 6] = -24;
    v[b + 7] = 4;
    EXPECT_NEAR(multiband_band_transfer_db(v, 1, 0), -18, 0.5);
    EXPECT_FLOAT_EQ(multiband_band_transfer_db(v, 1, -24), -24);
    // At -40 the band is below its downward threshold and the upward ratio is still 1, so only the
    // makeup acts: -40 + 12.0412 = -27.9588.
    v[b + 10] = 12.0412f;
    EXPECT_NEAR(multiband_band_transfer_db(v, 1, -40), -27.9588f, 1e-3) << "makeup on top";
}

TEST(MultibandPanelCrossovers, TheHandlesStopShortOfEachOtherAndTheEnds) {
    // The crossovers start at 200 and 2500 Hz and must stay 50 Hz apart: the lower one stops at
    // 2500 - 50 = 2450, the upper one at 200 + 50 = 250. The outer stops are 30 Hz and 18000 Hz.
    const std::vector<float> v = new_effect_values("MultibandDynamics");
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 0, 5000), 2450);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 0, 10), 30);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 1, 30000), 18000);
    EXPECT_FLOAT_EQ(multiband_crossover_drag(v, 1, 100), 250);

    // The same limit is reached through the drawn handle. The drag moves the pointer in a single
    // frame, so exactly one command is expected, carrying the limited value's index 0.
    HeadlessUi ui;
    PanelRig rig("MultibandDynamics", v);
    drag(ui, rig.body(multiband_panel, ImVec2(1200, 700)), "xover_0", ImVec2(400, 0));
    EXPECT_FLOAT_EQ(rig.slot.values[0], 2450);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 0u);
    PanelRig knob("MultibandDynamics", v);
    // The upper crossover is lowered before the drag, so the limit has to come from the slot's
    // current value: 1000 - 50 = 950, not the 2450 of a new effect.
    knob.slot.values[1] = 1000;
    drag(ui, knob.body(multiband_panel, ImVec2(1200, 700)), "Lo/Mid", ImVec2(0, -400));
    EXPECT_FLOAT_EQ(knob.slot.values[0], 950) << "the knob keeps the same distance";
}

// The fifteen controls cover indices 2 to 16 once each: the shared values except the crossovers,
// then the whole low band block. The labels name no band, so the index in the sent command is what
// ties a control to the low column.
TEST(MultibandPanelBands, TheLowColumnsControlsEditTheirIndices) {
    // The table below keeps only a pointer into this string, so it must outlive the loop.
    const std::string power = ui::icons::label(ui::icons::power, "On");
    const struct {
        const char* label;
        std::uint64_t index;
        bool toggle;
    } controls[] = {{"\u25bcThr", 12, false}, {"\u25bcRat", 13, false}, {"\u25b2Thr", 10, false},
                    {"\u25b2Rat", 11, false}, {"Atk", 14, false},       {"Rel", 15, false},
                    {"In", 9, false},         {"Mkup", 16, false},      {"M", 8, true},
                    {"S", 7, true},           {power.c_str(), 6, true},      {"Out", 5, false},
                    {"Mix", 2, false},        {"Knee", 4, false},       {"RMS", 3, true}};
    HeadlessUi ui;
    for (const auto& c : controls) {
        // Each control gets a new rig, so its channel holds that control's command alone, and the
        // edit of one control can't change the starting values of the next.
        PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
        // Both thresholds start in mid range, away from their new-effect values of 0 and -60, so
        // that the drag has room to change them.
        rig.slot.values[12] = -30;
        rig.slot.values[10] = -30;
        rig.slot.values[9] = 0;
        auto body = rig.body(multiband_panel, ImVec2(1200, 700));
        if (c.toggle) ASSERT_TRUE(click(ui, body, c.label)) << c.label;
        // The mix stands at its top: it is dragged down, so that it moves and the engine hears it.
        else drag(ui, body, c.label, ImVec2(0, c.index == 2 ? 12 : -12));
        const auto sent = rig.ch.sent();
        // A failed lookup inside drag leaves only that helper, not this test. The count catches
        // that case too, and guards the access to the first element below.
        ASSERT_EQ(sent.size(), 1u) << c.label;
        EXPECT_EQ(single_param(sent[0])->param, c.index) << c.label;
    }
}

// The positions come from the widget log, with the transfer display's left edge standing for the
// column's. The column is 118 units wide before zoom, so at zoom 1 the M button spans 98 to 118
// from that edge.
TEST(MultibandPanelBands, TheHeaderSwitchesStandAtTheColumnsRightEnd) {
    HeadlessUi ui;
    PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
    auto body = rig.body(multiband_panel, ImVec2(1200, 700));
    ui.frame(body);
    ui.frame(body);
    const auto& log = ui.window().widgets;
    const auto* display = log.find("mb_transfer");
    const auto* power = log.find(ui::icons::label(ui::icons::power, "On"));
    const auto* solo = log.find("S");
    const auto* mute = log.find("M");
    ASSERT_TRUE(display && power && solo && mute);
    EXPECT_LT(power->max.x, solo->min.x + 0.5f) << "from the right: M, S, then the power switch";
    EXPECT_LT(solo->max.x, mute->min.x + 0.5f);
    EXPECT_NEAR(mute->max.x, display->min.x + 118 * ui::panel_zoom(), 1.0f) << "at the column's right end";
    EXPECT_NEAR(mute->max.x - mute->min.x, 20 * ui::panel_zoom(), 0.5f);
    EXPECT_NEAR(power->max.x - power->min.x, 22 * ui::panel_zoom(), 0.5f);
}

// The transfer display draws its curve inset by the handle's radius: the handle of a band at rest
// sits in the top-right corner, wholly inside the box, and a handle on a bent curve sits where the
// curve crosses its threshold.
TEST(MultibandPanelBands, TheTransferHandleSitsOnTheCurveInsideTheBox) {
    struct Case {
        const char* name;
        float upper_threshold, upper_ratio, knee;
        float in_db, out_db;  // where the handle is expected
    } cases[] = {
        {"a band at rest", 0, 1, 3, 0, 0},
        {"threshold -24 dB, ratio 4, hard knee", -24, 4, 0, -24, -24},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
        rig.slot.values[12] = c.upper_threshold;
        rig.slot.values[13] = c.upper_ratio;
        rig.slot.values[4] = c.knee;
        auto body = rig.body(multiband_panel, ImVec2(1200, 700));
        ui.frame(body);
        ui.frame(body);
        const auto* display = ui.window().widgets.find("mb_transfer");
        const auto* handle = ui.window().widgets.find("mb_handle_0");
        ASSERT_TRUE(display && handle) << c.name;
        // The plotted area is the box less 4 pixels on each side, and both axes run from -60 to 0
        // dB, with 0 at the right and at the top. A handle at -24 in and -24 out thus sits 36/60
        // of the width across and 24/60 of the height down.
        const float left = display->min.x + 4, top = display->min.y + 4;
        const float width = display->max.x - display->min.x - 8, height = display->max.y - display->min.y - 8;
        EXPECT_GE(handle->min.y, display->min.y) << c.name << ": the handle stays inside the box";
        EXPECT_LE(handle->max.x, display->max.x) << c.name;
        EXPECT_NEAR((handle->min.x + handle->max.x) / 2, left + (c.in_db + 60) / 60 * width, 0.01f) << c.name;
        EXPECT_NEAR((handle->min.y + handle->max.y) / 2, top + (0 - c.out_db) / 60 * height, 0.01f) << c.name;
    }
}

TEST(MultibandPanelBands, TheTransferHandleSetsThresholdAndMakeupWithinLimits) {
    HeadlessUi ui;
    PanelRig rig("MultibandDynamics", new_effect_values("MultibandDynamics"));
    rig.slot.values[12] = -30;
    // Horizontal movement sets the downward threshold and vertical movement the makeup. The pull
    // overshoots to the lower left, so the threshold must stop at -60 and the makeup no lower than
    // -24. One moved frame yields two commands, threshold first.
    drag(ui, rig.body(multiband_panel, ImVec2(1200, 700)), "mb_handle_0", ImVec2(-200, 200));
    EXPECT_FLOAT_EQ(rig.slot.values[12], -60);
    EXPECT_GE(rig.slot.values[16], -24);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(single_param(sent[0])->param, 12u);
    EXPECT_EQ(single_param(sent[1])->param, 16u);
}

// The engine effect's steady gain (output over input RMS, dB) for a sine of RMS level `level`.
double steady_gain_db(const std::vector<float>& values, double level, double f) {
    auto fx = builtin_fx::create(builtin_fx::FxKind{model::FxKind::MultibandDynamics}, 48000);
    fx->load_state({builtin_fx::FxKind{model::FxKind::MultibandDynamics}, values, false});
    // The level is an RMS level, and a sine's peak is the square root of two times that: -20 dB
    // gives 0.1 RMS and a peak of about 0.141.
    const double amp = std::sqrt(2.0) * std::pow(10.0, level / 20);
    // Two seconds run in 200 chunks, and only the last half second is measured, after 1.5 s for
    // the detector and envelopes to settle. Total and tail are multiples of the chunk, so
    // measuring starts on a chunk boundary.
    constexpr std::size_t chunk = 480, total = 2 * 48000, tail = 24000;
    std::vector<float> buf(2 * chunk);
    double in = 0, out = 0;
    for (std::size_t n = 0; n < total; n += chunk) {
        for (std::size_t i = 0; i < chunk; ++i)
            buf[2 * i] = buf[2 * i + 1] = static_cast<float>(amp * std::sin(2 * M_PI * f * static_cast<double>(n + i) / 48000));
        // The input is summed before processing because the effect overwrites the buffer in place.
        if (n >= total - tail)
            for (std::size_t i = 0; i < chunk; ++i) in += static_cast<double>(buf[2 * i]) * buf[2 * i];
        fx->process(buf, chunk, 48000);
        if (n >= total - tail)
            for (std::size_t i = 0; i < chunk; ++i) out += static_cast<double>(buf[2 * i]) * buf[2 * i];
    }
    // Both sums cover the same samples, so their ratio is already the power ratio and needs no
    // division by the count.
    return 10 * std::log10(out / in);
}

TEST(MultibandPanelBands, EachBandsDrawnLawIsTheSoloedBandsSteadyGainAtItsCentre) {
    // RMS detection, both laws and the knee at work, makeup on top. The low band's centre (63 Hz)
    // is left out: a period there spans twelve of the detector's 64-frame blocks, whose levels
    // swing with the phase, so its steady gain is no static law.
    for (std::size_t band = 1; band < 3; ++band) {
        std::vector<float> v = new_effect_values("MultibandDynamics");
        v[3] = 1;
        v[4] = 6;
        const std::size_t b = multiband_band_base(band);
        v[b + 1] = 1;  // solo
        // The centre is the geometric mean of the band's edges, about 707 Hz for the middle band
        // and 7071 Hz for the high one.
        const double centre = band == 0 ? std::sqrt(v[0] * 20.0) : band == 1 ? std::sqrt(v[0] * v[1]) : std::sqrt(v[1] * 20000.0);
        // This measures what the crossover filters alone do to the tone, and is subtracted from
        // each later measurement. It must run before the thresholds, ratios and makeup are set, or
        // their gain would be subtracted as well.
        const double crossover = steady_gain_db(v, -20, centre);  // the laws still neutral
        v[b + 6] = -24;
        v[b + 7] = 4;
        v[b + 4] = -48;
        v[b + 5] = 2;
        v[b + 10] = 3;
        // Thirteen levels from -60 to 0 dB in steps of 5 pass through both laws and the knees. At
        // 0 dB, for example, the downward law gives -18 and the makeup -15, so the drawn gain is
        // about -15 dB.
        for (int i = 0; i < 13; ++i) {
            const float level = -60 + 5.0f * i;
            const double drawn = multiband_band_transfer_db(v, band, level) - level;
            EXPECT_NEAR(steady_gain_db(v, level, centre) - crossover, drawn, 0.25)
                << "band " << band << " at " << level << " dB";
        }
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
