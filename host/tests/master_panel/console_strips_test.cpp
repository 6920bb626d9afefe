// The console's strip pane: the header row and its strip options, the widths of the track area,
// the track strip's buttons, sends, pan and inserts with their commands and undo records, the
// return-bus strips and the master strip, and the strips on the docked console's ground.

#include "master_fixture.hpp"

#include <filesystem>

#include "app/loudness_readouts.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
#include "master_panel/console_ground.hpp"
#include "master_panel/console_strips.hpp"
#include "mixbus/meters.hpp"
#include "devices/add_fx_menu.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <variant>

namespace plix::master_panel::test {
namespace {

namespace cmd = commands::cmd;
using namespace console;

class ConsoleStrips : public MasterFixture {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            project::TrackState t;
            t.id = Uuid::new_v4();
            t.data.name = fmt::format("Track {}", i + 1);
            t.data.volume = 0.8f;
            document.state.tracks.push_back(std::move(t));
        }
        document.state.return_buses.resize(2);
        document.state.return_buses[0].name = "Verb";
        document.state.return_buses[1].name = "Echo";
    }
    std::function<void()> pane() {
        return in_window([this] { strips_pane(ctx(), &meters, requests); }, ImVec2(1400, 700));
    }
    // The pane in a window without a fill of its own, over a ground that takes frames of
    // `cleared`: the frames that stood on it.
    std::vector<GroundHole> on_ground(ImU32 cleared) {
        std::vector<GroundHole> holes;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 700));
            ImGui::Begin("strips", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            ConsoleGround ground(IM_COL32(24, 26, 30, 255), cleared);
            strips_pane(ctx(), &meters, requests);
            ground.paint(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), ImVec2(1400, 700));
            holes = ground.holes();
            ImGui::End();
        });
        return holes;
    }
    mixbus::MeterTable meters;
    StripRequests requests;
};

TEST(ConsoleStripWidths, TheTrackAreaLeavesRoomForTheReturnAndMasterStrips) {
    EXPECT_FLOAT_EQ(track_area_width(1000, narrow_strip, 3), 718);
    EXPECT_FLOAT_EQ(track_area_width(300, wide_strip, 0), 180);
    EXPECT_FLOAT_EQ(track_area_width(100, wide_strip, 4), 120) << "never below its minimum";
}

TEST(ConsoleStripElements, ReadOutsAndPanLabels) {
    EXPECT_EQ(db_text(0.0f), "+0.0 dB");
    EXPECT_EQ(db_text(-2.94f), "-2.9 dB");
    EXPECT_EQ(db_text(-120.0f), "-\u221e");
    EXPECT_EQ(db_text(-144.0f), "-\u221e");
    EXPECT_EQ(pan_label(0.015f), "C");
    EXPECT_EQ(pan_label(-0.5f), "L 50");
    EXPECT_EQ(pan_label(1.0f), "R100");
    EXPECT_EQ(pan_label(0.256f), "R 25");
}

// Every section label of every strip stands out from the strip it is drawn on, 4.5:1 at least:
// the ink of its glyphs against the last opaque fill drawn under their middle before them.
TEST_F(ConsoleStrips, SectionLabelsStandOutFromTheStripsTheyAreDrawnOn) {
    document.state.master_console.strip_show_trim = true;
    ui.frame(pane());
    ui.frame(pane());
    int checked = 0;
    for (const auto& w : ui.window().widgets.this_frame()) {
        if (w.label != "SENDS" && w.label != "TRIM" && w.label != "PAN" && w.label != "METER" && w.label != "INSERTS") continue;
        for (const auto& g : glyphs_on_ground(ui, w.min, w.max)) {
            ASSERT_TRUE(g.ground) << w.label;
            EXPECT_GE(contrast(g.ink, *g.ground), 4.5) << w.label << " at " << w.min.x << ", " << w.min.y;
        }
        ++checked;
    }
    EXPECT_GE(checked, 10) << "the labels of every strip were found";
}

