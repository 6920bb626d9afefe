#include "piano_roll/clip_editor_panel.hpp"

#include "app/clip_editor_context.hpp"
#include "app/note_steps.hpp"
#include "document/record_difference.hpp"
#include "document/slice_pads.hpp"
#include "document/undo_history.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/clip_slot.hpp"
#include "piano_roll/cc_lanes_view.hpp"
#include "piano_roll/drum_track_view.hpp"
#include "piano_roll/drum_view.hpp"
#include "piano_roll/euclid_toolbar.hpp"
#include "piano_roll/euclid_view.hpp"
#include "piano_roll/piano_roll_editor.hpp"
#include "piano_roll/step_seq_view.hpp"
#include "view_state/note_ops.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::piano_roll::clip_editor {

namespace {

struct Tab {
    const char* label;
    model::SequencerMode mode;
    ImU32 colour;
};
constexpr Tab kTabs[] = {
    {"PIANO ROLL", model::SequencerMode::PianoRoll, IM_COL32(0xAD, 0xD8, 0xE6, 0xFF)},
    {"STEP SEQUENCER", model::SequencerMode::StepSequencer, IM_COL32(0xFF, 0xFF, 0x00, 0xFF)},
    {"EUCLIDEAN PRO", model::SequencerMode::Euclidean, IM_COL32(0x5A, 0x96, 0xFF, 0xFF)},
    {"DRUM MACHINE", model::SequencerMode::DrumMachine, IM_COL32(0x4C, 0xD9, 0x64, 0xFF)},
};

// The tab `to` chosen for the clip: the clip as that mode leaves it goes to the document, which
// writes it, tells the engine and keeps the step back. A tab of the mode the clip has changes
// nothing, and is no step.
void switch_mode(const app::ClipEditorContext& app, const model::Clip& clip, model::SequencerMode to) {
    if (to == model::SequencerMode::StepSequencer) app.frame_logic.step_seq_mode_chosen = 1;
    const std::size_t ci = app.selected_clip;
    const auto& track = app.tracks[app.tracks.selected_row()];
    model::Clip after = clip;
    after.sequencer_mode = to;
    after.use_sequencer = to != model::SequencerMode::PianoRoll;
    if (to == model::SequencerMode::DrumMachine) {
        if (after.sampler.source_id != 0) {
            // A sampled clip becomes a slice drum machine: one pad per slice, played by MIDI.
            after.sampler.playback_mode = model::PlaybackMode::Slice;
            after.sampler.trigger_mode = model::TriggerMode::Midi;
            if (after.sampler.slices.empty()) piano_roll::drum_view::slice_equally(after, track.slots[ci].audio_cache, 16);
            piano_roll::drum_view::sync_slice_rows(after);
        } else if (after.drum_rack.pads.empty()) {
            after.drum_rack.pads = model::DrumRackData::default_kit();
        }
    }
    // Undo puts the mode back with what it brought: the pads of a default kit, or the slices of a
    // sampled clip with their pads.
    (void)app.edits.apply({track.id,
                           {.drum_pads = {document::pads_of(ci, clip)},
                            .clip_samplers = {document::sampler_of(ci, clip)},
                            .modes = {document::mode_of(ci, clip)}},
                           {.drum_pads = {document::pads_of(ci, after)},
                            .clip_samplers = {document::sampler_of(ci, after)},
                            .modes = {document::mode_of(ci, after)}}});
}

// The pointer of this frame, for grouping a gesture's edits into one undo record.
struct GesturePointer {
    bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    bool held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
};

// The clip's play position in beats for the step and drum editors, while it plays.
// The clip's own beat, from its launch: the song's beat would light a step the clip is not playing
// when it was launched mid-bar, or while another clip of the track plays.
std::optional<double> clip_playhead_beats(const app::ClipEditorContext& app) {
    const auto& track = app.tracks[app.tracks.selected_row()];
    if (!app.playing || track.data.active_clip_index != app.selected_clip) return std::nullopt;
    return std::max(app.frame_logic.playhead_beat - app.engine.track_mirror(track.id).launch_beat, 0.0);
}

// The CC lanes under the step and Euclidean editors, lined up with the step grid.
void cc_lanes_section(const app::ClipEditorContext& app, model::Clip& clip) {
    auto& state = app.clip_editor;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    const char* caret = state.cc_lanes_visible ? "\ue13c" : "\ue136";
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(state.cc_lanes_visible ? IM_COL32(0x5A, 0x96, 0xFF, 0xFF) : IM_COL32(0x10, 0x11, 0x14, 0xFF)));
    const bool clicked = ui::button(fmt::format("CC {}##cc_lanes_toggle", caret).c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Toggle MIDI CC automation lanes");
    if (clicked) state.cc_lanes_visible = !state.cc_lanes_visible;
    if (!state.cc_lanes_visible) return;
    const auto width = piano_roll::step_seq_view::read_seq_ui_state("cc_step_grid", Uuid::nil(), 0).step_width;
    const double step = model::step_length_beats(clip.step_sequencer.step_resolution);
    const auto& v = clip.step_sequencer.velocity;
    const double steps = std::max<double>(v.loop_end > v.loop_start ? v.loop_end - v.loop_start : 0, 1);
    // The lanes' edits go to the document by the editor's way into the history; they ask for no
    // undo or redo, which would wait for the panel's end.
    app::undo_steps::EditorNoteSteps history = app.note_steps();
    piano_roll::cc_lanes_panel({clip, state, history, {app.tracks.selected_row(), app.selected_clip}, 0,
                                static_cast<float>(width / step), steps * step});
}

// After an editor ran on its copy of the clip's fields: a changed frame goes to the document,
// which writes the record and tells the engine. While the pointer is held the value is live (no
// step); a keyboard edit is one step at once, and a pointer gesture one step at its release, back
// to the state at its press. `fields` names a snapshot's fields as an edit holds them.
template <class Snapshot, class Fields, class Now>
void settle_edit(const app::ClipEditorContext& app, const Uuid& track_id, bool changed, const GesturePointer& pointer,
                 const Snapshot& frame_snapshot, const Snapshot& edited, std::optional<Snapshot>& gesture, bool& dirty,
                 Fields&& fields, Now&& now) {
    if (changed) {
        document::action::RecordChange edit{track_id, fields(frame_snapshot), fields(edited)};
        if (pointer.pressed || pointer.held) {
            (void)app.edits.live(std::move(edit));
            dirty = true;
        } else {
            (void)app.edits.apply(std::move(edit));
        }
    }
    if (pointer.released && dirty) {
        // The record holds the gesture's last value, read once the edit above was made.
        if (gesture) (void)app.edits.finish_live({track_id, fields(*gesture), fields(now())});
        gesture.reset();
        dirty = false;
    }
}

}  // namespace

