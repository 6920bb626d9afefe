/*
 * Builds random patches for twelve styles and applies them to the instrument. generate_patch picks
 * a recipe function by the style's index; the recipe writes parameter ids through a Recipe, some
 * with fixed values and some drawn from a range or a list. All draws of a patch come from one
 * generator state, so a given state and style repeat the patch only as long as the recipes keep
 * the order and number of their draws. apply_random_patch seeds such a state and hands the
 * finished patch to the parameter context.
 */
#include "synth_panels/poly_randomizer.hpp"

#include <algorithm>

namespace plix::synth_panels::poly_randomizer {

namespace {

using synth_panels::PatchDraws;
using synth_panels::RandomPatch;
using synth_panels::unit_clamp;

// The styles in the order of their enumeration, as the header bar lists them. A style that would
// carry another maker's product name has a neutral one.
constexpr synth_panels::StyleTable style_table = {{
    {"Vintage Pad", "Pop \u00b7 House \u00b7 City Pop \u00b7 80s"},
    {"String Pad", "Ambient \u00b7 Cinematic \u00b7 Trance"},
    {"Analog Lead", "Rock \u00b7 Electronic \u00b7 Funk"},
    {"FM Keys", "Funk \u00b7 R&B \u00b7 House \u00b7 80s Pop"},
    {"Ambient Pad", "Ambient \u00b7 New Age \u00b7 Drone"},
    {"Glass Keys", "Minimal \u00b7 Ambient \u00b7 Electronica"},
    {"Trance Lead", "Trance \u00b7 Eurodance \u00b7 Progressive"},
    {"Synth Brass", "Electro \u00b7 Funk \u00b7 Synthwave \u00b7 80s"},
    {"Plucked String", "Ambient \u00b7 World Music \u00b7 Electronica"},
    {"Hard Sync Lead", "Hard Techno \u00b7 EBM \u00b7 Industrial"},
    {"Chill Pad", "Chillout \u00b7 Downtempo \u00b7 Lo-Fi"},
    {"Vocal Pad", "Ambient \u00b7 New Age \u00b7 Ethereal"},
}};

// The PolySynth's recipes' own steps over the shared writes.
struct Recipe : synth_panels::RecipeWriter {
    Recipe(RandomPatch& patch, PatchDraws& draws) : RecipeWriter{patch, draws, 116} {}

