#pragma once
// Drum synthesizer preset files (".zirkan"): both kits, the morph, mutes and solos and the
// optional pattern as pretty JSON with two-space indentation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "synths/zirka/zirka_synth.hpp"

namespace plix::synths::zirka {

// $HOME (else $USERPROFILE, else the working folder) joined with .config/plix/presets/zirkan.
// `getenv` is the lookup (tests pass their own).
std::filesystem::path zirkan_preset_dir(const char* (*getenv)(const char*) = nullptr);

Result<ZirkanPreset> read_zirkan_preset(std::string_view text);
// The file text; NaN and infinite numbers are written as the field's default value, so that the
// file loads back.
std::string write_zirkan_preset(const ZirkanPreset& preset);

Result<ZirkanPreset> load_zirkan_preset(const std::filesystem::path& path);
// Adds the "zirkan" extension when the name has none and names the preset after the file. The
// file is written beside its final name and renamed over it, so a failed save never leaves a
// cut-short preset in place of a good one. Gives the path written.
Result<std::filesystem::path> save_zirkan_preset(std::filesystem::path path, ZirkanPreset preset);

}  // namespace plix::synths::zirka
