#pragma once
// The per-buffer render cycle: commands, transport edges, buffer preparation, notes, mute and
// solo, arrangement, samplers, session, bars, MIDI output, the mix and the output gates.

#include "model/project.hpp"

#include <cstdint>
#include <span>

namespace plix::core {

struct AudioCallbackState;

// Sets flush-to-zero and denormals-are-zero, then renders one buffer.
void audio_callback(AudioCallbackState& state, std::span<const float> input, std::span<float> output);
void process_block(AudioCallbackState& state, std::span<float> output);

// The beat at a time in seconds, walking the tempo map as a step function from `bpm`.
double beat_at_seconds(const model::TempoMap& map, double bpm, double seconds);
// The tempo in force at a beat (ramped entries interpolate toward the next entry).
double tempo_at_beat(const model::TempoMap& map, double bpm, double beat);

struct BarPosition {
    int32_t bar = 0;
    double bar_start_beat = 0.0;
    uint8_t numerator = 4;
    uint8_t denominator = 4;
};
// The bar that holds `beat`, with the time-signature map or the project's signature.
BarPosition bar_at_beat(const model::Project& project, double beat);

}  // namespace plix::core
