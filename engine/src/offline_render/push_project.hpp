#pragma once
// Loading a project into an engine core through its command channel, as the workstation does.

#include "commands/command_channel.hpp"
#include "model/project.hpp"
#include "nodes/instrument_factory.hpp"
#include "settings/browser_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace plix::commands {
class TrackRoomMaker;
}

namespace plix::ftr_export {

// Sends an engine what it needs to play `project`, through the conversion the workstation's loader
// uses: the project with its instruments (behind the trust gate), then the same command sequence,
// with the plug-in effects made at once and put at their saved slots. Each plug-in, instrument or
// effect, is given its saved state before the engine has it, and this waits (bounded) until the
// plug-in's own thread has applied it, so that the first block the engine plays sounds as saved.
// `audio_dir` is the project's audio folder, where a Scratch Deck sample stored by file name lies.
// With the engine's room maker the load brings the engine's tables for the project's tracks.
// With `stand_ins` every instrument is a gain node and no effect is loaded, neither an insert nor
// a return bus's or the master's, for an engine that only runs the stages in front of the
// instruments and plays none of them.
//
// `given`, when it holds a node, is the instrument of its track, made by the caller and passed no
// trust gate: a freeze plays the instrument the track plays. With `holds_state` it was given its
// saved state already, which the load then does not hand it a second time.
struct GivenInstrument {
    std::size_t track = 0;
    nodes::InstrumentNodePtr node;
    bool holds_state = false;
};
void push_project(const model::Project& project, commands::CommandSender& commands, std::uint32_t sample_rate,
                  nodes::PluginHostMode host_mode, const settings::BrowserSettings& trust,
                  const std::filesystem::path& audio_dir = {}, const commands::TrackRoomMaker* rooms = nullptr,
                  bool stand_ins = false, GivenInstrument* given = nullptr);

}  // namespace plix::ftr_export
