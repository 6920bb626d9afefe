#include "app/clip_editor_context.hpp"

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "session/sample_loading.hpp"

namespace plix::app {

ClipEditorContext clip_editor_context(PlixApp& app) {
    return {app.document,          app.engine_link,    app.view,         app.frame_logic,
            app.playing,           app.transport_samples, app.note_recording, app.file_dialogs,
            [&app](bool on) { app.set_note_recording(on); }, [&app] { return app.edit_target(); },
            [&app](const Uuid& track, std::size_t clip, const std::string& path,
                   std::function<void(Result<std::uint32_t>)> then) {
                // Without an engine the file is read all the same, so that a broken one is
                // reported now; the next engine loads it again from the path.
                const bool started = sample_loading::start_pool_read(
                    app.engine_link, app.frame_logic, track, clip, path,
                    [then](Result<sample_loading::LoadedSample> read) {
                        if (!read) {
                            log::error("[drum] sample load failed: {}", read.error());
                            return then(std::move(read).take_error());
                        }
                        then(read->source_id);
                    });
                if (!started) then(fail("no thread could be started to read the file"));
            },
            nullptr};
}

}  // namespace plix::app
