// The oscillator and mix previews' points and readout.

#include "../ui/headless_ui.hpp"

#include "devices/synth_previews.hpp"
#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace plix::devices {
namespace {

// The value a point stands for: +1 at the top of the amplitude, -1 at the bottom.
float value(const ImVec2& p) { return (100.0f - p.y) / 10.0f; }

TEST(DeviceChainPreviews, BasicModelsAndTheirClosingPoints) {
    const auto tri = osc_preview_points(3, 0, 62, 0.5f, 0, 0, 10, 100, 1);
    ASSERT_EQ(tri.size(), 57u);
    EXPECT_FLOAT_EQ(value(tri[0]), -1.0f);
    EXPECT_NEAR(value(tri[28]), 1.0f, 1e-5f) << "the peak in the middle";
    EXPECT_FLOAT_EQ(value(tri[56]), -1.0f);
    EXPECT_FLOAT_EQ(tri[0].x, 3.0f);
    EXPECT_FLOAT_EQ(tri[56].x, 59.0f);
    // pw 0 is drawn as 0.05: the rise ends within the first three columns.
    const auto steep = osc_preview_points(3, 0, 62, 0.0f, 0, 0, 10, 100, 1);
    EXPECT_LT(value(steep[3]), 1.0f);
    EXPECT_GT(value(steep[3]), 0.5f);
    const auto square = osc_preview_points(2, 0, 62, 0.5f, 0, 0, 10, 100, 1);
    EXPECT_FLOAT_EQ(value(square[0]), 1.0f);
    EXPECT_FLOAT_EQ(value(square[55]), -1.0f);
    EXPECT_FLOAT_EQ(value(osc_preview_points(1, 0, 62, 0, 0, 0, 10, 100, 1).back()), 1.0f);
    EXPECT_FLOAT_EQ(value(osc_preview_points(4, 0, 62, 0, 0, 0, 10, 100, 1).back()), -1.0f);
    // The basic models keep a 3-point inset at any zoom; the macro models scale theirs.
    EXPECT_FLOAT_EQ(osc_preview_points(0, 0, 62, 0, 0, 0, 10, 100, 2)[0].x, 3.0f);
    const auto macro = osc_preview_points(8, 0, 62, 0, 0.5f, 0.5f, 10, 100, 2);
    ASSERT_EQ(macro.size(), 96u);
    EXPECT_FLOAT_EQ(macro[0].x, 6.0f);
    for (const auto& p : macro) EXPECT_LE(std::fabs(value(p)), 1.0f + 1e-5f);

    char t[16];
    format_timbre(0.75f, t, sizeof t);
    EXPECT_STREQ(t, "T+0.50");
    format_timbre(0, t, sizeof t);
    EXPECT_STREQ(t, "T-1.00");
    format_timbre(0.5f, t, sizeof t);
    EXPECT_STREQ(t, "T+0.00");
}

// One cycle of oscillator 1 against oscillator 2 at 1.5 times its rate, combined as the voices do.
TEST(DeviceChainPreviews, MixPointsCombineTheTwoOscillatorsByMode) {
    struct Case {
        std::uint8_t model_1, model_2, mode;
        float amount;
        int point;  // of 65, at phase point / 64
        float v;
    } cases[] = {
        {0, 2, 0, 0.0f, 16, 1.0f},   // blend 0: oscillator 1 alone, the sine's top
        {0, 2, 0, 1.0f, 16, 1.0f},   // blend 1: the square at phase 0.375
        {0, 2, 0, 1.0f, 32, -1.0f},  // and at 0.75
        {0, 2, 0, 0.5f, 48, 0.0f},   // half of -1 and half of +1
        {0, 2, 2, 0.0f, 48, -1.0f},  // ring ignores the amount: -1 x +1
        {0, 2, 1, 0.0f, 16, 1.0f},   // FM 0 leaves oscillator 1 as it is
        {0, 2, 1, 0.5f, 16, 0.0f},   // FM 0.5 under a high square doubles its speed: phase 0.5
        {9, 2, 0, 0.0f, 16, 1.0f},   // a macro model is drawn as a sine
        {2, 2, 0, 0.0f, 40, -1.0f},  // pw 0.5: low in the second half
    };
    for (const auto& c : cases) {
        const auto pts = osc_mix_points(c.model_1, c.model_2, c.mode, c.amount, 0.5f, 0.5f, 0, 70, 100, 10, 1);
        EXPECT_NEAR(value(pts[static_cast<std::size_t>(c.point)]), c.v, 1e-4f)
            << int(c.model_1) << " " << int(c.mode) << " " << c.amount << " @" << c.point;
    }
    const auto pts = osc_mix_points(1, 1, 0, 0.3f, 0.5f, 0.5f, 0, 70, 100, 10, 2);
    EXPECT_FLOAT_EQ(pts.front().x, 6.0f);
    EXPECT_FLOAT_EQ(pts.back().x, 64.0f);
    // Blending two full-scale waves never leaves the preview.
    for (const auto& p : osc_mix_points(1, 3, 0, 0.7f, 0.2f, 0.9f, 0, 70, 100, 10, 1))
        EXPECT_LE(std::fabs(value(p)), 1.0f + 1e-5f);
}

// Every preview shows its curve on the panels' display well: its grid and its inner shades.
TEST(DeviceChainPreviews, EachPreviewDrawsOnTheDisplayWell) {
    const ImU32 grid = IM_COL32(0x26, 0x28, 0x2e, 120), shade = IM_COL32(0, 0, 0, 150);
    const std::vector<std::pair<const char*, std::function<void()>>> previews{
        {"oscillator", [] { oscillator_preview(2, 0.5f, 0.5f, 0.5f, 120, 60); }},
        {"macro oscillator", [] { oscillator_preview(8, 0.5f, 0.5f, 0.5f, 120, 60); }},
        {"labelled", [] { oscillator_preview_labeled(0, "Sine", 0.5f, 0.5f, 0.5f, 120, 60); }},
        {"lfo", [] { lfo_shape_preview(0, 1, 0, 0.5f, 0.5f, 0.5f, 120, 60); }},
    };
    for (const auto& [name, draw] : previews) {
        ui::test::HeadlessUi ui;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
            draw();
            ImGui::End();
        });
        bool grid_seen = false, shade_seen = false;
        for (const auto& t : ui.triangles()) {
            for (ImU32 c : {t.colour, t.colour_b, t.colour_c}) {
                grid_seen = grid_seen || c == grid;
                shade_seen = shade_seen || c == shade;
            }
        }
        EXPECT_TRUE(grid_seen) << name;
        EXPECT_TRUE(shade_seen) << name;
    }
}

