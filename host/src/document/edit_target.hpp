#pragma once
// What an undo entry changes when it is applied: the project's record as the window holds it, the
// engine it tells, and what builds, loads and is told of the things an entry brings back.

#include "commands/command_channel.hpp"
#include "document/loader_port.hpp"
#include "model/fx_slots.hpp"
#include "model/master_console.hpp"
#include "model/scene.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <vector>

namespace plix::document {

struct Document;

// The state an entry changes, borrowed for one call.
struct EditTarget {
    EditTarget(Document& document, commands::CommandSender& sender, LoaderPort port = {});

    Document& document;
    commands::CommandSender& command_tx;
    LoaderPort port;

    // The document's records an entry reads and writes, named here for the bodies that apply it.
    std::vector<project::TrackState>& tracks;
    std::size_t& selected_track;
    float& bpm;
    float& master_volume;
    model::TimeSignature& time_signature;
    model::ClipLaunchMode& clip_launch_mode;
    model::SceneChain& scene_chain;
    model::GrooveTemplate& groove;
    model::PunchRegion& punch_region;
    model::MeteringMode& metering_mode;
    model::MasterConsoleSettings& master_console;
    model::TempoMap& tempo_map;
    model::TimeSigMap& time_sig_map;
    bool& arrangement_mode;
    model::LoopRegion& loop_region;
    std::vector<model::ArrangementMarker>& markers;
    std::vector<model::FxSlotData>* const master_fx;
    std::vector<project::ReturnBusState>* const return_buses;
    std::vector<model::SceneData>* const scenes;
    std::vector<model::LiveModulator>* const master_modulators;
    model::TrackAutomation* const master_automation;

    // The one way a change reaches the close guard and autosave.
    void mark_dirty() const;
};

}  // namespace plix::document
