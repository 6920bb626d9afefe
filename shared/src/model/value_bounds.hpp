#pragma once
// The ranges a value must lie in before it may reach the engine. A project file or a command can
// carry any number a float holds: NaN, infinities, 1e30 gains, clips a trillion beats away or a
// billionth of a beat long. Such a value either poisons the audio (a gain of 1e30 overflows the
// next filter to infinity, a NaN stays in its state) or makes the renderers' work per buffer
// unbounded. The checks here are shared by the project loader, which clamps or refuses items with
// a message, and by the engine's command admission, which drops what it cannot clamp.
//
// The `*_fault` and `in_order` checks read only and allocate nothing: the audio thread may call
// them. `bound_project` edits and allocates (messages, sorting): off the audio thread.

#include "model/arrangement.hpp"
#include "model/automation.hpp"
#include "model/clip.hpp"
#include "model/note.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {
struct Project;
}

namespace plix::model::value_bounds {

inline constexpr float kMinBpm = 1.0f;
inline constexpr float kMaxBpm = 999.0f;
// Linear gains (volume, trim, sends, return and clip gains): up to +12 dB.
inline constexpr float kMaxGain = 4.0f;
inline constexpr float kMinPan = -1.0f;
inline constexpr float kMaxPan = 1.0f;
// Beats: a clip shorter than this holds more passes per buffer than notes can sound in; a
// position beyond the largest is further away than any song (about 58 days at 120 BPM).
inline constexpr double kMinClipBeats = 1.0 / 64.0;
inline constexpr double kMaxBeats = 1.0e7;
// Timeline samples: about 265 days at 48 kHz, and far inside the exact range of a double, so
// that beat and sample conversions of any position stay exact to the sample.
inline constexpr std::uint64_t kMaxTimelineSamples = std::uint64_t{1} << 40;

// The longest name (of the project, a track, a bus or a clip) a load keeps, in bytes.
inline constexpr std::size_t kMaxNameBytes = 1024;

// A name given after a load (typed, pasted or taken from a file's name) as a load keeps one:
// without NUL bytes, and cut at a character's end to at most `kMaxNameBytes`.
std::string bounded_name(std::string name);

inline bool finite(double v) { return std::isfinite(v); }

// The value limited to [lo, hi]; a NaN becomes `fallback`.
float clamp_or(float v, float lo, float hi, float fallback);
double clamp_or(double v, double lo, double hi, double fallback);

float bound_bpm(float bpm);
float bound_gain(float gain);
float bound_pan(float pan);

// A session clip's loop length: non-finite gives `fallback`, a positive length shorter than the
// shortest is raised to it, a negative one becomes 0 (a clip that does not play).
double bound_clip_length(double beats, double fallback);

// Every time and value finite, and no time before the one before it.
bool in_order(std::span<const AutomationPoint> points);

// Why a record cannot be taken as it is (a static text), or empty when it can.
std::string_view note_fault(const Note& note);
std::string_view segment_fault(const AutomSegment& segment);
std::string_view lane_fault(const AutomationLane& lane);
std::string_view clip_fault(const Clip& clip);
std::string_view arrangement_clip_fault(const ArrangementClip& clip);

// Drops the points with a time or value that is not finite and puts the rest in time order (the
// order of equal times kept). Returns how many were dropped; `sorted` tells whether any moved.
std::size_t repair_points(std::vector<AutomationPoint>& points, bool* sorted = nullptr);

// Clamps every value of a loaded project to its range and refuses (removes) the items that
// cannot be repaired: notes and arrangement clips placed beyond the timeline, effect values that
// are not numbers. Each change is described by one line in `messages`.
void bound_project(Project& project, std::vector<std::string>& messages);
// The same, each line logged as a warning; returns how many there were.
std::size_t bound_project_logged(Project& project);

}  // namespace plix::model::value_bounds
