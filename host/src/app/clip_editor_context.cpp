#include "app/clip_editor_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

ClipEditorContext clip_editor_context(PlixApp& app) {
    return {app.document,          app.engine_link.command_tx, app.engine_link.view(), app.view,         app.windows.frame_logic.shared,
            app.transport.playing,           app.transport.transport_samples, app.transport.note_recording, app.files.file_dialogs, app.files.file_picks,
            [&app](bool on) { set_note_recording(app, on); }, [&app] { return edit_target(app); },
            nullptr, nullptr, nullptr};
}

}  // namespace plix::app
