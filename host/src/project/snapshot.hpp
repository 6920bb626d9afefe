#pragma once
// The open project as one Project document: what Save, autosave, engine restarts and exports
// write or hand on. The builders read the interface's records and never change them; only the
// engine query refreshes the last known plug-in states.

#include "model/project.hpp"
#include "project/project_state.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::project {

class CommandSink;

using PluginStates = std::vector<std::optional<std::vector<std::uint8_t>>>;

// What the document carries beside the project records: the application's own settings.
struct SnapshotSettings {
    const settings::BrowserSettings* browser_settings = nullptr;
    const settings::KeyBindings* key_bindings = nullptr;
};

// Entry i of `plugin_states` is track i's sound-source state; the list may be shorter.
model::Project build_project_snapshot_local(const ProjectState& state, const PluginStates& plugin_states,
                                            SnapshotSettings settings);

// Asks the engine for each track's sound-source state, one track after the other, waiting at most
// `wait` per track. A track whose instrument is a stand-in (held back, failed) or whose engine does
// not answer in time keeps its last known state; the answers become the new last known states.
PluginStates collect_plugin_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait);

// Collects the states, then builds the document under the project's own name.
model::Project build_project_snapshot(ProjectState& state, CommandSink& sink, SnapshotSettings settings,
                                      std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// The true-peak ceiling saved with an export target: the preset's, or the custom one from index 8.
std::optional<float> export_true_peak(const model::MasterConsoleSettings& console);

}  // namespace plix::project
