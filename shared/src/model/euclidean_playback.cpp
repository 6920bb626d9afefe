/*
 * Decides for one channel and one running step number whether a note sounds, and with what time,
 * key, velocity, gate and ratchet. A Routing is built from the modulation matrix first;
 * decide_step then reads the LFOs at the step's beat, forms the effective rhythm, tests hit,
 * condition and probability, and only after that fills in the note. Its generator is seeded from
 * seed, channel and step number, so draws do not depend on the order in which steps are asked for;
 * only previous_played carries history. Mute and solo are answered separately by
 * channel_takes_part.
 */
#include "model/euclidean_playback.hpp"

#include "model/euclidean_rhythm.hpp"
#include "model/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace plix::euclidean {

namespace {

using model::EuclideanModTarget;

// Summed amounts no larger than this count as unrouted, so slots that cancel each other out leave
// the channel unmodulated.
constexpr double routing_floor = 0.000001;

// Sum over the LFOs of value times routed amount for one channel at one beat. Morph has its own
// member, so of() is not meant for MorphPos.
struct Modulation {
    std::array<double, mod_param_count> value{};  // by target
    double morph = 0.0;
    double of(EuclideanModTarget t) const { return value[static_cast<std::size_t>(t)]; }
};

// Stored lanes may be shorter than the rhythm; a step past the end reads the fallback instead of
// running off the vector.
template <class T>
T lane(const std::vector<T>& v, std::uint64_t k, T fallback = T{}) {
    return k < v.size() ? static_cast<T>(v[static_cast<std::size_t>(k)]) : fallback;
}

struct Shape {
    std::uint64_t steps = 0, pulses = 0, offset = 0;
};

// The channel's own pattern, or the banks it morphs between.
Shape morphed(const model::EuclideanChannelState& ch, bool morph_routed, double morph_mod) {
    Shape own{ch.steps, ch.pulses, ch.offset};
    if (!morph_routed) return own;
    // Position 0 to 3 runs across the four banks. With morph_pos 1 and modulation 0.25, m is 1.75:
    // banks 1 and 2 at f = 0.75, so 16 and 12 steps mix to 13.
    const double m = std::clamp(3.0 * morph_mod + static_cast<double>(ch.morph_pos), 0.0, 3.0);
    const auto base = static_cast<std::size_t>(std::floor(m));
    const std::size_t i = std::min<std::size_t>(base, 3);
    // At m = 3 both indices are 3 and f is 0, which gives the last bank without reading past the
    // array.
    const std::size_t j = std::min<std::size_t>(base, 2) + 1;
    const auto& a = ch.pattern_banks[i];
    const auto& b = ch.pattern_banks[j];
    // An empty bank has nothing to mix with, so the filled neighbour is used unblended.
    if (!a && !b) return own;
    if (!a) return Shape{b->steps, b->pulses, b->offset};
    if (!b) return Shape{a->steps, a->pulses, a->offset};
    const double f = m - static_cast<double>(i);
    auto mix = [&](double x, double y) { return std::round(y * f + x * (1.0 - f)); };
    Shape s;
    s.steps = static_cast<std::uint64_t>(
        std::clamp(mix(static_cast<double>(a->steps), static_cast<double>(b->steps)), 1.0, 64.0));
    s.pulses = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max(mix(static_cast<double>(a->pulses), static_cast<double>(b->pulses)), 0.0)),
        s.steps);
    s.offset = static_cast<std::uint64_t>(std::max(mix(static_cast<double>(a->offset), static_cast<double>(b->offset)), 0.0));
    return s;
}

