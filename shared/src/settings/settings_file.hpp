#pragma once
// What every settings file of the workstation shares: how it is read (a regular file only, opened
// without blocking, its size checked before anything is read), what happens to one that cannot
// be read or parsed (one log line, a "<name>.bad" copy, the defaults), and how it is written
// (through a temporary file, never over a file that could not be read and not be kept aside).

#include "base/file_read.hpp"
#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings_file {

// Where the line about a file that did not read goes: the structured log, or one plain line on
// standard error (the browser settings, whose lines are all plain ones).
enum class Report { log, standard_error };

// "<name>.bad" beside the file.
std::filesystem::path bad_copy_path(const std::filesystem::path& path);

// The file's text. None when it is missing (silently), and none after one log line with `tag`
// when anything else keeps it from being read: a FIFO, a device, a folder, a loop of links, a
// file over the settings limit, a read error, bytes that are not UTF-8. A file that held
// something is kept as "<name>.bad" first (moved there when it is over the limit, copied
// otherwise; owner-only either way); one that could not be kept so is never replaced by `write`
// in this run.
std::optional<std::string> read_text(const std::filesystem::path& path, std::string_view tag,
                                     Report report = Report::log);

// A file whose text read but was refused (`reason`): one log line with `tag`, and the text kept
// as "<name>.bad" (owner-only: service settings may hold keys).
void reject(const std::filesystem::path& path, std::string_view text, std::string_view tag, std::string_view reason,
            Report report = Report::log);

// False for a file that could not be read and could not be kept aside: `write` refuses it.
bool replaceable(const std::filesystem::path& path);

// The record a settings file holds, through `parse` (text -> Result<T>); none when the file is
// missing, unreadable or refused, each handled as above.
template <class T, class Parse>
std::optional<T> load(const std::filesystem::path& path, std::string_view tag, Parse parse,
                      Report report = Report::log) {
    auto text = read_text(path, tag, report);
    if (!text) return std::nullopt;
    Result<T> parsed = without_allocation_abort(path, [&]() -> Result<T> { return parse(std::string_view(*text)); });
    if (!parsed) {
        reject(path, *text, tag, parsed.error(), report);
        return std::nullopt;
    }
    return std::move(parsed).value();
}

// Creates the parent folder and replaces the file through a temporary file in the same folder,
// so a write cut short (full disk, crash) leaves the old file whole, never a truncated one.
// With `private_file` the file is owner-only from its first byte (files that hold a key).
// Refused for a file that could not be read and could not be kept as "<name>.bad".
Status write(const std::filesystem::path& path, std::string_view text, bool private_file = false);

}  // namespace plix::settings_file
