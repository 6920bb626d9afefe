#pragma once
// Loading a project into an engine core through its command channel, as the workstation does.

#include "commands/engine_command.hpp"
#include "model/project.hpp"
#include "nodes/instrument_factory.hpp"
#include "settings/browser_settings.hpp"

#include <cstdint>

namespace plix::ftr_export {

// Sends an engine what it needs to play `project`: the project with its instruments (behind the
// trust gate), every track's MIDI-effect chain, modulation rack and effect chain, the return buses
// with their levels, chains, racks and sends, and the master chain and rack, as the workstation's
// loader sends them. With the engine's room maker the load brings the engine's tables for the
// project's tracks.
void push_project(const model::Project& project, commands::CommandSender& commands, std::uint32_t sample_rate,
                  nodes::PluginHostMode host_mode, const settings::BrowserSettings& trust,
                  const commands::TrackRoomMaker* rooms = nullptr);

}  // namespace plix::ftr_export
