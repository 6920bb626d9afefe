/*
 * Turns a MIDI-learn target into the name shown for its parameter by searching tables the app
 * already holds, without sending the engine a command. name_learn_targets walks a context's
 * targets and asks learn_target_name about each, which picks a lookup by the target's kind. Effect
 * lookups try the engine's collected descriptors first and fall back to the built-in effects'
 * tables, while MIDI effects go straight to their own descriptors. Nothing here changes the app,
 * and an index past the end or a parameter without a name gives nullopt, so such a target stays
 * unnamed.
 */
#include "app/update_logic/learn_names.hpp"

#include "app/plix_app.hpp"
#include "builtin_fx/factory.hpp"
#include "midi_fx/descriptors.hpp"

#include <fmt/format.h>

#include <span>
#include <vector>

namespace plix::app::update_logic {

namespace {

namespace t = midi_learn::target;
namespace at = model::autom_target;
using Params = std::span<const commands::AutomatableParam>;

std::optional<std::string> instrument_param(const app::PlixApp& app, std::uint64_t track, std::uint32_t id) {
    // The selected track's list is the freshest: a plug-in names its parameters late.
    if (track == app.document.state.selected_track)
        for (const auto& p : app.windows.frame_logic.shared.param_list)
            if (p.index == id && !p.name.empty()) return p.name;
    // A binding stores a bare track index, which can lie past the last track, so it is checked
    // before the mirror is looked up.
    if (track >= app.document.state.tracks.size()) return std::nullopt;
    for (const auto& d : app.engine_link.track_mirrors.get(app.document.state.tracks[track].id).params.param_descriptors) {
        const auto* synth = std::get_if<at::SynthParam>(&d.target);
        const auto* plugin = std::get_if<at::PluginParam>(&d.target);
        // The same id may arrive as a synth or as a plug-in parameter, and either counts. An entry
        // with an empty name is passed over, so a later one with the same id can still answer.
        if (((synth && synth->id == id) || (plugin && plugin->id == id)) && !d.name.empty()) return d.name;
    }
    return std::nullopt;
}

// The engine's answer names an effect's parameter with its effect in the group.
std::string described(const commands::AutomatableParam& d) {
    // Group "Filter" and name "Cutoff" give "Filter → Cutoff"; without a group the name stands
    // alone.
    return d.group.empty() ? d.name : fmt::format("{} \u2192 {}", d.group, d.name);
}

// The first entry that has a name and satisfies `match` wins; the order of the list decides
// between several.
template <class Match>
std::optional<std::string> from_answer(Params list, Match match) {
    for (const auto& d : list)
        if (!d.name.empty() && match(d.target)) return described(d);
    return std::nullopt;
}

// The engine's answer is searched before the slot index is checked, so it can name a parameter
// even for a slot that `slots` does not hold. `master` only selects which kind of target the
// answer is compared with; the fallback is the same for both.
std::optional<std::string> effect_param(Params answer, std::span<const model::FxSlotData> slots, std::uint64_t slot,
                                        std::uint64_t param, bool master) {
    const auto found = from_answer(answer, [&](const model::AutomTarget& target) {
        if (master) {
            const auto* m = std::get_if<at::MasterFxParam>(&target);
            return m && m->slot_index == slot && m->param_index == param;
        }
        // The track index is not compared, because the caller passes the list of the track
        // concerned.
        const auto* f = std::get_if<at::FxParam>(&target);
        return f && f->slot_index == slot && f->param_index == param;
    });
    if (found) return found;
    // A built-in effect's table is known without asking the engine.
    if (slot >= slots.size()) return std::nullopt;
    const auto& type = slots[slot].fx_type;
    const auto kind = builtin_fx::factory_kind_named(type);
    // A type that is no built-in kind keeps its stored text as the effect's name.
    const std::string effect = kind ? std::string(builtin_fx::display_name(builtin_fx::FxKind{*kind})) : type;
    for (const auto& p : builtin_fx::param_table_for_name(type))
        if (p.index == param) return fmt::format("{} \u2192 {}", effect, p.name);
    return std::nullopt;
}

// Matches both forms a bus's descriptors can take, then tries the built-in table of the effect in
// the bus's slot.
std::optional<std::string> return_param(const app::PlixApp& app, const t::ReturnFxParam& r) {
    const auto& buses = app.document.state.return_buses;
    if (r.return_index >= buses.size()) return std::nullopt;
    const auto& bus = buses[r.return_index];
    const auto found = from_answer(app.engine_link.return_mirrors.get(bus.id).param_descriptors, [&](const model::AutomTarget& target) {
        if (const auto* p = std::get_if<at::ReturnFxParam>(&target))
            return p->return_index == r.return_index && p->slot_index == r.slot_index && p->param_index == r.param_index;
        // A bus's own answer may name its effects as plain effect parameters.
        const auto* f = std::get_if<at::FxParam>(&target);
        return f && f->slot_index == r.slot_index && f->param_index == r.param_index;
    });
    // The answer was already searched above, so an empty list is passed to go directly to the
    // built-in table.
    return found ? found : effect_param({}, bus.fx, r.slot_index, r.param_index, false);
}

std::optional<std::string> midi_effect_param(const app::PlixApp& app, const t::MidiFxParam& m) {
    const auto& tracks = app.document.state.tracks;
    // The track is checked first, since the slot check indexes into that track's effects.
    if (m.track_index >= tracks.size() || m.slot_index >= tracks[m.track_index].data.midi_fx.size()) return std::nullopt;
    for (const auto& p : midi_fx::param_descriptors(tracks[m.track_index].data.midi_fx[m.slot_index].fx_type.kind))
        if (p.index == m.param_index) return std::string(p.name);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> learn_target_name(const app::PlixApp& app, const midi_learn::LearnTarget& target) {
    const auto& state = app.document.state;
    if (const auto* p = std::get_if<t::PluginParam>(&target)) return instrument_param(app, p->track_index, p->param_id);
    if (const auto* f = std::get_if<t::FxParam>(&target)) {
        if (f->track_index >= state.tracks.size()) return std::nullopt;
        const auto& track = state.tracks[f->track_index];
        return effect_param(app.engine_link.track_mirrors.get(track.id).params.param_descriptors, track.data.fx_slots, f->slot_index, f->param_index, false);
    }
    if (const auto* m = std::get_if<t::MasterFxParam>(&target))
        return effect_param(app.engine_link.master_mirror.param_descriptors, state.master_fx, m->slot_index, m->param_index, true);
    if (const auto* r = std::get_if<t::ReturnFxParam>(&target)) return return_param(app, *r);
    if (const auto* m = std::get_if<t::MidiFxParam>(&target)) return midi_effect_param(app, *m);
    return std::nullopt;
}

// Only names that were found are written; for the rest, whatever `context.names` already holds is
// left as it is.
void name_learn_targets(const app::PlixApp& app, midi_learn::MidiLearnUiContext& context) {
    const auto name = [&](const midi_learn::LearnTarget& target) {
        if (auto found = learn_target_name(app, target)) context.names[target] = std::move(*found);
    };
    for (const auto& [target, binding] : context.bindings) name(target);
    for (const auto& [target, key] : context.note_bindings) name(target);
    if (context.armed) name(*context.armed);
}

}  // namespace plix::app::update_logic
