#pragma once
// What one command-processor call works on: references into the audio-thread state. The state
// itself belongs to the engine core, above the commands; the core makes the context from it.

#include "base/random.hpp"
#include "commands/command_links.hpp"
#include "engine_base/block_events.hpp"
#include "engine_base/capture_buffer.hpp"
#include "engine_base/mix_stage.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "engine_base/prepared_samplers.hpp"
#include "engine_base/sequencing_stage.hpp"
#include "engine_base/transport.hpp"
#include "engine_base/work_tables.hpp"
#include "model/project.hpp"
#include "pool/rt_thread_pool.hpp"

#include <memory>
#include <vector>

namespace plix::core {
struct AudioCallbackState;
}

namespace plix::commands {

struct EngineContext {
    CommandLinks& links;
    model::Project& project;
    pool::RtThreadPool& rt_pool;
    core::Transport& transport;
    std::vector<uint32_t>& track_node_index;
    std::vector<std::vector<core::ParamChange>>& param_change_log;
    float sample_rate;
    std::vector<std::vector<core::ActiveNote>>& active_notes;
    core::MixerBuffers& mixer_buffers;
    core::MixStage* mix_bus;
    std::vector<core::TrackVoices>& sampler_voices;
    float& arrangement_fade;
    // The recording, capture and sequencing members.
    std::unique_ptr<core::MixStage>& mix_bus_owner;
    core::SequencingStage* sequencing;
    std::vector<double>& session_position;
    core::CaptureRequestA& capture_a;
    commands::SharedCaptureBuffer& capture_buffer_a;
    core::CaptureRequestB& capture_b;
    WyRand& rng;
    // Per track: the prepared copies of its clips' sampler settings.
    std::vector<core::PreparedSamplers>& prepared_samplers;
    // The engine's own transport snapshot, when it publishes into one (null: the process's).
    core::TransportSnapshot* own_transport = nullptr;
    // Counts every applied command and asset result, so that work kept from a buffer before
    // (the clips under a stopped playhead) is known to be current.
    std::uint64_t* project_edits = nullptr;

    // Defined by the engine core, which owns the state.
    static EngineContext of(core::AudioCallbackState& s);

    core::EngineShared& cells() { return *links.cells; }
    // The track at `index`, or null when out of range.
    model::Track* track(uint64_t index) {
        return index < project.tracks.size() ? &project.tracks[index] : nullptr;
    }
    // The session clip at (track, slot), or null.
    model::Clip* clip(uint64_t track_index, uint64_t slot) {
        auto* t = track(track_index);
        return t && slot < t->clips.size() ? &t->clips[slot] : nullptr;
    }
    // The prepared sampler copies of track `index`, or null when the lists do not reach it.
    core::PreparedSamplers* prepared_samplers_of(uint64_t index) {
        return index < prepared_samplers.size() ? &prepared_samplers[index] : nullptr;
    }
};

// Removes `key` from the track's active notes and queues a note-off for the track, so that the
// render cycle of the same buffer silences it.
void queue_note_off(EngineContext& ctx, uint64_t track, uint8_t key);

// The prepared sampler lists reach `count` tracks (a new track's list is empty: lists of removed
// tracks are emptied when they leave).
void cover_prepared_samplers(EngineContext& ctx, size_t count);

// Sends an instrument that leaves the engine to the garbage-collection thread (destroyed here
// only when that thread is gone).
void retire_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node);

}  // namespace plix::commands
