// The clocked random sources: Marbles, Markov, cellular automaton and granular cloud. Each
// keeps its own seeded generator, so a set seed repeats its sequence exactly.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"
#include "modulation/sources/random_voltage.hpp"

#include <numbers>

namespace plix::nodes {

using namespace plix::modulation;

namespace {
constexpr double kPi = std::numbers::pi;

float finish(float y, float depth, float& last_output) { return finish_output(y, depth, last_output); }
}  // namespace

// Marbles hands its whole step to the shared `shape_eval`, which works on this state in place.
// `restart` below must therefore put back each field that changes while it runs.
float MarblesState::tick(float sample_rate, double tempo_bpm) { return shape_eval(*this, sample_rate, tempo_bpm); }

// A set seed stands for its own sequence; seed 0 for the one construction drew.
void MarblesState::restart() {
    loop = {};
    phase = 0.0;
    position = 0;
    ticks = 0;
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    previous = 0.0f;
    // `init` drew this value from the shared generator and not from `rng`, so no seed could bring
    // it back; only the copy saved there can.
    current = start_current;
    last_output = 0.0f;
}

// Both levels go back to -1, which is what node 0 maps to in `tick`, so the output agrees with
// `node`. Clearing `locked` makes a lock that is still on capture again at the next step. With
// nothing generated yet, that capture is a loop of one step on node 0.
void MarkovState::restart() {
    history = {};
    loop = {};
    phase = 0.0;
    node = 0;
    history_pos = 0;
    generated = 0;
    loop_len = 1;
    loop_pos = 0;
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    previous = -1.0f;
    current = -1.0f;
    last_output = 0.0f;
    locked = false;
}

// One call advances one sample. The node changes only when the phase wraps; between wraps the call
// just glides and scales. On a wrap the node comes from one of three places: a loop captured now,
// the loop already held, or a new move of the walk.
float MarkovState::tick(float sample_rate, double tempo_bpm) {
    // The free-running rate passed in is exponential: 0.5 at `rate` 0, 4 at 0.5 and 32 at 1.
    phase += clock_rate(sync, division, tempo_bpm, std::exp2(6.0 * rate) * 0.5) / sample_rate;
    if (phase >= 1.0) {
        // Only the whole part is dropped, so the overshoot carries into the next step and the
        // clock does not drift. Several wraps within one call still make a single step.
        phase -= std::floor(phase);
        if (lock && !locked) {
            const auto t = static_cast<std::uint32_t>(std::round(7.0f * loop_length_param));
            // The loop cannot be longer than what has been generated. A parameter of 0.5 gives t =
            // 4 and asks for 5 steps, but after only 3 generated steps n is 3. The lower bound of
            // 1 keeps the loop from being empty.
            const std::uint32_t n = std::min({t + 1, std::max<std::uint32_t>(generated, 1), 8u});
            // `history_pos` is the next slot to write, so the newest n nodes start n slots behind
            // it. With position 2 and n = 3 this reads slots 7, 0 and 1, oldest first. Adding 8
            // keeps the unsigned subtraction from wrapping below zero.
            for (std::uint32_t k = 0; k < n; ++k) loop[k] = history[(history_pos + 8 - n + k) % 8];
            loop_len = n;
            locked = true;
            node = loop[0];
            // The capturing step already plays entry 0, so the next one goes on from entry 1.
            loop_pos = 1;
        } else {
            // With the lock off this clears the flag, so the next time it is switched on a fresh
            // loop is captured.
            locked = lock;
            if (!lock) {
                // Draws lie in [0, 1), so entropy 0 never jumps and entropy 1 jumps at each free
                // step. A jump takes a second draw and may land on the same node; otherwise the
                // walk moves up one node and wraps from 7 to 0.
                if (entropy > next_uniform(rng)) node = static_cast<std::uint32_t>(8.0f * next_uniform(rng)) % 8;
                else node = (node + 1) % 8;
                // The node is stored before mutation touches the level. A captured loop therefore
                // repeats its nodes, while mutation is drawn anew on each pass.
                history[history_pos] = static_cast<std::uint8_t>(node);
                history_pos = (history_pos + 1) % 8;
            } else {
                node = loop[loop_pos % std::max<std::uint32_t>(loop_len, 1)];
                ++loop_pos;
            }
        }
        ++generated;
        previous = current;
        // Eight nodes spread evenly over -1 to 1, 2/7 apart: node 0 gives -1, node 3 about -0.14,
        // node 7 gives 1.
        float value = -1.0f + 2.0f * static_cast<float>(node) / 7.0f;
        // A mutation mirrors the level or shifts it by one node's distance, held within the range.
        // Only the level changes, so the walk continues from the unmutated node. With mutation at
        // 0 no number is drawn, which leaves the seeded sequence to the walk alone.
        if (mutation > 0.001f && mutation > next_uniform(rng)) {
            if (next_uniform(rng) < 0.5f) value = -value;
            else value = std::clamp(value + (next_uniform(rng) < 0.5f ? -2.0f / 7.0f : 2.0f / 7.0f), -1.0f, 1.0f);
        }
        current = value;
    }
    float y = current;
    if (glide > 1e-4f) {
        // Half a cosine from 0 to 1 over the step, flat at both ends: phase 0.25 gives about 0.15
        // and phase 0.5 gives 0.5.
        const float shaped = static_cast<float>((1.0 - std::cos(kPi * phase)) * 0.5);
        y = (previous + (current - previous) * shaped) * glide + (1.0f - glide) * previous;
    }
    return finish(apply_polarity(y, polarity), depth, last_output);
}

// Gives 4 cells at width 0, 18 at 0.5 and 32 at 1. The lower bound keeps the modulo and the
// division by w - 1 in `tick` away from zero; the upper one matches the 32 cells a row is cleared
// to.
std::uint32_t CellularState::grid_width() const {
    return static_cast<std::uint32_t>(std::clamp(std::round(28.0f * width) + 4.0f, 4.0f, 32.0f));
}

// Starts a pattern over in row 0. A set seed also resets the generator, so the later random flips
// repeat along with the grid. Seed 0 lights the single cell w / 2, for example cell 9 of 18, and
// leaves the generator where it is.
void CellularState::init_grid() {
    for (auto& b : cells) b.fill(0);
    current = 0;
    const std::uint32_t w = grid_width();
    if (seed != 0) {
        rng = seed_hash(seed);
        for (std::uint32_t i = 0; i < w; ++i) cells[0][i] = static_cast<std::uint8_t>(xorshift32(rng) & 1u);
    } else {
        cells[0][w / 2] = 1;
    }
}

// A set seed draws its own grid again; seed 0 takes up the generator construction drew.
void CellularState::restart() {
    // This must come before `init_grid`, which replaces the generator when a seed is set; the
    // other way round the seeded state would be lost.
    rng = start_rng;
    init_grid();
    phase = 0.0;
    previous_beat = 0.0;
    last_output = 0.0f;
}

float CellularState::tick(float sample_rate, double tempo_bpm, double beat_position) {
    // Bars are counted as four beats here. Moving from beat 3.9 to 4.1 raises the bar number from
    // 0 to 1 and rebuilds the grid; a jump backwards does not.
    if (reseed_per_bar && std::floor(previous_beat / 4.0) < std::floor(beat_position / 4.0)) init_grid();
    previous_beat = beat_position;
    const std::uint32_t w = grid_width();
    phase += clock_rate(sync, division, tempo_bpm, std::exp2(6.0 * rate) * 0.5) / sample_rate;
    if (phase >= 1.0) {
        phase -= std::floor(phase);
        const auto& old = cells[current];
        // The new row goes into the other buffer because each cell needs its neighbours' old
        // values.
        auto& next = cells[current ^ 1u];
        for (std::uint32_t i = 0; i < w; ++i) {
            // The row is a ring: cell 0 has the last cell as its left neighbour. Adding w before
            // subtracting 1 keeps the unsigned index from wrapping.
            const unsigned left = old[(i + w - 1) % w], centre = old[i], right = old[(i + 1) % w];
            // The three cells form a number from 0 to 7 that picks one bit of the rule. Under rule
            // 30, the neighbourhood 1,0,0 is index 4 and gives a live cell, while 1,1,1 is index 7
            // and gives a dead one.
            next[i] = static_cast<std::uint8_t>((rule >> (4 * left + 2 * centre + right)) & 1u);
        }
        for (std::uint32_t i = w; i < 32; ++i) next[i] = 0;
        current ^= 1u;
        if (flip > 0.001f && flip > next_uniform(rng)) {
            const auto c = static_cast<std::uint32_t>(static_cast<float>(w) * next_uniform(rng)) % w;
            // `next` still names the row just written, which is now the current one, so the flip
            // shows in this call's output and feeds the next generation.
            next[c] ^= 1u;
        }
    }
    const auto& g = cells[current];
    float v = 0.0f;
    std::uint32_t live = 0;
    double mass = 0.0, weighted = 0.0;
    for (std::uint32_t i = 0; i < w; ++i) {
        live += g[i];
        mass += static_cast<double>(i) * g[i];
        weighted += static_cast<double>(i + 1) * g[i];
    }
    // All three readings lie in 0 to 1. With w = 4 and cells 1 and 3 live, the density is 0.5, the
    // centre of mass 4 / 2 / 3 = 0.67, and the position-weighted sum 6 / 10 = 0.6. An empty grid
    // has no centre and reads as the middle.
    switch (output) {
        case 1: v = live == 0 ? 0.5f : static_cast<float>(mass / live / (w - 1)); break;
        case 2: v = static_cast<float>(weighted / std::max<double>(w * (w + 1) / 2.0, 1.0)); break;
        default: v = static_cast<float>(live) / static_cast<float>(w); break;
    }
    // The reading is 0 to 1 rather than -1 to 1, so `apply_polarity` would not fit: bipolar
    // stretches it and negative mirrors it, turning a full grid into -1.
    v = polarity == 0 ? 2.0f * v - 1.0f : polarity == 1 ? v : -v;
    return finish(v, depth, last_output);
}

void GranularState::restart() {
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    phase = 0.0;
    active.fill(false);
    age.fill(0.0f);
    length.fill(0.0f);
    amplitude.fill(0.0f);
    sign.fill(1.0f);
    last_output = 0.0f;
}

float GranularState::tick(float sample_rate, double tempo_bpm) {
    // Grain starts run from 0.5 at `rate` 0 to about 42 at 1 when not synced.
    phase += clock_rate(sync, division, tempo_bpm, std::exp2(6.4 * rate) * 0.5) / sample_rate;
    if (phase >= 1.0) {
        phase -= std::floor(phase);
        // A clock step starts at most one grain, in the first free slot. If all slots are busy the
        // step passes without a grain and without drawing any numbers.
        for (std::size_t g = 0; g < active.size(); ++g) {
            if (active[g]) continue;
            // All three are drawn whatever the jitter settings, so turning a jitter knob does not
            // shift the seeded sequence.
            const float u1 = next_uniform(rng), u2 = next_uniform(rng), u3 = next_uniform(rng);
            // The base length is 5 ms at 0, 50 ms at 0.5 and 500 ms at 1. With 50 ms, jitter 0.5
            // and u1 = 0.75 the factor is 1.25, giving 62.5 ms or 3000 samples at 48 kHz.
            const float ms = std::clamp(((2.0f * u1 - 1.0f) * duration_jitter + 1.0f) * 5.0f * std::pow(100.0f, grain_length),
                                        2.5f, 750.0f);
            length[g] = sample_rate * ms * 0.001f;
            amplitude[g] = std::max(1.0f - u2 * amplitude_jitter, 0.0f);
            sign[g] = u3 < 0.5f ? -1.0f : 1.0f;
            age[g] = 0.0f;
            active[g] = true;
            break;
        }
    }
    float sum = 0.0f;
    // Keeping the peak off both ends keeps the two divisions in the envelope away from zero.
    const float a = std::clamp(shape, 0.05f, 0.95f);
    for (std::size_t g = 0; g < active.size(); ++g) {
        if (!active[g]) continue;
        age[g] += 1.0f;
        const float p = age[g] / std::max(length[g], 1.0f);
        // A finished grain adds nothing and frees its slot for a later clock step.
        if (p >= 1.0f) {
            active[g] = false;
            continue;
        }
        // A triangle with its peak at a. For a = 0.25, p = 0.625 is halfway down and gives 0.5.
        const float env = p < a ? p / a : std::max(1.0f - (p - a) / (1.0f - a), 0.0f);
        sum += env * amplitude[g] * sign[g];
    }
    // Four grains at full level and of the same sign reach 1; anything beyond is clipped.
    const float y = std::clamp(sum * 0.25f, -1.0f, 1.0f);
    return finish(apply_polarity(y, polarity), depth, last_output);
}

}  // namespace plix::nodes

