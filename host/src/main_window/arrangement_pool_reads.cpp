// The timeline reaches the session's reads of sample files on jobs through its context: the
// composition root is the one place that may join the two areas.

#include "main_window/context_joins.hpp"
#include "app/plix_app.hpp"
#include "session/sample_loading.hpp"

namespace plix::main_window {

app::ArrangementContext with_pool_reads(app::ArrangementContext context, app::PlixApp& app) {
    context.read_into_pool = [&app](const Uuid& track, std::size_t lane, const std::string& path,
                                    std::function<void(Result<app::PooledFile>)> then) {
        return session::sample_loading::start_pool_read(
            app.engine_link.view(), app.windows.frame_logic.shared, track, lane, path,
            [then = std::move(then)](Result<session::sample_loading::LoadedSample> read) {
                if (!read) return then(std::move(read).take_error());
                // The pool keeps every asset as interleaved stereo.
                const std::uint64_t frames = read->samples ? read->samples->size() / 2 : 0;
                then(app::PooledFile{read->source_id, frames});
            });
    };
    return context;
}

}  // namespace plix::main_window
