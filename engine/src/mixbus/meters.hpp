#pragma once
// The meter table shared with the user interface, and the block measurements that fill it.
// Every member is one word written by the audio thread and read by the interface without locks;
// a reader may see a record that is partly from the previous buffer.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine_base/transport.hpp"

namespace plix::mixbus {

// Level meters for every track the engine can hold; loudness (a meter thread's work per track)
// for the first tracks only.
inline constexpr std::size_t kMeteredTracks = core::published_tracks;
inline constexpr std::size_t kLoudnessTracks = 32;

struct TrackMeterRecord {
    std::atomic<float> peak_left{0.0f};
    std::atomic<float> peak_right{0.0f};
    std::atomic<float> rms_left{0.0f};
    std::atomic<float> rms_right{0.0f};
    std::atomic<float> momentary{-std::numeric_limits<float>::infinity()};
    std::atomic<float> short_term{-std::numeric_limits<float>::infinity()};
    std::atomic<float> integrated{-std::numeric_limits<float>::infinity()};
    std::atomic<float> true_peak_left{0.0f};
    std::atomic<float> true_peak_right{0.0f};
};

struct MasterMeters : TrackMeterRecord {
    std::atomic<float> correlation{1.0f};
    std::atomic<float> loudness_range{std::numeric_limits<float>::quiet_NaN()};
};

struct MeterTable {
    std::array<TrackMeterRecord, kMeteredTracks> tracks;
    MasterMeters master;
};

struct BlockLevels {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    float rms_left = 0.0f;
    float rms_right = 0.0f;
};

// Peak (NaN ignored) and RMS per channel of an interleaved stereo block.
BlockLevels measure_block(const float* stereo, std::size_t frames);

// Accumulates levels value by value, for loops that already walk the block (the master sum).
struct LevelAccumulator {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    double sum_left = 0.0;
    double sum_right = 0.0;

    void add(float l, float r) {
        const float al = l < 0 ? -l : l;
        const float ar = r < 0 ? -r : r;
        if (al > peak_left) peak_left = al;  // NaN compares false and is ignored
        if (ar > peak_right) peak_right = ar;
        if (l == l) sum_left += static_cast<double>(l) * l;
        if (r == r) sum_right += static_cast<double>(r) * r;
    }
    // add() for every frame of the interleaved block scaled by the two gains, each scaled value
    // also added into `sum_into` when that is given. The sums keep the frame order of add(), so
    // the figures are the same to the bit; only the work is done two frames at a time.
    void add_block(const float* stereo, std::size_t frames, float gain_left = 1.0f, float gain_right = 1.0f,
                   float* sum_into = nullptr);
    BlockLevels finish(std::size_t frames) const;
};

void store_levels(TrackMeterRecord& record, const BlockLevels& levels);

// One correlation step of the master: 1.0 for silence (stored directly), otherwise the block's
// correlation smoothed with a 0.3 s time constant into `previous`.
float correlation_step(const float* stereo, std::size_t frames, std::uint32_t sample_rate, float previous);

}  // namespace plix::mixbus
