// The drum synthesizer's editor host, driven with a stand-in page: the state kept per track, the
// pattern following the selected clip, a queued pattern surviving its frame, the macro lists, the
// map exchange around the page and the zoom the page draws at.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// What the stand-in page saw, and what it does to the state.
struct PageLog {
    int calls = 0;
    float zoom = 0;
    ImU32 accent = 0;
    std::array<ImU32, 6> colours{};
    std::map<std::uint32_t, float> overrides_seen;
    std::optional<std::uint64_t> selected_clip;
    std::function<void(synth_panels::zirka_ui::PageContext&)> action;
};
PageLog page_log;

void stand_in_page(synth_panels::zirka_ui::PageContext& ctx) {
    ++page_log.calls;
    page_log.zoom = ctx.zoom;
    page_log.accent = ctx.accent;
    page_log.colours = ctx.colours;
    page_log.overrides_seen = ctx.overrides;
    page_log.selected_clip = ctx.selected_clip;
    if (page_log.action) page_log.action(ctx);
}

// A pattern told apart by one triggered step on channel `channel`.
zirkan::Pattern marked(std::size_t channel, std::size_t step = 0) {
    auto p = zirkan::Pattern::make_default();
    p.channels[channel].steps[step].trigger = true;
    return p;
}

project::ClipState clip_with(const std::optional<zirkan::Pattern>& p) {
    auto c = model::Clip::make_default();
    if (p) c.zirka_pattern_bytes = zirkan::encode_zirka_pattern(*p);
    return {std::move(c), nullptr};
}

std::optional<zirkan::Pattern> pattern_of(const project::ClipState& slot) {
    const model::Clip& c = slot.clip;
    if (!c.zirka_pattern_bytes) return std::nullopt;
    auto d = zirkan::decode_pattern_channels(*c.zirka_pattern_bytes);
    if (!d) return std::nullopt;
    return *d;
}

class DrumHost : public ::testing::Test {
protected:
    void SetUp() override {
        page_log = PageLog{};
        previous_ = synth_panels::zirka_ui::install_main_page(stand_in_page);
        descriptors.push_back({0, 0, 1, 0.5});
    }
    void TearDown() override { synth_panels::zirka_ui::install_main_page(previous_); }

    std::function<void()> body() {
        return [this] {
            in_window([&] {
                const std::string uri = "builtin://zirka";
                InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}};
                args.track_id = track_id;
                ZirkaHostInputs in{&clips, selected, &macros, &pending};
                args.drum_host = &in;
                instrument_panel(args);
            });
        };
    }
    // The patterns the engine was sent, in order.
    std::vector<zirkan::Pattern> patterns_sent() {
        std::vector<zirkan::Pattern> out;
        for (auto& c : ch.sent())
            if (auto* p = c.get_if<commands::cmd::SetDrumSynthPattern>()) {
                EXPECT_EQ(p->track, track);
                EXPECT_TRUE(p->encoded.has_value()) << "the encoding is made before the audio thread";
                out.push_back(*p->pattern);
            }
        return out;
    }
    ZirkaEditorState& state() { return *zirka_editor_state(track_id); }

    HeadlessUi ui{ImVec2(800, 600)};
    RecordingChannel ch;
    std::uint64_t track = 5;
    Uuid track_id = Uuid::new_v4();
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    std::vector<project::ClipState> clips;
    std::optional<std::uint64_t> selected;
    std::vector<model::MacroAssignment> macros;
    std::optional<zirkan::Pattern> pending;
    bool detached = false;
    float zoom = 1.0f;

private:
    synth_panels::zirka_ui::MainPage previous_ = nullptr;
};

