// Every edit the window offers on tracks and clips is one undo step: the window's panels make the
// edit (the timeline, a launcher slot's menu, the drum-mode editor, the browser's loads of samples
// and instruments, files dropped on the timeline, its new-track strip, the launcher's new-track
// zone or the window), then the
// window's Ctrl+Z and Ctrl+Shift+Z take it back and make it again, and the project as it would be
// saved equals what it was before and after the edit, with the unsaved mark set by each step.
// Besides: a sample from the browser never takes the place of a track's instrument, and the
// Pencil says why it draws nothing on a track with nothing to draw from.

#include "frame_fixture.hpp"

#include "../support/idle_engine.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../../../engine/tests/backend/fake_device_layer.hpp"

#include "app/arrangement_context.hpp"
#include "main_window/context_joins.hpp"
#include "app/browser_context.hpp"
#include "app/clip_editor_context.hpp"
#include "app/device_chain_context.hpp"
#include "app/plugin_loading.hpp"
#include "app/session_context.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "arrangement/arrangement_area.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "device_chain/device_chain_row.hpp"
#include "main_window/browser_side_panel.hpp"
#include "nodes/instrument_node.hpp"
#include "project/fx_loading.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "session/session_grid.hpp"
#include "synth_panels/track_editor.hpp"
#include "ui/key_claims.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace plix::app::update_logic::test {
namespace {

// A short 16-bit stereo file, enough for a clip.
void write_wav(const std::filesystem::path& path, std::uint32_t frames = 4800, std::uint32_t rate = 48000) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = frames * 4;
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames * 2; ++i) u16(static_cast<std::uint16_t>((i * 97) % 8000));
}

enum class Panel { Timeline, SlotMenu, ClipEditor, DeviceChain, Mixer };

using States = std::vector<std::vector<std::uint8_t>>;

// A plug-in instrument that notes each state it is given.
class NotingInstrument final : public nodes::InstrumentNode {
public:
    explicit NotingInstrument(std::shared_ptr<States> loaded) : loaded_(std::move(loaded)) {}
    void process(const nodes::ProcessArgs&) override {}
    void set_param(std::uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<std::uint8_t>> save_state() override { return std::vector<std::uint8_t>{}; }
    Status load_state(std::vector<std::uint8_t> state) override {
        loaded_->push_back(std::move(state));
        return {};
    }

private:
    std::shared_ptr<States> loaded_;
};

class EditUndo : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        recorder().real_shortcuts = true;
        auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
        this->dialogs = dialogs.get();
        app->files.file_dialogs = std::move(dialogs);
        wav = root / "Break.wav";
        write_wav(wav);

