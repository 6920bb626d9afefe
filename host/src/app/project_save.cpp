// Saving the open project without holding up the window: the save takes the project as it is
// when the user saves and asks the engine for the plug-ins' current states; the frames go on
// while the answers come, and the one that finds them in (or the wait over) writes the file.

#include "app/pending_save.hpp"

#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "project/command_sink.hpp"
#include "project/pool_source.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"

#include <chrono>
#include <filesystem>
#include <utility>

namespace plix::app {

Status PlixApp::begin_save(const std::string& path, AfterSave then) {
    if (saving.pending_save) {
        // One save at a time. One asked for meanwhile is made after it, unless it would write
        // the same project to the same file again; either way the window waits for both.
        if (path != saving.pending_save->path || document.change_stamp != saving.pending_save->change_stamp) saving.pending_save->next_path = path;
        saving.pending_save->then.close_window = saving.pending_save->then.close_window || then.close_window;
        saving.pending_save->then.new_project = saving.pending_save->then.new_project || then.new_project;
        return {};
    }
    project::ChannelSink sink(engine_link.command_tx);
    // Without an engine nobody answers: the last known states are saved at once.
    auto collection = project::StateCollection(document.state, sink, engine_link.engine ? saving.save_wait : std::chrono::milliseconds(0));
    auto snapshot = build_project_snapshot();
    saving.pending_save = std::make_unique<PendingSave>(
        PendingSave{path, std::move(snapshot), std::move(collection), document.change_stamp, document.serial, then, std::nullopt});
    if (saving.pending_save->collection.over()) return finish_save();
    return {};
}

const std::string* PlixApp::file_being_saved() const { return saving.pending_save ? &saving.pending_save->path : nullptr; }

void PlixApp::poll_save() {
    if (!saving.pending_save) return;
    project::ChannelSink sink(engine_link.command_tx);
    if (saving.pending_save->collection.poll(sink)) {
        (void)finish_save();
        return;
    }
    // Looked at again soon even while nothing else moves.
    if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(10));
}

void PlixApp::wait_for_saves() {
    while (saving.pending_save) {
        project::ChannelSink sink(engine_link.command_tx);
        saving.pending_save->collection.wait(sink);
        (void)finish_save();
    }
}

Status PlixApp::save_project(const std::string& path) {
    wait_for_saves();
    Status started = begin_save(path);
    if (!started || !saving.pending_save) return started;
    project::ChannelSink sink(engine_link.command_tx);
    saving.pending_save->collection.wait(sink);
    return finish_save();
}

Status PlixApp::finish_save() {
    auto save = std::move(saving.pending_save);
    const bool same_project = save->project_serial == document.serial;
    save->collection.apply_to(save->snapshot);
    if (same_project) save->collection.keep_in(document.state);
    const auto unanswered = save->collection.unanswered();
    const std::string& path = save->path;
    // Without an engine the project is still written: the files it names are gathered, only
    // audio that the engine alone held is missing.
    if (!engine_link.engine) log::warn("[ProjectIO] No audio engine: audio held only by the engine is not included in {}", path);
    project::EnginePoolSource pool(engine_link.engine ? engine_link.engine->audio_pool : nullptr);
    auto written = project_io::write_project(save->snapshot, path, pool);
    if (!written) {
        log::error("[ProjectIO] Failed to save project: {}", written.error());
        // Nothing that waited for this save happens: the project stays as it is, unsaved.
        if (save->next_path) (void)begin_save(*save->next_path);
        return fail(written.error());
    }
    if (same_project) {
        document.state.project_path = path;
        document.state.project_path = path;
        // What the user changed while the answers came is not in the file.
        if (document.change_stamp == save->change_stamp) document.state.project_dirty = false;
        saving.save_notice = project::unanswered_notice(unanswered);
    }
    const auto name = project_io::file_name_of(std::filesystem::path(path).stem());
    prefs.app.push_recent_project(path, name && !name->empty() ? *name : "project");
    prefs.app.save();
    log::info("[ProjectIO] Saved project: {} ({} audio file(s) collected)", path, *written);
    for (const auto& n : unanswered)
        log::warn("[ProjectIO] The {} gave no current state in time; its last known state is saved in {}", n, path);
    if (save->next_path) return begin_save(*save->next_path, save->then);
    if (save->then.close_window) {
        if (document.state.project_dirty) view.show_unsaved_dialog = true;  // changed meanwhile: asked again
        else saving.close_after_save = true;
    }
    if (save->then.new_project && !document.state.project_dirty) new_project();
    return {};
}

}  // namespace plix::app
