// The bottom strip in the whole main-window frame: its tabs open, switch and close the bottom
// panel, its toggles show and hide the side panels, and the open panel shows the device chain.

#include "chain_fixture.hpp"
#include "../support/answering_chooser.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "ui/icons.hpp"

#include "commands/areas/effect_chain.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/areas/track_level.hpp"
#include "app/clip_editor_context.hpp"
#include "device_chain/editor_page.hpp"
#include "devices/fx_chain_view.hpp"
#include "shell/window_shell.hpp"
#include "ui/color.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace plix::device_chain::test {
namespace {

// These tests mostly draw the application's complete frame, so a click on the bottom strip passes
// through the same layout as in the main window. A test writes the document and view state
// directly, draws a few frames, and then looks at three kinds of result: the state that changed,
// the widgets or colours of the drawn frame, and the commands sent to the engine. Some tests draw
// a single row or page in a window of their own, where exact sizes matter.
class BottomPanel : public DeviceChainTest {
protected:
    // A new shell frame is built on each call, inside the drawing function, because it wraps the
    // window for one frame.
    std::function<void()> whole() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    bool click_whole(const std::string& label) { return ui->click(label, whole()); }
};

TEST_F(BottomPanel, TabsOpenSwitchAndCloseThePanel) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].slots.resize(1);
    // Starting closed makes the first click prove that a tab opens the panel and not just that it
    // selects a view.
    app->view.panels.bottom_panel_open = false;
    ASSERT_TRUE(click_whole("Device & FX"));
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::DeviceChain);
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_NE(widget("Add FX"), nullptr) << "the device chain is shown";

    // With the panel open, the other tab switches the view and leaves the panel open; a click on
    // the tab already active closes it.
    ASSERT_TRUE(click_whole("Piano Roll"));
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::ClipEditor);
    ASSERT_TRUE(click_whole("Piano Roll"));
    EXPECT_FALSE(app->view.panels.bottom_panel_open) << "clicking the active tab closes the panel";
    // Closing keeps the last view. The next click on Device & FX therefore has to both open the
    // panel and change the view.
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::ClipEditor);
    ASSERT_TRUE(click_whole("Device & FX"));
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::DeviceChain);
}

TEST_F(BottomPanel, ASamplerTrackChoosesItsEditorAndAsksForASampleFromEitherTab) {
    add_track();
    add_track();
    app->document.state.tracks[1].data.sampler = model::SamplerData{};
    std::vector<std::size_t> dialogs;
    // The chooser notes which track is selected when it is asked and then answers with no file, as
    // a cancelled dialog does, so no sample is loaded during the test.
    app->files.pick_audio_file = plix::test::answering_chooser([&]() -> std::optional<std::string> {
        dialogs.push_back(app->document.state.selected_track);
        return std::nullopt;
    });
    const auto frames = [&] {
        ui->frame(whole());
        ui->frame(whole());
    };
    // A track without a sampler has the plain tabs only.
    app->document.state.selected_track = 0;
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    frames();
    EXPECT_NE(widget("Piano Roll"), nullptr);
    EXPECT_EQ(widget("editor Sample"), nullptr);
    EXPECT_EQ(widget("Load sample file"), nullptr);

    // Only the selection changes here; the open panel has to follow it to the sampler track.
    app->document.state.selected_track = 1;
    frames();
    EXPECT_NE(widget("Sample Editor"), nullptr);
    ASSERT_TRUE(click_whole("editor MIDI"));
    EXPECT_EQ(app->view.panels.editor_mode, view_state::EditorMode::Midi);
    frames();
    EXPECT_NE(widget("Piano Roll"), nullptr) << "the MIDI choice names the tab after the clip editor";
    ASSERT_TRUE(click_whole("Load sample file"));
    frames();
    // One entry with the value 1: the dialog was asked for once, while track 1 was selected.
    EXPECT_EQ(dialogs, std::vector<std::size_t>{1}) << "the central panel shows the dialog for the track";

    ASSERT_TRUE(click_whole("Device & FX"));
    frames();
    EXPECT_EQ(widget("editor MIDI"), nullptr) << "the editor choice belongs to the editor tab";
    // The device chain offers the same request under a longer label. It reaches the same chooser,
    // which brings the count to 2.
    ASSERT_TRUE(click_whole("Load WAV, MP3, FLAC, OGG file"));
    frames();
    EXPECT_EQ(dialogs.size(), 2u);
    // A closed panel shows the tabs alone.
    ASSERT_TRUE(click_whole("Device & FX"));
    // The click before this hit the active tab, so the panel is closed and its load button must be
    // gone from the drawn frame.
    frames();
    EXPECT_EQ(widget("Load WAV, MP3, FLAC, OGG file"), nullptr);
}

