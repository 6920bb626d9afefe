/*
 * Draws a random Bass Synth patch in one of twelve styles, each of them a function that writes
 * parameter ids and values through a Recipe. Control runs from apply_random_patch, which seeds a
 * generator, to generate_patch, which chooses the function by style, and the finished patch then
 * goes to the instrument. Statement order matters for two reasons. Draws share one random state,
 * so adding, dropping or moving one changes the values drawn after it. Some Recipe helpers also
 * write whole groups of ids, LFOs among them, so a style's own departures from neutral have to
 * follow those calls.
 */
#include "synth_panels/bass_randomizer.hpp"

#include <algorithm>

namespace plix::synth_panels::bass_randomizer {

namespace {

using synth_panels::PatchDraws;
using synth_panels::RandomPatch;

// The styles in the order of their enumeration, as the header bar lists them. A style that would
// carry another maker's product name has a neutral one.
constexpr synth_panels::StyleTable style_table = {{
    {"Sub Bass", "Techno \u00b7 EDM \u00b7 Minimal"},
    {"Reese Bass", "Drum & Bass \u00b7 Neuro"},
    {"Acid Line", "Acid House \u00b7 Techno"},
    {"Wobble Bass", "Dubstep \u00b7 Bass Music"},
    {"Funk Bass", "Funk \u00b7 Soul \u00b7 R&B"},
    {"FM Bass", "Future Bass \u00b7 Pop \u00b7 Electro"},
    {"Trap Boom", "Trap \u00b7 Hip-Hop"},
    {"LoFi / Jazz", "LoFi \u00b7 Jazz \u00b7 Soul"},
    {"House Bass", "House \u00b7 Deep House \u00b7 Chicago"},
    {"Neurofunk", "Neurofunk \u00b7 Liquid DnB"},
    {"Psy Bass", "Psytrance \u00b7 Goa"},
    {"Dark Bass", "Dark Techno \u00b7 Industrial"},
}};

// Bass Synth model, filter, distortion and LFO codes as the page labels them.
namespace osc {
// Floats, because the codes go straight into the patch as parameter values, for ids 0 and 4. From
// 6 up the page shows a Timbre knob in place of Shape. Gaps in the numbering are codes that no
// recipe here uses.
constexpr float Sine = 0, Saw = 1, Square = 2, Tri = 3, SuperSaw = 4, CSaw = 6, Morph = 7, SawSq = 8, SinFold = 9,
                Buzz = 10, TriSaw = 11, Harmo = 12, FM = 13, FeedFM = 14, ChaosFM = 15, WTable = 16, WLine = 17,
                Swarm = 19, FltNoise = 22, ResBP = 30;
}
namespace filt {
// Each code is a position in the page's filter_types list, so the two must change together: 5 is
// shown there as Ladder, 6 as Diode and 7 as Jpn LP.
constexpr float LP12 = 0, LP24 = 1, Ladder = 5, TB303 = 6, MS20LP = 7;
}
namespace dist {
// Positions in the page's distortion_types, written to id 53. No style picks 7 or 8, so they have
// no name here.
constexpr float Soft = 0, Hard = 1, Fold = 2, ArcTan = 3, Tape = 4, Tube = 5, Fuzz = 6, Diode = 9;
}
namespace lfo {
// Wave shapes for id 35 of the first LFO and id 41 of the second.
constexpr float Sine = 0, Tri = 1, Saw = 2, Square = 3;
}

// The voice settings a recipe hands to Recipe::glide. The defaults stand for a single mono voice
// without glide, and a recipe changes just the fields it needs; glide() writes them all, so a
// field left alone still puts its default in the patch.
struct Glide {
    float mono = 1, legato = 0, glide = 0, unison = 1, detune = 0, spread = 0.5f, width = 1;
};

// The Bass Synth's recipes' own steps over the shared writes.
struct Recipe : synth_panels::RecipeWriter {
    // The patch and the draws are held by the base; the helpers below reach them as p and d.
    Recipe(RandomPatch& patch, PatchDraws& draws) : RecipeWriter{patch, draws, 110} {}

    // For parameters that are switches: coin(0.4f) gives 1 in about four draws out of ten and 0
    // otherwise.
    float coin(float chance) { return d.chance(chance) ? 1.0f : 0.0f; }

