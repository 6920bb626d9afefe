#include "document/record_difference.hpp"
#include "document/engine_send.hpp"

#include "document/clip_list_sends.hpp"

#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/midi_fx_chain.hpp"
#include "document/sequenced_grid_sends.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/transport.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "commands/mixer_commands.hpp"
#include "document/chain_handover.hpp"
#include "document/cc_lane_sends.hpp"
#include "document/clip_sends.hpp"
#include "document/modulation_racks.hpp"
#include "document/note_sends.hpp"
#include "document/project_document.hpp"
#include "document/scratch_curve_slots.hpp"
#include "engine_base/transport.hpp"
#include "midi_fx/chain.hpp"
#include "model/drum_pattern.hpp"
#include "model/effect_names.hpp"
#include "nodes/gain_node.hpp"
#include "project/clip_commands.hpp"
#include "project/snapshot.hpp"
#include "project_convert/effect_slots.hpp"
#include "project_convert/project_commands.hpp"
#include "sampler/sample_source.hpp"
#include "project/tempo_rescale.hpp"
#include "document/sample_length.hpp"
#include "project/track_records.hpp"
#include "document/lane_sends.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace plix::document {

namespace {

bool same(const ParamValue& a, const ParamValue& b) { return a.value == b.value && a.set == b.set; }

// Walks the difference: `changed` once any field differs, `placed` once one of them found its place.
struct Difference {
    const RecordFields& before;
    const RecordFields& after;
    PutBack out;
    bool changed = false;
    bool placed = false;

    // One field kept whole: `in_record` is where it lives (null: gone), `sent` tells the engine of
    // it once written, given the value it replaced.
    template <class T, class Sent>
    void field(std::optional<T> RecordFields::*f, T* in_record, Sent sent) {
        const std::optional<T>& b = before.*f;
        const std::optional<T>& a = after.*f;
        if (!b || !a || *b == *a) return;
        changed = true;
        if (!in_record) return;
        placed = true;
        out.now.*f = *b;
        T was = std::exchange(*in_record, *b);
        sent(was);
        out.was.*f = std::move(was);
    }
};

const DeviceValue* value_at(const std::vector<DeviceValue>& values, const ValueAt& at) {
    const auto it = std::find_if(values.begin(), values.end(), [&](const DeviceValue& v) { return v.at == at; });
    return it == values.end() ? nullptr : &*it;
}

// A chain put back keeps where it is playing, which is the engine's to say, brought back to the
// first step when the chain put back has fewer steps than that.
template <class Step>
void keep_playback(model::Chain<Step>& chain, const model::Chain<Step>& was) {
    chain.playback = was.playback;
    if (!chain.steps.empty() && chain.playback.position >= chain.steps.size()) chain.playback.position = 0;
}

template <class Of>
const Of* at_slot(const std::vector<Of>& list, std::size_t slot) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Of& x) { return x.slot == slot; });
    return it == list.end() ? nullptr : &*it;
}

// Puts one device value back and tells the engine; false when its place is gone. `left` is the
// value as the edit left it.
bool put_value(project::TrackState& track, std::size_t index, const DeviceValue& to, const ParamValue& left,
               ParamValue& was, commands::CommandSender& tx) {
    using Owner = ParamAddress::Owner;
    const ValueAt& at = to.at;
    const float v = to.value.value;
    switch (at.owner) {
        case Owner::Effect: {
            auto& slots = track.data.fx_slots;
            if (at.slot >= slots.size()) return false;
            auto& values = slots[at.slot].values;
            if (at.param >= values.size()) return false;
            was = {std::exchange(values[at.param], v), true};
            send(tx, commands::effect_param_command({commands::EffectChainTarget::Kind::Track, index}, at.slot,
                                                    at.param, v));
            return true;
        }
        case Owner::Instrument: {
            auto& values = track.data.parameters;
            const auto it = values.find(at.param);
            // A value of no one's own is the default the engine plays, which the edit that left it
            // so showed; putting it back again sends that default, not the value it replaced.
            was = it != values.end() ? ParamValue{it->second, true}
                                     : ParamValue{left.set ? v : left.value, false};
            if (to.value.set) values[at.param] = v;
            else values.erase(at.param);
            send(tx, commands::cmd::SetInstrumentParam{index, at.param, v});
            return true;
        }
        case Owner::Modulator:
        case Owner::ModAmount: {
            const auto m = std::find_if(track.modulators.begin(), track.modulators.end(),
                                        [&](const model::LiveModulator& x) { return x.id == at.modulator; });
            if (m == track.modulators.end()) return false;
            const commands::RackLocation rack{0, index};
            if (at.owner == Owner::Modulator) {
                if (at.param >= m->params.size()) return false;
                was = {std::exchange(m->params[at.param], v), true};
                send(tx, commands::cmd::SetModulatorParam{rack, at.modulator, at.param, v});
            } else {
                if (at.slot >= m->routings.size()) return false;
                was = {std::exchange(m->routings[at.slot].amount, v), true};
                send(tx, commands::cmd::SetModRoutingAmount{rack, at.modulator, at.slot, v});
            }
            return true;
        }
        case Owner::MidiEffect: {
            auto& slots = track.data.midi_fx;
            if (at.slot >= slots.size()) return false;
            auto& values = slots[at.slot].parameters;
            // The control grows a short list with zeros before it stores.
            if (at.param >= values.size()) values.resize(at.param + 1, 0.0f);
            was = {std::exchange(values[at.param], v), true};
            send(tx, commands::cmd::SetMidiEffectParam{index, at.slot, at.param, v});
            return true;
        }
        case Owner::ReturnEffect:
        case Owner::MasterEffect:
        case Owner::ReturnModulator:
        case Owner::MasterModulator:
        case Owner::ReturnModAmount:
        case Owner::MasterModAmount: break;  // the project's, not the track's
    }
    return false;
}

// Puts one value of a project-level effect back (a return bus's, the master's) and tells the engine;
// false when its place is gone.
bool put_project_value(EditTarget& place, const DeviceValue& to, ParamValue& was) {
    using Owner = ParamAddress::Owner;
    const ValueAt& at = to.at;
    const bool amount = at.owner == Owner::ReturnModAmount || at.owner == Owner::MasterModAmount;
    if (amount || at.owner == Owner::ReturnModulator || at.owner == Owner::MasterModulator) {
        std::vector<model::LiveModulator>* rack = nullptr;
        commands::RackLocation location{2, 0};
        if (at.owner == Owner::MasterModulator || at.owner == Owner::MasterModAmount) {
            rack = place.master_modulators;
        } else if (place.return_buses) {
            auto& buses = *place.return_buses;
            const auto bus = std::find_if(buses.begin(), buses.end(), [&](const project::ReturnBusState& b) { return b.id == at.bus; });
            if (bus == buses.end()) return false;
            rack = &bus->modulators;
            location = {1, static_cast<std::uint64_t>(bus - buses.begin())};
        }
        if (!rack) return false;
        const auto m = std::find_if(rack->begin(), rack->end(), [&](const model::LiveModulator& x) { return x.id == at.modulator; });
        if (m == rack->end()) return false;
        if (amount) {
            if (at.slot >= m->routings.size()) return false;
            was = {std::exchange(m->routings[at.slot].amount, to.value.value), true};
            send(place.command_tx, commands::cmd::SetModRoutingAmount{location, at.modulator, at.slot, to.value.value});
            return true;
        }
        if (at.param >= m->params.size()) return false;
        was = {std::exchange(m->params[at.param], to.value.value), true};
        send(place.command_tx, commands::cmd::SetModulatorParam{location, at.modulator, at.param, to.value.value});
        return true;
    }
    std::vector<model::FxSlotData>* chain = nullptr;
    commands::EffectChainTarget target{commands::EffectChainTarget::Kind::Master, 0};
    if (at.owner == Owner::MasterEffect) {
        chain = place.master_fx;
    } else if (place.return_buses) {
        auto& buses = *place.return_buses;
        const auto bus = std::find_if(buses.begin(), buses.end(), [&](const project::ReturnBusState& b) { return b.id == at.bus; });
        if (bus == buses.end()) return false;
        chain = &bus->fx;
        target = {commands::EffectChainTarget::Kind::ReturnBus, static_cast<std::uint64_t>(bus - buses.begin())};
    }
    if (!chain || at.slot >= chain->size()) return false;
    auto& values = (*chain)[at.slot].values;
    if (at.param >= values.size()) return false;
    was = {std::exchange(values[at.param], to.value.value), true};
    send(place.command_tx, commands::effect_param_command(target, at.slot, at.param, to.value.value));
    return true;
}

}  // namespace

commands::EngineCommand table_command(const commands::RackLocation& rack, const Uuid& modulator, std::vector<float> table) {
    return commands::cmd::SetModulatorTable{rack, std::move(table), modulator};
}

commands::EngineCommand value_command(const ParamAddress& at, float value) {
    using Owner = ParamAddress::Owner;
    using Chain = commands::EffectChainTarget::Kind;
    namespace cmd = commands::cmd;
    switch (at.owner) {
        case Owner::Effect: return commands::effect_param_command({Chain::Track, at.track}, at.slot, at.param, value);
        case Owner::ReturnEffect: return commands::effect_param_command({Chain::ReturnBus, at.track}, at.slot, at.param, value);
        case Owner::MasterEffect: return commands::effect_param_command({Chain::Master, 0}, at.slot, at.param, value);
        case Owner::Instrument: return cmd::SetInstrumentParam{at.track, at.param, value};
        case Owner::MidiEffect: return cmd::SetMidiEffectParam{at.track, at.slot, at.param, value};
        case Owner::Modulator: return cmd::SetModulatorParam{{0, at.track}, at.modulator, at.param, value};
        case Owner::ReturnModulator: return cmd::SetModulatorParam{{1, at.track}, at.modulator, at.param, value};
        case Owner::MasterModulator: return cmd::SetModulatorParam{{2, 0}, at.modulator, at.param, value};
        case Owner::ModAmount: return cmd::SetModRoutingAmount{{0, at.track}, at.modulator, at.slot, value};
        case Owner::ReturnModAmount: return cmd::SetModRoutingAmount{{1, at.track}, at.modulator, at.slot, value};
        case Owner::MasterModAmount: return cmd::SetModRoutingAmount{{2, 0}, at.modulator, at.slot, value};
    }
    return cmd::SetInstrumentParam{at.track, at.param, value};
}

