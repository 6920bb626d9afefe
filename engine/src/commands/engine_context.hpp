#pragma once
// What one command-processor call works on: references into the audio-thread state.

#include "core/callback_state.hpp"

namespace plix::commands {

struct EngineContext {
    core::AudioCallbackState& state;  // the recording and export members and everything below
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
};

// Removes `key` from the track's active notes and queues a note-off for the track, so that the
// render cycle of the same buffer silences it.
void queue_note_off(EngineContext& ctx, uint64_t track, uint8_t key);

// Sends an instrument that leaves the engine to the garbage-collection thread (destroyed here
// only when that thread is gone).
void retire_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node);

}  // namespace plix::commands
