#pragma once
// How the engine hears of a session clip's sequencers and of a track's own sampler: the clip and
// sample editors' edits and the undo history's putting back send them alike.

#include "commands/command_channel.hpp"
#include "model/clip.hpp"
#include "model/drum_pattern.hpp"
#include "model/sampler.hpp"

#include <cstdint>

namespace plix::document {

// Sends the clip's step pattern, euclidean rings, drum rack and pattern banks, in the clip's mode,
// with the auto-randomize states its lanes need made here rather than on the audio thread.
void send_clip_patterns(commands::CommandSender& tx, const model::Clip& clip, std::uint64_t track, std::uint64_t slot);

// Sends the clip's sampler whole; the engine makes the clip an audio clip playing it.
void send_clip_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t track,
                       std::uint64_t slot);

// Sends the drum synthesizer's pattern, which the engine plays in the track's clip, encoded here so
// that the audio thread only swaps it in.
void send_drum_pattern(commands::CommandSender& tx, const zirkan::Pattern& pattern, std::uint64_t track);

// Sends the track's sampler whole, which the engine's track plays from then on.
void send_track_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t track);

}  // namespace plix::document