namespace {

bool project_owned(const ValueAt& at) {
    using Owner = ParamAddress::Owner;
    switch (at.owner) {
        case Owner::ReturnEffect:
        case Owner::MasterEffect:
        case Owner::ReturnModulator:
        case Owner::MasterModulator:
        case Owner::ReturnModAmount:
        case Owner::MasterModAmount: return true;
        default: return false;
    }
}

// A chain built anew holds a pass-through placeholder of its kind at each plug-in's slot, as a load
// builds it, never a built-in effect fed the plug-in's state as its values.
std::vector<commands::EffectSlotRecord> chain_records(const std::vector<model::FxSlotData>& slots) {
    return project_convert::chain_records(slots);
}

bool same_effect(const model::FxSlotData& a, const model::FxSlotData& b) {
    return a.fx_type == b.fx_type && a.plugin_path == b.plugin_path;
}

// `longer` is `shorter` with one slot more: that slot's place.
template <class Slot>
std::optional<std::size_t> one_more(const std::vector<Slot>& longer, const std::vector<Slot>& shorter) {
    if (longer.size() != shorter.size() + 1) return std::nullopt;
    std::size_t k = 0;
    while (k < shorter.size() && longer[k] == shorter[k]) ++k;
    for (std::size_t j = k; j < shorter.size(); ++j)
        if (!(longer[j + 1] == shorter[j])) return std::nullopt;
    return k;
}

// `now` is `was` with one slot moved from `from` to `to`.
template <class Slot>
std::optional<std::pair<std::size_t, std::size_t>> one_move(const std::vector<Slot>& was, const std::vector<Slot>& now) {
    if (was.size() != now.size()) return std::nullopt;
    for (std::size_t from = 0; from < was.size(); ++from)
        for (std::size_t to = 0; to < was.size(); ++to) {
            if (from == to) continue;
            auto moved = was;
            auto slot = std::move(moved[from]);
            moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(from));
            moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(to), std::move(slot));
            if (moved == now) return std::pair{from, to};
        }
    return std::nullopt;
}

// What the engine's chain did with a chain put back, by which the racks that refer to its slots
// follow it as they follow the chain's own edits.
struct ChainChange {
    enum class Kind : std::uint8_t { Removed, Added, Moved, Other };
    Kind kind = Kind::Other;
    std::size_t slot = 0;  // removed or added; moved: from
    std::size_t to = 0;    // moved
};

// A plug-in effect of a chain put back, whose placeholder the engine's chain holds at `slot`.
using PlacePlugin = std::function<void(std::size_t slot, const model::FxSlotData& effect)>;

// The plug-ins of the return bus at `bus`, made through the window's loader; none without one.
PlacePlugin bus_plugins(EditTarget& place, std::uint64_t bus) {
    if (!place.port.place_plugin_effect) return {};
    return [&place, bus](std::size_t slot, const model::FxSlotData& fx) {
        place.port.place_plugin_effect(project_convert::step::PluginEffect{project_convert::ChainOwner::ReturnBus, bus, slot,
                                                                      *fx.plugin_path, fx.bypass, fx.values});
    };
}

// The engine hears of a chain put back as the chain's own edits tell it: one slot removed, added,
// moved, switched or turned by its own command, so that the other effects keep their nodes (a
// plug-in's instance, a reverb's tail); any other change rebuilds the chain. A plug-in that comes
// back stands as a placeholder of its kind until `plugin` has loaded it with its values.
template <class Whole>
ChainChange send_chain_change(commands::EffectChainTarget target, const std::vector<model::FxSlotData>& was,
                              const std::vector<model::FxSlotData>& now, commands::CommandSender& tx, float rate,
                              Whole whole, const PlacePlugin& plugin = nullptr) {
    using Change = ChainChange::Kind;
    if (const auto k = one_more(was, now)) {
        send(tx, commands::remove_effect_command(target, *k));
        return {Change::Removed, *k};
    }
    if (const auto k = one_more(now, was)) {
        const auto& slot = now[*k];
        const bool placed_later = slot.plugin_path && plugin;
        std::optional<model::FxKind> kind;
        if (placed_later) kind = project_convert::plugin_fx_kind(*slot.plugin_path).tag;
        else if (!slot.plugin_path) kind = model::fx_kind_named(slot.fx_type);
        if (kind) {
            // A plug-in's placeholder keeps its values, as a load's does, should the plug-in not come.
            const nodes::EffectState state{placed_later ? project_convert::plugin_fx_kind(*slot.plugin_path)
                                                        : builtin_fx::FxKind{*kind},
                                           slot.values, slot.bypass};
            auto prepared = commands::prepare_effect(*kind, rate, &state);
            using Kind = commands::EffectChainTarget::Kind;
            switch (target.kind) {
                case Kind::Track: send(tx, commands::cmd::AddTrackEffect{*kind, target.index, std::move(prepared)}); break;
                case Kind::ReturnBus: send(tx, commands::cmd::AddReturnBusEffect{*kind, target.index, std::move(prepared)}); break;
                case Kind::Master: send(tx, commands::cmd::AddMasterEffect{*kind, std::move(prepared)}); break;
            }
            if (*k + 1 != now.size()) send(tx, commands::move_effect_command(target, now.size() - 1, *k));
            if (slot.bypass) send(tx, commands::effect_enabled_command(target, *k, false));
            if (placed_later) plugin(*k, slot);
            return {Change::Added, *k};
        }
    }
    if (const auto m = one_move(was, now)) {
        send(tx, commands::move_effect_command(target, m->first, m->second));
        return {Change::Moved, m->first, m->second};
    }
    const bool same_slots = was.size() == now.size() && std::equal(was.begin(), was.end(), now.begin(), [](const auto& a, const auto& b) {
        return same_effect(a, b) && a.values.size() == b.values.size() && a.ir_path == b.ir_path &&
               a.sequenced_grid == b.sequenced_grid && a.sidechain_source == b.sidechain_source;
    });
    if (!same_slots) {
        whole();
        // The chain built anew holds a placeholder at each plug-in's slot, as a load builds it.
        if (plugin)
            for (std::size_t k = 0; k < now.size(); ++k)
                if (now[k].plugin_path) plugin(k, now[k]);
        return {};
    }
    for (std::size_t k = 0; k < now.size(); ++k) {
        if (was[k].bypass != now[k].bypass) send(tx, commands::effect_enabled_command(target, k, !now[k].bypass));
        for (std::size_t p = 0; p < now[k].values.size(); ++p)
            if (!(was[k].values[p] == now[k].values[p]))
                send(tx, commands::effect_param_command(target, k, p, now[k].values[p]));
    }
    return {};
}

// The engine hears of a MIDI-effect chain put back as the chain's own edits tell it, so that the
// other effects keep their nodes (an arpeggiator's held notes, a generator's place) and an effect
// that goes or is bypassed releases what it holds; any other change sends the chain whole. An effect
// that comes back is made here, seeded for the slot it takes as a load seeds it.
ChainChange send_midi_chain_change(std::uint64_t track, const std::vector<model::MidiFxSlotData>& was,
                                   const std::vector<model::MidiFxSlotData>& now, commands::CommandSender& tx,
                                   std::uint64_t seed, std::string_view track_id) {
    using Change = ChainChange::Kind;
    namespace cmd = commands::cmd;
    if (const auto k = one_more(was, now)) {
        send(tx, cmd::RemoveMidiEffect{track, *k, nullptr});
        return {Change::Removed, *k};
    }
    if (const auto k = one_more(now, was)) {
        const auto& slot = now[*k];
        auto entry = midi_fx::make_entry({slot.fx_type, false, slot.parameters}, midi_fx::effect_seed(seed, track_id, *k));
        // An effect this build cannot make would leave the engine's slots out of line with the
        // record's: the chain whole keeps a pass-through in its place.
        if (entry.effect) {
            cmd::AddMidiEffect c;
            c.fx_type = slot.fx_type;
            c.track = track;
            c.record = model::MidiFxSlotData{slot.fx_type, false, entry.base_params};
            c.entry = std::move(entry);
            // The engine keeps room for this many effects a chain; the record list moves into it.
            c.record_room.reserve(32);
            send(tx, std::move(c));
            if (*k + 1 != now.size()) send(tx, cmd::MoveMidiEffect{track, now.size() - 1, *k});
            if (slot.bypassed) send(tx, cmd::SetMidiEffectBypassed{track, *k, true});
            return {Change::Added, *k};
        }
    }
    if (const auto m = one_move(was, now)) {
        send(tx, cmd::MoveMidiEffect{track, m->first, m->second});
        return {Change::Moved, m->first, m->second};
    }
    const bool same_slots = was.size() == now.size() && std::equal(was.begin(), was.end(), now.begin(), [](const auto& a, const auto& b) {
        return a.fx_type == b.fx_type && a.parameters.size() == b.parameters.size();
    });
    if (!same_slots) {
        send(tx, cmd::SetMidiEffectChain{now, track, midi_fx::make_entries(now, seed, track_id)});
        return {};
    }
    for (std::size_t k = 0; k < now.size(); ++k) {
        if (was[k].bypassed != now[k].bypassed) send(tx, cmd::SetMidiEffectBypassed{track, k, now[k].bypassed});
        for (std::size_t p = 0; p < now[k].parameters.size(); ++p)
            if (!(was[k].parameters[p] == now[k].parameters[p]))
                send(tx, cmd::SetMidiEffectParam{track, k, p, now[k].parameters[p]});
    }
    return {};
}

}  // namespace

void write_chain(commands::EffectChainTarget target, std::vector<model::FxSlotData>& chain,
                 std::vector<model::FxSlotData> after, commands::CommandSender& tx, float sample_rate) {
    const std::vector<model::FxSlotData> was = std::exchange(chain, std::move(after));
    (void)send_chain_change(target, was, chain, tx, sample_rate, [&] {
        using Kind = commands::EffectChainTarget::Kind;
        auto records = chain_records(chain);
        switch (target.kind) {
            case Kind::Track: send(tx, commands::prepare_track_effect_chain(std::move(records), target.index, sample_rate)); return;
            case Kind::ReturnBus:
                send(tx, commands::prepare_return_effect_chain(std::move(records), target.index, sample_rate));
                return;
            case Kind::Master: send(tx, commands::prepare_master_effect_chain(std::move(records), sample_rate)); return;
        }
    });
}

void write_effect_kind(commands::EffectChainTarget target, model::FxSlotData& slot, std::uint64_t index,
                       std::string fx_type, std::vector<float> values,
                       const std::shared_ptr<const std::vector<float>>& impulse, commands::CommandSender& tx,
                       float sample_rate) {
    const auto kind = model::fx_kind_named(fx_type);
    if (!kind) return;
    slot.fx_type = std::move(fx_type);
    slot.values = std::move(values);
    // Built from the slot's values and bypass, so that it plays as the record says from its first
    // block, not from the kind's own defaults.
    const nodes::EffectState state{builtin_fx::FxKind{*kind}, slot.values, slot.bypass};
    send(tx, commands::cmd::ReplaceEffect{target, *kind, index, commands::prepare_effect(*kind, sample_rate, &state)});
    if (*kind == model::FxKind::ConvolutionReverb && impulse && !impulse->empty())
        send(tx, commands::cmd::SetEffectImpulseResponse{target, slot.ir_path.value_or(""), impulse, index});
}

void write_impulse_response(commands::EffectChainTarget target, model::FxSlotData& slot, std::uint64_t index,
                            std::optional<std::string> path, const std::shared_ptr<const std::vector<float>>& impulse,
                            commands::CommandSender& tx, float sample_rate) {
    slot.ir_path = std::move(path);
    if (impulse && impulse->size() >= 2) {
        send(tx, commands::cmd::SetEffectImpulseResponse{target, slot.ir_path.value_or(""), impulse, index});
        return;
    }
    // The engine's reverb keeps the response it has when given none: a new one plays none.
    const auto kind = model::fx_kind_named(slot.fx_type);
    if (!kind) return;
    const nodes::EffectState state{builtin_fx::FxKind{*kind}, slot.values, slot.bypass};
    send(tx, commands::cmd::ReplaceEffect{target, *kind, index, commands::prepare_effect(*kind, sample_rate, &state)});
}

