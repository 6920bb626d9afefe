/*
 * Turns the edits of panels into changes of the document's record, together with the undo steps
 * that take them back. Every call that edits fetches a fresh target through the port, finds the
 * track, bus, effect or modulator in it and gives up with false when that is gone. An applied edit
 * is written and pushed to the history at once. A drag instead writes live without a step for each
 * move and closes with one finishing call that records the step from its start to its end. Edits
 * without a step also make the history forget its saved point.
 */
#include "document/edit_inlet.hpp"

#include "document/chain_handover.hpp"
#include "document/chain_steps.hpp"
#include "document/project_document.hpp"
#include "document/record_difference.hpp"
#include "project/project_state.hpp"
#include "project/tempo_rescale.hpp"
#include "document/sample_length.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/transport.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace plix::document {

namespace {

// Putting the after back where the before differs from it is making the edit.
std::optional<PutBack> made_edit(const EditInlet::TargetPort& port, const action::RecordChange& edit) {
    // The port is a function that may be empty, and calling an empty one would throw.
    if (!port) return std::nullopt;
    EditTarget target = port();
    // Stays empty for a change with a nil track, such as one of the master or of a bus. A track
    // that is named but no longer found stops the edit instead of letting it pass as one of those.
    std::optional<std::size_t> track;
    if (!edit.track.is_nil()) {
        track = project::track_index(target.tracks, edit.track);
        if (!track) return std::nullopt;
    }
    // The after side comes first, as the state to put in place, and the before side says which
    // parts differ. Undo's own routine thus writes the record and tells the engine for a new edit
    // too.
    auto made = put_back(edit.after, edit.before, track, target);
    if (!made || !made->placed) return std::nullopt;
    return made;
}

// The chain a step's side holds for `chain`, when it holds that chain of `owner`.
const std::vector<model::FxSlotData>* chain_of(const RecordFields& side, const action::RecordChange& step,
                                               EditedChain chain, const Uuid& owner) {
    // The side must hold the chain and the step must belong to the asked owner. The master has no
    // identity to compare, so there the step's nil track is what counts.
    switch (chain) {
        case EditedChain::TrackFx:
            return step.track == owner && side.fx_chain ? &*side.fx_chain : nullptr;
        case EditedChain::Master:
            return step.track.is_nil() && side.master_fx ? &*side.master_fx : nullptr;
        case EditedChain::ReturnBus:
            return side.return_fx && side.return_fx->bus == owner ? &side.return_fx->fx : nullptr;
    }
    return nullptr;
}

// The step did nothing but put one effect into the chain at `slot`, the chain otherwise `now`.
bool only_added(const UndoAction& action, EditedChain chain, const Uuid& owner, const std::vector<model::FxSlotData>& now,
                std::uint64_t slot) {
    const auto* step = std::get_if<action::RecordChange>(&action);
    if (!step) return false;
    const auto* before = chain_of(step->before, *step, chain, owner);
    const auto* after = chain_of(step->after, *step, chain, owner);
    // The before side must equal the chain the caller holds now, and the after side must be one
    // longer with the slot inside it, which also makes the erase below valid.
    if (!before || !after || *before != now || after->size() != now.size() + 1 || slot >= after->size()) return false;
    // Taking the slot out again must give the old chain. With A, B now and A, X, B after, slot 1
    // passes and slot 0 does not, because X, B would be left.
    auto without = *after;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(slot));
    if (without != now) return false;
    // A step that moved the rack or the MIDI effects too was more than the addition.
    const auto same = [](const auto& was, const auto& is) { return !was || !is || *was == *is; };
    return same(step->before.modulators, step->after.modulators) && same(step->before.midi_fx, step->after.midi_fx);
}

