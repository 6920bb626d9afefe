#pragma once
// A track's instrument editor as the device chain shows it in the instrument slot.

#include "app/file_picks.hpp"
#include "commands/command_channel.hpp"
#include "document/undo_history.hpp"
#include "model/drum_pattern.hpp"
#include "nodes/instrument_node.hpp"
#include "project/project_state.hpp"
#include "project/track_view.hpp"
#include "ui/transport_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::document {
class EditInlet;
}

namespace plix::synth_panels {

// Draws the editor the track's instrument URI picks, with the engine's parameter list, the preset
// dialogs with the picks their answers arrive through and, for the drum synthesizer, the track's
// clips, macros and the pattern the engine reported, which it takes; the drum sequencer's playhead
// and the scratch recorder's tempo are the transport's as given; the scratch deck's curve edits go
// to `curve_steps`. True when the editor stands
// for the parameters; false for the editors not built yet, under which the slot lists the
// parameters as plain values.
bool track_instrument_editor(project::TrackState& track, project::TrackView& view, std::uint64_t track_index, commands::CommandSender& tx,
                             const std::vector<nodes::InstrumentParameter>* params, app::FileDialogs* dialogs,
                             app::FilePicks* file_picks, std::optional<std::uint64_t> selected_clip,
                             std::optional<zirkan::Pattern>* reported_pattern, const ui::TransportSnapshot& transport,
                             document::CurveSteps* curve_steps = nullptr, const document::EditInlet* edits = nullptr);

}  // namespace plix::synth_panels