std::optional<model::SequencerMode> mode_tabs(const model::Clip& clip) {
    ui::label("Clip Mode:");
    std::optional<model::SequencerMode> chosen;
    for (const Tab& t : kTabs) {
        ImGui::SameLine();
        const bool current = clip.sequencer_mode == t.mode;
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(current ? t.colour : IM_COL32(0x10, 0x11, 0x14, 0xFF)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(current ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255)));
        if (ui::button(t.label)) chosen = t.mode;
        ImGui::PopStyleColor(2);
    }
    return chosen;
}

void step_sequencer_view(const app::ClipEditorContext& app, model::Clip& clip) {
    const std::uint64_t ti = app.tracks.selected_row(), ci = app.selected_clip;
    auto& state = app.clip_editor;
    const GesturePointer pointer;
    using Steps = std::pair<model::StepSequencerData, std::optional<model::PatternBankData>>;
    Steps frame_snapshot{clip.step_sequencer, clip.pattern_banks};
    if (pointer.pressed) {
        state.step_gesture_snapshot = frame_snapshot;
        state.step_gesture_dirty = false;
    }
    // The editor runs on a copy: the document writes the record.
    Steps edited = frame_snapshot;
    const Uuid track_id = app.tracks[ti].id;
    auto ui_state = piano_roll::step_seq_view::read_seq_ui_state("seq_ui_state", track_id, ci);
    std::uint64_t lane = app.frame_logic.step_seq_mode_chosen;
    // The Pitch lane offers and writes only the notes of the pattern's scale on its key.
    const auto notes = piano_roll::step_seq_view::pitch_lane_notes(edited.first);
    piano_roll::step_seq_view::StepViewInputs in{edited.first, lane, clip_playhead_beats(app), ui_state, &edited.second,
                                     notes.empty() ? nullptr : &notes};
    // The module panel's "Learn" is the frame logic's parameter learn: while it is on, the
    // parameter touched in this frame becomes a modulation target.
    in.learn_mode = &app.frame_logic.param_learn_active;
    if (app.frame_logic.learned_param) in.last_touched_param = static_cast<std::int32_t>(*app.frame_logic.learned_param);
    // Only the modulation lane's settings read the instrument's parameters.
    std::vector<piano_roll::step_seq_view::LearnableParam> learnable;
    if (lane == model::lane_index::modulation) {
        learnable.reserve(app.frame_logic.param_list.size());
        for (const auto& p : app.frame_logic.param_list)
            learnable.push_back({p.name, p.min, p.max, static_cast<std::int32_t>(p.index)});
        in.learnable_params = learnable;
    }
    const bool changed = piano_roll::step_seq_view::handle_shortcuts(in);
    app.frame_logic.step_seq_mode_chosen = static_cast<std::uint32_t>(std::min<std::uint64_t>(lane, 15));
    piano_roll::step_seq_view::write_seq_ui_state(ui_state, "seq_ui_state", track_id, ci);
    const auto fields = [ci](const Steps& s) {
        return document::RecordFields{.step_patterns = {{ci, s.first, s.second}}};
    };
    // What the editor changes without calling it an edit (nothing to take back) stays the record's.
    if (!changed && edited != frame_snapshot) std::tie(clip.step_sequencer, clip.pattern_banks) = edited;
    settle_edit(app, track_id, changed, pointer, frame_snapshot, edited, state.step_gesture_snapshot, state.step_gesture_dirty,
                fields, [&] { return Steps{clip.step_sequencer, clip.pattern_banks}; });
    cc_lanes_section(app, clip);
}
void euclidean_view(const app::ClipEditorContext& app, model::Clip& clip) {
    const std::uint64_t ti = app.tracks.selected_row(), ci = app.selected_clip;
    const Uuid track_id = app.tracks[ti].id;
    auto& memory = ui::memory();
    const GesturePointer pointer;
    model::EuclideanSequencerData frame_snapshot = clip.euclidean_sequencer;
    using Gesture = std::optional<model::EuclideanSequencerData>;
    const std::string clip_key = fmt::format("{}/{}", track_id.to_string(), ci);
    auto& gesture = memory.persisted_or<Gesture>(ui::memory_id("euc_gesture/" + clip_key), [] { return Gesture{}; });
    auto& dirty = memory.persisted_or<bool>(ui::memory_id("euc_gesture_dirty/" + clip_key), [] { return false; });
    auto& popup = memory.persisted_or<piano_roll::euclidean_view::RingPopup>(ui::memory_id("euc_popup/" + clip_key),
                                                             [] { return piano_roll::euclidean_view::RingPopup{}; });
    if (pointer.pressed) gesture = frame_snapshot, dirty = false;
    // The editor runs on a copy: the document writes the record.
    model::EuclideanSequencerData edited = frame_snapshot;
    std::vector<std::uint8_t> pads;
    for (const auto& p : clip.drum_rack.pads) pads.push_back(p.note);
    piano_roll::euclidean_view::EuclidInputs in{edited, ti, ci,
                                 app.engine.running() ? static_cast<float>(app.engine.configured_sample_rate()) : 44100.0f,
                                 app.command_tx, clip_playhead_beats(app), pads, popup, track_id};
    bool changed = false;
    ImGui::Dummy(ImVec2(0, 10));
    piano_roll::euclidean_view::handle_shortcuts(in, changed);
    piano_roll::euclidean_view::globals_row(edited, changed);
    const auto bar = piano_roll::euclidean_view::euclidean_toolbar(edited, piano_roll::euclidean_view::preset_menu_state(), changed);
    ImGui::Dummy(ImVec2(0, 10));
    piano_roll::euclidean_view::editor_body(in, changed);
    if (bar.bake && app.euclidean_notes) {
        // One undo step takes back the notes, the mode and any edit of this frame; the engine gets
        // the whole clip, so it plays the new notes at once instead of falling silent.
        document::RecordFields unbaked{.notes = {document::notes_of(ci, clip)},
                                       .euclid = {{ci, std::move(frame_snapshot)}},
                                       .modes = {document::mode_of(ci, clip)}};
        document::RecordFields baked{.notes = {{ci, app.euclidean_notes(edited, clip.length)}},
                                     .euclid = {{ci, edited}},
                                     .modes = {{ci, model::SequencerMode::PianoRoll, false}}};
        // The piano roll keeps its scroll from clip to clip; the baked notes are new to it, and a
        // drum kit's low keys would lie below its rows.
        view_state::scroll_to_notes(app.clip_editor, baked.notes.front().notes);
        (void)app.edits.apply({track_id, std::move(unbaked), std::move(baked)});
        gesture.reset();
        dirty = false;
        return;
    }
    // What the editor changes without calling it an edit (nothing to take back) stays the record's.
    if (!changed && !(edited == frame_snapshot)) clip.euclidean_sequencer = edited;
    settle_edit(app, track_id, changed, pointer, frame_snapshot, edited, gesture, dirty,
                [ci](const model::EuclideanSequencerData& e) { return document::RecordFields{.euclid = {{ci, e}}}; },
                [&] { return clip.euclidean_sequencer; });
    cc_lanes_section(app, clip);
}
namespace {

app::FileFilter sample_filter() { return app::FileFilter{"Audio", "wav", {"aif", "aiff", "flac", "mp3", "ogg"}, "Open Audio File", {}}; }

// What a sample chooser's answer is for: the pad of a drum clip, or the lane of a drum track.
std::string pad_sample_purpose(const Uuid& track, std::size_t clip, std::size_t pad) {
    return fmt::format("drum pad sample {} {} {}", track.to_string(), clip, pad);
}
std::string lane_sample_purpose(const Uuid& track, std::size_t lane) {
    return fmt::format("drum lane sample {} {}", track.to_string(), lane);
}

std::optional<std::size_t> track_with(const app::ClipEditorContext& app, const Uuid& id) {
    return app.tracks.row_of(id);
}

// A pad's file, read: what a load from the pad did at once before it was read on a job, to the
// pad as it is now, as one step to take back.
void pad_sample_read(const app::ClipEditorContext& app, const Uuid& track, std::size_t ci, std::size_t pad,
                     const std::string& path, Result<std::uint32_t> id) {
    const auto ti = track_with(app, track);
    if (!ti || ci >= app.tracks[*ti].slots.size()) return;
    auto& clip = app.tracks[*ti].slots[ci].clip;
    auto view = piano_roll::drum_view::read_drum_view_state(track, ci);
    std::vector<model::DrumPad> pads = clip.drum_rack.pads;
    std::string failure;
    const auto loader = [&](const std::string&) {
        return id ? piano_roll::drum_view::PadLoad{true, *id, {}} : piano_roll::drum_view::PadLoad{false, 0, id.error()};
    };
    if (!piano_roll::drum_view::set_pad_sample(pads, pad, path, loader, &failure)) return;
    std::erase_if(view.load_failures, [&](const auto& f) { return f.first == pad; });
    if (!failure.empty()) view.load_failures.emplace_back(pad, failure);
    piano_roll::drum_view::write_drum_view_state(view, track, ci);
    if (!failure.empty()) {
        // A pad whose file could not be read is no step: what it shows of the failure stays.
        clip.drum_rack.pads = std::move(pads);
        return;
    }
    const std::uint64_t active = clip.drum_rack.active_pad;
    (void)app.edits.apply({track, {.drum_pads = {document::pads_of(ci, clip)}}, {.drum_pads = {{ci, std::move(pads), active}}}});
}

// A drum lane's file, read: the lane takes it as a load from its header did.
void lane_sample_read(const app::ClipEditorContext& app, const Uuid& id, std::size_t lane, const std::string& path,
                      Result<std::uint32_t> read) {
    const auto ti = track_with(app, id);
    if (!read || !ti) return;
    auto& track = app.tracks[*ti];
    if (lane >= track.slots.size()) return;
    const model::Clip& clip = track.slots[lane].clip;
    model::Clip after = clip;
    const bool first = clip.sampler.source_id == 0 && clip.sampler.source_path.empty();
    auto& muted = after.step_sequencer.muted;
    // A lane that gets its first sample with every step on starts silent instead.
    if (first && !muted.empty() && std::none_of(muted.begin(), muted.end(), [](bool m) { return m; }))
        std::fill(muted.begin(), muted.end(), true);
    after.sampler.source_id = *read;
    after.sampler.source_path = path;
    (void)app.edits.apply({track.id,
                           {.step_patterns = {document::steps_of(lane, clip)}, .clip_samplers = {document::sampler_of(lane, clip)}},
                           {.step_patterns = {document::steps_of(lane, after)}, .clip_samplers = {document::sampler_of(lane, after)}}});
}

}  // namespace

