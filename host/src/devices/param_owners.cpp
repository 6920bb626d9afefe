/*
 * Carries a changed parameter value from a panel to the document and the engine. Nearly every path
 * forks the same way: the edit is offered to a document inlet first, and if there is none or it
 * returns false, the panel's own record is written and, for most owners, a command is sent
 * directly. The inlet is shared state set by `hand_param_edits_to` and cleared by
 * `stop_handing_param_edits_to`; an instrument may bring its own. Drags call `write_value` for
 * each move and `finish_values_drag` at release, while the choose, switch and load functions
 * handle one click. The remaining functions pick commands by chain location and keep values within
 * bounds.
 */
#include "devices/param_owners.hpp"

#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "devices/param_gestures.hpp"
#include "document/chain_handover.hpp"
#include "document/edit_inlet.hpp"
#include "document/record_difference.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::devices {

namespace {

using Owner = document::ParamAddress::Owner;

float list_value(const std::vector<float>& values, std::uint32_t id) { return id < values.size() ? values[id] : 0.0f; }

// Only ever lengthens the list, so existing values stay. The id is widened before 1 is added,
// because in 32 bits the largest id would wrap round to a size of 0.
void grow_with_zeros(std::vector<float>& values, std::uint32_t id) {
    if (values.size() <= id) values.resize(static_cast<std::size_t>(id) + 1, 0.0f);
}

// The result of `try_send` is dropped on purpose: a command that can't be queued is lost without a
// retry, while the panel's list keeps the value.
void send(commands::CommandSender& tx, commands::EngineCommand c) { (void)tx.try_send(std::move(c)); }

// `document` serves only as an identity to compare against in `stop_handing_param_edits_to`; it is
// never dereferenced here. `edits` is the inlet itself, and it is empty when no document is open.
struct HandedEdits {
    const document::Document* document = nullptr;
    std::optional<document::EditInlet> edits;
};
HandedEdits handed;

// The inlet a write of the owner goes through: an instrument's own document, else the open one.
template <class Of>
const document::EditInlet* inlet_of(const Of&) {
    return handed.edits ? &*handed.edits : nullptr;
}
// Overload resolution prefers this plain function to the template for an instrument. It has to
// stay declared above `write_through_document`, whose call would otherwise settle on the template
// and pass over the instrument's own inlet.
const document::EditInlet* inlet_of(const InstrumentParamContext& o) {
    return o.edits ? o.edits : handed.edits ? &*handed.edits : nullptr;
}

// The document writes the value where the record holds it and tells the engine, as undo does, and
// the song shows as changed from the drag's first move. False when there is no document, or no
// place there for the value (the panel's list is then all there is).
template <class Of>
bool write_through_document(const Of& o, std::uint32_t id, float v) {
    const document::EditInlet* edits = inlet_of(o);
    if (!edits) return false;
    const auto at = param_address(o, id);
    // The shown value is read here as the value before the edit, so callers must store `v` in
    // their own list only after this call. An owner without an address gives false and nothing
    // reaches the inlet.
    return at && edits->live(*at, shown_value(o, id), {v, true});
}

// Fills a list shorter than the parameter with the effect's own defaults.
void pad_fx_values(std::vector<float>& values, std::span<const nodes::ParamDescriptor> defaults, std::uint32_t id) {
    // Appends one entry at a time until `id` is a valid index: a list of 2 entries and id 4 gains
    // entries 2, 3 and 4. Defaults are matched by the descriptor's `index`, not by its position in
    // the table, and an index the table lacks gets 0. A list that is already long enough is left
    // alone.
    while (values.size() <= id) {
        const std::size_t k = values.size();
        float d = 0.0f;
        for (const auto& p : defaults)
            if (p.index == k) {
                d = p.default_value;
                break;
            }
        values.push_back(d);
    }
}

}  // namespace

