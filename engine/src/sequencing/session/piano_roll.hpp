#pragma once
// Plays a piano-roll clip's notes for one buffer: groove, probability, iteration conditions,
// velocity deviation and the notes' expression values.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

namespace plix::model {
struct Clip;
}

namespace plix::sequencing {

// Every note whose time (loop position + groove + timing offset, never before the clip's start)
// lies in the window plays once per pass, at the floor of its frame.
void render_piano_roll_clip(const model::Clip& clip, const ClipWindow& window, const GeneratorContext& ctx,
                            const TrackEvents& out);

}  // namespace plix::sequencing
