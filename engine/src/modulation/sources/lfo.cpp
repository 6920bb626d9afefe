// The low-frequency oscillator: seven shapes, free or synced rate, fade-in, steps, one-shot.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"

#include <numbers>

namespace plix::nodes {

using namespace plix::modulation;

// One sine cycle in 256 points, without a repeated end point: entry 64 is the peak, and the reader
// wraps from 255 to 0.
std::array<float, 256> LfoState::sine_table() {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 256.0));
    return t;
}

// With retrigger on, a note restarts both the cycle and the fade. A one-shot without retrigger
// restarts its cycle but keeps the fade where it is, and otherwise the oscillator runs on through
// the note.
void LfoState::note_on() {
    if (retrigger) {
        phase = 0.0;
        done = false;
        // Without a fade time the increment is 0, so a level set to 0 here would never rise and
        // the output would stay silent.
        if (fade_ms > 0.0f) fade_level = 0.0;
    } else if (one_shot) {
        phase = 0.0;
        done = false;
    }
}

void LfoState::restart() {
    phase = 0.0;
    done = false;
    // Starts at full level: the fade-in belongs to notes, not to the start of the transport.
    fade_level = 1.0;
}

namespace {

void draw(LfoState& s) {
    if (s.shape == 4) s.held = shared_bipolar();
    if (s.shape == 5) {
        // The old target becomes the new starting point, so the smooth random curve joins up where
        // one cycle meets the next.
        s.smooth_from = s.smooth_to;
        s.smooth_to = shared_bipolar();
    }
}

// Reads the drawn table with Catmull-Rom interpolation: the curve passes through the two points
// around x and takes its slopes from one further neighbour on each side.
float handmade(const std::array<float, 256>& table, double x) {
    const double sx = x * 256.0;
    const auto i = static_cast<int>(std::floor(sx));
    const double t = sx - i;
    // Wraps on both sides so that the cycle closes: index -1 reads entry 255, and 257 reads entry
    // 1.
    const auto at = [&](int k) { return static_cast<double>(table[static_cast<std::size_t>(((k % 256) + 256) % 256)]); };
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const double y = (((0.5 * (p3 - p0) + 1.5 * (p1 - p2)) * t + (2.0 * p2 - 2.5 * p1 + p0 - 0.5 * p3)) * t +
                      0.5 * (p2 - p0)) * t + p1;
    // The cubic can overshoot between steep neighbours even when the table entries lie within
    // -1..1.
    return static_cast<float>(std::clamp(y, -1.0, 1.0));
}

float shape_value(const LfoState& s, double x) {
    switch (s.shape) {
        case 0: return static_cast<float>(std::sin(2.0 * std::numbers::pi * x));
        case 1: return static_cast<float>(x < 0.4999999850988388 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x);
        case 2: return static_cast<float>(2.0 * x - 1.0);
        case 3: return x < 0.5 ? 1.0f : -1.0f;
        case 4: return s.held;
        case 5: {
            // Uses the raw phase instead of the shifted x, since new targets are drawn when the
            // phase itself wraps. With an offset, x would wrap in mid-segment and the curve would
            // jump.
            const double t = s.phase - std::trunc(s.phase);
            return static_cast<float>(s.smooth_from + (s.smooth_to - s.smooth_from) * (3.0 * t * t - 2.0 * t * t * t));
        }
        case 6: return handmade(s.table, x);
        default: return 0.0f;
    }
}

}  // namespace