TEST_F(ConsoleStrips, EveryTrackReturnBusAndTheMasterHaveAStrip) {
    ui.frame(pane());
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(drawn(fmt::format("track fader {}", t))) << t;
    EXPECT_TRUE(drawn("return_strip_add_fx_0"));
    EXPECT_TRUE(drawn("return_strip_add_fx_1"));
    EXPECT_TRUE(drawn("master fader"));
    EXPECT_TRUE(drawn("MASTER"));
    EXPECT_TRUE(drawn("Verb"));
    EXPECT_TRUE(drawn("+0.0 dB")) << "the return buses at unity";
}

TEST_F(ConsoleStrips, OnTheConsolesGroundEveryStripStandsOnItAndFillsOnlyWhereTheHeaderReachesBeneathIt) {
    constexpr ImU32 strip_fill = IM_COL32(16, 17, 20, 255);
    const auto holes = on_ground(strip_fill);
    ASSERT_EQ(holes.size(), 3u + 2u + 1u) << "three tracks, two return buses and the master";
    float top = 1e9f;
    for (const GroundHole& h : holes) {
        EXPECT_GT(h.max.x - h.min.x, 40) << "a strip's frame";
        EXPECT_GT(h.max.y - h.min.y, 200);
        top = std::min(top, h.min.y);
    }
    for (const auto& t : ui.triangles()) {
        if (t.colour != strip_fill) continue;
        for (ImVec2 p : {t.a, t.b, t.c}) EXPECT_LT(p.y, top + 12) << "a strip's fill below its top band";
    }

    EXPECT_TRUE(on_ground(IM_COL32(1, 2, 3, 255)).empty()) << "over another colour each strip fills itself";
    EXPECT_TRUE(ui.has_fill(strip_fill, ImVec2(0, top), ImVec2(1400, 700)));
}

