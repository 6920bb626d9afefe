#pragma once
// The paths of one scan folder worth handing to the plug-in host's scan mode, judged by names
// and the presence of "manifest.ttl" alone: nothing is opened or loaded.

#include <filesystem>
#include <string>
#include <vector>

namespace plix::sandbox {

// Appends, in listing order: directories whose name ends in ".vst3" or ".lv2" (any case) or that
// hold a regular "manifest.ttl" (not entered), files with the extension so, dll, clap, vst3 or
// dylib (any case); other directories are walked while their path has fewer than 20 components.
// The paths are as they are on disk: a name that is not valid UTF-8 keeps its bytes, so that the
// file can still be opened; callers make text of it where they show or store it.
void scan_plugin_candidates(const std::filesystem::path& folder, std::vector<std::string>& candidates);

}  // namespace plix::sandbox
