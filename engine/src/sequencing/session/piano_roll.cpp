#include "sequencing/session/piano_roll.hpp"

#include "model/clip.hpp"

#include <algorithm>
#include <cmath>

namespace plix::sequencing {

namespace {

double groove_offset_sixteenths(const model::GrooveTemplate& groove, int64_t sixteenth) {
    if (!groove.offsets.empty()) return groove.offsets[static_cast<size_t>(sixteenth) % groove.offsets.size()];
    return (sixteenth % 2 != 0) ? static_cast<double>(groove.swing_amount) * 0.33 : 0.0;
}

uint8_t note_velocity(const model::Note& n, const model::GrooveTemplate& groove, int64_t sixteenth, WyRand& rng) {
    int64_t v = n.velocity;
    if (n.velocity_deviation != 0) {
        const int64_t d = std::abs(static_cast<int64_t>(n.velocity_deviation));
        v = std::clamp<int64_t>(v + rng.in_range(-d, d), 1, 127);
    }
    double scale = 1.0;
    if (!groove.velocity_scale.empty())
        scale = groove.velocity_scale[static_cast<size_t>(sixteenth) % groove.velocity_scale.size()];
    return static_cast<uint8_t>(std::clamp(std::round(static_cast<double>(v) * scale), 1.0, 127.0));
}

void play(const model::Note& n, uint8_t velocity, double time, const ClipWindow& w, const TrackEvents& out) {
    const uint8_t key = static_cast<uint8_t>(std::clamp<int>(n.key + n.pitch_offset, 0, 127));
    const uint32_t o = w.frame_of(time);
    const uint64_t end = o + beats_to_samples(n.duration, w.samples_per_beat);
    out.note_with_end(key, velocity, o, end < o ? UINT64_MAX : end, w.frames);
    if (n.pan != 0.0f) out.expression(key, expression_pan, n.pan, o);
    if (std::fabs(n.volume - 1.0f) > 1e-4f) out.expression(key, expression_volume, n.volume, o);
    if (n.pressure > 1e-4f) out.expression(key, expression_pressure, n.pressure, o);
}

}  // namespace

void render_piano_roll_clip(const model::Clip& clip, const ClipWindow& w, const GeneratorContext& ctx,
                            const TrackEvents& out) {
    const double g = clip.length_beats();
    if (clip.notes.empty() || !(g > 0.0) || !(w.p1 > w.p0)) return;
    // Passes that a note shifted by groove or timing offset could land from.
    const double first_pass = std::max(0.0, std::floor(w.p0 / g) - 1.0);
    const double last_pass = std::floor(w.p1 / g) + 1.0;
    // However short the clip and fast the tempo, a note sounds at most once per frame of the
    // buffer: the passes walked are bounded by the buffer, not by the clip (a pass count beyond
    // the exact range of a double would not even advance).
    const double wanted = last_pass - first_pass + 1.0;
    const uint64_t passes =
        wanted > 0.0 ? static_cast<uint64_t>(std::min(wanted, static_cast<double>(w.frames) + 3.0)) : 0;
    for (const auto& n : clip.notes) {
        double base = std::fmod(n.start, g);
        if (base < 0.0) base += g;
        for (uint64_t i = 0; i < passes; ++i) {
            const double k = first_pass + static_cast<double>(i);
            const double a = base + k * g;
            const auto sixteenth = static_cast<int64_t>(std::llround(a * 4.0));
            const double e = a + groove_offset_sixteenths(ctx.groove, sixteenth) * 0.25;
            // The buffer that holds the shifted time plays the note: a timing offset past the end
            // of one buffer moves the note into the next instead of losing it.
            const double time = std::max(e + n.timing_offset, 0.0);
            if (!w.contains(time)) continue;
            if (n.probability < 1.0 && n.probability < static_cast<double>(ctx.rng.next_f32())) continue;
            if (n.condition.kind == model::NoteCondition::Kind::Iteration &&
                !n.condition.plays(static_cast<uint64_t>(k), true))
                continue;
            play(n, note_velocity(n, ctx.groove, sixteenth, ctx.rng), time, w, out);
        }
    }
}

}  // namespace plix::sequencing
