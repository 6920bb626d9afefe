#pragma once
// Everything the audio thread owns. Assembled by `build_core`, moved into the per-buffer callback
// and released with it (after the back end has stopped calling it).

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

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plix::core {

struct AudioCallbackState {
    AudioCallbackState() = default;
    AudioCallbackState(const AudioCallbackState&) = delete;
    AudioCallbackState& operator=(const AudioCallbackState&) = delete;
    // Releases the members in the order the threads and channels need (the worker pool first).
    ~AudioCallbackState();

    // 1. carried block result
    std::optional<uint64_t> last_block;
    CaptureRequestA capture_a;
    // 2.
    commands::CommandLinks links;
    // 3.
    std::unique_ptr<MixStage> mix_bus;
    // 4.
    std::unique_ptr<pool::RtThreadPool> rt_pool;
    // 5.
    model::Project project;
    // 6.-8.
    std::vector<uint32_t> track_node_index;
    // Stopped with no tracks, nothing fading, waiting or held back, and both inbound channels
    // found empty: until a message arrives, the transport starts or a track appears, a buffer is
    // silence. Beside the track list, whose emptiness it rests on.
    bool settled_idle = false;
    // Settled as above with tracks: the mix's last buffer ran no instrument and no effect and put
    // out silence (`MixStage::at_rest`); until a message arrives or the transport starts, the
    // buffers after it are the same silence.
    bool settled_mix = false;
    // Raised by every command and asset result the buffer applies (`EngineContext::project_edits`).
    std::uint64_t project_edits = 0;
    std::vector<std::vector<ActiveNote>> active_notes;
    std::vector<std::vector<ActiveNote>> arrangement_active_notes;
    // 9.
    MixerBuffers mixer_buffers;
    // 10.
    std::vector<std::vector<ParamChange>> param_change_log;
    // 11.
    std::vector<TrackVoices> sampler_voices;
    // 12.
    std::vector<WarpSlot> warp_slots;
    EventBuffer event_buffer;
    std::unique_ptr<SequencingStage> sequencing;
    // 13. per-track lists
    std::vector<float> arrangement_gain;
    std::vector<uint8_t> arrangement_audible;
    std::vector<uint8_t> session_audible;
    std::vector<uint8_t> instrument_feed;
    std::vector<uint8_t> step_gate;
    // Per track: the frames for which its instrument is still fed after a note reached it from
    // outside the clips that feed it (a controller, a preview, the launcher's last notes after
    // the switch to the timeline), so that the note and its release sound whatever plays.
    std::vector<uint64_t> played_ring_frames;
    std::vector<std::optional<uint64_t>> previous_active_clip;
    std::vector<double> session_position;  // the session renderer's position in the active clip
    std::vector<PreparedSamplers> prepared_samplers;  // per track, sized by the commands that add tracks
    // 14. shared cells
    std::shared_ptr<EngineShared> cells;
    // 15.
    Transport transport;
    // Where the transport of each buffer is published: the process's snapshot (null), or one of
    // the engine's own when it runs ahead of another engine's mix and must not move that one's.
    TransportSnapshot* own_transport = nullptr;
    // 16.
    commands::SharedCaptureBuffer capture_buffer_a;
    CaptureRequestB capture_b;
    // 17. device facts
    uint64_t channels = 2;
    size_t buffer_length = 1024;  // 2 x buffer size
    uint32_t sample_rate = 48000;
    // 18. carried gates
    uint32_t stop_countdown = 0;
    float stop_gate = 0.0f;
    float arrangement_fade = 0.0f;
    bool was_playing = false;

    // Rendering of the instruments: on the worker pool, or one after another on the audio thread.
    bool pooled_render = true;
    std::chrono::nanoseconds pool_wait_bound{std::chrono::milliseconds(10)};
    WyRand rng{0x853c49e6748fea9bull};
    std::array<uint8_t, max_command_tracks> effective_mute{};
    std::array<uint8_t, max_command_tracks> effective_solo{};
};

}  // namespace plix::core
