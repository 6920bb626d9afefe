#include "app/note_steps.hpp"

#include "document/edit_inlet.hpp"
#include "document/note_sends.hpp"
#include "document/project_document.hpp"
#include "view_state/timeline_step.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace plix::app::undo_steps {

std::optional<document::action::RecordChange> clip_notes_step(const std::vector<project::TrackState>& tracks, std::size_t track,
                                                 std::size_t slot, std::vector<model::Note> notes,
                                                 std::optional<double> length) {
    if (track >= tracks.size()) return std::nullopt;
    // The edit has not happened yet: the clip's notes when the step is taken back stand for its after.
    document::action::RecordChange step{tracks[track].id, {.notes = {{slot, std::move(notes)}}}, {}};
    if (length) step.before.clip_lengths = {{slot, *length}};
    return step;
}

namespace {

// What the device view showed before a step, by identity: a return bus's numbers move when a bus
// before it comes or goes.
struct ShownChain {
    enum class Kind : std::uint8_t { Track, Bus, Master };
    Kind kind = Kind::Track;
    Uuid bus{};
};

std::optional<ShownChain> shown_before(const document::EditTarget& target) {
    if (!target.port.shown_chain || !target.return_buses) return std::nullopt;
    const auto& buses = *target.return_buses;
    const std::uint64_t shown = *target.port.shown_chain;
    if (shown == 0) return ShownChain{};
    if (shown <= buses.size()) return ShownChain{ShownChain::Kind::Bus, buses[shown - 1].id};
    return ShownChain{ShownChain::Kind::Master};
}

// The same bus at its new place, or the master; a bus the step took away leaves the selected
// track's chain shown, as removing the bus in the return panel does.
void keep_shown(const document::EditTarget& target, const ShownChain& before) {
    const auto& buses = *target.return_buses;
    std::uint64_t& shown = *target.port.shown_chain;
    switch (before.kind) {
        case ShownChain::Kind::Track: return;
        case ShownChain::Kind::Master: shown = buses.size() + 1; return;
        case ShownChain::Kind::Bus: {
            const auto it = std::find_if(buses.begin(), buses.end(), [&](const project::ReturnBusState& b) { return b.id == before.bus; });
            shown = it == buses.end() ? 0 : static_cast<std::uint64_t>(it - buses.begin()) + 1;
            return;
        }
    }
}

}  // namespace

bool step_history(document::UndoHistory& history, document::EditTarget& target, bool redo) {
    const auto selection = project::selection_before(target.tracks, target.selected_track);
    const auto shown = shown_before(target);
    const bool stepped = redo ? history.redo(target) : history.undo(target);
    project::keep_selection(target.tracks, target.selected_track, selection);
    if (shown) keep_shown(target, *shown);
    return stepped;
}

DeferredSteps::DeferredSteps(document::UndoHistory& history, std::function<document::EditTarget()> target)
    : history_(history), target_(std::move(target)) {}

void EditorNoteSteps::record(view_state::SlotRef clip, std::vector<model::Note> notes) {
    auto step = clip_notes_step(target_().tracks, clip.track, clip.slot, std::move(notes));
    // The edit that follows marks the project when it changes a note; a step alone does not.
    if (step) history_.push(std::move(*step), {});
}

void EditorNoteSteps::record(view_state::SlotRef clip, std::vector<model::Note> notes, double length) {
    auto step = clip_notes_step(target_().tracks, clip.track, clip.slot, std::move(notes), length);
    if (step) history_.push(std::move(*step), {});
}

namespace {

// A note edit made as the document makes an edit, its step into `history`, the one the editor steps
// through: `after` merged as the engine would merge it, and the length with the notes when given.
void apply_notes(document::UndoHistory& history, const std::function<document::EditTarget()>& target_port,
                 view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after,
                 std::optional<std::pair<double, double>> length) {
    auto target = target_port();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    document::merge_same_key_start(after);
    document::action::RecordChange edit{target.tracks[clip.track].id,
                                        {.notes = {{clip.slot, std::move(before)}}},
                                        {.notes = {{clip.slot, std::move(after)}}}};
    if (length) {
        edit.before.clip_lengths = {{clip.slot, length->first}};
        edit.after.clip_lengths = {{clip.slot, length->second}};
    }
    if (!document::EditInlet(target.document, target_port).live(edit)) return;
    history.push(std::move(edit), [&target] { target.mark_dirty(); });
}

}  // namespace

void EditorNoteSteps::apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after) {
    apply_notes(history_, target_, clip, std::move(before), std::move(after), std::nullopt);
}

void EditorNoteSteps::apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after,
                            double length_before, double length_after) {
    apply_notes(history_, target_, clip, std::move(before), std::move(after), std::pair{length_before, length_after});
}