namespace plix::modulation::kinds {

void init(MarblesState& s) {
    s.rng = clock_seed(0xCAFEDEADu, 0x94136413u);
    // `tick` advances `rng`, so the starting state is kept apart for `restart` with seed 0.
    s.start_rng = s.rng;
    s.current = shared_uniform();
    s.start_current = s.current;
}

// Continuous values are held to 0..1 with not-a-number read as 0, switches turn on at 0.5, and
// choices arrive as plain numbers that are truncated and capped. Unknown indices are ignored.
void set(MarblesState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rate = clamp01(v); break;
        case 1: s.bias = clamp01(v); break;
        case 2: s.spread = clamp01(v); break;
        case 3: s.smooth = clamp01(v); break;
        case 4: s.depth = clamp01(v); break;
        case 5: s.rate_range = to_choice(v, 2); break;
        case 6: s.sync = v >= 0.5f; break;
        case 7: s.division = to_division(v); break;
        case 8: s.deja_vu = clamp01(v); break;
        // Maps 0..1 to 1..16 steps: 0.5 gives round(7.5) + 1 = 9. `get` returns (9 - 1) / 15 =
        // 0.533, which sets 9 again.
        case 9: s.loop_length = static_cast<std::uint8_t>(std::clamp(std::round(15.0f * clamp01(v)) + 1.0f, 1.0f, 16.0f)); break;
        // Acts only when the seed changes and leaves `start_rng` alone. Going back to seed 0
        // therefore draws a new state from the clock now, while a later `restart` returns to the
        // first one.
        case 10: reseed(s.seed, s.rng, v, 0xCAFEDEADu, 0x94136413u); break;
        case 11: s.polarity = to_choice(v, 2); break;
        case 12: s.jitter = clamp01(v); break;
        default: break;
    }
}

