#pragma once
// The editor panel of each MIDI-effect kind. All take the same arguments: the slot (its values
// and kind), the engine command sender and the slot's address (track, slot). A track of
// devices::no_track draws the panel without learn and modulation hooks (the sequenced effect's
// rows). The script panel also takes the script's path.

#include "devices/midi_fx/mod.hpp"

#include <cstdint>
#include <string>

namespace plix::devices::midi_fx_panels {

void arpeggiator_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void chord_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void velocity_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void scale_quantize_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void note_length_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void random_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void note_delay_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void marbles_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void markov_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void lsystem_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void cellular_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void thue_morse_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void recaman_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void sequence_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void shepard_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void walks_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void ornaments_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void tuplets_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);
void script_midi_fx_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                          std::uint64_t slot_index, const std::string& path);

// The velocity panel's pieces that tests and the rows look at.
inline constexpr const char* velocity_modes[3] = {"Compress", "Offset", "Fixed"};
// The mode a stored value stands for: truncated, saturating; negative values and NaN give 0.
std::uint64_t velocity_mode(float value);
// The transfer curve's height at t (0..1) for the curve value c.
float velocity_curve(float t, float c);

}  // namespace plix::devices::midi_fx_panels
