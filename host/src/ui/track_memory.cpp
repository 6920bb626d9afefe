/*
 * Keeps one forgetting hook per owner name in the app's memory and runs them all on request.
 */
#include "ui/track_memory.hpp"

#include <map>
#include <string>

namespace plix::ui {

namespace {

struct TrackMemoryOwners {
    std::map<std::string, std::function<void(AppMemory&)>, std::less<>> owners;
};

TrackMemoryOwners& owners(AppMemory& memory) {
    return memory.persisted_or<TrackMemoryOwners>(memory_id("track_memory_owners"), [] { return TrackMemoryOwners{}; });
}

}  // namespace

void register_track_memory(AppMemory& memory, std::string_view owner, std::function<void(AppMemory&)> forget_all) {
    // Registering the same owner again replaces its hook, so none runs twice.
    owners(memory).owners.insert_or_assign(std::string(owner), std::move(forget_all));
}

void forget_track_memory(AppMemory& memory) {
    // Copied first: a hook may register again while it runs.
    const auto all = owners(memory).owners;
    // Hooks run in order of owner name; empty ones are skipped.
    for (const auto& [name, forget_all] : all)
        if (forget_all) forget_all(memory);
}

}  // namespace plix::ui
