#pragma once
// The expanded console's analyzers: the spectrum of the master before and after its chain (with
// tilt and a decaying peak hold), the loudness timeline, the stereo field (goniometer and
// correlation) and the oscilloscope. They copy the engine's shared records once per frame without
// locks; the geometry each draws with is exposed for the tests.

#include "app/loudness_readouts.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::mixbus {
class SpectrumTapTable;
class ScopeTap;
}  // namespace plix::mixbus

namespace plix::master_panel {

inline constexpr std::size_t spectrum_bands = 96;
inline constexpr std::size_t loudness_history_cap = 3000;
inline constexpr std::array<std::size_t, 3> timeline_windows = {100, 600, 3000};

// --- Spectrum --------------------------------------------------------------------------------

// The point of band `band` at `level_db` in a plot, after the tilt (dB per octave around 1 kHz).
ImVec2 spectrum_point(std::size_t band, float level_db, float tilt_db_per_oct, ImVec2 min, ImVec2 max);
// One frame of the peak hold: each peak falls 0.8 dB, then rises to the source; a source that is
// not a number leaves the fallen peak; never below -96 dB. A list of another size starts over.
void decay_peaks(std::vector<float>& peaks, std::span<const float> source);
// Whether the master tap has to be asked for (again): the table has no slot that carries it.
bool master_tap_missing(const mixbus::SpectrumTapTable& table);

// --- Stereo field ----------------------------------------------------------------------------

// Alpha of frame k of n, oldest first: 40 for the oldest, up to 254.
int goniometer_alpha(std::size_t k, std::size_t n);
// The point of a frame (clamped to +-1.5) around centre `c` with radius `r`.
ImVec2 goniometer_point(float l, float r_sample, ImVec2 c, float r);

// --- Oscilloscope ----------------------------------------------------------------------------

// The first frame of the window of `frames` interleaved stereo frames: after the first rising
// zero crossing of the left channel among frames 0..95, else 0.
std::size_t scope_trigger(std::span<const float> stereo);

// --- Loudness timeline -----------------------------------------------------------------------

// Appends a sample of the meters when more than 0.1 s passed since the last one, capped at 3000.
void sample_loudness(app::MasterConsoleState& console, const mixbus::MasterMeters* meters, double now);
// x of shown sample j of d across a plot: the oldest at the left edge, the newest at the right.
float timeline_x(std::size_t j, std::size_t d, float left, float width);
// A curve of points in rising x drawn as one rectangle (x0, y0, x1, y1) per pixel column from
// `left`: the points' span in the column and the entering segment's end, widened by the line's
// width; neighbouring columns of the same span are one rectangle.
std::vector<ImVec4> curve_columns(std::span<const ImVec2> points, float width, float left);
// y of a loudness on the -36..-3 LUFS scale.
float timeline_y(float lufs, float bottom, float height);

// --- Views -----------------------------------------------------------------------------------

void spectrum_view(app::MasterConsoleState& console, model::MasterConsoleSettings& settings,
                   mixbus::SpectrumTapTable* table, commands::CommandSender* tx, ImVec2 size);
void loudness_timeline_view(app::MasterConsoleState& console, model::MasterConsoleSettings& settings,
                            const mixbus::MasterMeters* meters, ImVec2 size);
void stereo_field_view(const mixbus::MasterMeters* meters, const mixbus::ScopeTap* scope, ImVec2 size);
void oscilloscope_view(const mixbus::ScopeTap* scope, ImVec2 size);

// The four views side by side, each max((W - 3 s) / 4, 200) wide.
void analyzers_pane(const app::ConsoleRowInputs& in, float height);

}  // namespace plix::master_panel
