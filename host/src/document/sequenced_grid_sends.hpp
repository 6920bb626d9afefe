#pragma once
// How the engine hears of a sequenced effect's grid: the panel's edits and the undo history's
// putting back send the same commands, from the grid before and after.

#include "commands/areas/effect_chain.hpp"
#include "commands/command_channel.hpp"
#include "commands/engine_command.hpp"
#include "nodes/effect_node.hpp"
#include "model/sequenced_fx.hpp"

#include <cstdint>
#include <string>

namespace plix::document {

// Where the grid plays: its effect's chain and slot, and what a new row is made with. MIDI rows
// play on a track's chain alone, `chain.index` that track.
struct GridPlace {
    commands::EffectChainTarget chain;
    std::uint64_t slot = 0;
    float sample_rate = 48000.0f;
    std::uint64_t project_seed = 0;
    std::string track_id{};  // a track's chain: the track's identity, from which a MIDI row draws
};

// Tells the engine what turns the grid `was` into `now`. Rows that stay (the same kind of effect at
// the same place) are sent what changed of them: a row turned by one step as one turn, else its
// step count, cells, step values, value list, bypass, mute and solo. A row added at the end is
// made with what a new row lacks; rows that changed places are taken out from the first of them
// and made anew in order, each with its whole state. `redrawn`: a row whose cells changed is sent
// every one of its cells.
void send_grid_change(const GridPlace& place, const model::SequencedFxGridData& was,
                      const model::SequencedFxGridData& now, commands::CommandSender& tx, bool redrawn = false);

// The commands by which the engine hears one value, and the whole value list, of the audio row
// `row` of the sequenced effect at `slot` in `chain`.
commands::EngineCommand row_value_command(commands::EffectChainTarget chain, std::uint64_t slot, std::uint64_t row,
                                          std::uint64_t param, float value);
commands::EngineCommand row_values_command(commands::EffectChainTarget chain, std::uint64_t slot, std::uint64_t row,
                                           nodes::EffectState values);

}  // namespace plix::document
