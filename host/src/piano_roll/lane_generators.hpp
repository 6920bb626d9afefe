#pragma once
// The two pattern generators of the step sequencer's module panel: a unit shape written over one
// lane's loop (or only over chosen steps of it), and a Euclidean rhythm written into the mutes,
// velocities or accents of the whole pattern. Main thread only; they edit the pattern in place
// and the caller reports the change.

#include "dsp/shape_generator.hpp"
#include "model/step_sequencer.hpp"

#include <cstdint>
#include <span>

namespace plix::piano_roll::step_seq_view {

// The shape kinds in the order of the panel's list.
inline constexpr std::uint64_t kShapeCount = 12;
inline constexpr const char* kShapeLabels[kShapeCount] = {"RampUp",     "RampDown",  "Triangle", "Sine",
                                                          "Square",     "RandomWalk", "Staircase", "InvTri",
                                                          "Exp",        "Log",        "SCurve",    "Gaussian"};

// What the Euclidean fill writes: 0 mutes, 1 velocities, 2 accents, 3 and above all three.
enum EuclidTarget : std::uint8_t { EuclidMute = 0, EuclidVel = 1, EuclidAcc = 2, EuclidAll = 3 };

// The shape's values over the lane's loop range, mapped onto the lane's range (Pitch, Velocity,
// Modulation and Slide 0..127, Probability 0..100, Gate 0..1, Octave -2..2, Nudge -50..50). Lanes
// without a shape, a Modulation lane without an active target, an empty loop or one that runs
// past the lane's steps are left alone. A kind of 11 or more is the Gaussian.
void apply_shape(model::StepSequencerData& pattern, std::uint64_t lane, std::uint64_t shape, std::uint8_t levels,
                 const shape_gen::ShapeSettings& settings);
// The same, but only the listed steps take the value the shape has at their own place in the
// whole loop; an empty list writes the whole loop.
void apply_shape_to_steps(model::StepSequencerData& pattern, std::uint64_t lane, std::uint64_t shape,
                          std::uint8_t levels, const shape_gen::ShapeSettings& settings,
                          std::span<const std::uint64_t> steps);

// Every lane (and every modulation target's lane) loops over the first min(max(n, 1), 64) steps,
// lengthened with neutral steps where shorter; then E(k, n) rotated is written into the target.
void euclidean_fill(model::StepSequencerData& pattern, std::uint64_t n, std::uint64_t k, std::uint64_t rotation,
                    std::uint8_t target);

}  // namespace plix::piano_roll::step_seq_view