    // Gives base values to ids that many recipes leave alone, 14, 19 and 116 among them. The
    // recipes vary some of the same ids, so this has to come before a recipe's own writes or it
    // would undo them. The recipes do not call it themselves.
    void start() {
        opening(0.76f, 0.84f, 0.35f,
                {{107, 0}, {19, 0}, {108, 0}, {109, 0}, {14, 0}, {105, 0}, {8, 0}, {57, 0.5f}, {58, 0.5f}, {47, 0},
                 {10, 0}, {11, 0}, {13, 0}, {116, 0.5f}, {117, 0.5f}, {118, 0.5f}, {119, 0.5f}});
    }
    void osc1_fixed(float fine) {  // Octave 0, Semi 0, Fine ±fine, Mix Mode 0
        set(1, 0);
        set(2, 0);
        u(3, -fine, fine);
        set(59, 0);
    }
    // The envelope at ids 21 onwards, given as low and high pairs for attack, decay, sustain and
    // release, then three curve values. filter does the same from id 28.
    void amp(float a0, float a1, float d0, float d1, float s0, float s1, float r0, float r1, float c0, float c1,
             float c2) {
        envelope(21, a0, a1, d0, d1, s0, s1, r0, r1, c0, c1, c2);
    }
    void filter(float a0, float a1, float d0, float d1, float s0, float s1, float r0, float r1, float c0, float c1,
                float c2) {
        envelope(28, a0, a1, d0, d1, s0, s1, r0, r1, c0, c1, c2);
    }
    // Attack, decay and release drawn in this order; sustain fixed.
    void percussive(std::uint32_t first, float a0, float a1, float d0, float d1, float r0, float r1, float sustain,
                    float c0, float c1, float c2) {
        // With first at 21, attack goes to 21, decay to 22, sustain to 23, release to 24 and the
        // curves start at 25. The fixed sustain is passed after the release range, whereas amp and
        // filter take their sustain range before the release range, so arguments cannot be copied
        // from one to the other as they stand.
        u(first, a0, a1);
        u(first + 1, d0, d1);
        u(first + 3, r0, r1);
        set(first + 2, sustain);
        curves(first + 4, c0, c1, c2);
    }
    void lfo2(float chance, float r0, float r1, float d0, float d1) {
        // On a hit, 42 and 43 are drawn and 46 becomes 1. On a miss they get fixed values, with 43
        // at 0 and 46 at 2, and take no draws, so the outcome also shifts which random numbers the
        // later steps of the recipe receive.
        if (d.chance(chance)) {
            u(42, r0, r1);
            u(43, d0, d1);
            set(46, 1);
        } else {
            set(42, 0.5f);
            set(43, 0);
            set(46, 2);
        }
        lfo2_rest();
    }
    // The part of the block that does not depend on the draw. Recipes that write 42, 43 and 46
    // themselves call this afterwards to complete it.
    void lfo2_rest() {
        set(41, 0);
        set(44, 0);
        set(45, 0.25f);
        set(65, 0);
    }
    void plain_delay() {
        set(110, 0.5f);
        set(111, 0.4f);
        set(112, 0);
    }
    // Sets all four ids to zero. Recipes that want a range on 52 or 18 write the four out instead
    // of calling this, so that none of them is left unset.
    void no_drive() {
        set(52, 0);
        set(18, 0);
        set(96, 0);
        set(60, 0);
    }
    void chorus(float r0, float r1, float d0, float d1, float m0, float m1) { u3(66, r0, r1, d0, d1, m0, m1); }
    void reverb(float s0, float s1, float d0, float d1, float m0, float m1) { u3(113, s0, s1, d0, d1, m0, m1); }
    void delay_chance(float chance, float t0, float t1, float f0, float f1, float m0, float m1) {
        // Either all three ids are drawn or all three get plain_delay's values, in which 112 is 0;
        // a mixture cannot occur.
        if (d.chance(chance)) u3(110, t0, t1, f0, f1, m0, m1);
        else plain_delay();
    }
    // Fills the first three ids of the block 72 to 95 and zeroes the other 21. A recipe uses this,
    // clears the whole block with clear_block_72_95 or, as analog_lead does, writes the block out
    // itself, so no id in it is left to chance.
    void triple(float a, float b, float lo, float hi) {
        set(72, a);
        set(73, b);
        u(74, lo, hi);
        for (std::uint32_t id = 75; id <= 95; ++id) set(id, 0);
    }
    // Voices, Detune, Spread, Width; returns which entry of the voices list was taken.
    std::uint64_t unison(std::initializer_list<float> voices, float de0, float de1, float s0, float s1, float w0,
                         float w1) {
        // The list must not be empty. A value listed twice takes two of the indices, so {1, 1, 2}
        // has two entries for one voice and one for two voices.
        const std::uint64_t i = d.index(voices.size());
        set(48, voices.begin()[i]);
        u(49, de0, de1);
        u(50, s0, s1);
        u(55, w0, w1);
        // This is the position in the list, not the number of voices. Callers that pass {1, 1, 2}
        // compare it with 2 because the value 2 stands at index 2; if such a list is reordered or
        // extended, the comparison has to change with it.
        return i;
    }
};

// Like the other recipes, this is a straight run of writes whose order is also the order of the
// draws. Ids it does not mention, such as 14 and 19, rely on the values from start.
void juno_pad(Recipe& r) {
    r.osc1_model({7}, {1, 1, 2}, 0.15f, 0.25f, 0.55f, 0.35f, 0.65f);
    r.osc1_fixed(5);
    r.pick(4, {1, 2});
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 3, 12);
    r.u(9, 0.35f, 0.65f);
    // start leaves 10 at 0; this recipe turns it to 1 in about three patches of ten.
    r.set(10, r.d.chance(0.3f) ? 1.0f : 0.0f);
    r.set(11, 0);
    r.u(13, 0.05f, 0.2f);
    r.pick(15, {0, 1});
    r.u(16, 800, 4000);
    r.u(17, 0.1f, 0.4f);
    r.u(20, 0.05f, 0.25f);
    r.amp(30, 200, 100, 600, 0.65f, 0.95f, 300, 1500, 0, 0, 0);
    r.filter(10, 100, 100, 600, 0.2f, 0.6f, 200, 800, 0, -0.5f, 0);
    r.u(36, 0.3f, 0.9f);
    r.u(37, 0.02f, 0.08f);
    r.lfo1_rest(2, 0);
    r.lfo2(0.45f, 0.05f, 0.25f, 0.08f, 0.2f);
    r.neutral_mod_envelope();
    // Clears the block that triple would otherwise fill, through the patch itself and not through
    // the writer's set.
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0.35f, 0.7f);
    r.set(53, 0);
    r.no_drive();
    r.pick(106, {0, 0, 1, 2});
    r.chorus(0.4f, 1.2f, 0.35f, 0.65f, 0.4f, 0.7f);
    r.reverb(0.35f, 0.7f, 0.35f, 0.65f, 0.1f, 0.3f);
    r.plain_delay();
    r.unison({2, 3, 4}, 8, 20, 0.5f, 0.85f, 1.2f, 1.8f);
    // Goes with a voices list that starts at 2. Throughout the recipes 104 is 1 when more than one
    // voice is chosen and 0 for a single voice.
    r.set(104, 1);
}

