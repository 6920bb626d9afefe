/*
 * Draws new values for the lanes of a step pattern, either for one lane from a given seed or by
 * itself as the position passes whole loops. The lane functions turn percentages into a value
 * range and overwrite the loop's steps that a step filter lets through. randomize_lane picks the
 * range by lane number and takes all its draws from one generator. run_auto_randomize counts the
 * loops each configured lane has passed and, once enough have gone by, calls randomize_lane with a
 * seed made from the lane's generation counter.
 */
#include "model/step_pattern_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace plix::model {
namespace {

// Which steps of a loop a randomization touches: every m-th step, at offset o within each group.
struct StepFilter {
    std::uint32_t every = 1;
    std::uint32_t offset = 0;

    // An interval of 0 or 1 lets every step through. For a larger one the offset is held to the
    // group's last step, a remainder that can occur: interval 4 with offset 7 acts as offset 3.
    StepFilter(std::uint8_t step_interval, std::uint8_t step_offset) noexcept
        : every(step_interval >= 2 ? step_interval : 1),
          offset(std::min<std::uint32_t>(step_offset, (step_interval >= 2 ? step_interval : 1) - 1)) {}

    // Counts from the loop start, not from step 0: with a loop starting at 2, interval 4 and
    // offset 1, steps 3, 7 and 11 pass. A step below loop_start would wrap the unsigned
    // difference.
    bool passes(std::uint32_t step, std::uint32_t loop_start) const noexcept {
        return every == 1 || (step - loop_start) % every == offset;
    }
};

// Holds for a loop of at least one step that lies wholly inside the stored steps; the value loops
// index without any other bounds check.
template <class T>
bool loop_fits(const SequencerLane<T>& lane) noexcept {
    return lane.steps.size() >= lane.loop_end && lane.loop_start < lane.loop_end;
}

// pct (at most 100) percent of span, plus base, rounded half away from zero, kept within lo..hi.
int percent_point(int base, int span, std::uint8_t pct, int lo, int hi) noexcept {
    const double p = std::min<int>(pct, 100) / 100.0;
    const double v = std::round(base + p * span);
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

template <class T>
void randomize_int_lane(SequencerLane<T>& lane, int lo, int hi, const StepFilter& filter,
                        PatternRng& rng) noexcept {
    if (hi < lo) hi = lo;
    for (std::uint32_t i = lane.loop_start; i < lane.loop_end; ++i) {
        if (!filter.passes(i, lane.loop_start)) continue;
        // A single possible value takes no draw, so the generator is left where it was for
        // whatever is drawn after this lane.
        if (hi <= lo) {
            lane.steps[i] = static_cast<T>(lo);
        } else {
            lane.steps[i] = static_cast<T>(lo + static_cast<int>(rng.below_u32(static_cast<std::uint64_t>(hi - lo + 1))));
        }
    }
}

// Whole loops before the position: 16 quarter-beat steps last 4 beats, so beat 9 gives 2. A loop
// of 0 steps is measured as 1 step.
std::uint64_t cycle_index(double position, std::uint32_t loop_steps, double step_beats) noexcept {
    const double period = static_cast<double>(loop_steps == 0 ? 1 : loop_steps) * step_beats;
    const double x = std::floor(position / period);
    if (!(x >= 0.0)) return 0;  // negative or NaN
    // Converting a double of 2^64 or more to the integer would be undefined, so a huge or infinite
    // quotient saturates.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

void randomize_u8_lane(SequencerLane<std::uint8_t>& lane, std::uint8_t top, std::uint8_t range_min_pct,
                       std::uint8_t range_max_pct, std::uint8_t step_interval, std::uint8_t step_offset,
                       PatternRng& rng) noexcept {
    if (!loop_fits(lane)) return;
    const int lo = percent_point(0, top, range_min_pct, 0, 255);
    // A maximum below the minimum is raised to it: 80 to 20 percent of 127 writes 102 to each step
    // the filter passes.
    const int hi = std::max(lo, percent_point(0, top, range_max_pct, 0, 255));
    randomize_int_lane(lane, lo, hi, StepFilter(step_interval, step_offset), rng);
}

void randomize_i8_lane(SequencerLane<std::int8_t>& lane, std::int8_t bottom, std::int8_t top,
                       std::uint8_t range_min_pct, std::uint8_t range_max_pct, std::uint8_t step_interval,
                       std::uint8_t step_offset, PatternRng& rng) noexcept {
    if (!loop_fits(lane)) return;
    const int span = top - bottom;
    const int lo = percent_point(bottom, span, range_min_pct, -128, 127);
    const int hi = std::max(lo, percent_point(bottom, span, range_max_pct, -128, 127));
    randomize_int_lane(lane, lo, hi, StepFilter(step_interval, step_offset), rng);
}

void randomize_f32_lane(SequencerLane<float>& lane, std::uint8_t range_min_pct, std::uint8_t range_max_pct,
                        std::uint8_t step_interval, std::uint8_t step_offset, PatternRng& rng, float top) noexcept {
    if (!loop_fits(lane)) return;
    const float lo = static_cast<float>(std::min<int>(range_min_pct, 100)) / 100.0f * top;
    // The span is signed. With top 4, 25 to 75 percent gives lo 1 and span 2; 75 to 25 gives lo 3
    // and span -2, so the draws run down from 3 towards 1.
    const float span = static_cast<float>(std::min<int>(range_max_pct, 100)) / 100.0f * top - lo;
    const StepFilter filter(step_interval, step_offset);
    const bool flat = std::fabs(span) < std::numeric_limits<float>::epsilon();
    for (std::uint32_t i = lane.loop_start; i < lane.loop_end; ++i) {
        if (!filter.passes(i, lane.loop_start)) continue;
        lane.steps[i] = flat ? lo : lo + rng.next_f32() * span;
    }
}

std::uint64_t auto_randomize_seed(std::uint64_t generation, std::uint64_t lane) noexcept {
    return splitmix64_mix(generation * 0x517cc1b727220a95ull + lane);
}

// The longest loop, not the point where all loops line up again: loops of 16 and 12 steps give 16.
// When every loop is empty the answer is 16 rather than 0.
std::uint32_t StepSequencerData::cycle_length_steps() const noexcept {
    std::uint32_t longest = 0;
    const std::uint32_t lengths[] = {
        pitch.loop_length(),        velocity.loop_length(),         gate.loop_length(),
        probability.loop_length(),  performance_octave.loop_length(), performance_bend.loop_length(),
        performance_chord.loop_length(), performance_roll.loop_length(), performance_random.loop_length(),
        modulation.loop_length(),   conditions.loop_length(),       nudge.loop_length(),
        slide.loop_length(),        ratchet.loop_length(),          accent.loop_length(),
        note_length.loop_length(),
    };
    for (std::uint32_t l : lengths) longest = std::max(longest, l);
    for (const auto& target : modulation_targets) longest = std::max(longest, target.lane.loop_length());
    return longest == 0 ? 16 : longest;
}

namespace {

// The active target's lane, or the pattern's own modulation lane when the index points past the
// targets. Measuring and randomizing both go through here, so the loop that is counted belongs to
// the lane that is rewritten.
SequencerLane<std::uint8_t>& lane9(StepSequencerData& d) noexcept {
    if (d.active_modulation_target_index < d.modulation_targets.size())
        return d.modulation_targets[d.active_modulation_target_index].lane;
    return d.modulation;
}

// Loop length that measures a lane's cycles; lanes without a randomizer use the whole pattern's.
std::uint32_t measured_loop_length(StepSequencerData& d, std::uint64_t lane) noexcept {
    switch (lane) {
        case lane_index::pitch: return d.pitch.loop_length();
        case lane_index::velocity: return d.velocity.loop_length();
        case lane_index::gate: return d.gate.loop_length();
        case lane_index::probability: return d.probability.loop_length();
        case lane_index::performance_octave: return d.performance_octave.loop_length();
        case lane_index::performance_bend: return d.performance_bend.loop_length();
        case lane_index::performance_chord: return d.performance_chord.loop_length();
        case lane_index::performance_roll: return d.performance_roll.loop_length();
        case lane_index::performance_random: return d.performance_random.loop_length();
        case lane_index::modulation: return lane9(d).loop_length();
        case lane_index::nudge: return d.nudge.loop_length();
        case lane_index::slide: return d.slide.loop_length();
        case lane_index::accent: return d.accent.loop_length();
        case lane_index::note_length: return d.note_length.loop_length();
        default: return d.cycle_length_steps();
    }
}

}  // namespace

void StepSequencerData::randomize_lane(std::uint64_t lane, std::uint8_t range_min_pct, std::uint8_t range_max_pct,
                                       std::uint8_t mute_density, std::uint8_t step_interval,
                                       std::uint8_t step_offset, std::uint64_t seed) noexcept {
    PatternRng rng{seed};
    const std::uint8_t lo = range_min_pct, hi = range_max_pct, si = step_interval, so = step_offset;
    switch (lane) {
        case lane_index::pitch: randomize_u8_lane(pitch, 127, lo, hi, si, so, rng); break;
        case lane_index::velocity: {
            randomize_u8_lane(velocity, 127, lo, hi, si, so, rng);
            const StepFilter filter(si, so);
            // Mutes are drawn after the values, from the same generator and over the velocity
            // loop. Each step the filter passes is set either way: density 0 clears its mute, 30
            // mutes it about 30 times in 100 and 100 mutes it for certain.
            const std::uint32_t density = std::min<std::uint32_t>(mute_density, 100);
            const std::uint64_t end = std::min<std::uint64_t>(velocity.loop_end, muted.size());
            for (std::uint64_t i = velocity.loop_start; i < end; ++i) {
                if (!filter.passes(static_cast<std::uint32_t>(i), velocity.loop_start)) continue;
                muted[i] = rng.below_u32(100) < density;
            }
            break;
        }
        case lane_index::gate: randomize_f32_lane(gate, lo, hi, si, so, rng, 1.0f); break;
        case lane_index::probability: randomize_u8_lane(probability, 100, lo, hi, si, so, rng); break;
        case lane_index::performance_octave: randomize_i8_lane(performance_octave, -2, 2, lo, hi, si, so, rng); break;
        case lane_index::performance_bend: randomize_u8_lane(performance_bend, 19, lo, hi, si, so, rng); break;
        case lane_index::performance_chord: randomize_u8_lane(performance_chord, 11, lo, hi, si, so, rng); break;
        case lane_index::performance_roll: randomize_u8_lane(performance_roll, 17, lo, hi, si, so, rng); break;
        case lane_index::performance_random: randomize_u8_lane(performance_random, 100, lo, hi, si, so, rng); break;
        case lane_index::modulation: randomize_u8_lane(lane9(*this), 127, lo, hi, si, so, rng); break;
        case lane_index::nudge: randomize_i8_lane(nudge, -50, 50, lo, hi, si, so, rng); break;
        case lane_index::slide: randomize_u8_lane(slide, 127, lo, hi, si, so, rng); break;
        case lane_index::accent: {
            if (!loop_fits(accent)) break;
            // An accent is on or off, so the range serves as one chance, its midpoint: 20 to 60
            // percent accents a step about 40 times in 100.
            const std::uint32_t chance = std::min<std::uint32_t>((static_cast<std::uint32_t>(lo) + hi) / 2, 100);
            const StepFilter filter(si, so);
            for (std::uint32_t i = accent.loop_start; i < accent.loop_end; ++i) {
                if (!filter.passes(i, accent.loop_start)) continue;
                accent.steps[i] = rng.below_u32(100) < chance;
            }
            break;
        }
        case lane_index::note_length: randomize_f32_lane(note_length, lo, hi, si, so, rng, 4.0f); break;
        default: break;  // conditions, ratchet and unknown lanes keep their values
    }
}

bool StepSequencerData::run_auto_randomize(double position_beats, double step_beats) {
    struct Pending {
        std::uint64_t lane;
        const LaneAutoRandomizeConfig* config;
    };
    // Fixed storage needs no allocation; enabled lanes past the sixteenth are left out. The config
    // pointers stay good because randomize_lane does not touch auto_randomize.
    std::array<Pending, 16> pending{};
    std::size_t count = 0;
    for (const auto& [lane, config] : auto_randomize) {
        if (count == pending.size()) break;
        if (config.enabled && config.cycle_count > 0.0f) pending[count++] = {lane, &config};
    }
    if (count == 0) return false;

    bool changed = false;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint64_t lane = pending[n].lane;
        const LaneAutoRandomizeConfig& config = *pending[n].config;
        const std::uint32_t loop_steps = measured_loop_length(*this, lane);
        // The states are inserted where the pattern is prepared (ensure_state_entries): a lane
        // without one waits, since inserting here would allocate on the audio thread.
        const auto found = auto_randomize_state.find(lane);
        if (found == auto_randomize_state.end()) continue;
        AutoRandomizeState& state = found->second;
        const std::uint64_t c = cycle_index(position_beats, loop_steps, step_beats);
        // The first sight of a lane only notes its cycle, so starting in the middle of a song does
        // not count the loops before it.
        if (!state.initialised) {
            state.initialised = true;
            state.last_cycle = c;
            continue;
        }
        if (c == state.last_cycle) continue;
        // A jump backwards counts by its distance too. Taking the smaller from the larger keeps
        // the unsigned difference from wrapping.
        state.passes += static_cast<double>(c > state.last_cycle ? c - state.last_cycle : state.last_cycle - c);
        state.last_cycle = c;
        const double period = static_cast<double>(config.cycle_count);
        if (state.passes < period) continue;
        std::uint64_t k = 0;
        // Each full period is one generation and the remainder is kept. With cycle_count 2, a jump
        // from cycle 3 to 8 adds 5 passes: two generations and 1 pass left, the same count as
        // visiting each cycle, though the lane is rewritten once. At most 64 periods are taken in
        // one call; the rest wait for the next cycle change.
        while (k < 64 && state.passes >= period) {
            state.passes -= period;
            ++k;
        }
        if (state.passes < 0.0) state.passes = 0.0;
        state.generation += k;
        const std::uint8_t interval = config.step_interval == 0 ? 1 : config.step_interval;
        randomize_lane(lane, config.range_min_pct, config.range_max_pct, config.mute_density, interval,
                       config.step_offset, auto_randomize_seed(state.generation, lane));
        changed = true;
    }
    return changed;
}

}  // namespace plix::model
