/*
 * Finds and removes launch keys by the action they trigger, scanning the entries because the map
 * is keyed by chord.
 */
#include "view_state/session_types.hpp"

#include <unordered_map>

namespace plix::view_state {

std::optional<std::string> bound_chord_text(const ClipLaunchBindings& bindings, const ClipAction& action) {
    for (const auto& [chord, a] : bindings)
        if (a == action) return settings::key_chord_text(chord);
    return std::nullopt;
}

void remove_bindings(ClipLaunchBindings& bindings, const ClipAction& action) {
    // Erasing inside a range-for over the map would invalidate the loop's iterator; `erase_if`
    // steps past removed entries itself.
    std::erase_if(bindings, [&](const auto& entry) { return entry.second == action; });
}

}  // namespace plix::view_state