void string_pad(Recipe& r) {
    r.osc1_model({19, 11}, {4, 4, 1}, 0.4f, 0.4f, 0.8f, 0.3f, 0.65f);
    r.u(56, -0.08f, 0.08f);
    r.osc1_fixed(8);
    r.set(4, 4);
    r.pick(5, {-1, 0, 1});
    r.set(6, 0);
    r.u(7, 5, 20);
    r.u(9, 0.3f, 0.6f);
    r.u(19, 0.4f, 0.8f);
    r.pick(15, {0, 1, 5});
    r.u(16, 1500, 8000);
    r.u(17, 0.05f, 0.3f);
    r.u(20, 0.1f, 0.3f);
    r.amp(80, 500, 200, 1000, 0.7f, 0.95f, 500, 2500, 0, 0, 0);
    r.filter(50, 300, 200, 800, 0.4f, 0.8f, 400, 1500, 0, 0, 0);
    // Draws 40 from a list, so ids 35, 38, 39 and 64 are written out below, where most recipes
    // leave the remainder to lfo1_rest.
    r.pick(40, {2, 4, 1});
    r.u(36, 0.15f, 0.6f);
    r.u(37, 0.03f, 0.12f);
    r.set(35, 0);
    r.set(38, 0);
    r.set(39, 0.25f);
    r.set(64, 0);
    r.lfo2(0.35f, 0.05f, 0.2f, 0.05f, 0.15f);
    r.neutral_mod_envelope();
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0.3f, 0.6f);
    r.set(53, 0);
    r.no_drive();
    r.set(106, 1);
    r.chorus(0.3f, 0.8f, 0.3f, 0.55f, 0.25f, 0.55f);
    r.reverb(0.5f, 0.9f, 0.5f, 0.8f, 0.25f, 0.55f);
    r.plain_delay();
    r.unison({4, 5, 6, 7}, 15, 40, 0.65f, 1.0f, 1.4f, 2.0f);
    r.set(104, 1);
}

void analog_lead(Recipe& r) {
    r.osc1_model({7, 6}, {1, 2, 1, 2, 5}, 0.3f, 0.35f, 0.75f, 0.3f, 0.65f);
    r.set(107, -1);
    r.u(56, -0.06f, 0.06f);
    r.u(57, 0.3f, 0.65f);
    r.osc1_fixed(4);
    r.pick(4, {1, 2, 0});
    r.pick(5, {-1, 0, 0, 1});
    r.pick(6, {0, 0, 7});
    r.u(7, -6, 6);
    r.u(9, 0.2f, 0.55f);
    r.pick(15, {5, 1, 5});
    r.u(16, 800, 5000);
    r.u(17, 0.25f, 0.65f);
    r.u(20, 0.15f, 0.55f);
    r.amp(0.5f, 8, 50, 400, 0.55f, 0.9f, 100, 600, -1, 0, 0);
    r.filter(0.5f, 5, 50, 400, 0.15f, 0.6f, 100, 500, -1, -0.5f, 0);
    r.u(36, 3, 6.5f);
    r.u(37, 0.03f, 0.1f);
    r.lfo1_rest(2, 0);
    r.lfo2(0.3f, 0.1f, 1.0f, 0.05f, 0.18f);
    r.neutral_mod_envelope();
    // Two groups of three are filled here, 72 to 74 and 75 to 77. triple cannot be used for this,
    // since it zeroes everything from 75 on; the loop clears the remaining 18 ids.
    r.set(72, 6);
    r.set(73, 1);
    r.u(74, 0.1f, 0.3f);
    r.set(75, 5);
    r.set(76, 6);
    r.u(77, 0.15f, 0.4f);
    for (std::uint32_t id = 78; id <= 95; ++id) r.set(id, 0);
    r.u(105, 0.2f, 0.55f);
    // The four ids of no_drive are written one by one, because here 52, 18 and 60 get ranges and
    // only 96 stays at zero.
    r.pick(53, {5, 4, 0});
    r.u(52, 0, 0.2f);
    r.u(18, 0.05f, 0.3f);
    r.set(96, 0);
    r.u(60, 0, 0.15f);
    r.chorus_chance(0.35f, 0.3f, 1.0f, 0.15f, 0.35f, 0.1f, 0.25f);
    r.reverb(0.2f, 0.5f, 0.3f, 0.55f, 0.05f, 0.2f);
    r.plain_delay();
    const auto voices = r.unison({1, 1, 2}, 0, 12, 0.3f, 0.6f, 1.0f, 1.3f);
    // voices is the index returned by unison, so 2 means the third entry, which is two voices.
    // Both entries of one voice give 0.
    r.set(104, voices == 2 ? 1.0f : 0.0f);
}

