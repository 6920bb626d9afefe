// The level meter's geometry, and the shared filter response curves and the plot's drags.

#include "headless_ui.hpp"

#include "ui/color.hpp"
#include "ui/filter_response_plot.hpp"
#include "ui/meters.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::ui {
namespace {

TEST(DeviceChainMeters, FilterResponseTable) {
    struct Case {
        std::uint8_t type;
        float freq, cutoff, res, db, tol;
    };
    // At the cutoff the gain of types 0 and 12 is Q itself: 20*log10(0.5) is -6.0206 dB and
    // 20*log10(20) is 26.0206 dB. The type 2 row sits at 1/50 of its cutoff, where 40*log10(0.02)
    // is about -67.96 dB, hence its wider tolerance.
    const Case cases[] = {
        {0, 1000, 1000, 0, -6.0206f, 0.01f},   // Q 0.5
        {0, 1000, 1000, 1, 26.0206f, 0.01f},   // Q 20
        {1, 1000, 1000, 0, -12.0412f, 0.01f},  // doubled
        {3, 1000, 1000, 0, 0, 1e-4f},          {3, 2000, 2000, 0.7f, 0, 1e-4f},
        {2, 20, 1000, 0, -68.0f, 0.2f},        {12, 1000, 1000, 0, -6.0206f, 0.01f},
        {0, 25000, 21609, 0, -6.0206f, 0.01f},  // 25 kHz is taken as the top frequency
    };
    for (const auto& c : cases)
        EXPECT_NEAR(filter_response_db(c.type, c.freq, c.cutoff, c.res), c.db, c.tol)
            << int(c.type) << " " << c.freq << " " << c.res;
    EXPECT_LT(filter_response_db(4, 1000, 1000, 0.3f), -200.0f) << "the notch bottoms out at the cutoff";
    // Resonance 1.0 gives type 7 the same value as 0.97, so the top of the range is held to a
    // ceiling there.
    EXPECT_FLOAT_EQ(filter_response_db(7, 500, 1000, 1.0f), filter_response_db(7, 500, 1000, 0.97f));
    EXPECT_GT(filter_response_db(9, 2000, 1000, 0.97f), 29.0f);
    EXPECT_LT(filter_response_db(9, 1500, 1000, 0.97f), -48.0f);
    EXPECT_STREQ(filter_type_label(12), "LP");
    char s[16];
    // The form is chosen before rounding: 999.6 is below 1000, so it prints as a whole number,
    // while 1000 itself switches to the k form.
    format_cutoff(999.6f, s, sizeof s);
    EXPECT_STREQ(s, "1000");
    format_cutoff(1000, s, sizeof s);
    EXPECT_STREQ(s, "1.0k");
    format_cutoff(12345, s, sizeof s);
    EXPECT_STREQ(s, "12.3k");
}

TEST(DeviceChainMeters, LevelMeterGeometry) {
    ui::test::HeadlessUi ui;
    // Pins the meter's top left at (50, 50) with a width of 10, so the default height of 100 ends
    // at (60, 150).
    const auto draw = [&](float level, float peak, float height = 100) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 300));
            ImGui::Begin("m", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(50, 50));
            level_meter(height, 10, level, peak);
            ImGui::End();
        });
    };
    draw(1.0f, 0);
    EXPECT_TRUE(ui.has_fill(meter_colour(0.0f), ImVec2(50, 50), ImVec2(60, 150))) << "full scale fills the meter";
    draw(0.001f, 0);
    EXPECT_FALSE(ui.has_colour(meter_colour(-60.0f))) << "-60 dB draws no bar";
    // 0.0012 is -58.4 dB, just over the -60 dB floor. The same level vanishes at 10 points high
    // and shows at 40, so the bar is dropped for its drawn length, not for its level.
    draw(0.0012f, 0, 10);
    EXPECT_FALSE(ui.has_colour(meter_colour(-58.4f))) << "too short to show";
    draw(0.0012f, 0, 40);
    EXPECT_TRUE(ui.has_colour(meter_colour(-58.4f)));
    draw(0, 2.0f);
    EXPECT_TRUE(ui.has_colour(ui::rgb(0xFF, 0xFF, 0xC8)));
    draw(0, 0.001f);
    EXPECT_FALSE(ui.has_colour(ui::rgb(0xFF, 0xFF, 0xC8)));
    EXPECT_EQ(meter_colour(3), IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(meter_colour(-20), IM_COL32(0x32, 0xCD, 0x32, 255));
}

TEST(DeviceChainMeters, PlotDragsMoveCutoffSidewaysAndResonanceVertically) {
    ui::test::HeadlessUi ui;
    FilterPlotResult last;
    std::optional<float> cutoff, resonance;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("p", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        // The inputs stay at 1000 and 0.5 throughout the drag: no result is fed back into the next
        // frame.
        last = filter_response_plot(0, 1000, 0.5f, 0, 300, 110);
        if (last.cutoff) cutoff = last.cutoff;
        if (last.resonance) resonance = last.resonance;
        ImGui::End();
    };
    // The handle at 1 kHz: x = 20 + 300 * log10(50)/3.
    const float xc = 20 + 300 * std::log10(50.0f) / 3;
    ui.move_pointer(ImVec2(xc, 60));
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.frame(body);
    ui.move_pointer(ImVec2(xc + 400, 60));  // far past the right edge, no vertical movement
    ui.frame(body);
    ASSERT_TRUE(cutoff);
    // The axis covers three decades from 20 Hz, so its right end is 20 * 10^3 = 20000 Hz, and a
    // pointer beyond it stops there.
    EXPECT_FLOAT_EQ(*cutoff, 20000.0f);
    EXPECT_FALSE(resonance);
    ui.move_pointer(ImVec2(xc + 400, 53));  // 0.3 of the height down
    ui.frame(body);
    ASSERT_TRUE(resonance);
    // Resonance follows the pointer's height, not the distance dragged: (53 - 20) / 110 = 0.3 from
    // the top gives 1 - 0.3 = 0.7, where 7 points up from 0.5 would give about 0.56.
    EXPECT_NEAR(*resonance, 0.7f, 1e-4f);
    ui.press(false);
    ui.frame(body);
}

}  // namespace
}  // namespace plix::ui
