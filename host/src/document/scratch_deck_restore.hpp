#pragma once
// What a project load gave a scratch deck, left for the deck's panel to show: the file's name
// and, when the load passed it on, its sound. The frame logic posts it; the panel takes it the
// next time it looks up the deck's sample.

#include "ui/app_memory.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::document {

struct RestoredDeckSample {
    std::string path;
    std::shared_ptr<const std::vector<float>> samples;
};

inline ImGuiID restored_deck_sample_id(std::uint64_t track) {
    return ui::memory_id("scratch_deck_restored_sample/" + std::to_string(track));
}

inline void post_restored_deck_sample(ui::AppMemory& memory, std::uint64_t track, RestoredDeckSample restored) {
    memory.insert_persisted(restored_deck_sample_id(track), std::optional<RestoredDeckSample>(std::move(restored)));
}

inline std::optional<RestoredDeckSample> take_restored_deck_sample(ui::AppMemory& memory, std::uint64_t track) {
    auto* posted = memory.get_persisted<std::optional<RestoredDeckSample>>(restored_deck_sample_id(track));
    if (posted == nullptr || !posted->has_value()) return std::nullopt;
    std::optional<RestoredDeckSample> out = std::move(*posted);
    posted->reset();
    return out;
}

}  // namespace plix::document