TEST_F(DrumHost, FirstShowLoadsTheSelectedClipsPatternOnceAndHandsThePageItsPalette) {
    clips = {clip_with(marked(0)), clip_with(std::nullopt), clip_with(marked(2))};
    selected = 2;
    ui.frame(body());
    ASSERT_NE(zirka_editor_state(track_id), nullptr);
    EXPECT_EQ(state().last_selected_clip, std::optional<std::uint64_t>(2));
    EXPECT_EQ(state().pattern, marked(2));
    const auto sent = patterns_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], marked(2));
    ui.frame(body());
    ui.frame(body());
    EXPECT_TRUE(patterns_sent().empty()) << "the clip stays selected";
    EXPECT_EQ(page_log.calls, 3);
    EXPECT_EQ(page_log.accent, IM_COL32(0x50, 0xc8, 0x78, 255));
    EXPECT_EQ(page_log.colours[0], IM_COL32(0xb4, 0x78, 0xff, 255));
    EXPECT_EQ(page_log.colours[5], IM_COL32(0xff, 0xdc, 0x64, 255));
    EXPECT_EQ(page_log.selected_clip, std::optional<std::uint64_t>(2));
    EXPECT_EQ(zirka_editor_state(Uuid::new_v4()), nullptr) << "one state per track";
    // The track moved: drawn at its new place, its editor goes on from the state it had.
    state().channel = 6;
    track = 1;
    ui.frame(body());
    EXPECT_EQ(state().channel, 6u);
    EXPECT_TRUE(patterns_sent().empty()) << "not shown anew, so the clip's pattern is not loaded again";
}

TEST_F(DrumHost, MovingTheSelectionStoresTheEditedPatternAndLoadsTheNewClips) {
    const zirkan::Pattern edited = marked(7, 9);
    struct Case {
        std::optional<std::uint64_t> next;
        bool loads;  // the next clip's pattern is loaded and sent
    } cases[] = {
        {0, true},              // a clip with a pattern
        {1, false},             // a clip without one keeps the edited pattern in the editor
        {9, false},             // beyond the clip list
        {std::nullopt, false},  // deselected
    };
    for (const auto& c : cases) {
        clips = {clip_with(marked(0)), clip_with(std::nullopt), clip_with(marked(2))};
        selected = 2;
        ui.frame(body());
        (void)ch.sent();
        state().pattern = edited;  // what the page edited on clip 2
        selected = c.next;
        ui.frame(body());
        EXPECT_EQ(pattern_of(clips[2]), std::optional<zirkan::Pattern>(edited)) << "written back to clip 2";
        const auto sent = patterns_sent();
        EXPECT_EQ(sent.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(state().pattern, c.loads ? marked(0) : edited);
        EXPECT_EQ(state().last_selected_clip, c.next);
        selected = 2;  // back to the start for the next case
        ui.frame(body());
    }
    // Clips deleted under the editor: the stale index is not written.
    clips = {clip_with(marked(0)), clip_with(std::nullopt), clip_with(marked(2))};
    selected = 2;
    ui.frame(body());
    clips.resize(1);
    selected = 0;
    ui.frame(body());
    EXPECT_EQ(clips.size(), 1u);
    EXPECT_EQ(state().pattern, marked(0));
}

// The selected clip's pattern put back under the editor (an undo, a redo) is what the editor shows
// next; what put it back told the engine.
TEST_F(DrumHost, AClipsPatternPutBackUnderTheEditorIsShown) {
    clips = {clip_with(marked(0)), clip_with(marked(2))};
    selected = 1;
    ui.frame(body());
    (void)ch.sent();
    clips[1] = clip_with(marked(5, 4));
    ui.frame(body());
    EXPECT_EQ(state().pattern, marked(5, 4));
    EXPECT_TRUE(patterns_sent().empty());
    selected = 0;
    ui.frame(body());
    EXPECT_EQ(pattern_of(clips[1]), std::optional<zirkan::Pattern>(marked(5, 4))) << "not written over on leaving it";
    EXPECT_EQ(state().pattern, marked(0));
}

// A pattern given to the editor (a new instrument, a loaded project) becomes the selected clip's:
// it is sent once and neither the state nor the engine goes back to the clip's old pattern.
TEST_F(DrumHost, APendingPatternSurvivesItsFrameAndBecomesTheSelectedClips) {
    clips = {clip_with(marked(0)), clip_with(std::nullopt), clip_with(marked(2))};
    selected = 2;
    ui.frame(body());
    (void)ch.sent();
    state().macro_lists[0].push_back({"old", 1, 0, 1, false});
    pending = marked(4, 3);
    ui.frame(body());
    EXPECT_FALSE(pending.has_value()) << "taken";
    const auto sent = patterns_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], marked(4, 3));
    EXPECT_EQ(state().pattern, marked(4, 3));
    EXPECT_EQ(pattern_of(clips[2]), std::optional<zirkan::Pattern>(marked(4, 3)));
    EXPECT_TRUE(state().macro_lists[0].empty()) << "the state started over from the default";
    ui.frame(body());
    EXPECT_TRUE(patterns_sent().empty());
    EXPECT_EQ(state().pattern, marked(4, 3));
    selected = 0;
    ui.frame(body());
    EXPECT_EQ(pattern_of(clips[2]), std::optional<zirkan::Pattern>(marked(4, 3)));

    // With nothing selected the pattern is only the editor's and the engine's.
    selected.reset();
    ui.frame(body());
    (void)ch.sent();
    pending = marked(6);
    ui.frame(body());
    EXPECT_EQ(patterns_sent().size(), 1u);
    EXPECT_EQ(state().pattern, marked(6));
    EXPECT_EQ(state().last_selected_clip, std::nullopt);
}

