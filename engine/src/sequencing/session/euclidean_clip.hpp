#pragma once
// Plays an Euclidean clip over one buffer: what each step plays comes from the shared step rule
// (model/euclidean_playback.hpp); this writes it out as note events, with choke groups and
// each channel's MIDI channel.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

namespace plix::model {
struct EuclideanSequencerData;
}  // namespace plix::model

namespace plix::sequencing {

// Appends the buffer's notes; the caller sorts the track's list afterwards.
void render_euclidean_clip(const model::EuclideanSequencerData& data, const ClipWindow& window,
                           const GeneratorContext& ctx, const TrackEvents& out);

}  // namespace plix::sequencing
