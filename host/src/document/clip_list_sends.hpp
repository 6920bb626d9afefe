#pragma once
// How the engine hears of a track's timeline clips: the timeline's edits, their undo and their
// redo all send the change of the list through here.

#include "commands/command_channel.hpp"
#include "model/arrangement.hpp"

#include <cstdint>
#include <vector>

namespace plix::document {

// Tells the engine, whose list for the track at `track` is `was`, that it is `now`. What a drag
// changes each frame stays cheap for the audio thread: clips added at the end or taken out go
// one by one, a clip whose place, bounds, fades, gain, mute or warp mode moved is told those
// fields, and one clip changed otherwise goes whole; anything else is the list whole. Nothing
// is sent when the two are the same.
void send_clip_list(commands::CommandSender& tx, std::uint64_t track, const std::vector<model::ArrangementClip>& was,
                    const std::vector<model::ArrangementClip>& now);

}  // namespace plix::document
