// Saving the open project without holding up the window: the save takes the project as it is
// when the user saves and asks the engine for the plug-ins' current states; the frames go on
// while the answers come, and the one that finds them in (or the wait over) writes the file.

#include "app/pending_save.hpp"
#include "app/plix_app.hpp"

#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "project/command_sink.hpp"
#include "project/pool_source.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <utility>

namespace plix::app {

// Writes the file of the save whose answers are in (or whose wait is over).
static Status finish_save(PlixApp& app);

Status begin_save(PlixApp& app, const std::string& path, AfterSave then) {
    if (app.saving.pending_save) {
        // One save at a time. One asked for meanwhile is made after it, unless it would write
        // the same project to the same file again; either way the window waits for both.
        if (path != app.saving.pending_save->path || app.document.change_stamp != app.saving.pending_save->change_stamp) app.saving.pending_save->next_path = path;
        app.saving.pending_save->then.close_window = app.saving.pending_save->then.close_window || then.close_window;
        app.saving.pending_save->then.new_project = app.saving.pending_save->then.new_project || then.new_project;
        return {};
    }
    project::ChannelSink sink(app.engine_link.command_tx);
    // Without an engine nobody answers: the last known states are saved at once.
    auto collection = project::StateCollection(app.document.state, sink, app.engine_link.engine ? app.saving.save_wait : std::chrono::milliseconds(0));
    auto snapshot = build_project_snapshot(app);
    app.saving.pending_save = std::make_unique<PendingSave>(
        PendingSave{path, std::move(snapshot), std::move(collection), app.document.change_stamp, app.document.serial, then, std::nullopt});
    if (app.saving.pending_save->collection.over()) return finish_save(app);
    return {};
}

std::string save_failure_notice(std::string_view error) { return fmt::format("The project was not saved: {}", error); }

const std::string* file_being_saved(const PlixApp& app) { return app.saving.pending_save ? &app.saving.pending_save->path : nullptr; }

void poll_save(PlixApp& app) {
    if (!app.saving.pending_save) return;
    project::ChannelSink sink(app.engine_link.command_tx);
    if (app.saving.pending_save->collection.poll(sink)) {
        (void)finish_save(app);
        return;
    }
    // Looked at again soon even while nothing else moves.
    if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(10));
}

void wait_for_saves(PlixApp& app) {
    while (app.saving.pending_save) {
        project::ChannelSink sink(app.engine_link.command_tx);
        app.saving.pending_save->collection.wait(sink);
        (void)finish_save(app);
    }
}

Status save_project(PlixApp& app, const std::string& path) {
    wait_for_saves(app);
    Status started = begin_save(app, path);
    if (!started || !app.saving.pending_save) return started;
    project::ChannelSink sink(app.engine_link.command_tx);
    app.saving.pending_save->collection.wait(sink);
    return finish_save(app);
}

Status finish_save(PlixApp& app) {
    auto save = std::move(app.saving.pending_save);
    const bool same_project = save->project_serial == app.document.serial;
    save->collection.apply_to(save->snapshot);
    if (same_project) save->collection.keep_in(app.document.state);
    const auto unanswered = save->collection.unanswered();
    const std::string& path = save->path;
    // Without an engine the project is still written: the files it names are gathered, only
    // audio that the engine alone held is missing.
    if (!app.engine_link.engine) log::warn("[ProjectIO] No audio engine: audio held only by the engine is not included in {}", path);
    project::EnginePoolSource pool(app.engine_link.engine ? app.engine_link.engine->audio_pool : nullptr);
    auto written = project_io::write_project(save->snapshot, path, pool);
    if (!written) {
        log::error("[ProjectIO] Failed to save project: {}", written.error());
        app.saving.save_error = save_failure_notice(written.error());
        // Nothing that waited for this save happens: the project stays as it is, unsaved.
        if (save->next_path) (void)begin_save(app, *save->next_path);
        return fail(written.error());
    }
    app.saving.save_error.reset();
    if (same_project) {
        app.document.state.project_path = path;
        // What the user changed while the answers came is not in the file.
        if (app.document.change_stamp == save->change_stamp) {
            app.document.state.project_dirty = false;
            app.document.history.mark_saved();
        }
        app.saving.save_notice = project::unanswered_notice(unanswered);
    }
    const auto name = project_io::file_name_of(std::filesystem::path(path).stem());
    app.prefs.app.push_recent_project(path, name && !name->empty() ? *name : "project");
    app.prefs.app.save();
    log::info("[ProjectIO] Saved project: {} ({} audio file(s) collected)", path, *written);
    for (const auto& n : unanswered)
        log::warn("[ProjectIO] The {} gave no current state in time; its last known state is saved in {}", n, path);
    if (save->next_path) return begin_save(app, *save->next_path, save->then);
    // The window closes only now that the file is written: the save runs beside the frames, and
    // closing at the click would end the program before the project reached its file.
    if (save->then.close_window) {
        if (app.document.state.project_dirty) app.view.windows.show_unsaved_dialog = true;  // changed meanwhile: asked again
        else app.saving.close_after_save = true;
    }
    if (save->then.new_project && !app.document.state.project_dirty) new_project(app);
    return {};
}

}  // namespace plix::app
