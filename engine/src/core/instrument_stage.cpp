/*
 * Collects the fed tracks' jobs in a list the pool owns, then hands it over in one call. Each
 * job's audio span points into buffer A, which must not be resized while a job may run.
 */
#include "core/instrument_stage.hpp"

#include "core/callback_state.hpp"

namespace plix::core {

pool::BatchReport render_instruments(AudioCallbackState& s, size_t frames, size_t track_count) {
    auto& mb = s.mixer_buffers;
    auto& jobs = s.rt_pool->job_scratch();
    jobs.clear();
    size_t n = std::min(track_count, s.track_node_index.size());
    for (size_t i = 0; i < n; ++i) {
        // `feed_flags` clears the flag of frozen tracks, so no job here writes over their rendered
        // asset.
        if (i >= s.instrument_feed.size() || !s.instrument_feed[i] || i >= mb.buffer_a.size()) continue;
        auto& buf = mb.buffer_a[i];
        // Two values per frame, cut to the buffer: 512 frames ask for 1,024 values, but a buffer
        // of 800 gives 800.
        size_t len = std::min(buf.size(), 2 * frames);
        pool::RtJob job;
        job.buffer = std::span<float>(buf.data(), len);
        job.events = mb.events[i];
        job.param_changes = mb.params[i];
        job.expressions = mb.expressions[i];
        job.modulated = mb.modulated[i];
        if (i < mb.controllers.size()) job.controllers = mb.controllers[i];
        job.node_index = s.track_node_index[i];
        jobs.push_back(job);
    }
    const float rate = static_cast<float>(s.sample_rate);
    if (s.pooled_render) return s.rt_pool->run_batch(jobs, rate, s.pool_wait_bound);
    return s.rt_pool->run_serial(jobs, rate);
}

}  // namespace plix::core
