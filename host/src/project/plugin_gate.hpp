#pragma once
// The trust gate of project loading: which plug-in paths a project may start, and the record of
// every plug-in it held back until the user decides.

#include "settings/browser_settings.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::project {

// Where a held-back plug-in belongs.
enum class HeldBackChain : std::int64_t { Instrument = -1, TrackFx = 0, ReturnFx = 1, MasterFx = 2 };

struct HeldBackPlugin {
    HeldBackChain chain = HeldBackChain::Instrument;
    std::uint64_t index = 0;  // track or return-bus index
    std::uint64_t slot = 0;   // saved position in its chain (effects only)
    std::string name;         // the track's name (track entries), the chain label otherwise
    std::string path;         // exactly as the project stores it
    settings::PluginTrust trust = settings::PluginTrust::Untrusted;
    bool operator==(const HeldBackPlugin&) const = default;
};

// The names log lines print: "Safe", "Trusted", "Blocklisted", "Unknown".
std::string_view trust_name(settings::PluginTrust trust);
// Blocked and unknown plug-ins never start at load.
inline bool is_held_back(settings::PluginTrust trust) {
    return trust == settings::PluginTrust::Blocked || trust == settings::PluginTrust::Untrusted;
}

}  // namespace plix::project