void dx_keys(Recipe& r) {
    // One draw splits the recipe into two variants, the first taken in about 55 of 100 patches.
    // Each sets its own source ids and bounds for id 9; everything after the branch is common to
    // both.
    const bool fm = r.d.unit() < 0.55f;
    r.set(107, 1);
    float mix_lo, mix_hi;
    if (fm) {
        r.pick(0, {13, 14, 12});
        // Drawn directly and stored with set. The range lies within 0 to 1, so the clamp changes
        // nothing as long as the bounds stay there.
        r.set(116, unit_clamp(r.d.uniform(0.3f, 0.7f)));
        r.set(117, unit_clamp(r.d.uniform(0.3f, 0.75f)));
        r.osc1_fixed(2);
        r.set(4, 0);
        r.pick(6, {0, 12, 7});
        mix_lo = 0.04f, mix_hi = 0.18f;
    } else {
        // The other variant leaves 116 and 117 at the 0.5 from start. It writes ids 1, 2, 3 and 59
        // itself, since osc1_fixed would put 59 at 0 where this one needs 1.
        r.set(0, 0);
        r.set(1, 0);
        r.set(2, 0);
        r.u(3, -2, 2);
        r.set(59, 1);
        r.pick(4, {0, 0, 3});
        r.pick(6, {0, 12, 7, 19, 24});
        mix_lo = 0.15f, mix_hi = 0.55f;
    }
    r.set(5, 0);
    r.u(7, -3, 3);
    // Uses the bounds chosen in the branch: 0.04 to 0.18 in the first variant, 0.15 to 0.55 in the
    // second. Both variants draw it at this same point, after id 7.
    r.u(9, mix_lo, mix_hi);
    r.set(15, 0);
    r.u(16, 2000, 12000);
    r.u(17, 0, 0.2f);
    r.u(20, -0.15f, 0.2f);
    r.u(19, 0.3f, 0.7f);
    r.amp(0.1f, 2, 200, 1500, 0.05f, 0.35f, 300, 1500, -2, -1.5f, -1);
    r.percussive(28, 0.1f, 1, 100, 600, 100, 600, 0, -2, -1.5f, 0);
    // Both outcomes write 36 and 37, so neither keeps a value from elsewhere; the miss puts 37 at
    // 0.
    if (r.d.chance(0.45f)) {
        r.u(36, 4, 7);
        r.u(37, 0.04f, 0.15f);
        r.lfo1_rest(4, 0);
    } else {
        r.set(36, 5);
        r.set(37, 0);
        r.lfo1_rest(2, 0);
    }
    r.quiet_lfo2(2);
    r.neutral_mod_envelope();
    r.triple(5, 6, 0.2f, 0.5f);
    r.set(53, 0);
    r.no_drive();
    r.u(105, 0.1f, 0.35f);
    r.chorus_chance(0.55f, 0.3f, 0.8f, 0.15f, 0.35f, 0.15f, 0.35f);
    r.reverb(0.2f, 0.45f, 0.25f, 0.5f, 0.08f, 0.22f);
    r.plain_delay();
    r.u(55, 0.9f, 1.2f);
    // A single fixed voice, so unison is not called and its ids are written here, with 104 at 0 to
    // match.
    r.set(48, 1);
    r.set(49, 0);
    r.set(50, 0.5f);
    r.set(104, 0);
}

