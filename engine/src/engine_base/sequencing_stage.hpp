#pragma once
// What the render cycle needs of the transport and sequencing code: the arrangement and
// session renderers, audio clip playback and the built-in samplers of the tracks. The render
// cycle calls every step once per buffer in its fixed order; an implementation provides them all.

#include "engine_base/block_events.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plix::mixbus {
class ArrangementAutomation;
}
namespace plix::sampler {
struct SamplerInstance;
struct StretchDelivery;
}
namespace plix::model {
struct Project;
}

namespace plix::core {

struct AudioCallbackState;

struct SequencingBlock {
    AudioCallbackState& state;
    size_t frames = 0;
    size_t track_count = 0;
    float sample_rate = 48000.0f;
    float tempo = 120.0f;   // at the buffer start, through the tempo map
    uint64_t position = 0;  // timeline sample of the buffer start
    double beat = 0.0;      // the beat of `position`, through the tempo map
    bool playing = false;
    // The engine's count of applied edits: unchanged, the project is as the last buffer saw it.
    uint64_t project_edits = 0;
};

// Time-stretch streams: for the clip voices of warped arrangement clips, and for the pool the
// sampler voices borrow from.
struct StretchCounts {
    size_t clip = 0;
    size_t sampler = 0;
};

// What a sequencing stage that makes its samplers and streams as the project needs them holds,
// read by the commands' senders so that they bring only what it lacks. The stage raises the
// counts (on the audio thread) as it takes what came or orders more, and lowers them only for an
// order that could not be sent, until it is sent again: a sender that reads a stale count brings
// too much, or what the stage orders for itself anyway.
struct SequencingSupply {
    // Built-in samplers held or ordered, and of those the ones no track plays (the tracks that
    // play a sampler have one each, the others none).
    std::atomic<size_t> samplers{0};
    std::atomic<size_t> spare_samplers{0};
    std::atomic<size_t> clip_streams{0};
    std::atomic<size_t> sampler_streams{0};
    StretchCounts limit;  // fixed when the stage is made
};

class SequencingStage {
public:
    virtual ~SequencingStage() = default;
    // Every buffer, first: takes the block's song clock and clears the per-block lists.
    virtual void begin_block(SequencingBlock&) = 0;
    // Transport start and stop: every sampler voice and clip voice falls silent.
    virtual void reset_playback() = 0;
    // Releases of sample triggers whose hold ends in this block.
    virtual void release_held_samples(SequencingBlock&) = 0;
    // Audio clips, arrangement MIDI clips, sampler-track triggers and clip automation.
    virtual void render_arrangement(SequencingBlock&) = 0;
    // The built-in samplers of arrangement tracks: settings sync, then the block into the track's
    // main buffer.
    virtual void render_samplers(SequencingBlock&) = 0;
    // Session launches due in this block.
    virtual void launch_session(SequencingBlock&) = 0;
    // Session clips: playing clips, their audio and samplers, chain playback.
    virtual void render_session(SequencingBlock&) = 0;
    // Sets step_gate for tracks with MIDI material of the arrangement under the block.
    virtual void mark_midi_tracks(SequencingBlock&) = 0;
    // Volume, pan and trim automation that the mix bus applies to each track's audio.
    virtual mixbus::ArrangementAutomation& automation() = 0;
    // A track's sampler play position (published to clip_progress) and whether it still sounds.
    virtual uint64_t sampler_position(size_t track) const = 0;
    virtual bool sampler_active(size_t track) const = 0;
    // A clip launched at once by a command (outside any buffer render) plays from its start at
    // `beat`, the transport beat of the playhead.
    virtual void set_clip_start_beat(size_t /*track*/, double /*beat*/) {}
    // Takes built-in samplers made off the audio thread from `spare` until there is one for each
    // of `count` tracks (within the room reserved for the track limit); the rest stay in `spare`.
    // A stage that makes them as the project needs them keeps what it has room for, for the
    // tracks that come to play one (see place_samplers).
    virtual void take_samplers(std::vector<std::unique_ptr<sampler::SamplerInstance>>& /*spare*/,
                               size_t /*count*/) {}
    // A stage that makes its samplers and time-stretch streams as the project comes to need them
    // shares what it holds; null: everything was made with the stage.
    virtual std::shared_ptr<const SequencingSupply> supply() const { return nullptr; }
    // Audio thread: takes the streams it has room for out of `delivery`, allocating nothing;
    // `ordered` when the delivery answers its order (else a command brought it).
    virtual void take_stretchers(sampler::StretchDelivery& /*delivery*/, bool /*ordered*/) {}
    // Audio thread: the streams `project` needs beyond those held or ordered, now counted as
    // ordered (none for a stage that made them all with it). Looks at the project only when it
    // `changed` or an order waits to be sent again.
    virtual StretchCounts order_stretchers(const model::Project& /*project*/, bool /*changed*/) { return {}; }
    // An order that could not be sent: its streams are no longer counted as coming.
    virtual void order_refused(StretchCounts /*order*/) {}
    // Audio thread, for a stage that makes its samplers as the project needs them: every track of
    // `project` that plays a sampler gets one of those held, and a track that plays none gives
    // its own back. Returns how many it lacks, now counted as ordered; they arrive with a
    // delivery of streams. Looks at the project only when it `changed` or an order waits to be
    // sent again.
    virtual size_t place_samplers(const model::Project& /*project*/, bool /*changed*/) { return 0; }
    virtual void samplers_refused(size_t /*count*/) {}
};

}  // namespace plix::core