void write_sidechain_source(model::FxSlotData& slot, std::uint64_t track, std::uint64_t index,
                            model::SidechainSource source, commands::CommandSender& tx) {
    slot.sidechain_source = source;
    send(tx, commands::prepare_set_effect_sidechain_source(std::move(source), track, index));
}

void write_midi_chain(std::uint64_t track, std::vector<model::MidiFxSlotData>& chain, std::vector<model::MidiFxSlotData> after,
                      commands::CommandSender& tx, std::uint64_t seed, std::string_view track_id) {
    const std::vector<model::MidiFxSlotData> was = std::exchange(chain, std::move(after));
    (void)send_midi_chain_change(track, was, chain, tx, seed, track_id);
}

void remove_chain_slot(commands::EffectChainTarget target, std::vector<model::FxSlotData>& chain, std::size_t slot,
                       commands::CommandSender& tx) {
    if (slot >= chain.size()) return;
    chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(slot));
    send(tx, commands::remove_effect_command(target, slot));
}

namespace {

// The racks after a chain changed as `change` says, as the engine's racks are left: `removed` and
// `moved` renumber them by the chain's rules.
template <class Removed, class Moved>
void follow_chain(const ChainChange& change, std::size_t chain_size, Removed removed, Moved moved) {
    using Change = ChainChange::Kind;
    switch (change.kind) {
        case Change::Removed: removed(change.slot); break;
        // Added at the end of the engine's chain and moved to its place from there.
        case Change::Added:
            if (change.slot + 1 != chain_size) moved(chain_size - 1, change.slot);
            break;
        case Change::Moved: moved(change.slot, change.to); break;
        case Change::Other: break;
    }
}

}  // namespace

bool write_master_chain(EditTarget& place, std::vector<model::FxSlotData> after) {
    if (!place.master_fx) return false;
    auto& fx = *place.master_fx;
    commands::CommandSender& tx = place.command_tx;
    const std::vector<model::FxSlotData> was = std::exchange(fx, std::move(after));
    const auto change = send_chain_change({commands::EffectChainTarget::Kind::Master, 0}, was, fx, tx, place.port.sample_rate, [&] {
        send(tx, commands::prepare_master_effect_chain(chain_records(fx), place.port.sample_rate));
    });
    const auto racks = racks_of(place.tracks, place.return_buses ? std::span(*place.return_buses) : std::span<project::ReturnBusState>{},
                                place.master_modulators);
    follow_chain(
        change, fx.size(), [&](std::size_t k) { follow_shared_remove(racks, EditedChain::Master, 0, k); },
        [&](std::size_t from, std::size_t to) { follow_shared_move(racks, EditedChain::Master, 0, from, to); });
    return true;
}

namespace {

const RackRecord* rack_record(const std::vector<RackRecord>& records, const RackRecord& like) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const RackRecord& r) { return r.kind == like.kind && r.owner == like.owner; });
    return it == records.end() ? nullptr : &*it;
}

// What no step of the history records about a lane (shown, armed for recording, folded, its
// height) stays as the user left it when a step puts the lanes back: a lane still there keeps
// these from the lane it replaces, and the engine's armed lanes stay the ones the window shows.
void keep_lane_flags(std::vector<model::AutomationLane>& put, const std::vector<model::AutomationLane>& was) {
    for (auto& lane : put) {
        const auto key = commands::LaneKey::of(lane);
        const auto it = std::find_if(was.begin(), was.end(), [&](const model::AutomationLane& l) { return key.names(l); });
        if (it == was.end()) continue;
        lane.visible = it->visible;
        lane.armed = it->armed;
        lane.collapsed = it->collapsed;
        lane.height = it->height;
    }
}

// A step takes back what it changed of a track's clips and no more: what came after it and no
// step records (a clip's gain or automation drawn since, a stretch the engine rendered since) stays
// as it is now. A clip the step left alone is the clip as it is now; a clip it changed gets back
// only the fields it changed. `to` is what the step puts back, `left` what it left, `now` the list
// as it stands; a list whose length no step explains is put back whole, as the step saw it.
template <class... Field>
model::ArrangementClip merged_clip(const model::ArrangementClip& to, const model::ArrangementClip& left,
                                   const model::ArrangementClip& now, Field... field) {
    model::ArrangementClip out = to;
    ((to.*field == left.*field ? void(out.*field = now.*field) : void()), ...);
    return out;
}

model::ArrangementClip merged_clip(const model::ArrangementClip& to, const model::ArrangementClip& left,
                                   const model::ArrangementClip& now) {
    using C = model::ArrangementClip;
    model::ArrangementClip out = merged_clip(to, left, now, &C::start_time, &C::length, &C::start_offset, &C::source_id, &C::name, &C::selected,
                       &C::warp_markers, &C::warp_mode, &C::source_path, &C::stretch, &C::stretch_ratio, &C::original_bpm,
                       &C::clip_type, &C::automation_lanes, &C::color, &C::source_clip_index, &C::fade_in_samples,
                       &C::fade_out_samples, &C::fade_curve, &C::gain, &C::midi_notes, &C::cc_lanes, &C::muted, &C::locked,
                       &C::takes, &C::show_takes, &C::loop_length, &C::loop_crossfade_samples, &C::pitch_semitones,
                       &C::pitch_cents, &C::dry, &C::param_snapshot, &C::lock_params, &C::is_slice, &C::rendered_asset);
    // The engine's rendering belongs to the audio, stretch and pitch it was made from.
    if (to.source_id != left.source_id || to.stretch != left.stretch || to.original_bpm != left.original_bpm ||
        to.pitch_semitones != left.pitch_semitones || to.pitch_cents != left.pitch_cents)
        out.rendered_asset = to.rendered_asset;
    return out;
}

std::vector<model::ArrangementClip> merged_clips(const std::vector<model::ArrangementClip>& to,
                                                 const std::vector<model::ArrangementClip>& left,
                                                 const std::vector<model::ArrangementClip>& now) {
    if (now.size() != left.size()) return to;
    std::vector<model::ArrangementClip> out;
    out.reserve(to.size());
    if (to.size() == left.size()) {
        for (std::size_t i = 0; i < to.size(); ++i) out.push_back(merged_clip(to[i], left[i], now[i]));
        return out;
    }
    // Clips came or went: those the step left alone are found again in order, the ones it took out
    // come back as they were, and the ones it added are left out.
    std::size_t k = 0;
    for (const auto& clip : to) {
        std::size_t found = k;
        while (found < left.size() && !(left[found] == clip)) ++found;
        if (found == left.size()) {
            out.push_back(clip);
            continue;
        }
        out.push_back(now[found]);
        k = found + 1;
    }
    return out;
}

// The engine keeps a track's lanes by what they automate: a lane the track no longer has is taken
// out, with the effect value it drove put back to the lane's resting value, and a lane that came or
// changed is given it whole.
void send_lanes(const std::vector<project::TrackState>& tracks, std::size_t i,
                const std::vector<model::AutomationLane>& was, commands::CommandSender& tx) {
    const auto& now = tracks[i].data.automation.lanes;
    const auto named = [](const std::vector<model::AutomationLane>& list, const model::AutomationLane& lane) {
        return std::find_if(list.begin(), list.end(),
                            [key = commands::LaneKey::of(lane)](const model::AutomationLane& l) { return key.names(l); });
    };
    for (const auto& lane : was) {
        if (named(now, lane) != now.end()) continue;
        send(tx, commands::cmd::RemoveTrackAutomationLane{i, commands::LaneKey::of(lane)});
        if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target))
            send(tx, effect_lane_reset(tracks[i], i, *fx, lane.default_value));
    }
    for (std::size_t l = 0; l < now.size(); ++l)
        if (const auto it = named(was, now[l]); it == was.end() || !(*it == now[l]))
            send_lane_segments(tracks, i, l, tx);
}

