#pragma once
// Euclidean rhythms: k hits spread as evenly as possible over n steps, rotated, combined with a
// second channel, and written into a drum-synthesizer channel. The hit test reads a table built
// once and shared read-only by every thread, so it is safe on the audio thread.

#include "model/euclidean.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace plix::zirkan {
struct ChannelPattern;
}

namespace plix::euclidean {

// Every unrotated pattern E(k, n) for n = 1..64 and k = 0..n, one byte per step.
inline constexpr uint64_t table_max_steps = 64;
inline constexpr size_t table_bytes = 91520;

// Byte where the pattern E(k, n) starts in the table.
constexpr size_t table_offset(uint64_t n, uint64_t k) noexcept {
    return static_cast<size_t>((n - 1) * n * (n + 1) / 3 + k * n);
}

// The n-byte pattern of k hits (1) and n - k rests (0); requires 0 < k < n.
std::vector<uint8_t> bjorklund(uint64_t n, uint64_t k);

// E(k, n) rotated right by `rotation`; k = 0 gives rests only, k >= n hits only. Any n.
std::vector<uint8_t> pattern(uint64_t n, uint64_t k, uint64_t rotation);

// The shared table (built on first use).
std::span<const uint8_t> table();

// One side of the hit test: a channel's pattern.
struct ChannelShape {
    uint64_t steps = 0;
    uint64_t pulses = 0;
    uint64_t offset = 0;
    size_t index = 0;  // the channel's number, so that a channel combined with itself is seen
};

// Whether step `step` of `own` is a hit, combined by `op` with the source channel's hit at the
// same step (wrapped into the source's length). Reads the table only; allocates nothing.
bool is_hit(const ChannelShape& own, model::PatternOp op, const ChannelShape& source, uint64_t step) noexcept;

// Rewrites a drum-synthesizer channel: every step reset to a neutral step, then the triggers of
// the rotated pattern for the channel's length. A channel of length 0 is left as it is.
void fill_channel(zirkan::ChannelPattern& channel, uint64_t pulses, uint64_t rotation);

}  // namespace plix::euclidean
