/*
 * Fills step sequencer lanes by rule, either with a generated shape inside a lane's loop or with a
 * Euclidean rhythm. All functions edit the sequencer data passed in and send nothing themselves.
 * Shaping a few steps runs the whole-lane shaping on a copy and takes over just those steps, so
 * both ways agree on each step's value. The Euclidean fill first makes the lanes long enough and
 * then writes mutes, velocities, accents or all three.
 */
#include "piano_roll/lane_generators.hpp"

#include "model/euclidean_rhythm.hpp"

#include <algorithm>

namespace plix::piano_roll::step_seq_view {

namespace {

namespace li = model::lane_index;

// A view into the lane's own vector: writes go straight to the lane, and a resize of the steps
// would leave the view dangling.
template <class T>
std::span<T> steps_of(model::SequencerLane<T>& lane) {
    return std::span<T>(lane.steps);
}

// Null when the active index is past the end of the targets, so callers must check. The pointer
// leads into p's own vector and is valid only until that vector changes.
model::SequencerLane<std::uint8_t>* active_target_lane(model::StepSequencerData& p) {
    return p.active_modulation_target_index < p.modulation_targets.size()
               ? &p.modulation_targets[static_cast<std::size_t>(p.active_modulation_target_index)].lane
               : nullptr;
}

// Step i of the lane from `from` into `to`, where both have it.
template <class T>
void take_step(model::SequencerLane<T>& to, const model::SequencerLane<T>& from, std::uint64_t i) {
    if (i < to.steps.size() && i < from.steps.size()) to.steps[static_cast<std::size_t>(i)] = from.steps[static_cast<std::size_t>(i)];
}

// Only ever adds steps. A 32-step lane with b = 16 keeps all its steps and merely loops over
// fewer, so its later values survive.
template <class T>
void lengthen(model::SequencerLane<T>& lane, std::uint32_t b, T fill) {
    if (lane.steps.size() < b) lane.steps.resize(b, fill);
    lane.loop_end = b;
}

}  // namespace

// Each lane brings its own value range, such as 0 to 100 for probability or -50 to 50 for nudge,
// and its own loop bounds. An unknown lane index changes nothing, nor does the modulation lane
// without an active target.
void apply_shape(model::StepSequencerData& p, std::uint64_t lane, std::uint64_t shape, std::uint8_t levels,
                 const shape_gen::ShapeSettings& s) {
    // Limited while still 64 bits wide, so a large shape number becomes the last shape instead of
    // wrapping to a low one in the cast.
    const auto kind = static_cast<std::uint8_t>(std::min<std::uint64_t>(shape, kShapeCount - 1));
    auto u8 = [&](model::SequencerLane<std::uint8_t>& l, std::int8_t top) {
        shape_gen::generate_pattern_alt(kind, levels, steps_of(l), l.loop_start, l.loop_end, top, s);
    };
    auto i8 = [&](model::SequencerLane<std::int8_t>& l, std::int8_t low, std::int8_t high) {
        shape_gen::generate_pattern(kind, levels, steps_of(l), l.loop_start, l.loop_end, low, high, s);
    };
    switch (lane) {
        case li::pitch: u8(p.pitch, 127); break;
        case li::velocity: u8(p.velocity, 127); break;
        case li::gate: shape_gen::apply_to_range(kind, levels, steps_of(p.gate), p.gate.loop_start, p.gate.loop_end, s, 0.0f); break;
        case li::probability: u8(p.probability, 100); break;
        case li::performance_octave: i8(p.performance_octave, -2, 2); break;
        case li::modulation:
            if (auto* l = active_target_lane(p)) u8(*l, 127);
            break;
        case li::nudge: i8(p.nudge, -50, 50); break;
        case li::slide: u8(p.slide, 127); break;
        default: break;
    }
}

void apply_shape_to_steps(model::StepSequencerData& p, std::uint64_t lane, std::uint64_t shape, std::uint8_t levels,
                          const shape_gen::ShapeSettings& s, std::span<const std::uint64_t> steps) {
    // No steps given means the whole lane, not nothing.
    if (steps.empty()) {
        apply_shape(p, lane, shape, levels, s);
        return;
    }
    // The shape is made on a full copy so that step 5, say, gets the value it has within the whole
    // loop's shape, not one from a shape squeezed into the chosen steps.
    model::StepSequencerData shaped = p;
    apply_shape(shaped, lane, shape, levels, s);
    for (const std::uint64_t i : steps) {
        switch (lane) {
            case li::pitch: take_step(p.pitch, shaped.pitch, i); break;
            case li::velocity: take_step(p.velocity, shaped.velocity, i); break;
            case li::gate: take_step(p.gate, shaped.gate, i); break;
            case li::probability: take_step(p.probability, shaped.probability, i); break;
            case li::performance_octave: take_step(p.performance_octave, shaped.performance_octave, i); break;
            case li::modulation: {
                auto* to = active_target_lane(p);
                auto* from = active_target_lane(shaped);
                if (to && from) take_step(*to, *from, i);
                break;
            }
            case li::nudge: take_step(p.nudge, shaped.nudge, i); break;
            case li::slide: take_step(p.slide, shaped.slide, i); break;
            // The lane is the same for every step, so an unknown one ends the loop at once.
            default: return;
        }
    }
}

// Hits are unmuted, get velocity 100 and are accented; the other steps are muted, get velocity 0
// and lose their accent. A rhythm beginning 1, 0, 0 gives velocities 100, 0, 0. Earlier values on
// the written steps are overwritten.
void euclidean_fill(model::StepSequencerData& p, std::uint64_t n, std::uint64_t k, std::uint64_t rotation,
                    std::uint8_t target) {
    // At least one step and at most 64: n = 0 still gives a loop of one step, and n = 100 gives
    // 64-step lanes that hold the first 64 steps of the 100-step rhythm.
    const auto b = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, 64));
    if (p.muted.size() < b) p.muted.resize(b, false);
    // New steps come empty here (a velocity of 0, no ratchet), not as fresh steps.
    model::for_each_step_lane(p, 0, [b](auto& lane, auto fresh) { lengthen(lane, b, decltype(fresh){}); });
    // Every modulation target is lengthened, not just the active one, so their loops end with the
    // other lanes.
    for (auto& t : p.modulation_targets) lengthen(t.lane, b, std::uint8_t{0});

    // The rhythm keeps the n asked for; only its first steps that the lanes hold are written.
    const std::vector<std::uint8_t> on = euclidean::pattern(n, k, rotation);
    // Any target value from EuclidAll upwards writes all three lanes.
    const bool all = target >= EuclidAll;
    if (target == EuclidMute || all)
        for (std::size_t i = 0; i < on.size() && i < p.muted.size(); ++i) p.muted[i] = on[i] == 0;
    if (target == EuclidVel || all)
        for (std::size_t i = 0; i < on.size() && i < p.velocity.steps.size(); ++i) p.velocity.steps[i] = on[i] ? 100 : 0;
    if (target == EuclidAcc || all)
        for (std::size_t i = 0; i < on.size() && i < p.accent.steps.size(); ++i) p.accent.steps[i] = on[i] != 0;
}

}  // namespace plix::piano_roll::step_seq_view