// The list `was` without its element at `at`.
std::vector<model::ArrangementMarker> without(const std::vector<model::ArrangementMarker>& was, std::size_t at) {
    auto out = was;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

// The engine names its markers by their place and sorts its list after each marker that comes or
// changes, as the timeline sorts its own: the one marker that came, went or changed is all it
// hears. A list that changed in more than one marker is made anew, the old one taken out from
// its end.
void send_markers(const std::vector<model::ArrangementMarker>& was, const std::vector<model::ArrangementMarker>& now,
                  commands::CommandSender& tx) {
    const auto differ = [](const auto& a, const auto& b) {
        std::size_t first = 0;
        while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
        return first;
    };
    const std::size_t first = differ(was, now);
    if (now.size() == was.size() + 1 && without(now, first) == was) {
        send(tx, commands::cmd::AddMarker{now[first]});
        return;
    }
    if (was.size() == now.size() + 1 && without(was, first) == now) {
        send(tx, commands::cmd::RemoveMarker{first});
        return;
    }
    if (was.size() == now.size() && first < was.size()) {
        std::size_t last = was.size() - 1;
        while (last > first && was[last] == now[last]) --last;
        // The changed marker left `first` for `last` (it moved later), or `last` for `first`.
        for (const auto& [from, to] : {std::pair{first, last}, std::pair{last, first}})
            if (without(was, from) == without(now, to)) {
                send(tx, commands::cmd::UpdateMarker{now[to], from});
                return;
            }
    }
    for (std::size_t k = was.size(); k > 0; --k) send(tx, commands::cmd::RemoveMarker{k - 1});
    for (const auto& m : now) send(tx, commands::cmd::AddMarker{m});
}

// The engine gets the track as a load gives it each track, so that it plays as it did before it
// went. A built-in instrument comes with the record, with its saved state and values; a
// plug-in comes from its loader, off this thread, into the placeholder the record holds
// meanwhile; a stand-in stays one.
void send_whole_track(project::TrackState& track, std::size_t index, std::size_t engine_count, EditTarget& t) {
    const std::string& path = track.data.plugin_path;
    nodes::InstrumentNodePtr instrument;
    bool from_loader = false;
    if (!path.empty() && !track.instrument_stand_in) {
        if (path.starts_with("builtin://") && t.port.make_instrument) {
            auto made = t.port.make_instrument(path);
            if (made) {
                instrument = std::move(made).value();
            } else {
                // The record keeps what the track had, and a save writes its state.
                log::error("[Undo] Could not bring back the instrument of track '{}': {}", track.data.name,
                           made.error());
                track.instrument_stand_in = true;
            }
        } else {
            from_loader = true;
        }
    }
    model::Track record = project::snapshot_track(track, instrument ? track.kept_plugin_state : std::nullopt);
    record.freeze_loop_frames = track.data.freeze_loop_frames;  // a frozen track plays its loop as before
    if (!instrument) instrument = std::make_unique<nodes::GainNode>(1.0f);
    project_convert::ConvertOptions options;
    options.sample_rate = t.port.sample_rate;
    options.audio_dir = t.port.audio_dir;
    options.track_rooms = t.port.track_rooms.get();
    auto steps = project_convert::added_track_steps(std::move(record), std::move(instrument), index, engine_count,
                                                    options, t.port.random_seed);
    for (auto& step : steps) {
        if (auto* s = std::get_if<project_convert::step::Send>(&step)) {
            send(t.command_tx, std::move(s->command));
        } else if (auto* fx = std::get_if<project_convert::step::PluginEffect>(&step)) {
            if (t.port.place_plugin_effect) t.port.place_plugin_effect(*fx);
        } else if (auto* begins = std::get_if<project_convert::step::TrackBegins>(&step)) {
            // The engine's rack holds the fresh ids the conversion gave it.
            track.modulators = std::move(begins->rack);
        }
    }
    if (from_loader && t.port.restore_instrument)
        t.port.restore_instrument(index, path, track.data.name, track.kept_plugin_state, track.data.parameters);
}

// Puts the track back or takes it out, as `to` says; false when the project cannot take the track
// back. `t` is then the track, or none.
bool put_presence(const TrackPresence& to, project::TrackState*& t, std::size_t& i, PutBack& out, EditTarget& place) {
    if (to.present) {
        // The window never counts a track the engine does not have.
        if (place.tracks.size() >= core::max_tracks) {
            log::warn("[Undo] Cannot restore track '{}': a project holds at most {} tracks", to.track->data.name,
                      core::max_tracks);
            return false;
        }
        i = std::min(to.index, place.tracks.size());
        const std::size_t engine_count = place.tracks.size();  // the engine appends the track here
        t = &*place.tracks.insert(place.tracks.begin() + static_cast<std::ptrdiff_t>(i), *to.track);
        out.was.presence = TrackPresence{};
        out.now.presence = TrackPresence{true};
        send_whole_track(*t, i, engine_count, place);
        return true;
    }
    out.was.presence = TrackPresence{true, std::make_shared<const project::TrackState>(std::move(*t)), i};
    out.now.presence = TrackPresence{};
    place.tracks.erase(place.tracks.begin() + static_cast<std::ptrdiff_t>(i));
    if (!place.tracks.empty() && place.selected_track >= place.tracks.size()) place.selected_track = place.tracks.size() - 1;
    send(place.command_tx, commands::prepare_remove_track(i));
    t = nullptr;
    return true;
}

// A routing into the effects of the return bus at `bus` or of one after it.
bool into_bus_from(const model::LiveModRouting& r, std::size_t bus) {
    return r.target.kind == model::LiveModTarget::Kind::ReturnFxParam && r.target.return_index >= bus;
}

// A lane that drives the effects of the return bus at `bus`, or of one after it, by index.
bool names_bus_from(const model::AutomationLane& lane, std::size_t bus) {
    const auto* fx = std::get_if<model::autom_target::ReturnFxParam>(&lane.target);
    return fx && fx->return_index >= bus;
}
bool names_bus(const model::AutomationLane& lane, std::size_t bus) {
    const auto* fx = std::get_if<model::autom_target::ReturnFxParam>(&lane.target);
    return fx && fx->return_index == bus;
}

// One lane list of the record: a track's, a return bus's (`index` its place) or the master's.
struct LaneList {
    commands::LaneOwner kind{};
    Uuid owner{};
    std::size_t index{};
    std::vector<model::AutomationLane>* lanes{};
};
std::vector<LaneList> lane_lists(EditTarget& place) {
    using O = commands::LaneOwner;
    std::vector<LaneList> out;
    for (std::size_t k = 0; k < place.tracks.size(); ++k)
        out.push_back({O::Track, place.tracks[k].id, k, &place.tracks[k].data.automation.lanes});
    if (auto* buses = place.return_buses)
        for (std::size_t b = 0; b < buses->size(); ++b) out.push_back({O::ReturnBus, (*buses)[b].id, b, &(*buses)[b].automation.lanes});
    if (place.master_automation) out.push_back({O::Master, Uuid{}, 0, &place.master_automation->lanes});
    return out;
}

// Takes the return bus at `i` out of the record and the engine, keeping what putting it back
// needs: the bus, the tracks' sends to it, every rack as it is with it and every lane list that
// names it or a later bus.
void take_bus_out(std::size_t i, PutBack& out, EditTarget& place) {
    auto& buses = *place.return_buses;
    auto record = std::make_shared<BusRecord>();
    record->bus = buses[i];
    record->index = i;
    for (const auto& t : place.tracks) {
        BusSend s{t.id};
        if (i < t.data.send_levels.size()) s.level = t.data.send_levels[i];
        if (i < t.data.send_pre_fader.size()) s.pre_fader = t.data.send_pre_fader[i];
        record->sends.push_back(s);
    }
    for (const auto& r : racks_of(place.tracks, buses, place.master_modulators))
        record->racks.push_back({r.at.kind, r.owner, *r.rack});
    // The bus's own lanes go with the bus.
    for (const auto& l : lane_lists(place))
        if (!(l.kind == commands::LaneOwner::ReturnBus && l.index == i) &&
            std::any_of(l.lanes->begin(), l.lanes->end(), [&](const model::AutomationLane& x) { return names_bus_from(x, i); }))
            record->lanes.push_back({l.kind, l.owner, *l.lanes});
    const auto at = static_cast<std::ptrdiff_t>(i);
    // The sends of every track keep addressing the buses they were set for.
    for (auto& t : place.tracks) {
        if (i < t.data.send_levels.size()) t.data.send_levels.erase(t.data.send_levels.begin() + at);
        if (i < t.data.send_pre_fader.size()) t.data.send_pre_fader.erase(t.data.send_pre_fader.begin() + at);
    }
    buses.erase(buses.begin() + at);
    // As the engine's racks are left: the routings into the bus go, those into later buses move down.
    for (const auto& r : racks_of(place.tracks, buses, place.master_modulators))
        for (auto& m : *r.rack) {
            std::erase_if(m.routings, [&](const model::LiveModRouting& x) {
                return into_bus_from(x, i) && x.target.return_index == i;
            });
            for (auto& x : m.routings)
                if (into_bus_from(x, i)) --x.target.return_index;
        }
    // And its lanes: those driving the bus go, those driving later buses move down.
    std::size_t lanes_gone = 0;
    for (const auto& l : lane_lists(place)) {
        lanes_gone += std::erase_if(*l.lanes, [&](const model::AutomationLane& x) { return names_bus(x, i); });
        for (auto& x : *l.lanes) (void)model::automation::follow_bus_removal(x.target, i);
    }
    send(place.command_tx, commands::prepare_remove_return_bus(i, lanes_gone));
    out.was.bus_presence = BusPresence{true, record->bus.id, std::move(record)};
    out.now.bus_presence = BusPresence{false, out.was.bus_presence->bus};
}

// `list` with `value` at `i` (the list's default where it has none), or as it is when it stops
// short of `i` and there is no value.
template <class T>
void insert_at(std::vector<T>& list, std::size_t i, std::optional<T> value, T none) {
    if (i < list.size()) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), value.value_or(none));
    } else if (value) {
        list.resize(i, none);
        list.push_back(*value);
    }
}

// Puts the bus `r` holds back at its place. The engine adds a bus only at the end: the buses from
// that place on are taken out of it and made again behind the one that comes back, with their
// levels, chains, racks and the tracks' sends, and every rack gets back its routings into them.
void put_bus_back(const BusRecord& r, PutBack& out, EditTarget& place) {
    auto& buses = *place.return_buses;
    auto& tx = place.command_tx;
    const std::size_t n = buses.size();
    const std::size_t i = std::min(r.index, n);
    using O = commands::LaneOwner;
    // Each bus the engine takes out takes the lanes naming it out of the lists that stay.
    for (std::size_t b = n; b-- > i;) {
        std::size_t naming = 0;
        for (const auto& l : lane_lists(place))
            if (!(l.kind == O::ReturnBus && l.index >= b))
                naming += static_cast<std::size_t>(
                    std::count_if(l.lanes->begin(), l.lanes->end(), [&](const model::AutomationLane& x) { return names_bus(x, b); }));
        send(tx, commands::prepare_remove_return_bus(b, naming));
    }
    // The engine's lists that stay, once it has taken those buses out.
    std::vector<LaneListRecord> engine_lanes;
    for (const auto& l : lane_lists(place)) {
        if (l.kind == O::ReturnBus && l.index >= i) continue;
        auto& kept = engine_lanes.emplace_back(LaneListRecord{l.kind, l.owner, *l.lanes}).lanes;
        std::erase_if(kept, [&](const model::AutomationLane& x) { return names_bus_from(x, i); });
    }
    buses.insert(buses.begin() + static_cast<std::ptrdiff_t>(i), r.bus);
    // The lane lists get back what they had with the bus; any other lane naming a bus from its place
    // on moves up with that bus.
    for (const auto& l : lane_lists(place)) {
        if (l.kind == O::ReturnBus && l.index == i) continue;
        const auto kept = std::find_if(r.lanes.begin(), r.lanes.end(),
                                       [&](const LaneListRecord& x) { return x.kind == l.kind && x.owner == l.owner; });
        if (kept == r.lanes.end()) {
            for (auto& x : *l.lanes)
                if (names_bus_from(x, i)) ++std::get<model::autom_target::ReturnFxParam>(x.target).return_index;
            continue;
        }
        auto lanes = kept->lanes;
        keep_lane_flags(lanes, *l.lanes);
        *l.lanes = std::move(lanes);
    }
    for (auto& t : place.tracks) {
        const auto s = std::find_if(r.sends.begin(), r.sends.end(), [&](const BusSend& x) { return x.track == t.id; });
        insert_at(t.data.send_levels, i, s == r.sends.end() ? std::nullopt : s->level, 0.0f);
        insert_at(t.data.send_pre_fader, i, s == r.sends.end() ? std::nullopt : s->pre_fader, false);
    }
    for (std::size_t b = i; b < buses.size(); ++b) {
        const auto& bus = buses[b];
        auto [reply, answer] = rt::reply_channel<std::uint64_t>();
        // Its lanes go with it: the engine plays them on the bus made again, not the ones the
        // bus that stood at its index had.
        model::ReturnBusData record;
        record.name = bus.name;
        record.volume = bus.volume;
        record.automation = bus.automation;
        send(tx, commands::prepare_add_return_bus(std::move(reply), bus.name, place.port.track_rooms.get(), &record));
        send(tx, commands::cmd::SetReturnBusLevel{b, bus.volume});
        if (bus.fx.empty()) continue;
        send(tx, commands::prepare_return_effect_chain(chain_records(bus.fx), b, place.port.sample_rate));
        // Its plug-ins come back into their placeholders as a load brings them.
        if (const auto plugin = bus_plugins(place, b))
            for (std::size_t k = 0; k < bus.fx.size(); ++k)
                if (project_convert::has_plugin(bus.fx[k])) plugin(k, bus.fx[k]);
    }
    // The lists that stayed in the engine get theirs whole where they differ.
    for (const auto& l : lane_lists(place)) {
        if (l.kind == O::ReturnBus && l.index >= i) continue;
        const auto engine = std::find_if(engine_lanes.begin(), engine_lanes.end(),
                                         [&](const LaneListRecord& x) { return x.kind == l.kind && x.owner == l.owner; });
        if (engine == engine_lanes.end() || engine->lanes != *l.lanes)
            send(tx, commands::cmd::SetLaneList{l.kind, l.index, *l.lanes});
    }
    for (std::size_t k = 0; k < place.tracks.size(); ++k) {
        const auto& d = place.tracks[k].data;
        for (std::size_t b = i; b < buses.size(); ++b) {
            if (b < d.send_levels.size()) send(tx, commands::cmd::SetTrackSendLevel{k, b, d.send_levels[b]});
            if (b < d.send_pre_fader.size()) send(tx, commands::cmd::SetTrackSendPreFader{k, b, d.send_pre_fader[b]});
        }
    }
    for (const auto& rack : racks_of(place.tracks, buses, place.master_modulators)) {
        // The engine's rack: a bus made again has an empty one; the others lost their routings
        // into the buses taken out.
        std::vector<model::LiveModulator> engine;
        const bool made_again = rack.at.kind == 1 && rack.at.index >= i;
        if (!made_again) {
            engine = *rack.rack;
            for (auto& m : engine) std::erase_if(m.routings, [&](const model::LiveModRouting& x) { return into_bus_from(x, i); });
        }
        const auto kept = std::find_if(r.racks.begin(), r.racks.end(),
                                       [&](const RackRecord& x) { return x.kind == rack.at.kind && x.owner == rack.owner; });
        if (kept != r.racks.end()) *rack.rack = kept->rack;
        if (made_again || engine != *rack.rack) send_rack_change(rack.at, engine, *rack.rack, tx, place.port.random_seed);
    }
    out.was.bus_presence = BusPresence{false, r.bus.id};
    out.now.bus_presence = BusPresence{true, r.bus.id, std::make_shared<const BusRecord>(r)};
}

