#include "sequencing/session/step_clip.hpp"

#include "model/step_sequencer.hpp"
#include "sequencing/session/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::sequencing {

namespace {

constexpr std::array<std::array<uint8_t, 5>, 22> chord_table{{
    {},             {0, 4, 7},      {0, 3, 7},      {0, 3, 6},      {0, 4, 8},      {0, 2, 7},
    {0, 5, 7},      {0, 4, 7, 11},  {0, 3, 7, 10},  {0, 4, 7, 10},  {0, 3, 6, 9},   {0, 3, 7, 11},
    {0, 4, 8, 10},  {0, 3, 6, 10},  {0, 4, 7, 11, 14}, {0, 3, 7, 10, 14}, {0, 4, 7, 10, 14}, {0, 4, 7, 14},
    {0, 3, 7, 14},  {0, 4, 7, 9},   {0, 3, 7, 9},   {0, 7},
}};
constexpr std::array<uint8_t, 22> chord_sizes{0, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 2};

constexpr std::array<std::array<uint8_t, 4>, 21> roll_table{{
    {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1},
    {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 0}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 1, 2, 1}, {1, 1, 2, 2},
    {2, 2, 2, 2}, {1, 3, 1, 3}, {1, 3, 3, 3}, {3, 1, 3, 1}, {1, 1, 3, 3}, {3, 3, 3, 3}, {1, 1, 1, 1},
}};

constexpr size_t max_chord_notes = 16;
constexpr double roll_note_share = 0.8;  // of a quarter step

template <class T>
uint64_t position(const model::SequencerLane<T>& lane, uint64_t step) {
    return sequencer::lane_step_index(step, lane.direction, lane.loop_start, lane.loop_end);
}

template <class T>
bool within(const model::SequencerLane<T>& lane, uint64_t pos) {
    return pos < lane.steps.size();
}

template <class T>
T value_at(const model::SequencerLane<T>& lane, uint64_t pos, T fallback) {
    return within(lane, pos) ? static_cast<T>(lane.steps[static_cast<size_t>(pos)]) : fallback;
}

bool muted_at(const model::StepSequencerData& s, uint64_t pos) {
    return pos < s.muted.size() && s.muted[static_cast<size_t>(pos)];
}

// The lane positions of one step.
struct Positions {
    uint64_t pitch, velocity, gate, probability, octave, bend, chord, roll, random, conditions, nudge, slide, ratchet,
        accent, note_length;
    Positions(const model::StepSequencerData& s, uint64_t i)
        : pitch(position(s.pitch, i)), velocity(position(s.velocity, i)), gate(position(s.gate, i)),
          probability(position(s.probability, i)), octave(position(s.performance_octave, i)),
          bend(position(s.performance_bend, i)), chord(position(s.performance_chord, i)),
          roll(position(s.performance_roll, i)), random(position(s.performance_random, i)),
          conditions(position(s.conditions, i)), nudge(position(s.nudge, i)), slide(position(s.slide, i)),
          ratchet(position(s.ratchet, i)), accent(position(s.accent, i)), note_length(position(s.note_length, i)) {}
};

double groove_steps(const model::GrooveTemplate& groove, uint64_t i) {
    if (!groove.offsets.empty()) return groove.offsets[i % groove.offsets.size()];
    return (i % 2 != 0) ? 0.33 * static_cast<double>(groove.swing_amount) : 0.0;
}

bool condition_passes(const model::StepSequencerData& s, const Positions& p, uint64_t i, bool previous_played,
                      WyRand& rng) {
    const auto condition = value_at(s.conditions, p.conditions, model::StepCondition{});
    const uint32_t cycle = s.pitch.loop_length();
    model::StepConditionContext c;
    c.pitch_loop_empty = cycle == 0;
    c.pass = cycle == 0 ? 1 : i / cycle + 1;
    c.fill_active = s.fill_active;
    c.previous_played = previous_played;
    if (condition.kind == model::StepCondition::Kind::Coin) c.coin = (rng.next_u32() & 1u) == 0;
    return model::step_condition_plays(condition, c);
}

// What a randomised step draws, by the global mask.
struct Drawn {
    bool key = false, velocity = false, gate = false, octave = false, chord = false;
    uint8_t key_value = 0, velocity_value = 0, chord_value = 0;
    int8_t octave_value = 0;
    float gate_value = 0.0f;
};

Drawn draw_random(const model::StepSequencerData& s, const Positions& p, WyRand& rng) {
    Drawn d;
    const uint8_t chance = value_at(s.performance_random, p.random, uint8_t{0});
    if (muted_at(s, p.velocity) || chance == 0 || rng.below_u32(100) >= chance) return d;
    const uint8_t mask = s.random_mask_global;
    if (mask & 1) d.key = true, d.key_value = static_cast<uint8_t>(rng.below_u32(128));
    if (mask & 2) d.velocity = true, d.velocity_value = static_cast<uint8_t>(rng.below_u32(128));
    if (mask & 4) d.gate = true, d.gate_value = rng.next_f32();
    if (mask & 8) d.octave = true, d.octave_value = static_cast<int8_t>(rng.in_range(-2, 2));
    if (mask & 32) d.chord = true, d.chord_value = static_cast<uint8_t>(rng.below_u32(12));
    return d;
}

