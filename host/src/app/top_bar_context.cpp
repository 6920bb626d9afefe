/*
 * Builds the top bar's view of the application: references into the project state, the view, the
 * settings and the transport, plus a command object that forwards button actions to the
 * application's functions. Edits through the context therefore land directly in the application's
 * own records.
 */
#include "app/top_bar_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

namespace {

class WorkstationTopBarCommands final : public TopBarCommands {
public:
    explicit WorkstationTopBarCommands(PlixApp& app) : app_(app) {}
    // The app:: prefix is needed: inside the class the plain name finds this member, which takes
    // no argument.
    void toggle_play() override { app::toggle_play(app_); }
    void start_recording() override { app_.windows.frame_logic.steps->start_recording(app_); }
    void stop_recording() override { app_.windows.frame_logic.steps->stop_recording(app_); }
    bool record_stop_pending() const override { return app_.transport.pending_record_stop.has_value(); }
    void request_new_project() override { app::request_new_project(app_); }
    void save_or_ask() override { app::save_or_ask(app_); }
    void open_project_dialog() override { app::open_project_dialog(app_); }
    Status open_project(const std::string& path) override { return app::open_project(app_, path); }
    bool undo() override { return app::undo(app_); }
    bool redo() override { return app::redo(app_); }

private:
    PlixApp& app_;
};

}  // namespace

TopBarContext top_bar_context(PlixApp& app) {
    // Made on the first call and reused, since the returned context holds only a reference to it.
    if (!app.windows.top_bar_commands) app.windows.top_bar_commands = std::make_unique<WorkstationTopBarCommands>(app);
    auto& state = app.document.state;
    // Filled by position, base class first, then the members in declared order. Swapping
    // neighbours of one type, such as bpm and master_volume, would still compile.
    return {panel_handles(app),
            {state.tracks, state.selected_track},
            state.bpm,
            state.master_volume,
            state.time_signature,
            state.groove,
            state.punch_region,
            state.metering_mode,
            state.arrangement_mode,
            state.project_name,
            state.tempo_map,
            state.time_sig_map,
            app.view.windows,
            app.view.key_map,
            app.prefs,
            app.transport.recording,
            app.saving.autosave_snapshots,
            *app.windows.top_bar_commands};
}

}  // namespace plix::app
