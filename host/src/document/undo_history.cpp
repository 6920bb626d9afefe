/*
 * Holds the undo and redo stacks and carries an entry from one to the other. An entry popped from
 * one side goes through `apply_action`, which makes its change in the target and puts the reverse
 * it yields on the other side. A deque of numbers runs beside each stack, so every push, pop or
 * erase of an entry needs its match there; comparing those numbers is how the history knows that
 * it stands at the saved place. The step builders only describe a change, and nothing moves until
 * the entry is applied.
 */
#include "document/undo_history.hpp"
#include "document/engine_send.hpp"

#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/effect_chain_commands.hpp"
#include "model/effect_names.hpp"
#include "engine_base/transport.hpp"
#include "nodes/gain_node.hpp"
#include "project/clip_commands.hpp"
#include "project/snapshot.hpp"
#include "project_convert/project_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace plix::document {

namespace {

std::optional<std::size_t> find_track(const std::vector<project::TrackState>& tracks, const Uuid& id) {
    return project::track_index(tracks, id);
}


// The change that reverses `a` once it is applied; none when its place is gone.
std::optional<action::RecordChange> applied(const action::RecordChange& a, EditTarget& t) {
    std::optional<std::size_t> i;
    if (!a.track.is_nil()) {
        i = find_track(t.tracks, a.track);
        // A track that comes back is not there yet.
        const auto& comes = a.before.presence;
        if (!i && !(comes && comes->present && comes->track)) return std::nullopt;
    }
    // The reverse is built from what `put_back` reports it replaced and set, not from `a` with its
    // two sides swapped.
    auto back = put_back(a.before, a.after, i, t);
    if (!back) return std::nullopt;
    return action::RecordChange{a.track, std::move(back->was), std::move(back->now)};
}

struct Applier {
    std::deque<UndoAction>& opposite;
    EditTarget& t;

    void operator()(action::RecordChange& a) {
        if (auto back = applied(a, t)) opposite.emplace_back(std::move(*back));
    }
    void operator()(action::RecordChanges& a) {
        action::RecordChanges back;
        // The reverses are kept in the order of the changes, not turned round, so redo runs them
        // in that same order: a bus listed first comes first both ways.
        for (const auto& change : a.changes)
            if (auto reverse = applied(change, t)) back.changes.push_back(std::move(*reverse));
        // An edit that changed nothing still takes its place, as it did when it was recorded.
        if (back.changes.empty() && !a.changes.empty()) return;
        opposite.emplace_back(std::move(back));
    }
};

// The piano roll's steps: a clip's notes without the sequencer a bake changes with them.
bool is_note_step(const UndoAction& a) {
    // A step over several tracks never counts here, even when it holds notes, so `note_step_limit`
    // does not bound those.
    const auto* c = std::get_if<action::RecordChange>(&a);
    return c && !c->before.notes.empty() && c->before.modes.empty();
}

}  // namespace

// Neither side carries the track's record. Redo needs one, as `applied` drops a missing track
// without it, so it has to come from the reverse made when the track is taken out.
action::RecordChange added_track_step(const Uuid& id) {
    return {id, {.presence = TrackPresence{}}, {.presence = TrackPresence{true}}};
}

action::RecordChange removed_track_step(project::TrackState removed, std::size_t index) {
    // Read before `removed` is moved into the shared record below.
    const Uuid id = removed.id;
    return {id, {.presence = TrackPresence{true, std::make_shared<const project::TrackState>(std::move(removed)), index}},
            {.presence = TrackPresence{}}};
}

std::optional<action::RecordChange> parameter_step(const ParamGesture& gesture,
                                                   const std::vector<project::TrackState>& tracks,
                                                   const std::vector<project::ReturnBusState>& buses) {
    using Owner = ParamAddress::Owner;
    ValueAt at{gesture.at.owner, gesture.at.slot, gesture.at.modulator, gesture.at.param};
    Uuid track;
    // The gesture's `track` number is a position among the return buses for these owners, among
    // the tracks for the rest, and is not read at all for the master.
    const bool on_bus = gesture.at.owner == Owner::ReturnEffect || gesture.at.owner == Owner::ReturnModulator ||
                        gesture.at.owner == Owner::ReturnModAmount;
    const bool on_master = gesture.at.owner == Owner::MasterEffect || gesture.at.owner == Owner::MasterModulator ||
                           gesture.at.owner == Owner::MasterModAmount;
    // For a bus or the master `track` stays nil, so the change belongs to the project's record; a
    // bus is then found by the identity in `at`.
    if (on_bus) {
        if (gesture.at.track >= buses.size()) return std::nullopt;
        at.bus = buses[gesture.at.track].id;
    } else if (!on_master) {
        if (gesture.at.track >= tracks.size()) return std::nullopt;
        track = tracks[gesture.at.track].id;
    }
    return action::RecordChange{track, {.values = {{at, gesture.before}}}, {.values = {{at, gesture.after}}}};
}