// The header's "CONSOLE" and "TRIM" are strong text; "CHAIN" is not.
TEST_F(ConsoleStrips, TheHeaderNamesTheConsoleAndTheTrimRowInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    ui.frame(pane());
    ui.frame(pane());
    const ImFont* strong = ui.shared().fonts.font(10, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(10);
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    ASSERT_GT(width(strong, "CONSOLE"), width(regular, "CONSOLE") + 1);
    const struct {
        const char* widget;
        const char* text;
        float padding;  // the button's text inset on both sides
        bool strong;
    } cases[] = {{"CONSOLE", "CONSOLE", 0, true}, {"strip trim", "TRIM", 4, true}};
    for (const auto& c : cases) {
        const auto* w = ui.window().widgets.find(c.widget);
        ASSERT_NE(w, nullptr) << c.widget;
        EXPECT_NEAR(w->max.x - w->min.x, width(c.strong ? strong : regular, c.text) + c.padding, 1.0f) << c.widget;
    }
}

// The master strip's title, a return bus's name, the section headings and every strip's volume
// read-out are strong text. A bus name too long for its strip is cut with an ellipsis.
TEST_F(ConsoleStrips, TitlesNamesAndVolumeReadOutsAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    document.state.master_volume = 1.5f;           // "+3.5 dB"
    document.state.return_buses[0].volume = 0.5f;  // "-6.0 dB"
    document.state.return_buses[1].name = "Echo chamber with a very long name";
    ui.frame(pane());
    ui.frame(pane());
    const auto width = [](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t.c_str()).x; };
    const struct {
        const char* text;
        float size;
    } cases[] = {{"MASTER", 11}, {"Verb", 11}, {"+3.5 dB", 10}, {"-6.0 dB", 10}, {"-1.9 dB", 10},
                 {"METER", 9},   {"INSERTS", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ImFont* strong = ui.shared().fonts.font(c.size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(c.size);
        ASSERT_GT(std::fabs(width(strong, c.text) - width(regular, c.text)), 0.5f);
        const auto* w = ui.window().widgets.find(c.text);
        ASSERT_NE(w, nullptr);
        const float drawn_width = w->max.x - w->min.x;
        EXPECT_LT(std::fabs(drawn_width - width(strong, c.text)), std::fabs(drawn_width - width(regular, c.text)));
    }
    EXPECT_EQ(ui.window().widgets.find("Echo chamber with a very long name"), nullptr);
    bool cut = false;
    for (const auto& w : ui.window().widgets.last_frame())
        cut |= w.label.rfind("Echo", 0) == 0 && w.label.size() >= 3 && w.label.substr(w.label.size() - 3) == "\u2026";
    EXPECT_TRUE(cut) << "the long name ends in an ellipsis";
}

// A track's name and its insert names are strong text too: the ink of their glyphs spans the
// strong face's width of the text, not the regular one's.
TEST_F(ConsoleStrips, TrackAndInsertNamesAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    document.state.tracks[0].data.name = "Mmmm";
    document.state.tracks[0].data.fx_slots = {named_slot("MWMW")};
    ui.frame(pane());
    ui.frame(pane());
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    const struct {
        const char* widget;
        const char* text;
        float size;
        ImU32 ink;
    } cases[] = {{"track name 0", "Mmmm", 11, IM_COL32(235, 235, 240, 255)},
                 {"track insert 0 0 name", "MWMW", 10, IM_COL32(255, 255, 255, 255)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        const auto* w = ui.window().widgets.find(c.widget);
        ASSERT_NE(w, nullptr);
        float lo = 1e9f, hi = -1e9f;
        for (const auto& t : ui.triangles()) {
            if (t.colour != c.ink || !t.uniform) continue;
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            if (centre.x < w->min.x || centre.x > w->max.x || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2 v : {t.a, t.b, t.c}) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
        }
        ASSERT_LT(lo, hi) << "the name is drawn";
        const float strong = width(ui.shared().fonts.font(c.size, ui::FontFamily::Bold), c.text);
        const float regular = width(ui.shared().fonts.font(c.size), c.text);
        ASSERT_GT(strong - regular, 2.0f);
        EXPECT_LT(std::fabs((hi - lo) - strong), std::fabs((hi - lo) - regular)) << "ink " << hi - lo;
    }
}

// Every strip's add-effect box reads "+ Add FX" in strong text of its accent: the ink of that
// colour inside the box spans the strong face's width of the text.
TEST_F(ConsoleStrips, TheAddEffectBoxesReadInStrongTextOfTheirAccent) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    ui.frame(pane());
    ui.frame(pane());
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    const float strong = width(ui.shared().fonts.font(10, ui::FontFamily::Bold), "+ Add FX");
    const float regular = width(ui.shared().fonts.font(10), "+ Add FX");
    // The height of the text's tallest glyph, "d", at a size.
    const auto tall = [&](float size) {
        const ImFont* f = ui.shared().fonts.font(size, ui::FontFamily::Bold);
        const ImFontGlyph* g = f->FindGlyph('d');
        return (g->Y1 - g->Y0) * size / f->FontSize;
    };
    const struct {
        const char* widget;
        ImU32 ink;
    } cases[] = {{"track_strip_add_fx_0", IM_COL32(76, 217, 100, 255)},
                 {"return_strip_add_fx_0", IM_COL32(90, 150, 255, 255)},
                 {"master_strip_add_fx", IM_COL32(76, 217, 100, 255)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        const auto* w = ui.window().widgets.find(c.widget);
        ASSERT_NE(w, nullptr);
        float lo = 1e9f, hi = -1e9f, top = 1e9f, foot = -1e9f;
        for (const auto& t : ui.triangles()) {
            if (t.colour != c.ink || !t.uniform) continue;
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // The box's arrow, a square at its right end, is no part of the text.
            const float arrow = w->max.y - w->min.y;
            if (centre.x < w->min.x || centre.x > w->max.x - arrow || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2 v : {t.a, t.b, t.c})
                lo = std::min(lo, v.x), hi = std::max(hi, v.x), top = std::min(top, v.y), foot = std::max(foot, v.y);
        }
        ASSERT_LT(lo, hi) << "the text is drawn";
        EXPECT_LT(std::fabs((foot - top) - tall(10)), std::fabs((foot - top) - tall(ImGui::GetFontSize()))) << "at 10 points";
        EXPECT_LT(std::fabs((hi - lo) - strong), std::fabs((hi - lo) - regular)) << "ink " << hi - lo;
    }
}

// The add-effect frame of a return strip is outlined in blue at alpha 150, a track's in green at
// alpha 120.
TEST_F(ConsoleStrips, TheAddEffectFramesAreOutlinedInTheirAccent) {
    ui.frame(pane());
    const struct {
        const char* widget;
        ImU32 outline;
    } cases[] = {{"return_strip_add_fx_0", IM_COL32(90, 150, 255, 150)}, {"track_strip_add_fx_0", IM_COL32(76, 217, 100, 120)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        const auto* w = ui.window().widgets.find(c.widget);
        ASSERT_NE(w, nullptr);
        int around = 0;
        for (const auto& t : ui.triangles()) {
            if (t.colour != c.outline) continue;
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            around += centre.x >= w->min.x - 6 && centre.x <= w->max.x + 6 && centre.y >= w->min.y - 4 && centre.y <= w->max.y + 4;
        }
        EXPECT_GT(around, 0);
    }
}

TEST_F(ConsoleStrips, NarrowStripsShowTheirEffectCountsInsteadOfInsertRows) {
    document.state.return_buses[0].fx = {named_slot("EQ"), named_slot("Delay", true), named_slot("Reverb")};
    document.state.tracks[1].data.fx_slots = {named_slot("Chorus")};
    ASSERT_TRUE(ui.click("strip width", pane()));
    EXPECT_TRUE(document.state.master_console.strip_narrow);
    ui.frame(pane());
    EXPECT_TRUE(drawn("FX 2/3"));
    EXPECT_TRUE(drawn("FX 1/1"));
    EXPECT_FALSE(drawn("return insert 0 0 name"));
    EXPECT_FALSE(drawn("track insert 1 0 name"));
    EXPECT_FALSE(drawn("solo 0")) << "narrow strips keep only mute";
    EXPECT_TRUE(drawn("mute 0"));
    ASSERT_TRUE(ui.click("strip width", pane()));
    ui.frame(pane());
    EXPECT_TRUE(drawn("return insert 0 1 name"));
    EXPECT_TRUE(drawn("track insert 1 0 name"));
}

// Mute and solo are edits the document makes, each a step of the history that undo takes back
// with its command; arm is no saved field and no step.
TEST_F(ConsoleStrips, MuteAndSoloAreUndoableWhileArmIsNot) {
    ASSERT_TRUE(ui.click("mute 1", pane()));
    ASSERT_TRUE(ui.click("solo 2", pane()));
    ASSERT_TRUE(ui.click("arm 0", pane()));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_TRUE(document.state.tracks[2].data.solo);
    EXPECT_TRUE(document.state.tracks[0].data.record_armed);
    auto all = sent();
    auto mutes = sent_of<cmd::SetTrackMute>(all);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0]->track, 1u);
    EXPECT_TRUE(mutes[0]->muted);
    auto solos = sent_of<cmd::SetTrackSolo>(all);
    ASSERT_EQ(solos.size(), 1u);
    EXPECT_EQ(solos[0]->track, 2u);
    EXPECT_EQ(sent_of<cmd::SetTrackRecordArm>(all).size(), 0u);
    EXPECT_TRUE(document.pending_undo.empty()) << "the steps wait for no frame";
    ASSERT_EQ(document.history.undo_count(), 2u) << "the mute and the solo, not the arm";

    auto target = edit_target();
    ASSERT_TRUE(document.history.undo(target));
    EXPECT_FALSE(document.state.tracks[2].data.solo);
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    ASSERT_TRUE(document.history.undo(target));
    EXPECT_FALSE(document.state.tracks[1].data.mute) << "the state before the click";
    EXPECT_TRUE(document.state.tracks[0].data.record_armed);
    all = sent();
    solos = sent_of<cmd::SetTrackSolo>(all);
    mutes = sent_of<cmd::SetTrackMute>(all);
    ASSERT_EQ(solos.size(), 1u);
    EXPECT_EQ(solos[0]->track, 2u);
    EXPECT_FALSE(solos[0]->solo);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0]->track, 1u);
    EXPECT_FALSE(mutes[0]->muted);
}

