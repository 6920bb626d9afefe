#pragma once
// The clip launcher's player, run once per buffer on the audio thread: turns the transport's
// beat into launches at their quantisation points, runs the scene chain, the clip chains and the
// follow actions, renders every track's playing clip into its events (and, for drum-lane tracks,
// its audio) and publishes the positions the user interface shows.

#include "base/random.hpp"
#include "engine_base/block_events.hpp"
#include "model/chains.hpp"
#include "model/timing.hpp"
#include "sequencing/session/drum_lanes.hpp"
#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"
#include "sequencing/session/session_feedback.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::assets {
struct AudioPool;
}
namespace plix::core {
struct SequencingBlock;
}
namespace plix::model {
struct Track;
class CcEventList;
}  // namespace plix::model

namespace plix::sequencing {

class SessionSampler;

// A step clip whose pattern the auto-randomizer changed in this buffer.
struct RandomizedClip {
    size_t track = 0;
    size_t slot = 0;
    bool operator==(const RandomizedClip&) const = default;
};

// The per-track lists the renderer writes, indexed by track. A track a span does not reach is
// not written there.
struct SessionOutputs {
    std::span<std::vector<core::BlockEvent>> events;
    std::span<std::vector<float>> audio;  // interleaved stereo, at least 2 x frames values
    std::span<std::vector<core::NoteExpressionEvent>> expressions;
    std::span<std::vector<core::ParamChange>> params;
    std::span<model::CcEventList> cc;
    std::span<std::vector<core::ActiveNote>> held_notes;
    std::span<double> clip_positions;  // each playing clip's position (beats) at the buffer start
    // Audio that sounds beside the track's instrument (a drum machine's pad samples): the mix adds
    // it after the instrument, which may write its whole buffer. A track it does not reach takes
    // that audio in `audio`.
    std::span<std::vector<float>> side_audio;
    std::span<std::uint8_t> side_used;  // set for each track given side audio this buffer
};

// Everything one call works on.
struct SessionInput {
    std::vector<model::Track>& tracks;       // launch state read and written
    model::SceneChain& scene_chain;           // read and written
    const model::GrooveTemplate& groove;
    size_t track_limit = 0;                   // tracks at or beyond it are neither launched nor rendered
    float sample_rate = 48000.0f;
    float tempo = 120.0f;
    double beat = 0.0;                        // transport beat of the buffer's first frame
    size_t frames = 0;
    std::span<const uint8_t> session_flags{};  // per track; beyond the list's end counts as true
    SessionOutputs out;
    WyRand& rng;                              // the audio thread's generator
    uint32_t* step_display = nullptr;         // receives the sixteenth step, modulo step_count
    uint32_t step_count = 16;
    SessionSampler* sampler = nullptr;        // the session sampler pass; none: sampled clips only play notes
    const assets::AudioPool* pool = nullptr;  // drum-lane samples
    std::span<const std::vector<core::ModulatedParam>> param_offsets{};  // per track, (id, offset)
    std::span<std::atomic<uint64_t>> sampler_positions{};                 // per track, the first 32
    SessionFeedback* feedback = nullptr;
    bool randomize = true;  // false: the auto-randomizer waits (another thread reads the clips)
};

// What the engine's sequencing stage adds to its block for the session steps.
struct SessionLinks {
    SessionFeedback* feedback = nullptr;
    SessionSampler* sampler = nullptr;
    const assets::AudioPool* pool = nullptr;
    std::span<model::CcEventList> cc;
    uint32_t step_count = 16;
};

class SessionRenderer {
public:
    static constexpr size_t default_voices = 16;

    // Sizes the per-track state for `tracks` tracks (never grown on the audio thread) with
    // `voices` drum-lane voices each; the steps' draws are seeded from `seed` and each launch's beat.
    explicit SessionRenderer(size_t tracks = 256, size_t voices = default_voices, uint64_t seed = default_session_seed);

    // Off the audio thread: room for `tracks` tracks.
    void prepare(size_t tracks);

    // The engine's session step: reads the block and the state it refers to (tracks, scene
    // chain, groove, session flags, per-track lists, held notes, the thread's generator, the
    // step display word) and adds what the state does not hold from `links`.
    void render(core::SequencingBlock& block, const SessionLinks& links);
    // The same from explicit inputs (offline rendering, tests).
    void render(const SessionInput& in);

    // Transport beat at which track t's playing clip has its position 0.
    double clip_start_beat(size_t track) const;
    // For launches made outside a buffer render (an immediate launch command).
    void set_clip_start_beat(size_t track, double beat);

    // The step clips re-randomized in the last buffer.
    std::span<const RandomizedClip> randomized_clips() const { return randomized_; }

    std::span<const DrumLaneVoice> voices(size_t track) const;
    void set_jitter_seed(uint64_t seed) { jitter_seed_ = seed; }

private:
    struct TrackState {
        double clip_start_beat = 0.0;
        std::vector<DrumLaneVoice> voices;
    };
    struct Beats;

    void start_chains(const SessionInput& in, const Beats& b);
    void run_scene_chain(const SessionInput& in, const Beats& b);
    void move_launch_state(const SessionInput& in, const Beats& b);
    void playing_track(const SessionInput& in, const Beats& b, size_t t);
    void queued_on_stopped_track(const SessionInput& in, const Beats& b, size_t t);
    void chain_on_stopped_track(const SessionInput& in, const Beats& b, size_t t);
    void rerandomize(const SessionInput& in, const Beats& b);
    void render_tracks(const SessionInput& in, const Beats& b);
    void render_drum_lanes(const SessionInput& in, size_t t, const ClipWindow& w);
    void publish(const SessionInput& in);

    bool session_track(const SessionInput& in, size_t t) const;
    std::span<const uint64_t> non_empty_clips(const model::Track& track);
    void chain_launched(const SessionInput& in, size_t t, uint32_t position);

    std::vector<TrackState> tracks_;
    std::vector<uint64_t> candidates_;
    std::vector<RandomizedClip> randomized_;
    size_t voices_per_track_;
    uint64_t jitter_seed_;
    std::optional<double> last_end_;
};

}  // namespace plix::sequencing
