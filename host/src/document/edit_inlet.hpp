#pragma once
// What a panel does to the open project: it hands an edit over as the fields before and after, and
// the document writes the record, tells the engine and records the step that takes it back. A panel
// that edits its records itself hands over the undo entry instead, says that the project changed,
// and asks whether undo and redo have a step to take. The history itself, what opens and saves the
// project and the marks its title and autosave read stay with the workstation.

#include "document/chain_edits.hpp"
#include "document/edit_target.hpp"
#include "document/edited_chain.hpp"
#include "document/param_address.hpp"
#include "document/undo_history.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "model/sequenced_fx.hpp"
#include "project/tempo_rescale.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::document {

struct Document;

class EditInlet {
public:
    // What an edit applied through the inlet changes: the workstation's records, its engine and
    // the editors that follow them. Without one, `apply` changes nothing.
    using TargetPort = std::function<EditTarget()>;

    explicit EditInlet(Document& document, TargetPort target = nullptr)
        : document_(&document), target_(std::move(target)) {}

    // The edit itself, one step of the history: each field `edit.after` names is written where it
    // differs from `edit.before` and the engine is told of it by that field's command, as undo
    // tells it; the step that puts `before` back goes into the history at once, and the project is
    // marked. False when nothing changed or the edit's place is gone (nothing is then recorded).
    bool apply(action::RecordChange edit) const;
    // An edit of several tracks, one step: each change is made as `apply` makes one, in order, and
    // undo takes them back in the same order. False when none of them changed anything.
    bool apply(action::RecordChanges edit) const;
    // A value while a drag moves it: written and told to the engine as `apply` does, and the
    // project marked, with no step; `edit.before` is what the record holds now. The release makes
    // the whole drag one step, back to the value at the press (`record`).
    bool live(action::RecordChange edit) const;
    // A device value while a control's drag moves it, named where the control knows it (a track or
    // a return bus by its place): made as `live` makes an edit, from `before`, what the record
    // holds now. The control's release makes the drag one step. False when the place is gone.
    bool live(const ParamAddress& at, ParamValue before, ParamValue after) const;
    // A tempo while a drag moves it: the record holds `bpm`, the clips stand where they stood at
    // the drag's start `start` kept in beats (each value starts from there, so that no rounding
    // piles up over the drag), and the engine hears the tempo alone, as it rescales its own clips
    // at each value; the project is marked, with no step. The release (`finish_live`) hands the
    // engine the clips' places once. False when the tempo stays.
    bool live_tempo(float bpm, const project::TempoEditStart& start) const;
    // The release of a drag whose values the panel wrote and sent itself as it moved (the record
    // holds `edit.after`): the engine is told the fields once more as the record holds them, by
    // the commands undo would send, and the step back to `edit.before` goes into the history at
    // once. False when the record holds no place for the edit.
    bool finish_live(action::RecordChange edit) const;
    // The release of a control's drag that moved several values of one device at once through
    // `live` (a handle on an effect's graph): one step back to each value's `before`, taken into
    // the history at the next frame as a knob's drag is. Values that stayed are left out; False
    // when none moved or their place is gone.
    bool finish_live(std::span<const ParamGesture> moved) const;
    // The value of an effect's parameter at `at` (a track's, a return bus's or the master's
    // chain), or of a modulator's (of a track's, a return bus's or the master's rack), as the
    // record holds it; none when its place is gone.
    std::optional<float> effect_value(const ParamAddress& at) const;
    // A hand-drawn modulator's table while a stroke draws it (the modulator `modulator` of the rack
    // at `rack`: a track's, a return bus's or the master's by its place): made as `live` makes an
    // edit of the rack, with no step. False when the modulator is gone.
    bool live_table(const commands::RackLocation& rack, const Uuid& modulator, std::vector<float> table) const;
    // A click that changes a modulator of the rack at `rack` (as `live_table` names it) at once,
    // one step as `apply` makes one: `change` is made to a copy of the modulator `modulator`, and
    // the document writes it, tells the engine each field that moved and records the step; a
    // change that leaves it as it was records nothing. False when the modulator is gone.
    bool apply_modulator(const commands::RackLocation& rack, const Uuid& modulator,
                         const std::function<void(model::LiveModulator&)>& change) const;
    // A chain view's click on an effect chain (an effect added, removed, moved or switched), made as
    // `apply` makes an edit: the chain `chain` names becomes `after` (a track's by `owner` the
    // track's identity, a return bus's by the bus's, the master's), and the modulation that names
    // its effects follows, as the engine's chain leaves it. False when the chain is gone or stays.
    bool apply_chain(EditedChain chain, const Uuid& owner, std::vector<model::FxSlotData> after) const;
    // The same for the MIDI-effect chain of the track whose identity is `track`: an effect added,
    // removed, moved or bypassed, the engine told by that edit's own command at the edit, its undo
    // and its redo. False when the track is gone or the chain stays.
    bool apply_midi_chain(const Uuid& track, std::vector<model::MidiFxSlotData> after) const;

