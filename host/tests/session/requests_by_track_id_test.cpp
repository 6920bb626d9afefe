// What the panels leave for a later frame names its track by id: the sound window's target, the
// deck's request, the modulator drawer to open, what is known of the engine's copy of a clip and
// the MIDI choosers' answers. A track deleted above in between leaves each on the same track, and
// the track that took its row gets none of it; once its own track is deleted it reaches none.

#include "session_fixture.hpp"

#include "../piano_roll/no_note_history.hpp"
#include "../support/scripted_file_dialogs.hpp"

#include "app/device_chain_context.hpp"
#include "app/plix_app.hpp"
#include "app/update_logic/steps.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "commands/areas/clip_slot.hpp"
#include "device_chain/device_chain_row.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "devices/learn_menu.hpp"
#include "devices/mod_requests.hpp"
#include "devices/modulator_kinds.hpp"
#include "elevenlabs_panel/form.hpp"
#include "main_window/sound_window_host.hpp"
#include "midi_file/midi_writer.hpp"
#include "piano_roll/midi_exchange.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "synth_panels/track_editor.hpp"
#include "ui/icons.hpp"
#include "view_state/note_ops.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace plix::session::test {
namespace {

using namespace commands;

// The note edits here go to the engine; their undo steps are not what is looked at, and the
// import chooser's answer is looked at by which clip takes it, not by what it writes.
using NoHistory = piano_roll::test::NoNoteHistory;

class RequestsByTrackId : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        add_tracks(4);
        const char* names_in_order[] = {"Synth", "Bass", "Drums", "Keys"};
        for (std::size_t i = 0; i < 4; ++i) {
            auto& t = app->document.state.tracks[i];
            t.data.name = names_in_order[i];
            if (t.slots.empty()) t.slots.resize(1);
            names[t.id] = names_in_order[i];
        }
        drums = app->document.state.tracks[2].id;
        auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
        scripted = dialogs.get();
        scripted->file_polls_before_answer = 2;
        app->files.file_dialogs = std::move(dialogs);
        app->prefs.elevenlabs.api_key = "xi";
        // A closed local port refuses at once: the job's message comes back without the service.
        app->prefs.elevenlabs.base_url = "http://127.0.0.1:1";
        // As the main window connects the window to the decks.
        app->generation.sound_window_hooks.take_deck_request = [] { return synth_panels::scratch_deck::take_deck_generation_request(); };
    }
    void start_again() {
        TearDown();
        SetUp();
    }
    std::vector<project::TrackState>& tracks() { return app->document.state.tracks; }
    std::vector<std::string> named(const std::vector<Uuid>& ids) {
        std::vector<std::string> out;
        for (const Uuid& id : ids) out.push_back(names.count(id) ? names[id] : "?");
        return out;
    }

    // The clip editor's view of a track's first clip, as the editor makes it for the row it shows.
    view_state::NoteContext clip_of(std::size_t row) {
        return view_state::NoteContext{tracks()[row].slots[0].clip, app->view.clip_editor, app->engine_link.command_tx,
                                       view_state::SlotRef{row, 0}, history, 44100, tracks()[row].id};
    }

    // The sound window's frames up to its create click; the track of the job it started, if any.
    std::vector<Uuid> create_sound() {
        const auto window = [this] { main_window::create_sound_window(*app); };
        ui->frame(window);
        if (!app->view.sound_window.open) return {};
        app->view.sound_window.prompt = "door slam";
        ui->frame(window);
        ui->frame(window);
        if (!ui->click(elevenlabs_panel::create_label(false), window)) return {};
        auto& job = app->generation.sound_jobs.sfx;
        if (!job) return {};
        auto message = job->recv_timeout(std::chrono::seconds(60));
        if (!message) {
            ADD_FAILURE() << "the job sent nothing";
            return {};
        }
        return {std::visit([](const auto& t) { return t.track; }, message->target)};
    }

    // Each track selected in turn with the device chain drawn: the tracks whose instrument drawer
    // opened.
    std::vector<Uuid> open_drawers() {
        std::vector<Uuid> out;
        for (std::size_t row = 0; row < tracks().size(); ++row) {
            app->document.state.selected_track = row;
            const auto chain = [this] { device_chain::device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor); };
            ui->frame(chain);
            ui->frame(chain);
            bool open = false;
            ui->frame([&] {
                device_chain::ModDrawerHost host{{0, row}, "instrument", tracks()[row].modulators, {}, app->engine_link.command_tx,
                                                 {}, nullptr};
                host.track_id = tracks()[row].id;
                open = host.is_open(0);
            });
            if (open) out.push_back(tracks()[row].id);
        }
        return out;
    }

    // A note added to each track's first clip in turn: the tracks whose clip the engine was told of
    // note by note, as it is only when its room for more notes is known.
    std::vector<Uuid> single_note_additions() {
        std::vector<Uuid> out;
        for (std::size_t row = 0; row < tracks().size(); ++row) {
            auto& clip = tracks()[row].slots[0].clip;
            const auto before = clip.notes;
            clip.notes.push_back(view_state::new_note(2, 72, 1));
            (void)sent();
            document::send_notes(app->engine_link.command_tx, app->document.note_rooms, clip, row, 0, tracks()[row].id, before);
            for (const auto& cmd : sent())
                if (cmd.get_if<cmd::AddNote>()) {
                    out.push_back(tracks()[row].id);
                    break;
                }
        }
        return out;
    }

    // The chooser answered, the window polling it, and each track's clip shown in turn: the tracks
    // whose clip took the answer.
    std::vector<Uuid> chooser_answer(bool import) {
        for (int i = 0; i < 8; ++i) app::poll_file_picks(*app);
        std::vector<Uuid> out;
        for (std::size_t row = 0; row < tracks().size(); ++row) {
            auto c = clip_of(row);
            const bool imported = piano_roll::take_midi_answers(c, app->files.file_picks);
            if (import ? imported : std::filesystem::exists(written)) out.push_back(tracks()[row].id);
            std::filesystem::remove(written);
        }
        return out;
    }

    std::filesystem::path midi_file() {
        const auto file = root / "four_notes.mid";
        std::string cause;
        std::vector<model::Note> notes(4, model::Note::make_default());
        for (std::size_t i = 0; i < notes.size(); ++i) notes[i].start = static_cast<double>(i);
        EXPECT_TRUE(midi_file::export_midi_file(file.string(), notes, &cause)) << cause;
        return file;
    }

    // The device chain of the track at `row`, drawn as the bottom panel draws the selected one.
    std::function<void()> chain_of(std::size_t row) {
        return [this, row] {
            app->document.state.selected_track = row;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 700));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            device_chain::device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
            ImGui::End();
        };
    }
    // The "Add Modulation" menu of Drums' volume, as a fader's context menu shows it.
    std::function<void()> drums_volume_menu() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 900));
            ImGui::Begin("menu_test", nullptr, ImGuiWindowFlags_NoDecoration);
            const midi_learn::LearnTarget target = midi_learn::target::TrackVolume{*project::track_index(tracks(), drums)};
            devices::learnable::add_modulation_menu(*devices::learnable::mod_target_of(target), target);
            ImGui::End();
        };
    }
    // Each track's modulator count now, by track.
    std::map<Uuid, std::size_t> rack_sizes() {
        std::map<Uuid, std::size_t> out;
        for (const auto& t : tracks()) out[t.id] = t.modulators.size();
        return out;
    }

    Uuid drums;
    std::map<Uuid, std::string> names;  // the tracks' names by id, kept when a track goes
    NoHistory history;
    plix::test::ScriptedFileDialogs* scripted = nullptr;
    std::filesystem::path written;
};

