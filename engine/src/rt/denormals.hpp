#pragma once
// Flush-to-zero and denormals-are-zero for the calling thread (MXCSR bits 0x8000 and 0x0040 on
// x86-64). Denormal arithmetic in decaying tails costs a hundred times normal speed, so the audio
// thread and every real-time worker run with both modes set.

#include <cstdint>

namespace plix::rt {

inline constexpr uint32_t mxcsr_flush_to_zero = 0x8000;
inline constexpr uint32_t mxcsr_denormals_are_zero = 0x0040;

// Sets both modes; returns the previous control word (0 where the platform has none).
uint32_t enable_flush_denormals();
// Restores a control word returned by enable_flush_denormals.
void restore_float_mode(uint32_t word);
// The current control word (0 where the platform has none).
uint32_t float_mode();

// Sets both modes for a scope and restores the previous ones at its end.
class DenormalGuard {
public:
    DenormalGuard() : previous_(enable_flush_denormals()) {}
    ~DenormalGuard() { restore_float_mode(previous_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint32_t previous_;
};

}  // namespace plix::rt