TEST_F(ConsoleStrips, SendsGrowWithTheReturnBusesAndTheirPreButtonSwitches) {
    document.state.return_buses.resize(4);
    ui.frame(pane());
    EXPECT_EQ(document.state.tracks[0].data.send_levels, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(document.state.tracks[0].data.send_pre_fader, (std::vector<bool>{false, false, false, false}));
    ASSERT_TRUE(ui.click("send pre 0 3", pane()));
    EXPECT_TRUE(document.state.tracks[0].data.send_pre_fader[3]);
    auto all = sent();
    auto pre = sent_of<cmd::SetTrackSendPreFader>(all);
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(pre[0]->track, 0u);
    EXPECT_EQ(pre[0]->return_bus, 3u);
    EXPECT_TRUE(pre[0]->pre_fader);
}

TEST_F(ConsoleStrips, RemovingAnInsertTellsTheEngineAndTheReferencesOfItsChain) {
    document.state.master_fx = {named_slot("EQ"), named_slot("Compressor"), named_slot("Limiter")};
    document.state.tracks[2].data.fx_slots = {named_slot("Delay")};
    // The master's modulator drives the Limiter; the track's belongs to its Delay.
    model::LiveModTarget limiter;
    limiter.kind = model::LiveModTarget::Kind::MasterFxParam;
    limiter.slot_index = 2;
    model::LiveModulator to_limiter;
    to_limiter.id = Uuid::new_v4();
    to_limiter.routings = {{limiter, 0.5f, true}};
    document.state.master_modulators = {to_limiter};
    model::LiveModulator of_delay;
    of_delay.id = Uuid::new_v4();
    of_delay.owner = model::OwnerFx{0};
    document.state.tracks[2].modulators = {of_delay};
    ASSERT_TRUE(ui.click("master insert 1 remove", pane()));
    ASSERT_TRUE(ui.click("track insert 2 0 remove", pane()));
    ASSERT_EQ(document.state.master_fx.size(), 2u);
    EXPECT_EQ(document.state.master_fx[1].fx_type, "Limiter");
    EXPECT_TRUE(document.state.tracks[2].data.fx_slots.empty());
    auto all = sent();
    auto master = sent_of<cmd::RemoveMasterEffect>(all);
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0]->slot, 1u);
    auto track = sent_of<cmd::RemoveTrackEffect>(all);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0]->track, 2u);
    // The references follow at once, as the engine's chains moved them.
    ASSERT_EQ(document.state.master_modulators.at(0).routings.size(), 1u);
    EXPECT_EQ(document.state.master_modulators[0].routings[0].target.slot_index, 1u) << "the Limiter stands second now";
    EXPECT_TRUE(document.state.tracks[2].modulators.empty()) << "the Delay's modulator went with it";
    EXPECT_TRUE(notices().empty()) << "nothing is left for the frame to renumber again";
}

