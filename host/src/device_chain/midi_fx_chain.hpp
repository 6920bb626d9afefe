#pragma once
// A track's MIDI effects as a row of cards before its instrument: each card with its grip,
// light, title, remove, bypass and drawer buttons over the effect's controls, then the tile that
// adds a MIDI effect. Every edit of the chain is handed to the document as the chain it leaves,
// which writes the record, tells the engine and records the step; a chain no document holds is
// written and told here by the document's rule, its moves and removals queued as chain edits.

#include "commands/command_channel.hpp"
#include "document/chain_edits.hpp"
#include "document/chain_handover.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/project.hpp"
#include "ui/file_choice.hpp"
#include "devices/midi_fx/mod.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::device_chain {

struct MidiFxChainContext {
    std::uint64_t track = 0;
    std::vector<model::MidiFxSlotData>& slots;
    commands::CommandSender& tx;
    const device_chain::ModDrawerHost* drawer = nullptr;  // owner name "midifx"
    // The chooser of a script effect's file, answered in a later frame; none: cancelled.
    ui::FileChooser pick_script_file;
    // A new effect's random draws start from these, as they do when the project is loaded.
    std::uint64_t project_seed = model::kDefaultRandomSeed;
    std::string track_id = {};
    // The track by its identity, by which the chain edits the frame carries out later find it.
    Uuid track_key = {};
    // Where its moves and removals go for the frame (the document's list); none: nowhere.
    document::ChainEdits* chain_edits = nullptr;
    // The document that takes each edit of the chain; none: the chain is written here.
    document::MidiChainHandover hand_over = nullptr;
};

void midi_fx_chain_panel(MidiFxChainContext& ctx);
void add_midi_fx_menu(MidiFxChainContext& ctx);

// Appends a slot of `type` with `values` to the chain, the engine given the same effect made off
// the audio thread; false, with nothing changed, when the effect cannot be made.
bool add_midi_fx(MidiFxChainContext& ctx, model::MidiFxType type, std::vector<float> values);

// The card edits, each handed over as the chain it leaves (see above). Out-of-range slots change
// nothing.
void toggle_bypass(MidiFxChainContext& ctx, std::uint64_t k);
bool move_slot(MidiFxChainContext& ctx, std::uint64_t from, std::uint64_t to);
bool remove_slot(MidiFxChainContext& ctx, std::uint64_t k);

}  // namespace plix::device_chain
