#pragma once
// What the sections of the generator modulators (grains, clocked random steps, cellular
// automaton, Markov walk, the three chaos kinds, tidal drift) show apart from drawing: each
// kind's starting parameters, how a stored value that is out of range, fractional or not a
// number folds onto what a control shows, and the arithmetic of their pictures.

#include "engine_base/modulator_tables.hpp"
#include "model/modulation.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::devices::modulators {

// --- Parameter lists -----------------------------------------------------------------------------

// The starting value of every parameter of a generator kind, by index; empty for other kinds.
std::span<const float> generator_defaults(model::ModSourceKind kind);
// Appends the defaults of the missing indices; stored values, and a longer list, stay.
void complete_params(std::vector<float>& params, std::span<const float> defaults);

// --- Folding stored values -----------------------------------------------------------------------

// A choice index: the fraction dropped, negative and not-a-number values 0, saturating.
std::uint64_t choice_of(float stored);
// A whole-number field's number: toward zero, not-a-number 0, saturating at the int range.
int field_int(float stored);

// The clock divisions of the generators, 16 beats down to an eighth of a beat.
inline constexpr std::array<const char*, 12> kDivisions = {"4 bars", "3 bars", "2 bars", "6/4", "1 bar", "3/4",
                                                           "1/2",    "3/8",    "1/4",    "1/8", "1/16", "1/32"};
// The division a stored index shows; an index past the list shows the default "1/4".
const char* division_text(float stored);

// A loop length field over `span` + 1 steps: steps = stored x span to the nearest whole number
// (halves away from zero) + 1, kept within 1 .. span + 1 (not-a-number gives 1); and back.
int loop_steps(float stored, int span);
float loop_stored(int steps, int span);

// --- Cellular automaton --------------------------------------------------------------------------

// The rule a stored value stands for: limited to 0..255, truncated (not-a-number 0).
std::uint8_t cellular_rule(float stored);
// The ring's cells: width x 28 to the nearest whole number + 4, within 4..32.
int cellular_cells(float width);
// The first eight generations of `rule` on a ring of `cells` cells grown from the single centre
// cell cells / 2: bit i of row g is cell i.
std::array<std::uint32_t, 8> cellular_generations(std::uint8_t rule, int cells);

// --- Markov walk ---------------------------------------------------------------------------------

// The state lit for an output: ((clamp(output, -1, 1) + 1) / 2 x 7) to the nearest whole number;
// a missing output counts as 0.
std::size_t markov_lit_state(bool has_output, float output);

// --- Grains --------------------------------------------------------------------------------------

struct GrainDot {
    float u = 0.0f;  // across the view, 0..1; also the dot's opacity 0.5 + 0.5u
    float w = 0.0f;  // up and down the view, 0..1; also the radius 1 + 2w
};
struct GrainView {
    float spread = 0.0f;  // m: the output's size, 0..1
    std::vector<GrainDot> dots;
};
// The dots of the grain view from the two readings (none: six dots at fixed places).
GrainView grain_view(bool has_reading, float display, float output);

// --- Vibrating plate -----------------------------------------------------------------------------

// The source count a field shows: round(4 x stored) + 2, not-a-number 2.
int chladni_sources_shown(float stored);
// The source count the plate is drawn with: the same within 2..6.
int chladni_sources_drawn(float stored);
// The 32-bit finalisation mix of MurmurHash3.
std::uint32_t fmix32(std::uint32_t h);
// The direction angles of the n sources for a layout seed.
std::vector<float> chladni_angles(std::uint32_t seed, int n);
// The plate's level 0..1 at (u, v) in -1..1 for those angles, the wave number and damping 0..1.
float chladni_level(std::span<const float> angles, float wave_number, float damping, float u, float v);

// --- Tidal drift ---------------------------------------------------------------------------------

inline constexpr std::array<const char*, 6> kTidalPeriods = {"1 bars", "4 bars", "8 bars", "16 bars", "32 bars", "64 bars"};
// The period a stored index shows; an index past the list shows "8 bars", as the engine plays it.
const char* tidal_period_text(float stored);
inline constexpr std::size_t kTidalHistory = 64;
// Appends a reading, dropping the oldest beyond 64.
void push_history(std::vector<float>& history, float value);

// --- Trails and colours --------------------------------------------------------------------------

// Sample k (0 oldest .. 31 newest) of a preview ring as a point around `centre`, each channel
// clamped to -1..1, y upward.
ImVec2 trail_point(const core::TrailPreview& ring, std::size_t k, ImVec2 centre, float sx, float sy);
// An opaque colour with every premultiplied channel, alpha included, times f (rounded).
ImU32 faded(ImU32 opaque, float f);

}  // namespace plix::devices::modulators