void drum_machine_view(const app::ClipEditorContext& app, model::Clip& clip) {
    const std::uint64_t ti = app.tracks.selected_row(), ci = app.selected_clip;
    auto& slot = app.tracks[ti].slots[ci];
    const Uuid track_id = app.tracks[ti].id;
    const float z = ui::panel_zoom();
    auto view = piano_roll::drum_view::read_drum_view_state(track_id, ci);
    const bool slice_mode = clip.sampler.source_id != 0 && clip.sampler.playback_mode == model::PlaybackMode::Slice;
    // The editor runs on a copy of the rack: the document writes the record's pads.
    model::DrumRackData rack = clip.drum_rack;
    // Pads that do not follow the slices (a project from before they did) are brought to them by
    // the document, with no step: nothing the musician did is to be taken back.
    if (slice_mode && document::pads_follow_slices(rack, clip.sampler.slices))
        (void)app.edits.live({track_id, {.drum_pads = {document::pads_of(ci, clip)}}, {.drum_pads = {{ci, rack.pads, rack.active_pad}}}});

    using Pads = std::pair<std::vector<model::DrumPad>, std::uint64_t>;
    const GesturePointer pointer;
    Pads frame_snapshot{rack.pads, rack.active_pad};
    auto& memory = ui::memory();
    const std::string clip_key = fmt::format("{}/{}", track_id.to_string(), ci);
    auto& gesture = memory.persisted_or<std::optional<Pads>>(ui::memory_id("drum_gesture/" + clip_key), [] { return std::optional<Pads>{}; });
    auto& dirty = memory.persisted_or<bool>(ui::memory_id("drum_gesture_dirty/" + clip_key), [] { return false; });
    if (pointer.pressed) {
        gesture = frame_snapshot;
        dirty = false;
    }
    bool changed = false;
    // The sampler as an Auto ÷ button sliced it anew.
    std::optional<model::SamplerData> resliced;
    ImGui::BeginChild("drum_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    piano_roll::drum_view::drum_header(slice_mode, z, rack, changed, view.show_plocks);
    ImGui::Dummy(ImVec2(0, std::round(3 * z * 32) / 32));
    bool grid = true;
    if (!slice_mode && rack.pads.empty()) {
        ui::caption_label_muted("No pads — use “+ Pad” to add a drum sound.");
        grid = false;
    }
    if (grid && slice_mode) {
        ui::label_sized("Auto ÷:", 9 * z, IM_COL32(0x9B, 0xA0, 0xAA, 0xFF));
        for (const int n : {4, 6, 8, 10, 12, 16}) {
            ImGui::SameLine();
            const auto chip = ui::toggle_chip(fmt::format("{}##slices", n), false, 22 * z, 15 * z, z);
            if (chip.hovered) ImGui::SetTooltip("Slice the sample into %d equal parts", n);
            if (chip.clicked) {
                model::Clip sliced = clip;
                sliced.drum_rack = rack;
                piano_roll::drum_view::slice_equally(sliced, slot.audio_cache, static_cast<std::uint16_t>(n));
                piano_roll::drum_view::sync_slice_rows(sliced);
                resliced = std::move(sliced.sampler);
                rack = std::move(sliced.drum_rack);
                changed = true;
            }
        }
        ImGui::Dummy(ImVec2(0, 2 * z));
        if (rack.pads.empty()) {
            ui::caption_label_muted("No slices — slice the sample in the SAMPLE tab (or ÷ buttons there).");
            grid = false;
        }
    }
    if (grid) {
        std::size_t columns = 1;
        for (const auto& pad : rack.pads) columns = std::max(columns, piano_roll::drum_view::pad_length(pad.seq));
        piano_roll::drum_view::RowRequests req;
        ImGui::PushID(("drum_grid/" + clip_key).c_str());
        piano_roll::drum_view::grid_rows(columns, view, z, rack, slice_mode, changed, req, clip_playhead_beats(app));
        ImGui::PopID();
        auto load = [&](std::size_t pad, const std::string& path) {
            if (pad >= rack.pads.size()) return;
            if (!app.load_drum_pad_sample) {
                std::erase_if(view.load_failures, [&](const auto& f) { return f.first == pad; });
                view.load_failures.emplace_back(pad, "no sample loader");
                return;
            }
            app.load_drum_pad_sample(app.tracks[ti].id, ci, path,
                                     [app, track = app.tracks[ti].id, ci, pad, path](Result<std::uint32_t> id) {
                                         pad_sample_read(app, track, ci, pad, path, std::move(id));
                                     });
        };
        if (auto loading = app.loading_file ? app.loading_file(app.tracks[ti], ci) : std::nullopt)
            ui::caption_label_muted(fmt::format("Loading {}\u2026", piano_roll::drum_view::sample_display_name(*loading)));
        if (req.dropped) load(req.dropped->first, req.dropped->second);
        // The chooser answers in a later frame, for the pad that asked.
        if (req.load) (void)app.file_picks.ask(app.file_dialogs.get(), pad_sample_purpose(app.tracks[ti].id, ci, *req.load), sample_filter(), app::FileAction::Open);
        for (std::size_t pad = 0; pad < rack.pads.size(); ++pad)
            if (auto path = app.file_picks.take(pad_sample_purpose(app.tracks[ti].id, ci, pad))) load(pad, *path);
        if (req.clear && *req.clear < rack.pads.size()) {
            rack.pads[*req.clear].sample.reset();
            changed = true;
        }
        if (req.remove && *req.remove < rack.pads.size()) {
            rack.pads.erase(rack.pads.begin() + static_cast<std::ptrdiff_t>(*req.remove));
            std::erase_if(view.load_failures, [&](const auto& f) { return f.first == *req.remove; });
            if (rack.active_pad >= rack.pads.size()) rack.active_pad = rack.pads.empty() ? 0 : rack.pads.size() - 1;
            changed = true;
        }
        if (view.show_plocks && !rack.pads.empty()) {
            ImGui::Dummy(ImVec2(0, 4 * z));
            const std::size_t p = std::min<std::size_t>(rack.active_pad, rack.pads.size() - 1);
            ui::label_sized(fmt::format("Editing pad: {}", rack.pads[p].name), 10);
            auto pad_ui = piano_roll::step_seq_view::read_seq_ui_state("drum_pad_seq", track_id, ci, p);
            const auto notes = piano_roll::step_seq_view::pitch_lane_notes(rack.pads[p].seq);
            piano_roll::step_seq_view::StepViewInputs in{rack.pads[p].seq, view.plock_lane, clip_playhead_beats(app), pad_ui, nullptr,
                                             notes.empty() ? nullptr : &notes};
            ImGui::PushID("plocks");
            changed |= piano_roll::step_seq_view::handle_shortcuts(in);
            ImGui::PopID();
            piano_roll::step_seq_view::write_seq_ui_state(pad_ui, "drum_pad_seq", track_id, ci, p);
        }
    }
    ImGui::EndChild();
    piano_roll::drum_view::write_drum_view_state(view, track_id, ci);
    if (!changed && !(rack == clip.drum_rack))
        // Picking the active pad is no edit to take back, but the project keeps it and the
        // engine's copy follows it: the document writes it, with no step.
        (void)app.edits.apply_unstepped({track_id, {.drum_pads = {document::pads_of(ci, clip)}}, {.drum_pads = {{ci, rack.pads, rack.active_pad}}}});
    if (resliced) {
        // The slices and the pads that follow them are one step, whatever the pointer does next.
        (void)app.edits.apply({track_id,
                               {.drum_pads = {document::pads_of(ci, clip)}, .clip_samplers = {document::sampler_of(ci, clip)}},
                               {.drum_pads = {{ci, rack.pads, rack.active_pad}}, .clip_samplers = {{ci, std::move(*resliced)}}}});
        gesture.reset();
        dirty = false;
        return;
    }
    settle_edit(app, track_id, changed, pointer, frame_snapshot, Pads{rack.pads, rack.active_pad}, gesture, dirty,
                [ci](const Pads& p) { return document::RecordFields{.drum_pads = {{ci, p.first, p.second}}}; },
                [&] { return Pads{clip.drum_rack.pads, clip.drum_rack.active_pad}; });
}

// A drum-mode track: its clips as the lanes of one grid, and the selected lane's pattern in the
// step editor below it.
void drum_track_section(const app::ClipEditorContext& app, project::TrackState& track) {
    const float z = ui::panel_zoom();
    // A stroke may cross every lane, so a gesture's record holds each lane it changed, as they
    // all were at the press.
    using Lanes = document::action::RecordChange;
    const GesturePointer pointer;
    auto& memory = ui::memory();
    const std::string track_key = track.id.to_string();
    auto& gesture = memory.persisted_or<std::optional<Lanes>>(ui::memory_id("drum_track_gesture/" + track_key),
                                                              [] { return std::optional<Lanes>{}; });
    auto& dirty = memory.persisted_or<bool>(ui::memory_id("drum_track_gesture_dirty/" + track_key), [] { return false; });
    if (pointer.pressed) {
        gesture = Lanes{track.id, {}, {}};
        for (std::size_t k = 0; k < track.slots.size(); ++k)
            gesture->before.step_patterns.push_back(document::steps_of(k, track.slots[k].clip));
        dirty = false;
    }
    ui::bold_label("DRUM MACHINE \u2014 Drum Mode", 11 * z, ui::rgb(235, 235, 240));
    ImGui::SameLine();
    ui::label_sized("(each clip = a lane, all play together)", 8.5f * z, ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::Dummy(ImVec2(0, 3 * z));
    std::size_t columns = track.slots.empty() ? 16 : 1;
    for (const auto& slot : track.slots) columns = std::max(columns, piano_roll::drum_track_view::lane_length(slot.clip));
    auto& paint_mode = ui::memory().persisted_or<std::uint8_t>(ui::memory_id("drum_track_paint/" + track_key), [] { return std::uint8_t{2}; });
    std::optional<double> playhead;
    if (app.playing)
        playhead = std::max(app.frame_logic.playhead_beat - app.engine.track_mirror(track.id).launch_beat, 0.0);
    std::size_t selected = app.selected_clip;
    piano_roll::drum_track_view::LaneOutputs out;
    ImGui::PushID(("drum_track_grid/" + track_key).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 3 * z));
    piano_roll::drum_track_view::lane_grid(track, selected, z, columns, paint_mode, playhead, out);
    ImGui::PopStyleVar();
    ImGui::PopID();
    if (auto loading = app.loading_file ? app.loading_file(track, std::nullopt) : std::nullopt)
        ui::caption_label_muted(fmt::format("Loading {}\u2026", piano_roll::drum_view::sample_display_name(*loading)));
    if (selected != app.selected_clip && selected < track.slots.size()) app.selected_clip = selected;
    auto store = [&](std::size_t lane, const std::string& path) {
        if (lane >= track.slots.size() || !app.load_drum_pad_sample) return;
        app.load_drum_pad_sample(track.id, lane, path, [app, id = track.id, lane, path](Result<std::uint32_t> read) {
            lane_sample_read(app, id, lane, path, std::move(read));
        });
    };
    if (out.dropped) store(out.dropped->first, out.dropped->second);
    // The chooser answers in a later frame, for the lane that asked.
    if (out.load) (void)app.file_picks.ask(app.file_dialogs.get(), lane_sample_purpose(track.id, *out.load), sample_filter(), app::FileAction::Open);
    for (std::size_t lane = 0; lane < track.slots.size(); ++lane)
        if (auto path = app.file_picks.take(lane_sample_purpose(track.id, lane))) store(lane, *path);
    if (!out.painted.empty()) {
        // Every lane the stroke crossed in this frame, live: strokes paint only while the button is
        // down, and the release makes the stroke one step.
        Lanes edit{track.id, {}, {}};
        for (auto& [k, steps] : out.painted) {
            if (k >= track.slots.size()) continue;
            const model::Clip& lane = track.slots[k].clip;
            edit.before.step_patterns.push_back(document::steps_of(k, lane));
            edit.after.step_patterns.push_back({k, std::move(steps), lane.pattern_banks});
        }
        (void)app.edits.live(std::move(edit));
        dirty = true;
    }
    if (app.selected_clip < track.slots.size()) {
        const std::uint64_t lane = app.selected_clip;
        auto& clip = track.slots[lane].clip;
        ImGui::Dummy(ImVec2(0, 4 * z));
        ImGui::Separator();
        ui::bold_label(fmt::format("Editing lane: Clip {}", lane + 1), 10);
        using Steps = std::pair<model::StepSequencerData, std::optional<model::PatternBankData>>;
        const Steps frame_snapshot{clip.step_sequencer, clip.pattern_banks};
        // The lane's editor runs on a copy: the document writes the record.
        Steps edited = frame_snapshot;
        auto ui_state = piano_roll::step_seq_view::read_seq_ui_state("drum_lane_seq", track.id, lane);
        std::uint64_t step_lane = app.frame_logic.step_seq_mode_chosen;
        const auto notes = piano_roll::step_seq_view::pitch_lane_notes(edited.first);
        piano_roll::step_seq_view::StepViewInputs in{edited.first, step_lane, playhead, ui_state, &edited.second,
                                         notes.empty() ? nullptr : &notes};
        ImGui::PushID("drum_lane_seq");
        if (piano_roll::step_seq_view::handle_shortcuts(in)) {
            document::action::RecordChange edit{track.id, {.step_patterns = {{lane, frame_snapshot.first, frame_snapshot.second}}},
                                                {.step_patterns = {{lane, edited.first, edited.second}}}};
            // A pointer's edits become the gesture's one step at its release, below.
            if (pointer.pressed || pointer.held) {
                (void)app.edits.live(std::move(edit));
                dirty = true;
            } else {
                (void)app.edits.apply(std::move(edit));
            }
        } else if (edited != frame_snapshot) {
            // What the editor changes without calling it an edit (nothing to take back) stays the record's.
            std::tie(clip.step_sequencer, clip.pattern_banks) = std::move(edited);
        }
        ImGui::PopID();
        app.frame_logic.step_seq_mode_chosen = static_cast<std::uint32_t>(std::min<std::uint64_t>(step_lane, 15));
        piano_roll::step_seq_view::write_seq_ui_state(ui_state, "drum_lane_seq", track.id, lane);
    }
    if (pointer.released && dirty) {
        if (gesture && gesture->track == track.id) {
            Lanes record{track.id, {}, {}};
            for (auto& was : gesture->before.step_patterns) {
                if (was.slot >= track.slots.size()) continue;
                auto now = document::steps_of(was.slot, track.slots[was.slot].clip);
                if (was.pattern == now.pattern && was.banks == now.banks) continue;
                record.before.step_patterns.push_back(std::move(was));
                record.after.step_patterns.push_back(std::move(now));
            }
            if (!record.before.step_patterns.empty()) (void)app.edits.finish_live(std::move(record));
        }
        gesture.reset();
        dirty = false;
    }
}

void clip_editor_panel(const app::ClipEditorContext& app) {
    if (app.tracks.selected_row() < app.tracks.size() &&
        app.tracks[app.tracks.selected_row()].data.drum_mode) {
        ImGui::PushID("drum_track");
        drum_track_section(app, app.tracks[app.tracks.selected_row()]);
        ImGui::PopID();
        return;
    }
    if (app.tracks.selected_row() >= app.tracks.size() || app.selected_clip >= app.tracks[app.tracks.selected_row()].slots.size()) return;
    auto& track = app.tracks[app.tracks.selected_row()];
    model::Clip& clip = track.slots[app.selected_clip].clip;
    // The editor's Ctrl+Z waits for the end of the panel: `track` and `clip` may not outlive it.
    app::undo_steps::EditorNoteSteps steps = app.note_steps();
    ImGui::PushID("clip_editor");
    // The clip as the timeline and the clip rows number it: from 1.
    ui::label_sized(fmt::format("Clip Editor: {} - Clip {}", track.data.name, app.selected_clip + 1), 18, ui::rgb(235, 235, 240));
    // Clips from before the mode field open in the step sequencer, and the engine plays them so:
    // the document writes the mode, with no step of its own.
    if (clip.sequencer_mode == model::SequencerMode::PianoRoll && clip.use_sequencer)
        (void)app.edits.live({track.id,
                              {.modes = {document::mode_of(app.selected_clip, clip)}},
                              {.modes = {{app.selected_clip, model::SequencerMode::StepSequencer, true}}}});
    if (const auto chosen = mode_tabs(clip)) switch_mode(app, clip, *chosen);
    switch (clip.sequencer_mode) {
        case model::SequencerMode::PianoRoll: {
            const bool playing = app.playing && track.data.active_clip_index == app.selected_clip;
            const double launch_beat = app.engine.track_mirror(track.id).launch_beat;
            std::optional<std::uint64_t> position;
            if (playing) {
                const double start_samples = launch_beat * 60.0 * app.engine.configured_sample_rate() / std::max(app.bpm, 1.0f);
                const auto start = start_samples > 0 ? static_cast<std::uint64_t>(start_samples) : 0;
                position = app.transport_samples > start ? app.transport_samples - start : 0;
            }
            auto& state = app.clip_editor;
            const std::uint64_t edits_before = state.edits;
            state.midi_record = app.note_recording;
            piano_roll::EditorInputs in{clip,
                                        state,
                                        app.command_tx,
                                        {app.tracks.selected_row(), app.selected_clip},
                                        steps,
                                        app.bpm,
                                        app.engine.running() ? static_cast<float>(app.engine.configured_sample_rate()) : 44100.0f,
                                        track.data.name,
                                        nullptr,
                                        position,
                                        app.frame_logic.playhead_beat - (playing ? launch_beat : 0.0),
                                        app.time_signature.numerator,
                                        app.time_signature.denominator,
                                        app.file_dialogs.get(),
                                        &app.file_picks,
                                        track.id};
            piano_roll::piano_roll_editor(in);
            if (state.midi_record != app.note_recording) app.set_note_recording(state.midi_record);
            if (state.edits != edits_before) app.edits.mark_dirty();
            break;
        }
        case model::SequencerMode::StepSequencer: step_sequencer_view(app, clip); break;
        case model::SequencerMode::Euclidean: euclidean_view(app, clip); break;
        case model::SequencerMode::DrumMachine: drum_machine_view(app, clip); break;
    }
    ImGui::PopID();
    steps.settle();
}

}  // namespace plix::piano_roll::clip_editor
