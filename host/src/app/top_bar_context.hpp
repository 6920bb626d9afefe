#pragma once
// What the top bar reaches of the workstation: the project's records it edits and the inlet for its
// undo entries, the engine's command sender and a view of it, the windows and key map it switches, the settings, the
// frame's shared state, the transport flags, the autosave list, and the workstation operations its
// buttons start.

#include "app/panel_handles.hpp"
#include "base/result.hpp"
#include "model/project.hpp"
#include "model/timing.hpp"
#include "project/track_records.hpp"
#include "settings/autosave.hpp"
#include "settings/settings_holder.hpp"
#include "view_state/view_parts.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::app {

class PlixApp;

// The workstation's operations behind the bar's transport, recording, project and undo buttons.
class TopBarCommands {
public:
    virtual ~TopBarCommands() = default;
    virtual void toggle_play() = 0;
    virtual void start_recording() = 0;
    virtual void stop_recording() = 0;
    // A recording stop still waits for its takes.
    virtual bool record_stop_pending() const = 0;
    virtual void request_new_project() = 0;
    virtual void save_or_ask() = 0;
    virtual void open_project_dialog() = 0;
    virtual Status open_project(const std::string& path) = 0;
    virtual bool undo() = 0;
    virtual bool redo() = 0;
};

struct TopBarContext : PanelHandles {
    // The project's records the bar edits, each the project's own: the selected track's record
    // mode, the arrangement clips a tempo edit rescales, and the project-wide settings.
    project::TrackRecords tracks;
    float& bpm;
    float& master_volume;
    model::TimeSignature& time_signature;
    model::GrooveTemplate& groove;
    model::PunchRegion& punch_region;
    model::MeteringMode& metering_mode;
    bool& arrangement_mode;
    std::string& project_name;
    const model::TempoMap& tempo_map;
    const model::TimeSigMap& time_sig_map;
    // The application windows the bar opens and the key map it switches.
    view_state::WindowsViewState& windows;
    view_state::KeyMapViewState& key_map;
    settings::SettingsHolder& prefs;
    const bool& recording;
    std::vector<autosave::AutosaveSnapshot>& autosave_snapshots;
    TopBarCommands& commands;  // the application's, for its whole life
};

TopBarContext top_bar_context(PlixApp& app);

}  // namespace plix::app