void ambient_pad(Recipe& r) {
    r.osc1_model({18, 17, 25, 22, 24}, {0, 3, 0, 1}, 0.55f, 0.2f, 0.85f, 0.25f, 0.8f);
    r.u(56, -0.12f, 0.12f);
    r.osc1_fixed(8);
    r.pick(4, {0, 3, 1});
    r.pick(5, {-1, 0, 1});
    r.pick(6, {0, 7, -5});
    r.u(7, 3, 15);
    r.u(9, 0.3f, 0.6f);
    r.u(14, 0, 0.12f);
    r.pick(15, {0, 2, 3, 0});
    r.u(16, 500, 5000);
    r.u(17, 0.05f, 0.3f);
    r.u(20, 0, 0.2f);
    r.amp(500, 3000, 200, 1500, 0.6f, 0.95f, 1000, 5000, 0.5f, 0, 0);
    r.filter(100, 1000, 200, 1000, 0.3f, 0.7f, 500, 2500, 0, 0, 0);
    r.pick(35, {0, 5});
    r.u(36, 0.03f, 0.2f);
    r.u(37, 0.1f, 0.35f);
    r.set(38, 0);
    r.set(39, 0.25f);
    r.set(40, 1);
    r.set(64, 0);
    // One draw chooses between two settings of 42, 43 and 46, taking the first in about 40 of 100
    // patches. Both variants draw two values, so this choice does not change the number of draws.
    // The fixed ids around the branch get the same values as in lfo2_rest.
    const float g = r.d.unit();
    r.set(41, 0);
    if (g < 0.4f) {
        r.u(42, 0.02f, 0.1f);
        r.u(43, 0.1f, 0.3f);
        r.set(46, 32);
    } else {
        r.u(42, 0.04f, 0.15f);
        r.u(43, 0.05f, 0.15f);
        r.set(46, 2);
    }
    r.set(44, 0);
    r.set(45, 0.25f);
    r.set(65, 0);
    r.neutral_mod_envelope();
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0.4f, 0.8f);
    r.set(53, 0);
    r.no_drive();
    r.pick(106, {1, 2});
    r.chorus(0.15f, 0.5f, 0.4f, 0.75f, 0.35f, 0.65f);
    r.reverb(0.7f, 1.0f, 0.65f, 0.95f, 0.45f, 0.75f);
    // About 60 of 100 patches get plain_delay instead, with 112 at 0.
    r.delay_chance(0.4f, 0.5f, 0.9f, 0.3f, 0.6f, 0.1f, 0.25f);
    r.unison({3, 4, 5, 6}, 12, 35, 0.6f, 1.0f, 1.5f, 2.0f);
    r.set(104, 1);
}

void glass_keys(Recipe& r) {
    // Splits the recipe in two as dx_keys does, here at 0.6. The branch also chooses the spread
    // for id 7: plus or minus 4 in the first variant, 8 in the second.
    const bool fm = r.d.unit() < 0.6f;
    r.set(107, 1);
    float fine, mix_lo, mix_hi;
    if (fm) {
        r.pick(0, {12, 13, 26});
        r.set(116, unit_clamp(r.d.uniform(0.3f, 0.8f)));
        r.set(117, unit_clamp(r.d.uniform(0.3f, 0.8f)));
        r.osc1_fixed(2);
        r.set(4, 0);
        r.pick(6, {12, 19, 24});
        fine = 4, mix_lo = 0.05f, mix_hi = 0.2f;
    } else {
        r.set(0, 0);
        r.set(1, 0);
        r.set(2, 0);
        r.u(3, -2, 2);
        // 59 is picked from values other than 0, which is why this branch does not go through
        // osc1_fixed.
        r.pick(59, {1, 2, 1});
        r.pick(4, {0, 3});
        r.pick(6, {7, 12, 19, 24, 14});
        fine = 8, mix_lo = 0.15f, mix_hi = 0.45f;
    }
    r.set(5, 0);
    r.u(7, -fine, fine);
    r.u(9, mix_lo, mix_hi);
    r.u(19, 0.6f, 1.0f);
    r.pick(15, {2, 3, 0});
    r.u(16, 1500, 8000);
    r.u(17, 0.15f, 0.5f);
    r.u(20, -0.2f, 0.2f);
    r.amp(0.1f, 1.5f, 200, 2000, 0, 0.15f, 300, 2000, -2, -2, -1.5f);
    r.percussive(28, 0.1f, 1, 100, 800, 100, 600, 0, -2.5f, -1.5f, 0);
    r.u(36, 0.3f, 1.5f);
    r.u(37, 0.01f, 0.05f);
    r.lfo1_rest(2, 1);
    r.quiet_lfo2(2);
    r.neutral_mod_envelope();
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0, 0.2f);
    r.set(53, 0);
    r.no_drive();
    r.neutral_chorus();
    r.reverb(0.55f, 0.9f, 0.5f, 0.85f, 0.3f, 0.65f);
    r.plain_delay();
    const auto voices = r.unison({1, 1, 2}, 0, 10, 0.3f, 0.6f, 1.0f, 1.4f);
    r.set(104, voices == 2 ? 1.0f : 0.0f);
}