void apply_action(UndoAction action, std::deque<UndoAction>& opposite, EditTarget& target) {
    std::visit(Applier{opposite, target}, action);
}

void UndoHistory::record(UndoAction action) {
    const bool note_step = is_note_step(action);
    undo_.push_back(std::move(action));
    undo_ids_.push_back(next_id_++);
    // If the saved place was among these, nothing reaches it again, because numbers are not
    // reused.
    redo_.clear();
    redo_ids_.clear();
    while (undo_.size() > history_limit) {
        undo_.pop_front();
        // With the stack empty, the place is now just after the dropped entry. Entries 1 to 201
        // lose number 1, so undoing the other 200 ends at place 1, which still matches a save made
        // there.
        base_ = undo_ids_.front();
        undo_ids_.pop_front();
    }
    if (note_step && static_cast<std::size_t>(std::count_if(undo_.begin(), undo_.end(), is_note_step)) > note_step_limit) {
        const auto gone = std::find_if(undo_.begin(), undo_.end(), is_note_step);
        // The places after it are no longer the projects they were: a saved one among them is
        // never reached again.
        const auto at = undo_ids_.begin() + (gone - undo_.begin());
        if (std::find(at, undo_ids_.end(), saved_) != undo_ids_.end()) saved_ = never_saved;
        // `at` had to be worked out first, since this erase invalidates `gone`.
        undo_.erase(gone);
        undo_ids_.erase(at);
    }
}

bool UndoHistory::withdraw_newest(const std::function<bool(const UndoAction&)>& is_it) {
    if (undo_.empty() || !redo_.empty() || !is_it(undo_.back())) return false;
    undo_.pop_back();
    undo_ids_.pop_back();
    return true;
}

void UndoHistory::after_step(EditTarget& target) const {
    if (at_saved() && target.port.mark_clean) target.port.mark_clean();
}

void UndoHistory::push(UndoAction action, const std::function<void()>& mark_dirty) {
    if (mark_dirty) mark_dirty();
    record(std::move(action));
}

void UndoHistory::drain(std::vector<UndoAction>& pending, const std::function<void()>& mark_dirty) {
    if (pending.empty()) return;
    // Called once for the whole batch, and not at all for a frame that recorded nothing.
    if (mark_dirty) mark_dirty();
    for (auto& a : pending) record(std::move(a));
    pending.clear();
}

bool UndoHistory::undo(EditTarget& target) {
    if (undo_.empty()) return false;
    // Dirty comes first, because `after_step` may declare the project clean again; the other order
    // would undo that.
    target.mark_dirty();
    UndoAction a = std::move(undo_.back());
    undo_.pop_back();
    const std::size_t before = redo_.size();
    apply_action(std::move(a), redo_, target);
    // An entry dropped for its place being gone leaves no reverse, and no place to come back to.
    if (redo_.size() > before) redo_ids_.push_back(undo_ids_.back());
    // The number travels with its entry. With 1 and 2 recorded and the save at 2, undo leaves
    // place 1, and redo brings back 2 and with it the clean mark.
    undo_ids_.pop_back();
    after_step(target);
    return true;
}

bool UndoHistory::redo(EditTarget& target) {
    if (redo_.empty()) return false;
    target.mark_dirty();
    UndoAction a = std::move(redo_.back());
    redo_.pop_back();
    const std::size_t before = undo_.size();
    // Goes straight onto the stack, not through `record`, which would empty the remaining redo
    // steps and give the entry a new number.
    apply_action(std::move(a), undo_, target);
    if (undo_.size() > before) undo_ids_.push_back(redo_ids_.back());
    redo_ids_.pop_back();
    after_step(target);
    return true;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
    undo_ids_.clear();
    redo_ids_.clear();
    // A fresh number keeps the emptied history from being taken for a place that existed before.
    base_ = next_id_++;
    saved_ = never_saved;
}

void record_curve_step(CurveSteps* steps, const Uuid& track, std::uint8_t slot,
                       std::optional<model::ScratchCurveSpec> before, model::ScratchCurveSpec after) {
    if (!steps) return;
    steps->push_back({track, {.scratch_curves = {{slot, std::move(before)}}}, {.scratch_curves = {{slot, std::move(after)}}}});
}

}  // namespace plix::document