bool condition_passes(const model::StepCondition& c, std::uint64_t iteration, bool previous_played, WyRand& rng) {
    using K = model::StepCondition::Kind;
    // No fill state reaches this function, so Fill never passes and NotFill always does. Coin
    // takes a draw from the step's generator, which shifts the draws that follow it.
    switch (c.kind) {
        case K::Always:
        case K::NotFill: return true;
        // The numerator counts from 1: 3 of 4 passes on iterations 2, 6, 10. The zero test comes
        // first to avoid a modulo by zero.
        case K::Iteration: return c.denominator == 0 || c.numerator == iteration % c.denominator + 1;
        case K::Pre: return previous_played;
        case K::NotPre: return !previous_played;
        case K::Fill: return false;
        case K::Coin: return (rng.next_u32() & 1u) == 0;
        case K::First: return iteration == 0;
        case K::NotFirst: return iteration >= 1;
    }
    return true;
}

// Steps to the next hit of the pattern after step k, wrapping; 1 when there is none.
double distance_to_next_hit(const ChannelShape& own, model::PatternOp op, const ChannelShape& src, std::uint64_t k) {
    for (std::uint64_t j = 1; j <= own.steps; ++j)
        if (is_hit(own, op, src, (k + j) % own.steps)) return static_cast<double>(j);
    return 1.0;
}

// The channel index is below 8 and fits in the low byte, so track and channel do not overlap.
std::uint64_t channel_identity(const StepSeed& seed, std::size_t channel) {
    return (seed.track << 8) | channel;
}

// The step's own generator: a stream apart from the timing jitter's, from the same seed.
WyRand step_generator(const StepSeed& seed, std::size_t channel, std::uint64_t n) {
    return WyRand(seed.seed ^ splitmix64_mix(splitmix64_mix(channel_identity(seed, channel) ^ 0x3c6ef372fe94f82bull) + n));
}

bool sounding(const model::EuclideanChannelState& ch) { return ch.steps != 0 && ch.pulses != 0; }

}  // namespace

// Depends on LFO index and cycle alone, so a cycle yields the same value whenever it is asked for.
// Placing 23 random bits under the exponent of 1.0 gives a float in [1, 2), which is then
// stretched to [-1, 1).
float lfo_random(std::uint64_t lfo, std::int64_t cycle) noexcept {
    const std::uint64_t h = (lfo + 0x5555555555555555ull) ^ static_cast<std::uint64_t>(cycle);
    WyRand r(h);
    const auto low = static_cast<std::uint32_t>(r.next_u64());
    const float f = std::bit_cast<float>((low >> 9) | 0x3f800000u);
    return (f - 1.0f) * 2.0f - 1.0f;
}

double lfo_value(const model::EuclideanLfo& lfo, std::uint64_t index, double beat) noexcept {
    // With the flag set, the LFO time wraps every four beats.
    const double t = lfo.retrigger_on_play ? std::fmod(beat, 4.0) : beat;
    // Written as a negated comparison so that a NaN rate is rejected along with zero and negative
    // ones before the division.
    if (!(lfo.rate_beats > 0.001f)) return 0.0;
    const double x = static_cast<double>(lfo.phase_offset) + t / static_cast<double>(lfo.rate_beats);
    double phase = std::fmod(x, 1.0);
    // fmod keeps the sign of x, so a negative phase offset needs lifting into the cycle; -0.25
    // becomes 0.75, matching the floor taken for the cycle number.
    if (phase < 0.0) phase += 1.0;
    const auto cycle = static_cast<std::int64_t>(std::floor(x));
    using S = model::LfoShape;
    switch (lfo.shape) {
        case S::Sine: return std::sin(2.0 * std::numbers::pi * phase);
        case S::Triangle:
            if (phase < 0.25) return 4.0 * phase;
            if (phase < 0.75) return 1.0 - 4.0 * (phase - 0.25);
            return 4.0 * (phase - 0.75) - 1.0;
        case S::Saw: return 1.0 - 2.0 * phase;
        case S::Square: return phase < 0.5 ? 1.0 : -1.0;
        case S::SampleAndHold: return lfo_random(index, cycle);
        case S::SmoothRandom: {
            // Cosine ease from this cycle's random value to the next one's. The next cycle starts
            // from that same value, so the curve has no jump.
            const double w = (1.0 - std::cos(std::numbers::pi * phase)) / 2.0;
            return (1.0 - w) * lfo_random(index, cycle) + w * lfo_random(index, cycle + 1);
        }
    }
    return 0.0;
}

