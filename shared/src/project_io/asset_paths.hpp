#pragma once
// Folder and file naming of the media gathered beside a project file: "{}_audio" and "{}_images",
// per-save unique names, and gathering one referenced file into the audio folder.

#include "base/result.hpp"
#include "project_io/audio_pool_snapshot.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace plix::project_io {

// The folder holding the project file joined with its stem and "_audio"; "." when the path has no
// folder. Creates nothing.
std::filesystem::path audio_dir_for(const std::string& project_path);
std::filesystem::path images_dir_for(const std::string& project_path);

// The file in the audio folder that holds a frozen track's render: the project file names it by
// nothing but the track's stored `freeze_asset_id`, so the writer and the loader both derive the
// name from that id.
std::string freeze_file_name(std::uint32_t freeze_asset_id);

// The file a project field names inside one of the project's folders: a plain file name joined
// to the folder, an absolute path as it stands (logged as lying outside the project). Anything
// else (a separator, "..", an empty text) is refused with a warning naming `what`. The
// workstation's loader and the command-line renderer both open a project's files by this rule.
std::optional<std::filesystem::path> project_file(const std::filesystem::path& folder, std::string_view text,
                                                  std::string_view what);

// The last component when it is an ordinary name (not a root, "." or "..") and valid UTF-8.
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// The naming state of one folder for one save.
struct UniqueFileNames {
    std::map<std::string, std::string> by_source;
    std::set<std::string> used;
};

// The name to use for `source_path` in the folder: the candidate, or the first free
// "{stem}_{n}.{ext}"; the same source always gets the same name within one save.
std::string unique_file_name(UniqueFileNames& names, const std::string& source_path, const std::string& candidate);

// True when the folder exists or was created; logs and returns false otherwise.
bool ensure_audio_dir(const std::filesystem::path& folder);

// Whether an existing destination is the source itself (canonical paths equal, or neither
// resolves).
bool same_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether the folder that holds `path` is `folder` (equal text or equal component by component).
bool lies_in_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Gathers one referenced file (impulse response, reference track) into the audio folder and
// returns its name there, or nothing when the reference is to stay as it is. A file that `audio`
// does not take for audio is left out, with a warning.
std::optional<std::string> collect_external_file(const std::string& path, const std::filesystem::path& audio_dir,
                                                 UniqueFileNames& names, const AudioPoolSource& audio);

// The warning for a referenced file that is not gathered because it is not audio.
void log_not_audio(const std::string& path, const std::string& reason);

// When a symbolic link stands where the folder belongs (planted by whoever made the project), it
// is removed, so that nothing is ever written through it, and the folder it pointed to is
// returned: files reached through the link are read from there. Nothing when no link stands
// there; an error when the link cannot be removed.
Result<std::optional<std::filesystem::path>> remove_planted_link(const std::filesystem::path& folder);

}  // namespace plix::project_io
