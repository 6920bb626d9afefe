#pragma once
// What the two random patch generators share: the draws, the patch, the user-interface thread's
// generator that seeds every click, the writes their recipes are made of, running one style's
// recipe, the clear of the parameter block 72 to 95, and applying a patch to a track's instrument.

#include "base/random.hpp"
#include "devices/param_owners.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

namespace plix::synth_panels {

// Parameter id -> value of the parameters one generated sound writes; a later write replaces an
// earlier one.
using RandomPatch = std::map<std::uint32_t, float>;

// The draws over one wyrand state, each advancing it in place.
class PatchDraws {
public:
    explicit PatchDraws(WyRand& state) : r_(state) {}
    std::uint64_t word() { return r_.next_u64(); }
    // [0, 1): the low 32 bits of a word shifted right by 9 under the exponent of 1.0, less 1.
    float unit() { return r_.next_f32(); }
    // Below n: the high half of word × n, redrawn while the low half is below 2^64 mod n.
    std::uint64_t index(std::uint64_t n) { return r_.below_u64(n); }
    // a + u × (b − a) in 32-bit arithmetic.
    float uniform(float a, float b) {
        const float u = unit();
        return a + u * (b - a);
    }
    bool chance(float p) { return unit() < p; }
    float pick(std::initializer_list<float> values) {
        return values.begin()[index(values.size())];
    }
    WyRand& state() { return r_; }

private:
    WyRand& r_;
};

// A drawn value held to 0..1 (NaN gives 0).
inline float unit_clamp(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// A style as the header bars list it; each generator offers twelve.
struct StyleInfo {
    std::string_view name;
    std::string_view genres;
};
inline constexpr std::size_t style_count = 12;
using StyleTable = std::array<StyleInfo, style_count>;

// The writes both generators' recipes are made of, over one patch and one state. Each call is one
// statement of a recipe, so the draws happen in the order the recipe is written. Both synthesizers
// keep the oscillator-1 timbre at `timbre_id` and its colour at the id after it.
struct RecipeWriter {
    RandomPatch& p;
    PatchDraws& d;
    std::uint32_t timbre_id;

    void set(std::uint32_t id, float v) { p[id] = v; }
    void u(std::uint32_t id, float a, float b) { p[id] = d.uniform(a, b); }
    void pick(std::uint32_t id, std::initializer_list<float> values) { p[id] = d.pick(values); }
    // Three values drawn at `first` and the two ids after it, in that order.
    void u3(std::uint32_t first, float a0, float a1, float b0, float b1, float c0, float c1);

    // Every style's start: the volume (54) and the velocity to the filter (61, from 0.1) drawn, the
    // pan (56) centred, a pitch-bend range (69) of 2, then the fixed values in their order.
    void opening(float volume_lo, float volume_hi, float velocity_hi,
                 std::initializer_list<std::pair<std::uint32_t, float>> fixed);
    // With the chance, a model of `drawn` with drawn timbre and colour held to 0..1 and the Blend
    // mix mode; otherwise a model of `plain` alone.
    void osc1_model(std::initializer_list<float> drawn, std::initializer_list<float> plain, float chance,
                    float timbre_lo, float timbre_hi, float colour_lo, float colour_hi);
    // Attack, decay, sustain and release drawn at `first` and the three ids after it.
    void stages(std::uint32_t first, float a0, float a1, float d0, float d1, float s0, float s1, float r0, float r1);
    void curves(std::uint32_t first, float c0, float c1, float c2);
    // The stages at `first`, then the three curves after them.
    void envelope(std::uint32_t first, float a0, float a1, float d0, float d1, float s0, float s1, float r0, float r1,
                  float c0, float c1, float c2);
    // The first LFO's sine (35), free-running (38) at a quarter sync rate (39), to `target` (40),
    // with `retrig` (64); its rate and depth are the recipe's own.
    void lfo1_rest(float target, float retrig);
    // The second LFO's sine (41) at rest: rate 0.5 (42), no depth (43), free-running (44) at a
    // quarter sync rate (45), to `target` (46), without retrigger (65).
    void quiet_lfo2(float target);
    // The mod envelope (97 to 103) at rest.
    void neutral_mod_envelope();
    // The chorus (106, 66 to 68) in its first mode at its neutral rate, depth and mix.
    void neutral_chorus();
    // The chorus in its first mode, with the chance at a drawn rate, depth and mix; else neutral.
    void chorus_chance(float chance, float r0, float r1, float d0, float d1, float m0, float m1);
};

// The main thread's generator, seeded once from the monotonic clock and the thread's identity.
WyRand& ui_thread_random();
// For tests: a known state of that generator.
void seed_ui_thread_random(std::uint64_t seed);

// Both engines hold Osc2 Semi (id 6) to ±12 semitones, so the recipes' 14, 19 and 24 would all
// play an octave up: the octaves above 12 semitones move into Osc2 Octave (id 5), giving the
// interval the recipe names.
void fold_osc2_semitones(RandomPatch& patch);

// Writes 0 to each id 72 to 95.
void clear_block_72_95(RandomPatch& patch);

// Every (id, value) in map order: into the override map, then to the engine; a refused send is
// dropped and the rest still go out.
void apply_random_patch_values(devices::InstrumentParamContext& ctx, const RandomPatch& patch);

// One style's patch: the recipe's `start`, then the style's recipe (the last one for a style past
// the table), then the octave fold.
template <class Recipe, std::size_t N>
RandomPatch generate_patch(const std::array<void (*)(Recipe&), N>& recipes, std::size_t style, WyRand& state) {
    RandomPatch patch;
    PatchDraws draws(state);
    Recipe r(patch, draws);
    r.start();
    recipes[std::min(style, N - 1)](r);
    fold_osc2_semitones(patch);
    return patch;
}

}  // namespace plix::synth_panels
