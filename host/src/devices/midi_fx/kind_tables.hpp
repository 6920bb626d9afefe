#pragma once
// What the MIDI-effect editor panels show, apart from drawing: the option lists and musical
// divisions of the kinds, the chord shapes, the scale-quantize keyboard's colours, and how a
// stored value that is out of range, fractional or not a number folds onto what is shown.

#include "model/midi_fx_slots.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace plix::devices::midi_fx_panels {

// --- Folding stored values -----------------------------------------------------------------------

// A stored value as an unsigned whole number: the fraction dropped, negative and not-a-number
// values 0, values beyond the range saturated.
std::uint64_t whole_number(float value);
// The same, capped at `last`.
std::uint64_t option_at(float value, std::uint64_t last);
// The value at `index`, 0 beyond the list.
float value_at(std::span<const float> values, std::size_t index);
// A value as a whole-number field shows it: toward zero, not-a-number 0, saturating.
int truncated_int(float value);

// --- Divisions -----------------------------------------------------------------------------------

struct Division {
    const char* text;
    float value;  // as stored: beats, or whole notes for the generators
};

// The nearest division to `value`, compared in list order; a later one wins only when strictly
// nearer, so a tie keeps the shorter one and a value that is not a number the first.
std::size_t nearest_division(std::span<const Division> list, float value);

// The arpeggiator's step lengths, in beats.
std::span<const Division> arp_rate_divisions();
// The note-length effect's lengths, in beats.
std::span<const Division> note_length_divisions();
// The note echo's delay times, in beats.
std::span<const Division> note_echo_divisions();
// The generators' step lengths, stored in whole notes (beats / 4).
std::span<const Division> generator_rate_divisions();

// The text of the nearest note-length division.
std::string_view division_label(float beats);
// A note-echo entry's colour: triplets violet, dotted lengths blue, others the toolkit's text
// colour (0 here).
ImU32 echo_division_colour(std::string_view text);
// The generators' current division: the one whose beat count is nearest to 4 x the value.
std::size_t generator_rate_index(float stored);

// --- Arpeggiator ---------------------------------------------------------------------------------

inline constexpr std::array<const char*, 6> kArpModes = {"Up", "Down", "Up/Down", "Random", "Order", "Down/Up"};

// --- Chord ---------------------------------------------------------------------------------------

struct ChordPreset {
    const char* text;
    std::array<float, 4> voices;  // voices 1 to 4; 5 and 6 are always cleared
};
inline constexpr std::size_t kChordPresetCount = 20;
const std::array<ChordPreset, kChordPresetCount>& chord_presets();
// The preset a stored value selects: truncated, at most the last.
std::size_t chord_preset_index(float value);
// The strum direction: negative taken as 0, at most 255, truncated.
std::uint8_t chord_strum_direction(float value);


// --- Scale quantize ------------------------------------------------------------------------------

inline constexpr std::array<const char*, 12> kRootNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
struct QuantizeScale {
    const char* text;
    const char* group;  // the heading it appears under
};
inline constexpr std::size_t kQuantizeScales = 24;
const std::array<QuantizeScale, kQuantizeScales>& quantize_scales();

struct ScaleView {
    std::uint64_t root = 0;  // 0..11
    std::uint64_t scale = 0;  // 0..23
    std::uint64_t rule = 0;   // 0..3
};
ScaleView scale_view(std::span<const float> values);

struct RuleOption {
    const char* text;
    const char* tooltip;
};
inline constexpr std::array<RuleOption, 4> kQuantizeRules = {{
    {"Nearest", "Snap to nearest scale note"},
    {"Up", "Snap up to next scale note"},
    {"Down", "Snap down to previous scale note"},
    {"Drop", "Block (mute) out-of-scale notes"},
}};

// One key of the one-octave picture: its place, size and colours.
struct KeyPaint {
    int semitone = 0;
    bool black = false;
    ImVec2 min, max;  // relative to the picture's top-left corner
    ImU32 fill = 0;
    ImU32 outline = 0;
    float outline_width = 1.0f;
};
// The twelve keys in painting order: the white keys first, then the black keys over them.
std::array<KeyPaint, 12> keyboard_keys(std::uint64_t root, std::uint64_t scale);

// --- Note length and note echo -------------------------------------------------------------------

inline constexpr std::array<RuleOption, 4> kNoteLengthModes = {{
    {"Fixed", "Force every note to a fixed length"},
    {"Relative", "Multiply original gate by a factor"},
    {"Clamp", "Limit gate to a min/max range"},
    {"Legato", "Hold note until next note-on"},
}};
// What the clamp's "Max" box stores for a chosen length: at least the minimum plus a 1/64.
float clamp_max_choice(float chosen, float minimum);

// --- Random, ornaments ---------------------------------------------------------------------------

inline constexpr std::array<const char*, 4> kOrnamentShapes = {"Trill", "Mordent", "Turn", "Grace"};
// The gap between a random row's groups: 4z snapped to the toolkit's 1/32-point grid.
float snapped_gap(float z);

// --- Random gates (the clocked gate-and-pitch generator) -----------------------------------------

inline constexpr std::array<const char*, 7> kGateModes = {"Comp. Bernoulli", "Clusters", "Drums", "Ind. Bernoulli",
                                                          "Divider", "Three States", "Markov"};
inline constexpr std::array<const char*, 12> kClockDivisions = {"4 bars", "3 bars", "2 bars", "3/2 bars", "1 bar", "3/4",
                                                                "1/2",    "3/8",    "1/4",    "1/8",      "1/16", "1/32"};
inline constexpr std::array<const char*, 7> kGateScales = {"Major",     "Minor",     "Pentatonic", "Pelog",
                                                           "Raag Bhairav", "Raag Shri", "Chromatic"};
// The loop field: v x 15 to the nearest whole number (halves away from zero) plus 1, within 1..16.
int loop_steps_shown(float stored);
float loop_steps_stored(int steps);
// The enabled-outputs mask: clamped to 0..255, truncated.
std::uint8_t outputs_mask(float stored);
// The mask after a click on `bit`; never empty (T1 stays on then).
std::uint8_t outputs_after_click(std::uint8_t mask, std::uint8_t bit);

// --- Generators ----------------------------------------------------------------------------------

// A caption naming rules 30, 90, 110 and 150 ("Chaos", "Sierpinski", "Complex", "XOR"); empty
// for every other rule. The rule is the value to the nearest whole number, negative values 0.
std::string_view cellular_rule_name(float stored);

}  // namespace plix::devices::midi_fx_panels