TEST_F(ConsoleStrips, AnInsertNameOrAnAddedEffectAsksForItsChainInTheDeviceView) {
    document.state.return_buses[1].fx = {named_slot("Reverb")};
    ASSERT_TRUE(ui.click("return insert 1 0 name", pane()));
    EXPECT_EQ(requests.return_bus, 1u);
    answer_requests(ctx(), requests);
    EXPECT_EQ(panels.device_focus, 2u);
    requests = {};
    ASSERT_TRUE(ui.click("track_strip_add_fx_1", pane()));
    ui.frame(pane());  // a combo's list takes its place in the frame after it opened
    ASSERT_TRUE(ui.click("Saturator", pane()));
    ASSERT_EQ(document.state.tracks[1].data.fx_slots.size(), 1u);
    EXPECT_EQ(requests.track_device_request, 1u);
    auto all = sent();
    EXPECT_EQ(sent_of<cmd::AddTrackEffect>(all).size(), 1u);
    answer_requests(ctx(), requests);
    EXPECT_EQ(document.state.selected_track, 1u);
    EXPECT_EQ(panels.device_focus, 0u);
    EXPECT_TRUE(panels.bottom_panel_open);
}

TEST_F(ConsoleStrips, EscapeEndsARenameAndKeepsTheOldName) {
    console.rename_track = 0;
    console.rename_buffer = "Renamed";
    ui.key(SDLK_ESCAPE);
    ui.frame(pane());
    EXPECT_FALSE(console.rename_track);
    EXPECT_TRUE(console.rename_buffer.empty());
    EXPECT_EQ(document.state.tracks[0].data.name, "Track 1");
}