TEST_F(RequestsByTrackId, WhatIsLeftForATrackStaysWithItWhenATrackAboveItIsDeleted) {
    struct Case {
        const char* what;
        std::function<void()> leave;  // on Drums, the third track
        std::function<std::vector<Uuid>()> use;
    };
    const Case cases[] = {
        {"the sound window's target",
         [&] {
             app->view.session.pending_sound_window_track = drums;
             app::update_logic::run_track_requests(*app);
             ASSERT_TRUE(app->view.sound_window.open);
         },
         [&] { return create_sound(); }},
        {"the deck's request to the sound window",
         // In a frame, as the deck's Create button leaves it.
         [&] { ui->frame([&] { synth_panels::scratch_deck::request_deck_generation(drums); }); }, [&] { return create_sound(); }},
        {"the modulator drawer to open",
         [&] {
             model::LiveModTarget volume;
             volume.kind = model::LiveModTarget::Kind::TrackVolume;
             devices::queue_modulator_request(ui->shared().memory, devices::mod_request::NewModulator{0, drums, volume});
             app::update_logic::run_modulator_requests(*app, ui->shared().memory);
             ASSERT_EQ(tracks()[2].modulators.size(), 1u);
         },
         [&] { return open_drawers(); }},
        {"the engine's room for the clip's notes",
         [&] {
             // Sent whole once, the engine's copy has room for single additions.
             auto& clip = tracks()[2].slots[0].clip;
             const auto before = clip.notes;
             clip.notes.push_back(view_state::new_note(1, 64, 1));
             document::send_notes(app->engine_link.command_tx, app->document.note_rooms, clip, 2, 0, tracks()[2].id, before);
             ASSERT_TRUE(app->document.note_rooms.room(tracks()[2].id, 0).has_value());
         },
         [&] { return single_note_additions(); }},
        {"the MIDI import chooser's answer",
         [&] {
             scripted->answers = {midi_file().string()};
             piano_roll::ask_import_midi(clip_of(2), app->files.file_picks, app->files.file_dialogs.get());
         },
         [&] { return chooser_answer(true); }},
        {"the MIDI export chooser's answer",
         [&] {
             written = root / "exported.mid";
             scripted->answers = {written.string()};
             piano_roll::ask_export_midi(clip_of(2), app->files.file_picks, app->files.file_dialogs.get(), "Drums");
         },
         [&] { return chooser_answer(false); }},
    };
    for (const Case& c : cases) {
        for (const std::size_t deleted : {std::size_t{0}, std::size_t{2}}) {
            SCOPED_TRACE(std::string(c.what) + (deleted == 0 ? ", a track above deleted" : ", its track deleted"));
            start_again();
            c.leave();
            if (HasFatalFailure()) return;
            ASSERT_TRUE(app::update_logic::delete_track_job(*app, deleted));
            ASSERT_EQ(tracks()[deleted == 0 ? 1 : 2].data.name, deleted == 0 ? "Drums" : "Keys");
            EXPECT_EQ(named(c.use()), deleted == 0 ? std::vector<std::string>{"Drums"} : std::vector<std::string>{});
        }
    }
}

