#pragma once
// Writing one step's note, or its ratchet repeats, into a track's events for one buffer: the
// note-on, its note-off here or in the held notes, and an optional pitch-bend curve.
//
// Time rule shared by every session generator: a buffer covers the clip beats [p0, p1). An event
// belongs to the buffer whose window holds its beat, and sits at the floor of its frame offset,
// clamped into the buffer. Consecutive windows meet exactly, so no event is played twice or lost
// at a buffer boundary, whatever the buffer size.

#include "base/random.hpp"
#include "engine_base/block_events.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace plix::sequencing {

// One track's output lists for the buffer. Any list may be absent; appending keeps to the room
// its owner gave it: what does not fit is dropped (a note with its end, both or neither).
struct TrackEvents {
    std::vector<core::BlockEvent>* events = nullptr;
    std::vector<core::ActiveNote>* held = nullptr;
    std::vector<core::NoteExpressionEvent>* expressions = nullptr;
    std::vector<core::ParamChange>* params = nullptr;

    size_t track = 0;

    void note(uint8_t key, uint8_t velocity, uint32_t offset) const {
        if (events) (void)core::add_block_event(*events, core::BlockEvent{key, velocity, 0, offset, 0}, track);
    }
    // A note at `offset` ending at frame `end` of the buffer of `frames` frames: its end here or
    // held for a later buffer.
    void note_with_end(uint8_t key, uint8_t velocity, uint32_t offset, uint64_t end, uint64_t frames) const {
        if (events) (void)core::add_block_note(*events, held, core::BlockEvent{key, velocity, 0, offset, 0}, end, frames, track);
    }
    void expression(uint8_t key, uint8_t kind, float value, uint32_t offset) const {
        if (expressions) expressions->push_back(core::NoteExpressionEvent{offset, key, kind, value});
    }
    size_t event_count() const { return events ? events->size() : 0; }
};

// Expression kinds of the session generators.
inline constexpr uint8_t expression_volume = 0;
inline constexpr uint8_t expression_pan = 1;
inline constexpr uint8_t expression_pitch_bend = 2;
inline constexpr uint8_t expression_pressure = 6;

// Frames between two points of a pitch-bend curve.
inline constexpr uint32_t bend_interval = 128;

// Fraction of a frame below a whole frame that still counts as that frame.
inline constexpr double frame_slack = 1e-4;

// The buffer in clip beats (beats since the clip's start) with its frame grid.
struct ClipWindow {
    double p0 = 0.0;
    double p1 = 0.0;
    double samples_per_beat = 1.0;
    uint32_t frames = 0;

    bool contains(double t) const noexcept { return p0 <= t && t < p1; }
    // floor((t - p0) x samples per beat), clamped into the buffer.
    uint32_t frame_of(double t) const noexcept;
};

// Samples for `beats` beats, truncated and saturated to the u64 range (negative gives 0).
uint64_t beats_to_samples(double beats, double samples_per_beat) noexcept;

// Pitch-bend shape `shape` (1-18; others give 0) at position x in the step, in semitones.
float bend_shape_value(uint8_t shape, double x) noexcept;

// One step's note as the step renderers hand it over.
struct StepNote {
    std::span<const uint8_t> keys;
    float gate = 0.5f;          // in steps
    double step_length = 0.25;  // L, beats
    double time = 0.0;          // t, clip beats of the step
    uint8_t velocity = 100;
    uint32_t offset = 0;        // o, frame of the note-on
    uint8_t bend_shape = 0;
    bool no_bend = false;
};

// Note-on at the step's offset, note-off gate x L later (here or into the held notes), and the
// bend curve every 128 frames up to the note's end or the buffer's end, closed by a zero.
void emit_note(const StepNote& note, const ClipWindow& window, const TrackEvents& out);

// `count` hits of a sub-step each (0 counts as 1), each min(gate, 0.9) of a sub-step long, with
// velocities by `velocity_curve` (0 flat, 1 falling, 2 rising, 3 random). Only hits whose beat lies
// in this buffer's window are played; the others belong to the buffer that holds them. The random
// curve draws one velocity per hit, in order, whether the hit is in this window or not.
void emit_ratchet(const StepNote& note, uint8_t count, uint8_t velocity_curve, const ClipWindow& window,
                  const TrackEvents& out, WyRand& rng);

// Velocity of ratchet hit i of r by curve (the random curve draws from `rng`).
uint8_t ratchet_velocity(uint8_t velocity, uint32_t i, uint32_t r, uint8_t curve, WyRand& rng);

}  // namespace plix::sequencing
