/*
 * Turns a finished cable drag into a stored routing: it finds the rack the drag started from, then
 * the modulator in it, translates the engine's target into the stored form and passes both to the
 * shared routing helper. Each stage can refuse, and nothing has been changed by then.
 */
#include "app/modulation_cable.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "project/project_state.hpp"

#include <optional>
#include <vector>

namespace plix::app {

namespace {

// Kinds this interface's copy of a rack can hold; the others have no stored form yet.
std::optional<model::LiveModTarget> live_target(const commands::ModRouteTarget& t) {
    using K = model::LiveModTarget::Kind;
    model::LiveModTarget out;
    switch (commands::route_kind(t)) {
        case commands::RouteKind::SynthParam: out.kind = K::SynthParam; out.param_id = t.param_id; break;
        case commands::RouteKind::PluginParam: out.kind = K::PluginParam; out.param_id = t.param_id; break;
        case commands::RouteKind::FxParam: out.kind = K::FxParam; break;
        case commands::RouteKind::MasterFxParam: out.kind = K::MasterFxParam; break;
        case commands::RouteKind::MidiFxParam: out.kind = K::MidiFxParam; break;
        case commands::RouteKind::ReturnFxParam:
            out.kind = K::ReturnFxParam;
            out.return_index = t.return_index;
            break;
        // Volume and pan belong to the track itself, so they return before the slot fields are
        // filled.
        case commands::RouteKind::TrackVolume: out.kind = K::TrackVolume; return out;
        case commands::RouteKind::TrackPan: out.kind = K::TrackPan; return out;
        case commands::RouteKind::ModulatorParam:
            out.kind = K::ModulatorParam;
            out.param_id = t.param_id;
            out.modulator_id = t.modulator;
            return out;
        default: return std::nullopt;
    }
    // Synth and plug-in targets are addressed by parameter id alone; the effect kinds reaching
    // here need slot and parameter index. A return effect at slot 2, parameter 3 keeps both, plus
    // its return index.
    if (out.kind != K::SynthParam && out.kind != K::PluginParam) {
        out.slot_index = t.slot;
        out.param_index = t.param;
    }
    return out;
}

// The pointer leads into the project's own vectors, so it holds only until tracks or buses are
// added or removed. The master rack ignores the index.
std::vector<model::LiveModulator>* rack_of(project::ProjectState& s, const commands::RackLocation& rack) {
    switch (rack.kind) {
        case 0: return rack.index < s.tracks.size() ? &s.tracks[rack.index].modulators : nullptr;
        case 1: return rack.index < s.return_buses.size() ? &s.return_buses[rack.index].modulators : nullptr;
        case 2: return &s.master_modulators;
        default: return nullptr;
    }
}

}  // namespace

bool add_mod_routing(project::ProjectState& state, const devices::PendingModConnection& c, commands::CommandSender& tx) {
    auto* rack = rack_of(state, c.drag.rack);
    if (!rack) return false;
    auto m = std::find_if(rack->begin(), rack->end(), [&](const auto& x) { return x.id == c.drag.modulator; });
    if (m == rack->end()) return false;
    // The engine keeps no more routes per modulator; a further one would live here alone.
    if (m->routings.size() >= commands::max_routes_per_modulator) return false;
    // Translated before the helper runs, so an unsupported kind leaves both the rack and the
    // engine untouched.
    const auto target = live_target(c.target.target);
    if (!target) return false;
    return app::update_logic::add_mod_routing(m->routings, m->id, c.drag.rack, *target, tx);
}

}  // namespace plix::app
