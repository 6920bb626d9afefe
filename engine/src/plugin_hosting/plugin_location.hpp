#pragma once
// Where a plug-in reference points: "file" or "file::selector" (a CLAP id, a VST3 class id, an
// LV2 URI), split at the first "::" whatever the format.

#include <string>
#include <string_view>

namespace plix::plugin_hosting {

struct PluginLocation {
    std::string library;
    std::string selector;  // empty: none
    bool has_selector = false;
};

inline PluginLocation split_plugin_location(std::string_view plugin_path) {
    PluginLocation p;
    const auto at = plugin_path.find("::");
    if (at == std::string_view::npos) {
        p.library = std::string(plugin_path);
    } else {
        p.library = std::string(plugin_path.substr(0, at));
        p.selector = std::string(plugin_path.substr(at + 2));
        p.has_selector = true;
    }
    return p;
}

}  // namespace plix::plugin_hosting
