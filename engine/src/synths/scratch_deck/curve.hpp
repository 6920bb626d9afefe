#pragma once
// Scratch gestures as the deck plays them: point lists compiled into curves that run from u = 0
// to u = 1, their evaluation, the gated ("click") gain curves and the twelve default gestures.

#include "model/scratch.hpp"

#include <span>
#include <string>
#include <vector>

namespace plix::synths::scratch_deck {

using model::CurvePoint;
using model::ScratchCurveSpec;

// Clamped (u to 0..1, q to lo..1), stably sorted by u and closed at both ends; never empty.
// Points that are not finite are left out.
std::vector<CurvePoint> compile_curve(std::span<const CurvePoint> points, float lo);
// Linear between points; 0 for an empty curve.
float curve_value(std::span<const CurvePoint> curve, float t);
// Open (1) with a silent gap of 2h - 2r' around each centre, ramps of r' = max(0.001, min(r, 0.49h)).
std::vector<CurvePoint> curve_points(std::span<const float> centres, float half_width, float ramp);

struct CompiledGesture {
    std::string name;
    std::vector<CurvePoint> position;  // q in -1..1
    std::vector<CurvePoint> gain;      // q in 0..1
    float length_beats = 1.0f;
    model::CurveInterp interp = model::CurveInterp::Linear;
};
CompiledGesture compile_gesture(const ScratchCurveSpec& curve);
// Stands at the window's middle with the sound open.
CompiledGesture flat_gesture();

// The twelve gestures of a new deck, in slot order, built anew on each call.
std::vector<ScratchCurveSpec> factory_gestures();
// A built-in gesture: its id is the fixed built-in prefix ending in `number`; Linear.
ScratchCurveSpec builtin_gesture(uint8_t number, const char* name, const char* category, float beats,
                                 std::vector<CurvePoint> position, std::vector<CurvePoint> gain);

}  // namespace plix::synths::scratch_deck
