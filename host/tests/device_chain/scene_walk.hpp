#pragma once
// The whole main-window frame, one scene at a time: every panel, window and menu the checks of
// what is drawn (glyphs, colours) walk through, each scene set up on a fresh application.

#include "chain_fixture.hpp"

#include "browser/browser_panel.hpp"
#include "commands/areas/instrument_state.hpp"
#include "nodes/instrument_factory.hpp"
#include "device_chain/device_chain_body.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "rt/channel.hpp"
#include "shell/window_shell.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "ui/context.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/modulator_kinds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::device_chain::test {

struct Scene {
    std::string name;
    std::function<void(app::PlixApp&)> setup;
    std::vector<std::string> clicks;  // pressed in turn once the scene is drawn: menus and pages
    // A built-in instrument whose parameters and state the scene's engine answers with: its panel
    // is drawn only once the engine has told them.
    std::string instrument = {};
    // Run inside the first frame, for state the toolkit's memory holds.
    std::function<void(app::PlixApp&)> in_frame = nullptr;
    // The sample editor alone, on this tab, in a window as wide as the screen and as high as the
    // bottom panel: the whole frame shows it only for a sample decoded by the engine.
    int sample_editor_tab = -1;
};

inline void device_chain_of(app::PlixApp& a, const std::string& instrument, std::vector<model::FxSlotData> fx = {}) {
    auto t = project::new_track_state();
    t.data.plugin_path = instrument;
    t.data.fx_slots = std::move(fx);
    a.document.state.tracks.push_back(std::move(t));
    a.view.panels.bottom_panel_open = true;
    a.view.panels.bottom_view = view_state::BottomView::DeviceChain;
}

