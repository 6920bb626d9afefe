#pragma once
// The random-voltage generator step: stepped random values with bias, spread, smoothing, a
// deja-vu loop and clock jitter, on a free or tempo-synced clock. The Marbles modulation source
// and the Alchemy synthesizer's modulation matrix both run this one step.

#include "nodes/modulator_source.hpp"

#include <cstdint>

namespace plix::modulation {

// The clock of a clocked source: the tempo division when synced, else the free rate (Hz).
inline double clock_rate(bool sync, std::uint32_t division, double tempo_bpm, double free_rate) {
    return sync ? tempo_bpm / 60.0 / nodes::division_beats(division) : free_rate;
}

// A clocked source's output: scaled by its depth, tiny values snapped to 0, and kept as the last.
inline float finish_output(float y, float depth, float& last_output) {
    const float v = y * depth;
    last_output = v > -1e-15f && v < 1e-15f ? 0.0f : v;
    return last_output;
}

// Advances `state` by one sample and returns its output (scaled by the state's depth).
float shape_eval(nodes::MarblesState& state, float sample_rate, double tempo_bpm);

}  // namespace plix::modulation