void trance_lead(Recipe& r) {
    // One-entry lists leave no choice here, so this recipe varies through its ranges and the later
    // picks.
    r.osc1_model({19}, {4}, 0.45f, 0.55f, 0.9f, 0.3f, 0.7f);
    r.set(107, -1);
    r.u(56, -0.05f, 0.05f);
    r.osc1_fixed(5);
    r.pick(4, {4, 1});
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 8, 22);
    r.u(9, 0.35f, 0.65f);
    r.pick(15, {1, 5, 1});
    r.u(16, 800, 5000);
    r.u(17, 0.3f, 0.65f);
    r.u(20, 0.15f, 0.5f);
    r.u(19, 0.3f, 0.7f);
    r.amp(2, 20, 100, 600, 0.6f, 0.9f, 200, 1000, -1, 0, 0);
    r.filter(2, 20, 100, 600, 0.2f, 0.55f, 200, 800, -1, -0.5f, 0);
    r.u(36, 3.5f, 6);
    r.u(37, 0.02f, 0.07f);
    r.lfo1_rest(2, 0);
    r.quiet_lfo2(2);
    r.neutral_mod_envelope();
    r.triple(5, 6, 0.15f, 0.4f);
    r.u(105, 0.15f, 0.4f);
    r.set(53, 0);
    // Keeps small ranges on 52 and 18, so the four ids of no_drive are written separately.
    r.u(52, 0, 0.12f);
    r.u(18, 0, 0.15f);
    r.set(96, 0);
    r.set(60, 0);
    r.set(106, 1);
    r.chorus(0.5f, 1.5f, 0.25f, 0.5f, 0.15f, 0.35f);
    r.reverb(0.25f, 0.55f, 0.3f, 0.6f, 0.08f, 0.22f);
    r.plain_delay();
    r.unison({4, 5, 6, 7}, 18, 45, 0.7f, 1.0f, 1.5f, 2.0f);
    r.set(104, 1);
}

void synth_brass(Recipe& r) {
    r.osc1_model({10, 12}, {1, 2, 1}, 0.35f, 0.35f, 0.75f, 0.25f, 0.6f);
    r.u(56, -0.06f, 0.06f);
    r.u(57, 0.35f, 0.6f);
    r.osc1_fixed(5);
    r.pick(4, {1, 2});
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 5, 15);
    r.u(9, 0.3f, 0.55f);
    r.pick(15, {1, 5, 0});
    r.u(16, 300, 1200);
    r.u(17, 0.2f, 0.5f);
    r.u(20, 0.45f, 0.85f);
    r.amp(20, 200, 100, 600, 0.5f, 0.85f, 150, 800, 0.5f, -0.5f, 0);
    // Reads back the attack that amp has just drawn, so amp has to run first. The second
    // envelope's attack then follows it within 20 percent: 100 gives 80 to 120, and the whole
    // range of 20 to 200 gives 16 to 240.
    const float amp_attack = r.p[21];
    r.set(28, amp_attack * r.d.uniform(0.8f, 1.2f));
    // Decay, sustain, release and curves are written singly because filter would draw an attack of
    // its own and overwrite the one tied to the first envelope.
    r.u(29, 100, 600);
    r.u(30, 0.25f, 0.65f);
    r.u(31, 150, 600);
    r.curves(32, 0.5f, -0.5f, 0);
    // In about 40 of 100 patches 37 gets a small range; otherwise it is 0 and 36 rests at a fixed
    // 4.
    if (r.d.chance(0.4f)) {
        r.u(36, 3.5f, 5.5f);
        r.u(37, 0.02f, 0.06f);
    } else {
        r.set(36, 4);
        r.set(37, 0);
    }
    r.lfo1_rest(2, 0);
    r.quiet_lfo2(2);
    r.neutral_mod_envelope();
    r.triple(5, 6, 0.2f, 0.45f);
    r.u(105, 0.2f, 0.5f);
    r.pick(53, {5, 4});
    r.u(52, 0, 0.15f);
    r.u(18, 0.05f, 0.25f);
    r.set(96, 0);
    r.set(60, 0);
    r.chorus_chance(0.4f, 0.4f, 1.0f, 0.2f, 0.4f, 0.15f, 0.3f);
    r.reverb(0.25f, 0.55f, 0.3f, 0.55f, 0.08f, 0.25f);
    r.plain_delay();
    r.unison({2, 3, 4}, 8, 20, 0.5f, 0.8f, 1.2f, 1.7f);
    r.set(104, 1);
}