    // A click on a sequenced effect's grid (a cell, a row added, removed, muted or turned, a step
    // count), made as `apply` makes an edit: the grid of the effect at `slot` of the chain `chain`
    // names (a track's or a return bus's by `index` its place, the master's) becomes `after`
    // (`redrawn`: its rows' cells drawn anew, each told). False when the effect or its grid is gone,
    // or the grid stays.
    bool apply_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot, model::SequencedFxGridData after,
                    bool redrawn = false) const;
    // The same while a stroke over the cells or a drag of a step count moves it: made as `live`
    // makes an edit, with no step.
    bool live_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot, model::SequencedFxGridData after) const;
    // The release of such a stroke or drag: one step back to `at_press`, the grid at its press,
    // from the grid the record holds now. False when the two are the same or the grid is gone.
    bool finish_grid(EditedChain chain, std::uint64_t index, std::uint64_t slot, model::SequencedFxGridData at_press) const;

    // A click that switches the effect at `slot` of the chain `chain` names (a track's or a return
    // bus's by `index` its place, the master's) to the kind `fx_type` in its place, playing
    // `values` (the reverb's algorithmic and convolution kinds), made as `apply` makes an edit: the
    // engine's chain gets an effect of that kind in that slot, and the step's undo brings the former
    // kind back with its values. `impulse` is the response a convolution reverb plays, which the
    // engine is given with that kind each time it comes (the edit, its undo or its redo). False
    // when the effect is gone or already of that kind with those values.
    bool apply_effect_kind(EditedChain chain, std::uint64_t index, std::uint64_t slot, std::string fx_type,
                           std::vector<float> values, std::shared_ptr<const std::vector<float>> impulse) const;
    // A response loaded into the convolution reverb at `slot` of the chain `chain` names (as for
    // `apply_effect_kind`), from the file `path`, made as `apply` makes an edit: the slot's file
    // becomes `path` and the engine is given `after`; the step's undo brings the file back and gives
    // the engine `before`, the response it played (none: it plays none again). False when the
    // effect is gone or already plays that response from that file.
    bool apply_impulse_response(EditedChain chain, std::uint64_t index, std::uint64_t slot, std::string path,
                                std::shared_ptr<const std::vector<float>> before,
                                std::shared_ptr<const std::vector<float>> after) const;
    // A pick of the source the key input of the effect at `slot` of the chain of the track at
    // `track` (its place) listens to, made as `apply` makes an edit. False when the effect is gone
    // or already listens to it.
    bool apply_sidechain_source(std::uint64_t track, std::uint64_t slot, model::SidechainSource source) const;

    // An effect whose plug-in failed to load has left the chain `chain` names (`owner` as for
    // `apply_chain`), which now holds `now`: the step that added it at `slot`, still the newest
    // (recorded or waiting for the next frame), is taken out, and the project is unmarked when that
    // leaves it at the saved place. False when the newest step is another edit, which stays.
    bool withdraw_addition(EditedChain chain, const Uuid& owner, const std::vector<model::FxSlotData>& now,
                           std::uint64_t slot) const;

    // Taken into the history at the start of the next frame, behind what was recorded before it.
    void record(UndoAction action) const;
    // Into the history at once, as an edit that ended this frame: redo is emptied now.
    void push(UndoAction action) const;
    void mark_dirty() const;
    // An edit that no step takes back (its control keeps it out of the history): written and told
    // to the engine as `live` does, and the project marked, which no undo or redo then clears:
    // a close still asks to keep it. False when nothing changed or the edit's place is gone.
    bool apply_unstepped(action::RecordChange edit) const;
    // The same for an edit the panel wrote and sent itself.
    void mark_unstepped() const;
    // A tempo a control sets with no step (a controller's, which knows no release): the record
    // holds `bpm` and the clips stand where they stood at `start` kept in beats, as `live_tempo`
    // leaves them, so that no rounding piles up over a sweep; the engine hears the tempo and the
    // clips' places at once, as a tempo step tells it, and the project is marked as
    // `apply_unstepped` marks it. False when the tempo stays.
    bool apply_unstepped_tempo(float bpm, const project::TempoEditStart& start) const;
    // Where the scratch deck's curve edits of a frame go, behind the panels' entries.
    CurveSteps* curve_steps() const;
    // Where the effect-chain views' moves and removals (of an effect or a return bus) go, for the
    // frame to renumber what names the slots at its start.
    ChainEdits* chain_edits() const;

    std::size_t undo_count() const;
    std::size_t redo_count() const;

private:
    Document* document_;
    TargetPort target_;
};

}  // namespace plix::document
