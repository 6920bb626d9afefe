/*
 * Turns one step, or the hits of its ratchet, into note and pitch-bend events for the buffer at
 * hand. Beats become frames in two ways: frame_of places a note-on inside the buffer, while
 * beats_to_samples measures lengths that may run far past it. Both emitters count a note's end in
 * frames from the buffer's start, write the note through TrackEvents and cut the bend curve at the
 * end of the buffer. emit_note takes the frame offset it is given, whereas emit_ratchet works out
 * each hit's frame from the step's beat.
 */
#include "sequencing/session/note_emission.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::sequencing {

uint32_t ClipWindow::frame_of(double t) const noexcept {
    if (frames == 0) return 0;
    // The slack absorbs the rounding of beat arithmetic: an event on a frame stays on it.
    const double f = std::floor((t - p0) * samples_per_beat + frame_slack);
    // Written as a negation so that NaN, like a beat before the window, gives frame 0 and never
    // reaches the cast.
    if (!(f > 0.0)) return 0;
    const double last = static_cast<double>(frames - 1);
    return f >= last ? frames - 1 : static_cast<uint32_t>(f);
}

uint64_t beats_to_samples(double beats, double samples_per_beat) noexcept {
    const double v = beats * samples_per_beat;
    if (!(v > 0.0)) return 0;
    // As a double the literal rounds up to 2^64, the first value a uint64_t cannot hold, so
    // testing with >= keeps the cast below in range.
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

float bend_shape_value(uint8_t shape, double x) noexcept {
    constexpr double pi = std::numbers::pi;
    double v = 0.0;
    switch (shape) {
        case 1: v = -2.0 * x; break;
        case 2: v = 4.0 * (x - 0.5); break;
        case 3: v = 4.0 * (0.5 - x); break;
        case 4: v = 2.0 * x * x; break;
        case 5: v = 2.0 * std::sqrt(x); break;
        case 6: v = x < 0.5 ? 4.0 * x : 2.0 - 4.0 * (x - 0.5); break;
        case 7: v = x < 0.5 ? -4.0 * x : 4.0 * (x - 0.5) - 2.0; break;
        case 8: v = 0.5 * std::sin(2.0 * pi * x); break;
        case 9: v = 0.5 * std::sin(4.0 * pi * x); break;
        case 10: v = 0.25 * std::sin(8.0 * pi * x); break;
        case 11: v = x < 0.5 ? 1.0 : 0.0; break;
        case 12: v = x < 0.25 ? 8.0 * x : (x < 0.75 ? 2.0 : 2.0 - 8.0 * (x - 0.75)); break;
        case 13: v = x * std::sin(6.0 * pi * x); break;
        case 14: v = (1.0 - x) * std::sin(6.0 * pi * x); break;
        case 15: v = x < 0.3 ? 3.33 * x : (x < 0.6 ? 1.0 - 6.66 * (x - 0.3) : 2.5 * (x - 0.6) - 1.0); break;
        case 16: v = 12.0 * x; break;
        case 17: v = -12.0 * x; break;
        case 18: v = x < 0.5 ? 24.0 * x : 12.0 - 24.0 * (x - 0.5); break;
        default: break;
    }
    return static_cast<float>(v);
}

namespace {

// Bend points of one key from frame `from` while below `to`, every 128 frames.
void bend_curve(const StepNote& note, const ClipWindow& w, const TrackEvents& out, uint8_t key, uint64_t from,
                uint64_t to) {
    for (uint64_t f = from; f < to; f += bend_interval) {
        // Position within the whole step, not within the hit: note.time stays the step's beat for
        // ratchets too, so the third of four hits starts its curve at x = 0.5 and carries on from
        // there.
        double x = (static_cast<double>(f) / w.samples_per_beat + w.p0 - note.time) / note.step_length;
        x = std::clamp(x, 0.0, 1.0);
        out.expression(key, expression_pitch_bend, bend_shape_value(note.bend_shape, x), static_cast<uint32_t>(f));
    }
}

bool bends(const StepNote& note) { return note.bend_shape != 0 && !note.no_bend && note.step_length > 0.0; }

// Note-on at h, note-off `length` samples later: in this buffer or into the held notes.
void play_key(const TrackEvents& out, uint8_t key, uint8_t velocity, uint32_t h, uint64_t end, uint32_t frames) {
    out.note_with_end(key, velocity, h, end, frames);
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

void emit_note(const StepNote& note, const ClipWindow& window, const TrackEvents& out) {
    const uint64_t length = beats_to_samples(static_cast<double>(note.gate) * note.step_length, window.samples_per_beat);
    const uint64_t end = saturating_add(note.offset, length);
    const uint64_t limit = std::min<uint64_t>(window.frames, end);
    for (uint8_t key : note.keys) {
        play_key(out, key, note.velocity, note.offset, end, window.frames);
        // A note of zero length has its limit at its offset and gets no bend, which also keeps
        // limit - 1 from wrapping below zero.
        if (bends(note) && note.offset < limit) {
            bend_curve(note, window, out, key, note.offset, limit);
            out.expression(key, expression_pitch_bend, 0.0f, static_cast<uint32_t>(limit - 1));
        }
    }
}

uint8_t ratchet_velocity(uint8_t velocity, uint32_t i, uint32_t r, uint8_t curve, WyRand& rng) {
    const double v = velocity;
    // f stops short of 1: four hits at velocity 100 fall 100, 82, 65, 47 on curve 1 and rise from
    // 30 only to 82 on curve 2.
    const double f = static_cast<double>(i) / static_cast<double>(r);
    switch (curve) {
        case 1: return static_cast<uint8_t>(std::max(1.0, (1.0 - 0.7 * f) * v));
        case 2: return static_cast<uint8_t>(std::clamp((0.3 + 0.7 * f) * v, 1.0, 127.0));
        case 3: {
            // Velocity 100 gives u = 30, so the draw is added to 85. Below velocity 4, u truncates
            // to 0 and nothing is drawn.
            const auto u = static_cast<int64_t>(std::min(255.0, 0.3 * v));
            const int64_t drawn = u > 0 ? rng.in_range(0, u) : 0;
            return static_cast<uint8_t>(std::clamp<int64_t>(velocity - u / 2 + drawn, 1, 127));
        }
        default: return velocity;
    }
}

void emit_ratchet(const StepNote& note, uint8_t count, uint8_t velocity_curve, const ClipWindow& window,
                  const TrackEvents& out, WyRand& rng) {
    const uint32_t r = count == 0 ? 1 : count;
    const double sub = note.step_length / static_cast<double>(r);
    // Four hits in a 0.25-beat step are 0.0625 beats apart; a gate of 1 is cut to 0.9, so at 24000
    // samples per beat each sounds for about 1350 samples and ends before the next begins.
    const uint64_t length =
        beats_to_samples(std::min(static_cast<double>(note.gate), 0.9) * sub, window.samples_per_beat);
    for (uint32_t i = 0; i < r; ++i) {
        const double t = note.time + static_cast<double>(i) * sub;
        // Drawn for every hit, so that a hit takes the same velocity whichever buffer plays it.
        const uint8_t velocity = ratchet_velocity(note.velocity, i, r, velocity_curve, rng);
        if (!window.contains(t)) continue;
        const uint32_t h = window.frame_of(t);
        const uint64_t end = saturating_add(h, length);
        const uint64_t limit = std::min<uint64_t>(window.frames, end);
        for (uint8_t key : note.keys) {
            play_key(out, key, velocity, h, end, window.frames);
            if (bends(note)) bend_curve(note, window, out, key, h, limit);
        }
    }
}

}  // namespace plix::sequencing
