#pragma once
// The macro oscillator: one sample per call of one of 25 synthesis models, each shaped by a
// timbre and a color control. Shared by the subtractive synthesizers and the oscillator editors.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace plix::synths::braids_osc {

// Number of entries of the shared oscillator model list (0..5 classic shapes, 6..30 macro models).
inline constexpr int model_count = 31;
// The editor label of every model number.
const std::array<std::string_view, model_count>& model_labels();

inline constexpr int wave_count = 32;
inline constexpr int wave_length = 257;  // the last sample repeats the first
using Wave = std::array<float, wave_length>;
using WavetableBank = std::array<Wave, wave_count>;

// Input-keyed caches of coefficients that stay unchanged while their inputs do; they hold no
// sound state, so switching models or clearing memories leaves them valid.
struct MacroOscCache {
    float key_a = -1.0f, key_b = -1.0f, key_c = -1.0f;
    uint8_t model = 255;
    std::array<float, 12> gains{};
    float sum = 0.0f;
    std::array<double, 5> res_key_f{}, res_key_q{}, res_key_sr{};
    std::array<double, 5> res_alpha{}, res_cos2{};
};

// One oscillator's memory. Several models share a field, since only one runs at a time.
struct MacroOscState {
    std::array<float, 7> swarm_phase{};
    std::array<float, 4> grain_phase{};
    std::array<float, 4> grain_env{};
    std::array<float, 4> grain_freq{};
    float svf_low = 0.0f;
    float svf_band = 0.0f;
    float phase = 0.0f;
    float mod_phase = 0.0f;
    std::array<float, 3> aux_phase{};
    float feedback = 0.0f;
    std::array<float, 3> res_x1{}, res_y1{}, res_y2{};
    float toy_held = 0.0f;
    float toy_count = 0.0f;
    float grain_count = 0.0f;
    std::array<float, 3> formant_phase{};
    std::array<float, 5> fof_x1{}, fof_y1{}, fof_y2{};
    uint32_t rng = 0x9E3779B9u;
    uint8_t model = 255;  // none yet
    MacroOscCache cache;
};

// Sets exactly the model memories to 0 (phases, grains, counters and the noise state stay).
void clear_model_memories(MacroOscState& state);

// Advances the oscillator by one sample. Models 6..30 are the macro models; every other number
// gives a plain sine at the given frequency.
float render(uint8_t model, MacroOscState& state, float freq_hz, float sample_rate, float timbre, float color);

namespace detail {
// sin(2 pi r) for r within [-1/4, 1/4] turn: its Taylor series to the 11th power, whose tail is
// below 6e-8 there. T is a float or a vector of floats.
template <class T>
inline T sin_quarter_turn(T r) noexcept {
    constexpr double w = 2.0 * std::numbers::pi;
    constexpr auto c1 = static_cast<float>(w);
    constexpr auto c3 = static_cast<float>(-w * w * w / 6.0);
    constexpr auto c5 = static_cast<float>(w * w * w * w * w / 120.0);
    constexpr auto c7 = static_cast<float>(-w * w * w * w * w * w * w / 5040.0);
    constexpr auto c9 = static_cast<float>(w * w * w * w * w * w * w * w * w / 362880.0);
    constexpr auto c11 = static_cast<float>(-w * w * w * w * w * w * w * w * w * w * w / 39916800.0);
    // Estrin's scheme: the pairs are independent, so an FM chain of sines waits less on each.
    const T r2 = r * r;
    const T r4 = r2 * r2;
    const T r8 = r4 * r4;
    return r * ((c1 + c3 * r2) + r4 * (c5 + c7 * r2) + r8 * (c9 + c11 * r2));
}
}  // namespace detail

// sin(2 pi x) for x in turns, within 4e-7 of the exact value (-128 dB), at a
// fraction of the library call's cost. The reduction to [-1/4, 1/4] turn is exact in float, so
// far arguments (the Buzz and VOSIM models reach 33 turns) are as exact as near ones.
inline float sin_turns(float x) noexcept {
    // From 2^22 turns on, a float holds whole or half turns only, whose sine is 0; NaN and the
    // infinities give NaN, as the library's sine does.
    if (!(std::fabs(x) < 4194304.0f)) return std::isfinite(x) ? 0.0f : x - x;
    constexpr float magic = 12582912.0f;  // 1.5 * 2^23: adding and taking it away rounds to an integer
    float r = x - ((x + magic) - magic);  // within [-1/2, 1/2]
    if (r > 0.25f) r = 0.5f - r;          // sin(pi - a) = sin(a); exact by Sterbenz
    else if (r < -0.25f) r = -0.5f - r;
    return detail::sin_quarter_turn(r);
}

// The shared read-only bank; the first call builds it (concurrent first calls wait for it).
const WavetableBank& wavetable_bank();

}  // namespace plix::synths::braids_osc
