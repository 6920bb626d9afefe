#pragma once
// Euclidean presets: the 24 built-in patterns, the user's preset files in the configuration
// folder (listed afresh on every frame), and the load, delete and save menus. A failed save,
// load or delete says why in the menu and changes nothing.

#include "base/result.hpp"
#include "model/euclidean.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::piano_roll::euclidean_view {

struct FactoryPreset {
    const char* name;
    model::EuclideanSequencerData (*build)();
};
std::vector<FactoryPreset> euclidean_factory_presets();

// The user presets in `dir` (none: no usable configuration folder). Nothing is kept between calls.
struct PresetStore {
    std::optional<std::filesystem::path> dir;
    static PresetStore from_environment();

    // Display names, sorted by their bytes; empty when the folder cannot be read.
    std::vector<std::string> list() const;
    Status save(std::string_view name, const model::EuclideanSequencerData& data) const;
    Result<model::EuclideanSequencerData> load(std::string_view name) const;
    Status remove(std::string_view name) const;
};

// What the menus keep between frames: the pending name and the last failure to show.
struct PresetMenuState {
    PresetStore store;
    std::string pending_name;
    std::string error;
};

// The load menu's contents; true when it replaced the sequencer.
bool preset_load_menu(model::EuclideanSequencerData& data, const std::vector<std::string>& users, PresetMenuState& state);
void preset_delete_menu(const std::vector<std::string>& users, PresetMenuState& state);
void preset_save_menu(const model::EuclideanSequencerData& data, PresetMenuState& state);

// The menu state every Euclidean editor shares for the run.
PresetMenuState& preset_menu_state();

}  // namespace plix::piano_roll::euclidean_view
