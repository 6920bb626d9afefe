#pragma once
// Engine commands: a track's MIDI-effect chain.

#include "commands/areas/common.hpp"
#include "midi_fx/chain.hpp"
#include "model/midi_fx_slots.hpp"
#include "nodes/midi_effect.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

// MIDI effects are made by the sender (the factory runs off the audio thread).
struct AddMidiEffect {
    model::MidiFxType fx_type;
    uint64_t track{};
    nodes::MidiEffectPtr effect;
    // The chain entry and the track's record, made by the sender with the effect's parameters
    // read there (prepare_add_midi_effect), and storage for the track's full record list: the
    // list moves in and its old storage leaves with the message. Without them the handler makes
    // entry and record itself.
    std::optional<midi_fx::MidiFxChainEntry> entry;
    std::optional<model::MidiFxSlotData> record;
    std::vector<model::MidiFxSlotData> record_room;
};
struct RemoveMidiEffect {
    uint64_t track{};
    uint64_t slot{};
    nodes::MidiEffectPtr effect_out;  // the removed effect, leaving with the message
};
struct SetMidiEffectParam {
    uint64_t track{};
    uint64_t slot{};
    uint64_t param{};
    float value{};
};
struct SetMidiEffectBypassed {
    uint64_t track{};
    uint64_t slot{};
    bool bypassed{};
};
struct MoveMidiEffect {
    uint64_t track{};
    uint64_t from{};
    uint64_t to{};
};
// `entries` holds one finished entry per record (midi_fx::make_entries, off the audio thread);
// the handler swaps the old chain's entries into it.
struct SetMidiEffectChain {
    std::vector<model::MidiFxSlotData> slots;
    uint64_t track{};
    std::vector<midi_fx::MidiFxChainEntry> entries;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddMidiEffect command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveMidiEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectParam command);
SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectBypassed command);
SendRefusal send_record(CommandSender& tx, cmd::MoveMidiEffect command);
SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectChain command);

// Off the audio thread: the addition of `effect` with its entry and record made here.
cmd::AddMidiEffect prepare_add_midi_effect(model::MidiFxType fx_type, uint64_t track, nodes::MidiEffectPtr effect);
}  // namespace plix::commands
