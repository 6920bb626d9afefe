#pragma once
// What the render cycle needs of the transport and sequencing subsystem: the arrangement and
// session renderers, warped audio clips and the built-in sampler engines. Without one installed
// those steps render nothing.

#include "core/block_events.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plix::model {
struct SamplerData;
}

namespace plix::core {

struct AudioCallbackState;
struct TrackVoices;

struct SequencingBlock {
    AudioCallbackState& state;
    size_t frames = 0;
    size_t track_count = 0;
    float sample_rate = 48000.0f;
    float tempo = 120.0f;
    uint64_t position = 0;
    double beat = 0.0;
};

class SequencingStage {
public:
    virtual ~SequencingStage() = default;
    // Arrangement note-offs due in this block (arrangement active notes).
    virtual void render_arrangement_note_offs(SequencingBlock&) {}
    // Warped clips, arrangement MIDI clips, arrangement notes and clip automation, in this order.
    virtual void render_arrangement(SequencingBlock&) {}
    // Session clips: launches, playing clips, chain playback.
    virtual void render_session(SequencingBlock&) {}
    // Sets step_gate for tracks with an unmuted step-sequenced arrangement clip in the block.
    virtual void gate_steps(SequencingBlock&) {}
    // Brings a sampler engine in line with its settings before it renders.
    virtual void apply_launches(TrackVoices&, const model::SamplerData&, float /*sample_rate*/) {}
    // Renders a track's sampler engine into its first buffer.
    virtual void render_audio_clip(TrackVoices&, std::span<float> /*buffer*/, size_t /*frames*/,
                                   std::span<const BlockEvent> /*events*/) {}
    // The engine's play position, published to clip_progress.
    virtual uint64_t sampler_position(const TrackVoices&) const { return 0; }
    // Whether a voice still sounds (renders without events).
    virtual bool sampler_active(const TrackVoices&) const { return false; }
};

}  // namespace plix::core
