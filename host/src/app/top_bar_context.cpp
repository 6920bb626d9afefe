#include "app/top_bar_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

namespace {

class WorkstationTopBarCommands final : public TopBarCommands {
public:
    explicit WorkstationTopBarCommands(PlixApp& app) : app_(app) {}
    void toggle_play() override { app_.toggle_play(); }
    void start_recording() override { app_.frame_logic.steps->start_recording(app_); }
    void stop_recording() override { app_.frame_logic.steps->stop_recording(app_); }
    bool record_stop_pending() const override { return app_.pending_record_stop.has_value(); }
    void request_new_project() override { app_.request_new_project(); }
    void save_or_ask() override { app_.save_or_ask(); }
    void open_project_dialog() override { app_.open_project_dialog(); }
    Status open_project(const std::string& path) override { return app_.open_project(path); }
    bool undo() override { return app_.undo(); }
    bool redo() override { return app_.redo(); }

private:
    PlixApp& app_;
};

}  // namespace

TopBarContext top_bar_context(PlixApp& app) {
    if (!app.top_bar_commands) app.top_bar_commands = std::make_unique<WorkstationTopBarCommands>(app);
    return {app.document,    app.engine_link.command_tx, app.engine_link.view(), app.view,
            app.prefs,       app.frame_logic.shared, app.playing,
            app.recording,   app.autosave_snapshots, *app.top_bar_commands};
}

}  // namespace plix::app
