#pragma once
// The session sampler pass: what a sampled session clip needs of the track's sampler engine, and
// the pass that keeps the engine in step with the clip, lends it the parameter modulation of the
// buffer, starts samples that play by themselves and renders it.

#include "engine_base/block_events.hpp"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::model {
struct Clip;
struct SamplerData;
struct Track;
}  // namespace plix::model

namespace plix::sequencing {

// The per-track sampler engines as the session renderer drives them. Implemented by the sampler
// code; every call runs on the audio thread and must not allocate.
class SessionSampler {
public:
    virtual ~SessionSampler() = default;
    // Brings the track's instance in line with `settings` at `sample_rate` (creating it when the
    // list is short is done ahead of time by the owner).
    virtual void sync(size_t track, const model::SamplerData& settings, float sample_rate) = 0;
    virtual bool voice_sounding(size_t track) const = 0;
    virtual void note_on(size_t track, uint8_t key, uint8_t velocity) = 0;
    // Renders the track's sampler with the (sorted) events into the interleaved stereo buffer.
    virtual void process(size_t track, std::span<const core::BlockEvent> events, std::span<float> buffer,
                         size_t frames) = 0;
    // Whether the track has an instance, and its play position.
    virtual bool has_instance(size_t track) const = 0;
    virtual uint64_t position(size_t track) const = 0;
    // The track's parameter values (the values the modulation offsets are added to).
    virtual float param(size_t track, uint32_t id) const = 0;
    virtual void set_param(size_t track, uint32_t id, float value) = 0;
    // The buffer's modulation offsets (id, offset) for the track's sampler, when the renderer's
    // input brings none of its own.
    virtual std::span<const core::ModulatedParam> offsets(size_t /*track*/) const { return {}; }
};

// At most this many modulated parameters are lent to one buffer's sampler render.
inline constexpr size_t sampler_modulation_limit = 40;

struct SamplerPassArgs {
    size_t track = 0;
    const model::Clip& clip;
    const model::Track& track_record;
    SessionSampler& sampler;
    float sample_rate = 48000.0f;
    std::vector<core::BlockEvent>* events = nullptr;
    std::span<float> buffer;
    size_t frames = 0;
    std::span<const core::ModulatedParam> offsets;       // (id, offset) pairs
    std::span<std::atomic<uint64_t>> position_cells;     // one per track, the first 32
};

void run_sampler(const SamplerPassArgs& a);

}  // namespace plix::sequencing