    // Values for ids that most recipes leave alone. A recipe that wants something else writes the
    // id itself, as funk_bass does with 107, acid_303 with 109 and neurofunk with 14.
    void start() {
        opening(0.78f, 0.86f, 0.4f,
                {{107, 0}, {19, 0}, {108, 0}, {109, 0}, {14, 0}, {105, 0}, {8, 0}, {57, 0.5f}, {58, 0.5f},
                 {110, 0.5f}, {111, 0.5f}, {112, 0.5f}, {113, 0.5f}});
    }
    void octave_semi() {
        set(1, 0);
        set(2, 0);
    }
    // Leaves octave and semitone (5 and 6) open, unlike osc2_plain_sine, so a caller has to set
    // both itself.
    void saw_partner() {
        set(59, 0);
        set(4, osc::Saw);
    }
    void osc2_plain_sine() {  // Blend, Sine, octave 0, semi 0
        set(59, 0);
        set(4, osc::Sine);
        set(5, 0);
        set(6, 0);
    }
    // Cutoff, resonance and envelope amount, drawn in that order. trap_808 writes the three ids by
    // hand because its envelope amount is a fixed 0.
    void filter_drawn(float c0, float c1, float r0, float r1, float e0, float e1) {
        u(16, c0, c1);
        u(17, r0, r1);
        u(20, e0, e1);
    }
    // Ranges for attack, decay, sustain and release, which are ids 21 to 24; the curves that
    // belong to them start at 25 and are set by amp_curves.
    void amp(float a0, float a1, float d0, float d1, float s0, float s1, float r0, float r1) {
        stages(21, a0, a1, d0, d1, s0, s1, r0, r1);
    }
    void amp_curves(float a, float dc, float r) { curves(25, a, dc, r); }
    void filt_ads(float a0, float a1, float d0, float d1) {
        u(28, a0, a1);
        u(29, d0, d1);
    }
    // Finishes the filter envelope and, less visibly, puts both LFOs back to neutral. A recipe
    // must therefore write its LFO values after this call, or they are overwritten.
    void release_and_curves(float r, float a, float dc, float e) {
        set(31, r);
        curves(32, a, dc, e);
        reset_lfos(p);
    }
    // The release is drawn before anything is written, so this costs one draw at the point of the
    // call.
    void release_drawn(float r0, float r1, float a, float dc, float e) { release_and_curves(d.uniform(r0, r1), a, dc, e); }
    // Ids 72 to 75 are the Bass Synth's mod envelope target and depth, bass mono and its
    // crossover: the neutral envelope goes nowhere, bass mono keeps the engine's default. The
    // ids above 75 carry no parameter and are left alone.
    void mod_block(float depth) {
        set(72, 1);  // Cutoff
        set(73, depth);
        set(74, 0);
        set(75, 120);
    }
    // Depth 0 still writes all four ids, so target, bass mono and crossover get their neutral
    // values too.
    void clear_mod_block() { mod_block(0); }
    // For styles whose filter envelope hardly matters: n serves as both decay and release, and
    // sustain is 0. It also neutralises the LFOs, the mod envelope and the mod block, so a recipe
    // that uses it must put any modulation of its own afterwards.
    void plain_filter_envelope(float n) {
        set(28, 1);
        set(29, n);
        set(30, 0);
        release_and_curves(n, 0, 0, 0);
        neutral_mod_envelope();
        clear_mod_block();
    }
    // Draws id 60 from 0 to q. sub_bass passes 0, which pins the value to 0.
    void clean_drive(float q) {
        set(96, 0);
        u(60, 0, q);
        neutral_chorus();
    }
    // Gives id 60 a fixed 0 where clean_drive draws it. Swapping one for the other shifts the
    // random numbers that the Glide fields after it receive.
    void plain_drive() {
        set(96, 0);
        set(60, 0);
        neutral_chorus();
    }
    void glide(const Glide& g) {
        set(48, g.mono);
        set(62, g.legato);
        set(47, g.glide);
        set(49, g.unison);
        set(50, g.detune);
        set(51, g.spread);
        set(55, g.width);
        set(63, 0);
    }
};

void sub_bass(Recipe& r) {
    r.osc1_model({osc::SinFold}, {osc::Sine, osc::Sine, osc::Tri}, 0.15f, 0, 0.3f, 0.2f, 0.6f);
    r.octave_semi();
    r.u(3, -3, 3);
    r.osc2_plain_sine();
    r.u(7, -6, 6);
    r.u(9, 0, 0.18f);
    r.set(10, 1);
    r.set(11, 0);
    r.u(13, 0.25f, 0.6f);
    r.pick(15, {filt::LP12, filt::LP24});
    r.filter_drawn(100, 380, 0, 0.18f, 0, 0.12f);
    r.amp(1, 10, 20, 150, 0.65f, 0.92f, 80, 380);
    r.u(25, -1, 0.5f);
    r.set(26, 0);
    r.set(27, 0);
    r.plain_filter_envelope(50);
    r.u(105, 0.45f, 0.85f);
    r.set(53, dist::Tape);
    r.u(52, 0, 0.07f);
    r.set(18, 0);
    r.clean_drive(0);
    // The fields are filled one statement at a time, here and in the other recipes, because each
    // assignment may draw and the statements fix the order of the draws.
    Glide g;
    g.legato = r.coin(0.5f);
    g.glide = r.d.uniform(0, 25);
    g.width = r.d.uniform(0.9f, 1.1f);
    r.glide(g);
    r.set(104, 0);
}

void reese_bass(Recipe& r) {
    r.osc1_model({osc::Swarm, osc::CSaw}, {osc::Saw}, 0.35f, 0.3f, 0.7f, 0.3f, 0.6f);
    r.octave_semi();
    r.u(3, -4, 4);
    r.saw_partner();
    r.set(5, 0);
    r.set(6, 0);
    // The sign is drawn apart from the size so that the detuning never comes near 0: the result
    // lies in -25 to -5 or in 5 to 25. A single range from -25 to 25 would also give values around
    // 0, where the two oscillators hardly beat.
    const bool negative = (r.d.word() & 1) != 0;
    const float magnitude = r.d.uniform(5, 25);
    r.set(7, negative ? -magnitude : magnitude);
    r.u(9, 0.4f, 0.6f);
    r.set(10, r.coin(0.4f));
    r.set(11, 0);
    r.u(13, 0.1f, 0.35f);
    r.pick(15, {filt::LP24, filt::Ladder, filt::LP24});
    r.filter_drawn(180, 650, 0.2f, 0.55f, 0.05f, 0.3f);
    r.amp(3, 20, 100, 600, 0.5f, 0.8f, 200, 700);
    r.amp_curves(-1, 0, 0);
    r.filt_ads(1, 10, 100, 500);
    r.u(30, 0.1f, 0.4f);
    r.release_drawn(100, 400, 0, -1, 0);
    // Must stay below release_drawn, which has just reset this LFO. When the gate fails, the
    // neutral values remain and none of the draws inside take place.
    if (r.d.chance(0.4f)) {
        r.u(36, 0.15f, 0.8f);
        r.u(37, 0.04f, 0.12f);
        r.lfo1_rest(2, 0);
    }
    r.neutral_mod_envelope();
    r.clear_mod_block();
    r.u(105, 0.3f, 0.6f);
    r.pick(53, {dist::Tape, dist::Tube, dist::Soft});
    r.u(52, 0, 0.15f);
    r.u(18, 0, 0.25f);
    r.clean_drive(0.2f);
    Glide g;
    g.legato = r.coin(0.6f);
    g.glide = r.d.uniform(0, 20);
    // The repeated 1 is a weight: it makes a single voice more likely than two.
    g.unison = r.d.pick({1, 1, 2});
    g.detune = r.d.uniform(5, 20);
    g.spread = r.d.uniform(0.4f, 0.8f);
    g.width = r.d.uniform(1, 1.6f);
    r.glide(g);
    // 104 goes with unison in all the recipes: 1 when there is more than one voice, otherwise 0.
    // Here that depends on the pick above, so it is computed.
    r.set(104, g.unison == 2 ? 1.0f : 0.0f);
}

void acid_303(Recipe& r) {
    r.osc1_model({osc::CSaw, osc::Morph}, {osc::Saw, osc::Saw, osc::Square}, 0.35f, 0.3f, 0.7f, 0.4f,
                    0.8f);
    r.octave_semi();
    r.u(3, -4, 4);
    r.u(57, 0.35f, 0.65f);
    r.saw_partner();
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, -3, 3);
    r.u(9, 0, 0.12f);
    r.set(10, 0);
    // With 13 at 0 this recipe leaves id 11 unwritten. neurofunk does the same; the styles that
    // draw 13 above 0 all set 11.
    r.set(13, 0);
    r.set(15, filt::TB303);
    r.filter_drawn(250, 1200, 0.55f, 0.92f, 0.4f, 0.9f);
    r.u(109, 0.3f, 0.75f);
    r.amp(0.5f, 3, 50, 300, 0, 0.3f, 40, 200);
    r.amp_curves(-2, -1, -1);
    r.filt_ads(0.5f, 5, 60, 500);
    r.u(30, 0, 0.15f);
    r.release_drawn(50, 250, -2, -2, -1);
    if (r.d.chance(0.35f)) {
        // Drawn into locals first, so the order of the draws stays fixed whatever order the ids
        // below are written in.
        const float rate = r.d.uniform(1, 4);
        const float depth = r.d.uniform(0.05f, 0.2f);
        const float sync_rate = r.d.pick({0.5f, 1, 2});
        r.set(35, lfo::Square);
        r.set(36, rate);
        r.set(37, depth);
        r.set(38, 1);
        r.set(39, sync_rate);
        r.set(40, 1);
        r.set(64, 1);
    }
    r.neutral_mod_envelope();
    r.clear_mod_block();
    r.u(105, 0.1f, 0.4f);
    r.pick(53, {dist::Soft, dist::Tape, dist::Diode});
    // The amount is drawn even when the gate fails, so both outcomes use up the same number of
    // draws and the values after it do not depend on the gate. Moving the draw into a condition
    // would change that.
    const bool drive_gate = r.d.chance(0.35f);
    const float amount = r.d.uniform(0.05f, 0.25f);
    r.set(52, drive_gate ? amount : 0.0f);
    r.u(18, 0.1f, 0.4f);
    r.clean_drive(0.2f);
    Glide g;
    g.legato = r.coin(0.7f);
    g.glide = r.d.uniform(0, 80);
    r.glide(g);
    r.set(104, 0);
}

void wobble_bass(Recipe& r) {
    r.osc1_model({osc::Swarm, osc::Buzz}, {osc::Saw, osc::SuperSaw, osc::Square, osc::Saw}, 0.3f, 0.4f,
                    0.8f, 0.3f, 0.6f);
    r.octave_semi();
    r.u(3, -5, 5);
    r.saw_partner();
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 5, 20);
    r.u(9, 0.2f, 0.5f);
    r.set(10, r.coin(0.5f));
    r.set(11, 0);
    r.u(13, 0.15f, 0.45f);
    r.pick(15, {filt::LP24, filt::Ladder, filt::LP24});
    r.filter_drawn(600, 3000, 0.35f, 0.75f, 0.1f, 0.3f);
    r.amp(3, 20, 100, 400, 0.6f, 0.92f, 200, 800);
    r.amp_curves(-1, 0, 0);
    // The whole filter envelope, ids 28 to 34, with fixed values. As release_and_curves is not
    // called, the LFOs are not reset either, and the code below has to write both of them.
    for (auto [id, v] : {std::pair<std::uint32_t, float>{28, 1}, {29, 200}, {30, 0.5f}, {31, 200}, {32, 0}, {33, 0},
                         {34, 0}})
        r.set(id, v);
    // The draws run shape, sync rate, depth, which is not the order of the ids (35, 39, 37).
    // Sorting them by id would change what a given random state produces.
    const float shape = r.d.pick({lfo::Square, lfo::Sine, lfo::Saw});
    const float sync_rate = r.d.pick({0.25f, 0.5f, 1, 2});
    const float depth = r.d.uniform(0.4f, 0.85f);
    r.set(35, shape);
    r.set(36, 1);
    r.set(37, depth);
    r.set(38, 1);
    r.set(39, sync_rate);
    r.set(40, 1);
    r.set(64, 1);
    if (r.d.chance(0.3f)) {
        const float d2 = r.d.uniform(0.1f, 0.3f);
        const float s2 = r.d.pick({0.5f, 1, 2});
        r.set(41, lfo::Square);
        r.set(42, 1);
        r.set(43, d2);
        r.set(44, 1);
        r.set(45, s2);
        r.set(46, 4);
        r.set(65, 1);
    } else {
        // Needed because nothing earlier in this recipe gives the second LFO its values.
        r.quiet_lfo2(1);
    }
    r.neutral_mod_envelope();
    r.mod_block(r.d.uniform(0.2f, 0.5f));
    r.u(105, 0.2f, 0.5f);
    r.pick(53, {dist::Soft, dist::Hard, dist::Tape});
    r.u(52, 0.1f, 0.4f);
    r.u(18, 0, 0.3f);
    r.clean_drive(0.2f);
    Glide g;
    g.mono = 0;
    g.unison = r.d.pick({2, 3, 4});
    g.detune = r.d.uniform(10, 35);
    g.spread = r.d.uniform(0.5f, 0.9f);
    g.width = r.d.uniform(1.2f, 1.8f);
    r.glide(g);
    r.set(104, 1);
}

