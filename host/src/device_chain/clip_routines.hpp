#pragma once
// What the bottom panel's editor view does to session clips: a sample file into a clip, the
// clip's sequencer mode and patterns to the engine, and the keys the editor offers.

#include "commands/command_channel.hpp"
#include "model/sampler.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plix::device_chain::bottom_panel {

using SampleLoader = std::function<std::optional<std::uint32_t>(const std::string& path)>;

// The sample goes into the clip; a clip's first sample starts with every step muted. True when
// the clip changed (the caller marks the project changed).
bool load_clip_sample(std::vector<project::ClipState>& slots, std::size_t slot, const std::string& path,
                      const SampleLoader& load, commands::CommandSender& tx, std::uint64_t track);

void sync_clip_sequencer_mode(commands::CommandSender& tx, const std::vector<project::ClipState>& slots,
                              std::uint64_t track, std::size_t slot);

// The keys the editor offers: a sliced sample's slice notes, else the instrument's keys.
std::optional<std::vector<std::int16_t>> editor_keys(const project::ClipState& clip,
                                                    const std::optional<std::vector<std::int16_t>>& instrument_keys);

}  // namespace plix::device_chain::bottom_panel
