/*
 * Unrolls Euclidean step patterns into a flat list of notes for a clip of a given length in beats.
 * Each audible channel is walked step by step and its hits go into one shared list, tagged with
 * channel and choke group. Only when all channels are in can the choke pass shorten notes across
 * channels, and only after that are vanishing notes dropped and the rest sorted by start. Random
 * choices come from one generator with a fixed seed, so the same input gives the same notes.
 */
#include "arrangement/note_generators.hpp"

#include "sequencing/session/euclidean_patterns.hpp"
#include "sequencing/session/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace plix::note_generators {

namespace {

constexpr std::uint64_t kMaxSteps = euclidean::table_max_steps;

// Lengths are in quarter-note beats; a value outside the enumeration counts as a sixteenth.
double step_beats(model::StepResolution r) {
    switch (r) {
        case model::StepResolution::Quarter: return 1.0;
        case model::StepResolution::Eighth: return 0.5;
        case model::StepResolution::EighthTriplet: return 1.0 / 3.0;
        case model::StepResolution::EighthDotted: return 0.75;
        case model::StepResolution::Sixteenth: return 0.25;
        case model::StepResolution::SixteenthTriplet: return 1.0 / 6.0;
        case model::StepResolution::ThirtySecond: return 0.125;
        case model::StepResolution::ThirtySecondTriplet: return 1.0 / 12.0;
        case model::StepResolution::SixtyFourth: return 1.0 / 16.0;
    }
    return 0.25;
}

// The limits are applied in order: steps to the table size, pulses to those steps, the offset
// modulo those steps. With 16 steps an offset of 18 becomes 2. The max with 1 avoids a modulo by
// zero for an empty pattern.
std::vector<std::uint8_t> channel_pattern(const model::EuclideanChannelState& c) {
    const std::uint64_t steps = std::min(c.steps, kMaxSteps);
    return euclidean::pattern(steps, std::min(c.pulses, steps), c.offset % std::max<std::uint64_t>(steps, 1));
}

// Per-step lanes may be shorter than the pattern, or empty; steps beyond their end read the
// fallback.
template <class T>
T at_or(const std::vector<T>& lane, std::size_t i, T fallback) {
    return i < lane.size() ? static_cast<T>(lane[i]) : fallback;
}

bool combine(model::PatternOp op, bool own, bool src) {
    switch (op) {
        case model::PatternOp::And: return own && src;
        case model::PatternOp::Or: return own || src;
        case model::PatternOp::Xor: return own != src;
        case model::PatternOp::AndNot: return own && !src;
        case model::PatternOp::None: break;
    }
    return own;
}

// A note with what the choke pass needs to know about its origin, which the note itself does not
// carry.
struct Emitted {
    model::Note note;
    std::size_t channel;
    std::uint8_t choke;
};

model::Note plain_note(double start, double duration, std::uint8_t key, std::uint8_t velocity) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = velocity;
    return n;
}

}  // namespace

