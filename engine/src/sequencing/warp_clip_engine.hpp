#pragma once
// Audio clips of the arrangement: plain and looped clips by variable-speed reading, warped clips
// through time-stretcher voices built off the audio thread (before the first buffer, or as the
// project comes to have warped clips), all with their fades and gain.

#include "engine_base/parallel_for.hpp"
#include "model/arrangement.hpp"
#include "assets/stretch_stream.hpp"
#include "sequencing/song_clock.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plix::assets {
class AudioPool;
struct AudioAsset;
}  // namespace plix::assets

namespace plix::core {
struct MixerBuffers;
class MixStage;
}

namespace plix::model {
struct Track;
}

namespace plix::sequencing {

class ClipsUnderBlock;

inline constexpr size_t warp_voice_count = 16;

struct WarpVoice {
    std::unique_ptr<sampler::StretchStream> stretcher;
    bool in_use = false;
    size_t track = 0, clip = 0;
    model::WarpMode mode = model::WarpMode::Complex;
    double pitch = 1.0, ratio = 1.0;
    uint64_t expected = 0;
    bool exhausted = false;
    bool flushed = false;
    uint64_t source = 0;
    std::array<float, 2 * sampler::stretch_block_frames> input{};
    std::vector<float> queue;  // interleaved output
    size_t read = 0;
    uint32_t fade_in = 0;
    uint64_t last_use = 0;
};

struct SourcePosition {
    uint64_t index0 = 0, index1 = 0;
    double fraction = 0.0;
    double position = 0.0;  // before the indices are limited to the audio
};

class WarpClipEngine {
public:
    WarpClipEngine() = default;
    // Builds the voices and the stretchers of the first `made` of them: off the audio thread.
    WarpClipEngine(uint32_t sample_rate, size_t voices) : WarpClipEngine(sample_rate, voices, voices) {}
    WarpClipEngine(uint32_t sample_rate, size_t voices, size_t made);
    // Audio thread: the next voices without a stretcher take the delivered streams at this rate
    // with their queues; what they swap out stays in the delivery. Allocates nothing.
    void take_streams(sampler::StretchDelivery& delivery);
    // Voices with a stretcher (the first ones); only they play warped clips.
    size_t ready_voices() const { return ready_; }

    struct Block {
        const std::vector<model::Track>& tracks;
        core::MixerBuffers& buffers;
        const assets::AudioPool* pool = nullptr;
        std::span<const float> levels;  // per track, the arrangement's share
        size_t track_count = 0;
        SongClock clock;
        const ClipsUnderBlock* under = nullptr;  // none: every clip is visited
        // The tracks it says render ahead are passed over: their clips play where they render.
        const core::MixStage* ahead = nullptr;
    };
    void render(Block& b);
    // One track's clips, on the calling thread, as `render` plays them: an engine of a track that
    // renders ahead of the mix, with voices of its own.
    void render_track_alone(Block& b, size_t track);
    // Tracks whose clips need no stretcher voice render side by side on `runner` (not owned;
    // null: all on the calling thread). Off the audio thread.
    void set_parallel(core::ParallelFor* runner);

    static SourcePosition source_position(std::span<const model::WarpMarker> markers, uint64_t frames, double x,
                                          uint64_t start, double samples_per_beat);
    static float fade_gain(const model::ArrangementClip& c, uint64_t q);

    std::span<const WarpVoice> voices() const { return voices_; }

private:
    void render_track(Block& b, size_t track);
    void render_clip(Block& b, size_t track, size_t index, const model::ArrangementClip& clip);
    void warped(Block& b, size_t track, size_t index, const model::ArrangementClip& clip, const assets::AudioAsset& a,
                uint64_t limit, double rho, uint64_t p0, size_t f0, size_t span, float gain, float* dst, size_t room);
    size_t feed(WarpVoice& v, std::span<const model::WarpMarker> markers, const assets::AudioAsset& a, uint64_t limit,
                double spb);

    std::vector<WarpVoice> voices_;
    size_t ready_ = 0;
    uint64_t calls_ = 0;
    uint32_t sample_rate_ = 0;
    core::ParallelFor* parallel_ = nullptr;
    std::vector<size_t> parallel_tracks_;
};

}  // namespace plix::sequencing
