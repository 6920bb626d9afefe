/*
 * Joins the names of missing audio files into one sentence for the user; with seven missing, five
 * are named and the text ends in " and 2 more".
 */
#include "project/asset_remap.hpp"

namespace plix::project {

std::string missing_audio_notice(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    constexpr std::size_t shown = 5;
    std::string text = "Audio files missing or unreadable, their clips stay silent: ";
    for (std::size_t i = 0; i < missing.size() && i < shown; ++i) text += (i ? ", " : "") + missing[i];
    if (missing.size() > shown) text += " and " + std::to_string(missing.size() - shown) + " more";
    return text;
}

}  // namespace plix::project