void hand_param_edits_to(const document::Document* document, document::EditInlet edits) {
    // Replaces whatever was handed over before, so the last document to call this receives the
    // edits.
    handed.document = document;
    handed.edits.emplace(std::move(edits));
}

void stop_handing_param_edits_to(const document::Document* document) {
    // If B was handed over before A goes away, A's call must not take B's inlet with it, so only
    // the document currently held can clear the state.
    if (handed.document != document) return;
    handed.document = nullptr;
    handed.edits.reset();
}

float current_value(const ModulatorParamContext& o, std::uint32_t id) { return list_value(o.values, id); }
float current_value(const FxParamContext& o, std::uint32_t id) { return list_value(o.values, id); }
float current_value(const MidiFxParamContext& o, std::uint32_t id) { return list_value(o.values, id); }

// An override wins even for an id that no descriptor lists. Without one the descriptors are
// searched in order, and the first with this id supplies the default.
float current_value(const InstrumentParamContext& o, std::uint32_t id) {
    if (!o.overrides.empty())
        if (auto it = o.overrides.find(id); it != o.overrides.end()) return it->second;
    for (const auto& d : o.descriptors)
        if (d.id == id) return static_cast<float>(d.default_value);
    return 0.0f;
}

// Each write stores the value in the owner's list too: that is the record's own list, already
// written by the document, or a copy the panel shows from.
void write_value(ModulatorParamContext& o, std::uint32_t id, float v) {
    // Growing comes first so that `o.values[id]` exists for the store below, and so that a list
    // which is the record's own already has the entry when the document looks for it.
    grow_with_zeros(o.values, id);
    const bool told = write_through_document(o, id, v);
    o.values[id] = v;
    if (told) return;
    const auto at = param_address(o, id);
    // Reached only when the document did not take the value, so the engine is not told twice. The
    // address is rebuilt from the rack's index and the modulator's id when `param_address` has
    // none to give.
    send(o.command_tx, document::value_command(at ? *at : document::ParamAddress{Owner::Modulator, o.rack.index, 0, o.modulator_id, id}, v));
}

void store_fx_value(std::vector<float>& values, std::span<const nodes::ParamDescriptor> defaults, std::uint32_t id,
                    float v) {
    // A list shorter than the parameter is filled with the effect's own defaults, so the value is
    // kept (and saved) instead of snapping back on the next frame.
    pad_fx_values(values, defaults, id);
    values[id] = v;
}

void write_value(FxParamContext& o, std::uint32_t id, float v) {
    // The record's list is filled up first, so that the document finds the value's place and the
    // step starts from the default the effect played.
    pad_fx_values(o.values, o.defaults, id);
    // The engine hears the value from the document alone; a sequenced effect's row holds its values
    // in the grid, whose window hands the list it shows over as an edit of the grid.
    (void)write_through_document(o, id, v);
    o.values[id] = v;
}

// The override is stored after the document call, which still needs to see the old value.
// Overrides are a map, so there is no list to grow: the assignment creates a missing entry.
void write_value(InstrumentParamContext& o, std::uint32_t id, float v) {
    const bool told = write_through_document(o, id, v);
    o.overrides[id] = v;
    if (!told) send(o.command_tx, document::value_command({Owner::Instrument, o.track, 0, {}, id}, v));
}

void write_value(MidiFxParamContext& o, std::uint32_t id, float v) {
    grow_with_zeros(o.values, id);
    const bool told = write_through_document(o, id, v);
    o.values[id] = v;
    if (!told) send(o.command_tx, document::value_command({Owner::MidiEffect, o.track, o.slot, {}, id}, v));
}

