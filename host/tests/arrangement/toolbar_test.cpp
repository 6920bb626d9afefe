// The toolbar: zoom buttons and zoom to fit, the loop switch, and the tempo field with its
// limits and the request it leaves for the central area.

#include "view_fixture.hpp"

#include "ui/color.hpp"

namespace plix::arrangement::test {
namespace {

class ArrangementToolbar : public ViewFixture {};

TEST_F(ArrangementToolbar, ZoomToFitSpreadsTheContentAcrossTheLanes) {
    add("a").data.arrangement.clips = {clip_at(24000 * 60, 24000 * 40)};  // ends at beat 100
    state.scroll_x = 500;
    state.scroll_y = 40;
    ASSERT_TRUE(ui.click("Zoom to fit", body()));
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 10) << "110 beats across 1100 points";
    EXPECT_EQ(state.scroll_x, 0);
    EXPECT_EQ(state.scroll_y, 0);
    tracks.clear();
    ASSERT_TRUE(ui.click("Zoom to fit", body()));
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 250) << "an empty project shows 4.4 beats";
}

TEST_F(ArrangementToolbar, ZoomButtonsStopAtTheLimits) {
    state.pixels_per_beat = 0.6f;
    ASSERT_TRUE(ui.click("Zoom out", body()));
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 0.5f);
    state.pixels_per_beat = 1900;
    frames(2);  // the read-out's new width moves the button
    ASSERT_TRUE(ui.click("Zoom in", body()));
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 2000);
    frame();
    EXPECT_NE(widget("4000%"), nullptr);
}

TEST_F(ArrangementToolbar, TheLoopSwitchSendsTheRegionEachTime) {
    ASSERT_TRUE(ui.click("Loop", body()));
    frame();
    EXPECT_NE(widget("0.0-4.0"), nullptr);
    ASSERT_TRUE(ui.click("Loop", body()));
    const auto loops = sent_of<commands::cmd::SetLoopRegion>();
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_TRUE(loops[0].enabled);
    EXPECT_FALSE(loops[1].enabled);
    EXPECT_EQ(loops[1].end_beats, 4);
}

// Nothing records the launcher into the arrangement: the switch neither lights up nor claims to,
// and its hover text says that it is not available.
TEST_F(ArrangementToolbar, RecordToArrangementShowsItselfUnavailable) {
    frame();
    ASSERT_NE(widget("record_to_arrangement"), nullptr);
    (void)ui.click("record_to_arrangement", body());
    frame();
    EXPECT_FALSE(state.record_to_arrangement);
    EXPECT_FALSE(ui.has_colour(ui::rgb(220, 40, 40))) << "drawn as switched on";
    ui.move_pointer(centre_of("record_to_arrangement"));
    frame();
    frame();
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active);
}

// The groups of the row stand apart by the toolkit's own upright separator, as tall as the
// buttons beside it, between the last tool and "Snap" and between the grid box and the zoom.
TEST_F(ArrangementToolbar, GroupsArePartedByUprightSeparators) {
    frame();
    const ImU32 line = ImGui::GetColorU32(ImGuiCol_Separator);
    const struct {
        const char* left;
        const char* right;
    } gaps[] = {{"Range", "Snap"}, {"grid", "Zoom out"}};
    for (const auto& g : gaps) {
        SCOPED_TRACE(g.left);
        const auto* a = widget(g.left);
        const auto* b = widget(g.right);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const auto ink = ui.ink(line, ImVec2(a->max.x, a->min.y - 4), ImVec2(b->min.x, a->max.y + 4));
        ASSERT_TRUE(ink.any) << "no separator between the two";
        EXPECT_GE(ink.drawn_max.y - ink.drawn_min.y, 0.6f * (a->max.y - a->min.y)) << "as tall as the buttons";
        EXPECT_LE(ink.drawn_max.x - ink.drawn_min.x, 2.0f) << "an upright line";
    }
}

TEST_F(ArrangementToolbar, TheTempoFieldStopsAt20And300AndLeavesOneRequestPerChange) {
    frame();
    const ImVec2 field = centre_of("bpm");
    for (float dx : {2000.0f, -4000.0f}) {
        ui.move_pointer(field);
        frame();
        ui.press(true);
        frame();
        int requests = 0;
        for (int i = 1; i <= 4; ++i) {
            ui.move_pointer(ImVec2(field.x + dx * static_cast<float>(i) / 4, field.y));
            frame();
            if (!state.pending_tempo_change) continue;  // at the limit nothing changes
            ++requests;
            bpm = state.pending_tempo_change->second;  // what the central area does
            state.pending_tempo_change.reset();
        }
        EXPECT_GE(requests, 1);
        ui.press(false);
        frame();
        EXPECT_FLOAT_EQ(bpm, dx > 0 ? 300 : 20);
        frames(30);  // so the next press is no double click, which would type the value
    }
    const auto sets = sent_of<commands::cmd::SetBpm>();
    ASSERT_FALSE(sets.empty());
    EXPECT_FLOAT_EQ(sets.back().bpm, 20);
}

}  // namespace
}  // namespace plix::arrangement::test
