#pragma once
// The open project as the user interface holds it: one record per track with its clip slots, the
// buses and the project-wide values. Loading fills it from a file; the snapshot builders turn it
// back into a Project document for saving, autosave, engine restarts and exports.

#include "base/uuid.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/queries.hpp"
#include "model/modulation.hpp"
#include "model/project.hpp"
#include "project/plugin_gate.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::project {

using SampleCache = std::shared_ptr<const std::vector<float>>;

// One clip-launcher slot: the clip's data (its name is not the slot's: saving names every clip
// "Clip") and the waveform cache the editors draw.
struct ClipState {
    model::Clip clip;
    SampleCache audio_cache;
};

// One track. `data` carries every stored field but the clips (in `slots`), the plug-in state (the
// engine holds it) and the freeze loop length; `id` is the identity group targets refer to.
struct TrackState {
    Uuid id;
    model::Track data;
    std::vector<ClipState> slots;
    std::vector<model::LiveModulator> modulators;
    // The last known state of the track's sound source (the file's, then each answer of the
    // engine). While the instrument is a stand-in (held back, failed to load) it is what a save
    // writes, so a placeholder never loses the user's sound.
    std::optional<std::vector<std::uint8_t>> kept_plugin_state;
    bool instrument_stand_in = false;
    std::optional<std::string> scratch_sample_label;
    SampleCache scratch_sample;  // the deck's sound as the load gave it to the engine
    SampleCache sampler_cache;
    // Decoded impulse responses by effect slot, for display.
    std::vector<SampleCache> impulse_responses;
};

struct ReturnBusState {
    // Its identity while the project is open (not saved): what the engine told of the bus is
    // kept by it, beside the project.
    Uuid id = Uuid::new_v4();
    std::string name;
    float volume = 1.0f;
    std::vector<model::FxSlotData> fx;
    std::vector<model::LiveModulator> modulators;
    model::TrackAutomation automation;
};

// The console of a project the user starts here: the strips show their trim row until hidden. A
// stored console without the key, and the engine's blank project, keep the record's own value.
inline model::MasterConsoleSettings new_project_console() {
    auto c = model::MasterConsoleSettings::make_default();
    c.strip_show_trim = true;
    return c;
}

struct ProjectState {
    std::string project_name;
    float bpm = 120.0f;
    float master_volume = 0.8f;
    std::uint64_t random_seed = model::kDefaultRandomSeed;  // kept with the project, for its random sources
    // The bottom panel's height as the user last set it, kept with the project; none: the
    // window's default. Layout of the view, as the arrangement mode is: setting it is no edit.
    std::optional<float> bottom_panel_height;
    std::vector<TrackState> tracks;
    bool arrangement_mode = false;
    model::ClipLaunchMode clip_launch_mode = model::ClipLaunchMode::NextLoop;
    model::TimeSignature time_signature;
    model::GrooveTemplate groove;
    model::TempoMap tempo_map;
    model::TimeSigMap time_sig_map;
    model::PunchRegion punch_region = model::default_punch_region();
    model::MeteringMode metering_mode = model::MeteringMode::Peak;
    std::vector<model::ArrangementMarker> markers;
    model::LoopRegion loop_region = model::default_loop_region();
    model::SceneChain scene_chain = model::SceneChain::make_default();
    std::vector<model::SceneData> scenes;
    model::MasterConsoleSettings master_console = new_project_console();
    std::vector<model::FxSlotData> master_fx;
    std::vector<model::LiveModulator> master_modulators;
    model::TrackAutomation master_automation;
    std::vector<ReturnBusState> return_buses;

    std::uint64_t selected_track = 0;
    std::uint64_t selected_clip = 0;
    std::optional<std::string> project_path;
    bool project_dirty = false;

    // The audio files the last load did not find or could not read, as the project names them;
    // their clips are silent until a later load finds them.
    std::vector<std::string> missing_audio;
    // The instruments the last load could not start, one line each for the window: their tracks
    // are silent until a later load starts them.
    std::vector<std::string> silent_instruments;

    // Plug-ins a load did not start, waiting for the user's decision.
    std::vector<HeldBackPlugin> held_back_plugins;
    bool untrusted_pending = false;
};

// A new, empty track: "New Track" with eight empty clip slots and a fresh identity.
TrackState new_track_state();
// The record of a track whose instrument became a built-in one: its name and URI are the
// instrument's, and what the instrument before left (state, parameter values, stand-in) is gone.
void take_builtin_instrument(TrackState& track, std::string name, std::string uri);
// The loop length in beats of a slot by its sequencer mode.
double clip_pattern_length_beats(const ClipState& slot);
// Beats per step of a step resolution index (0 Quarter ... 8 SixtyFourth); 0.25 for others.
double beats_per_step(std::uint8_t resolution_index);

// The process-wide counter of automation segment ids: starts at 1, never reset.
std::uint64_t next_segment_id();

// Where the track of `id` stands now: tracks move and go while jobs and history entries that
// name them wait, so they are found again by identity.
inline std::optional<std::size_t> track_index(const std::vector<TrackState>& tracks, const Uuid& id) {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id) return i;
    return std::nullopt;
}
// The selection as a change of the track list finds it: the selected track and how many tracks
// there were. A change that takes tracks out puts the selection back on its track, which moved up
// a row for each track removed above it; with the selected track itself gone the selection keeps
// its row (the next track down, or the last), as it does after any other change.
struct SelectionBefore {
    std::optional<Uuid> track;
    std::size_t count = 0;
};
SelectionBefore selection_before(const std::vector<TrackState>& tracks, std::uint64_t selected);
void keep_selection(const std::vector<TrackState>& tracks, std::uint64_t& selected, const SelectionBefore& before);

// A segment with this id exists (read from a file): later ids are larger, so a new segment never
// takes the id of one already in a lane.
void note_segment_id(std::uint64_t used);

}  // namespace plix::project
