/*
 * Gathers controller templates for the learn menu and turns a chosen one into bindings. Built-in
 * templates come first, then the JSON files of one folder, and both pass the same schema limit. A
 * file that fails at any step is skipped without ending the scan. The binding list made from a
 * template is what the learn state rebuilds its controller indexes from.
 */
#include "midi_learn/device_templates.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "settings/config_dir.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

namespace plix::midi_learn {

namespace {

// Both the built-in templates and the files are held to this: schema 1 is listed, schema 2 is
// reported and left out.
constexpr std::uint32_t highest_template_schema = 1;

void print(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The name's extension is exactly "json": a name whose only dot leads it (".json") has none.
bool json_name(const std::filesystem::path& name) {
    const std::string text = name.filename().string();
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(text).substr(dot + 1);
    return utf8::valid(ext) && ext == "json";
}

}  // namespace

std::vector<DeviceTemplate> list_device_templates(const std::optional<std::filesystem::path>& config_dir) {
    namespace fs = std::filesystem;
    std::vector<DeviceTemplate> out;
    for (auto& t : builtin_templates()) {
        if (t.schema_version > highest_template_schema) {
            print(fmt::format("[midi_learn] builtin template '{}' has schema {} (> {}) -- ignoring", t.name, t.schema_version,
                              highest_template_schema));
            continue;
        }
        out.push_back(std::move(t));
    }
    // Without a configuration folder the built-in templates are the whole answer, which is not an
    // error.
    if (!config_dir) return out;
    const fs::path folder = *config_dir / "device_templates";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing or cannot be opened also leaves just the built-in templates, and
    // nothing is printed.
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (!json_name(path)) continue;
        // A folder named like a template, a file without permission or a broken link is skipped.
        auto bytes = read_text_file(path, file_limits::settings);
        if (!bytes) continue;
        // The bytes are checked as UTF-8 before the parser sees them; a failed check becomes an
        // ordinary error, so both failures share the one report below.
        auto parsed = utf8::valid(*bytes) ? DeviceTemplate::deserialize(*bytes)
                                          : Result<DeviceTemplate>(fail(std::string("stream did not contain valid UTF-8")));
        if (!parsed) {
            print(fmt::format("[midi_learn] failed to parse {}: {}", path.string(), parsed.error()));
            continue;
        }
        if (parsed->schema_version > highest_template_schema) {
            print(fmt::format("[midi_learn] {} schema {} > {} -- ignoring", path.string(), parsed->schema_version,
                              highest_template_schema));
            continue;
        }
        out.push_back(std::move(parsed).value());
    }
    return out;
}

std::vector<DeviceTemplate> list_device_templates() { return list_device_templates(settings::config_dir()); }

// The template's order is kept, which matters when two entries name the same target or controller:
// the later one wins when the indexes are rebuilt.
std::vector<std::pair<LearnTarget, StoredBinding>> template_bindings(const DeviceTemplate& device) {
    std::vector<std::pair<LearnTarget, StoredBinding>> list;
    list.reserve(device.bindings.size());
    for (const auto& tb : device.bindings)
        list.emplace_back(tb.target, StoredBinding{MidiBinding{tb.channel, tb.cc, tb.cc_lsb, tb.mode}, tb.min, tb.max, std::nullopt, false});
    return list;
}

}  // namespace plix::midi_learn