void choose_values(InstrumentParamContext& o, const ChosenValues& values) {
    // The step is addressed by the track's identity, so a nil `track_id` rules it out just as a
    // missing document does. The values then go out one by one, in the order given.
    if (!o.edits || o.track_id.is_nil()) {
        for (const auto& [id, v] : values) write_value(o, id, v);
        return;
    }
    // Keyed by id, so that each parameter appears once in the step: {5, 0.2} followed by {5, 0.8}
    // leaves only 0.8, with a single value before and after.
    std::map<std::uint32_t, float> last;
    for (const auto& [id, v] : values) last[id] = v;
    document::RecordFields before, after;
    for (const auto& [id, v] : last) {
        const document::ValueAt at{document::ParamAddress::Owner::Instrument, 0, {}, id};
        const auto had = o.overrides.find(id);
        // The flag tells a stored override (true) from a value that was only the descriptor's
        // default (false), so the state before the step records whether an override existed.
        // `overrides` is only read on this path; writing is left to `apply`.
        before.values.push_back({at, had != o.overrides.end() ? document::ParamValue{had->second, true}
                                                              : document::ParamValue{current_value(o, id), false}});
        after.values.push_back({at, {v, true}});
    }
    (void)o.edits->apply(document::action::RecordChange{o.track_id, std::move(before), std::move(after)});
}

void choose_value(InstrumentParamContext& o, std::uint32_t id, float v) { choose_values(o, {{id, v}}); }

void choose_values(FxParamContext& o, const ChosenValues& values) {
    std::vector<document::ParamGesture> moved;
    for (const auto& [id, v] : values) {
        // Padding must precede the read of `before`. A parameter beyond the end of the list then
        // starts from the effect's default, not from the 0 that a missing entry reads as.
        pad_fx_values(o.values, o.defaults, id);
        const document::ParamValue before = shown_value(o, id);
        write_value(o, id, v);
        // A value without an address is still written above, but it can't be part of the step, so
        // it is left out of `moved`.
        if (const auto at = param_address(o, id)) moved.push_back({*at, before, {v, true}});
    }
    finish_values_drag(moved);
}

void choose_values(ModulatorParamContext& o, const ChosenValues& values) {
    // The change runs on the document's modulator and sets every value within one call, which
    // makes it one step. Values are applied in order, so the last one wins for a repeated id.
    const bool stepped = edit_modulator(o.rack, o.modulator_id, [&](model::LiveModulator& m) {
        for (const auto& [id, v] : values) {
            grow_with_zeros(m.params, id);
            m.params[id] = v;
        }
    });
    if (!stepped) {
        for (const auto& [id, v] : values) write_value(o, id, v);
        return;
    }
    // The panel's list is the record's own, already written, or a copy it shows from this frame.
    for (const auto& [id, v] : values) {
        // The list may be a copy shorter than the record's, so it is grown separately before the
        // values are mirrored into it.
        grow_with_zeros(o.values, id);
        o.values[id] = v;
    }
}

void choose_value(ModulatorParamContext& o, std::uint32_t id, float v) { choose_values(o, {{id, v}}); }

bool write_table(const commands::RackLocation& rack, const Uuid& modulator, const std::vector<float>& table) {
    return handed.edits && handed.edits->live_table(rack, modulator, table);
}

bool edit_modulator(const commands::RackLocation& rack, const Uuid& modulator,
                    const std::function<void(model::LiveModulator&)>& change) {
    return handed.edits && handed.edits->apply_modulator(rack, modulator, change);
}

std::optional<float> held_effect_value(const document::ParamAddress& at) {
    return handed.edits ? handed.edits->effect_value(at) : std::nullopt;
}

void finish_values_drag(const std::vector<document::ParamGesture>& moved) {
    if (handed.edits) (void)handed.edits->finish_live(moved);
}

namespace {

document::EditedChain edited_chain(const commands::EffectChainTarget& chain) {
    using Kind = commands::EffectChainTarget::Kind;
    switch (chain.kind) {
        case Kind::Track: return document::EditedChain::TrackFx;
        case Kind::ReturnBus: return document::EditedChain::ReturnBus;
        case Kind::Master: break;
    }
    return document::EditedChain::Master;
}

}  // namespace

