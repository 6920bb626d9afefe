#pragma once
// A plug-in applies a saved state on its own thread, a turn or more later. An offline render
// plays nothing through it until then, so that its first block already sounds as saved (a live
// engine, whose plug-ins took their states long before anyone plays, sounds the same).

#include "base/log.hpp"

#include <chrono>
#include <string_view>
#include <thread>

namespace plix::offline_render {

// How long a plug-in may take to apply its saved state.
inline constexpr std::chrono::seconds state_wait{10};

// Waits, within `state_wait`, for `node` to say its state is in; past that the render goes on
// with the plug-in as it is, and `tag` and `what` say so in the log.
template <class Node>
void await_state(const Node& node, std::string_view tag, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + state_wait;
    while (node.state_pending()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log::warn("{} {} has not applied its saved state after {} s; rendering it as it is", tag, what,
                      state_wait.count());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace plix::offline_render