TEST_F(ConsoleStrips, TheMasterStripReadsItsMetersAndItsKScaleLine) {
    document.state.return_buses.clear();  // their strips are drawn in blue
    meters.master.peak_left = 0.72f;
    meters.master.rms_left = 0.3f;
    document.state.master_volume = 1.0f;
    ui.frame(pane());
    EXPECT_TRUE(drawn("-2.9 dB"));
    EXPECT_TRUE(drawn("+0.0 dB"));
    EXPECT_TRUE(ui.has_colour(IM_COL32(255, 59, 48, 255)));
    EXPECT_FALSE(ui.has_colour(IM_COL32(90, 150, 255, 255))) << "no K-scale line while the scale is off";
    document.state.master_console.k_system = 1;
    ui.frame(pane());
    EXPECT_TRUE(ui.has_colour(IM_COL32(90, 150, 255, 255)));
}

// A drag of a track's pan or fader over many frames is one undo record, of the value at the press.
TEST_F(ConsoleStrips, ADragOfATracksPanOrFaderIsOneUndoRecordOfTheValueBeforeIt) {
    auto& track = document.state.tracks[0].data;
    const struct {
        const char* control;
        ImVec2 step;
        float* value;
    } cases[] = {{"pan 0", ImVec2(5, 0), &track.pan}, {"track fader 0", ImVec2(0, 5), &track.volume}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        document.pending_undo.clear();
        const float start = *c.value;
        ui.frame(pane());
        const auto* w = ui.window().widgets.find(c.control);
        ASSERT_NE(w, nullptr);
        ImVec2 p = w->center();
        ui.move_pointer(p);
        ui.frame(pane());
        ui.press(true);
        ui.frame(pane());
        for (int i = 0; i < 8; ++i) {
            p = ImVec2(p.x + c.step.x, p.y + c.step.y);
            ui.move_pointer(p);
            ui.frame(pane());
        }
        ui.press(false);
        ui.frame(pane());
        ui.frame(pane());
        ASSERT_NE(*c.value, start) << "the drag moved the value";
        ASSERT_EQ(document.pending_undo.size(), 1u) << "one record for the whole drag";
        const auto* entry = std::get_if<document::action::RecordChange>(&document.pending_undo[0]);
        ASSERT_NE(entry, nullptr) << "a record of another kind";
        if (entry->before.pan) EXPECT_EQ(*entry->before.pan, start);
        else if (entry->before.volume) EXPECT_EQ(*entry->before.volume, start);
        else ADD_FAILURE() << "a record of another field";
    }
}

