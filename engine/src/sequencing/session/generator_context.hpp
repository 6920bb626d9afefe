#pragma once
// What every session note generator draws on besides the clip: the project's groove and the
// random sources of the audio thread.

#include "base/random.hpp"
#include "model/timing.hpp"

#include <cstdint>

namespace plix::sequencing {

struct GeneratorContext {
    const model::GrooveTemplate& groove;
    WyRand& rng;  // the audio thread's generator: conditions, probabilities, velocities, gates
    // Seed of the per-step timing jitter. A step's humanized time must come out the same in
    // every buffer that looks at it, or it could sound twice or not at all at a buffer boundary.
    uint64_t jitter_seed = 0;
    size_t track = 0;
};

// A value in [0, 1) that depends only on the seed and the step's identity.
inline float stable_unit(uint64_t seed, uint64_t a, uint64_t b) noexcept {
    WyRand r(seed ^ splitmix64_mix(a * 0x9e3779b97f4a7c15ull + b + 1));
    return r.next_f32();
}

}  // namespace plix::sequencing
