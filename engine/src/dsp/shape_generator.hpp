#pragma once
// Twelve unit shapes and the functions that write one across a range of values: a fresh table,
// float step values, and signed or unsigned byte lanes. Pure computation with no state between
// calls, used by the modulator and clip-editor panels and by synthesizers that draw tables.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::shape_gen {

enum class ShapeKind : std::uint8_t {
    RampUp = 0, RampDown, Triangle, Sine, Square, RandomWalk, Staircase, InvTriangle, Exp, Log, SCurve, Bell,
};

struct ShapeSettings {
    float cycles = 1.0f;
    float offset = 0.0f;
    float curve = 0.0f;   // > 0 slow start, < 0 fast start
    float amount = 1.0f;  // 1 replaces the old values, below 1 blends with them
    std::uint8_t smooth_passes = 0;
    std::uint8_t levels = 0;  // 0 or 1: no quantisation
    bool bipolar = false;
};

// The shape's value at x, in 0..1; a kind number above 11 behaves as RampUp.
float eval_shape(std::uint8_t kind, std::uint8_t steps, const ShapeSettings& settings, float x);
std::vector<float> generate(std::uint8_t kind, std::uint8_t steps, const ShapeSettings& settings, std::size_t n);
// Writes values[start, end) in floor..1; nothing when the range is empty or invalid or floor > 1.
void apply_to_range(std::uint8_t kind, std::uint8_t steps, std::span<float> values, std::size_t start, std::size_t end,
                    const ShapeSettings& settings, float floor);
// Writes data[start, end) in low..high; nothing when the range is empty or invalid or high < low.
void generate_pattern(std::uint8_t kind, std::uint8_t steps, std::span<std::int8_t> data, std::size_t start,
                      std::size_t end, std::int8_t low, std::int8_t high, const ShapeSettings& settings);
// Writes data[start, end) in 0..maximum.
void generate_pattern_alt(std::uint8_t kind, std::uint8_t steps, std::span<std::uint8_t> data, std::size_t start,
                          std::size_t end, std::int8_t maximum, const ShapeSettings& settings);

}  // namespace plix::shape_gen