bool same_contents(const SlotNotes& a, const SlotNotes& b) { return a.notes == b.notes; }
bool same_contents(const SlotSteps& a, const SlotSteps& b) { return a.pattern == b.pattern && a.banks == b.banks; }
bool same_contents(const SlotCcLanes& a, const SlotCcLanes& b) { return a.lanes == b.lanes; }
bool same_contents(const SlotPads& a, const SlotPads& b) { return a.pads == b.pads && a.active_pad == b.active_pad; }
bool same_contents(const SlotEuclid& a, const SlotEuclid& b) { return a.data == b.data; }
bool same_contents(const SlotSampler& a, const SlotSampler& b) { return a.sampler == b.sampler; }
bool same_contents(const SlotMode& a, const SlotMode& b) {
    return a.mode == b.mode && a.use_sequencer == b.use_sequencer;
}

// Writes `to` into the clip and yields what the clip held.
SlotNotes exchange(model::Clip& c, const SlotNotes& to) { return {to.slot, std::exchange(c.notes, to.notes)}; }
SlotSteps exchange(model::Clip& c, const SlotSteps& to) {
    return {to.slot, std::exchange(c.step_sequencer, to.pattern), std::exchange(c.pattern_banks, to.banks)};
}
SlotCcLanes exchange(model::Clip& c, const SlotCcLanes& to) { return {to.slot, std::exchange(c.cc_lanes, to.lanes)}; }
SlotPads exchange(model::Clip& c, const SlotPads& to) {
    return {to.slot, std::exchange(c.drum_rack.pads, to.pads), std::exchange(c.drum_rack.active_pad, to.active_pad)};
}
SlotEuclid exchange(model::Clip& c, const SlotEuclid& to) {
    return {to.slot, std::exchange(c.euclidean_sequencer, to.data)};
}
SlotSampler exchange(model::Clip& c, const SlotSampler& to) { return {to.slot, std::exchange(c.sampler, to.sampler)}; }
SlotMode exchange(model::Clip& c, const SlotMode& to) {
    return {to.slot, std::exchange(c.sequencer_mode, to.mode), std::exchange(c.use_sequencer, to.use_sequencer)};
}

// What of one clip slot was put back, so that the engine hears of the slot once.
struct SlotSent {
    std::size_t slot{};
    bool patterns = false;
    bool whole = false;
    bool sampler = false;
    std::optional<std::vector<model::Note>> notes_were{};
    std::optional<std::vector<model::MidiCCLane>> lanes_were{};
};

SlotSent& sent_of(std::vector<SlotSent>& sent, std::size_t slot) {
    const auto it = std::find_if(sent.begin(), sent.end(), [&](const SlotSent& s) { return s.slot == slot; });
    if (it != sent.end()) return *it;
    return sent.emplace_back(SlotSent{slot});
}

// Tells the engine of each slot whose contents were put back: the notes as the piano roll's edits
// send them (single notes while the engine's list has room), the sequencers by their pattern data,
// and a slot whose mode changed as the whole clip.
void send_slots(const std::vector<SlotSent>& sent, project::TrackState& t, std::size_t i, EditTarget& place) {
    commands::CommandSender& tx = place.command_tx;
    for (const SlotSent& s : sent) {
        model::Clip& clip = t.slots[s.slot].clip;
        // The engine's sampler command makes the clip an audio clip: one whose sample went is
        // given to it whole instead.
        const bool sampled = sampler::has_sample(clip.sampler);
        if (s.sampler && sampled) send_clip_sampler(tx, clip.sampler, i, s.slot);
        std::optional<std::vector<LaneCommand>> lanes;
        if (s.lanes_were) lanes = lane_commands(i, s.slot, *s.lanes_were, clip.cc_lanes);
        if (s.whole || (s.sampler && !sampled) || (s.lanes_were && !lanes)) {
            // What is known of the engine's room for single notes starts again with the clip.
            place.document.note_rooms.forget(t.id, s.slot);
            send(tx, commands::prepare_set_clip({}, clip, i, s.slot));
            continue;
        }
        if (s.notes_were) send_notes(tx, place.document.note_rooms, clip, i, s.slot, t.id, *s.notes_were);
        if (s.patterns) send_clip_patterns(tx, clip, i, s.slot);
        if (lanes) send_lane_commands(tx, *lanes);
    }
}

// The clip put into a slot the engine holds has a new sample and differs from the one it replaces
// in nothing else (its sampler, its name, which the engine plays none of, and the audio kind a
// sample makes it): the engine hears the sampler alone, as a load tells it, which keeps the rest
// of its clip as it plays and gives the track the clip's sampler. Any other clip goes whole.
bool sample_alone(const model::Clip& put, const model::Clip& was) {
    if (!sampler::has_sample(put.sampler) || put.clip_type != model::ClipType::Audio) return false;
    if (put.sampler.source_id == was.sampler.source_id && put.sampler.source_path == was.sampler.source_path) return false;
    model::Clip same = was;
    same.sampler = put.sampler;
    same.name = put.name;
    same.clip_type = put.clip_type;
    return same == put;
}

void send_clip(commands::CommandSender& tx, const std::vector<project::ClipState>& slots, std::size_t engine_size,
               std::size_t track, std::size_t slot, const model::Clip& was) {
    if (slot < engine_size && sample_alone(slots[slot].clip, was)) send_clip_sampler(tx, slots[slot].clip.sampler, track, slot);
    else send(tx, project::set_clip_command(slots, engine_size, track, slot));
}

// The clip's pattern as the drum synthesizer's. A clip without a pattern that decodes leaves the
// engine's as it is.
void send_clip_drum_pattern(commands::CommandSender& tx, const model::Clip& clip, std::size_t track) {
    if (!clip.zirka_pattern_bytes) return;
    const auto pattern = zirkan::decode_pattern_channels(*clip.zirka_pattern_bytes);
    if (pattern) send_drum_pattern(tx, *pattern, track);
}

bool same_curve(const BankCurve& a, const BankCurve& b) {
    if (!a.curve || !b.curve) return !a.curve && !b.curve;
    return *a.curve == *b.curve;
}
model::ScratchCurveSpec curve_in(const BankCurve& c) {
    return c.curve ? *c.curve : factory_curve(c.slot);
}

bool same_instrument(const TrackInstrument& a, const TrackInstrument& b) {
    return a.name == b.name && a.plugin_path == b.plugin_path && a.state == b.state && a.parameters == b.parameters;
}

}  // namespace

SlotNotes notes_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.notes}; }
SlotSteps steps_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.step_sequencer, clip.pattern_banks}; }
SlotCcLanes cc_lanes_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.cc_lanes}; }
SlotPads pads_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.drum_rack.pads, clip.drum_rack.active_pad}; }
SlotEuclid euclid_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.euclidean_sequencer}; }
SlotMode mode_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.sequencer_mode, clip.use_sequencer}; }
SlotSampler sampler_of(std::size_t slot, const model::Clip& clip) { return {slot, clip.sampler}; }
SlotDrumPattern drum_pattern_of(std::size_t slot, const model::Clip& clip) {
    return {slot, clip.zirka_pattern_bytes, clip.length};
}

TrackInstrument instrument_of(const project::TrackState& track, std::size_t index, commands::CommandSender& tx) {
    TrackInstrument now{track.data.name, track.data.plugin_path, track.kept_plugin_state, track.data.parameters, nullptr};
    // A stand-in holds no state of its own: what the track kept is the instrument's.
    if (track.instrument_stand_in) return now;
    auto [reply, answer] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
    if (!tx.try_send(commands::cmd::GetInstrumentState{std::move(reply), index}))
        now.engine_state = std::make_shared<TrackInstrument::StateAnswer>(std::move(answer));
    return now;
}

