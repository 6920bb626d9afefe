// The clip editor reaches the arrangement's pattern-to-notes conversion through its context: the
// composition root is the one place that may join the two areas.

#include "main_window/context_joins.hpp"
#include "app/plix_app.hpp"
#include "app/update_logic/note_generators.hpp"
#include "base/log.hpp"
#include "session/sample_loading.hpp"

namespace plix::main_window {

app::ClipEditorContext with_note_generators(app::ClipEditorContext context) {
    context.euclidean_notes = [](const model::EuclideanSequencerData& data, double length) {
        return app::note_generators::euclidean_to_notes(data, length);
    };
    return context;
}

app::ClipEditorContext with_pool_reads(app::ClipEditorContext context, app::PlixApp& app) {
    context.load_drum_pad_sample = [&app](const Uuid& track, std::size_t clip, const std::string& path,
                                          std::function<void(Result<std::uint32_t>)> then) {
        // Without an engine the file is read all the same, so that a broken one is reported now;
        // the next engine loads it again from the path.
        const bool started = session::sample_loading::start_pool_read(
            app.engine_link.view(), app.windows.frame_logic.shared, track, clip, path, [then](Result<session::sample_loading::LoadedSample> read) {
                if (!read) {
                    log::error("[drum] sample load failed: {}", read.error());
                    return then(std::move(read).take_error());
                }
                then(read->source_id);
            });
        if (!started) then(fail("no thread could be started to read the file"));
    };
    context.loading_file = [&app](const project::TrackState& track, std::optional<std::size_t> clip) {
        return session::sample_loading::loading_file_of(app.windows.frame_logic.shared, track, clip);
    };
    return context;
}

}  // namespace plix::main_window