std::vector<model::Note> euclidean_to_notes(const model::EuclideanSequencerData& data, double length_beats) {
    std::vector<model::Note> out;
    // The negated test also catches NaN, and an infinite length would keep the step loop from
    // ending.
    if (!(length_beats > 0) || !std::isfinite(length_beats)) return out;
    // A soloed channel with no steps or no pulses does not count as a solo, so it cannot silence
    // the others. In solo mode the mute flag is not consulted: a channel both soloed and muted
    // plays.
    auto sounding = [](const model::EuclideanChannelState& c) { return c.steps != 0 && c.pulses != 0; };
    const bool solo_mode = std::any_of(data.channels.begin(), data.channels.end(),
                                       [&](const auto& c) { return c.solo && sounding(c); });
    // One generator serves all channels, so adding a coin step to one channel shifts the outcomes
    // in those after it.
    std::mt19937 coin(0x5eed);
    std::vector<Emitted> emitted;
    for (std::size_t ci = 0; ci < data.channels.size(); ++ci) {
        const auto& ch = data.channels[ci];
        if (!sounding(ch) || (solo_mode ? !ch.solo : ch.mute)) continue;
        const auto pattern = channel_pattern(ch);
        if (pattern.empty()) continue;
        const double step = step_beats(ch.step_resolution);
        // The source contributes its plain pattern: its mute, its solo and its own operator play
        // no part. If this stays empty, the channel's own pattern decides alone.
        std::vector<std::uint8_t> source;
        if (ch.pattern_op != model::PatternOp::None && ch.pattern_op_source < 8 && ch.pattern_op_source != ci &&
            data.channels[ch.pattern_op_source].steps != 0)
            source = channel_pattern(data.channels[ch.pattern_op_source]);
        // A shorter source repeats within the channel's pattern: position 7 reads step 2 of a
        // 5-step source.
        auto hit_at = [&](std::uint64_t pos) {
            const bool own = pattern[pos] != 0;
            if (source.empty()) return own;
            return combine(ch.pattern_op, own, source[pos % source.size()] != 0);
        };
        // 50 is straight. At 66 a sixteenth gives 0.25 * 0.16 = 0.04 beats, added to the odd steps
        // counted from the clip's start, not from the pattern's.
        const double swing = data.swing == 50 ? 0.0 : step * (static_cast<double>(data.swing) - 50.0) / 100.0;
        const std::uint64_t steps = pattern.size();
        bool previous = false;
        const double count = std::ceil(length_beats / step);
        for (std::uint64_t j = 0; static_cast<double>(j) < count; ++j) {
            const double t = static_cast<double>(j) * step;
            // Guards against rounding in the division above, which could let ceil count one step
            // too many.
            if (t >= length_beats) break;
            const std::uint64_t pos = sequencer::pattern_step_index(j, ch.direction, steps);
            // A rest leaves `previous` as it was, so Pre and NotPre look back to the last hit
            // rather than the last step.
            if (pos >= steps || !hit_at(pos)) continue;
            // The per-step lanes are read up to index 63; later positions share that entry.
            const std::size_t p = std::min<std::uint64_t>(pos, 63);
            const auto cond = at_or(ch.step_cond_mod, p, model::StepCondition{});
            using K = model::StepCondition::Kind;
            bool plays = true;
            // Iteration counts passes from 1: with numerator 2 and denominator 4, passes 2, 6 and
            // 10 play. A zero denominator plays every pass. Fill steps are left out and NotFill
            // steps kept, as if no fill were active.
            switch (cond.kind) {
                case K::Always:
                case K::NotFill: break;
                case K::Fill: plays = false; break;
                case K::Iteration: plays = cond.denominator == 0 || (j / steps) % cond.denominator + 1 == cond.numerator; break;
                case K::Pre: plays = previous; break;
                case K::NotPre: plays = !previous; break;
                case K::Coin: plays = (coin() & 1u) != 0; break;
                case K::First: plays = j < steps; break;
                case K::NotFirst: plays = j >= steps; break;
            }
            // Probability is a threshold here, not a draw: 30 with a modifier of -30 drops the
            // step, while any sum above zero plays it.
            if (!plays || static_cast<int>(ch.probability) + at_or<std::int8_t>(ch.step_prob_mod, p, 0) <= 0) {
                previous = false;
                continue;
            }
            // Set before the start is checked, so a hit pushed past the clip's end still counts as
            // played for the next condition.
            previous = true;
            double start = t + ((j % 2 == 1) ? swing : 0.0);
            if (const auto nudge = at_or<std::int8_t>(ch.step_nudge_mod, p, 0); nudge != 0) start += nudge / 100.0 * step;
            // A step nudged or swung before the clip's start plays at its start.
            start = std::max(start, 0.0);
            if (start >= length_beats) continue;
            int vel = static_cast<int>(ch.velocity) + at_or<std::int8_t>(ch.step_vel_mod, p, 0);
            // The floor is 1 because a MIDI note-on with velocity 0 means note-off.
            vel = vel < 2 ? 1 : std::min(vel, 127);
            if (p < ch.step_accent_mod.size() && ch.step_accent_mod[p]) vel = std::min(vel + ch.accent_amount, 127);
            int key = std::clamp(static_cast<int>(ch.target_note) + at_or<std::int8_t>(ch.step_pitch_mod, p, 0), 0, 127);
            if (data.scale != theory::Scale::Chromatic) {
                // The target note is moved up by the root's pitch class first, then snapped: 60
                // with root 2 enters the quantizer as 62.
                key = std::min(key + data.root_note % 12, 127);
                key = theory::quantize_note_to_scale(static_cast<std::uint8_t>(key), data.root_note, data.scale);
            }
            // Applied after the snap, so a bend may leave the scale.
            if (const auto bend = at_or<std::int8_t>(ch.step_bend_mod, p, 0); bend != 0) key = std::clamp(key + bend, 0, 127);
            double gate = std::max(static_cast<double>(ch.gate_length) * (1.0 + at_or<std::int8_t>(ch.step_gate_mod, p, 0) / 100.0), 0.01);
            const bool tie = p < ch.step_tie_mod.size() && ch.step_tie_mod[p];
            const bool slide = p < ch.step_slide_mod.size() && ch.step_slide_mod[p];
            // The gate runs to the next hit in the pattern plus a small overlap. With a step of
            // 0.25 and the next hit three steps on, a tie lasts 0.75 + 0.02 beats. The search
            // always ends, since after a full turn it meets this same hit. If both flags are set,
            // the tie's overlap is used.
            if (tie || slide) {
                double l = 1;
                for (std::uint64_t d = 1; d <= steps; ++d)
                    if (hit_at((pos + d) % steps)) {
                        l = static_cast<double>(d);
                        break;
                    }
                gate = l + (tie ? 0.02 / step : 0.005 / step);
            }
            const double duration = gate * step;
            // A step value of 0 or 1 defers to the channel's count. Repeats divide the note's
            // duration, not the step: 0.5 beats in 4 gives starts 0.125 apart, each sounding
            // 0.1125.
            unsigned r = at_or<std::uint8_t>(ch.step_ratchet_mod, p, 0);
            if (r <= 1) r = ch.ratchet.count;
            const auto k8 = static_cast<std::uint8_t>(key), v8 = static_cast<std::uint8_t>(vel);
            if (r <= 1) emitted.push_back({plain_note(start, duration, k8, v8), ci, ch.choke_group});
            else
                for (unsigned k = 0; k < r; ++k)
                    emitted.push_back({plain_note(start + k * duration / r, 0.9 * duration / r, k8, v8), ci, ch.choke_group});
        }
    }
    // Choke groups: a note cuts the notes of the other channels of its group still sounding at
    // its start. Each group is searched in start order, only as far back as its longest note
    // reaches, so that long clips stay linear rather than quadratic.
    std::map<std::uint8_t, std::vector<std::size_t>> groups;
    // Group 0 means no choking. Indices are kept instead of copies so that the cuts reach
    // `emitted`.
    for (std::size_t i = 0; i < emitted.size(); ++i)
        if (emitted[i].choke != 0) groups[emitted[i].choke].push_back(i);
    for (auto& [group, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t x, std::size_t y) { return emitted[x].note.start < emitted[y].note.start; });
        // Durations only shrink below, so this stays a valid upper bound throughout the pass.
        double longest = 0;
        for (const auto i : members) longest = std::max(longest, emitted[i].note.duration);
        std::vector<std::size_t> order = members;
        std::sort(order.begin(), order.end());  // emission order
        for (const auto ai : order) {
            const double at = emitted[ai].note.start;
            // Finds the first member not earlier than this note; walking back from there leaves
            // out notes with the same start, so simultaneous hits do not cut each other.
            auto it = std::lower_bound(members.begin(), members.end(), at,
                                       [&](std::size_t m, double v) { return emitted[m].note.start < v; });
            while (it != members.begin()) {
                --it;
                auto& b = emitted[*it];
                if (b.note.start < at - longest) break;
                if (b.channel != emitted[ai].channel && at < b.note.start + b.note.duration) b.note.duration = at - b.note.start;
            }
        }
    }
    // Notes cut to almost nothing by a choke are dropped here. The list is still in channel order,
    // and the stable sort keeps that order among equal starts.
    for (const auto& e : emitted)
        if (e.note.duration > 1e-6) out.push_back(e.note);
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    return out;
}

}  // namespace plix::note_generators
