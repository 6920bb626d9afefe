#pragma once
// The scratch deck's gesture recorder: the user arms it, performs on the jog strip and stops it;
// the captured motion is thinned into a position curve that can be auditioned, installed into the
// active bank slot (one undoable step), opened in the curve editor, exported or thrown away. Its
// state lives per track in UI memory and is never saved with the project.

#include "model/scratch.hpp"
#include "synth_panels/scratch_deck_panel.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::synth_panels::scratch_deck::recorder {

struct CaptureFrame {
    float t = 0.0f;    // seconds since the capture began
    float jog = 0.0f;  // the jog strip's value, -1..1
    bool operator==(const CaptureFrame&) const = default;
};

enum class RecorderState : std::uint8_t { Idle = 0, Armed = 1, Recording = 2, Preview = 3 };

struct ScratchRecorder {
    std::vector<CaptureFrame> frames;
    std::vector<model::CurvePoint> points;
    // The active slot's curve and "Length (beats)" before the first preview, for "Discard".
    std::optional<model::ScratchCurveSpec> saved_curve;
    float saved_length = 0.0f;
    // Whether the track held a "Length (beats)" of its own then, rather than the deck's default.
    bool saved_length_set = false;
    std::uint8_t saved_slot = 0;
    bool playing = false;
    float stop_at = 0.0f;        // UI clock time at which the running preview ends
    float capture_start = 0.0f;  // UI clock time of the first captured frame
    float duration_sec = 0.0f;
    RecorderState state = RecorderState::Idle;
    std::uint8_t playing_note = 0;
};

// A capture keeps its first frames only: one a UI frame, about ten seconds at 60 frames a second.
inline constexpr std::size_t max_frames = 600;
inline constexpr float thinning_tolerance = 0.02f;

// The track's recorder as UI memory holds it, or the empty state.
// By the track's identity, so that a take in progress stays with a track that moves.
ScratchRecorder load_state(const Uuid& track);
void store_state(const Uuid& track, const ScratchRecorder& state);

// What the jog strip does with its value on every frame it is held: an armed recorder starts
// capturing at the first value off centre; a capturing one appends until it holds `max_frames`.
// True when the state changed.
bool capture(ScratchRecorder& state, float jog, float now);

// The captured frames as a position curve over 0..1, thinned to the points that stand more than
// the tolerance off the chord of their neighbours; fewer than two frames give a flat line.
std::vector<model::CurvePoint> thin(std::span<const CaptureFrame> frames);
// "Stop": the thinned curve, the performance's length, and the preview state.
void stop_capture(ScratchRecorder& state);

// The "Length (beats)" a preview plays at: the performance's own length at the project tempo,
// within 0.125..32 beats; the present length when no duration was captured.
float preview_length(float duration_sec, float tempo_bpm, float present_length);

// The curve record of a captured gesture for the bank slot `slot` (0-based), named "Recorded ·
// slot n" with n counted from 1, as the panel shows the slots.
model::ScratchCurveSpec recorded_spec(std::span<const model::CurvePoint> points, std::uint8_t slot);

// The active slot the way the recorder and trim strip read parameter 9: nearest whole number,
// halves away from zero, limited to 0..11; 0 when absent or not a number.
std::uint8_t active_slot(const std::map<std::uint32_t, float>& params);

// The recorder's row for the current state, applying this frame's clicks to `state`; controls
// that would pass `right_edge` go on a further line.
void recorder_ui(ScratchRecorder& state, DeckContext& ctx, float right_edge);
// After the row: a playing preview whose time is up releases its note; before that the panel asks
// to be drawn again so that the check runs without input.
void end_finished_preview(ScratchRecorder& state, DeckContext& ctx);

}  // namespace plix::synth_panels::scratch_deck::recorder