void EditorNoteSteps::live(view_state::SlotRef clip, std::vector<model::Note> notes) {
    auto target = target_();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    auto& held = target.tracks[clip.track].slots[clip.slot].clip.notes;
    if (held == notes) return;
    held = std::move(notes);
    target.mark_dirty();
}

void EditorNoteSteps::send(view_state::SlotRef clip, const std::vector<model::Note>& engine_holds) {
    auto target = target_();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    auto& track = target.tracks[clip.track];
    auto& held = track.slots[clip.slot].clip;
    const bool merged = document::merge_same_key_start(held.notes);
    const bool told = document::send_notes(target.command_tx, target.document.note_rooms, held, clip.track, clip.slot, track.id,
                                           engine_holds);
    if (merged || told) target.mark_dirty();
}

void EditorNoteSteps::set_length(view_state::SlotRef clip, double length) {
    auto target = target_();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    const auto& track = target.tracks[clip.track];
    const double now = track.slots[clip.slot].clip.length;
    (void)document::EditInlet(target.document, target_)
        .live({track.id, {.clip_lengths = {{clip.slot, now}}}, {.clip_lengths = {{clip.slot, length}}}});
}

void EditorNoteSteps::replace_clip(view_state::SlotRef clip, model::Clip after) {
    auto target = target_();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    const auto& track = target.tracks[clip.track];
    const auto& now = track.slots[clip.slot];
    document::action::RecordChange edit{track.id, {.clips = {{clip.slot, now.clip, now.audio_cache}}},
                                        {.clips = {{clip.slot, std::move(after), now.audio_cache}}}};
    // Written and told as the document makes an edit; the step goes into the history the editor
    // steps through, as its note steps do.
    if (!document::EditInlet(target.document, target_).live(edit)) return;
    history_.push(std::move(edit), [&target] { target.mark_dirty(); });
}

namespace {

// The edit of the clip's lanes from `before` to `after`; none when the clip is not there.
std::optional<document::action::RecordChange> lanes_edit(const document::EditTarget& target, view_state::SlotRef clip,
                                                         std::vector<model::MidiCCLane> before,
                                                         std::vector<model::MidiCCLane> after) {
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return std::nullopt;
    return document::action::RecordChange{target.tracks[clip.track].id,
                                          {.cc_lanes = {{clip.slot, std::move(before)}}},
                                          {.cc_lanes = {{clip.slot, std::move(after)}}}};
}

}  // namespace

void EditorNoteSteps::live_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before,
                                 std::vector<model::MidiCCLane> after) {
    auto target = target_();
    if (auto edit = lanes_edit(target, clip, std::move(before), std::move(after)))
        (void)document::EditInlet(target.document, target_).live(std::move(*edit));
}

void EditorNoteSteps::apply_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before,
                                  std::vector<model::MidiCCLane> after) {
    auto target = target_();
    auto edit = lanes_edit(target, clip, std::move(before), std::move(after));
    // Written and told as the document makes an edit; the step goes into the history the editor
    // steps through, as its note steps do.
    if (!edit || !document::EditInlet(target.document, target_).live(*edit)) return;
    history_.push(std::move(*edit), [&target] { target.mark_dirty(); });
}

void EditorNoteSteps::finish_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> at_press) {
    auto target = target_();
    if (clip.track >= target.tracks.size() || clip.slot >= target.tracks[clip.track].slots.size()) return;
    const auto& now = target.tracks[clip.track].slots[clip.slot].clip.cc_lanes;
    if (now == at_press) return;
    // The record holds the gesture's last lanes, which the engine was told as they came.
    auto edit = lanes_edit(target, clip, std::move(at_press), now);
    history_.push(std::move(*edit), [&target] { target.mark_dirty(); });
}

void TimelineSteps::record(view_state::ArrangementUndo entry) {
    auto target = target_();
    // The timeline's edits mark the project nowhere else: the step that records one does.
    history_.push(view_state::timeline_step(entry, target.tracks), [&target] { target.mark_dirty(); });
}

bool TimelineSteps::apply(document::action::RecordChanges edit) {
    auto target = target_();
    return document::EditInlet(target.document, target_).apply(std::move(edit));
}

bool DeferredSteps::ask(bool redo) {
    // What the history will hold once the steps asked before this one are carried out.
    std::size_t undos = history_.undo_count(), redos = history_.redo_count();
    for (bool r : asked_) {
        std::size_t& from = r ? redos : undos;
        std::size_t& to = r ? undos : redos;
        if (from > 0) --from, ++to;
    }
    asked_.push_back(redo);
    return (redo ? redos : undos) > 0;
}

void DeferredSteps::settle() {
    if (asked_.empty()) return;
    auto target = target_();
    for (bool redo : asked_) (void)step_history(history_, target, redo);
    asked_.clear();
}

}  // namespace plix::app::undo_steps
