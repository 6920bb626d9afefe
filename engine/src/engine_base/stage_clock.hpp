#pragma once
// Where an audio thread's buffer goes, stage by stage, for the benchmarks that weigh the live
// engine against the offline render. Off unless a ledger is installed: each lap is then one
// relaxed load and a branch. With one installed, a lap reads the monotonic clock (no system call,
// no lock, no allocation) and charges the time since the last lap to the stage that was running.
// Only one thread's buffers may be timed at a time: whoever installs the ledger sees to that.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plix::core::stage_clock {

enum class Stage : std::uint8_t {
    commands,     // the command intake and the instruments the pool retired
    mirror,       // the engine's copy of the project: mute, solo, fades, feeds, launch state
    sequencing,   // notes and clips of the arrangement and the session
    automation,   // modulation racks and effect automation lanes
    instruments,  // the instruments' batch: the pool's hand-out, the jobs this thread takes, the wait
    tracks,       // MIDI effects, aux inputs, latency, groups, the tracks' insert chains
    returns,      // sends and the return buses' chains
    mixing,       // group buses, faders into the master, the master chain
    meters,       // meters, analysers, the scope and the loudness hand-over
    count
};
inline constexpr std::size_t kStages = static_cast<std::size_t>(Stage::count);

struct Ledger {
    std::array<std::int64_t, kStages> ns{};
    std::int64_t buffers = 0;
    // The lap in progress: its start and its stage (-1: none, between buffers).
    std::int64_t since = 0;
    int running = -1;
};

// The installed ledger, or null.
extern std::atomic<Ledger*> installed;

std::int64_t now_ns() noexcept;

// Ends the running lap and starts `next`.
inline void lap(Stage next) noexcept {
    Ledger* l = installed.load(std::memory_order_relaxed);
    if (!l) return;
    const std::int64_t t = now_ns();
    if (l->running >= 0) l->ns[static_cast<std::size_t>(l->running)] += t - l->since;
    l->since = t;
    l->running = static_cast<int>(next);
}

// Ends the running lap at the end of a buffer.
inline void close() noexcept {
    Ledger* l = installed.load(std::memory_order_relaxed);
    if (!l || l->running < 0) return;
    l->ns[static_cast<std::size_t>(l->running)] += now_ns() - l->since;
    l->running = -1;
    ++l->buffers;
}

// Charges what runs until the scope ends to `stage`, then goes back to `after`.
class Scope {
public:
    Scope(Stage stage, Stage after) noexcept : after_(after) { lap(stage); }
    ~Scope() { lap(after_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Stage after_;
};

const char* name(Stage stage) noexcept;

}  // namespace plix::core::stage_clock