Routing::Routing(const model::EuclideanSequencerData& d) noexcept {
    for (const auto& slot : d.mod_matrix) {
        // Out-of-range indices would write past the tables. The negated test also drops a NaN
        // amount, which would otherwise spoil the whole sum.
        if (slot.source_lfo >= lfo_count || slot.target_channel >= channel_count || !(std::fabs(slot.amount) > 0.001f))
            continue;
        used[slot.source_lfo] = true;
        if (slot.target_param == EuclideanModTarget::MorphPos) {
            // Slots with the same LFO, channel and target add up rather than replace one another.
            morph[slot.target_channel][slot.source_lfo] += slot.amount;
        } else {
            const auto p = static_cast<std::size_t>(slot.target_param);
            if (p < mod_param_count) amount[slot.target_channel][slot.source_lfo][p] += slot.amount;
        }
    }
    for (std::size_t c = 0; c < channel_count; ++c) {
        for (std::size_t s = 0; s < lfo_count; ++s) {
            for (double a : amount[c][s]) routed[c] = routed[c] || std::fabs(a) > routing_floor;
            morph_routed[c] = morph_routed[c] || std::fabs(morph[c][s]) > routing_floor;
        }
    }
}

// A solo counts only if its channel has stored steps and pulses, so soloing an empty channel does
// not silence the rest. While a solo is in force, mute is ignored.
bool channel_takes_part(const model::EuclideanSequencerData& d, std::size_t channel) noexcept {
    if (channel >= channel_count) return false;
    const bool solo_mode = std::any_of(d.channels.begin(), d.channels.end(),
                                       [](const model::EuclideanChannelState& c) { return c.solo && sounding(c); });
    const auto& ch = d.channels[channel];
    return solo_mode ? ch.solo : !ch.mute;
}

// Pre and NotPre are the only conditions that read previous_played; for a channel without them the
// value passed to decide_step makes no difference.
bool looks_at_previous_steps(const model::EuclideanChannelState& ch) noexcept {
    using K = model::StepCondition::Kind;
    return std::any_of(ch.step_cond_mod.begin(), ch.step_cond_mod.end(),
                       [](const model::StepCondition& c) { return c.kind == K::Pre || c.kind == K::NotPre; });
}

