/*
 * Holds the built-in presets of three synthesizers as constant data and hands each set out as a
 * read-only span. A preset is a name with a list of parameter id and value pairs, and a table per
 * synthesizer puts its presets in order. The lists are sparse: they name only the ids a preset
 * sets and say nothing about the rest. Ids belong to one synthesizer, so a list can't be moved to
 * another table without checking each id against the comment above that group.
 */
#include "synth_panels/factory_presets.hpp"

#include <array>

namespace plix::synth_panels {

namespace {

using Pair = std::pair<std::uint32_t, float>;

// PolySynth ids: 0 Osc1 Shape, 3 Osc1 Fine, 4 Osc2 Shape, 5 Osc2 Octave, 6 Osc2 Semi, 7 Osc2 Fine,
// 8 Osc2 Sync, 9 Osc Mix, 14 Noise, 16..20 filter, 21..24 amp, 28..31 filter envelope, 35..40 LFO1,
// 47 glide, 48..50 unison, 52 dist, 54 master, 55 width, 66..68 chorus, 110..112 delay, 113..115 reverb.
constexpr Pair warm_pad[] = {{0, 1},     {4, 2},      {6, 7},     {9, 0.5f},   {16, 1200},  {17, 0.2f}, {20, 0.3f},
                             {21, 800},  {22, 1500},  {23, 0.85f}, {24, 1500}, {48, 3},     {49, 18},   {66, 0.4f},
                             {67, 0.6f}, {68, 0.45f}, {113, 0.7f}, {114, 0.6f}, {115, 0.35f}, {54, 0.5f}};
// Osc1 Fine at 4 and Osc2 Fine at -4 put the oscillators 8 apart while their centre stays at 0;
// other presets use the same opposite pairs. The amp value 23 is 0, so the note dies away even
// while it is held.
constexpr Pair bright_pluck[] = {{0, 1},      {4, 1},      {3, 4},      {7, -4},     {9, 0.5f},   {16, 4000},
                                 {17, 0.3f},  {20, 0.5f},  {21, 1},     {22, 350},   {23, 0},     {24, 250},
                                 {28, 1},     {29, 200},   {30, 0.05f}, {31, 200},   {110, 0.35f}, {111, 0.45f},
                                 {112, 0.25f}, {113, 0.5f}, {115, 0.2f}, {54, 0.55f}};
// The one PolySynth list that sets all three unison ids, 48 to 50. Pairs need not be in id order:
// here 55 and 54 come after the reverb.
constexpr Pair lush_strings[] = {{0, 1},      {4, 1},      {3, 7},      {7, -7},     {9, 0.5f},   {16, 2400},
                                 {17, 0.18f}, {20, 0.25f}, {21, 1200},  {22, 1500},  {23, 0.85f}, {24, 1800},
                                 {28, 700},   {29, 1500},  {30, 0.5f},  {31, 1200},  {48, 5},     {49, 22},
                                 {50, 0.7f},  {66, 0.35f}, {67, 0.7f},  {68, 0.55f}, {113, 0.85f}, {114, 0.75f},
                                 {115, 0.4f}, {55, 1.5f},  {54, 0.5f}};
// Osc2 Semi at 12 puts the second oscillator an octave above the first, without any fine detune.
constexpr Pair brass_stab[] = {{0, 1},     {4, 1},     {6, 12},    {9, 0.5f},   {16, 2200},  {17, 0.35f}, {18, 0.2f},
                               {20, 0.6f}, {21, 8},    {22, 250},  {23, 0.7f},  {24, 250},   {28, 5},     {29, 200},
                               {30, 0},    {31, 200},  {113, 0.3f}, {115, 0.18f}, {54, 0.55f}};
// Both oscillators share a shape value and sit an octave apart, with Osc2 Sync on. There are no
// filter envelope entries, so nothing here shapes the filter over the note.
constexpr Pair glass_bells[] = {{0, 0},      {4, 0},      {6, 12},     {8, 1},      {9, 0.5f},   {16, 6000},
                                {17, 0.15f}, {21, 1},     {22, 1200},  {23, 0},     {24, 1500},  {110, 0.45f},
                                {111, 0.55f}, {112, 0.3f}, {113, 0.75f}, {114, 0.7f}, {115, 0.4f}, {54, 0.55f}};
// The only PolySynth preset that sets the glide, id 47.
constexpr Pair synth_lead[] = {{0, 1},      {4, 2},     {3, 5},     {7, -5},     {9, 0.5f},   {16, 3500},
                               {17, 0.45f}, {20, 0.3f}, {21, 5},    {22, 600},   {23, 0.8f},  {24, 400},
                               {47, 30},    {48, 2},    {49, 14},   {66, 0.5f},  {67, 0.3f},  {68, 0.25f},
                               {110, 0.4f}, {111, 0.5f}, {112, 0.3f}, {54, 0.55f}};
// Gentle detune of 3 and -3, with the chorus ids 66 to 68 set but neither delay nor reverb.
constexpr Pair vintage_keys[] = {{0, 2},      {4, 2},     {3, 3},     {7, -3},    {9, 0.5f},  {16, 2800}, {17, 0.25f},
                                 {20, 0.4f},  {21, 2},    {22, 600},  {23, 0.4f}, {24, 600},  {28, 5},    {29, 800},
                                 {30, 0.2f},  {31, 600},  {66, 0.6f}, {67, 0.5f}, {68, 0.5f}, {54, 0.55f}};
// Osc2 Octave at -1 places the second oscillator below the first. This list and the choir are the
// PolySynth presets that set LFO1 ids, and they differ in id 40: 0 here, 1 there.
constexpr Pair dreamy_pad[] = {{0, 1},     {4, 1},      {5, -1},     {3, 8},      {7, -8},     {9, 0.5f},  {14, 0.05f},
                               {16, 1400}, {17, 0.2f},  {20, 0.5f},  {21, 1500},  {22, 1500},  {23, 0.85f}, {24, 2500},
                               {35, 0},    {36, 0.5f},  {37, 0.35f}, {40, 0},     {48, 4},     {49, 25},   {66, 0.3f},
                               {67, 0.8f}, {68, 0.6f},  {113, 0.9f}, {114, 0.8f}, {115, 0.5f}, {55, 1.7f}, {54, 0.45f}};
// The second oscillator sits 7 semitones lower. Its octave is written out as 0, so the interval
// doesn't depend on an octave set earlier.
constexpr Pair stab_hoover[] = {{0, 1},     {4, 1},     {3, 11},    {7, -11},   {5, 0},      {6, -7},     {9, 0.5f},
                                {16, 2200}, {17, 0.4f}, {20, 0.5f}, {21, 5},    {22, 400},   {23, 0.7f},  {24, 400},
                                {48, 6},    {49, 30},   {52, 0.2f}, {110, 0.4f}, {111, 0.5f}, {112, 0.25f}, {54, 0.55f}};
// An Osc Mix of 0.35 instead of the even 0.5 makes the synced upper octave a different share of
// the sound.
constexpr Pair soft_ep[] = {{0, 0},      {4, 1},     {6, 12},    {8, 1},     {9, 0.35f}, {16, 2400}, {17, 0.2f},
                            {20, 0.4f},  {21, 1},    {22, 800},  {23, 0},    {24, 600},  {28, 1},    {29, 600},
                            {30, 0},     {31, 600},  {66, 0.5f}, {67, 0.4f}, {68, 0.4f}, {113, 0.6f}, {115, 0.25f},
                            {54, 0.55f}};
// Shares its slow amp times with the pads, and adds a little noise through id 14.
constexpr Pair choir[] = {{0, 0},      {4, 0},      {3, 6},      {7, -6},     {9, 0.5f},   {14, 0.04f}, {16, 1800},
                          {17, 0.18f}, {20, 0.2f},  {21, 1500},  {22, 1500},  {23, 0.9f},  {24, 1800},  {35, 0},
                          {36, 4.5f},  {37, 0.18f}, {40, 1},     {48, 4},     {49, 12},    {66, 0.4f},  {67, 0.55f},
                          {68, 0.45f}, {113, 0.85f}, {114, 0.7f}, {115, 0.45f}, {55, 1.5f}, {54, 0.5f}};

// The declared size must match the rows: a row too many doesn't compile, and one too few leaves an
// empty entry at the end. "Init" carries no pairs, so it sets nothing by itself.
constexpr std::array<FactoryPreset, 12> polysynth_table = {{
    {"Init", {}},
    {"Warm Pad", warm_pad},
    {"Bright Pluck", bright_pluck},
    {"Lush Strings", lush_strings},
    {"Brass Stab", brass_stab},
    {"Glass Bells", glass_bells},
    {"Synth Lead", synth_lead},
    {"Vintage Keys", vintage_keys},
    {"Dreamy Pad", dreamy_pad},
    {"Stab Hoover", stab_hoover},
    {"Soft EP", soft_ep},
    {"Choir", choir},
}};

// Bass Synth ids: 10 Sub Enable, 11 Sub Shape, 13 Sub Level, 15 Filter Mode, 19 KeyTrack,
// 47 Glide, 48 Mono Mode, 49 Unison Count, 50 Unison Detune, 51 Unison Spread, 53 Dist Type,
// 54 Volume, 55 Stereo Width.
constexpr Pair reese_bass[] = {{0, 1},     {4, 1},     {3, 7},     {7, -7},    {9, 0.5f},  {10, 0},  {16, 600},
                               {17, 0.4f}, {20, 0.3f}, {21, 5},    {22, 800},  {23, 0.7f}, {24, 600}, {49, 4},
                               {50, 22},   {54, 0.55f}};
// The sub oscillator carries this sound: it is enabled at level 0.85 while id 9 is 0. The wobble
// and sub_808 lists use the same arrangement.
constexpr Pair sub_boom[] = {{0, 0},     {9, 0},     {10, 1},    {13, 0.85f}, {14, 0},   {16, 250},
                             {17, 0.1f}, {21, 1},    {22, 400},  {23, 0.85f}, {24, 200}, {54, 0.7f}};
// Mono Mode is on together with a Glide of 80, so one voice slides between notes. In the PolySynth
// lists id 48 belongs to the unison group instead, where a 1 would mean something else.
constexpr Pair acid_squelch[] = {{0, 1},     {10, 0},    {15, 0},    {16, 800},  {17, 0.85f}, {18, 0.4f}, {19, 0.6f},
                                 {20, 0.85f}, {21, 1},   {22, 80},   {23, 0},    {24, 80},    {28, 1},    {29, 120},
                                 {30, 0},     {31, 100}, {47, 80},   {48, 1},    {52, 0.25f}, {54, 0.55f}};
// Movement comes from ids 35 to 40 rather than from an envelope; the list sets no amp or filter
// envelope values.
constexpr Pair wobble_bass[] = {{0, 1},  {9, 0},    {10, 1},     {13, 0.5f}, {16, 400}, {17, 0.55f},
                                {35, 0}, {36, 4},   {37, 0.85f}, {40, 0},    {54, 0.6f}};
// Listed as "Boom Sub" in the table below, which is a different preset from "Sub Boom".
constexpr Pair sub_808[] = {{0, 0},   {9, 0},    {10, 1},  {11, 0},    {13, 0.9f}, {16, 200},  {17, 0},
                            {21, 0.5f}, {22, 1500}, {23, 0}, {24, 1800}, {52, 0.1f}, {54, 0.7f}};
constexpr Pair fm_pluck[] = {{0, 1},      {4, 1},     {6, 7},     {8, 1},     {9, 0.4f},  {10, 0},  {16, 1500},
                             {17, 0.3f},  {20, 0.5f}, {21, 0.5f}, {22, 200},  {23, 0},    {24, 150}, {28, 0.5f},
                             {29, 80},    {30, 0},    {31, 80},   {54, 0.55f}};
// Unison ids are one higher than in PolySynth: the count is 49 and the detune 50, so this is 2
// voices detuned by 12.
constexpr Pair saw_lead_bass[] = {{0, 1},     {4, 1},     {3, 4},     {7, -4},    {9, 0.5f},  {10, 0},  {16, 1800},
                                  {17, 0.3f}, {20, 0.2f}, {21, 3},    {22, 600},  {23, 0.75f}, {24, 400}, {49, 2},
                                  {50, 12},   {54, 0.55f}};
constexpr Pair square_stab[] = {{0, 2},  {10, 0}, {16, 1200}, {17, 0.4f}, {20, 0.5f}, {21, 1},  {22, 80},
                                {23, 0}, {24, 60}, {28, 1},   {29, 50},   {30, 0},    {31, 50}, {54, 0.55f}};
// The offsets 9 and -11 are not symmetric: they lie 20 apart around a centre of -1.
constexpr Pair detuned_saws[] = {{0, 1},     {4, 1},     {3, 9},   {7, -11}, {9, 0.5f},  {10, 1},    {13, 0.4f},
                                 {16, 1400}, {17, 0.25f}, {49, 6}, {50, 28}, {51, 0.6f}, {55, 1.4f}, {54, 0.5f}};
// Combines the sub oscillator with Mono Mode and a Glide of 60, a little shorter than the acid
// preset's 80.
constexpr Pair rubber_bass[] = {{0, 1},     {10, 1},   {13, 0.3f}, {16, 600}, {17, 0.55f}, {20, 0.7f}, {21, 1},
                                {22, 250},  {23, 0.4f}, {24, 200}, {28, 1},   {29, 200},   {30, 0.05f}, {31, 200},
                                {47, 60},   {48, 1},   {54, 0.6f}};
// The only list here that sets Dist Type, id 53; the amount in id 52 is set with it.
constexpr Pair dnb_reese[] = {{0, 1},    {4, 1},     {3, 5},     {7, -5},    {9, 0.5f},  {10, 0},    {16, 700},
                              {17, 0.5f}, {18, 0.45f}, {20, 0.4f}, {21, 8},   {22, 1200}, {23, 0.85f}, {24, 800},
                              {49, 5},   {50, 30},   {52, 0.35f}, {53, 1},   {54, 0.6f}, {55, 1.3f}};

// "Boom Sub": a neutral name, not another maker's drum machine.
constexpr std::array<FactoryPreset, 12> bass_synth_table = {{
    {"Init", {}},
    {"Reese Bass", reese_bass},
    {"Sub Boom", sub_boom},
    {"Acid Squelch", acid_squelch},
    {"Wobble Bass", wobble_bass},
    {"Boom Sub", sub_808},
    {"FM Pluck", fm_pluck},
    {"Saw Lead Bass", saw_lead_bass},
    {"Square Stab", square_stab},
    {"Detuned Saws", detuned_saws},
    {"Rubber Bass", rubber_bass},
    {"DnB Reese", dnb_reese},
}};

// Iris ids: 0 Freq Min, 1 Freq Max, 2 Y Mapping, 3 Scale, 5 Partial Count, 6 Amplitude Gamma,
// 7 Noise Floor, 8..11 colour routing, 13 Head A Rate, 18..24 head B and mix, 25..28 amp, 30 gain.
constexpr Pair harmonic_bloom[] = {{2, 2},  {3, 0},    {6, 1.4f},  {13, 0.3f}, {18, 1},
                                   {19, 0.37f}, {20, 0.5f}, {23, 0.6f}, {24, 0.5f}};
// Unlike harmonic_bloom, which sets the same ids for the heads, this one also gives the amp values
// 25 to 28.
constexpr Pair phasing_drift[] = {{13, 0.15f}, {18, 1},  {19, 0.21f}, {20, 0.5f}, {23, 0.8f},
                                  {24, 0.5f},  {25, 40}, {26, 600},   {27, 0.8f}, {28, 900}};
// Raises only the upper frequency limit, to 12000, and leaves Freq Min unset. Id 1 stands last
// because order carries no meaning when each id occurs once.
constexpr Pair metallic_shimmer[] = {{5, 200}, {8, 0.8f}, {9, 1}, {10, 0.9f}, {11, 0.5f}, {1, 12000}};
// Sets both ends of the range, 30 to 1200, and is the only Iris preset that sets the gain.
constexpr Pair deep_drone[] = {{0, 30},   {1, 1200},  {13, 0.08f}, {25, 800},
                               {26, 2000}, {27, 0.9f}, {28, 3000},  {30, 0.7f}};
// The prefix keeps this apart from the PolySynth list glass_bells in the same namespace; both
// presets show the name "Glass Bells".
constexpr Pair iris_glass_bells[] = {{2, 1}, {5, 48}, {6, 2.5f}, {7, 0.08f}, {25, 2}, {26, 400}, {27, 0}, {28, 1200}};

constexpr std::array<FactoryPreset, 6> iris_table = {{
    {"Init", {}},
    {"Harmonic Bloom", harmonic_bloom},
    {"Phasing Drift", phasing_drift},
    {"Metallic Shimmer", metallic_shimmer},
    {"Deep Drone", deep_drone},
    {"Glass Bells", iris_glass_bells},
}};

}  // namespace

// The spans refer to tables with static storage, so callers may keep them for the whole run and
// nothing is copied.
std::span<const FactoryPreset> polysynth_factory_presets() { return polysynth_table; }
std::span<const FactoryPreset> bass_synth_factory_presets() { return bass_synth_table; }
std::span<const FactoryPreset> iris_factory_presets() { return iris_table; }

}  // namespace plix::synth_panels
