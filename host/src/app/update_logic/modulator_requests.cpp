// Steps 6, 7 and 9 of the frame: modulator requests, slot references after chain edits and the
// tracks' modulator lists.

#include "app/update_logic/modulator_requests.hpp"

#include "app/plix_app.hpp"
#include "ui/app_memory.hpp"
#include "app/update_logic/steps.hpp"
#include "base/log.hpp"
#include "model/project.hpp"
#include "commands/areas/effect_chain.hpp"
#include "document/modulation_racks.hpp"
#include "project_convert/modulation_records.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

namespace plix::app::update_logic {

namespace {

using K = model::LiveModTarget::Kind;
using document::EditedChain;
using document::renumber_routings;



// Equal as routing targets: only the fields a kind uses count.
bool same_target(const model::LiveModTarget& a, const model::LiveModTarget& b) {
    // Routings of different kinds never match, so an FxParam and a MidiFxParam that share slot 1
    // and parameter 3 stay two separate targets.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        // Both kinds are told apart by param_id alone; slot and parameter indices may differ
        // without making a new target.
        case K::SynthParam:
        case K::PluginParam: return a.param_id == b.param_id;
        case K::FxParam:
        case K::MasterFxParam:
        case K::MidiFxParam: return a.slot_index == b.slot_index && a.param_index == b.param_index;
        case K::ReturnFxParam:
            return a.return_index == b.return_index && a.slot_index == b.slot_index && a.param_index == b.param_index;
        // No field is compared, so one modulator can hold at most one volume routing and one pan
        // routing through add_mod_routing.
        case K::TrackVolume:
        case K::TrackPan: return true;
        case K::ModulatorParam: return a.param_id == b.param_id && a.modulator_id == b.modulator_id;
        // Nothing here says which fields matter for this kind, so the whole target has to be
        // equal.
        case K::Other: return a == b;
    }
    return false;
}



// Picks the owner of a new modulator from the parameter it was requested for: an FxParam in slot 2
// gives OwnerFx{2}. Every kind without a case of its own, such as TrackVolume, falls through to
// the instrument.
model::ModulatorOwner owner_for(const model::LiveModTarget& t) {
    if (t.kind == K::MidiFxParam) return model::OwnerMidiFx{t.slot_index};
    if (t.kind == K::FxParam) return model::OwnerFx{t.slot_index};
    return model::OwnerInstrument{};
}

}  // namespace





namespace {
// The engine holds no more modulators in a rack; a further one would show here and do nothing.
bool rack_full(const std::vector<model::LiveModulator>& rack) {
    // A rack whose size equals modulator_room already counts as full, which keeps the size from
    // passing that limit.
    if (rack.size() < commands::modulator_room) return false;
    log::warn("[Modulation] The rack holds {} modulators already; no more can be added", rack.size());
    return true;
}
}  // namespace

// Appends to the given rack only and sends no command. Callers rely on the new entry being the
// last one and on a nil id meaning that the rack was left untouched.
Uuid new_modulator(std::vector<model::LiveModulator>& rack, std::uint8_t kind, const std::string& name,
                   const model::ModulatorOwner& owner) {
    if (rack_full(rack)) return {};
    // Counts the modulators of this kind already in the rack, before the new one is appended, to
    // number its name.
    const auto same = std::count_if(rack.begin(), rack.end(), [&](const model::LiveModulator& m) {
        return static_cast<std::uint8_t>(m.source_kind) == kind;
    });
    model::LiveModulator m;
    m.owner = owner;
    // The first of its kind keeps the bare name; with two already present, the third gets the name
    // followed by " 3". Identity rests on the id, not on this text.
    m.name = same == 0 ? name : name + " " + std::to_string(same + 1);
    m.id = Uuid::new_v4();
    m.source_kind = static_cast<model::ModSourceKind>(kind);
    m.enabled = true;
    rack.push_back(m);
    return m.id;
}

// Works as new_modulator does, except that the name is derived from the script's path and no
// number is appended for a second copy.
Uuid new_script_modulator(std::vector<model::LiveModulator>& rack, const std::string& path,
                          const model::ModulatorOwner& owner) {
    if (rack_full(rack)) return {};
    model::LiveModulator m;
    m.owner = owner;
    m.name = devices::script_modulator_name(path);
    m.id = Uuid::new_v4();
    m.source_kind = model::ModSourceKind::Script;
    m.script_path = path;
    m.enabled = true;
    rack.push_back(m);
    return m.id;
}

