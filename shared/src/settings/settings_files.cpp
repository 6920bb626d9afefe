#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "settings/config_dir.hpp"
#include "settings/settings_json.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

namespace plix::settings {

namespace {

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
    auto text = read_regular_file(file, file_limits::settings);
    // A file that cannot be read (missing, not a regular file, not UTF-8) gives the default
    // without a word; one that does not parse, or that is too large to be settings, is reported.
    if (!text) {
        if (const auto reason = error_reason(text.error(), file); reason.starts_with("file too large"))
            print_line(fmt::format("[BrowserSettings] Cannot read {}: {} \u2014 using defaults", file.string(), reason));
        return make_default();
    }
    if (!utf8::valid(text->text())) return make_default();
    auto parsed = without_allocation_abort(file, [&] { return parse_browser_settings(text->text()); });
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
        print_line(fmt::format("[BrowserSettings] Cannot write {}: {}", file.string(), error_reason(s.error(), file)));
}

Result<BrowserSettings> read_browser_settings_file(const std::filesystem::path& file) {
    auto text = read_regular_file(file, file_limits::settings);
    if (!text) return std::move(text).take_error();
    if (!utf8::valid(text->text())) return fail(file.string() + ": stream did not contain valid UTF-8");
    return without_allocation_abort(file, [&] { return parse_browser_settings(text->text()); });
}

Result<KeyBindings> parse_key_bindings(std::string_view text) { return json::read<KeyBindings>(text); }
std::string key_bindings_text(const KeyBindings& bindings) { return json::write(bindings); }

Status export_shortcuts(const std::filesystem::path& file, const KeyBindings& bindings) {
    return write_file_atomically(file, key_bindings_text(bindings));
}

Result<KeyBindings> import_shortcuts(const std::filesystem::path& file) {
    auto text = read_regular_file(file, file_limits::settings);
    if (!text) return std::move(text).take_error();
    return without_allocation_abort(file, [&] { return parse_key_bindings(text->text()); });
}

}  // namespace plix::settings
