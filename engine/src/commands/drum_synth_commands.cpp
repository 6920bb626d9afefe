#include "commands/drum_synth_commands.hpp"

#include "commands/engine_command.hpp"
#include "commands/handler_support.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

// Handed over whole; without an instrument the command (and a reply sender in it, which the
// asker then sees closed once the collector drops it) leaves with the spent message. What the
// instrument swapped into the command, and the copies its replies are completed with, leave the
// audio thread with the spent messages.
template <class C>
void forward(EngineContext& ctx, C& c) {
    if (auto* instrument = track_instrument(ctx, c.track)) {
        EngineCommand whole(std::move(c));
        instrument->handle_command(std::move(whole));
        if (auto* spent = ctx.links.spent.get()) spent->retire(std::move(whole));
    }
}

}  // namespace

double drum_pattern_length_beats(const zirkan::Pattern& pattern) noexcept {
    double beats = 0.0;
    for (const auto& ch : pattern.channels) {
        if (ch.length == 0) continue;
        const double per_beat = zirkan::steps_per_beat(ch.step_rate);
        if (per_beat > 0.0) beats = std::max(beats, static_cast<double>(ch.length) / per_beat);
    }
    return std::max(beats, 0.25);
}

cmd::SetDrumSynthPattern prepare_drum_pattern(zirkan::Pattern pattern, uint64_t track) {
    cmd::SetDrumSynthPattern c{std::make_shared<const zirkan::Pattern>(std::move(pattern)), track, std::nullopt};
    c.encoded = zirkan::encode_zirka_pattern(*c.pattern);
    return c;
}

void handle(EngineContext& ctx, cmd::SetDrumSynthPattern& c) {
    if (!c.pattern) return;
    if (auto* t = ctx.track(c.track); t && t->active_clip_index && *t->active_clip_index < t->clips.size()) {
        auto& clip = t->clips[*t->active_clip_index];
        clip.length = drum_pattern_length_beats(*c.pattern);
        if (c.encoded) {
            if (clip.zirka_pattern_bytes) exchange_into(*clip.zirka_pattern_bytes, *c.encoded);
            else clip.zirka_pattern_bytes = std::move(c.encoded);
        }
    }
    forward(ctx, c);
}

void handle(EngineContext& ctx, cmd::SelectDrumSynthPatchSet& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::RandomizeDrumSynthChannel& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::SetDrumSynthFillMode& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::GetDrumSynthPattern& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::PlayDrumSynthSlotPattern& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::GetDrumSynthSlotPatterns& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::SetDrumSynthChannelMute& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::SetDrumSynthChannelSolo& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::GetDrumSynthPreset& c) { forward(ctx, c); }
void handle(EngineContext& ctx, cmd::LoadDrumSynthPreset& c) { forward(ctx, c); }

}  // namespace plix::commands
