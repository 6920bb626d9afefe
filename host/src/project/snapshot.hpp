#pragma once
// The open project as one Project document: what Save, autosave, engine restarts and exports
// write or hand on. The builders read the interface's records and never change them; only the
// engine's answers about the plug-ins refresh the last known plug-in states.

#include "model/project.hpp"
#include "project/project_state.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"
#include "project/track_view.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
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
    // How the tracks are shown, of which the file keeps whether their automation is expanded.
    const project::TrackViews* track_views = nullptr;
};

// One track's record as a document holds it, with `plugin_state` as its sound source's state: what
// a save writes and what an engine is given of the track.
model::Track snapshot_track(const TrackState& rec, std::optional<std::vector<std::uint8_t>> plugin_state);

// Entry i of `plugin_states` is track i's sound-source state; the list may be shorter.
model::Project build_project_snapshot_local(const ProjectState& state, const PluginStates& plugin_states,
                                            SnapshotSettings settings);

// How long a save waits, in all, for the plug-ins' current states.
inline constexpr std::chrono::milliseconds save_state_wait{2000};

// One collection of the plug-ins' current states, made without holding up the window: the
// questions go out, all at once, when it is made (the state of every track's sound source and of
// every plug-in effect of the track, return-bus and master chains), `poll` takes the answers that
// have come without waiting, and the collection is over once every question has its answer or
// `wait` has passed since it was made. Stand-ins and held-back effects are not asked: they hold
// the saved state themselves. What the collection found is kept by it until it is put into the
// document (`apply_to`) and into the last known states (`keep_in`).
class StateCollection {
public:
    StateCollection(const ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait);
    ~StateCollection();
    StateCollection(StateCollection&&) noexcept;
    StateCollection& operator=(StateCollection&&) noexcept;

    // Takes the answers that came. A plug-in that had no state yet (its own thread had not saved
    // since its latest load) is asked again a moment later. True once the collection is over.
    bool poll(CommandSink& sink);
    // Polls until the collection is over, for the callers that may wait.
    void wait(CommandSink& sink);
    bool over() const;

    // Entry i: the sound-source state of the track that was at position i when the collection
    // was made, its answer or else the last known state of then.
    PluginStates instruments() const;
    // The plug-ins that gave no state in time, as the log names them ("instrument 'x' of track 2");
    // complete once the collection is over.
    std::vector<std::string> unanswered() const;
    // Puts the answers into a document built from the state the collection was made from.
    void apply_to(model::Project& snapshot) const;
    // The answers become the last known states (a track's kept state, an effect slot's values)
    // of the records they were asked for, found by the track's identity, where the record still
    // holds that plug-in and nothing changed its last known state since the collection was made.
    void keep_in(ProjectState& state) const;

private:
    struct Questions;
    std::unique_ptr<Questions> q_;
};

struct CollectedStates {
    PluginStates instruments;  // entry i: track i's sound-source state
    // The plug-ins that gave no state in time, as the log names them ("instrument 'x' of track 2").
    std::vector<std::string> unanswered;
};

// A collection waited for: the answers become the last known states at once. Whatever does not
// answer in time, or has no state to give, keeps its last known state; plug-ins among them are
// named in `unanswered`.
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