float get(const MarblesState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rate;
        case 1: return s.bias;
        case 2: return s.spread;
        case 3: return s.smooth;
        case 4: return s.depth;
        case 5: return s.rate_range;
        case 6: return s.sync ? 1.0f : 0.0f;
        case 7: return static_cast<float>(s.division);
        case 8: return s.deja_vu;
        case 9: return static_cast<float>(s.loop_length - 1) / 15.0f;
        case 10: return s.seed;
        case 11: return s.polarity;
        case 12: return s.jitter;
        default: return 0.0f;
    }
}

void init(MarkovState& s) {
    s.rng = clock_seed(0x9A3C2D1Eu, 0xC4D197A0u);
    s.start_rng = s.rng;
}

void set(MarkovState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rate = clamp01(v); break;
        case 1: s.sync = v >= 0.5f; break;
        case 2: s.division = to_division(v); break;
        case 3: s.entropy = clamp01(v); break;
        case 4: s.lock = v >= 0.5f; break;
        // Read only when a loop is captured, so a change while locked is heard after the lock is
        // released and set again.
        case 5: s.loop_length_param = clamp01(v); break;
        case 6: s.mutation = clamp01(v); break;
        case 7: s.glide = clamp01(v); break;
        case 8: s.depth = clamp01(v); break;
        case 9: s.polarity = to_choice(v, 2); break;
        case 10: reseed(s.seed, s.rng, v, 0x9A3C2D1Eu, 0xC4D197A0u); break;
        default: break;
    }
}

