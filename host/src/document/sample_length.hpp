#pragma once
// A one-shot or looping sample clip plays for as long as its sample lasts at the song's tempo:
// its length in beats is kept in step with the sample's part it plays, within the edit that moves
// either (the sampler's markers, its pitch, the tempo), so that undo gives back both together.

#include "commands/command_channel.hpp"
#include "model/sampler.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::document {

// The length in beats a one-shot or looping clip of `total_frames` sample frames plays for,
// rounded up to a sixteenth and at least a quarter; none for the other playback modes.
std::optional<double> sample_clip_length(const model::SamplerData& s, std::uint64_t total_frames, float bpm,
                                         float sample_rate);

// The length `clip` (with its decoded sample) plays for, when it differs from the one it holds by
// more than a hundredth of a beat; none when it has no decoded sample or stays.
std::optional<double> followed_length(const project::ClipState& clip, float bpm, float sample_rate);

// Applies it to the clip and tells the engine. True when it changed.
bool follow_sample_length(project::ClipState& clip, std::uint64_t track, std::size_t slot, float bpm,
                          float sample_rate, commands::CommandSender& tx);

// Every session clip of `tracks` follows its sample at `bpm`, as a tempo change leaves them.
void sample_lengths_follow(std::vector<project::TrackState>& tracks, float bpm, float sample_rate,
                           commands::CommandSender& tx);

}  // namespace plix::document