// The modulation menus and the MIDI-effect chain leave their edits for the frame's request steps,
// and the effect chain's removal is made at once by the document: a new modulator (of either kind)
// is made on Drums, and an effect or MIDI effect removed from Drums' chain lets go of the
// modulators it owned on Drums alone, however the rows changed in between.
// Every track holds the same chains and rack, so an edit that reached another track would show.
TEST_F(RequestsByTrackId, AModulationEditStaysWithItsTrackWhenATrackAboveItIsDeleted) {
    static const std::string script = "/scripts/wobble.plfx";
    devices::learnable::set_script_picker([]() -> std::optional<std::string> { return script; });
    const std::string lfo = ui::icons::text(devices::MODULATOR_KINDS[0].glyph) + " LFO";
    struct Case {
        const char* what;
        std::function<void()> leave;  // on Drums
        int change;                   // to Drums' rack
    };
    const Case cases[] = {
        {"a new modulator from the menu",
         [&] {
             app::update_logic::publish_modulator_lists(*app, ui->shared().memory);
             ASSERT_TRUE(ui->click(lfo, drums_volume_menu()));
         },
         1},
        {"a new script modulator from the menu",
         [&] {
             app::update_logic::publish_modulator_lists(*app, ui->shared().memory);
             ASSERT_TRUE(ui->click(ui::icons::text(ui::icons::scroll) + " Script...", drums_volume_menu()));
         },
         1},
        {"an effect removed from the chain",
         [&] {
             for (int i = 0; i < 3; ++i) ui->frame(chain_of(2));
             ASSERT_TRUE(ui->click("fx_remove_1", chain_of(2)));
             ASSERT_EQ(tracks()[2].data.fx_slots.size(), 1u) << "the click took the effect out";
         },
         -1},
        {"a MIDI effect removed from the chain",
         [&] {
             for (int i = 0; i < 3; ++i) ui->frame(chain_of(2));
             ASSERT_TRUE(ui->click("midi_fx_remove_1", chain_of(2)));
             ASSERT_EQ(tracks()[2].data.midi_fx.size(), 1u) << "the click took the MIDI effect out";
         },
         -1},
    };
    for (const Case& c : cases) {
        for (const std::size_t deleted : {std::size_t{0}, std::size_t{2}}) {
            SCOPED_TRACE(std::string(c.what) + (deleted == 0 ? ", a track above deleted" : ", its track deleted"));
            start_again();
            for (auto& t : tracks()) {
                t.data.fx_slots = {model::FxSlotData{}, model::FxSlotData{}};
                t.data.fx_slots[0].fx_type = "Chorus";
                t.data.fx_slots[1].fx_type = "Delay";
                t.data.midi_fx = {model::MidiFxSlotData{model::MidiFxType::of(model::MidiFxKind::Chord), false, {}},
                                  model::MidiFxSlotData{model::MidiFxType::of(model::MidiFxKind::Velocity), false, {}}};
                t.modulators.assign(2, model::LiveModulator{});
                t.modulators[0].owner = model::OwnerFx{1};
                t.modulators[1].owner = model::OwnerMidiFx{1};
            }
            // An effect's removal is made at the click, the others by the frame's steps: the racks
            // are compared with what they held before either.
            auto before = rack_sizes();
            c.leave();
            if (HasFatalFailure()) return;
            ASSERT_TRUE(app::update_logic::delete_track_job(*app, deleted));
            app::update_logic::run_request_steps(*app, ui->shared().memory);
            std::vector<std::string> changed;
            for (const auto& t : tracks())
                if (t.modulators.size() != before[t.id])
                    changed.push_back(names[t.id] + (t.modulators.size() > before[t.id] ? " +" : " -"));
            const std::string drums_changed = std::string("Drums ") + (c.change > 0 ? "+" : "-");
            EXPECT_EQ(changed, deleted == 0 ? std::vector<std::string>{drums_changed} : std::vector<std::string>{});
        }
    }
    devices::learnable::set_script_picker(nullptr);
}