// The target's value at step i: scaled into its range, or raw 0-1 (kind returned beside it).
double target_value(const model::ModulationTarget& m, uint64_t i, uint64_t& kind) {
    const double d = value_at(m.lane, position(m.lane, i), uint8_t{0});
    if (m.value_min < m.value_max) {
        kind = param_kind_scaled;
        return m.value_min + (static_cast<double>(m.value_max) - m.value_min) * d / 127.0;
    }
    kind = param_kind_raw;
    return d / 127.0;
}

void modulation_events(const model::StepSequencerData& s, uint64_t i, double step_length, const ClipWindow& w,
                       uint32_t o, const TrackEvents& out) {
    if (!out.params) return;
    const double step_frames = step_length * w.samples_per_beat;
    for (const auto& m : s.modulation_targets) {
        uint64_t kind = 0;
        const double v = target_value(m, i, kind);
        out.params->push_back(core::ParamChange{m.param_id, v, param_word(o, kind)});
        if (!s.mod_interpolation) continue;
        uint64_t next_kind = 0;
        const double x = target_value(m, i + 1, next_kind);
        for (int k = 1; k <= 7; ++k) {
            const double f = static_cast<double>(o) + std::floor(step_frames * k / 8.0);
            if (!(f < w.frames)) continue;
            const auto at = static_cast<uint32_t>(f);
            out.params->push_back(core::ParamChange{m.param_id, v + (x - v) * k / 8.0, param_word(at, kind)});
        }
    }
}

struct StepSound {
    std::array<uint8_t, max_chord_notes> keys{};
    size_t key_count = 0;
    uint8_t velocity = 100;
    float gate = 0.5f;
    uint8_t bend = 0;
    bool no_bend = false;
    uint8_t roll = 0;
    model::RatchetSettings ratchet;
};

void roll_notes(const StepSound& sound, double t, double step_length, const ClipWindow& w, const TrackEvents& out) {
    const auto actions = roll_actions(sound.roll);
    const double quarter = step_length / 4.0;
    const uint64_t length = beats_to_samples(roll_note_share * quarter, w.samples_per_beat);
    int offset = 0;
    for (int j = 0; j < 4; ++j) {
        const uint8_t action = actions[static_cast<size_t>(j)];
        if (action == 0) continue;
        if (action == 2) ++offset;
        if (action == 3) --offset;
        const double at = t + j * quarter;
        if (!w.contains(at)) continue;
        const uint32_t h = w.frame_of(at);
        const uint64_t end = h + length;
        for (size_t n = 0; n < sound.key_count; ++n) {
            const auto key = static_cast<uint8_t>(std::clamp(sound.keys[n] + offset, 0, 127));
            out.note(key, sound.velocity, h);
            if (end < w.frames) out.note(key, 0, static_cast<uint32_t>(end));
            else out.hold(key, end - w.frames);
            if (sound.bend != 0 && !sound.no_bend) {
                const uint64_t limit = std::min<uint64_t>(w.frames, end);
                for (uint64_t f = h; f < limit; f += bend_interval) {
                    const double x =
                        std::clamp((static_cast<double>(f) / w.samples_per_beat + w.p0 - t) / step_length, 0.0, 1.0);
                    out.expression(key, expression_pitch_bend, bend_shape_value(sound.bend, x),
                                   static_cast<uint32_t>(f));
                }
            }
        }
    }
}

}  // namespace

std::span<const uint8_t> chord_intervals(uint8_t chord) noexcept {
    if (chord >= chord_table.size()) return {};
    return std::span<const uint8_t>(chord_table[chord].data(), chord_sizes[chord]);
}

std::span<const uint8_t, 4> roll_actions(uint8_t roll) noexcept {
    return std::span<const uint8_t, 4>(roll_table[std::min<size_t>(roll, roll_table.size() - 1)]);
}