float get(const MarkovState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rate;
        case 1: return s.sync ? 1.0f : 0.0f;
        case 2: return static_cast<float>(s.division);
        case 3: return s.entropy;
        case 4: return s.lock ? 1.0f : 0.0f;
        case 5: return s.loop_length_param;
        case 6: return s.mutation;
        case 7: return s.glide;
        case 8: return s.depth;
        case 9: return s.polarity;
        case 10: return s.seed;
        default: return 0.0f;
    }
}

void init(CellularState& s) {
    s.rng = clock_seed(0x4C454C4Cu, 0x12A8F6F2u);
    s.start_rng = s.rng;
    // The first grid has to exist before `tick` runs; it needs `rng` set first, since a seed of 0
    // leaves that state in place for the flips.
    s.init_grid();
}

void set(CellularState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rule = to_byte(v); break;
        case 1: s.rate = clamp01(v); break;
        case 2: s.sync = v >= 0.5f; break;
        case 3: s.division = to_division(v); break;
        case 4: {
            const float w = clamp01(v);
            // Sending the same width again must not restart the pattern. A real change rebuilds it
            // even when the cell count stays the same, as from 0.50 to 0.51, both 18 cells.
            const bool changed = std::fabs(w - s.width) > 1e-6f;
            s.width = w;
            if (changed) s.init_grid();
            break;
        }
        case 5: s.flip = clamp01(v); break;
        case 6: s.output = to_choice(v, 2); break;
        case 7: s.reseed_per_bar = v >= 0.5f; break;
        case 8: {
            // `init_grid` hashes the seed itself, so `reseed` is not needed. Changing to 0 keeps
            // the generator running instead of asking the clock.
            const std::uint8_t seed = to_byte(v);
            if (seed == s.seed) break;
            s.seed = seed;
            s.init_grid();
            break;
        }
        case 9: s.depth = clamp01(v); break;
        case 10: s.polarity = to_choice(v, 2); break;
        default: break;
    }
}