        add_tracks(4);
        auto& t = app->document.state.tracks;
        t[0].data.name = "Keys";  // a pattern in slot 0 for the Pencil, one clip on the timeline
        t[0].slots[0].clip.sequencer_mode = model::SequencerMode::StepSequencer;
        t[0].slots[1].clip.notes = {model::Note::make_default()};
        model::ArrangementClip c;
        c.name = "Verse";
        c.clip_type = model::ArrangementClipType::Midi;
        c.start_time.samples = 8 * beat();
        c.length.samples = 4 * beat();
        t[0].data.arrangement.clips.push_back(c);
        t[1].data.name = "Lead";  // plays an instrument
        t[1].data.plugin_path = "builtin://subtractive";
        t[2].data.name = "Kit";  // drum mode: each clip one lane
        t[2].data.drum_mode = true;
        t[2].slots.resize(4);
        t[3].data.name = "Loops";  // an audio track
        t[3].data.sampler = model::SamplerData::make_default();
        // Plug-ins come from a worker that runs on the calling thread; built-in ones are real.
        auto factories = project::PluginFactories::make_default();
        factories.run_job = [](std::function<void()> job) { job(); };
        factories.instrument = [builtin = factories.instrument, loaded = plugin_states](
                                   std::string_view path, nodes::PluginHostMode mode,
                                   double rate) -> Result<nodes::InstrumentNodePtr> {
            if (path.starts_with("builtin://")) return builtin(path, mode, rate);
            return nodes::InstrumentNodePtr(std::make_unique<NotingInstrument>(loaded));
        };
        app->files.plugin_factories = factories;
        frame();
        app->document.state.project_dirty = false;
    }

    void TearDown() override {
        // The engine's shutdown waits for answers this engine never gives.
        app->engine_link.engine.reset();
        FrameLogicTest::TearDown();
    }

    // An engine whose device never calls back: the timeline's drops need its audio pool.
    void start_engine_without_output() {
        if (app->engine_link.engine) return;
        auto started = plix::test::start_idle_engine();
        ASSERT_TRUE(started.ok()) << started.error();
        auto idle = std::move(started).value();
        engine_commands = std::move(idle.commands);
        garbage = std::move(idle.garbage);
        app->engine_link.engine = std::move(idle.engine);
    }

    std::uint64_t beat() const { return static_cast<std::uint64_t>(engine.rate / 2); }  // at 120 BPM

    std::function<void()> body() {
        return [this] {
            run_frame_logic(*app, ui->window());
            app::apply_plugin_load_reports(*app);  // as the window does after the frame logic
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("window", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::PopStyleVar();
            switch (panel) {
                case Panel::Timeline:
                    arrangement::arrangement_area(main_window::with_pool_reads(app::arrangement_context(*app), *app));
                    break;
                case Panel::SlotMenu: {
                    auto ctx = app::session_context(*app);
                    std::optional<std::pair<std::size_t, model::Clip>> write_back;
                    session::GridReports reports;
                    session::clip_slot_menu(ctx, 0, 1, write_back, reports);
                    break;
                }
                case Panel::ClipEditor: piano_roll::clip_editor::clip_editor_panel(main_window::with_pool_reads(app::clip_editor_context(*app), *app)); break;
                case Panel::DeviceChain:
                    device_chain::device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
                    break;
                case Panel::Mixer: {
                    auto ctx = app::session_context(*app);
                    session::mixer::track_strip(ctx, 0);
                    break;
                }
            }
            ImGui::End();
            main_window::take_pending_clip_load(*app);
            // As the window's frame does: a file chooser opened meanwhile is polled.
            (void)app->files.file_picks.poll(app->files.file_dialogs.get());
        };
    }
    void frame() { ui->frame(body()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until every sample file read on a job has landed; false after a generous wait.
    bool frames_until_loaded() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            frame();
            if (!session::sample_loading::loads_pending(app::session_context(*app))) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void click_at(ImVec2 p, int button = 0) {
        ui->move_pointer(p);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        if (button == 0) ui->press(true);
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        if (button == 0) ui->press(false);
        frame();
        frame();
    }
    bool click(const std::string& label) {
        const auto* w = ui->window().widgets.find(label);
        if (!w) return false;
        click_at(w->center());
        return true;
    }
    // A point on the timeline: `beats` into track `t`'s row.
    ImVec2 lane_point(double beats, std::size_t t) const {
        const auto& s = app->view.arrangement;
        return ImVec2(s.lanes_min.x + static_cast<float>(beats) * s.pixels_per_beat - s.scroll_x, s.row_tops[t] + 20);
    }
    void keys(bool shift) {
        frame_io::Modifiers m;
        m.ctrl = true;
        m.shift = shift;
        ui->key(SDLK_z, m);
        frame();
        frame();
    }
    model::Project saved() const { return build_project_snapshot(*app); }
    // The piano roll of the keys track's clip with a note, a modulation lane open under it.
    void show_cc_lane() {
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 1;
        auto& clip = app->document.state.tracks[0].slots[1].clip;
        clip.cc_lanes.clear();
        model::MidiCCLane lane = model::MidiCCLane::make_default();
        lane.cc_number = 1;
        lane.name = "Modulation";
        clip.cc_lanes.push_back(lane);
        app->view.clip_editor.cc_lanes_visible = true;
        frames(2);
    }

    void load_instrument(const std::string& path, const std::string& name) {
        app::browser_context(*app).load_instrument(1, path, name);
        frame();
    }

    // Drags the control named `label` up and right by `d` points, in small steps as a hand does,
    // and lets go: knobs, faders and horizontal sliders all move up.
    void drag(const std::string& label, float d) {
        frame();
        const auto* w = ui->window().widgets.find(label);
        ASSERT_NE(w, nullptr) << label;
        ImVec2 p = w->center();
        ui->move_pointer(p);
        frame();
        ui->press(true);
        frame();
        for (int i = 0; i < 8; ++i) {
            p.x += d / 8;
            p.y -= d / 8;
            ui->move_pointer(p);
            frame();
        }
        ui->press(false);
        frames(2);
    }
    // Answers the engine's questions for the selected instrument's parameters with `table`.
    void answer_parameters(std::vector<nodes::InstrumentParameter> table) {
        frame();
        auto shared = std::make_shared<const nodes::ParameterTable>(nodes::ParameterTable{"", std::move(table)});
        for (auto& c : sent())
            if (auto* q = c.get_if<commands::cmd::GetInstrumentParams>()) (void)q->reply.try_send(shared);
        frames(2);
    }

    plix::test::ScriptedFileDialogs* dialogs = nullptr;
    std::filesystem::path wav;
    Panel panel = Panel::Timeline;
    std::shared_ptr<States> plugin_states = std::make_shared<States>();
    commands::CommandSender engine_commands;
    rt::GarbageReceiver garbage;
};

struct EditCase {
    const char* name;
    Panel panel;
    std::function<void()> edit;
    std::function<void()> prepare = nullptr;     // before the project is taken as it was
    std::function<void()> after_undo = nullptr;  // what the engine got back besides the records
    std::function<void()> after_redo = nullptr;  // what the engine got when the edit was made again
};

// The one step of each edit, as the window makes it, comes and goes whole.
TEST_F(EditUndo, EachEditIsOneStepThatUndoAndRedoTakeBackAndMakeAgain) {
    const EditCase cases[] = {
        {"a track renamed in the timeline's header", Panel::Timeline,
         [this] {
             ASSERT_TRUE(click("name:0"));
             click("name:0");  // the second click of the double click
             ASSERT_EQ(app->view.arrangement.renaming_track, 0u);
             ImGui::GetIO().AddInputCharactersUTF8(" 2");
             frames(2);
             click_at(ImVec2(1200, 790));
             ASSERT_FALSE(app->view.arrangement.renaming_track);
         }},
        {"a clip drawn with the Pencil", Panel::Timeline,
         [this] {
             app->view.arrangement.current_tool = view_state::ArrangementTool::Pencil;
             click_at(lane_point(1.2, 0));
             app->view.arrangement.current_tool = view_state::ArrangementTool::Pointer;
         }},
        {"a timeline clip's colour from its menu", Panel::Timeline,
         [this] {
             click_at(lane_point(9, 0));
             click_at(lane_point(9, 0), 1);
             ASSERT_TRUE(click("swatch 1,2"));
         }},
        {"a launcher clip's colour from its slot's menu", Panel::SlotMenu,
         [this] { ASSERT_TRUE(click("swatch 2,3")); }},
        {"a sample loaded from the browser onto an audio track", Panel::Timeline,
         [this] {
             app->files.pending_clip_load = std::make_pair(std::uint64_t{3}, wav.string());
             frame();
             ASSERT_TRUE(frames_until_loaded());
         }},
        {"a sample for a drum-mode lane", Panel::ClipEditor,
         [this] {
             app->document.state.selected_track = 2;
             frame();
             dialogs->answers.push_back(wav.string());
             ASSERT_TRUE(click("\u266a load"));
             frames(3);  // the chooser answers, and the lane takes its answer
             ASSERT_TRUE(frames_until_loaded());
         }},
        {"a point drawn in a CC lane under the piano roll", Panel::ClipEditor,
         [this] { ASSERT_TRUE(click("cc_content")); },
         [this] { show_cc_lane(); }},
        {"a CC lane removed from its header", Panel::ClipEditor,
         [this] { ASSERT_TRUE(click("cc_remove")); },
         [this] { show_cc_lane(); }},
        {"an audio file dropped on the window", Panel::Timeline,
         [this] {
             app::update_logic::FrameSteps{}.dropped_files(*app, {wav.string()});
             ASSERT_TRUE(frames_until_loaded());
         },
         nullptr, nullptr,
         [this] {
             const auto sample = [&](const model::SamplerData& s) { return s.source_path == wav.string(); };
             bool whole = false;
             for (auto& c : sent())
                 if (auto* a = c.get_if<commands::cmd::AddTrack>(); a && a->track)
                     whole = whole || (a->track->sampler && sample(*a->track->sampler) &&
                                       std::any_of(a->track->clips.begin(), a->track->clips.end(), [&](const model::Clip& k) {
                                           return k.clip_type == model::ClipType::Audio && sample(k.sampler);
                                       }));
             EXPECT_TRUE(whole) << "the engine gets the track back with its sampler and its clip";
         }},
        {"a built-in instrument from the browser over another", Panel::Timeline,
         [this] { load_instrument("builtin://alchemy", "Alchemy"); },
         [this] {
             auto& lead = app->document.state.tracks[1];
             lead.data.plugin_path = "builtin://polysynth";
             lead.data.parameters = {{2, 0.25f}};
         }},
        {"a plug-in instrument from the browser over a built-in one", Panel::Timeline,
         [this] { load_instrument("/plugins/Pad.so", "Pad"); },
         [this] { app->document.state.tracks[1].data.parameters = {{1, 0.5f}}; }},
        {"a built-in instrument from the browser over a plug-in", Panel::Timeline,
         [this] { load_instrument("builtin://polysynth", "Poly"); },
         [this] {
             auto& lead = app->document.state.tracks[1];
             lead.kept_plugin_state = std::vector<std::uint8_t>{7, 7, 7};
             lead.data.parameters = {{4, 0.75f}};
             plugin_states->clear();
             (void)sent();
         },
         [this] {
             bool replaced = false;
             for (auto& c : sent())
                 if (auto* r = c.get_if<commands::cmd::ReplaceTrackInstrument>())
                     replaced = replaced || (r->track == 1 && r->plugin_path == "/plugins/Pad.so");
             EXPECT_TRUE(replaced) << "the engine gets the plug-in back on its track";
             const States had{{7, 7, 7}};
             EXPECT_EQ(*plugin_states, had) << "with the state it had";
         }},
        {"a sample dropped on a track's lane of the timeline", Panel::Timeline,
         [this] {
             start_engine_without_output();
             app->view.arrangement.pending_drop = view_state::timeline_drop::AudioFileOnTrack{3, 0, 2.0, wav.string()};
             ASSERT_TRUE(frames_until_loaded());
         }},
        {"an audio file dropped on the timeline's new-track strip", Panel::Timeline,
         [this] {
             start_engine_without_output();
             app->view.arrangement.pending_drop = view_state::timeline_drop::AudioFileNewTrack{0.0, wav.string(), "Break"};
             ASSERT_TRUE(frames_until_loaded());
         }},
        {"an instrument dropped on the timeline's new-track strip", Panel::Timeline,
         [this] {
             app->view.arrangement.pending_drop =
                 view_state::timeline_drop::InstrumentNewTrack{"builtin://polysynth", "Poly", false};
             frames(2);
             ASSERT_EQ(app->document.state.tracks.back().data.plugin_path, "builtin://polysynth");
         }},
        {"an audio file dropped on the launcher's new-track zone", Panel::Timeline,
         [this] {
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::AudioFileNewTrack{wav.string(), "Break"});
             ASSERT_TRUE(frames_until_loaded());
         }},
        {"an instrument plug-in dropped on the launcher's new-track zone", Panel::Timeline,
         [this] {
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::InstrumentNewTrack{"/plugins/Pad.so", "Pad", false});
             frames(2);
             ASSERT_EQ(app->document.state.tracks.back().data.plugin_path, "/plugins/Pad.so");
         }},
        {"a chord progression dropped on the launcher's new-track zone", Panel::Timeline,
         [this] {
             std::vector<model::Note> chord;
             for (std::uint8_t key : {60, 64, 67}) chord.push_back(model::Note{0.0, 4.0, key, 100});
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::ChordProgressionNewTrack{chord, "Pop", 4.0});
             ASSERT_EQ(app->document.state.tracks.back().slots[0].clip.notes.size(), 3u);
         }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel = c.panel;
        // In the window a click beside the timeline gives up its keys; here it is not drawn to see one.
        if (panel != Panel::Timeline) ui::release_keyboard(memory(), "arrangement");
        frames(2);
        if (c.prepare) c.prepare();
        app->document.state.project_dirty = false;
        const model::Project before = saved();
        const std::size_t steps = app->document.history.undo_count();

        c.edit();
        frame();  // what the panels recorded reaches the history
        const model::Project after = saved();
        ASSERT_NE(after, before) << "the edit changed nothing";
        EXPECT_TRUE(app->document.dirty()) << "after the edit";
        EXPECT_EQ(app->document.history.undo_count(), steps + 1) << "one step";

        app->document.state.project_dirty = false;
        keys(false);
        EXPECT_TRUE(saved() == before) << "undo";
        EXPECT_TRUE(app->document.dirty()) << "after undo";
        if (c.after_undo) c.after_undo();

        app->document.state.project_dirty = false;
        if (c.after_redo) (void)sent();
        keys(true);
        EXPECT_TRUE(saved() == after) << "redo";
        EXPECT_TRUE(app->document.dirty()) << "after redo";
        if (c.after_redo) c.after_redo();
    }
}