namespace {

// Puts the sequenced effect's grid `to` back in its chain (a track's is the track `t` at `i`) and
// tells the engine what changed of it; false when the chain, the slot or its grid is gone.
// An effect chain an entry names (a track's is the track `t` at `i`, a return bus's by the bus's
// identity `bus`), with the place the engine knows it by; none when it is gone.
struct ChainAt {
    std::vector<model::FxSlotData>* chain;
    commands::EffectChainTarget target;
};
std::optional<ChainAt> effect_chain_at(EditedChain which, const Uuid& bus_id, project::TrackState* t, std::size_t i,
                                       EditTarget& place) {
    using Kind = commands::EffectChainTarget::Kind;
    switch (which) {
        case EditedChain::TrackFx:
            if (!t) return std::nullopt;
            return ChainAt{&t->data.fx_slots, {Kind::Track, i}};
        case EditedChain::ReturnBus: {
            if (!place.return_buses) return std::nullopt;
            auto& buses = *place.return_buses;
            const auto bus = std::find_if(buses.begin(), buses.end(), [&](const project::ReturnBusState& b) { return b.id == bus_id; });
            if (bus == buses.end()) return std::nullopt;
            return ChainAt{&bus->fx, {Kind::ReturnBus, static_cast<std::uint64_t>(bus - buses.begin())}};
        }
        case EditedChain::Master:
            if (!place.master_fx) return std::nullopt;
            return ChainAt{place.master_fx, {Kind::Master, 0}};
        case EditedChain::TrackMidiFx: return std::nullopt;
    }
    return std::nullopt;
}

bool put_grid(const SequencedGrid& to, project::TrackState* t, std::size_t i, EditTarget& place, PutBack& out) {
    const auto found = effect_chain_at(to.chain, to.bus, t, i, place);
    if (!found) return false;
    auto* chain = found->chain;
    GridPlace at{found->target, to.slot, place.port.sample_rate, place.port.random_seed, {}};
    if (to.chain == EditedChain::TrackFx) at.track_id = t->data.id.to_string();
    if (to.slot >= chain->size() || !(*chain)[to.slot].sequenced_grid) return false;
    auto& grid = *(*chain)[to.slot].sequenced_grid;
    SequencedGrid was = to;
    was.grid = std::exchange(grid, to.grid);
    was.redrawn = false;
    send_grid_change(at, was.grid, grid, place.command_tx, to.redrawn);
    out.was.sequenced_grid = std::move(was);
    out.now.sequenced_grid = to;
    return true;
}

// Puts the kind and values `to` back into its slot (of the track `t` at `i` for a track's chain)
// and gives the engine an effect of that kind there; false when the chain or the slot is gone.
// `left` is the kind as the step left it, whose response goes with the kind taken out.
bool put_effect_kind(const EffectKind& to, const EffectKind& left, project::TrackState* t, std::size_t i,
                     EditTarget& place, PutBack& out) {
    const auto found = effect_chain_at(to.chain, to.bus, t, i, place);
    if (!found) return false;
    auto* chain = found->chain;
    const auto target = found->target;
    if (to.slot >= chain->size() || !model::fx_kind_named(to.fx_type)) return false;
    auto& slot = (*chain)[to.slot];
    EffectKind was = to;
    was.fx_type = slot.fx_type;
    was.values = slot.values;
    was.impulse = left.impulse;
    write_effect_kind(target, slot, to.slot, to.fx_type, to.values, to.impulse, place.command_tx, place.port.sample_rate);
    out.was.effect_kind = std::move(was);
    out.now.effect_kind = to;
    return true;
}

// `left` is the response as the step left it.
bool put_impulse_response(const EffectResponse& to, const EffectResponse& left, project::TrackState* t, std::size_t i,
                          EditTarget& place, PutBack& out) {
    const auto found = effect_chain_at(to.chain, to.bus, t, i, place);
    if (!found || to.slot >= found->chain->size()) return false;
    auto& slot = (*found->chain)[to.slot];
    EffectResponse was = to;
    was.path = slot.ir_path;
    was.impulse = left.impulse;
    write_impulse_response(found->target, slot, to.slot, to.path, to.impulse, place.command_tx, place.port.sample_rate);
    out.was.impulse_response = std::move(was);
    out.now.impulse_response = to;
    return true;
}

}  // namespace

