#pragma once
// The controls of one modulator of a modulation rack: the editor takes the live readings its
// kind shows (the published value, or the trail of a two-dimensional source) and hands the
// whole region to the kind's section. It draws nothing of its own.

#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "engine_base/modulator_tables.hpp"
#include "model/modulation.hpp"
#include "devices/modulators/sections.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plix::devices::modulators {

// What the engine publishes for the cards, either table missing while no engine runs, and the
// transport as the frame shows it.
struct LiveReadings {
    const core::ModulatorValueTable* monitor = nullptr;
    const core::ModulatorTrailTable* preview = nullptr;
    ui::TransportSnapshot transport{};
};

// The readings of the modulator at `slot` of the rack `owner`: missing without a table, both 0
// for a rack or a slot the table has no row for.
MonitorReading monitor_reading(const core::ModulatorValueTable* table, const commands::RackLocation& owner,
                               std::size_t slot);
// The trail of that modulator; none without a table, all 0 outside it.
std::optional<core::TrailPreview> preview_snapshot(const core::ModulatorTrailTable* trails,
                                                   const commands::RackLocation& owner, std::size_t slot);

// Which section draws a kind; Fallback for a code past the known kinds.
enum class EditorSection : std::uint8_t {
    Lfo, Macro, Adsr, Random, StepSeq, Marbles, Markov, Cellular, Granular, Tidal, Lorenz, Orbital, Chladni,
    Sidechain, Script, Fallback,
};
EditorSection editor_section(model::ModSourceKind kind);
// Which reading a kind's section is given before it draws.
enum class EditorReading : std::uint8_t { None, Monitor, Preview };
EditorReading editor_reading(model::ModSourceKind kind);

// The arguments the kind's section is called with: the readings its kind takes, nothing else.
SectionArgs editor_section_args(model::LiveModulator& modulator, const commands::RackLocation& owner,
                                std::size_t slot, const LiveReadings& live, commands::CommandSender& tx);

void modulator_detail_editor(model::LiveModulator& modulator, const commands::RackLocation& owner, std::size_t slot,
                             const LiveReadings& live, commands::CommandSender& tx);

}  // namespace plix::devices::modulators
