#include "app/clip_editor_context.hpp"

#include "app/plix_app.hpp"
#include "assets/audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"

namespace plix::app {

ClipEditorContext clip_editor_context(PlixApp& app) {
    return {app.document,          app.engine_link,    app.view,         app.frame_logic,
            app.playing,           app.transport_samples, app.note_recording, app.file_dialogs,
            [&app](bool on) { app.set_note_recording(on); }, [&app] { return app.edit_target(); },
            [&app](const std::string& path) { return load_drum_pad_sample(app.engine_link, path); },
            nullptr};
}

Result<std::uint32_t> load_drum_pad_sample(EngineLink& link, const std::string& path) {
    Result<std::uint32_t> id = fail("no audio pool");
    if (link.engine && link.engine->audio_pool) {
        id = link.engine->audio_pool->update([&](assets::AudioPool& p) { return p.load_file(path, link.sample_rate); });
    } else {
        // The file is read all the same, so that a broken one is reported now; the next engine
        // loads it again from the path.
        assets::AudioPool local;
        auto read = local.load_file(path, link.sample_rate);
        id = read ? Result<std::uint32_t>(std::uint32_t{0}) : Result<std::uint32_t>(std::move(read).take_error());
    }
    if (!id) log::error("[drum] sample load failed: {}", id.error());
    return id;
}

}  // namespace plix::app
