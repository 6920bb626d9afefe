#include "model/lane_order.hpp"

#include <numeric>

namespace plix::sequencer {

namespace {

// Every n-th step, then the steps skipped, when n and the length share a factor.
uint64_t every_nth(uint64_t c, uint64_t length, uint64_t n) {
    const uint64_t d = std::gcd(length, n);
    // From the count within the loop: the product of a large count would wrap and jump.
    if (d == 1) return ((c % length) * n) % length;
    const uint64_t s = length / d;
    return ((c / s) % d + (c % s) * n) % length;
}

uint64_t ordered(uint64_t c, model::LaneDirection direction, uint64_t length) {
    using D = model::LaneDirection;
    switch (direction) {
        case D::Forward: return c % length;
        case D::Pingpong: {
            if (length < 2) return 0;
            const uint64_t m = c % (2 * length - 2);
            return m < length ? m : 2 * length - 2 - m;
        }
        case D::Random: return (c * 48271u) % length;
        case D::Each2nd: return every_nth(c, length, 2);
        case D::Each3rd: return every_nth(c, length, 3);
        case D::Each4th: return every_nth(c, length, 4);
        case D::Backward: break;
    }
    return length - 1 - (c % length);
}

}  // namespace

uint64_t step_timing(uint64_t counter, model::LaneDirection direction, uint32_t loop_start,
                         uint32_t loop_end) noexcept {
    if (loop_start >= loop_end) return loop_start;
    return loop_start + ordered(counter, direction, uint64_t{loop_end} - loop_start);
}

}  // namespace plix::sequencer
