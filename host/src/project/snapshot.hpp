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
#include <string>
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

// How long a save waits, in all, for the plug-ins' current states.
inline constexpr std::chrono::milliseconds save_state_wait{2000};

struct CollectedStates {
    PluginStates instruments;  // entry i: track i's sound-source state
    // The plug-ins that gave no state in time, as the log names them ("instrument 'x' of track 2").
    std::vector<std::string> unanswered;
};

// Asks the engine, all at once, for the state of every track's sound source and of every plug-in
// effect of the track, return-bus and master chains, then waits for the answers until `wait` has
// passed in all. The answers become the last known states (the track's kept state, the effect
// slot's values). Whatever does not answer in time, or has no state to give, keeps its last known
// state; plug-ins among them are named in `unanswered`. Stand-ins and held-back effects are not
// asked: they hold the saved state themselves.
CollectedStates collect_current_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait);
// The same, for the instrument states alone.
PluginStates collect_plugin_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait);

// The save's status line when plug-ins gave no state in time; none when all did.
std::optional<std::string> unanswered_notice(const std::vector<std::string>& unanswered);

// Collects the states, then builds the document under the project's own name; the plug-ins that
// gave no state in time go to `unanswered` when it is given.
model::Project build_project_snapshot(ProjectState& state, CommandSink& sink, SnapshotSettings settings,
                                      std::chrono::milliseconds wait = save_state_wait,
                                      std::vector<std::string>* unanswered = nullptr);

// The true-peak ceiling saved with an export target: the preset's, or the custom one from index 8.
std::optional<float> export_true_peak(const model::MasterConsoleSettings& console);

}  // namespace plix::project
