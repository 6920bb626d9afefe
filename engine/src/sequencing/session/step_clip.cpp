#include "sequencing/session/step_clip.hpp"

#include "model/step_sequencer.hpp"
#include "model/lane_order.hpp"
#include "model/pattern_chain.hpp"

#include <algorithm>
#include <cmath>

namespace plix::sequencing {

namespace {

using sequencer::lane_position;
using sequencer::lane_value_at;

// The target's value at step i: scaled into its range, or raw 0-1 (kind returned beside it).
double target_value(const model::ModulationTarget& m, uint64_t i, uint64_t& kind) {
    const double d = lane_value_at(m.lane, lane_position(m.lane, i), uint8_t{0});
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

void roll_notes(const StepSound& sound, double t, double step_length, const ClipWindow& w, const TrackEvents& out) {
    const RollHits hits = roll_hits(sound.roll);
    const double quarter = step_length / 4.0;
    const uint64_t length = beats_to_samples(roll_note_share * quarter, w.samples_per_beat);
    for (int j = 0; j < 4; ++j) {
        if (!hits.sounds[static_cast<size_t>(j)]) continue;
        const int offset = hits.offset[static_cast<size_t>(j)];
        const double at = t + j * quarter;
        if (!w.contains(at)) continue;
        const uint32_t h = w.frame_of(at);
        const uint64_t end = h + length;
        for (size_t n = 0; n < sound.key_count; ++n) {
            const auto key = static_cast<uint8_t>(std::clamp(sound.keys[n] + offset, 0, 127));
            out.note_with_end(key, sound.velocity, h, end, w.frames);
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

// The first step whose grid place is at or after clip beat `beats`.
double span_edge(double beats, double step_length) { return std::ceil(beats / step_length - 1e-9); }

}  // namespace

StepSeed step_seed(const GeneratorContext& ctx, uint64_t salt) { return StepSeed::of(ctx.jitter_seed, ctx.track, salt); }

void render_step_clip(const model::StepSequencerData& s, const ClipWindow& w, const GeneratorContext& ctx,
                      const TrackEvents& out, uint64_t salt, StepSpan span) {
    const double step_length = model::step_length_beats(s.step_resolution);
    if (!(step_length > 0.0) || !(w.p1 > w.p0) || w.p1 <= 0.0) return;
    // Two steps of margin on each side: groove, nudge and humanize move a step by at most about
    // one step, and the window decides which buffer plays it.
    double first = std::max(std::floor(w.p0 / step_length) - 2.0, 0.0);
    // A step shorter than a frame still plays at most once per frame of the buffer.
    double last = std::min(std::ceil(w.p1 / step_length) + 1.0, first + static_cast<double>(w.frames) + 4.0);
    // Neighbouring spans compute their shared edge alike, so every step falls in exactly one.
    if (span.from > 0.0) first = std::max(first, span_edge(span.from, step_length));
    if (std::isfinite(span.to)) last = std::min(last, span_edge(span.to, step_length) - 1.0);
    const StepSeed seed = step_seed(ctx, salt);
    const bool asks_previous = looks_at_previous_steps(s);
    for (double step = first; step <= last; step += 1.0) {
        const auto i = static_cast<uint64_t>(step);
        const bool previous = asks_previous ? previous_step_played(s, i, seed, ctx.groove) : true;
        StepDecision d = decide_step(s, i, previous, seed, ctx.groove);
        const double t = d.time;
        if (!d.plays || t >= w.p1 || t + step_length <= w.p0) continue;
        const StepSound& sound = d.sound;
        const bool here = w.contains(t);
        if (sound.roll == 0 && sound.ratchet.count <= 1 && !here) continue;
        const uint32_t o = w.frame_of(t);
        const StepNote note{sound.key_span(), sound.gate, step_length, t, sound.velocity, o, sound.bend, sound.no_bend};
        if (sound.roll != 0) roll_notes(sound, t, step_length, w, out);
        else if (sound.ratchet.count > 1) emit_ratchet(note, sound.ratchet.count, sound.ratchet.velocity_curve, w, out, d.rng);
        else emit_note(note, w, out);
        modulation_events(s, i, step_length, w, o, out);
    }
}

void render_step_sequencer_clip(const model::Clip& clip, const ClipWindow& w, const GeneratorContext& ctx,
                                const TrackEvents& out) {
    const auto& live = clip.step_sequencer;
    if (!clip.pattern_banks || !model::chain_running(*clip.pattern_banks)) {
        render_step_clip(live, w, ctx, out);
        return;
    }
    const auto& banks = *clip.pattern_banks;
    // The cycles a step of this buffer can come from: as far back and ahead as the step margin
    // of the longest step among the chained banks.
    double margin = 0.0;
    for (const model::PatternBank b : banks.chain)
        margin = std::max(margin, model::step_length_beats(model::chain_bank_pattern(banks, live, b).step_resolution));
    margin *= 3.0;
    auto cycle = model::chain_cycle_at(banks, live, w.p0 - margin);
    if (!cycle) {
        render_step_clip(live, w, ctx, out);
        return;
    }
    // Cycles shorter than a frame are bounded like steps: at most a few per frame of the buffer.
    const uint64_t most = static_cast<uint64_t>(w.frames) + 4;
    for (uint64_t k = 0; k < most && cycle && cycle->start < w.p1 + margin; ++k) {
        const double end = cycle->start + cycle->length;
        const auto& pattern = model::chain_bank_pattern(banks, live, banks.chain[cycle->position]);
        render_step_clip(pattern, w, ctx, out, 0, StepSpan{cycle->start, end});
        const auto next = model::chain_cycle_at(banks, live, end);
        if (!next || next->cycle <= cycle->cycle) break;
        cycle = next;
    }
}

}  // namespace plix::sequencing
