#pragma once
// Engine commands: effect chains of tracks, return buses and the master.

#include "base/uuid.hpp"
#include "commands/areas/common.hpp"
#include "model/effect_names.hpp"
#include "model/fx_slots.hpp"
#include "mixbus/effect_ranges.hpp"
#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// Which effect chain a command means.
struct EffectChainTarget {
    enum class Kind : uint8_t { Track = 0, ReturnBus = 1, Master = 2 };
    Kind kind = Kind::Track;
    uint64_t index = 0;
    bool operator==(const EffectChainTarget&) const = default;
};

// Slot numbers from here on name no place in a chain: references (modulation routes, modulator
// owners) of a master effect held outside the chain point at `parked_slot(key)` until it comes
// back, so that they neither drive another effect meanwhile nor shift with the chain's edits.
inline constexpr uint64_t parked_slot_base = uint64_t{1} << 32;
constexpr uint64_t parked_slot(uint64_t key) { return parked_slot_base + key; }
// How many master effects the engine holds outside the chain at once.
inline constexpr size_t max_parked_master_effects = 64;

// A saved chain travels as a list of these.
struct EffectSlotRecord {
    model::FxKind kind{};
    nodes::EffectState state;
};

// One slot's answer to GetEffectStates, filled on the audio thread in room the asker made
// (`prepare_effect_state_answer`), so that nothing in it grows there.
struct EffectStateAnswer {
    bool filled = false;        // an effect is in the slot and answered below
    bool stand_in = false;      // it stands in for one not made (yet) and keeps what was loaded
    bool no_state = false;      // a plug-in that keeps no state: nothing will come to wait for
    std::vector<float> values;  // its state's values (get_state's); empty when they outgrew the room
    // A plug-in insert's state as its own thread saved it last, moved out of the insert; empty
    // when none came since its latest load (asked again a moment later, it has one).
    std::vector<uint8_t> saved;
};

// Room for the state values of one slot: every built-in effect's and a script's fit.
inline constexpr size_t effect_state_room = 128;

// The answer list of GetEffectStates for a chain of up to `slots` effects, made by the asker.
inline std::vector<EffectStateAnswer> prepare_effect_state_answer(size_t slots) {
    std::vector<EffectStateAnswer> answer(slots);
    for (auto& a : answer) a.values.reserve(effect_state_room);
    return answer;
}

// An effect built by the sender (prepare_effect and the prepare_* commands), with its parameter
// ranges read there: the audio thread only puts it in place.
struct PreparedEffect {
    nodes::EffectNodePtr effect;
    mixbus::EffectRangesPtr ranges;
    // Storage a full chain moves into, so that growing it allocates nothing on the audio thread;
    // the chain's old storage leaves in its place, with the message.
    std::vector<nodes::EffectNodePtr> room;
};

