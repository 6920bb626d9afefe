#pragma once
// What one step of a step pattern plays: its condition, probability, randomised values, chord,
// roll, ratchet, time and length, decided from the pattern, the step's number and a seed alone.
// The session's playback asks it for every step it plays, and so does the conversion of a
// pattern into plain notes: converted with the seed a launch played with, a pattern gives the
// notes that launch played, and a step that spans buffers comes out the same in each of them.

#include "base/random.hpp"
#include "model/step_sequencer.hpp"
#include "model/timing.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace plix::sequencing {

// Where a step's random draws come from: the playback's seed and the pattern's place among the
// patterns of the session (its track, and the drum pad or lane it belongs to).
struct StepSeed {
    std::uint64_t seed = 0;
    std::uint64_t pattern = 0;

    // `salt` tells apart patterns that share a track: 0 for a track's own clip, pad or lane p + 1.
    static StepSeed of(std::uint64_t seed, std::size_t track, std::uint64_t salt = 0) {
        return {seed, (std::uint64_t{track} << 32) ^ salt};
    }
};

// Chord intervals of chord number `chord` (empty for none), and the four actions of a roll.
std::span<const std::uint8_t> chord_intervals(std::uint8_t chord) noexcept;
std::span<const std::uint8_t, 4> roll_actions(std::uint8_t roll) noexcept;

inline constexpr std::size_t max_step_keys = 16;
// Length of each of a roll's notes, in quarters of a step.
inline constexpr double roll_note_share = 0.8;

struct StepSound {
    std::array<std::uint8_t, max_step_keys> keys{};
    std::size_t key_count = 0;
    std::uint8_t velocity = 100;
    float gate = 0.5f;  // in steps
    std::uint8_t bend = 0;
    bool no_bend = false;
    std::uint8_t roll = 0;  // 0: none
    model::RatchetSettings ratchet;

    std::span<const std::uint8_t> key_span() const { return {keys.data(), key_count}; }
};

struct StepDecision {
    double time = 0.0;              // clip beats: groove, nudge and humanize applied, never before 0
    bool condition_passed = false;  // false: its condition silenced it (what Pre and NotPre look at)
    bool plays = false;
    StepSound sound;
    // The step's own generator after the decision: a ratchet's random velocities draw on from it.
    WyRand rng{0};
};

// Step i (counted from the clip's start, across the lanes' loops) given whether the step
// player counts the steps before it as played. `groove` is the project's; the conversion to
// notes passes none, since the notes' own playback grooves them.
StepDecision decide_step(const model::StepSequencerData& pattern, std::uint64_t i, bool previous_played,
                         const StepSeed& seed, const model::GrooveTemplate& groove);

// What Pre and NotPre ask of step i: whether the step player counts the steps before it as
// played. A step silenced by its condition counts as not played, one that plays as played, and
// one left out otherwise (muted, velocity 0, its probability) leaves the answer of the step
// before it; the look goes back at most `pre_look_back` steps and counts the clip's start as
// played.
inline constexpr std::uint64_t pre_look_back = 64;
bool previous_step_played(const model::StepSequencerData& pattern, std::uint64_t i, const StepSeed& seed,
                          const model::GrooveTemplate& groove);

// Whether any step of the pattern has a Pre or NotPre condition (otherwise nothing asks the above).
bool looks_at_previous_steps(const model::StepSequencerData& pattern) noexcept;

// The four quarter steps of a roll: which of them sound, and their keys' offset in semitones.
struct RollHits {
    std::array<bool, 4> sounds{};
    std::array<int, 4> offset{};
};
RollHits roll_hits(std::uint8_t roll) noexcept;

}  // namespace plix::sequencing