// Puts the modulator in the model first, then sends the engine a command with the same id, name
// and owner, so that later routing commands can refer to it by that id.
Uuid add_modulator(std::vector<model::LiveModulator>& rack, const commands::RackLocation& location, std::uint8_t kind,
                   const std::string& name, const model::ModulatorOwner& owner, commands::CommandSender& tx,
                   std::optional<std::uint64_t> project_seed) {
    const Uuid id = new_modulator(rack, kind, name, owner);
    if (id.is_nil()) return id;
    // new_modulator appends at the end, so after a non-nil id the last entry is the one just made.
    const model::LiveModulator& m = rack.back();
    std::optional<std::uint64_t> seed;
    // The seed mixes the project's seed with the modulator's own id, so it can be computed again
    // from those two values alone. Without a project seed the optional stays empty.
    if (project_seed) seed = model::source_seed(*project_seed, m.id.to_string());
    (void)tx.try_send(
        commands::EngineCommand(commands::prepare_add_modulator(location, owner, m.name, m.id, kind, seed)));
    return id;
}

Uuid add_script_modulator(std::vector<model::LiveModulator>& rack, const commands::RackLocation& location,
                          const std::string& path, const model::ModulatorOwner& owner, commands::CommandSender& tx) {
    const Uuid id = new_script_modulator(rack, path, owner);
    if (id.is_nil()) return id;
    const model::LiveModulator& m = rack.back();
    // Compiled here, on the sender's side; a script that does not compile still takes its place
    // in the rack, silent, so that it is saved as the user chose it.
    (void)tx.try_send(
        commands::EngineCommand(project_convert::prepare_script_modulator(location, owner, m.name, m.id, path)));
    return id;
}

// Checks the limit and then looks for an equal target before changing anything, so a false return
// means that neither the list nor the engine was touched. The location must name the rack that
// holds the modulator, since the command carries it along with the modulator's id.
bool add_mod_routing(std::vector<model::LiveModRouting>& routings, const Uuid& modulator,
                     const commands::RackLocation& location, const model::LiveModTarget& target, commands::CommandSender& tx) {
    // The engine keeps no more routes per modulator; a further one would live here alone.
    if (routings.size() >= commands::max_routes_per_modulator) return false;
    for (const auto& r : routings)
        if (same_target(r.target, target)) return false;
    // One constant feeds both the stored routing and the command, so the model and the engine
    // start from the same amount.
    constexpr float amount = 0.5f;
    routings.push_back(model::LiveModRouting{target, amount, true});
    (void)tx.try_send(commands::EngineCommand(
        commands::cmd::AddModRouting{location, project_convert::engine_target(target), modulator, amount}));
    return true;
}

