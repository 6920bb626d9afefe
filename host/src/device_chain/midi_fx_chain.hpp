#pragma once
// A track's MIDI effects as a row of cards before its instrument: each card with its grip,
// light, title, remove, bypass and drawer buttons over the effect's controls, then the tile that
// adds a MIDI effect. Every edit lands in the track's record, goes to the engine and, for moves
// and removals, onto the chain-edit queue in the same frame.

#include "commands/command_channel.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "model/midi_fx_slots.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::midi_fx {

// One built-in kind as the add menu offers it: icon, name and the values a new slot starts with.
struct MidiFxKindRow {
    model::MidiFxKind kind;
    char32_t icon;
    const char* name;
    std::vector<float> defaults;
};
// The 18 built-in kinds in menu order.
const std::vector<MidiFxKindRow>& midi_fx_kinds();

struct SlotName {
    std::string icon;
    std::string name;
};
// A built-in kind's row icon and name; a script's scroll and its file's stem ("Script" without one).
SlotName slot_display_name(const model::MidiFxType& type);
// Points before zoom.
float midi_fx_card_width(model::MidiFxKind kind);

struct MidiFxChainContext {
    std::uint64_t track = 0;
    std::vector<model::MidiFxSlotData>& slots;
    commands::CommandSender& tx;
    const device_chain::ModDrawerHost* drawer = nullptr;  // owner name "midifx"
    // The script file for a script effect; null or no answer: cancelled.
    std::function<std::optional<std::string>()> pick_script_file;
};

void midi_fx_chain_panel(MidiFxChainContext& ctx);
void add_midi_fx_menu(MidiFxChainContext& ctx);

// Appends a slot of `type` with `values` to the record and hands the engine the same effect,
// made here (off the audio thread); false, with nothing changed, when the effect cannot be made.
bool add_midi_fx(MidiFxChainContext& ctx, model::MidiFxType type, std::vector<float> values);

}  // namespace plix::midi_fx