void plucked_string(Recipe& r) {
    r.osc1_model({29, 30}, {1, 2, 5, 3}, 0.55f, 0.35f, 0.8f, 0.25f, 0.75f);
    r.set(107, 1);
    r.u(57, 0.25f, 0.6f);
    r.osc1_fixed(4);
    r.pick(4, {0, 3});
    r.pick(5, {-1, 0, 1});
    r.pick(6, {0, 7, 12});
    r.u(7, -5, 5);
    r.u(9, 0.1f, 0.3f);
    r.u(14, 0.02f, 0.08f);
    r.u(19, 0.5f, 0.9f);
    r.pick(15, {0, 1, 9});
    r.u(16, 500, 5000);
    r.u(17, 0.1f, 0.45f);
    r.u(20, 0.15f, 0.55f);
    // Both envelopes have a sustain of exactly 0, the argument after the release range, so a held
    // note falls away at the rate of the drawn decay.
    r.percussive(21, 0.1f, 2, 100, 1500, 100, 1200, 0, -2.5f, -2, -1.5f);
    r.percussive(28, 0.1f, 1, 80, 800, 80, 600, 0, -3, -2, 0);
    r.set(36, 1);
    r.set(37, 0);
    r.lfo1_rest(2, 0);
    r.quiet_lfo2(2);
    r.neutral_mod_envelope();
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0.2f, 0.55f);
    r.set(53, 0);
    r.no_drive();
    r.neutral_chorus();
    r.reverb(0.4f, 0.8f, 0.4f, 0.75f, 0.2f, 0.5f);
    r.plain_delay();
    const auto voices = r.unison({1, 1, 2}, 0, 8, 0.2f, 0.5f, 0.9f, 1.3f);
    r.set(104, voices == 2 ? 1.0f : 0.0f);
}

void hard_sync_lead(Recipe& r) {
    r.osc1_model({7, 8}, {1, 2}, 0.4f, 0.4f, 0.8f, 0.3f, 0.7f);
    r.set(107, 1);
    // Raises an id that start puts at 0. Together with id 8 below it sets this recipe apart, as no
    // other recipe body writes either of them.
    r.u(109, 0.1f, 0.3f);
    r.u(56, -0.05f, 0.05f);
    r.set(1, 0);
    r.set(2, 0);
    r.u(3, -5, 5);
    // Ids 1, 2, 3 and 59 around this line get what osc1_fixed(5) would give them; 8 is the
    // addition.
    r.set(8, 1);
    r.set(59, 0);
    r.pick(4, {1, 2, 0});
    r.set(5, 0);
    // Drawn from a continuous range, where the other recipes choose id 6 from a list or fix it.
    r.u(6, 3, 12);
    r.u(7, -10, 10);
    r.u(9, 0.35f, 0.75f);
    r.pick(15, {1, 5, 7});
    r.u(16, 600, 4000);
    r.u(17, 0.35f, 0.7f);
    r.u(20, 0.2f, 0.6f);
    r.amp(0.5f, 5, 80, 500, 0.5f, 0.85f, 100, 500, -1.5f, 0, 0);
    r.filter(0.5f, 4, 80, 400, 0.15f, 0.55f, 100, 400, -1.5f, -0.5f, 0);
    r.u(36, 3, 7);
    r.u(37, 0.03f, 0.1f);
    r.lfo1_rest(2, 0);
    r.lfo2(0.35f, 0.3f, 2.0f, 0.05f, 0.2f);
    r.neutral_mod_envelope();
    r.triple(5, 6, 0.2f, 0.45f);
    r.u(105, 0.1f, 0.35f);
    r.pick(53, {5, 6, 0});
    r.u(52, 0.05f, 0.3f);
    r.u(18, 0.05f, 0.3f);
    r.set(96, 0);
    r.set(60, 0);
    r.neutral_chorus();
    r.reverb(0.15f, 0.4f, 0.25f, 0.5f, 0.05f, 0.15f);
    r.plain_delay();
    const auto voices = r.unison({1, 1, 2}, 0, 8, 0.2f, 0.5f, 0.9f, 1.2f);
    r.set(104, voices == 2 ? 1.0f : 0.0f);
}