// One control of a parameter: the panel that draws it, how the project comes to show it, where
// its value lives in the records, and the value a command tells the engine (none: another command).
struct GestureCase {
    const char* name;
    Panel panel;
    const char* control;
    std::function<void()> prepare;
    std::function<float()> record;
    std::function<std::optional<float>(const commands::EngineCommand&)> engine;
};

// A drag of a knob or fader is one step however many frames it took: undo tells the records and
// the engine the value before the drag, redo the value after it, and each marks the project.
TEST_F(EditUndo, EachDragOfAParameterIsOneStepThatUndoAndRedoTellTheEngine) {
    namespace cmd = commands::cmd;
    auto& tracks = app->document.state.tracks;
    model::FxSlotData chorus;
    chorus.fx_type = "Chorus";
    chorus.values = {1.0f, 0.5f, 0.5f, 0.2f};
    tracks[2].data.fx_slots.push_back(chorus);
    tracks[0].data.plugin_path = "/plugins/Pad.so";
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.name = "LFO";
    lfo.params.assign(16, 0.0f);
    lfo.params[1] = 1.0f;  // the rate, not synced
    model::LiveModRouting route;
    route.target.kind = model::LiveModTarget::Kind::TrackVolume;
    route.amount = 0.25f;
    lfo.routings.push_back(route);
    tracks[0].modulators.push_back(lfo);
    tracks[1].data.plugin_path = "builtin://polysynth";
    app->view.session.show_strip_pan_trim = true;
    memory().insert_persisted(ui::memory_id("mod_drawer_open/0/" + tracks[0].id.to_string() + "/instrument/0"), true);

    // The track in the device view; its instrument's values are set once the view has seen it.
    const auto select = [this](std::size_t track, std::vector<nodes::InstrumentParameter> table,
                               std::map<std::uint32_t, float> values = {}) {
        return [this, track, table, values] {
            app->document.state.selected_track = track;
            answer_parameters(table);
            for (const auto& [id, v] : values) app->document.state.tracks[track].data.parameters[id] = v;
            frames(2);
        };
    };
    // An instrument parameter without a value of its own reads -1.
    const auto parameter = [this](std::size_t track, std::uint32_t id) {
        return [this, track, id] {
            const auto& p = app->document.state.tracks[track].data.parameters;
            return p.contains(id) ? p.at(id) : -1.0f;
        };
    };
    const std::vector<nodes::InstrumentParameter> pad{{"Cutoff", 0.0, 1.0, 0.5, 0, 0}, {"Drive", 0.0, 1.0, 0.5, 1, 0}};
    const std::vector<nodes::InstrumentParameter> poly{{"Master", 0.0, 1.0, 0.8, 54, 0}};
    const auto effect = [](const commands::EngineCommand& c) -> std::optional<float> {
        if (const auto* e = c.get_if<cmd::SetTrackEffectParam>(); e && e->track == 2 && e->slot == 0 && e->param == 2)
            return e->value;
        return std::nullopt;
    };
    const auto instrument = [](std::uint64_t track, std::uint32_t id) {
        return [track, id](const commands::EngineCommand& c) -> std::optional<float> {
            if (const auto* p = c.get_if<cmd::SetInstrumentParam>(); p && p->track == track && p->param_id == id)
                return p->value;
            return std::nullopt;
        };
    };
    const GestureCase cases[] = {
        {"an effect's knob in a track's chain", Panel::DeviceChain, "Mix", select(2, {}),
         [this] { return app->document.state.tracks[2].data.fx_slots[0].values[2]; }, effect},
        {"a built-in instrument's knob", Panel::DeviceChain, "Master", select(1, poly, {{54, 0.5f}}), parameter(1, 54),
         instrument(1, 54)},
        {"a plug-in's knob, a parameter without a value of its own", Panel::DeviceChain, "Cutoff", select(0, pad),
         parameter(0, 0), instrument(0, 0)},
        {"a modulator's knob", Panel::DeviceChain, "Phase", select(0, pad),
         [this] { return app->document.state.tracks[0].modulators[0].params[4]; },
         [](const commands::EngineCommand& c) -> std::optional<float> {
             if (const auto* m = c.get_if<cmd::SetModulatorParam>(); m && m->param_id == 4) return m->value;
             return std::nullopt;
         }},
        {"a modulation routing's amount", Panel::DeviceChain, "routing depth 0", select(0, pad),
         [this] { return app->document.state.tracks[0].modulators[0].routings[0].amount; },
         [](const commands::EngineCommand& c) -> std::optional<float> {
             if (const auto* m = c.get_if<cmd::SetModRoutingAmount>(); m && m->route == 0) return m->amount;
             return std::nullopt;
         }},
        {"a mixer strip's fader", Panel::Mixer, "vol_fader0", nullptr,
         [this] { return app->document.state.tracks[0].data.volume; },
         [](const commands::EngineCommand& c) -> std::optional<float> {
             if (const auto* v = c.get_if<cmd::SetTrackVolume>(); v && v->track == 0) return v->volume;
             return std::nullopt;
         }},
        {"a mixer strip's pan", Panel::Mixer, "mixer_pan_slider0", nullptr,
         [this] { return app->document.state.tracks[0].data.pan; },
         [](const commands::EngineCommand& c) -> std::optional<float> {
             if (const auto* v = c.get_if<cmd::SetTrackPan>(); v && v->track == 0) return v->pan;
             return std::nullopt;
         }},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel = c.panel;
        ui::release_keyboard(memory(), "arrangement");
        frames(2);
        if (c.prepare) c.prepare();
        const auto told = [&] {
            std::optional<float> last;
            for (const auto& command : sent())
                if (auto v = c.engine(command)) last = v;
            return last;
        };
        (void)told();
        app->document.state.project_dirty = false;
        const float before = c.record();
        const std::size_t steps = app->document.history.undo_count();

        drag(c.control, 40);
        const float after = c.record();
        ASSERT_NE(after, before) << "the drag changed nothing";
        EXPECT_EQ(told(), after) << "the engine follows the drag";
        EXPECT_TRUE(app->document.dirty()) << "after the drag";
        EXPECT_EQ(app->document.history.undo_count(), steps + 1) << "the whole drag is one step";

        app->document.state.project_dirty = false;
        keys(false);
        EXPECT_EQ(c.record(), before) << "undo";
        EXPECT_EQ(told(), c.record() < 0 ? std::optional<float>{0.5f} : std::optional<float>{before})
            << "the engine gets the value before the drag (a parameter without one: its default)";
        EXPECT_TRUE(app->document.dirty()) << "after undo";

        app->document.state.project_dirty = false;
        keys(true);
        EXPECT_EQ(c.record(), after) << "redo";
        EXPECT_EQ(told(), after) << "the engine gets the value after the drag again";
        EXPECT_TRUE(app->document.dirty()) << "after redo";
        EXPECT_EQ(app->document.history.undo_count(), steps + 1);
    }
}

