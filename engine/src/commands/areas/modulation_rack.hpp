#pragma once
// Engine commands: modulation racks: modulator slots and their routes.

#include "commands/areas/common.hpp"
#include "base/uuid.hpp"
#include "model/modulation.hpp"
#include "nodes/modulator_source.hpp"

#include <span>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// Modulation rack address: kind 0 track, 1 return bus, 2 master; index of the track or bus.
struct RackLocation {
    uint64_t kind = 0;
    uint64_t index = 0;
};

// Where a modulation route goes: type 0 SynthParam ... 8 ModulatorParam, with the indices it needs.
struct ModRouteTarget {
    uint32_t type = 0;
    uint32_t param_id = 0;
    uint64_t slot = 0;
    uint64_t param = 0;
    uint64_t return_index = 0;
    Uuid modulator;

    bool operator==(const ModRouteTarget&) const = default;
};

enum class RouteKind : uint32_t {
    SynthParam = 0,
    FxParam = 1,
    PluginParam = 2,
    MasterFxParam = 3,
    ReturnFxParam = 4,
    MidiFxParam = 5,
    TrackVolume = 6,
    TrackPan = 7,
    ModulatorParam = 8,
};
inline RouteKind route_kind(const ModRouteTarget& t) { return static_cast<RouteKind>(t.type); }

inline constexpr size_t max_routes_per_modulator = 8;
inline constexpr size_t modulator_room = 16;

struct ModRoute {
    ModRouteTarget target;
    float amount = 0.0f;  // -1..1
    float range = 1.0f;   // the target parameter's span
    bool enabled = true;
};

// One modulator of a rack as the commands see it; the source's behaviour belongs to the
// modulation code.
struct ModulatorSlot {
    Uuid uuid;
    model::ModulatorOwner owner;
    std::string name;
    bool enabled = true;
    std::vector<ModRoute> routes;  // at most 8; reserved when the slot is made
    nodes::ModulatorSource source;
    float last_value = 0.0f;  // the source's value at the end of the last evaluated block
};

// The editable side of a modulation rack, which the modulation code's racks implement (the
// commands find it on a rack with a type test; a rack without it takes no edits). The rack keeps
// room for `modulator_room` slots so that adding one does not grow the list; a further slot is refused.
class EditableRack {
public:
    virtual ~EditableRack() = default;
    virtual std::vector<ModulatorSlot>& slots() = 0;
    // Gives a rack made bare (`ModulationRack::make_bare`) the room of one made with room, before
    // its first modulator; nothing for a rack that has it. Allocates only for a bare rack, which
    // no engine with a device has.
    virtual void make_room() {}
    // True while any route of the rack drives another modulator.
    virtual void set_has_modulator_routes(bool value) = 0;
    // The source's own parameter setter and its retrigger (as a note-on would).
    virtual void set_source_param(ModulatorSlot& slot, uint32_t param_id, float value) = 0;
    virtual void trigger(ModulatorSlot& slot) = 0;
    // The span of a modulatable parameter of a modulator kind; none when the kind does not offer it.
    virtual std::optional<double> modulatable_range(size_t kind, uint32_t param_id) const = 0;
};

namespace cmd {

// A new modulator travels as a slot made by the sender (`prepare_add_modulator`), with the record
// the track keeps of it, so that the audio thread only moves them in.
struct AddModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string name;
    Uuid modulator;
    uint8_t kind{};
    std::optional<ModulatorSlot> slot;
    std::optional<model::ModulatorData> record;
    // Storage for a rack's full record list, so that adding to it allocates nothing on the audio
    // thread: the list moves in and its old storage leaves with the message.
    std::vector<model::ModulatorData> record_room;
};
// The script is compiled by the sender; one that failed to compile comes as a silent slot.
struct AddScriptModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string source;
    std::string path;
    Uuid modulator;
    std::optional<ModulatorSlot> slot;
    std::optional<model::ModulatorData> record;
    // Storage for a rack's full record list, so that adding to it allocates nothing on the audio
    // thread: the list moves in and its old storage leaves with the message.
    std::vector<model::ModulatorData> record_room;
};
struct RemoveModulator {
    RackLocation rack;
    Uuid modulator;
    // What the audio thread takes out leaves with the message, to be freed off that thread.
    std::optional<ModulatorSlot> removed_slot;
    std::optional<model::ModulatorData> removed_record;
};
struct SetModulatorParam {
    RackLocation rack;
    Uuid modulator;
    uint32_t param_id{};
    float value{};
};
struct TriggerModulator {
    RackLocation rack;
    Uuid modulator;
};
struct SetModulatorTable {
    RackLocation rack;
    std::vector<float> table;
    Uuid modulator;
};
struct SetModulatorEnabled {
    RackLocation rack;
    Uuid modulator;
    bool enabled{};
};
struct AddModRouting {
    RackLocation rack;
    ModRouteTarget target;
    Uuid modulator;
    float amount{};
};
struct RemoveModRouting {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
};
struct SetModRoutingAmount {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    float amount{};
};
struct SetModRoutingEnabled {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    bool enabled{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddModulator command);
SendRefusal send_record(CommandSender& tx, cmd::AddScriptModulator command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveModulator command);
SendRefusal send_record(CommandSender& tx, cmd::SetModulatorParam command);
SendRefusal send_record(CommandSender& tx, cmd::TriggerModulator command);
SendRefusal send_record(CommandSender& tx, cmd::SetModulatorTable command);
SendRefusal send_record(CommandSender& tx, cmd::SetModulatorEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::AddModRouting command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveModRouting command);
SendRefusal send_record(CommandSender& tx, cmd::SetModRoutingAmount command);
SendRefusal send_record(CommandSender& tx, cmd::SetModRoutingEnabled command);

// Off the audio thread: a slot for a made source, enabled, with room for its routes.
ModulatorSlot make_modulator_slot(Uuid modulator, model::ModulatorOwner owner, std::string name,
                                  nodes::ModulatorSource source);

// Off the audio thread: the command that adds a script modulator from the script code's built
// body, or, when building it failed, logs "[ScriptModulator] Failed to load '{}': {}" and adds it
// as a silent script modulator that keeps its path.
cmd::AddScriptModulator prepare_add_script_modulator(RackLocation rack, model::ModulatorOwner owner, std::string name,
                                                     Uuid modulator, std::string path,
                                                     Result<std::unique_ptr<nodes::ScriptModulatorBody>> body);

// The kind names written into a track's modulator records, by kind.
std::string_view modulator_record_kind_name(size_t kind);
// Off the audio thread: the slot and record of a new modulator. The script kind comes only
// through a compiled script, so a request for it (or an unknown kind) carries no slot. With a
// `seed` the source draws its start from it rather than from the clock.
cmd::AddModulator prepare_add_modulator(RackLocation rack, model::ModulatorOwner owner, std::string name,
                                        Uuid modulator, uint8_t kind,
                                        std::optional<std::uint64_t> seed = std::nullopt);

// Removes the routes of every slot that point into a removed effect slot (or a removed return
// bus) and moves the routes to later ones down by one. `kind` selects the routes concerned.
void drop_routes_to_slot(std::span<ModulatorSlot> slots, RouteKind kind, uint64_t return_index, uint64_t removed_slot);
void drop_routes_to_return_bus(std::span<ModulatorSlot> slots, uint64_t removed_bus);
}  // namespace plix::commands