// Either page of the open panel starts below a hairline across its whole width, at its top.
TEST_F(BottomPanel, EachPageStartsBelowAHairlineAcrossThePanel) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].slots.resize(1);
    app->view.panels.bottom_panel_open = true;
    for (const auto view : {view_state::BottomView::DeviceChain, view_state::BottomView::ClipEditor}) {
        SCOPED_TRACE(static_cast<int>(view));
        app->view.panels.bottom_view = view;
        ui->frame(whole());
        ui->frame(whole());
        // The panel is where its ground is painted.
        ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
        // The box starts inside out and grows with each matching triangle. Triangles covering (0,
        // 700) to (1600, 900) would give exactly these corners; with no match min.x stays at 1e9
        // and the assertion after the loop stops the test.
        for (const auto& t : ui->triangles())
            if (std::string_view(t.owner) == "bottom_panel" && t.uniform && t.colour == ui::rgb(0x18, 0x1A, 0x1E))
                for (ImVec2 p : {t.a, t.b, t.c}) {
                    min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
                    max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
                }
        ASSERT_LT(min.x, max.x) << "the panel is drawn";
        const ImU32 line = ui::rgb(55, 58, 65);
        // The first check looks for the line's colour in the top pixel row of the panel. The ink
        // measured next shows how far it reaches, so a line that stops more than a pixel short of
        // either side fails.
        EXPECT_TRUE(ui->has_fill(line, min, ImVec2(max.x, min.y + 1)));
        const auto ink = ui->ink(line, min, ImVec2(max.x, min.y + 1));
        EXPECT_NEAR(ink.drawn_min.x, min.x, 1.0f);
        EXPECT_NEAR(ink.drawn_max.x, max.x, 1.0f);
    }
}

TEST_F(BottomPanel, TogglesFlipTheSidePanelsAndLeaveTheExpandedMaster) {
    add_track();
    // The starting value is read, not assumed, since the click only has to flip it.
    const bool browser = app->view.panels.show_browser;
    ASSERT_TRUE(click_whole("Toggle file browser"));
    EXPECT_NE(app->view.panels.show_browser, browser);

    app->view.panels.show_master_panel = true;
    app->document.state.master_console.expanded = true;
    // Hiding an expanded master panel goes back to this saved layout, with the return panel hidden
    // and the browser shown, whatever the first toggle left behind. The saved value is cleared
    // afterwards, so it is not applied a second time.
    app->windows.layout_before_master_expand = app::PanelLayout{false, true};
    ASSERT_TRUE(click_whole("Toggle master panel"));
    EXPECT_FALSE(app->view.panels.show_master_panel);
    EXPECT_FALSE(app->document.state.master_console.expanded);
    EXPECT_FALSE(app->windows.layout_before_master_expand);
    EXPECT_FALSE(app->view.panels.show_return_panel);
    EXPECT_TRUE(app->view.panels.show_browser);
    ASSERT_TRUE(click_whole("Toggle master panel"));
    EXPECT_TRUE(app->view.panels.show_master_panel);
}

TEST_F(BottomPanel, AConvolutionCardsGenerateButtonLeavesItsSlotForTheSoundWindow) {
    add_track("builtin://polysynth");
    // The Delay in front puts the convolution reverb at index 1, so a request that always named
    // the first slot would be noticed.
    app->document.state.tracks[0].data.fx_slots = {slot("Delay"), slot("ConvolutionReverb")};
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::DeviceChain;
    // With the icon font loaded the label is the glyph, two spaces and the text; without it, the
    // text alone. Building the label the same way lets the test run in both settings.
    ASSERT_TRUE(click_whole((ui::icons::available() ? ui::icons::text(ui::icons::magic_wand) + "  " : std::string()) + "Generate AI IR\u2026"));
    // The window takes the request in the next frame and opens for that slot.
    const auto& w = app->view.sound_window;
    EXPECT_TRUE(w.open && w.ir_mode);
    ASSERT_TRUE(w.ir_target);
    // The request names the chain, the slot and the track's id, so the track can be recognised by
    // more than its position.
    EXPECT_EQ(*w.ir_target, (view_state::IrTarget{{commands::EffectChainTarget::Kind::Track, 0}, 1,
                                                   app->document.state.tracks[0].id}));
}

