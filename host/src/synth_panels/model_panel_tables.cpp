// The fixed tables of the modelled instruments: which body each gets, the designed sections of
// the piano, the bowed strings and the reed, and their presets.

#include "synth_panels/model_panel.hpp"

#include <array>

namespace plix::synth_panels {

namespace {

// --- Preset values, by parameter id in the order they are applied ----------------------------

constexpr std::pair<std::uint32_t, float> piano_0[] = {
    {0, 0.45f}, {1, 0.5f}, {2, 0.125f}, {3, 0.5f}, {10, 0.08f}, {11, 0.35f}, {12, 12.0f},
    {13, 2.5f}, {14, 0.7f}, {20, 0.8f}, {21, 0.55f}, {22, 0.5f}, {23, 0.35f}, {24, 0.6f},
    {25, 450.0f}, {26, 0.1f}, {30, 440.0f}, {31, 1.0f}, {40, 0.0f}, {41, 1.5f},
};
// The ten piano presets list the same 20 ids in the same order, so a pick overwrites whatever
// another one set. Id 42, the Voices knob, is in none of them and keeps its value across picks. A
// new id belongs in all ten tables, or a pick would leave the previous preset's value standing.
constexpr std::pair<std::uint32_t, float> piano_1[] = {
    {0, 0.25f}, {1, 0.3f}, {2, 0.15f}, {3, 0.75f}, {10, 0.12f}, {11, 0.6f}, {12, 14.0f},
    {13, 2.0f}, {14, 0.65f}, {20, 0.9f}, {21, 0.3f}, {22, 0.6f}, {23, 0.25f}, {24, 0.5f},
    {25, 350.0f}, {26, 0.12f}, {30, 440.0f}, {31, 0.8f}, {40, 1.0f}, {41, 1.2f},
};
// The values are handed to write_value as they stand, not as knob positions: 0.65 for Hard, 900
// for LP Cut and 440 for A4 sit side by side.
constexpr std::pair<std::uint32_t, float> piano_2[] = {
    {0, 0.65f}, {1, 0.8f}, {2, 0.11f}, {3, 0.35f}, {10, 0.06f}, {11, 0.15f}, {12, 10.0f},
    {13, 2.8f}, {14, 0.8f}, {20, 0.7f}, {21, 0.8f}, {22, 0.45f}, {23, 0.55f}, {24, 0.4f},
    {25, 900.0f}, {26, 0.08f}, {30, 440.0f}, {31, 1.1f}, {40, 0.0f}, {41, 1.8f},
};
// The ids link these pairs to the knob tables further down: 11 is Hi Dmp, 21 is Tone. Renumbering
// a parameter means changing both places.
constexpr std::pair<std::uint32_t, float> piano_3[] = {
    {0, 0.6f}, {1, 0.9f}, {2, 0.1f}, {3, 0.3f}, {10, 0.05f}, {11, 0.1f}, {12, 11.0f},
    {13, 3.0f}, {14, 0.75f}, {20, 0.75f}, {21, 0.9f}, {22, 0.4f}, {23, 0.6f}, {24, 0.35f},
    {25, 1200.0f}, {26, 0.08f}, {30, 440.0f}, {31, 1.2f}, {40, 0.0f}, {41, 2.0f},
};
// As in every piano preset, id 30 (A4) is 440, so a pick also undoes a changed A4.
constexpr std::pair<std::uint32_t, float> piano_4[] = {
    {0, 0.4f}, {1, 0.6f}, {2, 0.13f}, {3, 0.55f}, {10, 0.1f}, {11, 0.45f}, {12, 11.0f},
    {13, 2.2f}, {14, 0.72f}, {20, 0.7f}, {21, 0.5f}, {22, 0.45f}, {23, 0.4f}, {24, 0.45f},
    {25, 600.0f}, {26, 0.1f}, {30, 440.0f}, {31, 1.0f}, {40, 0.0f}, {41, 1.6f},
};
// Gain, id 40, can be negative: it is -2 here and runs from -3 in piano_7 to 1 in piano_1, so a
// pick changes the level along with the tone.
constexpr std::pair<std::uint32_t, float> piano_5[] = {
    {0, 0.55f}, {1, 0.6f}, {2, 0.1f}, {3, 0.4f}, {10, 0.15f}, {11, 0.5f}, {12, 6.0f},
    {13, 3.0f}, {14, 0.85f}, {20, 0.3f}, {21, 0.55f}, {22, 0.25f}, {23, 0.5f}, {24, 0.3f},
    {25, 500.0f}, {26, 0.15f}, {30, 440.0f}, {31, 0.6f}, {40, -2.0f}, {41, 1.4f},
};
// Detune, id 13, is 4.5, the largest of the ten; piano_9 has the smallest with 0.8.
constexpr std::pair<std::uint32_t, float> piano_6[] = {
    {0, 0.7f}, {1, 0.5f}, {2, 0.09f}, {3, 0.3f}, {10, 0.2f}, {11, 0.25f}, {12, 5.0f},
    {13, 4.5f}, {14, 0.8f}, {20, 0.4f}, {21, 0.7f}, {22, 0.2f}, {23, 0.5f}, {24, 0.2f},
    {25, 800.0f}, {26, 0.2f}, {30, 440.0f}, {31, 0.3f}, {40, -1.0f}, {41, 1.0f},
};
// One end of the piano tables: the lowest Hard (0.05) and LP Cut (250), the highest Mass (0.9) and
// Hi Dmp (0.85).
constexpr std::pair<std::uint32_t, float> piano_7[] = {
    {0, 0.05f}, {1, 0.1f}, {2, 0.18f}, {3, 0.9f}, {10, 0.05f}, {11, 0.85f}, {12, 5.0f},
    {13, 1.5f}, {14, 0.9f}, {20, 0.5f}, {21, 0.15f}, {22, 0.5f}, {23, 0.2f}, {24, 0.1f},
    {25, 250.0f}, {26, 0.05f}, {30, 440.0f}, {31, 0.8f}, {40, -3.0f}, {41, 0.6f},
};
// The other end: the highest Hard (0.95), Inharm (0.95) and LP Cut (2000), with the shortest Decay
// (1.5). If one of these parameters gets a narrower range, check this table and piano_7 first.
constexpr std::pair<std::uint32_t, float> piano_8[] = {
    {0, 0.95f}, {1, 0.95f}, {2, 0.05f}, {3, 0.1f}, {10, 0.95f}, {11, 0.1f}, {12, 1.5f},
    {13, 1.5f}, {14, 0.5f}, {20, 0.2f}, {21, 0.95f}, {22, 0.1f}, {23, 0.8f}, {24, 0.05f},
    {25, 2000.0f}, {26, 0.3f}, {30, 440.0f}, {31, 0.2f}, {40, -1.0f}, {41, 2.5f},
};
constexpr std::pair<std::uint32_t, float> piano_9[] = {
    {0, 0.9f}, {1, 0.5f}, {2, 0.09f}, {3, 0.2f}, {10, 0.2f}, {11, 0.65f}, {12, 4.0f},
    {13, 0.8f}, {14, 0.85f}, {20, 0.4f}, {21, 0.9f}, {22, 0.2f}, {23, 0.65f}, {24, 0.15f},
    {25, 1500.0f}, {26, 0.15f}, {30, 440.0f}, {31, 0.5f}, {40, -2.0f}, {41, 1.0f},
};
// The eight bowed presets share one list of 17 ids, which is exactly the set of knobs in
// violin_sections, so a pick sets every knob on the panel.
constexpr std::pair<std::uint32_t, float> violin_0[] = {
    {0, 0.42f}, {1, 0.7f}, {2, 0.13f}, {3, 0.18f}, {10, 0.05f}, {11, 0.3f}, {12, 1.8f},
    {13, 0.75f}, {20, 5.3f}, {21, 22.0f}, {22, 0.3f}, {30, 0.0f}, {31, 0.5f}, {32, 0.45f},
    {33, 0.3f}, {40, 2.0f}, {41, 1.5f},
};
// Ids have a meaning only within one instrument: 20 is the vibrato's Rate here but Size for the
// piano and the reed. A value table must not be attached to another instrument's presets.
constexpr std::pair<std::uint32_t, float> violin_1[] = {
    {0, 0.45f}, {1, 0.65f}, {2, 0.11f}, {3, 0.12f}, {10, 0.06f}, {11, 0.24f}, {12, 2.4f},
    {13, 0.7f}, {20, 5.0f}, {21, 28.0f}, {22, 0.25f}, {30, 0.05f}, {31, 0.55f}, {32, 0.55f},
    {33, 0.35f}, {40, 2.0f}, {41, 1.5f},
};
// Size (id 30) and Damp (id 11) rise together from violin to double bass: 0, 0.3, 0.8, 1.0 and
// 0.3, 0.42, 0.52, 0.7 in violin_0, 2, 3 and 4.
constexpr std::pair<std::uint32_t, float> violin_2[] = {
    {0, 0.5f}, {1, 0.6f}, {2, 0.17f}, {3, 0.22f}, {10, 0.08f}, {11, 0.42f}, {12, 2.0f},
    {13, 0.8f}, {20, 5.0f}, {21, 18.0f}, {22, 0.35f}, {30, 0.3f}, {31, 0.35f}, {32, 0.5f},
    {33, 0.35f}, {40, 3.0f}, {41, 1.3f},
};
constexpr std::pair<std::uint32_t, float> violin_3[] = {
    {0, 0.58f}, {1, 0.55f}, {2, 0.22f}, {3, 0.25f}, {10, 0.14f}, {11, 0.52f}, {12, 2.8f},
    {13, 0.8f}, {20, 5.2f}, {21, 18.0f}, {22, 0.4f}, {30, 0.8f}, {31, 0.3f}, {32, 0.6f},
    {33, 0.4f}, {40, 3.0f}, {41, 1.2f},
};
constexpr std::pair<std::uint32_t, float> violin_4[] = {
    {0, 0.68f}, {1, 0.5f}, {2, 0.28f}, {3, 0.28f}, {10, 0.25f}, {11, 0.7f}, {12, 3.2f},
    {13, 0.85f}, {20, 4.5f}, {21, 13.0f}, {22, 0.5f}, {30, 1.0f}, {31, 0.2f}, {32, 0.65f},
    {33, 0.4f}, {40, 4.0f}, {41, 1.0f},
};
// From here Gain falls below zero (-1, -2, -3), while the five tables before hold 2 to 4.
constexpr std::pair<std::uint32_t, float> violin_5[] = {
    {0, 0.68f}, {1, 0.62f}, {2, 0.09f}, {3, 0.35f}, {10, 0.1f}, {11, 0.14f}, {12, 1.4f},
    {13, 0.85f}, {20, 6.2f}, {21, 14.0f}, {22, 0.18f}, {30, 0.0f}, {31, 0.75f}, {32, 0.35f},
    {33, 0.25f}, {40, -1.0f}, {41, 1.8f},
};
constexpr std::pair<std::uint32_t, float> violin_6[] = {
    {0, 0.4f}, {1, 0.55f}, {2, 0.07f}, {3, 0.2f}, {10, 0.05f}, {11, 0.2f}, {12, 1.8f},
    {13, 0.55f}, {20, 6.5f}, {21, 40.0f}, {22, 0.12f}, {30, 0.15f}, {31, 0.8f}, {32, 0.3f},
    {33, 0.2f}, {40, -2.0f}, {41, 2.0f},
};
// The slowest bow of the eight, with Speed at 0.28, goes with the longest Sustain (4.5) and the
// greatest Width (0.6).
constexpr std::pair<std::uint32_t, float> violin_7[] = {
    {0, 0.32f}, {1, 0.28f}, {2, 0.24f}, {3, 0.1f}, {10, 0.18f}, {11, 0.45f}, {12, 4.5f},
    {13, 0.35f}, {20, 4.0f}, {21, 32.0f}, {22, 0.6f}, {30, 0.45f}, {31, 0.4f}, {32, 0.6f},
    {33, 0.6f}, {40, -3.0f}, {41, 0.8f},
};
// Ids 14 and 16 are choices stored as floats: the value is the option's position, so 0 and 0 mean
// Clarinet bore and Poly mode. The eight reed presets share the same 20 ids, which cover each knob
// and choice of reed_sections.
constexpr std::pair<std::uint32_t, float> reed_0[] = {
    {0, 0.5f}, {1, 0.5f}, {2, 0.06f}, {3, 0.55f}, {10, 0.4f}, {11, 1.2f}, {12, 0.5f},
    {13, 0.0f}, {14, 0.0f}, {15, 0.02f}, {16, 0.0f}, {17, 0.05f}, {20, 0.45f}, {21, 0.45f},
    {22, 0.4f}, {30, 5.0f}, {31, 5.0f}, {32, 0.45f}, {40, 0.0f}, {41, 1.5f},
};
// Regist, id 13, is 0 here and in the other reed presets, so a pick also resets that knob.
constexpr std::pair<std::uint32_t, float> reed_1[] = {
    {0, 0.4f}, {1, 0.42f}, {2, 0.1f}, {3, 0.6f}, {10, 0.62f}, {11, 1.8f}, {12, 0.55f},
    {13, 0.0f}, {14, 0.0f}, {15, 0.035f}, {16, 0.0f}, {17, 0.05f}, {20, 0.85f}, {21, 0.32f},
    {22, 0.5f}, {30, 4.8f}, {31, 4.0f}, {32, 0.5f}, {40, 1.0f}, {41, 1.3f},
};
// The first table with id 14 at 1, the Sax bore; reed_2 to reed_6 use it, the other three stay at
// 0.
constexpr std::pair<std::uint32_t, float> reed_2[] = {
    {0, 0.6f}, {1, 0.6f}, {2, 0.08f}, {3, 0.6f}, {10, 0.25f}, {11, 1.2f}, {12, 0.5f},
    {13, 0.0f}, {14, 1.0f}, {15, 0.018f}, {16, 0.0f}, {17, 0.05f}, {20, 0.15f}, {21, 0.65f},
    {22, 0.45f}, {30, 5.5f}, {31, 14.0f}, {32, 0.3f}, {40, 0.0f}, {41, 1.6f},
};
constexpr std::pair<std::uint32_t, float> reed_3[] = {
    {0, 0.55f}, {1, 0.55f}, {2, 0.09f}, {3, 0.62f}, {10, 0.32f}, {11, 1.4f}, {12, 0.5f},
    {13, 0.0f}, {14, 1.0f}, {15, 0.022f}, {16, 0.0f}, {17, 0.05f}, {20, 0.4f}, {21, 0.55f},
    {22, 0.5f}, {30, 5.2f}, {31, 12.0f}, {32, 0.35f}, {40, 0.0f}, {41, 1.4f},
};
// Id 16 at 1 selects Legato, as in reed_6 and reed_7. These three also raise Glide, id 17, to
// 0.07, 0.09 and 0.1, where the Poly presets keep 0.05.
constexpr std::pair<std::uint32_t, float> reed_4[] = {
    {0, 0.48f}, {1, 0.5f}, {2, 0.12f}, {3, 0.65f}, {10, 0.42f}, {11, 1.6f}, {12, 0.5f},
    {13, 0.0f}, {14, 1.0f}, {15, 0.028f}, {16, 1.0f}, {17, 0.07f}, {20, 0.62f}, {21, 0.45f},
    {22, 0.55f}, {30, 5.0f}, {31, 13.0f}, {32, 0.45f}, {40, 0.5f}, {41, 1.3f},
};
constexpr std::pair<std::uint32_t, float> reed_5[] = {
    {0, 0.44f}, {1, 0.45f}, {2, 0.14f}, {3, 0.68f}, {10, 0.52f}, {11, 2.0f}, {12, 0.6f},
    {13, 0.0f}, {14, 1.0f}, {15, 0.035f}, {16, 0.0f}, {17, 0.05f}, {20, 0.9f}, {21, 0.35f},
    {22, 0.55f}, {30, 4.6f}, {31, 9.0f}, {32, 0.5f}, {40, 1.0f}, {41, 1.2f},
};
constexpr std::pair<std::uint32_t, float> reed_6[] = {
    {0, 0.42f}, {1, 0.46f}, {2, 0.24f}, {3, 0.5f}, {10, 0.48f}, {11, 1.8f}, {12, 0.45f},
    {13, 0.0f}, {14, 1.0f}, {15, 0.04f}, {16, 1.0f}, {17, 0.09f}, {20, 0.6f}, {21, 0.4f},
    {22, 0.6f}, {30, 4.8f}, {31, 16.0f}, {32, 0.4f}, {40, 0.0f}, {41, 1.1f},
};
// The duduk uses bore 0, the option labelled Clarinet, with the highest Damp (0.85) and Decay
// (2.2) of the reed tables.
constexpr std::pair<std::uint32_t, float> reed_7[] = {
    {0, 0.3f}, {1, 0.35f}, {2, 0.15f}, {3, 0.55f}, {10, 0.85f}, {11, 2.2f}, {12, 0.4f},
    {13, 0.0f}, {14, 0.0f}, {15, 0.05f}, {16, 1.0f}, {17, 0.1f}, {20, 0.7f}, {21, 0.25f},
    {22, 0.6f}, {30, 4.4f}, {31, 18.0f}, {32, 0.55f}, {40, 0.0f}, {41, 1.2f},
};

// Names describe the sound; none names another maker's instrument.
constexpr std::array<PhysicalModelPreset, 10> piano_presets = {{
    {"Warm Grand", 0xE0B4, "Concert Grand - warm, rich, long sustain", piano_0},
    {"Deep Grand", 0xE614, "Imperial Grand - deep bass, Viennese warmth", piano_1},
    {"Bright Grand", 0xE18A, "Concert Grand - bright, clear, powerful", piano_2},
    {"Crystal Grand", 0xE6A2, "Italian Grand - crystalline, sparkling highs", piano_3},
    {"Balanced Grand", 0xE0B4, "Concert Grand - precise, articulate, balanced", piano_4},
    {"Upright", 0xE2C2, "Studio Upright - intimate and characterful", piano_5},
    {"Honky-Tonk", 0xED12, "Saloon Piano - detuned, ringing, bright", piano_6},
    {"Felt Piano", 0xE330, "Muted Felt - soft, intimate, cinematic", piano_7},
    {"Prepared", 0xE5D4, "Prepared Piano - metallic, percussive, experimental", piano_8},
    {"Tack Piano", 0xE3E2, "Tack Piano - sharp attack, harpsichord-like", piano_9},
}};

// The persisted selection stores a position in this array, so inserting or reordering rows makes
// saved selections point at other presets; new ones go at the end. The length is spelled out: a
// missing row would leave a blank preset, an extra one does not compile.
constexpr std::array<PhysicalModelPreset, 8> violin_presets = {{
    {"Solo Violin", 0xE33C, "Concert violin - clean, warm, singing tone", violin_0},
    {"Velarion", 0xE614, "Legendary violin - rich, pure, singing tone", violin_1},
    {"Viola", 0xE18A, "Alto voice - velvety, dark, woody", violin_2},
    {"Cello", 0xE33C, "Tenor voice - smooth, deep, resonant", violin_3},
    {"Double Bass", 0xE44A, "Bass strings - smooth, dark fundamental", violin_4},
    {"Fiddle", 0xED12, "Folk fiddle - bright, aggressive, lively", violin_5},
    {"Erhu", 0xE9F6, "Chinese erhu - nasal, haunting, expressive", violin_6},
    {"Ethereal Pad", 0xE6A2, "Ambient bowed pad - slow, dreamy, sustained", violin_7},
}};

// Icons may repeat, as with Clarinet and Baritone Sax, so the name is what tells the rows apart,
// in the list and in the widget log.
constexpr std::array<PhysicalModelPreset, 8> reed_presets = {{
    {"Clarinet", 0xE33C, "Concert clarinet - woody, hollow, odd harmonics", reed_0},
    {"Bass Clarinet", 0xE44A, "Deep woody bass - dark, breathy low end", reed_1},
    {"Soprano Sax", 0xE6A2, "Bright soprano - singing, focused, agile", reed_2},
    {"Alto Sax", 0xE5D2, "Classic alto - warm, vocal, expressive", reed_3},
    {"Tenor Sax", 0xE614, "Smoky tenor - big, warm, jazz voice", reed_4},
    {"Baritone Sax", 0xE33C, "Honking baritone - fat, growling foundation", reed_5},
    {"Breathy Tenor", 0xE6A2, "Intimate breathy sax - air, texture, late night", reed_6},
    {"Duduk", 0xE9F6, "Ancient double reed - dark, mournful, haunting", reed_7},
}};

// --- Designed sections ---------------------------------------------------------------------

constexpr PhysicalModelKnob piano_hammer[] = {
    {"Hard", 0, 22}, {"V->H", 1, 22}, {"Strike", 2, 22}, {"Mass", 3, 22}};
// Each entry is caption, id, size before zoom, and the logarithmic flag, which is false when left
// out; here only Decay sets it. Knobs are drawn in this order, left to right and then on the next
// line.
constexpr PhysicalModelKnob piano_strings[] = {{"Inharm", 10, 22},
                                               {"Hi Dmp", 11, 22},
                                               {"Decay", 12, 22, true},
                                               {"Detune", 13, 22},
                                               {"Rel", 14, 22}};
// Ids 25 and 26 follow on from these but are shown under OUTPUT.
constexpr PhysicalModelKnob piano_soundboard[] = {
    {"Size", 20, 22}, {"Tone", 21, 22}, {"Body", 22, 22}, {"Mic", 23, 22},
    {"Sympa", 24, 22}};
// Designed sections are grouped by hand and not by id range: Voices is 42, which the generic body
// would put under OUTPUT.
constexpr PhysicalModelKnob piano_tuning[] = {
    {"A4", 30, 22}, {"Stretch", 31, 22}, {"Voices", 42, 22}};
constexpr PhysicalModelKnob piano_output[] = {
    {"LP Cut", 25, 22, true}, {"LP Res", 26, 22}, {"Gain", 40, 22}, {"Vel", 41, 22}};

// The five sections show 21 knobs: the 20 ids the presets set, and Voices. The weights add up to
// 1, so the columns fill the row; taking width for one section means giving it up in another.
constexpr std::array<PhysicalModelSection, 5> piano_sections = {{
    {"HAMMER", piano_hammer, {}, 0.18f},
    {"STRINGS", piano_strings, {}, 0.24f},
    {"SOUNDBOARD", piano_soundboard, {}, 0.24f},
    {"TUNING", piano_tuning, {}, 0.12f},
    {"OUTPUT", piano_output, {}, 0.22f},
}};

constexpr PhysicalModelKnob violin_bow[] = {
    {"Press", 0, 23}, {"Speed", 1, 23}, {"Pos", 2, 23}, {"Noise", 3, 23}};
// These knobs are 22 points where the other bowed sections use 23. Sustain is the only logarithmic
// one of this instrument.
constexpr PhysicalModelKnob violin_string[] = {{"Inharm", 10, 22},
                                               {"Damp", 11, 22},
                                               {"Sustain", 12, 22, true},
                                               {"Release", 13, 22}};
constexpr PhysicalModelKnob violin_vibrato[] = {
    {"Rate", 20, 23}, {"Depth", 21, 23}, {"Delay", 22, 23}};
constexpr PhysicalModelKnob violin_body[] = {
    {"Size", 30, 23}, {"Bright", 31, 23}, {"Res", 32, 23}, {"Width", 33, 23}};
constexpr PhysicalModelKnob violin_output[] = {{"Gain", 40, 23}, {"Vel", 41, 23}};

// Weights of 0.24, 0.24, 0.17, 0.22 and 0.13 add up to 1 and fill the row.
constexpr std::array<PhysicalModelSection, 5> violin_sections = {{
    {"BOW", violin_bow, {}, 0.24f},
    {"STRING", violin_string, {}, 0.24f},
    {"VIBRATO", violin_vibrato, {}, 0.17f},
    {"BODY", violin_body, {}, 0.22f},
    {"OUTPUT", violin_output, {}, 0.13f},
}};

// The position is the value sent to the engine: Clarinet 0, Sax 1. The presets store these numbers
// under id 14, so reordering the names would change what they select.
constexpr std::array<const char*, 2> bore_options = {"Clarinet", "Sax"};
// Poly is 0 and Legato 1, as the presets store them under id 16.
constexpr std::array<const char*, 2> mode_options = {"Poly", "Legato"};
// Caption, options, id and the button's width before zoom. The options are held as a span, so the
// array behind them must have static lifetime.
constexpr PhysicalModelChoiceRow reed_bore_choice[] = {{"Bore", bore_options, 14, 74}};
constexpr PhysicalModelChoiceRow reed_mode_choice[] = {{"Mode", mode_options, 16, 64}};

constexpr PhysicalModelKnob reed_reed[] = {{"Stiff", 0, 26}, {"Emb", 1, 26}};
// Pressure comes before noise: the player's first gesture.
constexpr PhysicalModelKnob reed_breath[] = {
    {"Press", 3, 26}, {"Noise", 2, 26}, {"Attack", 15, 26, true}};
// The order on the panel is not that of the ids: Regist, 13, stands between Damp, 10, and Decay,
// 11.
constexpr PhysicalModelKnob reed_bore[] = {
    {"Damp", 10, 26}, {"Regist", 13, 26}, {"Decay", 11, 26, true}, {"Rel", 12, 26}};
constexpr PhysicalModelKnob reed_vibrato[] = {
    {"Rate", 30, 26}, {"Depth", 31, 26}, {"Delay", 32, 26}};
constexpr PhysicalModelKnob reed_body[] = {{"Size", 20, 26}, {"Bright", 21, 26}, {"Res", 22, 26}};
// Glide is id 17, numbered among the bore and breath parameters but shown here beside the Mode
// choice.
constexpr PhysicalModelKnob reed_output[] = {{"Glide", 17, 26}, {"Gain", 40, 26}, {"Vel", 41, 26}};

// The only designed instrument with choices: Bore stands above the REED knobs and Mode above those
// of OUTPUT. Each of the 20 preset ids appears once, as 18 knobs and 2 choices, and the six
// weights add up to 1.
constexpr std::array<PhysicalModelSection, 6> reed_sections = {{
    {"REED", reed_reed, reed_bore_choice, 0.15f},
    {"BREATH", reed_breath, {}, 0.17f},
    {"BORE", reed_bore, {}, 0.21f},
    {"VIBRATO", reed_vibrato, {}, 0.16f},
    {"BODY", reed_body, {}, 0.15f},
    {"OUTPUT", reed_output, reed_mode_choice, 0.16f},
}};

// --- The instruments --------------------------------------------------------------------------

constexpr std::array<PhysicalModelInstrument, 8> instruments = {{
    {EditorKind::Piano, "builtin://piano-synth", 0xE9C8, "{} PIANO", "Physical Model / 32v", "piano_solaris",
     piano_sections, piano_presets},
    {EditorKind::Violin, "builtin://violin-synth", 0xE33C, "{} BOWED STRINGS", "Physical Model / 16v",
     "violin_solaris", violin_sections, violin_presets},
    {EditorKind::Reed, "builtin://reed-synth", 0xE5D2, "{} REED", "Clarinet & Sax / 12v", "reed_solaris",
     reed_sections, reed_presets},
    {EditorKind::Flute, "builtin://flute-synth", 0xE340, "{} FLUTE", "Physical Model", "generic_solaris", {}, {}},
    {EditorKind::Harp, "builtin://harp-synth", 0xE340, "{} HARP", "Physical Model", "generic_solaris", {}, {}},
    {EditorKind::Guitar, "builtin://guitar-synth", 0xEA8A, "{} GUITAR", "Physical Model", "generic_solaris", {}, {}},
    {EditorKind::Plucked, "builtin://plucked-synth", 0xEA8A, "{} PLUCKED", "Physical Model", "generic_solaris", {},
     {}},
    {EditorKind::Modal, "builtin://modal-synth", 0xE0CE, "{} MALLET", "Physical Model", "generic_solaris", {}, {}},
}};

}  // namespace

// A view of the static table, valid for the whole run. The five rows without sections share the
// panel id "generic_solaris"; they have no presets either, so their panels store no selection
// under it.
std::span<const PhysicalModelInstrument> physical_model_instruments() { return instruments; }

// Searches the rows in order and returns a pointer into the static table, which stays valid and is
// not the caller's to free. A kind found in no row, such as None, gives null and must be checked
// for before use.
const PhysicalModelInstrument* physical_model_instrument(EditorKind kind) {
    for (const auto& i : instruments)
        if (i.kind == kind) return &i;
    return nullptr;
}

}  // namespace plix::synth_panels
