/*
 * Compares an effect chain before and after an edit and builds the change that undo and redo keep,
 * with a was side and an is side. The tests for a reshaped chain decide whether there is a step at
 * all, and a slot found to be removed also renumbers the modulator racks that point into the
 * chain. That renumbering is done on copies, so nothing here writes the record or talks to the
 * engine. The functions that take both states serve edits already made, while the chain view ones
 * build the change from the wanted chain before it is made.
 */
#include "document/chain_steps.hpp"

#include "model/effect_name_checks.hpp"

#include "document/modulation_racks.hpp"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace plix::document {

namespace {

// The one slot `before` held that `after` lacks, all else alike and in order.
template <class Slot>
std::optional<std::uint64_t> removed_slot(const std::vector<Slot>& before, const std::vector<Slot>& after) {
    // The length test also keeps before[j + 1] below within range.
    if (before.size() != after.size() + 1) return std::nullopt;
    // The common prefix ends at the removed slot. From A, B, C to A, C it stops at k = 1, and C at
    // place 2 before must then equal C at place 1 after. When the last effect went, k reaches
    // after.size() and the second loop has nothing to check. Between equal neighbours the last is
    // named: A, B, B to A, B gives 2.
    std::size_t k = 0;
    while (k < after.size() && before[k] == after[k]) ++k;
    // Past the gap everything has to match shifted down by one. A second difference means more
    // than a removal, and then no rack may be renumbered by it.
    for (std::size_t j = k; j < after.size(); ++j)
        if (!(before[j + 1] == after[j])) return std::nullopt;
    return k;
}

}  // namespace

namespace {

// The reverb switched between its algorithmic and convolution kinds in its place: a step of its own,
// the document's edit of the effect's kind, as a value turned is a step of that value.
bool reverb_kind_switched(const model::FxSlotData& a, const model::FxSlotData& b) {
    // A slot with a plug-in path never counts as the reverb, whatever its fx_type says.
    const auto reverb = [](const model::FxSlotData& s) {
        return !s.plugin_path && (s.fx_type == "Reverb" || model::is_convolution_reverb(s.fx_type));
    };
    return reverb(a) && reverb(b);
}

}  // namespace

// Compares place by place, so a move shows up as differing types at two places. Values are not
// looked at: two neighbours of the same type, both built in and with the same bypass, can swap
// without counting as a reshape.
bool chain_reshaped(const std::vector<model::FxSlotData>& before, const std::vector<model::FxSlotData>& after) {
    if (before.size() != after.size()) return true;
    for (std::size_t i = 0; i < before.size(); ++i)
        if ((before[i].fx_type != after[i].fx_type && !reverb_kind_switched(before[i], after[i])) ||
            before[i].plugin_path != after[i].plugin_path || before[i].bypass != after[i].bypass)
            return true;
    return false;
}

// The same place by place test for MIDI effects, on type and bypass alone, so a changed value
// gives false.
bool midi_chain_reshaped(const std::vector<model::MidiFxSlotData>& before, const std::vector<model::MidiFxSlotData>& after) {
    if (before.size() != after.size()) return true;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!(before[i].fx_type == after[i].fx_type) || before[i].bypassed != after[i].bypassed) return true;
    return false;
}