TEST_F(BottomPanel, TheOpenPanelShowsTheInstrumentAndTheCardsInChainOrder) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Delay"), slot("Chorus"), slot("Limiter")};
    fx[1].bypass = true;
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::DeviceChain;
    ui->frame(whole());
    ui->frame(whole());
    ui->frame(whole());
    // The order is checked by position: the instrument's title begins left of the first card, and
    // each card ends before the next begins.
    const auto* title = widget("PolySynth");
    const auto* a = widget("fx_card_0");
    const auto* b = widget("fx_card_1");
    const auto* c = widget("fx_card_2");
    ASSERT_TRUE(title && a && b && c);
    EXPECT_LT(title->min.x, a->min.x);
    EXPECT_LT(a->max.x, b->min.x);
    EXPECT_LT(b->max.x, c->min.x);
    // The bypassed card's outline is the grey one; the others carry their own colour.
    EXPECT_TRUE(ui->has_colour(ui::rgb(0x37, 0x3A, 0x41)));
    // The mask clears the alpha of the card's colour and 170 takes its place, which is how the
    // outline of an active card is painted.
    EXPECT_TRUE(ui->has_colour((devices::fx_chain_view::card_colour("Delay") & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT)));
    // The whole frame is searched, so this can hold only while the Chorus colour differs from
    // those of the Delay and the Limiter, whose outlines are drawn in their own colours.
    EXPECT_FALSE(ui->has_colour((devices::fx_chain_view::card_colour("Chorus") & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT)));
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

TEST_F(BottomPanel, TheDrumModeSwitchTellsTheEngineAndMarksTheProjectChanged) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].slots.resize(2);
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_EQ(widget("Drum Mode (all clips play as lanes)"), nullptr) << "no audio on the track";

    // One audio clip among the two is enough to bring up the switch.
    app->document.state.tracks[0].slots[1].clip.clip_type = model::ClipType::Audio;
    // The result is dropped on purpose: this empties the queue so that the count below starts at
    // the click.
    sent();
    app->document.state.project_dirty = false;
    ASSERT_TRUE(click_whole("Drum Mode (all clips play as lanes)"));
    EXPECT_TRUE(app->document.state.tracks[0].data.drum_mode);
    EXPECT_TRUE(app->document.state.project_dirty);
    std::size_t n = 0;
    // Just the drum-mode commands are counted, so other commands sent by the same frames do not
    // disturb the result.
    for (auto& c : sent())
        if (auto* d = c.get_if<commands::cmd::SetTrackDrumMode>()) {
            EXPECT_TRUE(d->drum_mode);
            ++n;
        }
    EXPECT_EQ(n, 1u);
    // The drum-mode view: its heading, and the caption of the lane the editor below it edits.
    app->document.state.selected_clip = 1;
    ui->frame(whole());
    ui->frame(whole());
    // The selected clip has index 1 and its lane is captioned "Clip 2", because captions count
    // from 1.
    EXPECT_NE(widget("DRUM MACHINE \u2014 Drum Mode"), nullptr);
    EXPECT_NE(widget("(each clip = a lane, all play together)"), nullptr);
    EXPECT_NE(widget("Editing lane: Clip 2"), nullptr);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

