#include "ui/track_memory.hpp"

#include <map>
#include <string>

namespace plix::ui {

namespace {

struct TrackMemoryOwners {
    std::map<std::string, TrackMemoryHooks, std::less<>> owners;
};

TrackMemoryOwners& owners(AppMemory& memory) {
    return memory.persisted_or<TrackMemoryOwners>(memory_id("track_memory_owners"), [] { return TrackMemoryOwners{}; });
}

void renumber(AppMemory& memory, const TrackRenumbering& to) {
    // Copied first: a hook may register again while it runs.
    const auto all = owners(memory).owners;
    for (const auto& [name, hooks] : all)
        if (hooks.renumber) hooks.renumber(memory, to);
}

}  // namespace

void register_track_memory(AppMemory& memory, std::string_view owner, TrackMemoryHooks hooks) {
    owners(memory).owners.insert_or_assign(std::string(owner), std::move(hooks));
}

void forget_track_memory(AppMemory& memory) {
    const auto all = owners(memory).owners;
    for (const auto& [name, hooks] : all)
        if (hooks.forget_all) hooks.forget_all(memory);
}

void track_memory_removed(AppMemory& memory, std::size_t index) {
    renumber(memory, [index](std::size_t old) -> std::optional<std::size_t> {
        if (old == index) return std::nullopt;
        return old > index ? old - 1 : old;
    });
}

void track_memory_inserted(AppMemory& memory, std::size_t index) {
    renumber(memory, [index](std::size_t old) -> std::optional<std::size_t> { return old >= index ? old + 1 : old; });
}

void track_memory_moved(AppMemory& memory, std::size_t from, std::size_t to) {
    if (from == to) return;
    renumber(memory, [from, to](std::size_t old) -> std::optional<std::size_t> {
        if (old == from) return to;
        if (from < to && old > from && old <= to) return old - 1;
        if (to < from && old >= to && old < from) return old + 1;
        return old;
    });
}

}  // namespace plix::ui