void funk_bass(Recipe& r) {
    r.osc1_model({osc::Morph, osc::SawSq}, {osc::Square, osc::Saw, osc::Square}, 0.25f, 0.3f, 0.7f,
                    0.2f, 0.5f);
    r.set(107, 1);
    r.u(57, 0.3f, 0.65f);
    r.octave_semi();
    r.u(3, -3, 3);
    r.set(59, 0);
    r.pick(4, {osc::Sine, osc::Square});
    // Puts the second oscillator an octave below the first, whose octave is 0.
    r.set(5, -1);
    r.set(6, 0);
    r.u(7, -3, 3);
    r.u(9, 0.15f, 0.35f);
    r.set(10, r.coin(0.4f));
    r.set(11, 1);
    r.u(13, 0.1f, 0.3f);
    r.pick(15, {filt::LP12, filt::LP12, filt::LP24});
    r.filter_drawn(300, 1200, 0.2f, 0.55f, 0.3f, 0.7f);
    r.amp(0.1f, 2, 50, 300, 0, 0.2f, 50, 300);
    r.amp_curves(-2, -1.5f, -1);
    r.filt_ads(0.1f, 1, 30, 200);
    r.set(30, 0);
    r.release_drawn(30, 200, -3, -2, -1);
    r.neutral_mod_envelope();
    r.clear_mod_block();
    r.u(105, 0.2f, 0.5f);
    r.pick(53, {dist::Soft, dist::Tape});
    r.u(52, 0, 0.15f);
    r.u(18, 0, 0.2f);
    r.plain_drive();
    Glide g;
    g.glide = r.d.uniform(0, 15);
    r.glide(g);
    r.set(104, 0);
}

