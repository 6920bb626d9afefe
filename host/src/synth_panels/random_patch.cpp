/*
 * Supplies the random source and the shared writing steps with which recipes fill a patch, a map
 * from parameter id to value. A recipe calls RecipeWriter's methods in turn; each draws from one
 * generator state and stores at fixed or consecutive ids, a later write replacing an earlier one.
 * The order and number of draws decide the result, so reordering calls changes what a given seed
 * produces. The finished patch is then handed to the instrument in one call.
 */
#include "synth_panels/random_patch.hpp"

#include "synth_panels/synth_preset.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace plix::synth_panels {

namespace {
// A function-local static, built on first use. It is one slot for the whole process without a
// lock, so its users must stay on one thread.
std::optional<WyRand>& ui_random_slot() {
    static std::optional<WyRand> slot;
    return slot;
}
}  // namespace

WyRand& ui_thread_random() {
    auto& slot = ui_random_slot();
    // Seeds only an empty slot, so a state set earlier by seed_ui_thread_random is kept.
    if (!slot) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
        slot.emplace(splitmix64_mix(now ^ splitmix64_mix(thread)));
    }
    return *slot;
}

void seed_ui_thread_random(std::uint64_t seed) { ui_random_slot().emplace(seed); }

void fold_osc2_semitones(RandomPatch& patch) {
    const auto semi = patch.find(6);
    if (semi == patch.end()) return;
    // Adds an octave of 0 when the recipe wrote none. Inserting into a std::map leaves the `semi`
    // iterator valid.
    float& octave = patch[5];
    // 19 becomes 7 and 24 becomes 12, each with one octave more; 12 itself and negative values
    // stay.
    while (semi->second > 12.0f) {
        semi->second -= 12.0f;
        octave += 1.0f;
    }
}

void clear_block_72_95(RandomPatch& patch) {
    for (std::uint32_t id = 72; id <= 95; ++id) patch[id] = 0.0f;
}

void RecipeWriter::u3(std::uint32_t first, float a0, float a1, float b0, float b1, float c0, float c1) {
    // Separate statements fix the order of the draws.
    u(first, a0, a1);
    u(first + 1, b0, b1);
    u(first + 2, c0, c1);
}

void RecipeWriter::opening(float volume_lo, float volume_hi, float velocity_hi,
                           std::initializer_list<std::pair<std::uint32_t, float>> fixed) {
    u(54, volume_lo, volume_hi);
    set(56, 0);
    set(69, 2);
    u(61, 0.1f, velocity_hi);
    // Written last, so a fixed value can replace any of the four above.
    for (auto [id, v] : fixed) set(id, v);
}

void RecipeWriter::osc1_model(std::initializer_list<float> drawn, std::initializer_list<float> plain, float chance,
                              float timbre_lo, float timbre_hi, float colour_lo, float colour_hi) {
    // One draw decides, and a chance of 0 never passes because unit() is at least 0. The plain
    // branch leaves timbre, colour and mix mode unwritten.
    if (d.unit() < chance) {
        p[0] = d.pick(drawn);
        p[timbre_id] = unit_clamp(d.uniform(timbre_lo, timbre_hi));
        p[timbre_id + 1] = unit_clamp(d.uniform(colour_lo, colour_hi));
        p[59] = 0.0f;
    } else {
        p[0] = d.pick(plain);
    }
}

void RecipeWriter::stages(std::uint32_t first, float a0, float a1, float d0, float d1, float s0, float s1, float r0,
                          float r1) {
    u(first, a0, a1);
    u(first + 1, d0, d1);
    u(first + 2, s0, s1);
    u(first + 3, r0, r1);
}

void RecipeWriter::curves(std::uint32_t first, float c0, float c1, float c2) {
    set(first, c0);
    set(first + 1, c1);
    set(first + 2, c2);
}

void RecipeWriter::envelope(std::uint32_t first, float a0, float a1, float d0, float d1, float s0, float s1, float r0,
                            float r1, float c0, float c1, float c2) {
    stages(first, a0, a1, d0, d1, s0, s1, r0, r1);
    // The curves follow the four stages: with `first` 21, the stages take 21 to 24 and the curves
    // 25 to 27.
    curves(first + 4, c0, c1, c2);
}

void RecipeWriter::lfo1_rest(float target, float retrig) {
    set(35, 0);
    set(38, 0);
    set(39, 0.25f);
    set(40, target);
    set(64, retrig);
}

void RecipeWriter::quiet_lfo2(float target) {
    for (auto [id, v] : {std::pair<std::uint32_t, float>{41, 0}, {42, 0.5f}, {43, 0}, {44, 0}, {45, 0.25f},
                         {46, target}, {65, 0}})
        set(id, v);
}

void RecipeWriter::neutral_mod_envelope() {
    for (auto [id, v] : {std::pair<std::uint32_t, float>{97, 1}, {98, 100}, {99, 0}, {100, 100}, {101, 0}, {102, -1},
                         {103, 0}})
        set(id, v);
}

void RecipeWriter::neutral_chorus() {
    set(106, 0);
    set(66, 0.5f);
    set(67, 0.3f);
    set(68, 0);
}

void RecipeWriter::chorus_chance(float chance, float r0, float r1, float d0, float d1, float m0, float m1) {
    set(106, 0);
    // Uses four draws when the chance hits and one when it misses, which shifts every later draw
    // of the recipe.
    if (d.chance(chance)) u3(66, r0, r1, d0, d1, m0, m1);
    else neutral_chorus();
}

// One undo step, as every other change of an instrument's values: a patch overwrites a hundred
// values at a click, and without a way back the sound it replaced would be lost.
void apply_random_patch_values(devices::InstrumentParamContext& ctx, const RandomPatch& patch) {
    devices::choose_values(ctx, devices::ChosenValues(patch.begin(), patch.end()));
}

}  // namespace plix::synth_panels