// The edit of the rack at `at` (a track's, a return bus's or the master's by its place) that
// makes its modulator `modulator` as `change` leaves it. None when the modulator is gone, or when
// it stays as it was (`same` then says so).
std::optional<action::RecordChange> modulator_edit(const EditInlet::TargetPort& port, const commands::RackLocation& at,
                                                   const Uuid& modulator,
                                                   const std::function<void(model::LiveModulator&)>& change, bool& same) {
    // Cleared first, so that a caller reading it after an early return sees a failure and not an
    // unchanged modulator.
    same = false;
    if (!port) return std::nullopt;
    EditTarget target = port();
    const std::vector<model::LiveModulator>* rack = nullptr;
    Uuid owner;
    switch (at.kind) {
        case 0:
            if (at.index < target.tracks.size()) {
                rack = &target.tracks[at.index].modulators;
                owner = target.tracks[at.index].id;
            }
            break;
        case 1:
            if (target.return_buses && at.index < target.return_buses->size()) {
                rack = &(*target.return_buses)[at.index].modulators;
                owner = (*target.return_buses)[at.index].id;
            }
            break;
        // The master's rack has no owner to name, so the identity stays nil.
        case 2: rack = target.master_modulators; break;
        default: break;
    }
    if (!rack) return std::nullopt;
    // The change runs on a copy of the whole rack. The record is written only once the caller
    // makes the returned edit, and the untouched rack serves as its before side.
    auto after = *rack;
    const auto m = std::find_if(after.begin(), after.end(), [&](const model::LiveModulator& x) { return x.id == modulator; });
    if (m == after.end()) return std::nullopt;
    change(*m);
    if (after == *rack) {
        same = true;
        return std::nullopt;
    }
    // A track's rack has a field of its own in a step under that track's identity. The racks of
    // buses and the master go into the list of racks, told apart by kind and owner, with the
    // step's track left nil.
    if (at.kind == 0) return action::RecordChange{owner, {.modulators = *rack}, {.modulators = std::move(after)}};
    return action::RecordChange{{}, {.racks = {{at.kind, owner, *rack}}}, {.racks = {{at.kind, owner, std::move(after)}}}};
}

// The edit that makes the grid of the sequenced effect at `slot` of the chain `chain` names (a
// track's or a return bus's by its place `index`, the master's) `after`, from the grid the record
// holds. None when the effect or its grid is gone.
std::optional<action::RecordChange> grid_edit(const EditInlet::TargetPort& port, EditedChain chain, std::uint64_t index,
                                              std::uint64_t slot, model::SequencedFxGridData after) {
    if (!port) return std::nullopt;
    EditTarget target = port();
    const std::vector<model::FxSlotData>* fx = nullptr;
    Uuid track, bus;
    switch (chain) {
        case EditedChain::TrackFx:
            if (index < target.tracks.size()) {
                fx = &target.tracks[index].data.fx_slots;
                track = target.tracks[index].id;
            }
            break;
        case EditedChain::ReturnBus:
            if (target.return_buses && index < target.return_buses->size()) {
                fx = &(*target.return_buses)[index].fx;
                bus = (*target.return_buses)[index].id;
            }
            break;
        case EditedChain::Master: fx = target.master_fx; break;
        case EditedChain::TrackMidiFx: break;
    }
    // An effect without a grid cannot be given one this way; the edit only replaces a grid that is
    // there.
    if (!fx || slot >= fx->size() || !(*fx)[slot].sequenced_grid) return std::nullopt;
    // At most one of the two identities is set: the track for a track's chain, the bus for a
    // bus's, neither for the master's.
    return action::RecordChange{track, {.sequenced_grid = SequencedGrid{chain, bus, slot, *(*fx)[slot].sequenced_grid}},
                                {.sequenced_grid = SequencedGrid{chain, bus, slot, std::move(after)}}};
}

// The effect chain `chain` names (a track's or a return bus's by its place `index`, the master's),
// with the track that holds it (nil off a track's) and the bus (nil off a bus's); null when gone.
std::vector<model::FxSlotData>* chain_at(EditTarget& target, EditedChain chain, std::uint64_t index, Uuid& track, Uuid& bus) {
    // The identities are written only on the way that finds the chain, so the caller passes them
    // in nil and the other one stays nil.
    switch (chain) {
        case EditedChain::TrackFx:
            if (index >= target.tracks.size()) return nullptr;
            track = target.tracks[index].id;
            return &target.tracks[index].data.fx_slots;
        case EditedChain::ReturnBus:
            if (!target.return_buses || index >= target.return_buses->size()) return nullptr;
            bus = (*target.return_buses)[index].id;
            return &(*target.return_buses)[index].fx;
        case EditedChain::Master: return target.master_fx;
        case EditedChain::TrackMidiFx: break;
    }
    return nullptr;
}

}  // namespace

