#pragma once
// What every session note generator draws on besides the clip: the project's groove and the
// random sources of the audio thread.

#include "base/random.hpp"
#include "model/timing.hpp"

#include <bit>
#include <cstdint>

namespace plix::sequencing {

struct GeneratorContext {
    const model::GrooveTemplate& groove;
    WyRand& rng;  // the audio thread's generator: what no rule needs to come out alike twice
    // Seed of the steps' draws (timing jitter, conditions, probabilities, randomised values). A
    // step's decision must come out the same in every buffer that looks at it, or a step could
    // sound twice or not at all at a buffer boundary, or a ratchet keep only some of its hits.
    uint64_t jitter_seed = 0;
    size_t track = 0;
};

// The session renderer's seed unless it is given another.
inline constexpr uint64_t default_session_seed = 0x5e55105e55105ull;

// The seed a clip launched at transport beat `clip_start_beat` plays with: each launch plays a
// realisation of its own, the same whichever way the buffers fall.
inline uint64_t launch_seed(uint64_t seed, double clip_start_beat) noexcept {
    return seed ^ splitmix64_mix(std::bit_cast<uint64_t>(clip_start_beat) + 0x9e3779b97f4a7c15ull);
}

}  // namespace plix::sequencing
