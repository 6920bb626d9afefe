#pragma once
// What the render cycle needs of the mix bus. The mix bus implements this interface; the render
// cycle and the command processor reach it only through it (command areas that own mix-bus
// commands cast to the concrete type).

#include "engine_base/block_events.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::model {
struct Track;
}

namespace plix::core {

struct AudioCallbackState;

// One call of the mix: everything is in the state; these are the values of this buffer.
struct MixContext {
    AudioCallbackState& state;
    std::span<float> output;  // frames x channels
    size_t frames = 0;
    size_t channels = 2;
    size_t track_count = 0;
    float sample_rate = 48000.0f;
    float tempo = 120.0f;
    double beat = 0.0;
    bool playing = false;
    bool arrangement_audible = false;  // any non-drum track plays the arrangement
};

class MixStage {
public:
    virtual ~MixStage() = default;

    // Makes every per-track list at least `count` long; lists never shrink.
    virtual void sync_tracks(size_t count) = 0;
    // One aux-input entry per track, resolved by track id.
    virtual void resolve_aux_inputs(const std::vector<model::Track>& tracks) = 0;
    // Clears the internal state of every effect of every track, return-bus and master chain.
    virtual void reset_effects() = 0;
    // Put an effect parameter to a value (stop edge: automation default values).
    virtual void set_track_fx_param(size_t track, size_t slot, size_t param, float value) = 0;
    virtual void set_master_fx_param(size_t slot, size_t param, float value) = 0;
    virtual void set_return_fx_param(size_t bus, size_t slot, size_t param, float value) = 0;
    // The modulation step, while playing.
    virtual void update_modulation(MixContext& ctx) = 0;
    // Renders tracks (instruments on the worker pool), returns and master into ctx.output and
    // advances the song position (with loop wrap).
    virtual void process(MixContext& ctx) = 0;
    // Modulation offsets prepared for a track's built-in sampler this buffer.
    virtual std::span<const ModulatedParam> sampler_offsets(size_t /*track*/) const { return {}; }
    // The same offsets step by step of the automation grid while the song plays: `count` steps,
    // the first `first` frames long and each later one a whole step (the last cut at the block's
    // end); step k's amount of offset i is `amounts[i * count + k]`. No steps: the offsets hold
    // for the whole buffer.
    struct SamplerSteps {
        std::span<const float> amounts;
        size_t count = 0;
        size_t first = 0;
    };
    virtual SamplerSteps sampler_offset_steps(size_t /*track*/) const { return {}; }
    // The last buffer ran nothing that moves on by itself with time (no instrument, effect,
    // modulator, analyser, reference or capture) and its mix was exact silence under the dither:
    // the buffers after it would be the same until a command, a note or the transport changes
    // something, and may be silence without the dither.
    virtual bool at_rest() const { return false; }
    // Track t's instrument renders this buffer on another thread, ahead of the mix (an offline
    // render in stretches): nothing else of the buffer may reach it.
    virtual bool renders_ahead(size_t /*track*/) const { return false; }
};

}  // namespace plix::core