std::optional<action::RecordChange> chain_step(const project::TrackState& track,
                                               const std::vector<model::FxSlotData>& fx_before,
                                               const std::vector<model::MidiFxSlotData>& midi_before,
                                               const std::vector<model::LiveModulator>& rack_before) {
    // Both sides start empty and only the fields that changed are filled, so a step for the
    // effects leaves the MIDI chain out.
    RecordFields was, is;
    bool step = false;
    // A copy of the rack as the edit left it. The renumberings below work on it, and the track's
    // own rack stays as it is.
    auto rack_after = track.modulators;
    if (chain_reshaped(fx_before, track.data.fx_slots)) {
        was.fx_chain = fx_before;
        is.fx_chain = track.data.fx_slots;
        step = true;
        // Only a pure removal renumbers the rack. An added, moved or switched effect gives no slot
        // here, and the rack is then recorded as the edit left it.
        if (const auto k = removed_slot(fx_before, track.data.fx_slots)) renumber_after_remove(rack_after, EditedChain::TrackFx, 0, *k, true);
    }
    if (midi_chain_reshaped(midi_before, track.data.midi_fx)) {
        was.midi_fx = midi_before;
        is.midi_fx = track.data.midi_fx;
        step = true;
        // Works on the same copy as the effect chain's removal above, so an edit that took a slot
        // from both chains leaves both renumberings in the one rack.
        if (const auto k = removed_slot(midi_before, track.data.midi_fx)) renumber_after_remove(rack_after, EditedChain::TrackMidiFx, 0, *k, true);
    }
    // A rack that differs without being reshaped makes no step by itself, but it goes along once a
    // chain has made one, so that undo puts back the rack that belongs to the old chain.
    if (rack_after != rack_before && (step || rack_reshaped(rack_before, rack_after))) {
        was.modulators = rack_before;
        is.modulators = std::move(rack_after);
        step = true;
    }
    if (!step) return std::nullopt;
    return action::RecordChange{track.id, std::move(was), std::move(is)};
}

std::optional<action::RecordChange> shared_chain_step(EditedChain chain, const Uuid& bus, std::uint64_t bus_index,
                                                      const std::vector<model::FxSlotData>& fx_before,
                                                      const std::vector<model::FxSlotData>& fx_after,
                                                      std::span<const RackRef> racks,
                                                      const std::vector<std::vector<model::LiveModulator>>& racks_before) {
    RecordFields was, is;
    const bool reshaped = chain_reshaped(fx_before, fx_after);
    if (reshaped) {
        // The bus is kept by its identity, not its row, so the step still names the right bus if
        // the rows change.
        if (chain == EditedChain::ReturnBus) {
            was.return_fx = BusEffects{bus, fx_before};
            is.return_fx = BusEffects{bus, fx_after};
        } else {
            was.master_fx = fx_before;
            is.master_fx = fx_after;
        }
    }
    // The racks as the frame's chain edits will leave them.
    std::vector<std::vector<model::LiveModulator>> after;
    // The racks are copied because the removal below rewrites them, while the ones passed in must
    // stay as they are.
    after.reserve(racks.size());
    for (const auto& r : racks) after.push_back(*r.rack);
    // Without a reshape there is no removal to look for, and the racks are compared as they were
    // passed.
    const auto k = reshaped ? removed_slot(fx_before, fx_after) : std::nullopt;
    if (k) {
        std::vector<RackRef> follow(racks.begin(), racks.end());
        // Each reference is pointed at its copy, keeping its place and owner. The vector of copies
        // is complete by now, so these pointers hold.
        for (std::size_t i = 0; i < follow.size(); ++i) follow[i].rack = &after[i];
        follow_shared_remove(follow, chain, chain == EditedChain::ReturnBus ? bus_index : 0, *k);
    }
    bool racks_changed = false;
    // The two lists are matched by place, which is why they must be in the same order; the loop
    // stops at the shorter.
    for (std::size_t i = 0; i < racks.size() && i < racks_before.size(); ++i) {
        // An unchanged rack is left out of the step. A changed one is taken if the chain was
        // reshaped, or if the rack itself was.
        if (after[i] == racks_before[i] || !(reshaped || rack_reshaped(racks_before[i], after[i]))) continue;
        was.racks.push_back({racks[i].at.kind, racks[i].owner, racks_before[i]});
        is.racks.push_back({racks[i].at.kind, racks[i].owner, std::move(after[i])});
        racks_changed = true;
    }
    if (!reshaped && !racks_changed) return std::nullopt;
    // The empty track identity marks a change that belongs to no single track.
    return action::RecordChange{{}, std::move(was), std::move(is)};
}

