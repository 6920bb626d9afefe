#pragma once
// What one step of an Euclidean channel plays: its hit in the (modulated, morphed) rhythm, its
// condition and probability, swing, nudge and humanize, key, velocity, gate and ratchet. The
// session's playback asks it for every step of a buffer, and so does the conversion of an
// Euclidean clip into plain notes, so that the notes are the ones a launch with the same seed
// plays. Every draw comes from the step's own generator, so a step decides the same whichever
// buffer looks at it. Allocation-free: the audio thread calls it.

#include "base/random.hpp"
#include "model/euclidean.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix::euclidean {

inline constexpr std::size_t channel_count = 8;
inline constexpr std::size_t lfo_count = 4;
inline constexpr std::size_t mod_param_count = 8;  // every modulation target but MorphPos

// The reproducible random value of LFO `lfo` for cycle `cycle`, in [-1, 1).
float lfo_random(std::uint64_t lfo, std::int64_t cycle) noexcept;

// Value of LFO number `index` at clip beat `beat` (its step's start).
double lfo_value(const model::EuclideanLfo& lfo, std::uint64_t index, double beat) noexcept;

// The modulation matrix summed per channel, LFO and target; built once per pass over a clip.
struct Routing {
    std::array<std::array<std::array<double, mod_param_count>, lfo_count>, channel_count> amount{};
    std::array<std::array<double, lfo_count>, channel_count> morph{};
    std::array<bool, lfo_count> used{};
    std::array<bool, channel_count> routed{};
    std::array<bool, channel_count> morph_routed{};

    explicit Routing(const model::EuclideanSequencerData& data) noexcept;
};

// Where a step's draws come from: the seed a launch plays with and the track it plays on.
struct StepSeed {
    std::uint64_t seed = 0;
    std::uint64_t track = 0;
};

struct StepPlay {
    bool hit = false;    // the channel's rhythm has a hit at this step
    bool plays = false;  // and its condition and probability let it sound
    double time = 0.0;   // clip beats: swing, humanize and nudge applied, never before 0
    double step_length = 0.25;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    double gate = 0.25;      // in steps; a tie or slide reaches the next hit
    std::uint32_t ratchet = 1;  // hits within the step (1: a single note)
    std::uint8_t velocity_curve = 0;
    // The step's generator after its decision: a ratchet's random velocities draw on from it.
    WyRand rng{0};
};

// Whether the channel takes part at all: neither muted nor left out by another channel's solo.
// Only a channel that has steps and hits holds the others out by its solo.
bool channel_takes_part(const model::EuclideanSequencerData& data, std::size_t channel) noexcept;

// Whether any step of the channel has a Pre or NotPre condition (otherwise nothing asks what the
// step before played).
bool looks_at_previous_steps(const model::EuclideanChannelState& channel) noexcept;

// Step `n` of `channel` counted from the clip's start, given whether the channel's last hit
// before it played. A step that is a hit but does not play answers "not played" to the next
// hit; steps that are no hit leave the answer as it was.
StepPlay decide_step(const model::EuclideanSequencerData& data, const Routing& routing, std::size_t channel,
                     std::uint64_t n, bool previous_played, const StepSeed& seed) noexcept;

// How far before a window a walk that carries "previous played" starts, in steps.
inline constexpr std::uint64_t pre_look_back = 64;

}  // namespace plix::euclidean