void render_step_clip(const model::StepSequencerData& s, const ClipWindow& w, const GeneratorContext& ctx,
                      const TrackEvents& out, uint64_t salt) {
    const double step_length = model::step_length_beats(s.step_resolution);
    if (!(step_length > 0.0) || !(w.p1 > w.p0) || w.p1 <= 0.0) return;
    // Two steps of margin on each side: groove, nudge and humanize move a step by at most about
    // one step, and the window decides which buffer plays it.
    const double first = std::max(std::floor(w.p0 / step_length) - 2.0, 0.0);
    // A step shorter than a frame still plays at most once per frame of the buffer.
    const double last = std::min(std::ceil(w.p1 / step_length) + 1.0, first + static_cast<double>(w.frames) + 4.0);
    const auto& h = s.humanize;
    bool previous_played = true;
    for (double step = first; step <= last; step += 1.0) {
        const auto i = static_cast<uint64_t>(step);
        const Positions p(s, i);
        double t = step * step_length + groove_steps(ctx.groove, i) * step_length +
                   value_at(s.nudge, p.nudge, int8_t{0}) / 100.0 * step_length;
        if (h.timing_amount > 0.0f) {
            const double u = stable_unit(ctx.jitter_seed, (uint64_t{ctx.track} << 32) ^ salt, i);
            t += (u - 0.5) * 2.0 * h.timing_amount * step_length;
        }
        t = std::max(t, 0.0);  // nothing sounds before the clip has started
        if (t >= w.p1 || t + step_length <= w.p0) continue;

        if (!condition_passes(s, p, i, previous_played, ctx.rng)) {
            previous_played = false;
            continue;
        }
        const Drawn drawn = draw_random(s, p, ctx.rng);
        StepSound sound;
        int key = drawn.key ? drawn.key_value : value_at(s.pitch, p.pitch, uint8_t{60});

        if (muted_at(s, p.velocity)) continue;
        int velocity = drawn.velocity ? drawn.velocity_value : value_at(s.velocity, p.velocity, uint8_t{100});
        if (velocity == 0) continue;
        double scale = 1.0;
        if (!ctx.groove.velocity_scale.empty()) scale = ctx.groove.velocity_scale[i % ctx.groove.velocity_scale.size()];
        velocity = static_cast<int>(std::clamp(std::round(velocity * scale), 1.0, 127.0));
        if (value_at(s.accent, p.accent, false)) velocity = std::min(velocity + s.accent_amount, 127);
        if (h.velocity_amount > 0) {
            const int a = h.velocity_amount;
            velocity = static_cast<int>(std::clamp<int64_t>(velocity + ctx.rng.in_range(-a, a), 1, 127));
        }

        if (muted_at(s, p.gate)) continue;
        float gate = drawn.gate ? drawn.gate_value : value_at(s.gate, p.gate, 0.5f);
        if (h.gate_amount > 0.0f)
            gate = std::clamp(gate + (ctx.rng.next_f32() - 0.5f) * 2.0f * h.gate_amount, 0.01f, 1.5f);

        if (muted_at(s, p.probability)) continue;
        const uint8_t probability = value_at(s.probability, p.probability, uint8_t{100});
        if (probability <= 99 && ctx.rng.below_u32(100) >= probability) continue;

        if (!muted_at(s, p.octave)) {
            const int octave = drawn.octave ? drawn.octave_value : value_at(s.performance_octave, p.octave, int8_t{0});
            key = std::clamp(key + 12 * octave, 0, 127);
        }
        key = theory::quantize_note_to_scale(static_cast<uint8_t>(key), s.root_key, s.scale);

        sound.keys[sound.key_count++] = static_cast<uint8_t>(key);
        const uint8_t chord = drawn.chord ? drawn.chord_value : value_at(s.performance_chord, p.chord, uint8_t{0});
        if (!muted_at(s, p.chord))
            for (uint8_t interval : chord_intervals(chord))
                if (interval != 0 && sound.key_count < max_chord_notes)
                    sound.keys[sound.key_count++] = static_cast<uint8_t>(std::min(key + interval, 127));

        sound.velocity = static_cast<uint8_t>(velocity);
        sound.bend = value_at(s.performance_bend, p.bend, uint8_t{0});
        sound.no_bend = muted_at(s, p.bend);
        const uint8_t roll = value_at(s.performance_roll, p.roll, uint8_t{0});
        sound.roll = (roll > 0 && !muted_at(s, p.roll)) ? roll : 0;
        sound.ratchet = value_at(s.ratchet, p.ratchet, model::RatchetSettings{});
        const float note_length = value_at(s.note_length, p.note_length, 0.0f);
        if (note_length > 0.0f) gate = static_cast<float>(note_length / step_length);
        if (value_at(s.slide, p.slide, uint8_t{0}) != 0) gate = 1.05f;
        sound.gate = gate;

        const bool here = w.contains(t);
        if (sound.roll == 0 && sound.ratchet.count <= 1 && !here) continue;
        const uint32_t o = w.frame_of(t);
        StepNote note{std::span<const uint8_t>(sound.keys.data(), sound.key_count),
                      sound.gate,
                      step_length,
                      t,
                      sound.velocity,
                      o,
                      sound.bend,
                      sound.no_bend};
        if (sound.roll != 0) roll_notes(sound, t, step_length, w, out);
        else if (sound.ratchet.count > 1) emit_ratchet(note, sound.ratchet.count, sound.ratchet.velocity_curve, w, out, ctx.rng);
        else emit_note(note, w, out);
        modulation_events(s, i, step_length, w, o, out);
        previous_played = true;
    }
}

}  // namespace plix::sequencing