void switch_effect_kind(model::FxSlotData& shown, const commands::EffectChainTarget& chain, std::uint64_t slot,
                        std::string fx_type, std::vector<float> values,
                        std::shared_ptr<const std::vector<float>> impulse, commands::CommandSender& tx, float sample_rate) {
    // `fx_type` and `values` are passed without a move because both outcomes still need them:
    // success moves them into `shown`, and a refusal hands them to `write_effect_kind`.
    if (handed.edits && handed.edits->apply_effect_kind(edited_chain(chain), chain.index, slot, fx_type, values, impulse)) {
        // The panel's record is the document's own, already written, or a copy it shows from.
        shown.fx_type = std::move(fx_type);
        shown.values = std::move(values);
        return;
    }
    document::write_effect_kind(chain, shown, slot, std::move(fx_type), std::move(values), impulse, tx, sample_rate);
}

void load_impulse_response(model::FxSlotData& shown, const commands::EffectChainTarget& chain, std::uint64_t slot,
                           std::string path, std::shared_ptr<const std::vector<float>> before,
                           std::shared_ptr<const std::vector<float>> after, commands::CommandSender& tx, float sample_rate) {
    // Only `before` can be moved here, since the direct write below has no step to undo and never
    // uses it. `path` and `after` must survive a refusal.
    if (handed.edits && handed.edits->apply_impulse_response(edited_chain(chain), chain.index, slot, path, std::move(before), after)) {
        shown.ir_path = std::move(path);
        return;
    }
    document::write_impulse_response(chain, shown, slot, std::move(path), after, tx, sample_rate);
}

void choose_sidechain_source(model::FxSlotData& shown, std::uint64_t track, std::uint64_t slot,
                             model::SidechainSource source, commands::CommandSender& tx) {
    if (handed.edits && handed.edits->apply_sidechain_source(track, slot, source)) {
        shown.sidechain_source = std::move(source);
        return;
    }
    document::write_sidechain_source(shown, track, slot, std::move(source), tx);
}

float synth_param_value_clamped(const std::map<std::uint32_t, float>& overrides,
                                std::span<const InstrumentParamDescriptor> descriptors, std::uint32_t id) {
    const InstrumentParamDescriptor* d = nullptr;
    for (const auto& x : descriptors)
        if (x.id == id) {
            d = &x;
            break;
        }
    float raw = 0.0f;
    if (auto it = overrides.find(id); it != overrides.end()) raw = it->second;
    else if (d) raw = static_cast<float>(d->default_value);
    // The range stays 0 to 1 for an id without a descriptor. A minimum that is not finite gives 0
    // to 1 as well, and a finite pair with max not above min becomes one unit wide from the
    // smaller: min 5 and max 3 give 3 to 4. This keeps `lo` below `hi`, as `std::clamp` requires
    // them in order.
    float lo = 0.0f, hi = 1.0f;
    if (d) {
        const auto mn = static_cast<float>(d->min), mx = static_cast<float>(d->max);
        if (!std::isfinite(mn)) {
            lo = 0, hi = 1;
        } else if (std::isfinite(mx) && mx > mn) {
            lo = mn, hi = mx;
        } else if (std::isfinite(mx)) {
            lo = std::min(mn, mx);
            hi = lo + 1;
        }
    }
    // NaN and infinities are returned as they are, not pulled to a bound, so callers must be ready
    // for a result that is not finite.
    if (!std::isfinite(raw)) return raw;
    return std::clamp(raw, lo, hi);
}

// Only the edited crossover gives way; its neighbour is never moved. With values {200, 2000},
// setting index 1 to 220 yields 250, and setting index 0 to 1980 yields 1950. A neighbour missing
// from the list counts as 0, and other indices pass through unchanged.
float multiband_crossover(const std::vector<float>& values, std::uint32_t id, float v) {
    if (id == 1) return std::max(v, values.empty() ? 50.0f : values[0] + 50.0f);
    if (id == 0) return std::min(v, values.size() < 2 ? -50.0f : values[1] - 50.0f);
    return v;
}

}  // namespace plix::devices

