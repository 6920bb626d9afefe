#pragma once
// How the engine hears of a session clip's sequencers and of a track's own sampler: the clip and
// sample editors' edits and the undo history's putting back send them alike.

#include "commands/command_channel.hpp"
#include "model/clip.hpp"
#include "model/sampler.hpp"

#include <cstdint>

namespace plix::document {

// Sends the clip's step pattern, euclidean rings, drum rack and pattern banks, in the clip's mode,
// with the auto-randomize states its lanes need made here rather than on the audio thread.
void send_clip_patterns(commands::CommandSender& tx, const model::Clip& clip, std::uint64_t track, std::uint64_t slot);

// Sends the track's sampler whole, which the engine's track plays from then on.
void send_track_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t track);

}  // namespace plix::document
