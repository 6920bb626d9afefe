#pragma once
// The engine's store of decoded audio. A pool value is never changed once published: writers
// clone the current snapshot, change the clone and publish it whole (see shared_audio_pool.hpp).
// Cloning is cheap because sample buffers are shared between snapshots.

#include "base/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plix::assets {

using SampleBuffer = std::shared_ptr<const std::vector<float>>;

struct AudioAsset {
    uint32_t id = 0;
    std::string name;
    SampleBuffer samples;  // interleaved stereo, never null for a published asset
    double duration = 0.0;  // seconds
    uint64_t frames = 0;
    uint32_t sample_rate = 0;
    uint16_t channels = 2;
    std::optional<uint32_t> original_id;  // empty for every asset the pool itself makes
    bool loaded = true;
};

struct DecodedAudio {
    std::vector<float> samples;  // interleaved in the file's channel order
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
};

struct StretchKey {
    uint32_t source_id = 0;
    uint32_t ratio_milli = 0;
    bool operator==(const StretchKey&) const = default;
};

struct PitchKey {
    uint32_t source_id = 0;
    int32_t cents = 0;  // hundredths of a semitone
    bool operator==(const PitchKey&) const = default;
};

struct StretchKeyHash {
    size_t operator()(const StretchKey& k) const noexcept {
        return std::hash<uint64_t>{}((uint64_t{k.source_id} << 32) | k.ratio_milli);
    }
};
struct PitchKeyHash {
    size_t operator()(const PitchKey& k) const noexcept {
        return std::hash<uint64_t>{}((uint64_t{k.source_id} << 32) | static_cast<uint32_t>(k.cents));
    }
};

// Ratio x 1000 truncated, saturating (negative and not-a-number give 0).
uint32_t stretch_ratio_key(float ratio) noexcept;
// Semitones x 100 truncated, saturating (not-a-number gives 0).
int32_t pitch_shift_key(float semitones) noexcept;

struct AudioPool {
    std::unordered_map<uint32_t, AudioAsset> assets;
    std::unordered_map<std::string, uint32_t> path_cache;
    std::unordered_map<StretchKey, uint32_t, StretchKeyHash> stretch_cache;
    std::unordered_map<PitchKey, uint32_t, PitchKeyHash> pitch_cache;
    uint32_t next_id = 1;

    static AudioPool make_default() { return AudioPool{}; }

    const AudioAsset* find(uint32_t id) const noexcept {
        auto it = assets.find(id);
        return it == assets.end() ? nullptr : &it->second;
    }

    // Decodes, converts to stereo and resamples to `engine_rate`, then inserts the asset and
    // remembers the path. A path already loaded at this rate returns its id without decoding.
    Result<uint32_t> load_file(std::string_view path, uint32_t engine_rate);

    // Inserts samples held in memory (interleaved stereo) as a new asset. Logs the creation.
    uint32_t create_stereo_asset(std::vector<float> samples, std::string name, float sample_rate);

    // The insertion step of create_stereo_asset without its log line; used by the asset worker.
    uint32_t insert_stereo_asset(std::vector<float> samples, std::string name, uint32_t sample_rate);

    static Result<DecodedAudio> decode_file(std::string_view path);

    // One channel; ratio = source rate / target rate. The converter's start-up delay is removed
    // and the output has exactly round(input length / ratio) samples, so a looped asset keeps its
    // length in time and has no gap at the seam.
    static Result<std::vector<float>> resample_to_engine_rate(std::span<const float> samples, double ratio);
};

std::vector<float> to_stereo_interleaved(std::span<const float> samples, uint16_t channels);

// The RIFF WAV reader used when the general decoders produce nothing.
Result<DecodedAudio> read_wav_file(std::string_view path);

}  // namespace plix::assets
