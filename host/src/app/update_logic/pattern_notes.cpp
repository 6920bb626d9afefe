/*
 * Walks a step pattern from beat 0, lets the shared step rule decide each step, and expands the
 * playing ones into a roll, a ratchet or one plain note per key. The helpers write through one
 * Region, which refers to the caller's vector and filters notes by their start. Drum pads go
 * through the same walk one after another, so their notes come out grouped by pad, not sorted by
 * start.
 */
#include "app/update_logic/pattern_notes.hpp"

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"
#include "model/step_rule.hpp"

#include <algorithm>
#include <cmath>

namespace plix::app::update_logic {

namespace {

namespace seq = sequencing;

model::Note make_note(double start, double duration, std::uint8_t key, std::uint8_t velocity) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = velocity;
    return n;
}

struct Region {
    double length;
    std::vector<model::Note>& out;
    // As the playback's window over [0, length): a note belongs to it when it starts inside.
    void add(double start, double duration, std::uint8_t key, std::uint8_t velocity) const {
        // Only the start is tested: with length 4, a note at 3.9 lasting 0.5 is kept whole and
        // ends at 4.4, while one starting at 4.0 is dropped.
        if (start >= 0.0 && start < length) out.push_back(make_note(start, duration, key, velocity));
    }
};

void add_roll(const seq::StepSound& sound, double t, double step_length, const Region& region) {
    const seq::RollHits hits = seq::roll_hits(sound.roll);
    const double quarter = step_length / 4.0;
    for (std::size_t j = 0; j < 4; ++j) {
        if (!hits.sounds[j]) continue;
        // The offset is added as an int and clamped before narrowing, so key 126 raised by 3 gives
        // 127.
        for (std::uint8_t key : sound.key_span())
            region.add(t + static_cast<double>(j) * quarter, seq::roll_note_share * quarter,
                       static_cast<std::uint8_t>(std::clamp(key + hits.offset[j], 0, 127)), sound.velocity);
    }
}

void add_ratchet(const seq::StepSound& sound, double t, double step_length, WyRand rng, const Region& region) {
    const std::uint32_t r = sound.ratchet.count;
    const double sub = step_length / static_cast<double>(r);
    // The cap leaves a gap between hits: a 0.25 step with count 2 and gate 1.0 gives hits 0.125
    // apart, each 0.1125 long.
    const double length = std::min(static_cast<double>(sound.gate), 0.9) * sub;
    for (std::uint32_t i = 0; i < r; ++i) {
        // Worked out once per hit, outside the key loop, so the keys of a chord share one
        // velocity.
        const std::uint8_t velocity = seq::ratchet_velocity(sound.velocity, i, r, sound.ratchet.velocity_curve, rng);
        for (std::uint8_t key : sound.key_span()) region.add(t + static_cast<double>(i) * sub, length, key, velocity);
    }
}

}  // namespace

PatternSeed PatternSeed::launched_at_start(std::size_t track) {
    return {seq::launch_seed(seq::default_session_seed, 0.0), track};
}

std::vector<model::Note> clip_pattern_to_notes(const model::StepSequencerData& p, double length,
                                               const PatternSeed& seed, std::uint64_t salt) {
    std::vector<model::Note> out;
    const double step_length = model::step_length_beats(p.step_resolution);
    // Written as negated comparisons so that a NaN length also returns no notes.
    if (!(step_length > 0.0) || !(length > 0.0) || p.pitch.loop_end <= p.pitch.loop_start) return out;
    const Region region{length, out};
    const seq::StepSeed step_seed = seq::StepSeed::of(seed.seed, seed.track, salt);
    const model::GrooveTemplate no_groove = model::GrooveTemplate::make_default();
    const bool asks_previous = seq::looks_at_previous_steps(p);
    // Two steps of margin past the end: nudge and humanize move a step by up to about one step.
    const double steps = std::ceil(length / step_length) + 2.0;
    // Length 4 with 0.25 steps gives 16 + 2 = 18; steps 16 and 17 add notes only if their timing
    // pulls them below beat 4.
    const auto count = static_cast<std::uint64_t>(steps);
    for (std::uint64_t i = 0; i < count; ++i) {
        const bool previous = asks_previous ? seq::previous_step_played(p, i, step_seed, no_groove) : true;
        const seq::StepDecision d = seq::decide_step(p, i, previous, step_seed, no_groove);
        if (!d.plays) continue;
        const seq::StepSound& sound = d.sound;
        // A roll wins over a ratchet set on the same step.
        if (sound.roll != 0) add_roll(sound, d.time, step_length, region);
        else if (sound.ratchet.count > 1) add_ratchet(sound, d.time, step_length, d.rng, region);
        else
            for (std::uint8_t key : sound.key_span())
                region.add(d.time, static_cast<double>(sound.gate) * step_length, key, sound.velocity);
    }
    return out;
}

std::vector<model::Note> collect_pattern_notes(const std::vector<model::DrumPad>& pads, double length,
                                               const PatternSeed& seed) {
    const bool solo = std::any_of(pads.begin(), pads.end(), [](const model::DrumPad& p) { return p.solo; });
    std::vector<model::Note> out;
    // The index counts skipped pads too, so muting one pad leaves the salts of the others
    // unchanged.
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const auto& pad = pads[i];
        // Mute wins over solo: a pad with both set stays silent, yet its solo still silences the
        // pads without one.
        if (pad.mute || (solo && !pad.solo)) continue;
        // Salted by the pad's place, as the session plays the pads.
        auto notes = clip_pattern_to_notes(pad.seq, length, seed, i + 1);
        out.insert(out.end(), notes.begin(), notes.end());
    }
    return out;
}

}  // namespace plix::app::update_logic
