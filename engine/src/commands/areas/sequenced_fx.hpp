#pragma once
// Engine commands: sequenced effects: audio rows in the effect, MIDI rows in the track's sequenced MIDI grid.

#include "builtin_fx/sequenced_fx_editor.hpp"
#include "commands/areas/common.hpp"
#include "commands/areas/effect_chain.hpp"
#include "model/midi_fx_slots.hpp"
#include "mixbus/midi_stage.hpp"
#include "model/sequenced_fx.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/midi_effect.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

using SequencedFxEditor = builtin_fx::SequencedFxEditor;

inline constexpr uint64_t max_sequenced_steps = 32;
inline constexpr uint64_t max_sequenced_audio_rows = 32;

// Room for the value lists of the steps a shorter grid cuts off, made where the command is: the
// lists leave with the message instead of being freed on the audio thread.
inline std::vector<std::vector<float>> cut_values_room(std::size_t lists) {
    std::vector<std::vector<float>> room;
    room.reserve(lists);
    return room;
}

namespace cmd {

// The row's effect is made by the sender from the name (a ".plfx" name is a script effect) with
// the values loaded into it.
struct AddSequencedFxRow {
    EffectChainTarget target;
    std::string effect_name;
    std::vector<float> values;
    uint64_t slot{};
    nodes::EffectNodePtr effect;
    // Made by the sender (prepare_add_sequenced_fx_row): the row, with room for the longest
    // grid, and storage for the effect's full lists of rows and of row effects: a full list moves
    // in and its old storage leaves with the message. Without them the handler makes the row.
    std::optional<model::SequencedFxRowData> row{};
    std::vector<model::SequencedFxRowData> row_room{};
    std::vector<nodes::EffectNodePtr> effect_room{};
};
struct RemoveSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    model::SequencedFxRowData row_out{};  // the removed row, leaving with the message
};
struct SetSequencedFxCellActive {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t step{};
    bool active{};
};
struct SetSequencedFxStepCount {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t count{};
    std::vector<std::vector<float>> cut_out = cut_values_room(max_sequenced_audio_rows * (max_sequenced_steps - 1));
};
struct SetSequencedFxStepLength {
    EffectChainTarget target;
    uint64_t slot{};
    double beats{};
};
struct SetSequencedFxRowBaseValue {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t param{};
    float value{};
};
struct SetSequencedFxRowStepCount {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t count{};
    std::vector<std::vector<float>> cut_out = cut_values_room(max_sequenced_steps - 1);
};
struct SetSequencedFxRowMute {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    bool mute{};
};
struct SetSequencedFxRowSolo {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    bool solo{};
};
struct RotateSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    int32_t direction{};
};
struct RandomizeSequencedFxRow {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    float density{};
};
struct RandomizeSequencedFxGrid {
    EffectChainTarget target;
    uint64_t slot{};
    float density{};
};
// A row's whole value list at once, loaded into the row's effect: values past the list the row
// was made with (a band added to an EQ row, the rest of an effect's state) are played too, which
// a single-value edit, kept within the list, cannot reach. The state's kind word is not read:
// the row's effect keeps its kind.
struct SetSequencedFxRowValues {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    nodes::EffectState state;
};
struct SetSequencedFxRowBypass {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    bool bypass{};
};
// A step's own values (none: the step plays the row's list).
struct SetSequencedFxCellParams {
    EffectChainTarget target;
    uint64_t slot{};
    uint64_t row{};
    uint64_t step{};
    std::optional<std::vector<float>> params;
};
// The row's MIDI effect is made by the sender from the type.
struct AddSequencedMidiFxRow {
    std::vector<float> values;
    model::MidiFxType fx_type;
    uint64_t track{};
    uint64_t slot{};
    nodes::MidiEffectPtr effect;
    // Made by the sender (prepare_add_sequenced_midi_fx_row): the row, with room for the longest
    // grid; storage for the slot's full list of rows; and the track's list of MIDI grids up to
    // this slot, for a slot that has none yet. What is replaced leaves with the message. Without
    // them the handler makes the row.
    std::optional<mixbus::SequencedMidiRow> row{};
    std::vector<mixbus::SequencedMidiRow> row_room{};
    std::vector<mixbus::SequencedMidiFx> grid_room{};
};
struct RemoveSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    mixbus::SequencedMidiRow row_out{};  // the removed row, leaving with the message
};
struct SetSequencedMidiStepActive {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t step{};
    bool active{};
};
struct SetSequencedMidiRowParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t param{};
    float value{};
};
struct SetSequencedMidiRowStepCount {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    uint64_t count{};
};
struct SetSequencedMidiRowMute {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    bool mute{};
};
struct SetSequencedMidiRowSolo {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    bool solo{};
};
struct RotateSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    int32_t direction{};
};
struct RandomizeSequencedMidiRow {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    float density{};
};
// The MIDI-row counterparts: the whole value list, and the row's bypass flag.
struct SetSequencedMidiRowValues {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    std::vector<float> values;
};
struct SetSequencedMidiRowBypass {
    uint64_t track{};
    uint64_t slot{};
    uint64_t row{};
    bool bypass{};
};
struct RandomizeSequencedMidiGrid {
    uint64_t track{};
    uint64_t slot{};
    float density{};
};

}  // namespace cmd

// The row and the room it may need, made here so that the audio thread only moves them in.
cmd::AddSequencedFxRow prepare_add_sequenced_fx_row(EffectChainTarget target, std::string effect_name,
                                                    std::vector<float> values, uint64_t slot,
                                                    nodes::EffectNodePtr effect);

// The MIDI row and the room it may need, made here so that the audio thread only moves them in.
cmd::AddSequencedMidiFxRow prepare_add_sequenced_midi_fx_row(std::vector<float> values, model::MidiFxType fx_type,
                                                             uint64_t track, uint64_t slot, nodes::MidiEffectPtr effect);

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddSequencedFxRow command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveSequencedFxRow command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxCellActive command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxStepCount command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxStepLength command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowBaseValue command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowStepCount command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowMute command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowSolo command);
SendRefusal send_record(CommandSender& tx, cmd::RotateSequencedFxRow command);
SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedFxRow command);
SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedFxGrid command);
SendRefusal send_record(CommandSender& tx, cmd::AddSequencedMidiFxRow command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveSequencedMidiRow command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiStepActive command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowParam command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowStepCount command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowMute command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowSolo command);
SendRefusal send_record(CommandSender& tx, cmd::RotateSequencedMidiRow command);
SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedMidiRow command);
SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedMidiGrid command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowValues command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowBypass command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxCellParams command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowValues command);
SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowBypass command);
}  // namespace plix::commands