// What the window keeps of the parameters touched on a track follows the track by its identity:
// an instrument given back by undo keeps the values it comes back with, forgets what was touched
// on the instrument that went and has its parameter list asked for; a track deleted and brought
// back keeps what was touched on it.
TEST_F(EditUndo, AnInstrumentGivenBackForgetsTheTouchedParametersAndATrackBroughtBackKeepsThem) {
    auto& state = app->document.state;
    state.selected_track = 1;
    frames(2);
    const Uuid lead = state.tracks[1].id;
    state.tracks[1].data.parameters = {{2, 0.25f}};
    load_instrument("builtin://alchemy", "Alchemy");
    frame();
    ASSERT_EQ(state.tracks[1].data.plugin_path, "builtin://alchemy");
    app->view.track_views.of(lead).recent_params = {5};  // touched on the new instrument
    (void)sent();

    keys(false);
    ASSERT_EQ(state.tracks[1].data.plugin_path, "builtin://subtractive");
    EXPECT_EQ(state.tracks[1].data.parameters, (std::map<std::uint32_t, float>{{2, 0.25f}}));
    EXPECT_TRUE(app->view.track_views.get(lead).recent_params.empty());
    bool asked = false;
    for (auto& c : sent())
        if (const auto* q = c.get_if<commands::cmd::GetInstrumentParams>()) asked = asked || q->track == 1;
    EXPECT_TRUE(asked) << "the list of the instrument given back";

    app->view.track_views.of(lead).recent_params = {9, 3};
    app->view.track_requests.pending_delete_track = state.tracks[1].id;
    app::update_logic::run_track_requests(*app);
    frame();
    ASSERT_EQ(state.tracks.size(), 3u);
    keys(false);
    ASSERT_EQ(state.tracks.size(), 4u);
    ASSERT_EQ(state.tracks[1].id, lead);
    EXPECT_EQ(app->view.track_views.get(lead).recent_params, (std::vector<std::uint32_t>{9, 3}));
    EXPECT_EQ(state.tracks[1].data.parameters, (std::map<std::uint32_t, float>{{2, 0.25f}}));
}

