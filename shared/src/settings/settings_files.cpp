#include "base/atomic_file.hpp"
#include "settings/config_dir.hpp"
#include "settings/settings_json.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace plix::settings {

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return text;
}

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

Result<BrowserSettings> parse_browser_settings(std::string_view text) { return json::read<BrowserSettings>(text); }
std::string browser_settings_text(const BrowserSettings& settings) { return json::write(settings); }
Result<std::vector<ScannedPlugin>> parse_scanned_plugins(std::string_view text) {
    return json::read<std::vector<ScannedPlugin>>(text);
}

BrowserSettings BrowserSettings::load() {
    auto dir = config_dir();
    if (!dir) return make_default();
    const auto file = *dir / "browser_settings.json";
    auto text = read_text_file(file);
    if (!text || !valid_utf8(*text)) return make_default();
    auto parsed = parse_browser_settings(*text);
    if (!parsed) {
        print_line(fmt::format("[BrowserSettings] Failed to parse {}: {} \u2014 using defaults", file.string(),
                               parsed.error()));
        return make_default();
    }
    return std::move(parsed).value();
}

void BrowserSettings::save(const BrowserSettings& settings) {
    auto dir = config_dir();
    if (!dir) return;
    const auto file = *dir / "browser_settings.json";
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(), ec);
    if (ec) {
        print_line(fmt::format("[BrowserSettings] Cannot create config dir {}: {}", file.parent_path().string(),
                               ec.message()));
        return;
    }
    // Through a temporary file and a rename: an interrupted save keeps the previous settings.
    if (Status s = write_file_atomically(file, browser_settings_text(settings)); !s)
        print_line(fmt::format("[BrowserSettings] Cannot write {}: {}", file.string(), s.error()));
}

Result<KeyBindings> parse_key_bindings(std::string_view text) { return json::read<KeyBindings>(text); }
std::string key_bindings_text(const KeyBindings& bindings) { return json::write(bindings); }

Status export_shortcuts(const std::filesystem::path& file, const KeyBindings& bindings) {
    return write_file_atomically(file, key_bindings_text(bindings));
}

Result<KeyBindings> import_shortcuts(const std::filesystem::path& file) {
    auto text = read_text_file(file);
    if (!text) return fail("cannot read " + file.string());
    return parse_key_bindings(*text);
}

}  // namespace plix::settings