// The labelled preview writes its caption and timbre in the monospace face, so that the readout
// keeps its width as the digits change: its ink matches the same text set in that face.
TEST(DeviceChainPreviews, TheLabelledPreviewWritesInTheMonospaceFace) {
    ui::test::HeadlessUi ui;
    const ImU32 caption = IM_COL32(0x9B, 0xA0, 0xAA, 255), mono_ink = IM_COL32(1, 2, 3, 255),
                plain_ink = IM_COL32(4, 5, 6, 255);
    const auto& fonts = ui.shared().fonts;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
        oscillator_preview_labeled(0, "iiii", 0.5f, 0.5f, 0.5f, 200, 80);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddText(fonts.font(7.5f, ui::FontFamily::Monospace), 7.5f, ImVec2(10, 200), mono_ink, "iiii");
        dl->AddText(fonts.font(7.5f), 7.5f, ImVec2(10, 250), plain_ink, "iiii");
        ImGui::End();
    });
    const auto ink_width = [&](ImU32 colour) {
        float lo = 1e9f, hi = -1e9f;
        for (const auto& t : ui.triangles()) {
            if (t.colour != colour || !t.uniform) continue;
            for (const ImVec2& p : {t.a, t.b, t.c}) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        }
        return hi - lo;
    };
    const float mono = ink_width(mono_ink), plain = ink_width(plain_ink);
    ASSERT_GT(mono, 0.0f);
    if (std::fabs(mono - plain) < 0.5f) GTEST_SKIP() << "the two faces set this text alike here";
    EXPECT_NEAR(ink_width(caption), mono, 0.01f);
}

}  // namespace
}  // namespace plix::devices
