#include "synth_panels/random_patch.hpp"

#include "synth_panels/synth_preset.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace plix::synths {

namespace {
std::optional<WyRand>& ui_random_slot() {
    static std::optional<WyRand> slot;
    return slot;
}
}  // namespace

WyRand& ui_thread_random() {
    auto& slot = ui_random_slot();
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
    float& octave = patch[5];
    while (semi->second > 12.0f) {
        semi->second -= 12.0f;
        octave += 1.0f;
    }
}

void clear_block_72_95(RandomPatch& patch) {
    for (std::uint32_t id = 72; id <= 95; ++id) patch[id] = 0.0f;
}

void apply_random_patch_values(widgets::InstrumentParamContext& ctx, const RandomPatch& patch) {
    for (const auto& [id, value] : patch) apply_param(ctx, id, value);
}

}  // namespace plix::synths
