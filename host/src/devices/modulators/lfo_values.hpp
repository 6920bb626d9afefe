#pragma once
// What the LFO's section reads out of its parameter list and shows: the shape, division and
// polarity a stored value stands for (out-of-range values folded as the section shows them), the
// shapes as the preview draws them, the preview's cycle count and the labels beside it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plix::devices::modulators::lfo {

// Parameter indices of an LFO.
namespace param {
inline constexpr std::uint32_t shape = 0, rate = 1, sync = 2, division = 3, phase = 4, retrigger = 5, fade_in = 6,
                               depth = 7, one_shot = 8, polarity = 9, steps = 10;
}
inline constexpr std::array<float, 11> defaults = {0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 1};

inline constexpr std::array<const char*, 7> shape_names = {"Sine", "Triangle", "Saw", "Square",
                                                           "S&H", "Smooth Rnd", "Handmade"};
inline constexpr std::size_t handmade_shape = 6;

struct Division {
    const char* label;
    double beats;
};
inline constexpr std::array<Division, 12> divisions = {{{"4 bars", 16},
                                                        {"3 bars", 12},
                                                        {"2 bars", 8},
                                                        {"1.5 bars", 6},
                                                        {"1 bar", 4},
                                                        {"3/4", 3},
                                                        {"1/2", 2},
                                                        {"3/8", 1.5},
                                                        {"1/4", 1},
                                                        {"1/8", 0.5},
                                                        {"1/16", 0.25},
                                                        {"1/32", 0.125}}};

// Appends the default of every missing index; stored values stay.
void complete_params(std::vector<float>& params);

// A stored value as a whole number: fraction dropped, negative and not-a-number 0, saturating.
std::uint64_t whole(float v);
// The same, saturating at the 32-bit range (the quantizer's step count).
std::uint32_t whole_u32(float v);

// Shape and polarity: 0..255, a value past the list counts as the first entry, as the engine
// plays it.
std::size_t shape_index(float v);
std::size_t polarity_index(float v);
// The division the drop-down shows: capped at the last entry, as the engine takes it.
std::size_t division_index(float v);
// The division the preview counts with: an index past the list lasts one beat and reads "?".
double preview_division_beats(float v);
const char* preview_division_label(float v);

// A shape's value at phase x in 0..1 (fractional part of the running phase), -1..1; the
// hand-drawn shape is not drawn by the preview and reads 0.
float shape_value(std::size_t shape, double x);
// The shape value as the polarity shows it: bipolar as is, upward (v + 1) / 2, downward (v - 1) / 2.
float with_polarity(float v, std::size_t polarity);

bool synced(const std::vector<float>& params);
// Cycles the preview shows: 4 / division beats when synced, 2 x rate when free, within 1..32.
double preview_cycles(const std::vector<float>& params);
// Points of the preview's curve for that many cycles: 20 c + 50 within 80..400.
std::size_t preview_point_count(double cycles);
// Seconds of one cycle for the moving dot when the engine publishes no reading.
double preview_period_seconds(const std::vector<float>& params);
// The preview's rate text: the division when synced, else "0.50 Hz" below 1 Hz and "2.0 Hz" from 1 up.
std::string rate_label(const std::vector<float>& params);

// The quantizer field's suffix: "  (off)" below 2 steps, "  (12 tones)" from 2 up.
std::string steps_suffix(std::uint32_t steps);

// A stored value read as a finite number: `fallback` for one that is not.
float finite_or(float v, float fallback);

}  // namespace plix::devices::modulators::lfo
