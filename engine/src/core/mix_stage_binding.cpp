// How the engine core's audio-thread state feeds the mix bus each buffer: the mix bus sees only
// its own inputs, gathered here from the state that the core owns.
#include "core/callback_state.hpp"
#include "engine_base/engine_shared.hpp"
#include "mixbus/mix_bus.hpp"

namespace plix::mixbus {

void MixBus::update_modulation(core::MixContext& ctx) {
    auto& s = ctx.state;
    // Without shared cells the tables are null and the position is 0; `process` below has no such
    // fallback and needs the cells.
    core::ModulatorValueTable* values = s.cells ? &s.cells->modulator_values : nullptr;
    core::ModulatorTrailTable* trails = s.cells ? &s.cells->modulator_trails : nullptr;
    const std::uint64_t position = s.cells ? s.cells->sample_position.load(std::memory_order_relaxed) : 0;
    update_modulation(s.mixer_buffers, values, trails, s.project, ctx.track_count, s.sample_rate, ctx.tempo, position,
                      s.transport.bpm);
}

void MixBus::process(core::MixContext& ctx) {
    auto& s = ctx.state;
    auto& cells = *s.cells;
    std::uint64_t position = cells.sample_position.load(std::memory_order_relaxed);

    ExportCaptureRequest exporting;
    if (s.capture_buffer_a) {
        exporting.buffer = s.capture_buffer_a.get();
        // The range is set only for an active capture; a buffer without one is still passed on,
        // with its range left at the default.
        if (s.capture_a.active) exporting.range = CaptureRange{export_start, s.capture_a.end};
    }
    TrackCaptureRequest capturing;
    if (s.capture_b.buffer) {
        capturing.buffer = s.capture_b.buffer.get();
        capturing.track = static_cast<std::size_t>(track_capture_index);
        capturing.end = s.capture_b.end;
    }

    // The two capture requests are locals of this call, passed by address or as null when they
    // have no buffer, so nothing may keep `in` after `render` returns. `publish_transport` has
    // already run for this buffer, so the snapshot read here is current.
    MixInputs in{s.mixer_buffers,
                 s.project,
                 s.rt_pool.get(),
                 std::span<const std::uint32_t>(s.track_node_index),
                 std::span<const std::uint8_t>(s.instrument_feed),
                 *meters,
                 *spectrum_taps,
                 &cells.modulator_values,
                 &cells.modulator_trails,
                 exporting.buffer ? &exporting : nullptr,
                 capturing.buffer ? &capturing : nullptr,
                 s.project.loop_region,
                 ctx.playing,
                 cells.record_pending.load(std::memory_order_relaxed) || cells.recording.load(std::memory_order_relaxed),
                 ctx.arrangement_audible,
                 position,
                 cells.master_volume.load(std::memory_order_relaxed),
                 s.sample_rate,
                 ctx.frames,
                 ctx.channels,
                 ctx.track_count,
                 ctx.tempo,
                 MixTransport::from_snapshot(s.own_transport ? *s.own_transport : core::transport_snapshot()),
                 ctx.output};
    // The project's base tempo, beside `ctx.tempo`, which is the tempo at this beat: with a base
    // of 120 and a map that says 140 here, the mix gets both.
    in.map_tempo = s.transport.bpm;
    if (s.sequencing) in.arrangement = &s.sequencing->automation();
    in.pool_bound = s.pool_wait_bound;
    in.serial_instruments = !s.pooled_render;
    render(in);
    // `capture_ends` runs next and adds this to the end: an end of 48,000 with a latency of 256
    // keeps the capture open until the position reaches 48,256.
    if (s.capture_a.active && export_latency) s.capture_a.latency = *export_latency;
    // Stopped and not recording, the timeline position is not written back, so it stays where it
    // was.
    if (ctx.playing || in.recording) cells.sample_position.store(position, std::memory_order_relaxed);
}

}  // namespace plix::mixbus
