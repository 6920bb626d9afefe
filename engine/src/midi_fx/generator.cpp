#include "midi_fx/generator.hpp"

namespace plix::midi_fx {

void Xorshift32::seed(std::uint8_t s) {
    // Seed 0 asks for a fresh stream: taken from the audio thread's generator, which needs no
    // clock read on the audio thread.
    std::uint32_t v = s != 0 ? ((s * 0x9E3779B9u) ^ (static_cast<std::uint32_t>(s) << 16) ^ 0x12345678u)
                             : static_cast<std::uint32_t>(thread_rng::next_u64() >> 32) ^ 0xDEADBEEFu;
    x = v == 0 ? 0x5EED0001u : v;
}

}  // namespace plix::midi_fx