std::optional<PutBack> put_back(const RecordFields& before, const RecordFields& after, std::optional<std::size_t> track,
                                EditTarget& place) {
    commands::CommandSender& tx = place.command_tx;
    Difference d{before, after, {}};
    // One kind of a slot's contents, kept apart from the others so that an edit names only its own.
    std::vector<SlotSent> slots_sent;
    const auto slot_contents = [&](auto RecordFields::*f, project::TrackState* t, auto mark) {
        for (const auto& b : before.*f) {
            const auto* a = at_slot(after.*f, b.slot);
            if (!a || same_contents(*a, b)) continue;
            d.changed = true;
            if (!t || b.slot >= t->slots.size()) continue;
            d.placed = true;
            auto was = exchange(t->slots[b.slot].clip, b);
            mark(sent_of(slots_sent, b.slot), was);
            (d.out.was.*f).push_back(std::move(was));
            (d.out.now.*f).push_back(b);
        }
    };

    d.field(&RecordFields::bpm, &place.bpm, [&](float was) {
        // The arrangement's clips keep their places in beats, as they did when the tempo was
        // edited; the engine takes the same positions after its own rescale.
        project::rescale_for_tempo(place.tracks, project::begin_tempo_edit(place.tracks, was), place.bpm);
        send(tx, commands::cmd::SetBpm{place.bpm});
        for (std::size_t i = 0; i < place.tracks.size(); ++i)
            if (!place.tracks[i].data.arrangement.clips.empty())
                send(tx, commands::cmd::SetArrangementClips{place.tracks[i].data.arrangement.clips, i});
        // A sample clip plays its sample for a new number of beats: the tempo's step carries its
        // length, which undo and redo bring back with the tempo.
        sample_lengths_follow(place.tracks, place.bpm, place.port.sample_rate, tx);
    });
    d.field(&RecordFields::master_volume, &place.master_volume,
            [&](float) { send(tx, commands::cmd::SetMasterVolume{place.master_volume}); });
    d.field(&RecordFields::time_signature, &place.time_signature, [&](const model::TimeSignature&) {
        send(tx, commands::cmd::SetTimeSignature{place.time_signature.numerator, place.time_signature.denominator});
    });
    d.field(&RecordFields::clip_launch_mode, &place.clip_launch_mode,
            [&](model::ClipLaunchMode) { send(tx, commands::cmd::SetClipLaunchMode{place.clip_launch_mode}); });
    d.field(&RecordFields::scene_chain, &place.scene_chain, [&](const model::SceneChain& was) {
        keep_playback(place.scene_chain, was);
        send(tx, commands::cmd::SetSceneChain{place.scene_chain});
    });
    d.field(&RecordFields::groove, &place.groove,
            [&](const model::GrooveTemplate&) { send(tx, commands::cmd::SetGroove{place.groove}); });
    d.field(&RecordFields::punch_region, &place.punch_region,
            [&](const model::PunchRegion&) { send(tx, commands::cmd::SetPunchRegion{place.punch_region}); });
    d.field(&RecordFields::metering_mode, &place.metering_mode, [&](model::MeteringMode) {
        send(tx, commands::cmd::SetMeteringMode{static_cast<std::uint8_t>(place.metering_mode)});
    });
    d.field(&RecordFields::monitor_polarity_l, &place.master_console.monitor_polarity_l,
            [&](bool) { send(tx, commands::cmd::SetMonitorPolarity{place.master_console.monitor_polarity_l, 0}); });
    d.field(&RecordFields::monitor_polarity_r, &place.master_console.monitor_polarity_r,
            [&](bool) { send(tx, commands::cmd::SetMonitorPolarity{place.master_console.monitor_polarity_r, 1}); });
    if (before.reference_level && after.reference_level && !(*before.reference_level == *after.reference_level)) {
        d.changed = d.placed = true;
        auto& console = place.master_console;
        ReferenceLevel was{console.reference_loudness_match, console.reference_gain_db, after.reference_level->heard_db};
        console.reference_loudness_match = before.reference_level->loudness_match;
        console.reference_gain_db = before.reference_level->trim_db;
        send(tx, commands::cmd::SetReferenceLoudnessMatch{console.reference_loudness_match});
        send(tx, commands::cmd::SetReferenceGainDb{before.reference_level->heard_db});
        d.out.was.reference_level = was;
        d.out.now.reference_level = before.reference_level;
    }
    if (before.reference_file && after.reference_file && !(*before.reference_file == *after.reference_file)) {
        d.changed = d.placed = true;
        auto& console = place.master_console;
        d.out.was.reference_file = ReferenceFile{console.reference_path, console.reference_integrated_lufs};
        console.reference_path = before.reference_file->path;
        console.reference_integrated_lufs = before.reference_file->integrated_lufs;
        if (console.reference_path) send(tx, commands::cmd::LoadReference{*console.reference_path});
        else send(tx, commands::cmd::UnloadReference{});
        d.out.now.reference_file = before.reference_file;
    }
    d.field(&RecordFields::tempo_map, &place.tempo_map,
            [&](const model::TempoMap&) { send(tx, commands::prepare_tempo_map(place.tempo_map.points)); });
    d.field(&RecordFields::time_sig_map, &place.time_sig_map,
            [&](const model::TimeSigMap&) { send(tx, commands::prepare_time_signature_map(place.time_sig_map.points)); });
    d.field(&RecordFields::arrangement_mode, &place.arrangement_mode,
            [&](bool) { send(tx, commands::cmd::SetArrangementMode{place.arrangement_mode}); });
    d.field(&RecordFields::loop_region, &place.loop_region, [&](const model::LoopRegion&) {
        const auto& l = place.loop_region;
        send(tx, commands::cmd::SetLoopRegion{l.start_beats, l.end_beats, l.enabled});
    });
    d.field(&RecordFields::markers, &place.markers,
            [&](const std::vector<model::ArrangementMarker>& was) { send_markers(was, place.markers, tx); });

    if (before.bus_presence && after.bus_presence && before.bus_presence->present != after.bus_presence->present) {
        d.changed = true;
        auto* buses = place.return_buses;
        const Uuid id = before.bus_presence->bus;
        const auto it = buses ? std::find_if(buses->begin(), buses->end(), [&](const project::ReturnBusState& b) { return b.id == id; })
                              : std::vector<project::ReturnBusState>::iterator{};
        const bool there = buses && it != buses->end();
        // A bus to put back that is there already, or one to take out that is gone, has no place.
        if (buses && before.bus_presence->present && before.bus_presence->record && !there) {
            d.placed = true;
            put_bus_back(*before.bus_presence->record, d.out, place);
        } else if (!before.bus_presence->present && there) {
            d.placed = true;
            take_bus_out(static_cast<std::size_t>(it - buses->begin()), d.out, place);
        }
    }

    project::TrackState* t = track && *track < place.tracks.size() ? &place.tracks[*track] : nullptr;
    std::size_t i = track.value_or(0);
    if (before.presence && after.presence && before.presence->present != after.presence->present) {
        d.changed = true;
        // A track to put back that is there already, or one to take out that is gone, has no place.
        const bool comes = before.presence->present && before.presence->track && !t;
        const bool goes = !before.presence->present && t;
        if ((comes || goes) && put_presence(*before.presence, t, i, d.out, place)) d.placed = true;
    }
    d.field(&RecordFields::name, t ? &t->data.name : nullptr,
            [&](const std::string&) { send(tx, commands::cmd::SetTrackName{t->data.name, i}); });
    d.field(&RecordFields::volume, t ? &t->data.volume : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackVolume{i, t->data.volume}); });
    d.field(&RecordFields::pan, t ? &t->data.pan : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackPan{i, t->data.pan}); });
    d.field(&RecordFields::trim, t ? &t->data.trim : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackTrim{i, t->data.trim}); });
    d.field(&RecordFields::mute, t ? &t->data.mute : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackMute{i, t->data.mute}); });
    d.field(&RecordFields::solo, t ? &t->data.solo : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackSolo{i, t->data.solo}); });
    d.field(&RecordFields::record_armed, t ? &t->data.record_armed : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackRecordArm{i, t->data.record_armed}); });
    d.field(&RecordFields::record_mode, t ? &t->data.record_mode : nullptr,
            [&](model::RecordMode) { send(tx, commands::cmd::SetTrackRecordMode{i, t->data.record_mode}); });
    d.field(&RecordFields::playback_source, t ? &t->data.playback_source : nullptr,
            [&](model::PlaybackSource) { send(tx, commands::cmd::SetTrackPlaybackSource{i, t->data.playback_source}); });
    d.field(&RecordFields::colour, t ? &t->data.color : nullptr, [&](const std::array<std::uint8_t, 3>&) {
        send(tx, commands::cmd::SetTrackColor{i, t->data.color[0], t->data.color[1], t->data.color[2]});
    });
    d.field(&RecordFields::is_group, t ? &t->data.is_group : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackIsGroup{i, t->data.is_group}); });
    // The track's routing and freeze live in several fields of the record; the difference takes
    // each as one.
    GroupTarget group_target;
    MidiOut midi_output;
    TrackFreeze freeze;
    if (t) {
        group_target = {t->data.group_target};
        midi_output = {t->data.midi_output};
        freeze = {t->data.frozen, t->data.freeze_asset_id, t->data.freeze_pre_fader};
    }
    d.field(&RecordFields::group_target, t ? &group_target : nullptr, [&](const GroupTarget&) {
        t->data.group_target = group_target.bus;
        send(tx, commands::cmd::SetTrackGroupTarget{i, group_target.bus});
    });
    d.field(&RecordFields::audio_source, t ? &t->data.audio_source : nullptr,
            [&](const model::TrackAudioSource&) { send(tx, commands::cmd::SetTrackAudioSource{t->data.audio_source, i}); });
    d.field(&RecordFields::midi_output, t ? &midi_output : nullptr, [&](const MidiOut&) {
        t->data.midi_output = midi_output.config;
        send(tx, commands::cmd::SetTrackMidiOutput{midi_output.config.value_or(model::MidiOutputConfig{}), i});
    });
    d.field(&RecordFields::freeze, t ? &freeze : nullptr, [&](const TrackFreeze&) {
        t->data.frozen = freeze.frozen;
        t->data.freeze_asset_id = freeze.asset;
        t->data.freeze_pre_fader = freeze.pre_fader;
        // Frozen again on the audio it had rendered, looped as a project load gives it.
        if (freeze.frozen && freeze.asset)
            send(tx, commands::cmd::FreezeTrack{t->data.freeze_loop_frames, i, *freeze.asset});
        else if (!freeze.frozen)
            send(tx, commands::cmd::UnfreezeTrack{i});
    });
    d.field(&RecordFields::height, t ? &t->data.height : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackHeight{i, t->data.height}); });
    d.field(&RecordFields::collapsed, t ? &t->data.collapsed : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackCollapsed{i, t->data.collapsed}); });
    d.field(&RecordFields::drum_mode, t ? &t->data.drum_mode : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackDrumMode{i, t->data.drum_mode}); });
    d.field(&RecordFields::depth, t ? &t->data.depth : nullptr, [](std::uint32_t) {});
    d.field(&RecordFields::clip_chain, t ? &t->data.clip_chain : nullptr, [&](const model::ClipChain& was) {
        keep_playback(t->data.clip_chain, was);
        send(tx, commands::cmd::SetClipChain{i, t->data.clip_chain});
    });

    // Only the sends that differ reach the engine; a list the bus count has since grown or
    // shrunk is written whole, and each of its sends told.
    d.field(&RecordFields::send_levels, t ? &t->data.send_levels : nullptr, [&](const std::vector<float>& was) {
        const auto& now = t->data.send_levels;
        for (std::size_t b = 0; b < now.size(); ++b)
            if (b >= was.size() || was[b] != now[b]) send(tx, commands::cmd::SetTrackSendLevel{i, b, now[b]});
    });
    d.field(&RecordFields::send_pre_fader, t ? &t->data.send_pre_fader : nullptr, [&](const std::vector<bool>& was) {
        const auto& now = t->data.send_pre_fader;
        for (std::size_t b = 0; b < now.size(); ++b)
            if (b >= was.size() || was[b] != now[b]) send(tx, commands::cmd::SetTrackSendPreFader{i, b, now[b]});
    });

    bool instrument_written = false;
    for (const DeviceValue& b : before.values) {
        const DeviceValue* a = value_at(after.values, b.at);
        if (!a || same(a->value, b.value)) continue;
        d.changed = true;
        ParamValue was;
        if (project_owned(b.at) ? !put_project_value(place, b, was) : (!t || !put_value(*t, i, b, a->value, was, tx)))
            continue;
        d.placed = true;
        instrument_written = instrument_written || b.at.owner == ParamAddress::Owner::Instrument;
        d.out.was.values.push_back({b.at, was});
        d.out.now.values.push_back(b);
    }
    if (instrument_written && place.port.instrument_values_written) place.port.instrument_values_written(i);
    // The track keeps its sampler in two fields; the difference takes them as one.
    TrackSampler track_sampler;
    if (t) track_sampler = {t->data.sampler, t->sampler_cache};
    for (const SlotColour& b : before.clip_colours) {
        const SlotColour* a = at_slot(after.clip_colours, b.slot);
        if (!a || a->colour == b.colour) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        auto& colour = t->slots[b.slot].clip.color;
        d.out.was.clip_colours.push_back({b.slot, std::exchange(colour, b.colour)});
        d.out.now.clip_colours.push_back(b);
        send(tx, commands::cmd::SetClipColor{i, b.slot, b.colour});
    }
    for (const SlotFollowAction& b : before.follow_actions) {
        const SlotFollowAction* a = at_slot(after.follow_actions, b.slot);
        if (!a || a->action == b.action) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        auto& action = t->slots[b.slot].clip.follow_action;
        d.out.was.follow_actions.push_back({b.slot, std::exchange(action, b.action)});
        d.out.now.follow_actions.push_back(b);
        send(tx, commands::cmd::SetClipFollowAction{i, b.slot, b.action});
    }
    d.field(&RecordFields::sampler, t ? &track_sampler : nullptr, [&](const TrackSampler&) {
        t->data.sampler = track_sampler.data;
        t->sampler_cache = track_sampler.cache;
        // A track left without a sampler is given one without a sample: the engine's sampler
        // leaves with the message (the audio thread frees nothing) and no note of the track
        // plays the sample any more.
        send_track_sampler(tx, t->data.sampler.value_or(model::SamplerData{}), i);
    });
    for (const SlotContent& b : before.clips) {
        const SlotContent* a = at_slot(after.clips, b.slot);
        if (!a || (a->clip == b.clip && a->audio_cache == b.audio_cache)) continue;
        d.changed = true;
        if (!t || b.slot >= core::max_command_slots) continue;
        d.placed = true;
        auto& slots = t->slots;
        const std::size_t engine_size = slots.size();
        while (slots.size() <= b.slot) slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
        project::ClipState& s = slots[b.slot];
        d.out.was.clips.push_back({b.slot, std::exchange(s.clip, b.clip), std::exchange(s.audio_cache, b.audio_cache)});
        d.out.now.clips.push_back(b);
        send_clip(tx, slots, engine_size, i, b.slot, d.out.was.clips.back().clip);
    }
    d.field(&RecordFields::timeline_clips, t ? &t->data.arrangement.clips : nullptr,
            [&](const std::vector<model::ArrangementClip>& was) {
                t->data.arrangement.clips = merged_clips(*before.timeline_clips, *after.timeline_clips, was);
                d.out.now.timeline_clips = t->data.arrangement.clips;
                send_clip_list(tx, i, was, t->data.arrangement.clips);
            });
    d.field(&RecordFields::lanes, t ? &t->data.automation.lanes : nullptr,
            [&](const std::vector<model::AutomationLane>& was) {
                keep_lane_flags(t->data.automation.lanes, was);
                d.out.now.lanes = t->data.automation.lanes;
                send_lanes(place.tracks, i, was, tx);
            });
    for (const LaneArm& b : before.lane_arms) {
        const auto a = std::find_if(after.lane_arms.begin(), after.lane_arms.end(),
                                    [&](const LaneArm& x) { return x.lane == b.lane; });
        if (a == after.lane_arms.end() || a->armed == b.armed) continue;
        d.changed = true;
        auto* lanes = t ? &t->data.automation.lanes : nullptr;
        const auto lane = lanes ? std::find_if(lanes->begin(), lanes->end(), [&](const model::AutomationLane& l) { return b.lane.names(l); })
                                : std::vector<model::AutomationLane>::iterator{};
        if (!lanes || lane == lanes->end()) continue;
        d.placed = true;
        d.out.was.lane_arms.push_back({b.lane, lane->armed});
        d.out.now.lane_arms.push_back(b);
        lane->armed = b.armed;
        send(tx, commands::cmd::SetTrackAutomationLaneArmed{i, b.lane, b.armed});
    }
    for (const SlotWarpMarkers& b : before.warp_markers) {
        const SlotWarpMarkers* a = at_slot(after.warp_markers, b.slot);
        if (!a || a->markers == b.markers) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        auto& markers = t->slots[b.slot].clip.sampler.warp_markers;
        d.out.was.warp_markers.push_back({b.slot, std::exchange(markers, b.markers)});
        d.out.now.warp_markers.push_back(b);
    }
    for (const SlotDrumPattern& b : before.drum_patterns) {
        const SlotDrumPattern* a = at_slot(after.drum_patterns, b.slot);
        if (!a || *a == b) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        model::Clip& clip = t->slots[b.slot].clip;
        d.out.was.drum_patterns.push_back(drum_pattern_of(b.slot, clip));
        d.out.now.drum_patterns.push_back(b);
        clip.zirka_pattern_bytes = b.bytes;
        clip.length = b.length;
        send_clip_drum_pattern(tx, clip, i);
    }
    // The rack as the step found it, before a chain put back moved its references.
    const std::vector<model::LiveModulator> rack_found = t ? t->modulators : std::vector<model::LiveModulator>{};
    const PlacePlugin place_plugin = place.port.place_plugin_effect ? PlacePlugin([&](std::size_t slot, const model::FxSlotData& fx) {
        place.port.place_plugin_effect(project_convert::step::PluginEffect{project_convert::ChainOwner::Track, i, slot,
                                                                      *fx.plugin_path, fx.bypass, fx.values});
    })
                                                               : PlacePlugin{};
    d.field(&RecordFields::fx_chain, t ? &t->data.fx_slots : nullptr, [&](const std::vector<model::FxSlotData>& was) {
        const auto change = send_chain_change(
            {commands::EffectChainTarget::Kind::Track, i}, was, t->data.fx_slots, tx, place.port.sample_rate,
            [&] { send(tx, commands::prepare_track_effect_chain(chain_records(t->data.fx_slots), i, place.port.sample_rate)); },
            place_plugin);
        follow_chain(
            change, t->data.fx_slots.size(),
            [&](std::size_t k) { renumber_after_remove(t->modulators, EditedChain::TrackFx, 0, k, true); },
            [&](std::size_t from, std::size_t to) { renumber_after_move(t->modulators, EditedChain::TrackFx, 0, from, to, true); });
    });
    if (before.sidechain_source && after.sidechain_source && *before.sidechain_source != *after.sidechain_source) {
        d.changed = true;
        const auto& to = *before.sidechain_source;
        if (t && to.slot < t->data.fx_slots.size()) {
            d.placed = true;
            auto& slot = t->data.fx_slots[to.slot];
            d.out.was.sidechain_source = EffectSidechain{to.slot, slot.sidechain_source};
            d.out.now.sidechain_source = to;
            write_sidechain_source(slot, i, to.slot, to.source, tx);
        }
    }
    d.field(&RecordFields::midi_fx, t ? &t->data.midi_fx : nullptr, [&](const std::vector<model::MidiFxSlotData>& was) {
        const auto change = send_midi_chain_change(i, was, t->data.midi_fx, tx, place.port.random_seed, t->data.id.to_string());
        // The engine's chain moves the routings to its effects and the modulators they own with
        // them; the record's rack follows it the same way.
        follow_chain(
            change, t->data.midi_fx.size(),
            [&](std::size_t k) { renumber_after_remove(t->modulators, EditedChain::TrackMidiFx, 0, k, true); },
            [&](std::size_t from, std::size_t to) { renumber_after_move(t->modulators, EditedChain::TrackMidiFx, 0, from, to, true); });
    });


    if (before.modulators && after.modulators && *before.modulators != *after.modulators) {
        d.changed = true;
        if (t) {
            d.placed = true;
            // The engine's rack is the record's as the chains left it.
            send_rack_change({0, i}, t->modulators, *before.modulators, tx, place.port.random_seed);
            t->modulators = *before.modulators;
            d.out.was.modulators = rack_found;
            d.out.now.modulators = before.modulators;
        }
    }

    // The piano roll's steps name no after: the clip's notes as they are now stand for it.
    for (const SlotNotes& b : before.notes) {
        if (at_slot(after.notes, b.slot)) continue;
        if (t && b.slot < t->slots.size() && t->slots[b.slot].clip.notes == b.notes) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        SlotNotes was = exchange(t->slots[b.slot].clip, b);
        sent_of(slots_sent, b.slot).notes_were = was.notes;
        d.out.was.notes.push_back(std::move(was));
        d.out.now.notes.push_back(b);
    }
    slot_contents(&RecordFields::notes, t, [](SlotSent& s, const SlotNotes& was) { s.notes_were = was.notes; });
    // Before the slots are sent: a clip sent whole goes with the length put back.
    for (const SlotLength& b : before.clip_lengths) {
        const SlotLength* a = at_slot(after.clip_lengths, b.slot);
        if (a && a->length == b.length) continue;
        if (!a && t && b.slot < t->slots.size() && t->slots[b.slot].clip.length == b.length) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        d.out.was.clip_lengths.push_back({b.slot, std::exchange(t->slots[b.slot].clip.length, b.length)});
        d.out.now.clip_lengths.push_back(b);
        send(tx, commands::cmd::SetClipLength{i, b.slot, b.length});
    }
    const auto patterns = [](SlotSent& s, const auto&) { s.patterns = true; };
    slot_contents(&RecordFields::step_patterns, t, patterns);
    slot_contents(&RecordFields::cc_lanes, t, [](SlotSent& s, const SlotCcLanes& was) {
        // Lanes put back twice in one step go from what the engine held before the first.
        if (!s.lanes_were) s.lanes_were = was.lanes;
    });
    slot_contents(&RecordFields::drum_pads, t, patterns);
    slot_contents(&RecordFields::euclid, t, patterns);
    slot_contents(&RecordFields::clip_samplers, t, [](SlotSent& s, const SlotSampler&) { s.sampler = true; });
    slot_contents(&RecordFields::modes, t, [](SlotSent& s, const SlotMode&) { s.whole = true; });
    if (t) send_slots(slots_sent, *t, i, place);

    for (const BankCurve& b : before.scratch_curves) {
        const BankCurve* a = at_slot(after.scratch_curves, b.slot);
        if (!a || same_curve(*a, b)) continue;
        d.changed = true;
        if (!t) continue;
        d.placed = true;
        namespace curves = document;
        auto* copies = place.port.scratch_curves;
        // Without the editors' copies, the curve the edit left is the one the deck plays.
        BankCurve was{b.slot, copies && curves::has_working_copy(*copies, t->id, b.slot)
                                  ? curves::working_copy(*copies, t->id, b.slot)
                                  : curve_in(*a)};
        model::ScratchCurveSpec curve = curve_in(b);
        // A send that still fails after the wait is dropped: the editor shows the curve put back.
        (void)curves::send_curve_waiting(tx, i, b.slot, curve);
        if (copies) curves::store_working_copy(*copies, t->id, b.slot, std::move(curve));
        d.out.was.scratch_curves.push_back(std::move(was));
        d.out.now.scratch_curves.push_back(b);
    }

    // The project's racks as the step found them, before a chain put back moved their references.
    const auto racks = racks_of(place.tracks, place.return_buses ? std::span(*place.return_buses) : std::span<project::ReturnBusState>{},
                                place.master_modulators);
    std::vector<std::vector<model::LiveModulator>> racks_found;
    if (!before.racks.empty())
        for (const auto& r : racks) racks_found.push_back(*r.rack);

    if (before.master_fx && after.master_fx && *before.master_fx != *after.master_fx) {
        d.changed = true;
        if (place.master_fx && place.port.replace_master_chain) {
            d.placed = true;
            d.out.was.master_fx = *place.master_fx;
            d.out.now.master_fx = before.master_fx;
            place.port.replace_master_chain(*place.master_fx, *before.master_fx);
        }
    }

    if (before.return_fx && after.return_fx && before.return_fx->fx != after.return_fx->fx) {
        d.changed = true;
        auto* buses = place.return_buses;
        const Uuid bus = before.return_fx->bus;
        const auto it = buses ? std::find_if(buses->begin(), buses->end(), [&](const project::ReturnBusState& b) { return b.id == bus; })
                              : std::vector<project::ReturnBusState>::iterator{};
        if (buses && it != buses->end()) {
            d.placed = true;
            const auto index = static_cast<std::uint64_t>(it - buses->begin());
            auto was = std::exchange(it->fx, before.return_fx->fx);
            const auto change =
                send_chain_change({commands::EffectChainTarget::Kind::ReturnBus, index}, was, it->fx, tx, place.port.sample_rate, [&] {
                    send(tx, commands::prepare_return_effect_chain(chain_records(it->fx), index, place.port.sample_rate));
                }, bus_plugins(place, index));
            follow_chain(
                change, it->fx.size(), [&](std::size_t k) { follow_shared_remove(racks, EditedChain::ReturnBus, index, k); },
                [&](std::size_t from, std::size_t to) { follow_shared_move(racks, EditedChain::ReturnBus, index, from, to); });
            d.out.was.return_fx = BusEffects{bus, std::move(was)};
            d.out.now.return_fx = before.return_fx;
        }
    }

    if (before.sequenced_grid && after.sequenced_grid && *before.sequenced_grid != *after.sequenced_grid) {
        d.changed = true;
        if (put_grid(*before.sequenced_grid, t, i, place, d.out)) d.placed = true;
    }

    if (before.effect_kind && after.effect_kind && *before.effect_kind != *after.effect_kind) {
        d.changed = true;
        if (put_effect_kind(*before.effect_kind, *after.effect_kind, t, i, place, d.out)) d.placed = true;
    }

    if (before.impulse_response && after.impulse_response && *before.impulse_response != *after.impulse_response) {
        d.changed = true;
        if (put_impulse_response(*before.impulse_response, *after.impulse_response, t, i, place, d.out)) d.placed = true;
    }

    if (before.return_volume && after.return_volume && before.return_volume->volume != after.return_volume->volume) {
        d.changed = true;
        auto* buses = place.return_buses;
        const Uuid bus = before.return_volume->bus;
        const auto it = buses ? std::find_if(buses->begin(), buses->end(), [&](const project::ReturnBusState& b) { return b.id == bus; })
                              : std::vector<project::ReturnBusState>::iterator{};
        if (buses && it != buses->end()) {
            d.placed = true;
            d.out.was.return_volume = BusVolume{bus, std::exchange(it->volume, before.return_volume->volume)};
            d.out.now.return_volume = before.return_volume;
            send(tx, commands::cmd::SetReturnBusLevel{static_cast<std::uint64_t>(it - buses->begin()), it->volume});
        }
    }

    if (before.scene && after.scene && before.scene->scene != after.scene->scene) {
        d.changed = true;
        const std::size_t row = before.scene->row;
        if (place.scenes && row < place.scenes->size()) {
            d.placed = true;
            auto& scene = (*place.scenes)[row];
            d.out.was.scene = SceneRecord{row, std::exchange(scene, before.scene->scene)};
            d.out.now.scene = before.scene;
            send(tx, commands::cmd::SetScene{scene.name, scene.color, row});
        }
    }

    for (const RackRecord& b : before.racks) {
        const RackRecord* a = rack_record(after.racks, b);
        if (!a || a->rack == b.rack) continue;
        d.changed = true;
        const auto it = std::find_if(racks.begin(), racks.end(), [&](const RackRef& r) { return r.at.kind == b.kind && r.owner == b.owner; });
        if (it == racks.end()) continue;
        d.placed = true;
        // The engine's rack is the record's as the chains left it.
        send_rack_change(it->at, *it->rack, b.rack, tx, place.port.random_seed);
        *it->rack = b.rack;
        d.out.was.racks.push_back({b.kind, b.owner, racks_found[static_cast<std::size_t>(it - racks.begin())]});
        d.out.now.racks.push_back(b);
    }

    if (before.instrument && after.instrument) {
        TrackInstrument to = *before.instrument;
        to.engine_state = nullptr;
        if (const auto& pending = before.instrument->engine_state)
            if (auto answer = pending->try_recv(); answer && *answer) to.state = std::move(*answer);
        if (!same_instrument(to, *after.instrument)) {
            d.changed = true;
            if (t) {
                d.placed = true;
                // Asked before the instrument is replaced, so the engine answers for the one that goes.
                d.out.was.instrument = instrument_of(*t, i, tx);
                t->data.name = to.name;
                t->data.plugin_path = to.plugin_path;
                t->data.plugin_state.reset();
                t->kept_plugin_state = to.state;
                t->instrument_stand_in = false;
                t->data.parameters = to.parameters;
                // The frame's watch for a new instrument would clear the values just given back.
                if (place.port.instrument_returned) place.port.instrument_returned(t->id, to.plugin_path);
                if (place.port.restore_instrument)
                    place.port.restore_instrument(i, to.plugin_path, to.name, to.state, to.parameters);
                else
                    send(tx, commands::cmd::SetTrackName{to.name, i});
                d.out.now.instrument = std::move(to);
            }
        }
    }

    if (before.row && after.row && *before.row != *after.row) {
        d.changed = true;
        if (t) {
            d.placed = true;
            const std::size_t to = std::min(*before.row, place.tracks.size() - 1);
            d.out.was.row = i;
            d.out.now.row = to;
            if (to != i) {
                project::move_track(place.tracks, i, to);
                // The engine takes the row the track goes before.
                send(tx, commands::cmd::MoveTrack{i, to > i ? to + 1 : to});
            }
        }
    }

    if (d.changed && !d.placed) return std::nullopt;
    d.out.placed = d.placed;
    return std::move(d.out);
}

}  // namespace plix::document