StepPlay decide_step(const model::EuclideanSequencerData& d, const Routing& routing, std::size_t c, std::uint64_t n,
                     bool previous_played, const StepSeed& seed) noexcept {
    StepPlay play;
    if (c >= channel_count) return play;
    const auto& ch = d.channels[c];
    const double step_length = model::step_length_beats(ch.step_resolution);
    play.step_length = step_length;
    const double beat = static_cast<double>(n) * step_length;

    Modulation mod;
    if (routing.routed[c] || routing.morph_routed[c]) {
        for (std::size_t s = 0; s < lfo_count; ++s) {
            if (!routing.used[s]) continue;
            const double v = lfo_value(d.lfos[s], s, beat);
            for (std::size_t p = 0; p < mod_param_count; ++p) mod.value[p] += v * routing.amount[c][s][p];
            mod.morph += v * routing.morph[c][s];
        }
    }
    // Full modulation of 1 means 64 steps, 50 probability points, 127 velocity or 48 semitones.
    const auto steps_off = static_cast<std::int64_t>(std::round(mod.of(EuclideanModTarget::Steps) * 64.0));
    const auto prob_off = static_cast<std::int64_t>(std::round(mod.of(EuclideanModTarget::Probability) * 50.0));
    const auto vel_off = static_cast<std::int64_t>(std::round(mod.of(EuclideanModTarget::Velocity) * 127.0));
    const auto pitch_off = static_cast<std::int64_t>(std::round(mod.of(EuclideanModTarget::Pitch) * 48.0));

    const Shape shape = morphed(ch, routing.morph_routed[c], mod.morph);
    // A rhythm of no steps has no hits; modulation moves a rhythm's length, it does not make one.
    if (shape.steps == 0) return play;
    // The cap before the cast keeps a huge stored count from overflowing the signed sum; the
    // result is held to 1 to 64 steps.
    const std::int64_t steps = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::min<std::uint64_t>(shape.steps, 1u << 20)) + steps_off, 1, 64);
    // Modulation adds a share of the length: 0.25 on 16 steps adds 4 pulses.
    std::int64_t pulses = static_cast<std::int64_t>(std::min<std::uint64_t>(shape.pulses, 1u << 20)) +
                          static_cast<std::int64_t>(std::round(static_cast<double>(steps) * mod.of(EuclideanModTarget::Pulses)));
    if (pulses < 1) return play;
    pulses = std::min(pulses, steps);
    std::int64_t offset = static_cast<std::int64_t>(shape.offset % static_cast<std::uint64_t>(steps)) +
                          static_cast<std::int64_t>(std::round(mod.of(EuclideanModTarget::Offset) * static_cast<double>(steps)));
    // The remainder can be negative in C++: -3 on 16 steps becomes 13.
    offset %= steps;
    if (offset < 0) offset += steps;

    const ChannelShape own{static_cast<std::uint64_t>(steps), static_cast<std::uint64_t>(pulses),
                           static_cast<std::uint64_t>(offset), c};
    // The source channel contributes its stored pattern, without its own modulation or morphing.
    // The shape stays empty if the source is out of range, is this channel or no operation is set.
    ChannelShape src{0, 0, 0, ch.pattern_op_source};
    if (ch.pattern_op_source < channel_count && ch.pattern_op_source != c && ch.pattern_op != model::PatternOp::None) {
        const auto& s = d.channels[ch.pattern_op_source];
        src = {s.steps, s.pulses, s.offset, ch.pattern_op_source};
    }
    // k is the pattern step, used for hits and lanes; n stays the running count, used for time,
    // swing and seeding.
    const std::uint64_t k = sequencer::step_timing(n, ch.direction, 0, static_cast<std::uint32_t>(own.steps));
    if (!is_hit(own, ch.pattern_op, src, k)) return play;
    play.hit = true;

    play.rng = step_generator(seed, c, n);
    // A reference, so the generator handed back in play has already moved past the draws made
    // here. Adding or reordering a draw changes every later random value of the step.
    WyRand& rng = play.rng;
    // Uses the modulated length: step 35 of a 16-step rhythm is iteration 2, which a 3 of 4
    // condition accepts.
    const std::uint64_t iteration = n / own.steps;
    if (!condition_passes(lane(ch.step_cond_mod, k, model::StepCondition{}), iteration, previous_played, rng)) return play;
    const std::int64_t p = prob_off + ch.probability + lane(ch.step_prob_mod, k, std::int8_t{0});
    // Channel 100 with lane -30 gives 70, so draws of 70 and up are dropped. At 100 or more no
    // draw is taken.
    if (p < 100 && static_cast<std::int64_t>(rng.below_u32(100)) >= std::clamp<std::int64_t>(p, 0, 100)) return play;
    play.plays = true;

    double t = beat;
    // Odd steps shift by a share of a step: swing 75 delays them by a quarter step.
    if (n % 2 == 1 && d.swing != 50) t += (static_cast<double>(d.swing) - 50.0) / 100.0 * step_length;
    if (ch.humanize.timing_amount > 0.0f) {
        // The jitter takes nothing from rng, so changing the timing amount leaves the other random
        // choices as they were.
        const double u = stable_unit(seed.seed, channel_identity(seed, c), n) * 2.0 - 1.0;
        t += ch.humanize.timing_amount * u * step_length;
    }
    const std::int8_t nudge = lane(ch.step_nudge_mod, k, std::int8_t{0});
    if (nudge != 0) t += nudge / 100.0 * step_length;
    play.time = std::max(t, 0.0);  // nothing sounds before the clip has started

    const std::uint8_t lane_ratchet = lane(ch.step_ratchet_mod, k, std::uint8_t{0});
    // A lane value of 0 or 1 defers to the channel's count; larger values replace it.
    std::uint32_t count = lane_ratchet > 1 ? lane_ratchet : ch.ratchet.count;
    const double ratchet_mod = mod.of(EuclideanModTarget::Ratchet);
    if (std::fabs(ratchet_mod) > 0.001)
        count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(count + std::llround(ratchet_mod * 8.0), 1, 8));
    play.ratchet = std::max<std::uint32_t>(count, 1);
    play.velocity_curve = ch.ratchet.velocity_curve;

    // Clamped before the accent, so a step pushed down to 1 with an accent of 20 comes out at 21.
    std::int64_t v = std::clamp<std::int64_t>(vel_off + ch.velocity + lane(ch.step_vel_mod, k, std::int8_t{0}), 1, 127);
    if (lane(ch.step_accent_mod, k, false)) v = std::min<std::int64_t>(v + ch.accent_amount, 127);
    if (ch.humanize.velocity_amount > 0) {
        const std::int64_t a = ch.humanize.velocity_amount;
        v = std::clamp<std::int64_t>(v + rng.in_range(-a, a), 1, 127);
    }
    play.velocity = static_cast<std::uint8_t>(v);

    // The gate is measured in steps, and the lane is a percentage change: 0.25 with lane 100 gives
    // 0.5. The floor keeps a lane below -100 from turning the length negative.
    double gate = std::max(static_cast<double>(ch.gate_length) * (1.0 + lane(ch.step_gate_mod, k, std::int8_t{0}) / 100.0), 0.01);
    const double gate_mod = mod.of(EuclideanModTarget::GateLength);
    if (std::fabs(gate_mod) > 0.001) gate = std::clamp(gate + 4.0 * gate_mod, 0.01, 16.0);
    if (ch.humanize.gate_amount > 0.0f)
        gate = std::clamp(gate + ch.humanize.gate_amount * (rng.next_f32() * 2.0 - 1.0), 0.01, 10.0);
    const bool tie = lane(ch.step_tie_mod, k, false);
    const bool slide = lane(ch.step_slide_mod, k, false);
    // Replaces the gate computed above so the note reaches just past the next hit. The overlap is
    // in beats, hence the division: 4 steps of 0.25 beats with a tie give 4.08.
    if (tie || slide) gate = distance_to_next_hit(own, ch.pattern_op, src, k) + (tie ? 0.02 : 0.005) / step_length;
    play.gate = gate;

    std::int64_t key = std::clamp<std::int64_t>(pitch_off + ch.target_note + lane(ch.step_pitch_mod, k, std::int8_t{0}), 0, 127);
    // The key is first raised by the root's pitch class, then fitted to the scale; the cap keeps
    // it a valid note number.
    if (d.scale != model::Scale::Chromatic)
        key = theory::quantize_note_to_scale(static_cast<std::uint8_t>(std::min<std::int64_t>(key + d.root_note % 12, 127)),
                                             d.root_note, d.scale);
    const std::int8_t bend = lane(ch.step_bend_mod, k, std::int8_t{0});
    // Applied after the scale fitting, so a bend can leave the scale.
    if (bend != 0) key = std::clamp<std::int64_t>(key + bend, 0, 127);
    play.key = static_cast<std::uint8_t>(key);
    return play;
}

}  // namespace plix::euclidean
