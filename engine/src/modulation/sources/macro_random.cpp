// The two simplest kinds: a smoothed user value and a sample-and-hold random value.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"

namespace plix::modulation::kinds {

void init(MacroState&) {}

void set(MacroState& s, std::uint32_t i, float v) {
    if (i == 0) s.target = clamp01(v);
    if (i == 1) {
        s.smoothing_ms = clamp_to(v, 0.0f, 200.0f);
        s.last_sample_rate = 0.0f;  // the coefficient is recomputed at the next block
    }
}

float get(const MacroState& s, std::uint32_t i) { return i == 0 ? s.target : i == 1 ? s.smoothing_ms : 0.0f; }

void render(MacroState& s, float* out, std::size_t n, float sample_rate) {
    if (n == 0) return;
    // The setter stores a rate of 0 after a change of smoothing, which makes this comparison
    // succeed for any real sample rate.
    if (std::fabs(sample_rate - s.last_sample_rate) > 1.0f) {
        s.last_sample_rate = sample_rate;
        s.coefficient = s.smoothing_ms > 0.0f ? std::exp(-1.0f / (sample_rate * s.smoothing_ms * 0.001f)) : 0.0f;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Moves a fixed share of the remaining distance per sample. Without smoothing the
        // coefficient is 0 and the target is reached at the first sample.
        s.current = s.current + (s.target - s.current) * (1.0f - s.coefficient);
        // The user value runs from 0 to 1 but the output from -1 to 1, so 0.75 comes out as 0.5.
        out[i] = zero_snap(2.0f * s.current - 1.0f);
    }
}

// Keeps a copy of the generator and of the first value, which restart puts back. The seed has to
// be taken before either copy.
void init(RandomState& s) {
    s.rng = clock_seed(0x726E6431u, 0x5A17C0DEu);
    s.start_rng = s.rng;
    s.next = 2.0f * next_uniform(s.rng) - 1.0f;
    s.start_next = s.next;
}

void set(RandomState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rate = clamp_to(v, 0.01f, 50.0f); break;
        case 1: s.sync = v > 0.5f; break;
        case 2: s.division = to_division(v); break;
        case 3: s.smooth = clamp01(v); break;
        case 4: s.depth = clamp01(v); break;
        default: break;
    }
}

float get(const RandomState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rate;
        case 1: return s.sync ? 1.0f : 0.0f;
        case 2: return static_cast<float>(s.division);
        case 3: return s.smooth;
        case 4: return s.depth;
        default: return 0.0f;
    }
}

void render(RandomState& s, float* out, std::size_t n, float sample_rate, double tempo_bpm) {
    constexpr float pi = 3.1415927f;
    for (std::size_t i = 0; i < n; ++i) {
        s.phase += (s.sync ? cycles_per_second(tempo_bpm, division_beats(s.division)) : static_cast<double>(s.rate)) /
                   sample_rate;
        if (s.phase >= 1.0) {
            s.phase = std::fmod(s.phase, 1.0);
            // The upcoming value is drawn one cycle ahead, because the smoothing needs to know
            // where it is heading.
            s.held = s.next;
            s.next = 2.0f * next_uniform(s.rng) - 1.0f;
        }
        float y = s.held;
        if (s.smooth > 1e-4f) {
            const float p = static_cast<float>(s.phase);
            // Blends the plain step with a cosine curve toward the next value. Halfway from 0 to 1
            // the curve is at 0.5, so smooth 0.5 gives 0.25.
            y = (s.held + (s.next - s.held) * (1.0f - std::cos(pi * p)) * 0.5f) * s.smooth + (1.0f - s.smooth) * s.held;
        }
        out[i] = zero_snap(y * s.depth);
    }
}

}  // namespace plix::modulation::kinds

namespace plix::nodes {

// Putting both the generator and the first value back makes successive starts replay the same
// series. The output holds 0 until the first wrap unless smoothing already leads toward the next
// value.
void RandomState::restart() {
    phase = 0.0;
    held = 0.0f;
    next = start_next;
    rng = start_rng;
}

}  // namespace plix::nodes
