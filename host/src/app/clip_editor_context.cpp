#include "app/clip_editor_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

ClipEditorContext clip_editor_context(PlixApp& app) {
    return {app.document,          app.engine_link.command_tx, app.engine_link.view(), app.view, app.frame_logic.shared,
            app.playing,           app.transport_samples, app.note_recording, app.file_dialogs, app.file_picks,
            [&app](bool on) { app.set_note_recording(on); }, [&app] { return app.edit_target(); },
            nullptr, nullptr, nullptr};
}

}  // namespace plix::app
