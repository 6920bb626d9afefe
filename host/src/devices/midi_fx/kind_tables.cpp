/*
 * Turns stored float parameters into what the panels show, and panel choices back into stored
 * values. Values may arrive out of range, fractional or not a number, so the readers go through
 * whole_number, option_at and similar helpers that truncate, cap and replace them before they are
 * used as an index or converted to an integer. The division, chord and scale tables are constant
 * and shared by the panels. Nothing here draws or sends.
 */
#include "devices/midi_fx/kind_tables.hpp"

#include "midi_fx/scales.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::devices::midi_fx_panels {

// The negated test also catches NaN, which fails every comparison. The second test is needed
// because converting a float of 2^64 or more to this type is undefined. So -2 and NaN give 0, and
// 3.9 gives 3.
std::uint64_t whole_number(float value) {
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Gives a valid position for a list whose last index is `last`: with 3, a stored 2.9 gives 2 and a
// stored 9 gives 3.
std::uint64_t option_at(float value, std::uint64_t last) { return std::min(whole_number(value), last); }

// A list shorter than expected reads as 0 instead of past its end.
float value_at(std::span<const float> values, std::size_t index) { return index < values.size() ? values[index] : 0.0f; }

// --- Divisions -----------------------------------------------------------------------------------

namespace {

// Values are in beats, with a quarter note as 1. A triplet is two thirds of its plain length (1/8T
// is 1/3) and a dotted one is one and a half times it (1/8. is 0.75).
constexpr Division kArpRates[] = {
    {"1/32", 0.125f}, {"1/16T", 1.0f / 6}, {"1/16", 0.25f}, {"1/8T", 1.0f / 3}, {"1/16.", 0.375f},
    {"1/8", 0.5f},    {"1/4T", 2.0f / 3},  {"1/8.", 0.75f}, {"1/4", 1.0f},      {"1/4.", 1.5f},
    {"1/2", 2.0f},    {"1/2.", 3.0f},      {"1 Bar", 4.0f},
};

constexpr Division kNoteLengths[] = {
    {"1/64", 0.0625f}, {"1/32", 0.125f}, {"1/16T", 1.0f / 6}, {"1/16", 0.25f}, {"1/8T", 1.0f / 3},
    {"1/16.", 0.375f}, {"1/8", 0.5f},    {"1/4T", 2.0f / 3},  {"1/8.", 0.75f}, {"1/4", 1.0f},
    {"1/4.", 1.5f},    {"1/2", 2.0f},    {"1/2.", 3.0f},      {"1 Bar", 4.0f}, {"2 Bar", 8.0f},
};

constexpr Division kEchoTimes[] = {
    {"1/32", 0.125f}, {"1/16T", 1.0f / 6}, {"1/16", 0.25f}, {"1/8T", 1.0f / 3}, {"1/16.", 0.375f},
    {"1/8", 0.5f},    {"1/4T", 2.0f / 3},  {"1/8.", 0.75f}, {"1/4", 1.0f},      {"1/2T", 4.0f / 3},
    {"1/4.", 1.5f},   {"1/2", 2.0f},       {"1 Bar", 4.0f}, {"2 Bar", 8.0f},
};

// Values here are in bars of four beats, so 1/4 is 0.25 where the tables above hold 1. The entries
// must stay in step with the beat counts below, because generator_rate_index finds a position
// there and callers use it here.
constexpr Division kGeneratorRates[] = {
    {"1/32", 0.03125f}, {"1/16T", 1.0f / 24}, {"1/16", 0.0625f}, {"1/8T", 1.0f / 12}, {"1/8", 0.125f},
    {"1/4T", 1.0f / 6}, {"1/4", 0.25f},       {"1/2T", 1.0f / 3}, {"1/2", 0.5f},      {"3/4", 0.75f},
    {"1", 1.0f},        {"1.5", 1.5f},        {"2", 2.0f},
};
// The generators compare beat counts: 4 x the stored value against these.
constexpr float kGeneratorBeats[] = {0.125f, 1.0f / 6, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1, 4.0f / 3, 2, 3, 4, 6, 8};

}  // namespace

std::size_t nearest_division(std::span<const Division> list, float value) {
    std::size_t best = 0;
    float best_distance = std::fabs(list[0].value - value);
    for (std::size_t i = 1; i < list.size(); ++i) {
        const float d = std::fabs(list[i].value - value);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::span<const Division> arp_rate_divisions() { return kArpRates; }
std::span<const Division> note_length_divisions() { return kNoteLengths; }
std::span<const Division> note_echo_divisions() { return kEchoTimes; }
std::span<const Division> generator_rate_divisions() { return kGeneratorRates; }

std::string_view division_label(float beats) { return kNoteLengths[nearest_division(kNoteLengths, beats)].text; }

// Returns 0 for a plain division, which popup_entry takes as keeping the normal text colour.
ImU32 echo_division_colour(std::string_view text) {
    if (text.find('T') != std::string_view::npos) return IM_COL32(0xbe, 0x8c, 0xff, 255);
    if (text.find('.') != std::string_view::npos) return IM_COL32(0x78, 0xd2, 0xff, 255);
    return 0;
}

std::size_t generator_rate_index(float stored) {
    // A stored 0.3 is 1.2 beats, which lies nearer to 4/3 than to 1, so the result is position 7,
    // the 1/2T entry.
    const float beats = 4 * stored;
    std::size_t best = 0;
    float best_distance = std::fabs(kGeneratorBeats[0] - beats);
    for (std::size_t i = 1; i < std::size(kGeneratorBeats); ++i) {
        const float d = std::fabs(kGeneratorBeats[i] - beats);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// --- Chord ---------------------------------------------------------------------------------------

const std::array<ChordPreset, kChordPresetCount>& chord_presets() {
    // Voices are semitone offsets, with 0 for an unused one: Major is 4 and 7. The stored
    // parameter is the position in this table, so reordering it would change which preset a stored
    // number names.
    static constexpr std::array<ChordPreset, kChordPresetCount> presets = {{
        {"Custom", {0, 0, 0, 0}}, {"Major", {4, 7, 0, 0}},   {"Minor", {3, 7, 0, 0}},  {"Dim", {3, 6, 0, 0}},
        {"Aug", {4, 8, 0, 0}},    {"Sus2", {2, 7, 0, 0}},    {"Sus4", {5, 7, 0, 0}},   {"Maj7", {4, 7, 11, 0}},
        {"Min7", {3, 7, 10, 0}},  {"Dom7", {4, 7, 10, 0}},   {"Add9", {4, 7, 14, 0}},  {"Power", {7, 12, 0, 0}},
        {"Dim7", {3, 6, 9, 0}},   {"m7b5", {3, 6, 10, 0}},   {"mMaj7", {3, 7, 11, 0}}, {"Maj9", {4, 7, 11, 14}},
        {"Min9", {3, 7, 10, 14}}, {"Dom9", {4, 7, 10, 14}},  {"Maj6", {4, 7, 9, 0}},   {"Min6", {3, 7, 9, 0}},
    }};
    return presets;
}

std::size_t chord_preset_index(float value) { return static_cast<std::size_t>(option_at(value, kChordPresetCount - 1)); }

// The cap at 255 comes before the narrowing. Without it 256 would wrap to 0 and be taken for
// direction 0.
std::uint8_t chord_strum_direction(float value) { return static_cast<std::uint8_t>(option_at(value, 255)); }

// Cuts towards zero, so -3.7 gives -3.
int truncated_int(float value) {
    if (std::isnan(value)) return 0;
    const float t = std::trunc(value);
    // The largest int rounds up to 2^31 as a float, which an int cannot hold, so the test must
    // include equality to keep the cast below defined.
    if (t >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (t <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// --- Scale quantize ------------------------------------------------------------------------------

const std::array<QuantizeScale, kQuantizeScales>& quantize_scales() {
    static constexpr const char* diatonic = "Diatonic";
    static constexpr const char* church = "Church Modes";
    static constexpr const char* penta = "Pentatonic & Blues";
    static constexpr const char* symmetric = "Symmetric";
    static constexpr const char* exotic = "Exotic";
    static constexpr const char* other = "Other";
    // The position is the stored scale number and also the one keyboard_keys passes to scale_mask,
    // so the order must agree with that function's.
    static constexpr std::array<QuantizeScale, kQuantizeScales> scales = {{
        {"Major", diatonic},       {"Minor", diatonic},         {"Harm. Minor", diatonic}, {"Mel. Minor", diatonic},
        {"Dorian", church},        {"Phrygian", church},        {"Lydian", church},        {"Mixolydian", church},
        {"Locrian", church},       {"Altered", church},         {"Penta Major", penta},    {"Penta Minor", penta},
        {"Blues", penta},          {"Major Blues", penta},      {"Whole Tone", symmetric}, {"Dim. \u00bd-W", symmetric},
        {"Dim. W-\u00bd", symmetric}, {"Augmented", symmetric}, {"Hungarian", exotic},     {"Persian", exotic},
        {"Hirajoshi", exotic},     {"In Sen", exotic},          {"Kumoi", exotic},         {"Chromatic", other},
    }};
    return scales;
}

ScaleView scale_view(std::span<const float> values) {
    ScaleView v;
    // The root wraps while the other two are capped: a stored 14 gives root 2, but a scale number
    // past the end gives the last scale.
    v.root = whole_number(value_at(values, 0)) % 12;
    v.scale = option_at(value_at(values, 1), kQuantizeScales - 1);
    v.rule = option_at(value_at(values, 2), 3);
    return v;
}

// Lays out one octave in unscaled coordinates from the origin and colours each key by its distance
// above the root.
std::array<KeyPaint, 12> keyboard_keys(std::uint64_t root, std::uint64_t scale) {
    static constexpr int whites[7] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr float white_x[7] = {0, 22, 44, 66, 88, 110, 132};
    static constexpr int blacks[5] = {1, 3, 6, 8, 10};
    static constexpr float black_x[5] = {15.5f, 37.5f, 81.5f, 103.5f, 125.5f};
    const std::uint16_t mask = midi_fx::scale_mask(static_cast<std::size_t>(scale));
    // Adding 12 before subtracting keeps the unsigned arithmetic from going below zero. With root
    // 9, semitone 0 gives (0 + 12 - 9) % 12 = 3, three semitones above the root.
    auto relative = [&](int semitone) { return static_cast<int>((static_cast<std::uint64_t>(semitone) + 12 - root % 12) % 12); };
    std::array<KeyPaint, 12> keys{};
    for (int i = 0; i < 7; ++i) {
        const int d = relative(whites[i]);
        KeyPaint& k = keys[static_cast<std::size_t>(i)];
        k.semitone = whites[i];
        k.min = ImVec2(white_x[i], 0);
        k.max = ImVec2(white_x[i] + 21, 30);
        // Bit d of the mask stands for the note d semitones above the root. The root is tested
        // first, so it keeps its own colour although it may be in the mask too.
        k.fill = d == 0 ? IM_COL32(0xeb, 0x96, 0x28, 255)
                 : (mask >> d) & 1u ? IM_COL32(0x41, 0xaa, 0x82, 255)
                                    : IM_COL32(0xc3, 0xc3, 0xc3, 255);
        k.outline = IM_COL32(0x5a, 0x5a, 0x5a, 255);
        k.outline_width = 1.0f;
    }
    for (int i = 0; i < 5; ++i) {
        const int d = relative(blacks[i]);
        // Black keys take slots 7 to 11, after the whites they overlap, so painting the array in
        // order puts them on top.
        KeyPaint& k = keys[static_cast<std::size_t>(7 + i)];
        k.semitone = blacks[i];
        k.black = true;
        k.min = ImVec2(black_x[i], 0);
        k.max = ImVec2(black_x[i] + 13, 19);
        k.fill = d == 0 ? IM_COL32(0xc8, 0x6e, 0x14, 255)
                 : (mask >> d) & 1u ? IM_COL32(0x1e, 0x6e, 0x5a, 255)
                                    : IM_COL32(0x1c, 0x1c, 0x1c, 255);
        k.outline = IM_COL32(0x37, 0x37, 0x37, 255);
        k.outline_width = 0.8f;
    }
    return keys;
}

// --- Note length ---------------------------------------------------------------------------------

float clamp_max_choice(float chosen, float minimum) {
    if (std::isnan(minimum)) return chosen;
    // Keeps the maximum at least 0.0625 above the minimum: with a minimum of 1.0, a chosen 0.5
    // becomes 1.0625.
    return std::max(chosen, minimum + 0.0625f);
}

// --- Random --------------------------------------------------------------------------------------

float snapped_gap(float z) { return std::round(128 * z) / 32; }

// --- Random gates --------------------------------------------------------------------------------

int loop_steps_shown(float stored) {
    // Maps 0 to 1 onto 1 to 16 steps: 0.5 gives round(7.5) + 1 = 9. The tests run before the cast,
    // and the negated one sends NaN to 1.
    const float steps = std::round(stored * 15) + 1;
    if (!(steps >= 1)) return 1;
    if (steps > 16) return 16;
    return static_cast<int>(steps);
}

// The inverse of loop_steps_shown for whole steps: 9 is stored as 8/15, which reads back as 9.
float loop_steps_stored(int steps) { return static_cast<float>(std::clamp(steps, 1, 16) - 1) / 15.0f; }

std::uint8_t outputs_mask(float stored) {
    if (!(stored > 0)) return 0;
    // Capped before the cast, since a float beyond the byte's range has no defined conversion.
    return static_cast<std::uint8_t>(std::min(stored, 255.0f));
}

std::uint8_t outputs_after_click(std::uint8_t mask, std::uint8_t bit) {
    // A click flips one output. Clearing the last one falls back to the first, so the mask is not
    // left empty: mask 2 clicked on bit 2 gives 1.
    const auto next = static_cast<std::uint8_t>(mask ^ bit);
    return next == 0 ? 1 : next;
}

// --- Generators ----------------------------------------------------------------------------------

std::string_view cellular_rule_name(float stored) {
    // Rounded to the nearest rule, unlike the truncated options, so 89.6 reads as rule 90. Other
    // rules give an empty name, for which the cellular panel draws no caption.
    const float rule = std::round(stored);
    if (rule == 30) return "Chaos";
    if (rule == 90) return "Sierpinski";
    if (rule == 110) return "Complex";
    if (rule == 150) return "XOR";
    return {};
}

}  // namespace plix::devices::midi_fx_panels