void dx_fm_bass(Recipe& r) {
    // One draw chooses between two ways to the sound. Below 0.6 the first oscillator gets an FM
    // model with its own 110 and 111; otherwise both oscillators are sines, 59 is 1 and the second
    // is tuned by an interval in semitones, with 7 listed twice to favour it.
    const float branch = r.d.unit();
    r.set(107, 1);
    float base, width;
    if (branch < 0.6f) {
        r.pick(0, {osc::FM, osc::FeedFM, osc::ChaosFM});
        r.u(110, 0.3f, 0.75f);
        r.u(111, 0.35f, 0.8f);
        r.octave_semi();
        r.u(3, -2, 2);
        r.set(59, 0);
        r.set(4, osc::Sine);
        r.pick(5, {0, -1});
        r.set(6, 0);
        base = 0.05f, width = 0.15f;
    } else {
        r.set(0, osc::Sine);
        r.octave_semi();
        r.u(3, -2, 2);
        r.set(59, 1);
        r.set(4, osc::Sine);
        r.pick(6, {0, 12, 19, 24, 7, 7});
        r.set(5, 0);
        base = 0.2f, width = 0.55f;
    }
    r.u(7, -4, 4);
    // Each branch supplies its own range for a single shared draw: 0.05 to 0.2 for the FM models,
    // 0.2 to 0.75 for the sine pair. A draw of 0.5 gives 0.125 in the first case and 0.475 in the
    // second.
    r.set(9, base + r.d.unit() * width);
    r.set(10, r.coin(0.3f));
    r.set(11, 0);
    r.u(13, 0.1f, 0.3f);
    r.pick(15, {filt::LP12, filt::LP24});
    r.filter_drawn(1000, 8000, 0, 0.3f, -0.4f, 0.4f);
    r.amp(0.1f, 3, 100, 600, 0.1f, 0.4f, 200, 800);
    r.amp_curves(-2, -1, 0);
    r.filt_ads(0.1f, 2, 50, 400);
    r.set(30, 0);
    r.release_drawn(100, 400, -2, -1, 0);
    r.neutral_mod_envelope();
    r.clear_mod_block();
    r.set(53, dist::Soft);
    r.set(52, 0);
    r.set(18, 0);
    r.plain_drive();
    Glide g;
    g.mono = r.coin(0.67f);
    g.width = r.d.uniform(0.9f, 1.2f);
    r.glide(g);
    r.set(104, 0);
}

