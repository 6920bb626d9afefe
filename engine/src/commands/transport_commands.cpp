#include "commands/transport_commands.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace plix::commands {

namespace {

constexpr double tempo_epsilon = 1.1920929e-7;

// count x ratio, rounded toward zero and limited to the unsigned 64-bit range.
uint64_t rescale(uint64_t count, double ratio) {
    double v = static_cast<double>(count) * ratio;
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

uint64_t rescale_nonzero(uint64_t count, double ratio) { return count == 0 ? 0 : rescale(count, ratio); }

// The clip's positions at `next` BPM, worked out from where the current run of tempo changes
// found it (see model::TempoAnchor): one rounding from the original positions, however many
// changes the run holds.
void rescale_clip(model::ArrangementClip& clip, float old, float next) {
    using Fields = std::array<uint64_t, model::TempoAnchor::kFields>;
    const Fields now{clip.start_time.samples, clip.length.samples, clip.fade_in_samples, clip.fade_out_samples,
                     clip.loop_length};
    auto& cell = clip.tempo_anchor.anchor;
    if (!cell || cell->made != now || !(cell->bpm > 0.0)) cell = model::TempoAnchor{static_cast<double>(old), now, now};
    const double ratio = cell->bpm / static_cast<double>(next);
    const Fields& b = cell->base;
    const Fields made{rescale(b[0], ratio), rescale(b[1], ratio), rescale_nonzero(b[2], ratio),
                      rescale_nonzero(b[3], ratio), rescale_nonzero(b[4], ratio)};
    cell->made = made;
    clip.start_time.samples = made[0];
    clip.length.samples = made[1];
    clip.fade_in_samples = made[2];
    clip.fade_out_samples = made[3];
    clip.loop_length = made[4];
}

void clear_active_notes(EngineContext& ctx) {
    for (auto& list : ctx.active_notes) list.clear();
}

}  // namespace

void handle(EngineContext& ctx, cmd::Play&) { ctx.cells().playing.store(true, std::memory_order_relaxed); }

void handle(EngineContext& ctx, cmd::Pause&) {
    ctx.cells().playing.store(false, std::memory_order_relaxed);
    clear_active_notes(ctx);
}

void handle(EngineContext& ctx, cmd::Stop&) {
    ctx.cells().playing.store(false, std::memory_order_relaxed);
    ctx.cells().sample_position.store(0, std::memory_order_relaxed);
    ctx.transport.word = 0;
    ctx.transport.session_word = 0;
    auto& positions = ctx.session_position;
    for (size_t i = 0; i < ctx.project.tracks.size(); ++i) {
        auto& t = ctx.project.tracks[i];
        t.clip_chain.restart();
        t.queued_stop = false;
        if (i < positions.size()) positions[i] = 0.0;
    }
    ctx.project.scene_chain.restart();
    clear_active_notes(ctx);
}

void handle(EngineContext& ctx, cmd::SetMasterVolume& c) {
    ctx.cells().master_volume.store(c.volume, std::memory_order_relaxed);
}

void handle(EngineContext& ctx, cmd::SetBpm& c) {
    const float next = c.bpm;
    // A tempo of zero, below zero or not a number would divide the timeline by nothing.
    if (!std::isfinite(next) || next <= 0.0f) return;
    const float old = ctx.transport.bpm;
    const double diff = std::fabs(static_cast<double>(old) - static_cast<double>(next));
    if (old > 0.0f && diff >= tempo_epsilon) {
        const double ratio = static_cast<double>(old) / static_cast<double>(next);
        for (auto& track : ctx.project.tracks)
            for (auto& clip : track.arrangement.clips) rescale_clip(clip, old, next);
        if (diff > tempo_epsilon) {
            auto& pos = ctx.cells().sample_position;
            pos.store(rescale(pos.load(std::memory_order_relaxed), ratio), std::memory_order_relaxed);
        }
    }
    ctx.transport.bpm = next;
    // Split and stretch read the project's tempo: it follows the transport.
    ctx.project.bpm = next;
}

void handle(EngineContext& ctx, cmd::SetTimeSignature& c) {
    // Beats per bar divide by the denominator; a zero on either side keeps the signature in force.
    if (c.numerator == 0 || c.denominator == 0) return;
    ctx.project.time_signature.numerator = c.numerator;
    ctx.project.time_signature.denominator = c.denominator;
}

void handle(EngineContext& ctx, cmd::SetScene& c) {
    auto& scenes = ctx.project.scenes;
    if (c.scene >= core::max_command_slots) return;
    if (c.scene >= scenes.size()) scenes.resize(c.scene + 1);
    scenes[c.scene].name = std::move(c.name);
    scenes[c.scene].color = c.color;
}

void handle(EngineContext& ctx, cmd::SetPlayheadPosition& c) {
    ctx.cells().sample_position.store(c.position, std::memory_order_relaxed);
    ctx.transport.word = 0;
    ctx.transport.session_word = 0;
}

// The reference track reaches the audio thread through the shared reference player; these two
// are taken from the channel and released without effect.
void handle(EngineContext&, cmd::LoadReference&) {}
void handle(EngineContext&, cmd::SetReferenceLoudnessMatch&) {}

}  // namespace plix::commands