float LfoState::tick(float sample_rate, double tempo_bpm, double beat_position) {
    if (one_shot && done) return 0.0f;
    if (std::fabs(sample_rate - last_sample_rate) > 0.5f) {
        last_sample_rate = sample_rate;
        if (fade_ms > 0.0f) fade_increment = 1.0 / (static_cast<double>(fade_ms) * 0.001 * sample_rate);
    }
    const double beats = division_beats(division);
    if (sync && !one_shot) {
        // Locked to the song position: with a division of 4 beats, beat 5 gives 1.25 and so phase
        // 0.25. Negative positions are lifted into 0..1.
        double p = std::fmod(beat_position / beats, 1.0);
        if (p < 0.0) p += 1.0;
        // A phase that moved backward means that a new cycle has begun or the song position
        // jumped, so the random shapes get a new value.
        if (phase > p) draw(*this);
        phase = p;
    } else {
        // A synced one-shot also comes here: it takes its speed from the tempo but starts at the
        // note, not on the beat grid.
        phase += (sync ? cycles_per_second(tempo_bpm, beats) : static_cast<double>(rate_hz)) / sample_rate;
        if (phase >= 1.0) {
            if (one_shot) {
                // This tick still outputs the shape at the end of the cycle. The following ones
                // return 0 until a note, a restart or switching one-shot off clears done.
                phase = 1.0;
                done = true;
            } else {
                phase = std::fmod(phase, 1.0);
                draw(*this);
            }
        }
    }
    const double shifted = phase + phase_offset;
    const double x = shifted - std::trunc(shifted);
    float y = shape_value(*this, x);
    if (steps > 1) {
        const float q = static_cast<float>(steps - 1);
        // Rounds to evenly spaced levels that include both ends. With 5 steps q is 4, so 0.3
        // becomes 0.65 * 4 = 2.6, rounds to 3 and comes out as 0.5. One step would make q zero,
        // hence the check above.
        y = std::clamp(std::round((y + 1.0f) * 0.5f * q), 0.0f, q) / q * 2.0f - 1.0f;
    }
    double g = 1.0;
    if (fade_level < 1.0) {
        // The gain is read before it is raised, so the first sample after a faded note is silent.
        g = fade_level;
        fade_level = std::min(fade_level + fade_increment, 1.0);
    }
    y = apply_polarity(y, polarity);
    return zero_snap(static_cast<float>(g * y * depth));
}

}  // namespace plix::nodes

namespace plix::modulation::kinds {

// Draws a first target for the smooth random shape, which would otherwise get a random one only at
// the first wrap.
void init(LfoState& s) { s.smooth_to = shared_bipolar(); }

void set(LfoState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: {
            const std::uint8_t k = to_byte(v);
            s.shape = k >= 7 ? 0 : k;
            break;
        }
        case 1: s.rate_hz = clamp_to(v, 0.01f, 50.0f); break;
        case 2: s.sync = v > 0.5f; break;
        case 3: s.division = to_division(v); break;
        case 4: s.phase_offset = clamp01(v); break;
        case 5: s.retrigger = v > 0.5f; break;
        case 6:
            s.fade_ms = clamp_to(v, 0.0f, 5000.0f);
            if (s.fade_ms > 0.0f) {
                s.fade_increment = 1.0 / (static_cast<double>(s.last_sample_rate) * s.fade_ms * 0.001);
            } else {
                // Switching the fade off ends one in progress. Its level could not rise any more
                // once the increment is 0.
                s.fade_level = 1.0;
                s.fade_increment = 0.0;
            }
            break;
        case 7: s.depth = clamp01(v); break;
        case 8:
            s.one_shot = v > 0.5f;
            // Clears the finished mark so that a one-shot switched on again later does not begin
            // silent.
            if (!s.one_shot) s.done = false;
            break;
        case 9: {
            const std::uint8_t p = to_byte(v);
            s.polarity = p == 1 || p == 2 ? p : 0;
            break;
        }
        case 10: s.steps = std::clamp<std::uint32_t>(to_count(v), 1, 64); break;
        default: break;
    }
}

float get(const LfoState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.shape;
        case 1: return s.rate_hz;
        case 2: return s.sync ? 1.0f : 0.0f;
        case 3: return static_cast<float>(s.division);
        case 4: return s.phase_offset;
        case 5: return s.retrigger ? 1.0f : 0.0f;
        case 6: return s.fade_ms;
        case 7: return s.depth;
        case 8: return s.one_shot ? 1.0f : 0.0f;
        case 9: return s.polarity;
        case 10: return static_cast<float>(s.steps);
        default: return 0.0f;
    }
}

}  // namespace plix::modulation::kinds