void trap_808(Recipe& r) {
    r.osc1_model({osc::Harmo}, {osc::Sine}, 0.25f, 0, 0.3f, 0.2f, 0.5f);
    r.set(107, 1);
    r.octave_semi();
    r.set(3, 0);
    r.osc2_plain_sine();
    r.u(7, -5, 5);
    r.u(9, 0, 0.15f);
    r.set(10, 1);
    r.set(11, 1);
    r.u(13, 0.2f, 0.5f);
    r.set(15, filt::LP12);
    r.u(16, 80, 250);
    r.u(17, 0, 0.15f);
    r.set(20, 0);
    // Drawn ahead of the attack because the release depends on it. Sustain is 0, so a held note
    // dies away over the decay, and the release is 0.7 of that: a decay of 1000 gives a release of
    // 700.
    const float decay = r.d.uniform(500, 3000);
    r.u(21, 1, 8);
    r.set(22, decay);
    r.set(23, 0);
    r.set(24, 0.7f * decay);
    r.amp_curves(-1, 0, 0);
    r.plain_filter_envelope(100);
    r.u(105, 0.5f, 0.9f);
    r.pick(53, {dist::Soft, dist::Tape});
    r.u(52, 0, 0.2f);
    r.u(18, 0, 0.15f);
    r.plain_drive();
    Glide g;
    g.legato = 1;
    // Far longer than in the other styles, where glide stays at 80 or less; together with legato
    // this lets overlapping notes slide.
    g.glide = r.d.uniform(150, 1200);
    g.width = r.d.uniform(0.9f, 1.1f);
    r.glide(g);
    r.set(104, 0);
}