inline std::vector<Scene> scenes() {
    std::vector<Scene> out;
    out.push_back({"main window", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {}});
    out.push_back({"add FX menu", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {"Add FX"}});
    out.push_back({"add MIDI FX menu", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {"Add MIDI FX"}});
    out.push_back({"clip editor", [](app::PlixApp& a) {
                       device_chain_of(a, "builtin://polysynth");
                       a.view.panels.bottom_view = view_state::BottomView::ClipEditor;
                   }, {}});
    out.push_back({"drum machine clip", [](app::PlixApp& a) {
                       device_chain_of(a, "builtin://polysynth");
                       auto& track = a.document.state.tracks.back();
                       auto& clip = track.slots[0].clip;
                       clip = model::Clip::make_default();
                       clip.sequencer_mode = model::SequencerMode::DrumMachine;
                       clip.use_sequencer = true;
                       clip.drum_rack.pads = model::DrumRackData::default_kit();
                       a.document.state.selected_track = a.document.state.tracks.size() - 1;
                       a.document.state.selected_clip = 0;
                       a.view.panels.bottom_view = view_state::BottomView::ClipEditor;
                   }, {}});
    for (const auto& instrument : builtin_instruments())
        out.push_back({"instrument " + std::string(instrument.name),
                       [uri = std::string(instrument.uri)](app::PlixApp& a) { device_chain_of(a, uri); }, {},
                       std::string(instrument.uri)});
    out.push_back({"drum machine sequencer", [](app::PlixApp& a) { device_chain_of(a, "builtin://zirka"); }, {"Seq"},
                   "builtin://zirka"});
    for (const auto& row : devices::fx::builtin_fx_rows())
        out.push_back({std::string("effect ") + row.label,
                       [&row](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth", {devices::fx::builtin_slot(row)}); }, {}});
    out.push_back({"effect Convolution Reverb",
                   [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth", {slot("ConvolutionReverb")}); }, {}});
    // An effect's drawer open on a modulator card of each kind a track's rack holds, one card to
    // a scene so that the whole card is on the screen; on the first the routing picker is open.
    for (const auto& k : devices::MODULATOR_KINDS)
        out.push_back({"modulator card " + std::string(k.name), [kind = k.kind, name = std::string(k.name)](app::PlixApp& a) {
                           device_chain_of(a, "builtin://polysynth", {slot("Delay")});
                           app::update_logic::add_modulator(a.document.state.tracks.back().modulators, {0, 0}, kind, name,
                                                            model::OwnerFx{0}, a.engine_link.command_tx);
                       }, k.kind == 0 ? std::vector<std::string>{"fx_drawer_0", "Add Routing"} : std::vector<std::string>{"fx_drawer_0"}});
    out.push_back({"modulator card Script", [](app::PlixApp& a) {
                       device_chain_of(a, "builtin://polysynth", {slot("Delay")});
                       app::update_logic::add_script_modulator(a.document.state.tracks.back().modulators, {0, 0}, "",
                                                               model::OwnerFx{0}, a.engine_link.command_tx);
                   }, {"fx_drawer_0"}});
    for (auto tab : {browser::BrowserTab::Samples, browser::BrowserTab::Plugins, browser::BrowserTab::Computer,
                     browser::BrowserTab::ElevenLabs})
        out.push_back({"browser tab " + std::to_string(static_cast<int>(tab)), [tab](app::PlixApp& a) {
                           a.view.panels.show_browser = true;
                           if (!a.windows.browser_state)
                               a.windows.browser_state = std::make_shared<browser::BrowserState>(browser::make_browser_state());
                           a.windows.browser_state->current_tab = tab;
                       }, {}});
    for (auto tab : {view_state::SettingsTab::Audio, view_state::SettingsTab::Plugins, view_state::SettingsTab::Shortcuts, view_state::SettingsTab::AutoSave,
                     view_state::SettingsTab::General, view_state::SettingsTab::ElevenLabs, view_state::SettingsTab::AiCreate})
        out.push_back({"settings page " + std::to_string(static_cast<int>(tab)), [tab](app::PlixApp& a) {
                           a.view.windows.show_settings = true;
                           a.view.settings_window.settings_tab = tab;
                       }, {}});
    const std::vector<std::pair<const char*, bool view_state::WindowsViewState::*>> flags = {
        {"about", &view_state::WindowsViewState::show_about},
        {"export", &view_state::WindowsViewState::show_export},
        {"keyboard shortcuts", &view_state::WindowsViewState::show_shortcuts},
        {"tempo map", &view_state::WindowsViewState::show_tempo_map},
        {"time signature map", &view_state::WindowsViewState::show_time_sig_map},
        {"MIDI mappings", &view_state::WindowsViewState::show_midi_mappings},
        {"unsaved changes", &view_state::WindowsViewState::show_unsaved_dialog},
        {"new project", &view_state::WindowsViewState::show_new_project_dialog},
    };
    for (const auto& [name, flag] : flags)
        out.push_back({name, [flag](app::PlixApp& a) { a.view.windows.*flag = true; }, {}});
    out.push_back({"save dialog", [](app::PlixApp& a) {
                       a.document.state.project_name = "Demo";
                       a.document.state.project_path = "/music/projects/Demo.plix";
                       a.view.windows.show_save_copy_dialog = true;
                   }, {}});
    out.push_back({"melody assistant", [](app::PlixApp& a) { a.generation.assistants.melody.open = true; }, {}});
    out.push_back({"progression assistant", [](app::PlixApp& a) { a.generation.assistants.progression.open = true; }, {}});
    out.push_back({"image window", [](app::PlixApp& a) {
                       a.generation.assistants.image.open = true;
                       a.generation.assistants.image.prompt = "a coral reef";
                   }, {}});
    out.push_back({"sound window", [](app::PlixApp& a) { a.view.sound_window.open = true; }, {}});
    // The timeline's "Duplicate N Times" window over a clip of four beats.
    out.push_back({"duplicate N times", [](app::PlixApp& a) {
                       auto t = project::new_track_state();
                       model::ArrangementClip clip;
                       clip.length.samples = 96000;
                       t.data.arrangement.clips.push_back(clip);
                       a.document.state.tracks.push_back(std::move(t));
                       a.document.state.arrangement_mode = true;
                       view_state::DuplicateClipsRequest req;
                       req.clips = {{0, 0}};
                       req.span_samples = 96000;
                       req.span_beats = 4.0;
                       a.view.arrangement.duplicate_request = std::move(req);
                   }, {}});
    // The console over the whole width: its analyzers, and a strip for each track, each return
    // bus and the master, with inserts and sends on them.
    out.push_back({"master console", [](app::PlixApp& a) {
                       for (int i = 0; i < 3; ++i) a.document.state.tracks.push_back(project::new_track_state());
                       a.document.state.tracks[0].data.fx_slots = {slot("Compressor"), slot("EQ")};
                       a.document.state.master_fx = {slot("Compressor"), slot("Limiter")};
                       a.document.state.master_console.expanded = true;
                       a.view.panels.show_master_panel = true;
                   }, {}});
    return out;
}

// The walk, then the states in which faults of layout showed: pages and tabs behind a click, a
// recorder's preview, each sample editor tab (alone and in the bottom panel), the assistants with
// text in them, and each detachable panel in its own window.
inline std::vector<Scene> scenes_with_states() {
    auto out = scenes();
    out.push_back({"scratch recorder preview", [](app::PlixApp& a) { device_chain_of(a, "builtin://scratch-deck"); }, {},
                   "builtin://scratch-deck", [](app::PlixApp& a) {
                       synth_panels::scratch_deck::recorder::ScratchRecorder r;
                       r.points = {{0, -1}, {0.2f, 0.6f}, {0.45f, -0.3f}, {0.7f, 0.9f}, {1, -0.5f}};
                       r.duration_sec = 1.2f;
                       r.state = synth_panels::scratch_deck::recorder::RecorderState::Preview;
                       synth_panels::scratch_deck::recorder::store_state(a.document.state.tracks.at(0).id, r);
                   }});
    for (const char* page : {"CLICK \u00b7 DYN", "LFO"})
        out.push_back({std::string("instrument ZIRKa page ") + page, [](app::PlixApp& a) { device_chain_of(a, "builtin://zirka"); },
                       {page}, "builtin://zirka"});
    for (int tab = 0; tab < 7; ++tab) {
        Scene s{"sample editor tab " + std::to_string(tab), [](app::PlixApp&) {}, {}};
        s.sample_editor_tab = tab;
        out.push_back(std::move(s));
    }
    out.push_back({"settings over the welcome card", [](app::PlixApp& a) {
                       a.view.session.welcome_tips_visible = true;
                       a.view.windows.show_settings = true;
                   }, {}});
    // The drum synthesizer's effect tabs, each on its FX page.
    for (const char* tab : {"DIST", "FREQ SH", "RING", "DELAY", "REVERB", "PHASER", "CHORUS", "EQ", "WIDTH"}) {
        std::vector<std::string> clicks = {"FX"};
        if (std::string_view(tab) != "DIST") clicks.emplace_back(tab);
        out.push_back({std::string("instrument ZIRKa effect tab ") + tab,
                       [](app::PlixApp& a) { device_chain_of(a, "builtin://zirka"); }, clicks, "builtin://zirka"});
    }
    // The sample editor of a sampler track in the bottom panel, at the panel's own height.
    for (int tab = 0; tab < 7; ++tab)
        out.push_back({"sample editor in the bottom panel, tab " + std::to_string(tab),
                       [](app::PlixApp& a) {
                           auto t = project::new_track_state();
                           auto sampler = model::SamplerData::make_default();
                           sampler.source_id = 7;
                           sampler.source_path = "/samples/pad.wav";
                           const auto decoded = std::make_shared<const std::vector<float>>(2 * 48000, 0.25f);
                           t.data.sampler = sampler;
                           t.sampler_cache = decoded;
                           for (auto& slot : t.slots) {
                               slot.clip.sampler = sampler;
                               slot.audio_cache = decoded;
                           }
                           a.document.state.tracks.push_back(std::move(t));
                           a.document.state.selected_track = a.document.state.tracks.size() - 1;
                           a.view.panels.bottom_panel_open = true;
                           a.view.panels.bottom_view = view_state::BottomView::ClipEditor;
                           a.view.panels.editor_mode = view_state::EditorMode::Sample;
                       },
                       {}, {}, [tab](app::PlixApp&) {
                           ui::memory().persisted_or<view_state::SampleEditorViewState>(
                               ImHashStr("sample_editor_view"), [] { return view_state::SampleEditorViewState{}; }).tab =
                               static_cast<std::uint8_t>(tab);
                       }});
    // The assistants with a prompt typed, and with an error shown.
    out.push_back({"melody assistant with a prompt", [](app::PlixApp& a) {
                       a.generation.assistants.melody.open = true;
                       a.generation.assistants.melody.prompt = "a slow walking bass line in D minor";
                   }, {}});
    out.push_back({"progression assistant with a prompt", [](app::PlixApp& a) {
                       a.generation.assistants.progression.open = true;
                       a.generation.assistants.progression.prompt = "a bright pop progression";
                   }, {}});
    out.push_back({"melody assistant with an error", [](app::PlixApp& a) {
                       a.generation.assistants.melody.open = true;
                       a.generation.assistants.melody.status = app::ai::AiStatus::failed("The provider refused the request: no key is set.");
                   }, {}});
    out.push_back({"progression assistant with an error", [](app::PlixApp& a) {
                       a.generation.assistants.progression.open = true;
                       a.generation.assistants.progression.status = app::ai::AiStatus::failed("The provider refused the request: no key is set.");
                   }, {}});
    // Each detachable panel in a window of its own, at the size it opens at. Without native
    // windows it is drawn as a window inside the main one.
    for (auto panel : settings::app::all_detachable_panels)
        out.push_back({"detached panel " + std::string(settings::app::panel_name(panel)), [panel](app::PlixApp& a) {
                           device_chain_of(a, "builtin://polysynth");
                           a.prefs.detached_panels[panel].detached = true;
                       }, {}});
    return out;
}

// A fixture that draws the scenes: each on a fresh application, so that nothing one leaves open
// hides another.
class SceneWalk : public DeviceChainTest {
protected:
    std::function<void()> whole() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    std::function<void()> sample_editor() {
        return [this] {
            const ImVec2 size = window_size;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(size.x, size.y - 44 - 34));
            ImGui::Begin("sample editor", nullptr, ImGuiWindowFlags_NoDecoration);
            (void)device_chain::sample_editor::waveform_view({sampler, editor, *sampler_tx, &samples, 48000.0f, 120.0f, 0, std::nullopt, false, 0});
            ImGui::End();
        };
    }
    // What the scene draws in each frame: the whole frame, or the sample editor alone with a
    // decoded sample of its own.
    std::function<void()> drawn(const Scene& scene) {
        if (scene.sample_editor_tab < 0) return whole();
        if (!sampler_tx) {
            auto [t, r] = rt::unbounded<commands::EngineCommand>();
            sampler_tx = std::make_unique<commands::CommandSender>(std::move(t));
            sampler_rx = std::move(r);
            sampler = model::SamplerData::make_default();
            sampler.source_id = 7;
            sampler.source_path = "/samples/pad.wav";
            samples.assign(2 * 48000, 0.25f);
            editor = {};
            editor.tab = static_cast<std::uint8_t>(scene.sample_editor_tab);
        }
        return sample_editor();
    }
    model::SamplerData sampler;
    view_state::SampleEditorViewState editor;
    std::vector<float> samples;
    std::unique_ptr<commands::CommandSender> sampler_tx;
    commands::CommandReceiver sampler_rx;
    // Sets the scene up and draws it until its panels and popups have settled; the last frame
    // drawn is the scene's.
    void show(const Scene& scene) {
        TearDown();
        SetUp();
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->view.session.welcome_tips_visible = false;
        sampler_tx.reset();
        shown_body = drawn(scene);
        ui->frame(shown_body);  // the browser's state is made in the first frame
        // The keyring's answer about the API keys lands on whichever frame follows it, and takes the
        // settings window's note away with it: a scene is shown once it has landed, or the page's
        // height would change under the last frames on a slow machine.
        // (The sample editor's scenes draw the editor alone, which takes no answers.)
        if (scene.sample_editor_tab < 0) {
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 app->services.key_lookup && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ui->frame(shown_body);
            }
            ASSERT_EQ(app->services.key_lookup, nullptr) << "the keyring never answered";
        }
        scene.setup(*app);
        shown_in_frame = scene.in_frame;
        shown_node.reset();
        if (!scene.instrument.empty()) {
            const auto& builtins = nodes::instrument_constructors().builtins;
            ASSERT_TRUE(builtins.contains(scene.instrument)) << scene.instrument;
            shown_node = builtins.at(scene.instrument)(48000.0f);
            ASSERT_NE(shown_node, nullptr);
        }
        // Panels and popups place their items from their second frame.
        for (int i = 0; i < 3; ++i) next_frame();
        for (const auto& label : scene.clicks) {
            ASSERT_TRUE(ui->click(label, shown_body)) << label;
            next_frame();
        }
        next_frame();
    }
    // One more frame of the scene shown, with the scene's instrument answering as the engine would.
    void next_frame() {
        // The list is given again before every frame, as a change of the selected track drops it
        // until the engine answers.
        if (shown_node) {
            const auto params = shown_node->parameters();
            app->windows.frame_logic.shared.param_list.assign(params.begin(), params.end());
        }
        ui->frame([&] {
            if (shown_in_frame) std::exchange(shown_in_frame, nullptr)(*app);
            shown_body();
        });
        for (auto& c : sent())
            if (auto* ask = c.get_if<commands::cmd::GetInstrumentState>()) {
                std::optional<std::vector<std::uint8_t>> state;
                if (shown_node)
                    if (auto saved = shown_node->save_state()) state = std::move(*saved);
                ask->reply.send(std::move(state));
            }
    }
    std::function<void()> shown_body;
    std::function<void(app::PlixApp&)> shown_in_frame;
    std::unique_ptr<nodes::InstrumentNode> shown_node;
};

}  // namespace plix::device_chain::test
