#pragma once
// What the user's answer about held-back plug-ins does: "trust" remembers them as allowed and
// starts them now, "block" remembers them as blocked, "skip" leaves them unloaded until the next
// project load.

#include "project/project_loader.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace plix::project {

class CommandSink;

// Takes the whole held-back list out of `state` and acts on it; true when the browser settings
// changed and are to be saved. `now` is seconds since the Unix epoch (block-list entries).
bool apply_trust_choice(ProjectState& state, std::string_view choice, settings::BrowserSettings& browser,
                        LoadServices& services, CommandSink& sink, std::uint64_t now);

}  // namespace plix::project