bool EditInlet::apply(action::RecordChange edit) const {
    auto made = made_edit(target_, edit);
    if (!made) return false;
    Document& document = *document_;
    // The step keeps the two sides that making the edit reported, not the ones the caller passed
    // in. The dirty mark is handed to the history as a callback.
    document.history.push(action::RecordChange{edit.track, std::move(made->was), std::move(made->now)},
                          [&document] { document.mark_dirty(); });
    return true;
}

// The changes are made in order, and one that cannot be made is skipped while the rest go on. Of
// three changes with one on a deleted track, the step holds two. All of them are undone together,
// and the result is false only when none was made.
bool EditInlet::apply(action::RecordChanges edit) const {
    action::RecordChanges step;
    for (auto& change : edit.changes)
        if (auto made = made_edit(target_, change))
            step.changes.push_back(action::RecordChange{change.track, std::move(made->was), std::move(made->now)});
    if (step.changes.empty()) return false;
    Document& document = *document_;
    document.history.push(std::move(step), [&document] { document.mark_dirty(); });
    return true;
}

// Writes the record and marks the document dirty, but leaves no step. A drag calls this on each
// move and then one of the finishing calls, so that undo goes back over the whole drag at once.
bool EditInlet::live(action::RecordChange edit) const {
    if (!made_edit(target_, edit)) return false;
    document_->mark_dirty();
    return true;
}

bool EditInlet::live(const ParamAddress& at, ParamValue before, ParamValue after) const {
    if (!target_) return false;
    const EditTarget target = target_();
    // Stands in for the bus list in a project that has none; being static, it is built once and
    // not on every move.
    static const std::vector<project::ReturnBusState> no_buses;
    auto edit = parameter_step({at, before, after}, target.tracks, target.return_buses ? *target.return_buses : no_buses);
    return edit && live(std::move(*edit));
}

namespace {

// The tempo `bpm` written with the clips rescaled from `start` and the engine told; with
// `clip_places`, the timeline's clips go to the engine as the record holds them too. False when
// the tempo stays.
bool write_tempo(EditTarget& target, float bpm, const project::TempoEditStart& start, bool clip_places) {
    // An unchanged tempo returns before anything is rescaled or sent, and the callers then leave
    // the document's marks alone.
    if (target.bpm == bpm) return false;
    target.bpm = bpm;
    // Rescaling starts from the state at the start of the edit and not from the last value, so
    // repeated calls during a drag do not add up rounding. Without a starting tempo above zero
    // there is no ratio to rescale by, and the clips stay.
    if (start.bpm > 0) project::rescale_for_tempo(target.tracks, start, bpm);
    (void)target.command_tx.try_send(commands::cmd::SetBpm{bpm});
    // Sent after the tempo and after the rescaling, so that the lists carry the new places and
    // replace what the engine worked out for itself on hearing the tempo. Tracks without clips are
    // passed over.
    if (clip_places)
        for (std::size_t i = 0; i < target.tracks.size(); ++i)
            if (!target.tracks[i].data.arrangement.clips.empty())
                (void)target.command_tx.try_send(commands::cmd::SetArrangementClips{target.tracks[i].data.arrangement.clips, i});
    sample_lengths_follow(target.tracks, bpm, target.port.sample_rate, target.command_tx);
    return true;
}

}  // namespace

// For a tempo being dragged: no step is recorded, and the clip lists are not sent on each move.
// The start must stay the one taken when the drag began.
bool EditInlet::live_tempo(float bpm, const project::TempoEditStart& start) const {
    if (!target_) return false;
    EditTarget target = target_();
    if (!write_tempo(target, bpm, start, false)) return false;
    document_->mark_dirty();
    return true;
}

