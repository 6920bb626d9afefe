/*
 * Gathers the audio thread's state into the one context that command handlers work on, built anew
 * by `run_commands` for each buffer it processes. The worker pool is dereferenced here, so it must
 * exist before the first command runs.
 */
#include "commands/engine_context.hpp"
#include "core/callback_state.hpp"

namespace plix::commands {

EngineContext EngineContext::of(core::AudioCallbackState& s) {
    // The mix stage goes in twice, as a plain pointer and as its owner: a handler that replaces
    // the owner leaves the pointer on the old stage.
    return EngineContext{s.links,
                         s.project,
                         *s.rt_pool,
                         s.transport,
                         s.track_node_index,
                         s.param_change_log,
                         static_cast<float>(s.sample_rate),
                         s.active_notes,
                         s.mixer_buffers,
                         s.mix_bus.get(),
                         s.sampler_voices,
                         s.arrangement_fade,
                         s.mix_bus,
                         s.sequencing.get(),
                         s.session_position,
                         s.capture_a,
                         s.capture_buffer_a,
                         s.capture_b,
                         s.rng,
                         s.prepared_samplers,
                         s.own_transport,
                         &s.project_edits};
}

}  // namespace plix::commands