// A drag on the master fader from its grab: without Shift the value follows the pointer; with
// Shift it moves a tenth as far, and holds where it got to while the pointer rests, so that a
// value between two pixels' worth can be reached. Each change is sent to the engine.
TEST_F(ConsoleStrips, AShiftDragMovesTheFaderATenthAsFar) {
    struct Case {
        bool shift;
        float moved;      // of a plain drag's distance
        float tolerance;  // a plain drag lands on the pixel under the pointer
    };
    for (const Case c : {Case{false, 1.0f, 0.02f}, Case{true, 0.1f, 1e-4f}}) {
        SCOPED_TRACE(c.shift ? "shift" : "plain");
        document.state.master_volume = 1.0f;
        ui.frame(pane());
        const auto* w = ui.window().widgets.find("master fader");
        ASSERT_NE(w, nullptr);
        // The toolkit's slider: 2 points of padding at each end and a grab of its minimum size.
        const float usable = (w->max.y - w->min.y) - 4.0f - ImGui::GetStyle().GrabMinSize;
        const float top = w->min.y + 2.0f + ImGui::GetStyle().GrabMinSize / 2;
        const ImVec2 grab((w->min.x + w->max.x) / 2, top + usable * (1.0f - 1.0f / 1.5f));
        ImGui::GetIO().KeyShift = c.shift;
        ui.move_pointer(grab);
        ui.frame(pane());
        ui.press(true);
        ui.frame(pane());
        for (int step = 1; step <= 6; ++step) {
            ui.move_pointer(ImVec2(grab.x, grab.y + 10.0f * static_cast<float>(step)));
            ui.frame(pane());
        }
        for (int rest = 0; rest < 3; ++rest) ui.frame(pane());
        ui.press(false);
        ui.frame(pane());
        ImGui::GetIO().KeyShift = false;
        EXPECT_NEAR(document.state.master_volume, 1.0f - c.moved * 60.0f * 1.5f / usable, c.tolerance);
        auto all = sent();
        const auto volumes = sent_of<cmd::SetMasterVolume>(all);
        ASSERT_FALSE(volumes.empty());
        EXPECT_FLOAT_EQ(volumes.back()->volume, document.state.master_volume);
    }
}

// The console in a window of the detached console's first size, 1100 x 700, leaves its strip row
// 120 points, shorter than a strip: the wheel over the master strip scrolls the row until the
// master fader and the inserts under it are in view.
TEST_F(ConsoleStrips, InAShortWindowTheStripRowScrollsToTheMasterFader) {
    struct Strips final : app::MasterConsoleSections {
        Strips(const app::MasterPanelContext& app, mixbus::MeterTable& meters) : app(app), meters(meters) {}
        void header(const app::LoudnessReading&, app::MasterConsoleState&, app::ConsoleLayoutFlags&) override {}
        void analyzer_row(const app::ConsoleRowInputs&, float) override {}
        void strip_row(const app::ConsoleRowInputs&) override {
            bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
            StripRequests requests;
            strips_pane(app, &meters, requests);
        }
        void bottom_row(const app::ConsoleRowInputs&, float) override {}
        const app::MasterPanelContext& app;
        mixbus::MeterTable& meters;
        float bottom = 0;  // of the strip row on the display
    };
    document.state.master_fx = {named_slot("Compressor"), named_slot("Limiter")};
    const auto c = ctx();
    Strips sections(c, meters);
    const ImVec2 size(1100, 700);
    const auto console = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("short_console", nullptr, ImGuiWindowFlags_NoDecoration);
        app::ConsoleRowInputs in;
        in.console = &this->console;
        bool expanded = true, returns = false, browser = false;
        std::optional<app::PanelLayout> saved;
        app::ConsoleLayoutFlags flags{expanded, saved, returns, browser};
        app::loudness_readouts(in, flags, sections);
        ImGui::End();
    };
    ui::test::HeadlessUi small(size);
    const auto master_insert_bottom = [&] {
        const auto* w = small.window().widgets.find("master insert 1 name");
        return w ? w->max.y : 0.0f;
    };
    small.frame(console);
    small.frame(console);
    ASSERT_GT(master_insert_bottom(), sections.bottom) << "the strips stand taller than their row";
    const auto* master = small.window().widgets.find("MASTER");
    ASSERT_NE(master, nullptr);
    small.move_pointer(master->center());
    small.frame(console);
    for (int i = 0; i < 20; ++i) {
        ImGui::SetCurrentContext(small.window().imgui());
        ImGui::GetIO().MouseWheel = -1.0f;
        small.frame(console);
    }
    const auto* fader = small.window().widgets.find("master fader");
    ASSERT_NE(fader, nullptr);
    EXPECT_LE(master_insert_bottom(), sections.bottom) << "the inserts under the fader came into view";
    EXPECT_LE(fader->max.y, sections.bottom);
}

}  // namespace
}  // namespace plix::master_panel::test