bool EditInlet::finish_live(action::RecordChange edit) const {
    // Making the edit over the record that holds it already writes nothing new and sends it whole;
    // what the record held before the drag is the panel's to say.
    if (!made_edit(target_, edit)) return false;
    // The caller's own edit is pushed, not the result of making it. By now the record already
    // holds the after side, so a before side read from it would lose where the drag began.
    push(std::move(edit));
    return true;
}

bool EditInlet::finish_live(std::span<const ParamGesture> moved) const {
    if (!target_) return false;
    const EditTarget target = target_();
    static const std::vector<project::ReturnBusState> no_buses;
    std::optional<action::RecordChange> step;
    for (const auto& gesture : moved) {
        // A value that ended where it began adds nothing. Whether it was set counts too, so a
        // value that went from unset to set at the same number is still recorded.
        if (gesture.before.value == gesture.after.value && gesture.before.set == gesture.after.set) continue;
        auto one = parameter_step(gesture, target.tracks, target.return_buses ? *target.return_buses : no_buses);
        if (!one) continue;
        // The first real change becomes the step and the later ones join it. If three values were
        // held and the first came back to its start, the step holds the other two.
        if (!step) {
            step = std::move(*one);
            continue;
        }
        // One device's values make one step: a track's change holds no other track's fields.
        if (one->track != step->track) continue;
        // Both sides grow by the same gesture, so the before and after values stay in step with
        // each other.
        step->before.values.insert(step->before.values.end(), one->before.values.begin(), one->before.values.end());
        step->after.values.insert(step->after.values.end(), one->after.values.begin(), one->after.values.end());
    }
    if (!step) return false;
    // Nothing is written here, since the live calls have done that. The step waits in the pending
    // list and does not go straight into the history.
    record(std::move(*step));
    return true;
}

std::optional<float> EditInlet::effect_value(const ParamAddress& at) const {
    if (!target_) return std::nullopt;
    const EditTarget target = target_();
    using Owner = ParamAddress::Owner;
    // The effect cases only choose the chain and share the range checks after the switch. A
    // modulator's value lives in a rack, so its cases look it up and return on their own.
    const std::vector<model::FxSlotData>* chain = nullptr;
    switch (at.owner) {
        case Owner::Effect:
            if (at.track < target.tracks.size()) chain = &target.tracks[at.track].data.fx_slots;
            break;
        case Owner::ReturnEffect:
            if (target.return_buses && at.track < target.return_buses->size()) chain = &(*target.return_buses)[at.track].fx;
            break;
        case Owner::MasterEffect: chain = target.master_fx; break;
        case Owner::Modulator:
        case Owner::ReturnModulator:
        case Owner::MasterModulator: {
            const std::vector<model::LiveModulator>* rack = nullptr;
            if (at.owner == Owner::Modulator && at.track < target.tracks.size()) rack = &target.tracks[at.track].modulators;
            if (at.owner == Owner::ReturnModulator && target.return_buses && at.track < target.return_buses->size())
                rack = &(*target.return_buses)[at.track].modulators;
            if (at.owner == Owner::MasterModulator) rack = target.master_modulators;
            if (!rack) return std::nullopt;
            // The rack is found by its place but the modulator by its identity, so it is still
            // found after others in the rack were added or removed.
            const auto m = std::find_if(rack->begin(), rack->end(), [&](const model::LiveModulator& x) { return x.id == at.modulator; });
            if (m == rack->end() || at.param >= m->params.size()) return std::nullopt;
            return m->params[at.param];
        }
        default: break;
    }
    // Reached with no chain when the track or bus is out of range or the owner is of another kind;
    // each of these gives no value.
    if (!chain || at.slot >= chain->size()) return std::nullopt;
    const auto& values = (*chain)[at.slot].values;
    if (at.param >= values.size()) return std::nullopt;
    return values[at.param];
}

bool EditInlet::live_table(const commands::RackLocation& at, const Uuid& modulator, std::vector<float> table) const {
    bool same = false;
    auto edit = modulator_edit(target_, at, modulator, [&](model::LiveModulator& m) { m.handmade_table = std::move(table); }, same);
    // A table equal to the one held counts as success although nothing is written or marked dirty;
    // false is left for a modulator or rack that is gone, or an edit that could not be made.
    if (same) return true;
    return edit && live(std::move(*edit));
}