TEST_F(DrumHost, MacroListsTakeTenPerChannelOfTheFirstEightChannels) {
    for (std::uint32_t i = 0; i < 12; ++i) macros.push_back({3, i, "M" + std::to_string(i), 0.0f, 1.0f, i == 1});
    macros.push_back({9, 50, "far", 0, 1, false});
    macros.push_back({7, 60, "last", 2, 4, false});
    ui.frame(body());
    const auto& lists = state().macro_lists;
    ASSERT_EQ(lists[3].size(), 10u);
    EXPECT_EQ(lists[3][0], (ZirkaMacroKnob{"M0", 0, 0.0f, 1.0f, false}));
    EXPECT_TRUE(lists[3][1].log);
    EXPECT_EQ(lists[3][9].name, "M9");
    ASSERT_EQ(lists[7].size(), 1u);
    EXPECT_EQ(lists[7][0], (ZirkaMacroKnob{"last", 60, 2.0f, 4.0f, false}));
    macros.push_back({0, 70, "later", 0, 1, false});
    ui.frame(body());
    EXPECT_TRUE(state().macro_lists[0].empty()) << "filled lists are not refilled";
}

TEST_F(DrumHost, WhileTheExchangeFlagIsSetThePageSeesTheStoredMap) {
    overrides = {{1, 0.25f}};
    ui.frame(body());
    EXPECT_EQ(page_log.overrides_seen, overrides);
    // The page turns the flag on with a map of its own: the frame leaves the maps exchanged once.
    page_log.action = [](synth_panels::zirka_ui::PageContext& ctx) {
        ctx.state.stored_params = {{9, 0.5f}};
        ctx.state.exchange_params = true;
    };
    ui.frame(body());
    page_log.action = nullptr;
    EXPECT_EQ(overrides, (std::map<std::uint32_t, float>{{9, 0.5f}}));
    EXPECT_EQ(state().stored_params, (std::map<std::uint32_t, float>{{1, 0.25f}}));
    // Through a whole frame with the flag set, the page works on the stored map and both are back
    // in place afterwards.
    ui.frame(body());
    EXPECT_EQ(page_log.overrides_seen, (std::map<std::uint32_t, float>{{1, 0.25f}}));
    EXPECT_EQ(overrides, (std::map<std::uint32_t, float>{{9, 0.5f}}));
}

TEST_F(DrumHost, DockedThePageDrawsAtOneAndDetachedTheZoomKeysShowNextFrame) {
    zoom = 2.0f;
    ui.frame(body());
    EXPECT_FLOAT_EQ(page_log.zoom, 1.0f);
    ui.key(SDLK_EQUALS, {true, false, false, false});
    ui.frame(body());
    EXPECT_FLOAT_EQ(zoom, 2.0f) << "docked: no keys";
    detached = true;
    ui.frame(body());
    EXPECT_FLOAT_EQ(page_log.zoom, 2.0f);
    ui.key(SDLK_EQUALS, {true, false, false, false});
    ui.frame(body());
    EXPECT_NEAR(zoom, 2.1f, 1e-5f);
    EXPECT_FLOAT_EQ(page_log.zoom, 2.0f) << "the page of the key's frame keeps the zoom read before it";
    ui.frame(body());
    EXPECT_NEAR(page_log.zoom, 2.1f, 1e-5f);
}

}  // namespace
}  // namespace plix::synth_panels::test
