#pragma once
// What the two random patch generators share: the draws, the patch, the user-interface thread's
// generator that seeds every click, the clear of the parameter block 72 to 95, and applying a
// patch to a track's instrument.

#include "base/random.hpp"
#include "ui/param_owners.hpp"

#include <cstdint>
#include <initializer_list>
#include <map>

namespace plix::synths {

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
void apply_random_patch_values(widgets::InstrumentParamContext& ctx, const RandomPatch& patch);

}  // namespace plix::synths