void lofi_jazz(Recipe& r) {
    r.osc1_model({osc::WTable, osc::WLine}, {osc::Sine, osc::Tri, osc::Sine}, 0.3f, 0.25f, 0.65f, 0.3f,
                    0.7f);
    r.octave_semi();
    r.u(3, -5, 5);
    r.osc2_plain_sine();
    r.u(7, -5, 5);
    r.u(9, 0, 0.2f);
    r.set(10, r.coin(0.6f));
    r.set(11, 0);
    r.u(13, 0.1f, 0.35f);
    r.set(15, filt::LP12);
    r.filter_drawn(80, 400, 0, 0.15f, 0, 0.1f);
    r.amp(5, 40, 100, 500, 0.3f, 0.7f, 200, 600);
    r.amp_curves(0, 0, 0);
    r.plain_filter_envelope(100);
    r.u(105, 0.6f, 1);
    r.set(53, dist::Tape);
    r.u(52, 0, 0.12f);
    r.set(18, 0);
    // The same two values as plain_drive, written out because that helper would also make the
    // chorus neutral, while this style gives it a chance of sounding.
    r.set(96, 0);
    r.set(60, 0);
    r.chorus_chance(0.4f, 0.2f, 0.5f, 0.1f, 0.3f, 0.05f, 0.2f);
    Glide g;
    g.mono = r.coin(0.6f);
    g.glide = r.d.uniform(0, 30);
    g.width = r.d.uniform(0.9f, 1.15f);
    r.glide(g);
    r.set(104, 0);
}

void house_bass(Recipe& r) {
    r.osc1_model({osc::Morph, osc::SawSq}, {osc::Saw, osc::Square, osc::Saw}, 0.25f, 0.3f, 0.7f, 0.25f,
                    0.55f);
    r.u(57, 0.3f, 0.6f);
    r.octave_semi();
    r.u(3, -3, 3);
    r.set(59, 0);
    r.pick(4, {osc::Saw, osc::Square});
    r.set(5, 0);
    r.set(6, 0);
    r.u(7, 5, 15);
    r.u(9, 0.2f, 0.45f);
    r.set(10, r.coin(0.5f));
    r.set(11, 0);
    r.u(13, 0.1f, 0.35f);
    r.pick(15, {filt::LP12, filt::LP24});
    r.filter_drawn(200, 800, 0.25f, 0.6f, 0.2f, 0.55f);
    r.amp(0.5f, 4, 80, 400, 0.2f, 0.5f, 100, 400);
    r.amp_curves(-1.5f, -1, 0);
    r.filt_ads(0.5f, 4, 80, 400);
    r.u(30, 0, 0.2f);
    r.release_drawn(80, 300, -2, -1.5f, 0);
    r.neutral_mod_envelope();
    r.clear_mod_block();
    r.u(105, 0.3f, 0.6f);
    r.pick(53, {dist::Soft, dist::Tape});
    r.u(52, 0, 0.15f);
    r.u(18, 0, 0.2f);
    r.plain_drive();
    Glide g;
    g.legato = r.coin(0.5f);
    g.glide = r.d.uniform(0, 40);
    r.glide(g);
    r.set(104, 0);
}

void neurofunk(Recipe& r) {
    r.osc1_model({osc::ChaosFM, osc::ResBP, osc::FeedFM}, {osc::Saw, osc::Square}, 0.5f, 0.4f, 0.85f,
                    0.4f, 0.85f);
    r.octave_semi();
    r.u(3, -5, 5);
    r.pick(59, {0, 0, 2});
    r.pick(4, {osc::Saw, osc::Square, osc::Sine});
    r.set(5, 0);
    r.pick(6, {0, 7, -5, 12});
    r.u(7, -8, 8);
    r.u(9, 0.3f, 0.7f);
    r.set(10, 0);
    r.set(13, 0);
    r.u(14, 0, 0.06f);
    r.pick(15, {filt::LP24, filt::Ladder, filt::MS20LP});
    r.filter_drawn(200, 700, 0.35f, 0.75f, 0.2f, 0.6f);
    r.amp(2, 15, 200, 800, 0.4f, 0.75f, 200, 700);
    r.amp_curves(-1, 0, 0);
    r.filt_ads(1, 10, 80, 400);
    r.u(30, 0.1f, 0.4f);
    // Release and curves are written by hand, so the LFOs are not reset. The lines below therefore
    // have to cover both of them in full.
    r.u(31, 100, 400);
    r.set(32, 0);
    r.set(33, -2);
    r.set(34, 0);
    const float rate = r.d.uniform(0.1f, 0.5f);
    const float depth = r.d.uniform(0.03f, 0.1f);
    r.set(36, rate);
    r.set(37, depth);
    r.lfo1_rest(2, 0);
    const float shape2 = r.d.pick({lfo::Sine, lfo::Square});
    const float depth2 = r.d.uniform(0.1f, 0.35f);
    const float sync2 = r.d.pick({0.5f, 1, 2});
    r.set(41, shape2);
    r.set(42, 0.5f);
    r.set(43, depth2);
    r.set(44, 1);
    r.set(45, sync2);
    r.set(46, 1);
    r.set(65, 0);
    // This style shapes the mod envelope itself, in ids 97 to 103. The others call
    // neutral_mod_envelope, directly or through plain_filter_envelope; calling it after these
    // lines would undo them.
    r.u(97, 0.5f, 5);
    r.u(98, 100, 500);
    r.set(99, 0);
    r.u(100, 100, 500);
    r.set(101, 0);
    r.set(102, -1);
    r.set(103, 0);
    // The two discarded draws that follow are part of the sequence. Without them everything from
    // id 105 on would receive other random numbers, and the same state would give another patch.
    const float mod_depth = r.d.uniform(0.1f, 0.35f);
    (void)r.d.uniform(0.2f, 0.5f);
    (void)r.d.uniform(0.05f, 0.2f);
    r.mod_block(mod_depth);
    r.u(105, 0.2f, 0.5f);
    r.pick(53, {dist::Fuzz, dist::Hard, dist::Fold});
    r.u(52, 0.1f, 0.4f);
    r.u(18, 0, 0.4f);
    r.clean_drive(0.3f);
    Glide g;
    g.legato = r.coin(0.5f);
    g.glide = r.d.uniform(0, 20);
    g.unison = r.d.pick({1, 2, 3});
    g.detune = r.d.uniform(5, 20);
    g.spread = r.d.uniform(0.3f, 0.7f);
    g.width = r.d.uniform(1.1f, 1.6f);
    r.glide(g);
    r.set(104, g.unison > 1 ? 1.0f : 0.0f);
}