bool EditInlet::apply_modulator(const commands::RackLocation& at, const Uuid& modulator,
                                const std::function<void(model::LiveModulator&)>& change) const {
    bool same = false;
    auto edit = modulator_edit(target_, at, modulator, change, same);
    // As with the live table, a change that alters nothing is a success, but it puts no empty step
    // into the history.
    return same || (edit && apply(std::move(*edit)));
}

bool EditInlet::apply_chain(EditedChain chain, const Uuid& owner, std::vector<model::FxSlotData> after) const {
    if (!target_) return false;
    EditTarget target = target_();
    auto edit = chain_view_edit(target, chain, owner, std::move(after));
    if (!edit) return false;
    // Chains of tracks and buses are written by the undo routine like any other edit. The master's
    // is not, because putting it back by that routine keeps a removed plug-in for a later step,
    // while a click takes it out.
    if (chain != EditedChain::Master) return apply(std::move(*edit));
    // The master's chain is written one effect at a time as the others are; the step keeps the
    // chain and the racks before and after.
    if (!edit->after.master_fx || !write_master_chain(target, *edit->after.master_fx)) return false;
    Document& document = *document_;
    // Pushed directly, since going through apply would write the master's chain a second time.
    document.history.push(std::move(*edit), [&document] { document.mark_dirty(); });
    return true;
}

bool EditInlet::apply_midi_chain(const Uuid& track, std::vector<model::MidiFxSlotData> after) const {
    if (!target_) return false;
    const EditTarget target = target_();
    // The track comes by identity and is looked up now, so a row that has changed since the view
    // was drawn does no harm.
    const auto row = project::track_index(target.tracks, track);
    if (!row) return false;
    auto edit = midi_chain_view_edit(target.tracks[*row], std::move(after));
    return edit && apply(std::move(*edit));
}

bool EditInlet::apply_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot, model::SequencedFxGridData after,
                           bool redrawn) const {
    auto edit = grid_edit(target_, chain, index, slot, std::move(after));
    if (!edit) return false;
    // Set on the after side alone; the before side keeps the grid as the record held it.
    edit->after.sequenced_grid->redrawn = redrawn;
    return apply(std::move(*edit));
}

bool EditInlet::live_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot, model::SequencedFxGridData after) const {
    auto edit = grid_edit(target_, chain, index, slot, std::move(after));
    return edit && live(std::move(*edit));
}

bool EditInlet::finish_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot,
                            model::SequencedFxGridData at_press) const {
    // The record holds the grid as the drag left it: that is the step's after.
    auto edit = grid_edit(target_, chain, index, slot, std::move(at_press));
    // A drag that ended on the grid it began with leaves no step.
    if (!edit || edit->before.sequenced_grid->grid == edit->after.sequenced_grid->grid) return false;
    // grid_edit puts the record's grid on the before side and the one passed in on the after side.
    // Here the one passed in is the older, so the sides change places, and the step is pushed
    // without writing the record again.
    std::swap(edit->before, edit->after);
    push(std::move(*edit));
    return true;
}

bool EditInlet::apply_effect_kind(EditedChain chain, std::uint64_t index, std::uint64_t slot, std::string fx_type,
                                  std::vector<float> values, std::shared_ptr<const std::vector<float>> impulse) const {
    if (!target_) return false;
    EditTarget target = target_();
    Uuid track, bus;
    const auto* fx = chain_at(target, chain, index, track, bus);
    if (!fx || slot >= fx->size()) return false;
    const auto& now = (*fx)[slot];
    // One response for both sides: the one the convolution reverb plays, whichever side it is on.
    EffectKind before{chain, bus, slot, now.fx_type, now.values, impulse};
    EffectKind after{chain, bus, slot, std::move(fx_type), std::move(values), std::move(impulse)};
    if (before == after) return false;
    return apply(action::RecordChange{track, {.effect_kind = std::move(before)}, {.effect_kind = std::move(after)}});
}