// Deleting a track above the selected one leaves the same track selected, a row up; deleting the
// selected track itself selects the track that took its row, as before. The same holds for the
// history: redoing a track's deletion.
TEST_F(RequestsByTrackId, TheSelectionStaysOnItsTrackWhenATrackAboveItIsDeleted) {
    struct Way {
        const char* what;
        std::function<void(std::size_t row)> remove;
    };
    const Way ways[] = {
        {"the Delete Track request",
         [&](std::size_t row) {
             app->view.track_requests.pending_delete_track = tracks()[row].id;
             app::update_logic::run_track_requests(*app);
         }},
        {"redo of a track's deletion",
         [&](std::size_t row) {
             ASSERT_TRUE(app::update_logic::delete_track_job(*app, row));
             ASSERT_TRUE(app::undo(*app));
             ASSERT_EQ(tracks().size(), 4u);
             app->document.state.selected_track = *project::track_index(tracks(), drums);
             ASSERT_TRUE(app::redo(*app));
         }},
    };
    for (const Way& w : ways) {
        for (const std::size_t deleted : {std::size_t{0}, std::size_t{2}}) {
            SCOPED_TRACE(std::string(w.what) + (deleted == 0 ? ", a track above deleted" : ", the selected track deleted"));
            start_again();
            app->document.state.selected_track = 2;  // Drums
            w.remove(deleted);
            if (HasFatalFailure()) return;
            ASSERT_EQ(tracks().size(), 3u);
            const auto selected = app->document.state.selected_track;
            ASSERT_LT(selected, tracks().size());
            EXPECT_EQ(tracks()[selected].data.name, deleted == 0 ? "Drums" : "Keys");
            EXPECT_EQ(selected, deleted == 0 ? 1u : 2u);
        }
    }
}

}  // namespace
}  // namespace plix::session::test