TEST_F(BottomPanel, AFailedPluginLoadLeavesItsChainWhileThePanelIsClosed) {
    add_track("builtin://polysynth");
    app->view.panels.bottom_panel_open = false;
    // The factories are copied, given a creator that fails, and put back, so everything else in
    // them stays as the application set it up.
    auto factories = *app->files.plugin_factories;
    factories.native_fx = [](std::string_view, double) -> Result<nodes::EffectNodePtr> { return fail("no plug-in"); };
    app->files.plugin_factories = factories;
    devices::fx::AddFxServices services;
    services.factories = &*app->files.plugin_factories;
    // A started load goes into the list shared with the chain view, where the application's frame
    // finds it again.
    services.on_load_started = [](devices::fx::PluginFxLoad l) { devices::fx_chain_view::pending_plugin_loads().push_back(std::move(l)); };
    ui->frame([&] {
        devices::fx::start_plugin_fx_load({devices::fx::FxTarget::Kind::Master, 0}, app->document.state.master_fx, app->engine_link.command_tx,
                                 "/p/broken.clap", std::nullopt, services);
    });
    // The slot stands in the chain as soon as the load starts, before its outcome has been taken
    // in.
    EXPECT_EQ(app->document.state.master_fx.size(), 1u);
    sent();
    // One complete frame with the panel closed must settle the failed load: the slot leaves the
    // master chain and a single removal goes to the engine. The placeholder's command was drained
    // just before, so it is not among those read next.
    ui->frame(whole());
    EXPECT_TRUE(app->document.state.master_fx.empty());
    std::size_t removed = 0;
    for (auto& c : sent()) removed += c.get_if<commands::cmd::RemoveMasterEffect>() ? 1 : 0;
    EXPECT_EQ(removed, 1u);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

TEST_F(BottomPanel, TheClipRowsChooseTheEditedClip) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].slots.resize(3);
    // The sequencer mode decides the tag in the row: this clip is listed with [EU], the first one
    // with [PR].
    app->document.state.tracks[0].slots[2].clip.sequencer_mode = model::SequencerMode::Euclidean;
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    app->document.state.selected_clip = 0;
    ui->frame(whole());
    ui->frame(whole());
    // Clips count from 1, as the timeline numbers them.
    EXPECT_NE(widget("Clip 1 [PR]"), nullptr);
    EXPECT_EQ(widget("Clip 0 [PR]"), nullptr);
    ASSERT_TRUE(click_whole("Clip 3 [EU]"));
    // The row labelled "Clip 3" selects index 2.
    EXPECT_EQ(app->document.state.selected_clip, 2u);

    // Index 1 is selected at the start, and the key holds an arbitrary value other than 0 so that
    // a reset can be seen.
    std::uint64_t selected = 1;
    std::uint32_t key = 99;
    const auto body = [&] {
        ImGui::Begin("sampler_row");
        // The row takes both variables by reference, so a click writes straight into the test's
        // locals.
        device_chain::bottom_panel::sampler_clip_row(3, selected, key);
        ImGui::End();
    };
    // "Clip 2" is index 1, which is already selected, so the key must survive; "Clip 1" is a real
    // change and sets it to 0.
    ASSERT_TRUE(ui->click("Clip 2", body));
    EXPECT_EQ(key, 99u) << "the selected clip is no change";
    ASSERT_TRUE(ui->click("Clip 1", body));
    EXPECT_EQ(selected, 0u);
    EXPECT_EQ(key, 0u) << "the waveform is rebuilt for the new clip";
}

TEST_F(BottomPanel, WithoutAValidClipTheEditorPageCentresItsHintBelowTheClipRow) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].slots.resize(2);
    // The track has clips 0 and 1, so index 5 points past the end. The page has to treat it as no
    // selection while still listing the clips.
    app->document.state.selected_clip = 5;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        // Without a title bar or scrollbar the page has the full 800 pixels of width, so the
        // hint's centre is expected at 400.
        ImGui::Begin("editor page", nullptr, ImGuiWindowFlags_NoDecoration);
        device_chain::bottom_panel::editor_page(app::clip_editor_context(*app), nullptr);
        ImGui::End();
    };
    ui->frame(body);
    ui->frame(body);
    const auto* row = widget("Clip 1 [PR]");
    const auto* hint = widget("Select a clip to edit");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_NEAR(hint->center().x, 400.0f, 2.0f);
    const float below = row->max.y;
    // If the row ended at 40, 360 pixels would be left and their middle would lie at 220, well
    // past the 140 asked for here; a hint placed directly under the row would fail.
    EXPECT_GT(hint->min.y, below + 100) << "in the middle of the room left under the row, not at its top";
    EXPECT_LT(hint->max.y, 400.0f);
}

