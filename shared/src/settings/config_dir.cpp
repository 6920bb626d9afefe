#include "settings/config_dir.hpp"

#ifdef _WIN32
#include "settings/win_folders.hpp"
#endif

#include <cstdlib>
#include <string>

namespace plix::settings {

namespace {

// Joins with a single "/" unless the base already ends with one; an empty base gives the bare
// relative name. Works on bytes, so values that are not valid Unicode pass through unchanged.
[[maybe_unused]] std::filesystem::path join(const std::string& base, const char* name) {
    if (base.empty()) return std::filesystem::path(name);
    if (base.back() == '/') return std::filesystem::path(base + name);
    return std::filesystem::path(base + "/" + name);
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
#ifdef _WIN32
    return windows_config_dir(*make_process_environment());
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) return join(xdg, "plix");
    if (const char* home = std::getenv("HOME")) {
        std::filesystem::path base = join(home, ".config");
        return join(base.native(), "plix");
    }
    return std::nullopt;
#endif
}

}  // namespace plix::settings