// A sample double-clicked in the browser or dropped on a track that plays an instrument lands on
// a new audio track; the instrument, its state and its chain stay, and one undo takes the new
// track away again.
TEST_F(EditUndo, ASampleNeverTakesThePlaceOfAnInstrument) {
    auto& lead = app->document.state.tracks[1];
    lead.data.plugin_state = std::vector<std::uint8_t>{1, 2, 3};
    model::FxSlotData fx;
    fx.fx_type = "Delay";
    lead.data.fx_slots.push_back(fx);
    const struct {
        const char* name;
        std::function<void()> load;
    } ways[] = {
        {"a double click in the browser",
         [this] { app->files.pending_clip_load = std::make_pair(std::uint64_t{1}, wav.string()); }},
        {"a drop on the track",
         [this] {
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::AudioFileOnTrack{wav.string(), 1});
         }},
        {"a drop on one of its slots",
         [this] {
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::SampleOnSlot{wav.string(), 1, 2});
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const model::Project before = saved();
        way.load();
        ASSERT_TRUE(frames_until_loaded());
        frames(2);
        const auto& tracks = app->document.state.tracks;
        ASSERT_EQ(tracks.size(), 5u);
        EXPECT_TRUE(saved().tracks[1] == before.tracks[1]) << "the instrument's track is left as it was";
        EXPECT_FALSE(tracks[1].data.sampler);
        EXPECT_EQ(tracks[4].data.name, "Break");
        ASSERT_TRUE(tracks[4].data.sampler);
        EXPECT_EQ(tracks[4].slots[0].clip.sampler.source_path, wav.string());
        EXPECT_EQ(app->document.state.selected_track, 4u);

        keys(false);
        EXPECT_TRUE(saved() == before) << "one undo leaves the project as it was";
    }
}

