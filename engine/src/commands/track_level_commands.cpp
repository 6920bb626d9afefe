#include "commands/track_level_commands.hpp"

#include "commands/engine_parts.hpp"
#include "sampler/sampler_params.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::SetTrackVolume& c) {
    if (auto* t = ctx.track(c.track)) t->volume = c.volume;
}

void handle(EngineContext& ctx, cmd::SetTrackPan& c) {
    if (auto* t = ctx.track(c.track)) t->pan = c.pan;
}

void handle(EngineContext& ctx, cmd::SetTrackMute& c) {
    if (auto* t = ctx.track(c.track)) t->mute = c.muted;
}

void handle(EngineContext& ctx, cmd::SetTrackDrumMode& c) {
    if (auto* t = ctx.track(c.track)) t->drum_mode = c.drum_mode;
}

void handle(EngineContext& ctx, cmd::SetInstrumentParam& c) {
    if (auto* node = instrument_of(ctx, c.track)) {
        node->set_param(c.param_id, c.value);
        if (c.track < ctx.param_change_log.size()) {
            auto& log = ctx.param_change_log[c.track];
            // A full log drops the record: it never grows on the audio thread.
            if (log.size() < log.capacity()) log.push_back({c.param_id, static_cast<double>(c.value), 0});
        }
    }
    auto* t = ctx.track(c.track);
    if (!t) return;
    t->parameters[c.param_id] = c.value;
    // The sampler engine plays the settings of Track.sampler (the render cycle hands them over),
    // so one store keeps the engine and the saved settings in step.
    if (t->sampler && has_sample(*t->sampler)) sampler_params::set_param(*t->sampler, c.param_id, c.value);
}

void handle(EngineContext& ctx, cmd::SimulateInstrumentCrash& c) {
    if (auto* node = instrument_of(ctx, c.track)) node->simulate_crash();
}

void handle(EngineContext& ctx, cmd::OpenInstrumentEditor& c) {
    if (auto* node = instrument_of(ctx, c.track)) node->open_editor();
}

}  // namespace plix::commands