void psy_bass(Recipe& r) {
    r.osc1_model({osc::Buzz, osc::ChaosFM, osc::TriSaw}, {osc::Saw, osc::SuperSaw, osc::Saw}, 0.4f,
                    0.35f, 0.75f, 0.3f, 0.7f);
    r.octave_semi();
    r.u(3, -5, 5);
    r.set(59, 0);
    r.pick(4, {osc::Saw, osc::Square});
    r.set(5, 0);
    r.pick(6, {0, -5, 7});
    r.u(7, 5, 20);
    r.u(9, 0.3f, 0.55f);
    r.set(10, r.coin(0.5f));
    r.set(11, 0);
    r.u(13, 0.15f, 0.4f);
    r.pick(15, {filt::LP24, filt::Ladder});
    r.filter_drawn(200, 1500, 0.3f, 0.7f, 0.15f, 0.45f);
    r.amp(2, 15, 100, 500, 0.55f, 0.85f, 200, 800);
    r.amp_curves(-1, 0, 0);
    r.filt_ads(1, 8, 100, 400);
    r.u(30, 0.1f, 0.4f);
    r.u(31, 100, 400);
    r.set(32, -1);
    r.set(33, -1.5f);
    r.set(34, 0);
    // The sync rate is kept in a local because the second LFO may need it further down.
    const float sync_rate = r.d.pick({0.25f, 0.5f, 1});
    const float shape = r.d.pick({lfo::Sine, lfo::Tri, lfo::Square});
    const float depth = r.d.uniform(0.25f, 0.65f);
    r.set(35, shape);
    r.set(36, 1);
    r.set(37, depth);
    r.set(38, 1);
    r.set(39, sync_rate);
    r.set(40, 1);
    r.set(64, 0);
    // Comes before the gate, so the second LFO has its values when the gate fails; when it passes,
    // the four writes inside replace some of them.
    r.quiet_lfo2(1);
    if (r.d.chance(0.4f)) {  // the second LFO joins at twice the first's sync rate
        r.u(43, 0.08f, 0.2f);
        r.set(44, 1);
        // Rates of 0.25, 0.5 and 1 become 0.5, 1 and 2. The limit of 8 takes effect only if the
        // list above gains a rate over 4.
        r.set(45, std::min(2 * sync_rate, 8.0f));
        r.set(46, 8);
    }
    r.neutral_mod_envelope();
    r.mod_block(r.d.uniform(0.2f, 0.45f));
    r.u(105, 0.25f, 0.55f);
    r.pick(53, {dist::Soft, dist::Tape, dist::ArcTan});
    r.u(52, 0, 0.2f);
    r.u(18, 0, 0.2f);
    r.clean_drive(0.15f);
    Glide g;
    g.mono = 0;
    g.glide = r.d.uniform(0, 30);
    g.unison = r.d.pick({2, 3, 4});
    g.detune = r.d.uniform(8, 25);
    g.spread = r.d.uniform(0.5f, 0.85f);
    g.width = r.d.uniform(1.2f, 1.7f);
    r.glide(g);
    r.set(104, 1);
}