namespace plix::devices::fx {

namespace {

// The chain that holds a sequenced effect's row.
commands::EffectChainTarget row_chain(const devices::FxSlotLocation& location) {
    using Tag = devices::FxSlotLocation::Tag;
    using Kind = commands::EffectChainTarget::Kind;
    // Every other tag falls to the master, so this is meant for sequenced rows only; both senders
    // test `sequenced_row()` before calling it.
    const Kind kind = location.tag == Tag::SequencedTrackRow    ? Kind::Track
                      : location.tag == Tag::SequencedReturnRow ? Kind::ReturnBus
                                                                : Kind::Master;
    return {kind, location.index};
}

}  // namespace

std::optional<FxChainOwner> chain_owner(const devices::FxSlotLocation& location) {
    using Tag = devices::FxSlotLocation::Tag;
    using Kind = FxChainOwner::Kind;
    switch (location.tag) {
        case Tag::Track: return FxChainOwner{Kind::Track, location.index};
        case Tag::ReturnBus: return FxChainOwner{Kind::ReturnBus, location.index};
        case Tag::Master: return FxChainOwner{Kind::Master, 0};
        default: return std::nullopt;
    }
}

void send_fx_param(commands::CommandSender& tx, const devices::FxSlotLocation& location, std::uint64_t slot,
                   std::uint64_t param, float value) {
    using Tag = devices::FxSlotLocation::Tag;
    using Owner = document::ParamAddress::Owner;
    if (location.told_with_grid) return;
    if (location.sequenced_row()) {
        (void)tx.try_send(document::row_value_command(row_chain(location), location.slot, location.row, param, value));
        return;
    }
    // Rows have returned above, so the tag can only be a track, a return bus or the master, and
    // the last branch needs no test of its own.
    const Owner owner = location.tag == Tag::Track       ? Owner::Effect
                        : location.tag == Tag::ReturnBus ? Owner::ReturnEffect
                                                         : Owner::MasterEffect;
    const std::uint64_t index = location.tag == Tag::Master ? 0 : location.index;
    (void)tx.try_send(document::value_command({owner, index, slot, {}, static_cast<std::uint32_t>(param)}, value));
}

FxParamTarget sequenced_row_target(const FxChainOwner& owner, std::uint64_t slot, std::uint64_t row) {
    using Tag = devices::FxSlotLocation::Tag;
    FxParamTarget t;
    switch (owner.kind) {
        case FxChainOwner::Kind::Track: t.tag = Tag::SequencedTrackRow; break;
        case FxChainOwner::Kind::ReturnBus: t.tag = Tag::SequencedReturnRow; break;
        case FxChainOwner::Kind::Master: t.tag = Tag::SequencedMasterRow; break;
    }
    // The master is a single chain, so its index is fixed at 0 whatever the owner carries.
    t.index = owner.kind == FxChainOwner::Kind::Master ? 0 : owner.index;
    t.slot = slot;
    t.row = row;
    return t;
}

namespace {

document::EditedChain edited_chain(const document::GridPlace& place) {
    using Kind = commands::EffectChainTarget::Kind;
    switch (place.chain.kind) {
        case Kind::ReturnBus: return document::EditedChain::ReturnBus;
        case Kind::Master: return document::EditedChain::Master;
        case Kind::Track: break;
    }
    return document::EditedChain::TrackFx;
}

}  // namespace

void edit_sequenced_grid(const document::GridPlace& place, model::SequencedFxGridData& grid,
                         model::SequencedFxGridData after, GridGesture how, commands::CommandSender& tx) {
    // An unchanged grid ends here, so a held stroke that alters nothing in a frame writes and
    // sends nothing.
    if (after == grid) return;
    if (const auto& edits = handed.edits) {
        const auto chain = edited_chain(place);
        // A held gesture goes in live and relies on `finish_sequenced_grid` for its step; a click
        // or redraw is applied at once. `after` is not moved, because the path without a document
        // still needs it, and on success `grid` is left for the document to write.
        const bool made = how == GridGesture::Held ? edits->live_grid(chain, place.chain.index, place.slot, after)
                                                   : edits->apply_grid(chain, place.chain.index, place.slot, after,
                                                                       how == GridGesture::Redraw);
        if (made) return;
    }
    // The new grid is put in place and the old one kept, because `send_grid_change` takes both to
    // find what to tell the engine.
    const auto was = std::exchange(grid, std::move(after));
    document::send_grid_change(place, was, grid, tx, how == GridGesture::Redraw);
}

void finish_sequenced_grid(const document::GridPlace& place, model::SequencedFxGridData at_press) {
    if (handed.edits) (void)handed.edits->finish_grid(edited_chain(place), place.chain.index, place.slot, std::move(at_press));
}

void send_fx_params(devices::FxParamContext& owner) {
    using Tag = devices::FxSlotLocation::Tag;
    namespace cmd = commands::cmd;
    // The third field is the opposite of `enabled`: an effect that is switched on sends false.
    const auto& loc = owner.location;
    // The kind word is the first kind: the receiving effect ignores it.
    nodes::EffectState state{builtin_fx::FxKind{}, owner.values, !owner.enabled};
    if (loc.told_with_grid) return;
    if (loc.sequenced_row()) {
        // The whole list in one command: a list that grew past the row's (a band added to an EQ
        // row) is played in full. An empty list has nothing to tell.
        if (owner.values.empty()) return;
        (void)owner.command_tx.try_send(document::row_values_command(row_chain(loc), loc.slot, loc.row, std::move(state)));
        return;
    }
    // The lambda is called on the spot, so exactly one branch moves `state` into a command.
    // Sequenced rows have already returned, which leaves the default to a track's slot. The slot
    // comes from `owner.slot` here, whereas a row uses the one in its location.
    commands::EngineCommand c = [&]() -> commands::EngineCommand {
        switch (loc.tag) {
            case Tag::ReturnBus: return cmd::LoadReturnBusEffectState{std::move(state), loc.index, owner.slot};
            case Tag::Master: return cmd::LoadMasterEffectState{std::move(state), owner.slot};
            default: break;
        }
        return cmd::LoadTrackEffectState{std::move(state), loc.index, owner.slot};
    }();
    (void)owner.command_tx.try_send(std::move(c));
}

}  // namespace plix::devices::fx