// The editor panel's header names what the panel shows, as its tab does: a sampler track set to
// its sample shows the sample editor, which is no piano roll.
TEST_F(BottomPanel, TheEditorPanelIsNamedForWhatItShows) {
    add_track();
    app->document.state.tracks[0].data.sampler = model::SamplerData{};
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    // Each case checks the name that must appear and the one that must not. The absence covers the
    // complete frame, so tab and header cannot disagree.
    const struct {
        view_state::EditorMode mode;
        const char* shown;
        const char* absent;
    } cases[] = {{view_state::EditorMode::Sample, "Sample Editor", "Piano Roll"},
                 {view_state::EditorMode::Midi, "Piano Roll", "Sample Editor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        app->view.panels.editor_mode = c.mode;
        ui->frame(whole());
        ui->frame(whole());
        EXPECT_NE(widget(c.shown), nullptr);
        EXPECT_EQ(widget(c.absent), nullptr);
    }
}

// A sampler track whose editor tab is the sample editor shows the sample's view, never the piano
// roll, and keeps a one-shot clip as long as its sample plays: 48,000 frames at 48 kHz and 120 BPM
// are 2 beats, sent once. Without a clip the view takes the track's own sampler and no length moves.
TEST_F(BottomPanel, TheSampleEditorTabShowsTheSampleAndItsClipFollowsTheSamplesLength) {
    add_track();
    auto& track = app->document.state.tracks[0];
    track.data.sampler = model::SamplerData{};
    track.data.sampler->source_id = 7;
    track.data.sampler->source_path = "/samples/own.wav";
    // With no clips left, the track's own sampler is the only source the view can show.
    track.slots.clear();
    app->view.panels.editor_mode = view_state::EditorMode::Sample;
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    app->document.state.bpm = 120.0f;
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_NE(widget("own.wav"), nullptr) << "no clip: the track's own sampler";
    EXPECT_EQ(count_of<commands::cmd::SetClipLength>(sent()), 0u);

    track.slots.resize(2);
    // The reference is taken after the resize, which may move the slots in memory, and stays valid
    // because the list is not resized again.
    auto& clip = track.slots[1];
    // The clip's source and path differ from the track's, so finding "hit.wav" proves that the
    // clip's sampler is the one shown.
    clip.clip.sampler.source_id = 9;
    clip.clip.sampler.source_path = "/samples/hit.wav";
    clip.clip.sampler.playback_mode = model::PlaybackMode::OneShot;
    // The length starts at 1 beat, so reaching 2 requires an actual update.
    clip.clip.length = 1.0;
    // Two values per frame: 96,000 samples make 48,000 stereo frames, one second at 48 kHz, which
    // is 2 beats at 120 BPM.
    clip.audio_cache = std::make_shared<const std::vector<float>>(2 * 48000, 0.0f);
    app->document.state.selected_clip = 1;
    app->document.state.project_dirty = false;
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_NE(widget("hit.wav"), nullptr);
    EXPECT_NE(widget("Clip 1"), nullptr) << "the sampler's clip row";
    EXPECT_EQ(widget("Clip 1 [PR]"), nullptr) << "not the clip editor's row";
    EXPECT_DOUBLE_EQ(clip.clip.length, 2.0);
    // The queue is read once and kept, since a second sent() would come back without these
    // commands and both the count and the loop need them.
    const auto cmds = sent();
    ASSERT_EQ(count_of<commands::cmd::SetClipLength>(cmds), 1u) << "once, not every frame";
    for (const auto& c : cmds)
        if (const auto* l = c.get_if<commands::cmd::SetClipLength>()) {
            EXPECT_EQ(l->track, 0u);
            EXPECT_EQ(l->slot, 1u);
            EXPECT_DOUBLE_EQ(l->length, 2.0);
        }
    EXPECT_TRUE(app->document.state.project_dirty);

    // Only the editor mode changes, so the row with tagged names must come back for the same track
    // and clip.
    app->view.panels.editor_mode = view_state::EditorMode::Midi;
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_NE(widget("Clip 1 [PR]"), nullptr) << "the MIDI choice shows the clip editor again";
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// A row of more devices than the window is wide: the sideways wheel, and the wheel with Shift
// held, move it along; the plain wheel over a knob leaves both the row and the knob as they were.
TEST_F(BottomPanel, TheSidewaysWheelAndShiftWithTheWheelScrollTheDeviceRow) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    // Eight devices give the cards fx_card_0 to fx_card_7; the last one is used below to confirm
    // that the row is too long for the window.
    for (const char* name : {"Delay", "Chorus", "Limiter", "Saturator", "Reverb", "Phaser", "Compressor", "Filter"})
        fx.push_back(slot(name));
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::DeviceChain;
    for (int i = 0; i < 3; ++i) ui->frame(whole());
    ASSERT_NE(widget("fx_card_0"), nullptr);
    const float first = widget("fx_card_0")->min.x;
    ASSERT_GT(widget("fx_card_7")->max.x, 1600.0f) << "the row must overflow the window";
    // The card is looked up again on each call, because its position belongs to the frame drawn
    // last.
    const auto card_x = [&] { return widget("fx_card_0")->min.x; };
    // The pointer is placed and a frame drawn before the wheel turns, so the row is already under
    // the pointer when the wheel input arrives.
    ui->move_pointer(widget("fx_card_0")->center());
    ui->frame(whole());
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheelH = -1;  // to the right, as the toolkit counts it
    ui->frame(whole());
    ui->frame(whole());
    const float after_sideways = card_x();
    EXPECT_LT(after_sideways, first) << "the row moved left: its later devices come into view";

    io.KeyShift = true;
    io.MouseWheel = -1;
    ui->frame(whole());
    ui->frame(whole());
    // Shift is released before the plain wheel is tried; left held, it would turn that wheel
    // sideways too.
    io.KeyShift = false;
    const float after_shift = card_x();
    EXPECT_LT(after_shift, after_sideways) << "Shift turns the wheel sideways";

    // The plain wheel over a knob: the row stays where it was and the knob keeps its value.
    const auto values = fx;
    const ui::WidgetRecord* knob = nullptr;
    // After the scrolling some cards lie partly or wholly outside the window. The bounds keep just
    // the Mix knobs that are fully visible across its width, and the last of them is used.
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == "Mix" && w.min.x > 0 && w.max.x < 1600) knob = &w;
    ASSERT_NE(knob, nullptr);
    ui->move_pointer(knob->center());
    ui->frame(whole());
    io.MouseWheel = -1;
    ui->frame(whole());
    ui->frame(whole());
    EXPECT_EQ(card_x(), after_shift);
    // The slots were copied before the wheel turned, and all of them are compared, so a change to
    // any knob of the row would show, not just to Mix.
    EXPECT_FALSE(slots_modified(values, fx));
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// Each file dialog these panels open says what it does, not the project dialog's words it fell
// back on without a title of its own.
TEST_F(BottomPanel, FileDialogsOfTheChainsAndPresetsAreTitledForWhatTheyDo) {
    auto d = std::make_unique<plix::test::ScriptedFileDialogs>();  // every dialog is cancelled
    // Ownership passes to the application in the next line; the plain pointer is kept to read the
    // recorded titles and is valid as long as the application holds the object.
    auto* dialogs = d.get();
    app->files.file_dialogs = std::move(d);
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots.push_back(slot("Delay"));
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::DeviceChain;
    struct Case {
        // A dialog inside a menu needs two clicks, the first to open the menu; the others need
        // one.
        std::vector<std::string> clicks;  // the last one opens the dialog
        bool master_console;
        std::string title;
    };
    const std::vector<Case> cases = {
        {{"Add MIDI FX", ui::icons::text(ui::icons::scroll) + " PlixScript MIDI FX..."}, false, "Open PlixScript File"},
        {{"save fx preset 0"}, false, "Save FX Chain Preset"},
        {{"load fx preset 0"}, false, "Load FX Chain Preset"},
        {{"save master chain"}, true, "Save Master Chain"},
        {{"load master chain"}, true, "Load Master Chain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The master chain's buttons are sought with the console expanded, the rest with it
        // collapsed, so this is set for every case instead of carrying over from the one before.
        app->document.state.master_console.expanded = c.master_console;
        for (int i = 0; i < 3; ++i) ui->frame(whole());
        // Emptying the titles for each case means that the final check sees this case's dialog
        // alone, and exactly one of it.
        dialogs->titles.clear();
        for (const auto& label : c.clicks) {
            // A row whose lower edge lies below 900 is scrolled into reach first: the pointer goes
            // to the same column at height 880, inside the menu, and a large wheel step follows.
            // The label is then looked up afresh by the click.
            if (const auto* w = widget(label); w && w->max.y > 900) {
                // A menu taller than the window: the wheel over it brings its last rows up.
                ui->move_pointer(ImVec2(w->center().x, 880));
                ui->frame(whole());
                ImGui::GetIO().MouseWheel = -40;
                ui->frame(whole());
            }
            ASSERT_TRUE(click_whole(label)) << label;
        }
        EXPECT_EQ(dialogs->titles, std::vector<std::string>{c.title});
    }
}

}  // namespace
}  // namespace plix::device_chain::test