bool EditInlet::apply_impulse_response(EditedChain chain, std::uint64_t index, std::uint64_t slot, std::string path,
                                       std::shared_ptr<const std::vector<float>> before,
                                       std::shared_ptr<const std::vector<float>> after) const {
    if (!target_) return false;
    EditTarget target = target_();
    Uuid track, bus;
    const auto* fx = chain_at(target, chain, index, track, bus);
    if (!fx || slot >= fx->size()) return false;
    // The old path is read from the slot, but the samples that go with it come from the caller, so
    // that undo can give the engine the earlier response without loading a file.
    EffectResponse was{chain, bus, slot, (*fx)[slot].ir_path, std::move(before)};
    EffectResponse is{chain, bus, slot, std::move(path), std::move(after)};
    if (was == is) return false;
    return apply(action::RecordChange{track, {.impulse_response = std::move(was)}, {.impulse_response = std::move(is)}});
}

bool EditInlet::apply_sidechain_source(std::uint64_t track, std::uint64_t slot, model::SidechainSource source) const {
    if (!target_) return false;
    EditTarget target = target_();
    if (track >= target.tracks.size()) return false;
    const auto& t = target.tracks[track];
    if (slot >= t.data.fx_slots.size()) return false;
    // The caller names the track by its place, the step by its identity, so undo finds the track
    // even after it has moved.
    return apply(action::RecordChange{t.id, {.sidechain_source = EffectSidechain{slot, t.data.fx_slots[slot].sidechain_source}},
                                      {.sidechain_source = EffectSidechain{slot, std::move(source)}}});
}

bool EditInlet::withdraw_addition(EditedChain chain, const Uuid& owner, const std::vector<model::FxSlotData>& now,
                                  std::uint64_t slot) const {
    Document& document = *document_;
    const auto is_it = [&](const UndoAction& a) { return only_added(a, chain, owner, now, slot); };
    // Pending steps are newer than those in the history. While there are some, only the last of
    // them may be withdrawn, and one that does not match ends the search without a look at the
    // history.
    if (!document.pending_undo.empty()) {
        if (!is_it(document.pending_undo.back())) return false;
        document.pending_undo.pop_back();
    } else if (!document.history.withdraw_newest(is_it)) {
        return false;
    }
    // The project counts as unchanged again only when no pending step is left and the history
    // stands where it was saved. The step alone is dropped here: taking the effect out of the
    // chain is not done by this call.
    if (document.pending_undo.empty() && document.history.at_saved()) document.state.project_dirty = false;
    return true;
}

// Only queues the step. Unlike push, it neither touches the history nor marks the document dirty.
void EditInlet::record(UndoAction action) const { document_->pending_undo.push_back(std::move(action)); }

void EditInlet::push(UndoAction action) const {
    Document& document = *document_;
    document.history.push(std::move(action), [&document] { document.mark_dirty(); });
}

void EditInlet::mark_dirty() const { document_->mark_dirty(); }

bool EditInlet::apply_unstepped(action::RecordChange edit) const {
    if (!live(std::move(edit))) return false;
    // No step leads back over this change, so the saved point must go: if the history still
    // reported it, withdraw_addition could clear the dirty flag with this change in place. It is
    // kept when the edit was not made.
    document_->history.forget_saved();
    return true;
}

bool EditInlet::apply_unstepped_tempo(float bpm, const project::TempoEditStart& start) const {
    if (!target_) return false;
    EditTarget target = target_();
    // The engine rescales its own clips from where its last tempo left them; the places the
    // record holds are the ones that do not drift.
    if (!write_tempo(target, bpm, start, true)) return false;
    // Comes after the write, so an unchanged tempo leaves the saved point where it was.
    mark_unstepped();
    return true;
}

void EditInlet::mark_unstepped() const {
    document_->mark_dirty();
    document_->history.forget_saved();
}

// Points into the document, which owns the object; the pointer is good only as long as the
// document is.
CurveSteps* EditInlet::curve_steps() const { return &document_->curve_steps; }
ChainEdits* EditInlet::chain_edits() const { return &document_->chain_edits; }

// Counts the history's steps alone; those still in the pending list are not included.
std::size_t EditInlet::undo_count() const { return document_->history.undo_count(); }
std::size_t EditInlet::redo_count() const { return document_->history.redo_count(); }

}  // namespace plix::document
