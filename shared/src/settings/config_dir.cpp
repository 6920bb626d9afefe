#include "settings/config_dir.hpp"

#include <cstdlib>
#include <string>

namespace plix::settings {

namespace {

// Joins with a single "/" unless the base already ends with one; an empty base gives the bare
// relative name. Works on bytes, so values that are not valid Unicode pass through unchanged.
std::filesystem::path join(const std::string& base, const char* name) {
    if (base.empty()) return std::filesystem::path(name);
    if (base.back() == '/') return std::filesystem::path(base + name);
    return std::filesystem::path(base + "/" + name);
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) return join(xdg, "plix");
    if (const char* home = std::getenv("HOME")) {
        std::filesystem::path base = join(home, ".config");
        return join(base.native(), "plix");
    }
    return std::nullopt;
}

}  // namespace plix::settings