void dark_bass(Recipe& r) {
    r.osc1_model({osc::Buzz, osc::ResBP, osc::FltNoise}, {osc::Saw, osc::Square, osc::Saw}, 0.45f,
                    0.35f, 0.8f, 0.3f, 0.75f);
    r.set(107, -1);
    r.u(109, 0.1f, 0.3f);
    r.u(57, 0.25f, 0.55f);
    r.octave_semi();
    r.u(3, -5, 5);
    r.set(8, r.coin(0.35f));
    r.pick(59, {0, 0, 2});
    r.pick(4, {osc::Saw, osc::Square});
    r.set(5, 0);
    r.pick(6, {0, 7, 12});
    r.u(7, -10, 10);
    r.u(9, 0.3f, 0.65f);
    r.set(10, r.coin(0.5f));
    r.set(11, 1);
    r.u(13, 0.15f, 0.4f);
    r.u(14, 0, 0.08f);
    r.pick(15, {filt::LP24, filt::Ladder, filt::MS20LP, filt::TB303});
    r.filter_drawn(150, 800, 0.45f, 0.85f, 0.2f, 0.65f);
    r.amp(1, 10, 100, 600, 0.4f, 0.75f, 200, 700);
    r.amp_curves(-1, 0, 0);
    r.filt_ads(0.5f, 5, 80, 400);
    r.u(30, 0, 0.3f);
    r.release_drawn(100, 400, -2, -2, 0);
    // Follows release_drawn for the same reason as in reese_bass: the reset there would wipe these
    // values.
    if (r.d.chance(0.5f)) {
        const float shape = r.d.pick({lfo::Saw, lfo::Square});
        const float depth = r.d.uniform(0.1f, 0.45f);
        const float sync_rate = r.d.pick({0.5f, 1, 2});
        const float target = r.d.pick({1, 16});
        r.set(35, shape);
        r.set(36, 1);
        r.set(37, depth);
        r.set(38, 1);
        r.set(39, sync_rate);
        r.set(40, target);
        r.set(64, 0);
    }
    r.neutral_mod_envelope();
    // The draw after this one is thrown away but still moves the state on, so removing it would
    // change id 105 and all that follows.
    const float mod_depth = r.d.uniform(0.2f, 0.5f);
    (void)r.d.uniform(-0.1f, 0.1f);
    r.mod_block(mod_depth);
    r.u(105, 0.1f, 0.35f);
    r.pick(53, {dist::Fuzz, dist::Hard, dist::Fold});
    r.u(52, 0.3f, 0.7f);
    r.u(18, 0.2f, 0.55f);
    // Written out because clean_drive and plain_drive both force 96 to 0, while this style may
    // also use 2, which the page lists as Asym.
    r.pick(96, {0, 2});
    r.u(60, 0.1f, 0.4f);
    r.neutral_chorus();
    Glide g;
    g.mono = 0;
    g.unison = r.d.pick({2, 3, 4});
    g.detune = r.d.uniform(10, 35);
    g.spread = r.d.uniform(0.5f, 0.85f);
    g.width = r.d.uniform(1.2f, 1.6f);
    r.glide(g);
    r.set(104, 1);
}

}  // namespace

const synth_panels::StyleTable& styles() { return style_table; }

// Writes just the ids of the two LFOs, 35 to 40 with 64 and 41 to 46 with 65, and leaves the rest
// of the patch as it was. Both depths, 37 and 43, become 0.
void reset_lfos(RandomPatch& patch) {
    for (auto [id, v] : {std::pair<std::uint32_t, float>{35, 0}, {36, 1}, {37, 0}, {38, 0}, {39, 0.25f}, {40, 1},
                         {64, 0}, {41, 0}, {42, 0.5f}, {43, 0}, {44, 0}, {45, 0.25f}, {46, 1}, {65, 0}})
        patch[id] = v;
}

RandomPatch generate_patch(BassStyle style, WyRand& state) {
    // Indexed by the enumeration's value: Acid303 is 2 and runs acid_303. The order must match
    // BassStyle and style_table, which the compiler does not check, and a missing last entry would
    // compile as a null pointer.
    static constexpr std::array<void (*)(Recipe&), synth_panels::style_count> recipes = {
        sub_bass,  reese_bass, acid_303,   wobble_bass, funk_bass, dx_fm_bass,
        trap_808,  lofi_jazz,  house_bass, neurofunk,   psy_bass,  dark_bass,
    };
    return synth_panels::generate_patch(recipes, static_cast<std::size_t>(style), state);
}

BassStyle apply_random_patch(devices::InstrumentParamContext& ctx, BassStyle style, bool any_style) {
    WyRand state(synth_panels::ui_thread_random().next_u64());
    // Replaces the style passed in with one of the values 0 to 11. This uses up part of the state,
    // so the same seed gives other patch values than it would with a fixed style.
    if (any_style) style = static_cast<BassStyle>(state.below_u64(style_count));
    synth_panels::apply_random_patch_values(ctx, generate_patch(style, state));
    return style;
}

}  // namespace plix::synth_panels::bass_randomizer