namespace cmd {

struct AddTrackEffect {
    model::FxKind kind;
    uint64_t track{};
    // The effect of that kind, built by the sender; a command without one changes nothing.
    PreparedEffect prepared;
};
struct AddTrackEffectNode {
    nodes::EffectNodePtr effect;
    uint64_t track{};
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
    // Storage a full chain moves into (see PreparedEffect); empty: none was made.
    std::vector<nodes::EffectNodePtr> room;
    // Set: the track is the one with this identity when the command is applied, and `track` is
    // not read. A plug-in loads on a thread of its own, while tracks may come and go above its
    // track; one whose track is gone is dropped.
    Uuid track_id{};
};
struct RemoveTrackEffect {
    uint64_t track{};
    uint64_t slot{};
};
// One value of an effect, by its index in the effect's saved list (what its panel edits), set as
// reloading the list with that value changed would set it. Automation and modulation address an
// effect's parameters by their own ids, through set_param.
struct SetTrackEffectParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadTrackEffectState {
    nodes::EffectState state;
    uint64_t track{};
    uint64_t slot{};
};
struct SetTrackEffectEnabled {
    uint64_t track{};
    uint64_t slot{};
    bool enabled{};
};
struct SetEffectImpulseResponse {
    EffectChainTarget target;
    std::string name;
    std::shared_ptr<const std::vector<float>> impulse;
    uint64_t slot{};
};
struct ReplaceEffect {
    EffectChainTarget target;
    model::FxKind kind;
    uint64_t slot{};
    // The effect of that kind, built by the sender; a command without one changes nothing.
    PreparedEffect prepared;
};
struct MoveTrackEffect {
    uint64_t track{};
    uint64_t from{};
    uint64_t to{};
};
struct SetTrackEffectChain {
    std::vector<EffectSlotRecord> slots;
    uint64_t track{};
    // The new chain, one effect per record built with its state loaded by the sender (records
    // it could not build are left out), and the effects' parameter ranges, one per effect. The
    // chain takes this storage; the old one, emptied, leaves with the message.
    std::vector<nodes::EffectNodePtr> prepared;
    std::vector<mixbus::EffectRangesPtr> prepared_ranges;
};
// Asked of any chain, return buses and the master too, so that their plug-in states are saved as a
// track's are. The chain's effects' states, answer i for slot i, in the list the asker made: slots beyond the
// chain or the list, and empty slots, stay unfilled. A plug-in insert answers with the state its
// own thread saved last and saves again. The list comes back in the reply.
struct GetEffectStates {
    rt::ReplySender<std::vector<EffectStateAnswer>> reply;
    EffectChainTarget target;
    std::vector<EffectStateAnswer> answer;
};
struct SetMasterEffectChain {
    std::vector<EffectSlotRecord> slots;
    // The new chain, one effect per record built with its state loaded by the sender (records
    // it could not build are left out), and the effects' parameter ranges, one per effect. The
    // chain takes this storage; the old one, emptied, leaves with the message.
    std::vector<nodes::EffectNodePtr> prepared;
    std::vector<mixbus::EffectRangesPtr> prepared_ranges;
};
struct SetReturnBusEffectChain {
    std::vector<EffectSlotRecord> slots;
    uint64_t return_bus{};
    // The new chain, one effect per record built with its state loaded by the sender (records
    // it could not build are left out), and the effects' parameter ranges, one per effect. The
    // chain takes this storage; the old one, emptied, leaves with the message.
    std::vector<nodes::EffectNodePtr> prepared;
    std::vector<mixbus::EffectRangesPtr> prepared_ranges;
};
struct SetEffectSidechainSource {
    model::SidechainSource source;
    uint64_t track{};
    uint64_t slot{};
    // Storage for the track's key list when it has to grow to `slot`, made by the sender; the old
    // storage leaves with the message.
    std::vector<model::SidechainSource> room{};
};
struct AcquireAnalyzerTap {
    // The analyser's source: kind (track effect, return-bus effect, master), owner and slot.
    uint32_t kind{};
    uint64_t owner{};
    uint64_t slot{};
};
struct ReleaseAnalyzerTap {
    // The analyser's source: kind (track effect, return-bus effect, master), owner and slot.
    uint32_t kind{};
    uint64_t owner{};
    uint64_t slot{};
};
struct OpenTrackEffectEditor {
    uint64_t track{};
    uint64_t slot{};
};
struct OpenReturnBusEffectEditor {
    uint64_t return_bus{};
    uint64_t slot{};
};
struct OpenMasterEffectEditor {
    uint64_t slot{};
};
struct AddReturnBusEffect {
    model::FxKind kind;
    uint64_t return_bus{};
    // The effect of that kind, built by the sender; a command without one changes nothing.
    PreparedEffect prepared;
};
struct AddReturnBusEffectNode {
    nodes::EffectNodePtr effect;
    uint64_t return_bus{};
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
    // Storage a full chain moves into (see PreparedEffect); empty: none was made.
    std::vector<nodes::EffectNodePtr> room;
};
struct RemoveReturnBusEffect {
    uint64_t return_bus{};
    uint64_t slot{};
};
// As SetTrackEffectParam, on a return bus's chain.
struct SetReturnBusEffectParam {
    uint64_t return_bus{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadReturnBusEffectState {
    nodes::EffectState state;
    uint64_t return_bus{};
    uint64_t slot{};
};
struct SetReturnBusEffectEnabled {
    uint64_t return_bus{};
    uint64_t slot{};
    bool enabled{};
};
struct MoveReturnBusEffect {
    uint64_t return_bus{};
    uint64_t from{};
    uint64_t to{};
};
struct AddMasterEffect {
    model::FxKind kind;
    // The effect of that kind, built by the sender; a command without one changes nothing.
    PreparedEffect prepared;
};
struct AddMasterEffectNode {
    nodes::EffectNodePtr effect;
    // Set: the node takes the place of the one in this slot (a placeholder standing where a
    // saved plug-in loads), so a restored chain keeps its order.
    std::optional<uint64_t> slot;
    // The node's parameter ranges, read where it was built (see prepared_effect_node).
    mixbus::EffectRangesPtr ranges;
    // Storage a full chain moves into (see PreparedEffect); empty: none was made.
    std::vector<nodes::EffectNodePtr> room;
};
struct RemoveMasterEffect {
    uint64_t slot{};
};
// As SetTrackEffectParam, on the master chain.
struct SetMasterEffectParam {
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct LoadMasterEffectState {
    nodes::EffectState state;
    uint64_t slot{};
};
struct SetMasterEffectEnabled {
    uint64_t slot{};
    bool enabled{};
};
struct MoveMasterEffect {
    uint64_t from{};
    uint64_t to{};
};
// Takes the master effect at `slot` out of the chain without destroying it: the engine holds the
// node, with its state, under `key` (new to the engine), and what referred to the slot now refers
// to `parked_slot(key)`; the slots after it move up.
struct ParkMasterEffect {
    uint64_t slot{};
    uint64_t key{};
};
// Puts the master effect held under `key` back into the chain at `slot` (at the end when the
// chain is shorter), the slots from there on moving down one and what referred to
// `parked_slot(key)` following it; or, with `drop`, lets it go for good (to the collector, its
// references with it). An unknown key changes nothing.
struct UnparkMasterEffect {
    uint64_t key{};
    uint64_t slot{};
    bool drop = false;
    // Storage a full chain moves into (see PreparedEffect); empty: none was made.
    std::vector<nodes::EffectNodePtr> room;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddTrackEffect command);
SendRefusal send_record(CommandSender& tx, cmd::AddTrackEffectNode command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectParam command);
SendRefusal send_record(CommandSender& tx, cmd::LoadTrackEffectState command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::SetEffectImpulseResponse command);
SendRefusal send_record(CommandSender& tx, cmd::ReplaceEffect command);
SendRefusal send_record(CommandSender& tx, cmd::MoveTrackEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectChain command);
SendRefusal send_record(CommandSender& tx, cmd::GetEffectStates command);
SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectChain command);
SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectChain command);
SendRefusal send_record(CommandSender& tx, cmd::SetEffectSidechainSource command);
SendRefusal send_record(CommandSender& tx, cmd::AcquireAnalyzerTap command);
SendRefusal send_record(CommandSender& tx, cmd::ReleaseAnalyzerTap command);
SendRefusal send_record(CommandSender& tx, cmd::OpenTrackEffectEditor command);
SendRefusal send_record(CommandSender& tx, cmd::OpenReturnBusEffectEditor command);
SendRefusal send_record(CommandSender& tx, cmd::OpenMasterEffectEditor command);
SendRefusal send_record(CommandSender& tx, cmd::AddReturnBusEffect command);
SendRefusal send_record(CommandSender& tx, cmd::AddReturnBusEffectNode command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveReturnBusEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectParam command);
SendRefusal send_record(CommandSender& tx, cmd::LoadReturnBusEffectState command);
SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::MoveReturnBusEffect command);
SendRefusal send_record(CommandSender& tx, cmd::AddMasterEffect command);
SendRefusal send_record(CommandSender& tx, cmd::AddMasterEffectNode command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveMasterEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectParam command);
SendRefusal send_record(CommandSender& tx, cmd::LoadMasterEffectState command);
SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::MoveMasterEffect command);
SendRefusal send_record(CommandSender& tx, cmd::ParkMasterEffect command);
SendRefusal send_record(CommandSender& tx, cmd::UnparkMasterEffect command);
}  // namespace plix::commands