namespace {

// A track's chain as a chain view leaves it: the modulators that name a removed effect's
// successors follow it down, as the engine's chain moves them.
template <class Slot>
std::optional<action::RecordChange> track_chain_edit(const project::TrackState& track, EditedChain chain,
                                                     std::vector<Slot> model::Track::*slots,
                                                     std::optional<std::vector<Slot>> RecordFields::*field,
                                                     std::vector<Slot> after) {
    // A reference into the track, which is only read here; the record keeps this chain until the
    // returned change is made.
    const auto& before = track.data.*slots;
    if (before == after) return std::nullopt;
    RecordFields was, is;
    if (const auto k = removed_slot(before, after)) {
        auto rack = track.modulators;
        renumber_after_remove(rack, chain, 0, *k, true);
        // The rack joins the step only when the removal touched it, so a removal no modulator
        // refers to records the chain alone.
        if (rack != track.modulators) {
            was.modulators = track.modulators;
            is.modulators = std::move(rack);
        }
    }
    // Any difference is recorded here, changed values included, unlike in chain_step, which asks
    // for a reshape.
    was.*field = before;
    is.*field = std::move(after);
    return action::RecordChange{track.id, std::move(was), std::move(is)};
}

}  // namespace

std::optional<action::RecordChange> chain_view_edit(EditTarget& target, EditedChain chain, const Uuid& owner,
                                                    std::vector<model::FxSlotData> after) {
    if (chain == EditedChain::TrackFx) {
        const auto row = project::track_index(target.tracks, owner);
        if (!row) return std::nullopt;
        return track_chain_edit(target.tracks[*row], EditedChain::TrackFx, &model::Track::fx_slots,
                                &RecordFields::fx_chain, std::move(after));
    }
    // MIDI chains hold another slot type and go through midi_chain_view_edit.
    if (chain == EditedChain::TrackMidiFx) return std::nullopt;
    const bool bus_chain = chain == EditedChain::ReturnBus;
    std::vector<model::FxSlotData>* fx = nullptr;
    std::uint64_t bus_index = 0;
    if (bus_chain) {
        if (!target.return_buses) return std::nullopt;
        auto& buses = *target.return_buses;
        const auto it = std::find_if(buses.begin(), buses.end(), [&](const project::ReturnBusState& b) { return b.id == owner; });
        if (it == buses.end()) return std::nullopt;
        fx = &it->fx;
        // The row is needed beside the identity, because the racks' references to a bus's effects
        // are renumbered by it.
        bus_index = static_cast<std::uint64_t>(it - buses.begin());
    } else {
        fx = target.master_fx;
    }
    if (!fx || *fx == after) return std::nullopt;
    const auto racks = racks_of(target.tracks, target.return_buses ? std::span(*target.return_buses) : std::span<project::ReturnBusState>{},
                                target.master_modulators);
    // The edit is not made yet, so the racks as they are now serve as both the current ones and
    // those before. The only differences found are then the ones a removal causes.
    std::vector<std::vector<model::LiveModulator>> racks_now;
    racks_now.reserve(racks.size());
    for (const auto& r : racks) racks_now.push_back(*r.rack);
    // The wanted chain is passed by reference and not consumed, so it is still whole for the
    // values-only step below.
    if (auto step = shared_chain_step(chain, owner, bus_index, *fx, after, racks, racks_now)) return step;
    // Only values changed: the chain alone.
    RecordFields was, is;
    if (bus_chain) {
        was.return_fx = BusEffects{owner, *fx};
        is.return_fx = BusEffects{owner, std::move(after)};
    } else {
        was.master_fx = *fx;
        is.master_fx = std::move(after);
    }
    return action::RecordChange{{}, std::move(was), std::move(is)};
}

std::optional<action::RecordChange> midi_chain_view_edit(const project::TrackState& track,
                                                         std::vector<model::MidiFxSlotData> after) {
    // The member pointers choose both the track's chain and the field of the step that holds it,
    // so both kinds of chain share one rule.
    return track_chain_edit(track, EditedChain::TrackMidiFx, &model::Track::midi_fx, &RecordFields::midi_fx,
                            std::move(after));
}

}  // namespace plix::document
