/*
 * Reads, changes and restores the calling thread's SSE control word; on other processors these
 * calls do nothing.
 */
#include "rt/denormals.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define PLIX_HAS_MXCSR 1
#endif

namespace plix::rt {

uint32_t float_mode() {
#ifdef PLIX_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

uint32_t enable_flush_denormals() {
#ifdef PLIX_HAS_MXCSR
    uint32_t old = _mm_getcsr();
    // ORed into the old word, so the rounding mode and exception masks stay as they were.
    _mm_setcsr(old | mxcsr_flush_to_zero | mxcsr_denormals_are_zero);
    return old;
#else
    return 0;
#endif
}

void restore_float_mode([[maybe_unused]] uint32_t word) {
#ifdef PLIX_HAS_MXCSR
    _mm_setcsr(word);
#endif
}

}  // namespace plix::rt