float get(const CellularState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rule;
        case 1: return s.rate;
        case 2: return s.sync ? 1.0f : 0.0f;
        case 3: return static_cast<float>(s.division);
        case 4: return s.width;
        case 5: return s.flip;
        case 6: return s.output;
        case 7: return s.reseed_per_bar ? 1.0f : 0.0f;
        case 8: return s.seed;
        case 9: return s.depth;
        case 10: return s.polarity;
        default: return 0.0f;
    }
}

void init(GranularState& s) {
    s.rng = clock_seed(0x67726169u, 0x399FDBD7u);
    s.start_rng = s.rng;
}

void set(GranularState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rate = clamp01(v); break;
        case 1: s.sync = v >= 0.5f; break;
        case 2: s.division = to_division(v); break;
        // Length and both jitters are read when a grain starts, so sounding grains keep theirs;
        // `shape` is read on each call and bends them at once.
        case 3: s.grain_length = clamp01(v); break;
        case 4: s.duration_jitter = clamp01(v); break;
        case 5: s.amplitude_jitter = clamp01(v); break;
        case 6: s.shape = clamp01(v); break;
        case 7: s.depth = clamp01(v); break;
        case 8: s.polarity = to_choice(v, 2); break;
        case 9: reseed(s.seed, s.rng, v, 0x67726169u, 0x399FDBD7u); break;
        default: break;
    }
}

float get(const GranularState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rate;
        case 1: return s.sync ? 1.0f : 0.0f;
        case 2: return static_cast<float>(s.division);
        case 3: return s.grain_length;
        case 4: return s.duration_jitter;
        case 5: return s.amplitude_jitter;
        case 6: return s.shape;
        case 7: return s.depth;
        case 8: return s.polarity;
        case 9: return s.seed;
        default: return 0.0f;
    }
}

}  // namespace plix::modulation::kinds