// A click with the Pencil on a MIDI track whose slot is empty draws an empty MIDI clip to fill;
// on an audio track whose slot holds no sample it draws nothing, and the log says why; a track
// with notes in that slot gets its clip.
TEST_F(EditUndo, ThePencilSaysWhyItDrawsNothing) {
    app->document.state.tracks[0].slots[0].clip.sequencer_mode = model::SequencerMode::PianoRoll;
    app->view.arrangement.current_tool = view_state::ArrangementTool::Pencil;
    frame();
    log::Capture log;
    click_at(lane_point(1.2, 0));
    ASSERT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 2u) << "an empty MIDI clip from an empty slot";
    EXPECT_TRUE(app->document.state.tracks[0].data.arrangement.clips[1].midi_notes.empty());
    EXPECT_FALSE(log.contains("The Pencil draws no clip"));
    keys(false);  // undo
    ASSERT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 1u);
    app->document.state.tracks[0].data.sampler = model::SamplerData::make_default();  // an audio track
    click_at(lane_point(1.2, 0));
    EXPECT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 1u) << "no clip from an empty slot";
    EXPECT_TRUE(log.contains("The Pencil draws no clip on track 'Keys': an audio track draws clips of its samples"));
    app->document.state.tracks[0].data.sampler.reset();

    log.clear();
    app->document.state.selected_clip = 1;  // the slot with a note
    click_at(lane_point(1.2, 0));
    EXPECT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 2u);
    EXPECT_FALSE(log.contains("The Pencil draws no clip"));
}

}  // namespace
}  // namespace plix::app::update_logic::test