// Brings the routings and owners kept in the racks into line with one edit of a device chain. Only
// the document's model changes here; no engine command is sent. A chain of a track concerns that
// track's rack alone, while a master or return bus chain can be a target from any rack.
void apply_chain_edit(app::PlixApp& app, const devices::ChainEdit& edit) {
    auto& s = app.document.state;
    // A track's chain is found by the track's id: the track may stand at another row by now.
    const auto rack_of = [&s](const Uuid& track) -> std::vector<model::LiveModulator>* {
        // Null when the track no longer exists; the branches below then skip the renumbering.
        const auto row = project::track_index(s.tracks, track);
        return row ? &s.tracks[*row].modulators : nullptr;
    };
    // The master's and the buses' chains are routed to from every rack.
    const auto all_racks = [&s] { return document::racks_of(s.tracks, s.return_buses, &s.master_modulators); };
    if (const auto* mv = std::get_if<devices::chain_edit::MoveSlot>(&edit)) {
        if (document::of_a_track(mv->chain)) {
            if (auto* rack = rack_of(mv->track)) renumber_after_move(*rack, mv->chain, 0, mv->from, mv->to, true);
        } else {
            // The bus index has meaning only for a return bus chain; for the other shared chain 0
            // is passed in its place.
            document::follow_shared_move(all_racks(), mv->chain, mv->chain == EditedChain::ReturnBus ? mv->index : 0, mv->from,
                                         mv->to);
        }
    } else if (const auto* rm = std::get_if<devices::chain_edit::RemoveSlot>(&edit)) {
        if (document::of_a_track(rm->chain)) {
            if (auto* rack = rack_of(rm->track)) renumber_after_remove(*rack, rm->chain, 0, rm->slot, true);
        } else {
            document::follow_shared_remove(all_racks(), rm->chain, rm->chain == EditedChain::ReturnBus ? rm->index : 0, rm->slot);
        }
    } else if (const auto* rn = std::get_if<devices::chain_edit::RenumberSlot>(&edit)) {
        if (document::of_a_track(rn->chain)) {
            if (auto* rack = rack_of(rn->track)) renumber_routings(*rack, rn->chain, 0, rn->from, rn->to, true);
        } else {
            const std::uint64_t bus = rn->chain == EditedChain::ReturnBus ? rn->index : 0;
            // The last argument is true only for the rack that belongs to the edited chain. A
            // track's rack never owns a shared chain, so it gets false; the master's and each
            // bus's rack are tested below.
            for (auto& t : s.tracks) renumber_routings(t.modulators, rn->chain, bus, rn->from, rn->to, false);
            renumber_routings(s.master_modulators, rn->chain, bus, rn->from, rn->to, rn->chain == EditedChain::Master);
            for (std::size_t b = 0; b < s.return_buses.size(); ++b)
                renumber_routings(s.return_buses[b].modulators, rn->chain, bus, rn->from, rn->to,
                                  rn->chain == EditedChain::ReturnBus && b == rn->index);
        }
    } else if (const auto* bus = std::get_if<devices::chain_edit::RemoveReturnBus>(&edit)) {
        // Handles one rack when a return bus goes away: routings to its effects are dropped and
        // those to later buses move down by one.
        const auto drop = [&](std::vector<model::LiveModulator>& rack) {
            for (auto& m : rack) {
                // Erasing must come before the renumbering. With bus 1 removed, a target on bus 2
                // becomes 1; in the opposite order it would then be erased as if it had pointed at
                // the removed bus.
                std::erase_if(m.routings, [&](const model::LiveModRouting& r) {
                    return r.target.kind == K::ReturnFxParam && r.target.return_index == bus->bus;
                });
                for (auto& r : m.routings)
                    if (r.target.kind == K::ReturnFxParam && r.target.return_index > bus->bus) --r.target.return_index;
            }
        };
        // Any rack may route to a return bus, so the tracks, the master and the buses are all gone
        // through.
        for (auto& t : s.tracks) drop(t.modulators);
        drop(s.master_modulators);
        for (auto& b : s.return_buses) drop(b.modulators);
    }
    // Reached for every edit, including one whose track was not found or that no routing referred
    // to.
    app.document.mark_dirty();
}

// Kind 0 is a track, 1 a return bus and 2 the master, whose index is ignored. The pointer leads
// into the document's own vectors, so it must not be kept across an insertion or removal of tracks
// or buses.
std::vector<model::LiveModulator>* rack_at(app::PlixApp& app, const commands::RackLocation& at) {
    auto& s = app.document.state;
    switch (at.kind) {
        case 0: return at.index < s.tracks.size() ? &s.tracks[at.index].modulators : nullptr;
        case 1: return at.index < s.return_buses.size() ? &s.return_buses[at.index].modulators : nullptr;
        case 2: return &s.master_modulators;
        default: return nullptr;
    }
}

// Each change of a rack is a step of the one history, so that undo takes a modulator back and the
// project is marked changed, as for every other edit.
void record_rack_step(app::PlixApp& app, const commands::RackLocation& at, std::vector<model::LiveModulator> before) {
    // Beyond finding the rack, a non-null result proves that at.index is in range, which the
    // direct indexing of tracks and return_buses below depends on.
    const auto* rack = rack_at(app, at);
    if (!rack || !document::rack_reshaped(before, *rack)) return;
    auto& s = app.document.state;
    // A track's step is keyed by the track's id and carries the rack before and after; the other
    // racks go into a list of racks with an empty track id.
    if (at.kind == 0) {
        app.document.pending_undo.emplace_back(document::action::RecordChange{
            s.tracks[at.index].id, {.modulators = std::move(before)}, {.modulators = *rack}});
        return;
    }
    // The master has no id of its own here, so its entry carries a nil one and is told apart by
    // the kind.
    const Uuid owner = at.kind == 1 ? s.return_buses[at.index].id : Uuid{};
    app.document.pending_undo.emplace_back(document::action::RecordChange{
        {}, {.racks = {{at.kind, owner, std::move(before)}}}, {.racks = {{at.kind, owner, *rack}}}});
}

