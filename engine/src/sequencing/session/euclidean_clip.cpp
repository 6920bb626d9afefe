#include "sequencing/session/euclidean_clip.hpp"

#include "model/euclidean.hpp"
#include "sequencing/session/euclidean_patterns.hpp"
#include "sequencing/session/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace plix::sequencing {

namespace {

using model::EuclideanModTarget;

constexpr size_t channel_count = 8;
constexpr size_t lfo_count = 4;
constexpr size_t param_count = 8;  // every target but MorphPos
constexpr double routing_floor = 0.000001;

// The modulation matrix summed per channel, LFO and target.
struct Routing {
    std::array<std::array<std::array<double, param_count>, lfo_count>, channel_count> amount{};
    std::array<std::array<double, lfo_count>, channel_count> morph{};
    std::array<bool, lfo_count> used{};
    std::array<bool, channel_count> routed{};
    std::array<bool, channel_count> morph_routed{};

    explicit Routing(const model::EuclideanSequencerData& d) {
        for (const auto& slot : d.mod_matrix) {
            if (slot.source_lfo >= lfo_count || slot.target_channel >= channel_count || !(std::fabs(slot.amount) > 0.001f))
                continue;
            used[slot.source_lfo] = true;
            if (slot.target_param == EuclideanModTarget::MorphPos) {
                morph[slot.target_channel][slot.source_lfo] += slot.amount;
            } else {
                const auto p = static_cast<size_t>(slot.target_param);
                if (p < param_count) amount[slot.target_channel][slot.source_lfo][p] += slot.amount;
            }
        }
        for (size_t c = 0; c < channel_count; ++c) {
            for (size_t s = 0; s < lfo_count; ++s) {
                for (double a : amount[c][s]) routed[c] = routed[c] || std::fabs(a) > routing_floor;
                morph_routed[c] = morph_routed[c] || std::fabs(morph[c][s]) > routing_floor;
            }
        }
    }
};

struct Modulation {
    std::array<double, param_count> value{};  // by target
    double morph = 0.0;
    double of(EuclideanModTarget t) const { return value[static_cast<size_t>(t)]; }
};

template <class T>
T lane(const std::vector<T>& v, uint64_t k, T fallback = T{}) {
    return k < v.size() ? static_cast<T>(v[static_cast<size_t>(k)]) : fallback;
}

struct Shape {
    uint64_t steps = 0, pulses = 0, offset = 0;
};

// The channel's own pattern, or the banks it morphs between.
Shape morphed(const model::EuclideanChannelState& ch, bool morph_routed, double morph_mod) {
    Shape own{ch.steps, ch.pulses, ch.offset};
    if (!morph_routed) return own;
    const double m = std::clamp(3.0 * morph_mod + static_cast<double>(ch.morph_pos), 0.0, 3.0);
    const auto base = static_cast<size_t>(std::floor(m));
    const size_t i = std::min<size_t>(base, 3);
    const size_t j = std::min<size_t>(base, 2) + 1;
    const auto& a = ch.pattern_banks[i];
    const auto& b = ch.pattern_banks[j];
    if (!a && !b) return own;
    if (!a) return Shape{b->steps, b->pulses, b->offset};
    if (!b) return Shape{a->steps, a->pulses, a->offset};
    const double f = m - static_cast<double>(i);
    auto mix = [&](double x, double y) { return std::round(y * f + x * (1.0 - f)); };
    Shape s;
    s.steps = static_cast<uint64_t>(std::clamp(mix(static_cast<double>(a->steps), static_cast<double>(b->steps)), 1.0, 64.0));
    s.pulses = std::min<uint64_t>(static_cast<uint64_t>(std::max(mix(static_cast<double>(a->pulses), static_cast<double>(b->pulses)), 0.0)), s.steps);
    s.offset = static_cast<uint64_t>(std::max(mix(static_cast<double>(a->offset), static_cast<double>(b->offset)), 0.0));
    return s;
}

bool condition_passes(const model::StepCondition& c, uint64_t iteration, bool previous_played, WyRand& rng) {
    using K = model::StepCondition::Kind;
    switch (c.kind) {
        case K::Always:
        case K::NotFill: return true;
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

struct ChokeMember {
    uint8_t note = 0;
    uint8_t channel = 0;
};

void choke(const model::EuclideanSequencerData& d, size_t c, uint32_t offset, const TrackEvents& out) {
    const uint8_t group = d.channels[c].choke_group;
    if (group == 0) return;
    std::array<ChokeMember, channel_count - 1> members{};
    size_t count = 0;
    for (size_t m = 0; m < channel_count; ++m)
        if (m != c && d.channels[m].choke_group == group)
            members[count++] = {d.channels[m].target_note, static_cast<uint8_t>(d.channels[m].target_midi_channel % 16)};
    if (count == 0) return;
    if (out.held) {
        auto& held = *out.held;
        size_t keep = 0;
        for (size_t h = 0; h < held.size(); ++h) {
            const ChokeMember* hit = nullptr;
            for (size_t m = 0; m < count && !hit; ++m)
                if (members[m].note == held[h].key) hit = &members[m];
            if (hit) {
                if (out.events) out.events->push_back(core::BlockEvent{hit->note, 0, hit->channel, offset, 0});
            } else {
                held[keep++] = held[h];
            }
        }
        held.resize(keep);
    }
    for (size_t m = 0; m < count; ++m)
        if (out.events) out.events->push_back(core::BlockEvent{members[m].note, 0, members[m].channel, offset, 0});
}

// Steps to the next hit of the pattern after step k, wrapping; 1 when there is none.
double distance_to_next_hit(const euclidean::ChannelShape& own, model::PatternOp op, const euclidean::ChannelShape& src,
                            uint64_t k) {
    for (uint64_t j = 1; j <= own.steps; ++j)
        if (euclidean::is_hit(own, op, src, (k + j) % own.steps)) return static_cast<double>(j);
    return 1.0;
}

}  // namespace

float lfo_random(uint64_t lfo, int64_t cycle) noexcept {
    const uint64_t h = (lfo + 0x5555555555555555ull) ^ static_cast<uint64_t>(cycle);
    WyRand r(h);
    const auto low = static_cast<uint32_t>(r.next_u64());
    const float f = std::bit_cast<float>((low >> 9) | 0x3f800000u);
    return (f - 1.0f) * 2.0f - 1.0f;
}

double lfo_value(const model::EuclideanLfo& lfo, uint64_t index, double beat) noexcept {
    const double t = lfo.retrigger_on_play ? std::fmod(beat, 4.0) : beat;
    if (!(lfo.rate_beats > 0.001f)) return 0.0;
    const double x = static_cast<double>(lfo.phase_offset) + t / static_cast<double>(lfo.rate_beats);
    double phase = std::fmod(x, 1.0);
    if (phase < 0.0) phase += 1.0;
    const auto cycle = static_cast<int64_t>(std::floor(x));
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
            const double w = (1.0 - std::cos(std::numbers::pi * phase)) / 2.0;
            return (1.0 - w) * lfo_random(index, cycle) + w * lfo_random(index, cycle + 1);
        }
    }
    return 0.0;
}

