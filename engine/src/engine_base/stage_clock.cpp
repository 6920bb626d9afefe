/*
 * Holds the process-wide pointer that laps and buffer ends go through, with the clock they read
 * and the display names of the stages.
 */
#include "engine_base/stage_clock.hpp"

#include <time.h>

namespace plix::core::stage_clock {

std::atomic<Ledger*> installed{nullptr};

std::int64_t now_ns() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Seconds are widened to 64 bits before the multiplication: 3 s and 5 ns give 3,000,000,005,
    // beyond 32 bits.
    return std::int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}

const char* name(Stage stage) noexcept {
    switch (stage) {
        case Stage::commands: return "command intake";
        case Stage::mirror: return "project mirror";
        case Stage::sequencing: return "sequencing";
        case Stage::automation: return "automation and modulation";
        case Stage::instruments: return "instrument batch (pool hand-out, jobs, wait)";
        case Stage::tracks: return "tracks (MIDI fx, inserts, latency)";
        case Stage::returns: return "sends and returns";
        case Stage::mixing: return "faders, groups, master chain";
        case Stage::meters: return "meters and analysers";
        case Stage::count: break;
    }
    // Reached for `count` and for values outside the enumeration, so the result is never null.
    return "?";
}

}  // namespace plix::core::stage_clock