namespace plix::devices::midi_fx_panels {

// Limits the edited bound against its partner and leaves the partner alone: with entry 2 at 100,
// setting index 1 to 120 stores 99. A partner missing from the list counts as 0, so index 1 is
// then held to -1 or less and index 2 to 1 or more. Indices outside the two pairs are stored as
// given.
void set_param_constrained(devices::MidiFxParamContext& owner, std::uint32_t index, float v) {
    const auto& L = owner.values;
    const std::size_t n = L.size();
    auto at = [&](std::size_t i) { return i < n ? L[i] : 0.0f; };
    float c = v;
    switch (index) {
        case 1: c = n <= 2 ? std::min(v, -1.0f) : std::min(v, at(2) - 1); break;
        case 2: c = n <= 1 ? std::max(v, 1.0f) : std::max(v, at(1) + 1); break;
        case 7: c = n <= 8 ? std::min(v, -1.0f) : std::min(v, at(8) - 1); break;
        case 8: c = n <= 7 ? std::max(v, 1.0f) : std::max(v, at(7) + 1); break;
        default: break;
    }
    if (std::isnan(c)) c = v;
    // Written last because `L` refers to the owner's own list, which this call may grow; the
    // limits above rest on the list as it was.
    devices::write_value(owner, index, c);
}

}  // namespace plix::devices::midi_fx_panels
