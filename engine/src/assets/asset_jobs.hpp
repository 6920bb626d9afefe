#pragma once
// Time-stretch and pitch-shift jobs of the background asset worker, and the stretchers it keeps.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "model/sampler.hpp"
#include "assets/stretch_stream.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace plix::assets {

// `stretchers`: the engine's sequencer asks for the time-stretch streams and the samplers an edit
// made it need.
enum class AssetJobKind : uint8_t { stretch = 0, pitch = 1, warp_markers = 2, stretchers = 3 };

// The part of a request that the worker computes from (the request also carries its reply end).
struct AssetJob {
    AssetJobKind kind = AssetJobKind::stretch;
    bool variant = false;  // pitch jobs only: the alternative pitch-shift settings
    float value = 0.0f;    // stretch ratio, semitones, or the transient sensitivity
    uint64_t track = 0;
    uint64_t clip = 0;
    uint32_t source_id = 0;
    float bpm = 0.0f;  // warp markers only: the clip's tempo
    // Stretchers only: how many streams for clip voices and for the sampler pool, at what rate,
    // and how many built-in samplers for tracks.
    uint32_t clip_streams = 0;
    uint32_t sampler_streams = 0;
    uint32_t samplers = 0;
    uint32_t sample_rate = 0;
};

struct AssetJobResult {
    uint8_t kind = 0;  // an AssetJobKind
    bool variant = false;
    float value = 0.0f;
    uint64_t track = 0;
    uint64_t clip = 0;
    uint32_t asset_id = 0;
    std::vector<model::WarpMarker> markers;          // warp-marker results only
    std::vector<model::WarpMarker> session_markers;  // a second copy for the clip's session clip
    std::unique_ptr<sampler::StretchDelivery> stretchers;  // stretcher results only
};

struct AssetJobReply {
    uint64_t track = 0;
    uint64_t clip = 0;
    uint32_t asset_id = 0;
};

// Whole-sample stretchers built once for the engine rate, so a job does not pay for building
// them; a source at another rate gets stretchers built for that job.
class AssetStretcher {
public:
    explicit AssetStretcher(uint32_t engine_rate);
    ~AssetStretcher();
    AssetStretcher(const AssetStretcher&) = delete;
    AssetStretcher& operator=(const AssetStretcher&) = delete;

    // Interleaved stereo in and out; the output has about ratio times as many frames.
    Result<std::vector<float>> stretch(std::span<const float> stereo, uint32_t rate, double ratio);
    // Same length, pitch multiplied by 2^(semitones / 12).
    Result<std::vector<float>> pitch(std::span<const float> stereo, uint32_t rate, double semitones, bool variant);

private:
    using Stretcher = RubberBand::RubberBandStretcher;
    Stretcher& get(int which, uint32_t rate, std::unique_ptr<Stretcher>& temporary);
    Result<std::vector<float>> run(Stretcher& s, std::span<const float> stereo);

    uint32_t engine_rate_;
    std::unique_ptr<Stretcher> prepared_[3];  // stretch, pitch, pitch variant
};

// Runs one job: a cache hit answers at once; otherwise the source is processed, inserted as a new
// asset with its cache entry and published. The pool's writer lock is held only for the insertion,
// not while processing. On failure nothing is published.
Result<AssetJobResult> run_asset_job(const AssetJob& job, SharedAudioPool& pool, AssetStretcher& stretcher);

}  // namespace plix::assets
