#pragma once
// Plays an Euclidean clip over one buffer: eight channels of Euclidean rhythms with their step
// lengths, directions, modifier lanes, conditions, probability, humanize, choke groups, bank
// morphing and the four LFOs of the modulation matrix.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

#include <cstdint>

namespace plix::model {
struct EuclideanSequencerData;
struct EuclideanLfo;
}  // namespace plix::model

namespace plix::sequencing {

// The reproducible random value of LFO `lfo` for cycle `cycle`, in [-1, 1).
float lfo_random(uint64_t lfo, int64_t cycle) noexcept;

// Value of LFO number `index` at clip beat `beat` (its step's start).
double lfo_value(const model::EuclideanLfo& lfo, uint64_t index, double beat) noexcept;

// Appends the buffer's notes; the caller sorts the track's list afterwards.
void render_euclidean_clip(const model::EuclideanSequencerData& data, const ClipWindow& window,
                           const GeneratorContext& ctx, const TrackEvents& out);

}  // namespace plix::sequencing