void render_euclidean_clip(const model::EuclideanSequencerData& d, const ClipWindow& w, const GeneratorContext& ctx,
                           const TrackEvents& out) {
    if (!(w.p1 > w.p0) || w.p1 <= 0.0) return;
    const Routing routing(d);
    bool solo_mode = false;
    for (const auto& ch : d.channels) solo_mode = solo_mode || (ch.solo && ch.steps != 0 && ch.pulses != 0);

    for (size_t c = 0; c < channel_count; ++c) {
        const auto& ch = d.channels[c];
        if (solo_mode ? !ch.solo : ch.mute) continue;
        const double step_length = model::step_length_beats(ch.step_resolution);
        // Margin around the window: swing, nudge and humanize move a step by up to a step or so.
        const double first = std::max(std::floor(w.p0 / step_length) - 2.0, 0.0);
        // A step shorter than a frame still plays at most once per frame of the buffer.
        const double last = std::min(std::ceil(w.p1 / step_length) + 1.0, first + static_cast<double>(w.frames) + 4.0);
        bool previous_played = false;
        for (double step = first; step <= last; step += 1.0) {
            const auto n = static_cast<uint64_t>(step);
            const double beat = step * step_length;

            Modulation mod;
            if (routing.routed[c] || routing.morph_routed[c]) {
                for (size_t s = 0; s < lfo_count; ++s) {
                    if (!routing.used[s]) continue;
                    const double v = lfo_value(d.lfos[s], s, beat);
                    for (size_t p = 0; p < param_count; ++p) mod.value[p] += v * routing.amount[c][s][p];
                    mod.morph += v * routing.morph[c][s];
                }
            }
            const auto steps_off = static_cast<int64_t>(std::round(mod.of(EuclideanModTarget::Steps) * 64.0));
            const auto prob_off = static_cast<int64_t>(std::round(mod.of(EuclideanModTarget::Probability) * 50.0));
            const auto vel_off = static_cast<int64_t>(std::round(mod.of(EuclideanModTarget::Velocity) * 127.0));
            const auto pitch_off = static_cast<int64_t>(std::round(mod.of(EuclideanModTarget::Pitch) * 48.0));

            Shape shape = morphed(ch, routing.morph_routed[c], mod.morph);
            const int64_t steps = std::clamp<int64_t>(static_cast<int64_t>(std::min<uint64_t>(shape.steps, 1u << 20)) + steps_off, 1, 64);
            int64_t pulses = static_cast<int64_t>(std::min<uint64_t>(shape.pulses, 1u << 20)) +
                             static_cast<int64_t>(std::round(static_cast<double>(steps) * mod.of(EuclideanModTarget::Pulses)));
            if (pulses < 1) continue;
            pulses = std::min(pulses, steps);
            int64_t offset = static_cast<int64_t>(shape.offset % static_cast<uint64_t>(steps)) +
                             static_cast<int64_t>(std::round(mod.of(EuclideanModTarget::Offset) * static_cast<double>(steps)));
            offset %= steps;
            if (offset < 0) offset += steps;

            const euclidean::ChannelShape own{static_cast<uint64_t>(steps), static_cast<uint64_t>(pulses),
                                              static_cast<uint64_t>(offset), c};
            euclidean::ChannelShape src{0, 0, 0, ch.pattern_op_source};
            if (ch.pattern_op_source < channel_count && ch.pattern_op_source != c && ch.pattern_op != model::PatternOp::None) {
                const auto& s = d.channels[ch.pattern_op_source];
                src = {s.steps, s.pulses, s.offset, ch.pattern_op_source};
            }
            const uint64_t k = sequencer::pattern_step_index(n, ch.direction, own.steps);
            if (!euclidean::is_hit(own, ch.pattern_op, src, k)) continue;

            const uint64_t iteration = n / own.steps;
            if (!condition_passes(lane(ch.step_cond_mod, k, model::StepCondition{}), iteration, previous_played, ctx.rng)) {
                previous_played = false;
                continue;
            }
            const int64_t p = prob_off + ch.probability + lane(ch.step_prob_mod, k, int8_t{0});
            if (p < 100 && static_cast<int64_t>(ctx.rng.below_u32(100)) >= std::clamp<int64_t>(p, 0, 100)) {
                previous_played = false;
                continue;
            }

            double t = beat;
            if (n % 2 == 1 && d.swing != 50) t += (static_cast<double>(d.swing) - 50.0) / 100.0 * step_length;
            if (ch.humanize.timing_amount > 0.0f) {
                const double u = stable_unit(ctx.jitter_seed, (uint64_t{ctx.track} << 8) | c, n) * 2.0 - 1.0;
                t += ch.humanize.timing_amount * u * step_length;
            }
            const int8_t nudge = lane(ch.step_nudge_mod, k, int8_t{0});
            if (nudge != 0) t += nudge / 100.0 * step_length;
            t = std::max(t, 0.0);  // nothing sounds before the clip has started

            uint32_t count = lane(ch.step_ratchet_mod, k, uint8_t{0}) > 1 ? lane(ch.step_ratchet_mod, k, uint8_t{0})
                                                                          : ch.ratchet.count;
            const double ratchet_mod = mod.of(EuclideanModTarget::Ratchet);
            if (std::fabs(ratchet_mod) > 0.001)
                count = static_cast<uint32_t>(std::clamp<int64_t>(count + std::llround(ratchet_mod * 8.0), 1, 8));

            previous_played = true;
            if (count < 2 ? !w.contains(t) : (t >= w.p1 || t + step_length <= w.p0)) continue;

            int64_t v = std::clamp<int64_t>(vel_off + ch.velocity + lane(ch.step_vel_mod, k, int8_t{0}), 1, 127);
            if (lane(ch.step_accent_mod, k, false)) v = std::min<int64_t>(v + ch.accent_amount, 127);
            if (ch.humanize.velocity_amount > 0) {
                const int64_t a = ch.humanize.velocity_amount;
                v = std::clamp<int64_t>(v + ctx.rng.in_range(-a, a), 1, 127);
            }

            double gate = std::max(static_cast<double>(ch.gate_length) * (1.0 + lane(ch.step_gate_mod, k, int8_t{0}) / 100.0), 0.01);
            const double gate_mod = mod.of(EuclideanModTarget::GateLength);
            if (std::fabs(gate_mod) > 0.001) gate = std::clamp(gate + 4.0 * gate_mod, 0.01, 16.0);
            if (ch.humanize.gate_amount > 0.0f)
                gate = std::clamp(gate + ch.humanize.gate_amount * (ctx.rng.next_f32() * 2.0 - 1.0), 0.01, 10.0);
            const bool tie = lane(ch.step_tie_mod, k, false);
            const bool slide = lane(ch.step_slide_mod, k, false);
            if (tie || slide)
                gate = distance_to_next_hit(own, ch.pattern_op, src, k) + (tie ? 0.02 : 0.005) / step_length;

            int64_t key = std::clamp<int64_t>(pitch_off + ch.target_note + lane(ch.step_pitch_mod, k, int8_t{0}), 0, 127);
            if (d.scale != model::Scale::Chromatic)
                key = theory::quantize_note_to_scale(static_cast<uint8_t>(std::min<int64_t>(key + d.root_note % 12, 127)),
                                                     d.root_note, d.scale);
            const int8_t bend = lane(ch.step_bend_mod, k, int8_t{0});
            if (bend != 0) key = std::clamp<int64_t>(key + bend, 0, 127);

            const uint32_t o = w.frame_of(t);
            choke(d, c, o, out);
            const auto key_byte = static_cast<uint8_t>(key);
            const StepNote note{std::span<const uint8_t>(&key_byte, 1), static_cast<float>(gate), step_length, t,
                                static_cast<uint8_t>(v), o, 0, true};
            const size_t before = out.event_count();
            if (count < 2) emit_note(note, w, out);
            else emit_ratchet(note, static_cast<uint8_t>(count), ch.ratchet.velocity_curve, w, out, ctx.rng);
            const uint8_t midi_channel = ch.target_midi_channel % 16;
            if (midi_channel != 0 && out.events)
                for (size_t e = before; e < out.events->size(); ++e) (*out.events)[e].kind = midi_channel;
        }
    }
}

}  // namespace plix::sequencing
