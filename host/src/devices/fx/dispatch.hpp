#pragma once
// What every effect panel shares: the record a panel is opened with, the spectrum-monitor row
// and the sidechain row drawn under some panels, the new-effect values with which a panel fills
// a short list, and the display card.

#include "commands/command_channel.hpp"
#include "mixbus/spectrum.hpp"
#include "model/fx_slots.hpp"
#include "model/project.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::devices::fx {

// The sources a track's sidechain may take: the other tracks and the return buses.
struct SidechainSources {
    std::uint64_t track_count = 0;
    std::uint64_t return_count = 0;
};

// What a panel is opened with. Panels edit `slot.values` in place and reach the engine only
// through the dispatch; `taps` and `sidechain` are given where the chain offers them.
struct FxPanelArgs {
    model::FxSlotData& slot;
    commands::CommandSender& tx;
    FxParamTarget target;
    std::uint64_t slot_index = 0;
    const mixbus::SpectrumTapTable* taps = nullptr;
    std::optional<SidechainSources> sidechain;
    float sample_rate = 48000.0f;  // the engine's: curves show what it plays
    // Where a new MIDI row of a sequenced effect draws from: the project's seed and, on a track's
    // chain, the track's id.
    std::uint64_t project_seed = model::kDefaultRandomSeed;
    std::string track_id = {};
};

FxParamContext param_context(FxPanelArgs& args);

// The key under which the tap table measures a slot: (kind, owner, slot) with kind 0 a track, 1
// a return bus, 2 the master (owner 0); a sequenced row is keyed by its sequenced effect's slot.
mixbus::AnalyserKey spectrum_slot_key(const FxParamTarget& target, std::uint64_t slot);

// The "Monitor spectrum" row: nothing without a table (false). Otherwise the button and its
// legend; a click starts or stops the slot's taps. Returns whether the slot is measured, a
// click of this frame included.
bool spectrum_monitor_toggle(commands::CommandSender& tx, const FxParamTarget& target, std::uint64_t slot,
                             const mixbus::SpectrumTapTable* taps);
// The button itself; flips `monitored` on a click after sending the start or stop.
void monitor_spectrum_button(bool& monitored, const mixbus::AnalyserKey& key, commands::CommandSender& tx);

// "Off", "Track {}" or "Return {}" (numbered from 1).
std::string sidechain_source_text(const model::SidechainSource& source);
// The popup's entries in order: off, every other track, every return bus.
std::vector<model::SidechainSource> sidechain_choices(std::uint64_t own_track, const SidechainSources& sources);
// The sidechain row, only for a track slot with a source list: a separator, "Sidechain:" and
// the source combo. A choice is stored in the slot and sent.
void sidechain_row(FxPanelArgs& args);
// "Sidechain:" and the source combo, without the separator: for a panel that gives them a
// place of its own.
void sidechain_source_combo(FxPanelArgs& args);
// "Sidechain:" and the source combo on the line of what was drawn last, to its right: for a panel
// whose cards fill the card's height. Nothing (and no line change) off a track slot.
void sidechain_beside(FxPanelArgs& args);

// The values of a new effect of the named kind, read once from the engine's tables and kept.
const std::vector<float>& new_effect_values(std::string_view fx_type);
// Appends the new effect's values from the list's length up to `count`; present values stay.
void pad_from_new_effect(std::vector<float>& values, std::string_view fx_type, std::size_t count);

// A display card of `size` (already zoomed) at the layout position: shadow, background, and a
// content group inset by 2z with the heading. end_card() leaves the layout after the card.
struct Card {
    ImVec2 min, max;
};
Card begin_card(const char* heading, ImVec2 size, float z);
void end_card(const Card& card);

// Rounds a space to a multiple of 1/32 point.
float snap32(float v);

// The saturating float-to-index conversion of the effects: negative and NaN give 0.
std::uint64_t whole(float v);

}  // namespace plix::devices::fx
