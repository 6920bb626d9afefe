#pragma once
// Preset files of the PolySynth, the Bass Synth and Iris, and the preset row of their header
// bars. A preset holds the value of every parameter by id; the user picks each file in a native
// dialog, and only the factory tables are built in. The row keeps nothing between frames but the
// text of its last failure, which it shows until the next operation.

#include "app/file_picks.hpp"
#include "base/result.hpp"
#include "synth_panels/factory_presets.hpp"
#include "base/uuid.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace plix::synth_panels {

struct SynthPreset {
    std::uint32_t version = 1;
    std::string name;
    std::map<std::uint32_t, float> params;  // ascending ids, so a saved file reads back byte-identical
};

// A preset file is outside input: larger files are refused before they are read.
inline constexpr std::size_t max_preset_file_size = std::size_t{1} << 20;

std::string serialize_preset(const SynthPreset& preset);
// The reader's message, with its line and column, on failure.
Result<SynthPreset> parse_preset(std::string_view text);

// What Save writes: every descriptor at its default, the override map on top. A value that is not
// finite cannot be written as JSON and would make the file unreadable: it is saved as the
// parameter's default, with a warning.
std::map<std::uint32_t, float> preset_values(const std::map<std::uint32_t, float>& overrides,
                                             std::span<const devices::InstrumentParamDescriptor> descriptors);

// The chosen file name with the wanted extension: added when it has none, replacing a different
// one (compared case-sensitively).
std::filesystem::path with_preset_extension(std::filesystem::path path, std::string_view extension);

// Writes the preset beside the target and renames it over it, so a failed save leaves an existing
// preset as it was. Errors: "Cannot create dir: {}", "Write error: {}".
Status save_preset_file(const std::filesystem::path& path, const std::map<std::uint32_t, float>& overrides,
                        std::span<const devices::InstrumentParamDescriptor> descriptors);
// Errors: "Read error: {}", "Parse error: {}".
Result<SynthPreset> load_preset_file(const std::filesystem::path& path);

// Every descriptor to its default, one step of the history.
void apply_defaults(devices::InstrumentParamContext& ctx);
// The reset and the preset's pairs over it, together one step.
void apply_factory_preset(devices::InstrumentParamContext& ctx, const FactoryPreset& preset);

struct PresetRowArgs {
    std::map<std::uint32_t, float>& overrides;
    std::span<const devices::InstrumentParamDescriptor> descriptors;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    std::string_view extension;        // "psynth"
    std::string_view filter_name;      // "PolySynth Preset"
    std::string_view instrument_name;  // "PolySynth"
    std::span<const FactoryPreset> factory;
    app::FileDialogs* dialogs = nullptr;  // none: Save and Load do nothing
    // Where a dialog's answer waits for the row, which takes it in the frame it arrives; none:
    // Save and Load do nothing.
    app::FilePicks* file_picks = nullptr;
    // The track's identity, by which the row keeps its last failure and names its dialogs.
    Uuid track_id{};
    const document::EditInlet* edits = nullptr;  // a preset's values become one step of it
};

void preset_row(PresetRowArgs& args);
// The body of the open factory list: a pick applies its preset.
void factory_list(PresetRowArgs& args);

// The text of the row's last failure, empty when the last operation succeeded.
std::string preset_row_error(std::string_view extension, const Uuid& track);

// A row of items inside a rounded frame: 1-point stroke, corner radius 4, inner margins 6
// left and right and 3 top and bottom.
void framed_row(ImU32 fill, ImU32 stroke, const std::function<void()>& body);

// A button showing `shown` that opens a list below it; `list` draws the entries and returns true
// when one was picked, which closes the list. Returns the button's hover state.
bool text_dropdown(const char* id, std::string_view shown, float width, float text_size,
                   const std::function<bool()>& list);

// A label at a text size; `size` 0 keeps the current font.
void sized_label(std::string_view text, float size, ImU32 colour);
// A button at a text size in a colour, at least `min_size`, logged under its label.
bool sized_button(const char* label, float size, ImU32 colour, ImVec2 min_size = ImVec2(0, 0));

}  // namespace plix::synth_panels
