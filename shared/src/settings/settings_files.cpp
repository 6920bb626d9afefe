/*
 * Carries browser settings and key bindings between disk and memory, leaving the JSON shapes to
 * the descriptions in settings_json. The workstation's own settings file goes through
 * settings_file, so a bad file ends in a printed line and default settings rather than an error
 * for the caller. Files named by the caller are read directly under the same size limit, checked
 * for UTF-8 and then parsed, and their failures come back in the Result.
 */
#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "settings/config_dir.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

namespace plix::settings {

namespace {

// The line is an argument to "%s" rather than the format itself, so a percent sign in a path
// prints as it stands.
void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

Result<BrowserSettings> parse_browser_settings(std::string_view text) { return json::read<BrowserSettings>(text); }
std::string browser_settings_text(const BrowserSettings& settings) { return json::write(settings); }
Result<std::vector<ScannedPlugin>> parse_scanned_plugins(std::string_view text) {
    return json::read<std::vector<ScannedPlugin>>(text);
}

// Defaults stand in both for a missing config folder and for a file that gave no record. value_or
// evaluates its argument first, so make_default runs even when the file loads.
BrowserSettings BrowserSettings::load() {
    auto dir = config_dir();
    if (!dir) return make_default();
    return settings_file::load<BrowserSettings>(*dir / "browser_settings.json", "[BrowserSettings]",
                                                parse_browser_settings, settings_file::Report::standard_error)
        .value_or(make_default());
}

// Returns nothing: a failure shows only as a line on standard error, and without a config folder
// the call ends silently.
void BrowserSettings::save(const BrowserSettings& settings) {
    auto dir = config_dir();
    if (!dir) return;
    const auto file = *dir / "browser_settings.json";
    std::error_code ec;
    // An already existing folder leaves ec clear, so repeated saves pass through here.
    std::filesystem::create_directories(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(), ec);
    if (ec) {
        print_line(fmt::format("[BrowserSettings] Cannot create config dir {}: {}", file.parent_path().string(),
                               ec.message()));
        return;
    }
    // Through a temporary file and a rename: an interrupted save keeps the previous settings.
    if (Status s = settings_file::write(file, browser_settings_text(settings)); !s)
        print_line(fmt::format("[BrowserSettings] Cannot write {}: {}", file.string(), error_reason(s.error(), file)));
}

// Makes no "<name>.bad" copy and falls back to no defaults; the caller decides what a failure
// means.
Result<BrowserSettings> read_browser_settings_file(const std::filesystem::path& file) {
    auto text = read_regular_file(file, file_limits::settings);
    if (!text) return std::move(text).take_error();
    if (!utf8::valid(text->text())) return fail(file.string() + ": stream did not contain valid UTF-8");
    return without_allocation_abort(file, [&] { return parse_browser_settings(text->text()); });
}

Result<KeyBindings> parse_key_bindings(std::string_view text) { return json::read<KeyBindings>(text); }
std::string key_bindings_text(const KeyBindings& bindings) { return json::write(bindings); }

Status export_shortcuts(const std::filesystem::path& file, const KeyBindings& bindings) {
    // Through a temporary file beside it and a rename: a failed export leaves no partial file, and
    // no folder is made for a path the user chose.
    return write_file_atomically(file, key_bindings_text(bindings));
}

// Only returns the bindings; nothing here puts them in force or saves them.
Result<KeyBindings> import_shortcuts(const std::filesystem::path& file) {
    auto text = read_regular_file(file, file_limits::settings);
    if (!text) return std::move(text).take_error();
    if (!utf8::valid(text->text())) return fail(file.string() + ": not UTF-8 text");
    return without_allocation_abort(file, [&] { return parse_key_bindings(text->text()); });
}

}  // namespace plix::settings