void chill_pad(Recipe& r) {
    r.osc1_model({16, 18, 25, 17}, {0, 3, 1}, 0.5f, 0.25f, 0.75f, 0.3f, 0.7f);
    r.u(56, -0.1f, 0.1f);
    r.osc1_fixed(8);
    r.pick(4, {0, 3, 1});
    r.pick(5, {0, 1});
    r.pick(6, {0, 7, -5});
    r.u(7, 4, 14);
    r.u(9, 0.3f, 0.6f);
    r.pick(15, {0, 1});
    r.u(16, 600, 3500);
    r.u(17, 0.05f, 0.3f);
    r.u(20, 0.05f, 0.25f);
    r.amp(100, 600, 200, 1000, 0.6f, 0.9f, 500, 2500, 0, 0, 0);
    r.filter(50, 400, 200, 800, 0.3f, 0.7f, 400, 1500, 0, 0, 0);
    r.pick(35, {0, 1, 5});
    r.u(36, 0.04f, 0.25f);
    r.u(37, 0.06f, 0.18f);
    r.set(38, 0);
    r.set(39, 0.25f);
    r.set(40, 1);
    r.set(64, 0);
    // 42 and 43 are drawn in every patch, without the chance that lfo2 applies, and lfo2_rest then
    // supplies the fixed part.
    r.u(42, 0.05f, 0.2f);
    r.u(43, 0.03f, 0.1f);
    r.set(46, 2);
    r.lfo2_rest();
    r.neutral_mod_envelope();
    synth_panels::clear_block_72_95(r.p);
    r.u(105, 0.5f, 0.85f);
    // 53 is fixed at 4 and 52 gets a narrow range, so no_drive is not used; the other three of its
    // ids are still set to zero.
    r.set(53, 4);
    r.u(52, 0, 0.08f);
    r.set(18, 0);
    r.set(96, 0);
    r.set(60, 0);
    r.set(106, 0);
    r.chorus(0.3f, 0.7f, 0.2f, 0.45f, 0.2f, 0.45f);
    r.reverb(0.55f, 0.85f, 0.5f, 0.8f, 0.3f, 0.6f);
    r.delay_chance(0.45f, 0.55f, 0.85f, 0.25f, 0.55f, 0.08f, 0.22f);
    r.unison({3, 4, 5}, 10, 28, 0.55f, 0.9f, 1.3f, 1.9f);
    r.set(104, 1);
}

void vocal_pad(Recipe& r) {
    r.osc1_model({27, 28, 26}, {1, 5}, 0.7f, 0.2f, 0.85f, 0.2f, 0.8f);
    r.u(56, -0.08f, 0.08f);
    r.u(57, 0.35f, 0.6f);
    r.osc1_fixed(6);
    r.pick(4, {1, 0});
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 5, 18);
    r.u(9, 0.25f, 0.55f);
    r.u(14, 0.05f, 0.15f);
    r.pick(15, {3, 3, 4, 0});
    r.u(16, 400, 2500);
    r.u(17, 0.35f, 0.7f);
    r.u(20, 0.2f, 0.55f);
    r.u(19, 0.3f, 0.7f);
    r.amp(150, 800, 200, 1000, 0.55f, 0.9f, 600, 2500, 0, 0, 0);
    r.filter(100, 600, 200, 1000, 0.25f, 0.65f, 400, 1500, 0, 0, 0);
    r.u(36, 0.08f, 0.35f);
    r.u(37, 0.15f, 0.4f);
    r.lfo1_rest(1, 0);
    r.u(42, 4, 6.5f);
    r.u(43, 0.01f, 0.05f);
    r.set(46, 2);
    r.lfo2_rest();
    r.neutral_mod_envelope();
    // Passes 6 for both of the first two ids, where the other callers of triple pass 5 and 6.
    r.triple(6, 6, 0.2f, 0.5f);
    r.u(105, 0.3f, 0.65f);
    r.set(53, 0);
    r.no_drive();
    r.pick(106, {1, 2});
    r.chorus(0.2f, 0.6f, 0.4f, 0.7f, 0.3f, 0.6f);
    r.reverb(0.6f, 0.95f, 0.55f, 0.9f, 0.35f, 0.65f);
    r.plain_delay();
    r.unison({3, 4, 5, 6}, 10, 30, 0.55f, 0.9f, 1.3f, 2.0f);
    r.set(104, 1);
}

}  // namespace

// Returns a reference to the constant table, which lives as long as the program, so callers may
// keep it.
const synth_panels::StyleTable& styles() { return style_table; }

RandomPatch generate_patch(PolyStyle style, WyRand& state) {
    // Indexed by the style's numeric value, so the order has to match both PolyStyle and
    // style_table: a swapped pair would run one style's recipe under another's name. An entry too
    // many does not compile, but one too few leaves a null function pointer at the end, so a new
    // style needs its recipe added here.
    static constexpr std::array<void (*)(Recipe&), synth_panels::style_count> recipes = {
        juno_pad,   string_pad,  analog_lead,    dx_keys,        ambient_pad, glass_keys,
        trance_lead, synth_brass, plucked_string, hard_sync_lead, chill_pad,   vocal_pad,
    };
    // The caller's state advances with the draws, so a second call with the same state object
    // normally gives a different patch.
    return synth_panels::generate_patch(recipes, static_cast<std::size_t>(style), state);
}

void apply_random_patch(devices::InstrumentParamContext& ctx, PolyStyle style) {
    // Takes a single 64-bit number from the shared generator as the seed of a local one. However
    // many draws a recipe makes, the shared generator advances by one call per patch.
    WyRand state(synth_panels::ui_thread_random().next_u64());
    synth_panels::apply_random_patch_values(ctx, generate_patch(style, state));
}

}  // namespace plix::synth_panels::poly_randomizer
