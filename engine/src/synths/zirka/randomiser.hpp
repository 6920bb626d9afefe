#pragma once
// New channel sounds that keep their role (a kick stays a swept sine, a hat a bright cluster) and
// take a character from the style. The generator draws from a small seedable source so that a
// sound can be reproduced in tests; the node gives each thread its own.

#include <cstdint>

#include "model/drum_pattern.hpp"
#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

// splitmix64: cheap, allocation-free and good enough for sound design draws.
class DrumRng {
public:
    explicit DrumRng(std::uint64_t seed) noexcept : state_(seed) {}
    std::uint64_t next() noexcept {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // [a, b), b never returned.
    float uniform(float a, float b) noexcept;
    // [a, b], both ends possible.
    float uniform_closed(float a, float b) noexcept;
    // With probability p.
    bool chance(double p) noexcept;
    // One chance in two, from the top bit.
    bool coin() noexcept { return (next() >> 63) != 0; }
    // 0 to n - 1 without bias.
    std::uint32_t below(std::uint32_t n) noexcept;

private:
    std::uint64_t state_;
};

// The calling thread's generator, seeded once per thread from the system's entropy.
DrumRng& thread_drum_rng() noexcept;

enum class SoundStyle : std::uint8_t { Random, Clean, Analog, Digital, Industrial, Chaos };

// Rewrites the patch's sound for the archetype (0 Kick, 1 Snare, 2 HiHat, 3 Bass, 4 Tom, 5 Perc,
// 6 Cymbal, 7 FX; above 7 Kick) and style (0 Random to 5 Chaos; above 5 taken as Random). Fields
// no stage touches keep their values.
void randomise_sound(DrumPatch& patch, std::uint8_t archetype, std::uint8_t style, DrumRng& rng) noexcept;
inline void randomise_sound(DrumPatch& patch, std::uint8_t archetype, std::uint8_t style) noexcept {
    randomise_sound(patch, archetype, style, thread_drum_rng());
}

// New random values for one lane (0 volume, 1 probability, 2 pitch, 3 ratchet, 4 condition, 5 pan,
// 6 micro offset, 7 gate, 8 slide) of the first min(stored steps, lane length) steps. Other
// fields and steps keep their values; a lane of length 0 or a lane number above 8 changes nothing.
void randomise_lane(zirkan::ChannelPattern& pattern, std::size_t lane, DrumRng& rng) noexcept;
inline void randomise_lane(zirkan::ChannelPattern& pattern, std::size_t lane) noexcept {
    randomise_lane(pattern, lane, thread_drum_rng());
}

}  // namespace plix::synths::zirka