// Carries out the menus' requests in the order they were taken. Each goes through the same stages:
// find the rack, copy it, change model and engine together, record the undo step, then focus the
// modulator. A request whose track, rack or modulator is gone is dropped without a trace.
void run_modulator_requests(app::PlixApp& app, ui::AppMemory& memory) {
    auto& s = app.document.state;
    for (auto& req : devices::take_modulator_requests(memory)) {
        if (const auto* n = std::get_if<devices::mod_request::NewModulator>(&req)) {
            const auto row = project::track_index(s.tracks, n->track);
            if (!row) continue;
            auto& rack = s.tracks[*row].modulators;
            // The copy must be taken before the modulator is added, because record_rack_step
            // compares it with the rack as it stands afterwards.
            auto before = rack;
            const commands::RackLocation at{0, *row};
            const Uuid id = add_modulator(rack, at, n->source_kind, devices::modulator_kind_name(n->source_kind), owner_for(n->target),
                                          app.engine_link.command_tx, app.document.state.random_seed);
            if (id.is_nil()) continue;  // the rack is full
            // The routing goes in before the step is recorded, so a single undo takes back the
            // modulator together with its first routing.
            add_mod_routing(rack.back().routings, id, at, n->target, app.engine_link.command_tx);
            record_rack_step(app, {0, *row}, std::move(before));
            devices::ModDrawerFocus::set(memory, n->track, id);
            app.document.mark_dirty();
        } else if (const auto* sc = std::get_if<devices::mod_request::NewScriptModulator>(&req)) {
            const auto row = project::track_index(s.tracks, sc->track);
            if (!row) continue;
            auto& rack = s.tracks[*row].modulators;
            auto before = rack;
            const commands::RackLocation at{0, *row};
            const Uuid id = add_script_modulator(rack, at, sc->path, owner_for(sc->target), app.engine_link.command_tx);
            if (id.is_nil()) continue;  // the rack is full
            add_mod_routing(rack.back().routings, id, at, sc->target, app.engine_link.command_tx);
            record_rack_step(app, {0, *row}, std::move(before));
            devices::ModDrawerFocus::set(memory, sc->track, id);
            app.document.mark_dirty();
        } else if (const auto* r = std::get_if<devices::mod_request::AddRouting>(&req)) {
            const auto holds = [&](const std::vector<model::LiveModulator>& rack) {
                return std::any_of(rack.begin(), rack.end(), [&](const auto& x) { return x.id == r->modulator; });
            };
            // A copy, because the row may be corrected below; the routing command, the undo step
            // and the focus all use the corrected one.
            commands::RackLocation at = r->location;
            std::vector<model::LiveModulator>* rack = nullptr;
            if (at.kind == 0) {
                // The modulator names its track: one removed or moved above it since the menu was
                // drawn leaves it on another row.
                for (std::size_t i = 0; i < s.tracks.size() && !rack; ++i)
                    if (holds(s.tracks[i].modulators)) rack = &s.tracks[i].modulators, at.index = i;
            } else if (at.kind == 1 && at.index < s.return_buses.size()) {
                rack = &s.return_buses[at.index].modulators;
            } else if (at.kind == 2) {
                rack = &s.master_modulators;
            }
            if (!rack) continue;
            auto m = std::find_if(rack->begin(), rack->end(), [&](const auto& x) { return x.id == r->modulator; });
            // For a track this cannot happen, as the search above matched on the id; a bus or
            // master rack was picked by place alone and may have lost the modulator.
            if (m == rack->end()) continue;
            auto before = *rack;
            // Only the modulator's routings grow here, not the rack, so m stays valid for the
            // focus below.
            if (add_mod_routing(m->routings, m->id, at, r->target, app.engine_link.command_tx)) {
                app.document.mark_dirty();
                record_rack_step(app, at, std::move(before));
            }
            // Runs even when the routing was refused, so choosing an existing target still brings
            // its modulator into focus. Bus and master racks have no track id to set it by.
            if (at.kind == 0) devices::ModDrawerFocus::set(memory, s.tracks[at.index].id, m->id);
        }
    }
}

// Takes the whole list out of the document before working through it, so each edit is applied
// once. Order matters: the slot and bus numbers of an edit count from the state its predecessors
// left.
void run_chain_edits(app::PlixApp& app) {
    for (const auto& e : std::exchange(app.document.chain_edits, {})) apply_chain_edit(app, e);
}

// Rebuilds the lists from the document on each call instead of patching them. A track without
// modulators still gets an entry, with an empty list.
void publish_modulator_lists(app::PlixApp& app, ui::AppMemory& memory) {
    devices::TrackModulatorList lists;
    lists.reserve(app.document.state.tracks.size());
    for (const auto& t : app.document.state.tracks) {
        auto& l = lists.emplace_back(devices::TrackModulators{t.id, {}}).modulators;
        for (const auto& m : t.modulators) l.push_back({m.name, m.id, static_cast<std::uint8_t>(m.source_kind)});
    }
    devices::publish_modulator_lists(memory, std::move(lists));
}

}  // namespace plix::app::update_logic
