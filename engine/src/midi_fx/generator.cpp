/*
 * Seeds the generators' random state and keeps it off zero, a state xorshift can never leave.
 */
#include "midi_fx/generator.hpp"

namespace plix::midi_fx {

void Xorshift32::seed(std::uint8_t s) {
    seeded = s;
    const std::uint32_t v = s != 0 ? ((s * 0x9E3779B9u) ^ (static_cast<std::uint32_t>(s) << 16) ^ 0x12345678u) : fresh;
    x = start = v == 0 ? kUnseeded : v;
}

void Xorshift32::seed_fresh(std::uint64_t s) {
    const auto folded = static_cast<std::uint32_t>(s ^ (s >> 32));
    fresh = folded != 0 ? folded : kUnseeded;
    // A generator with its own seed keeps its stream.
    if (seeded == 0) seed(0);
}

}  // namespace plix::midi_fx
