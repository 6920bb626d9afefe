#pragma once
// Work tables the render cycle and the offline renderer need, allocated before the first buffer
// with their final capacities: 16 warp slots, one clip voice state per track (8 voices each) and
// the event buffer. The clip renderers give the fields their meaning; here only their shape and
// starting values are fixed.

#include "base/random.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plix::core {

inline constexpr size_t warp_slot_count = 16;
inline constexpr size_t voices_per_track = 8;
inline constexpr size_t event_slot_count = 64;

// Settings handed to the platform time-stretcher when a warp slot or voice is built.
struct StretcherConfig {
    double transient_threshold = 0.012;
    double ratio = 1.0;
    uint32_t max_block = 4096;
    uint32_t hop = 1024;
    uint32_t channels = 2;
    uint32_t fft_order = 11;
    uint32_t overlap = 4;
    uint32_t lookahead_blocks = 2;
    double phase_lock = 0.6;
    uint32_t long_window = 0;   // 40 ms of the rate
    uint32_t short_window = 0;  // 15 ms of the rate
    uint32_t max_transients = 40;
    double min_gap_seconds = 0.03;
    double smoothing = 0.1;
    double max_ratio = 5.0;
    uint32_t sample_rate = 48000;

    static StretcherConfig for_rate(uint32_t sample_rate);
    // The voices' fixed configuration: 48 kHz, windows of 1,920 and 720 samples.
    static StretcherConfig for_voices();
};

// A time-stretcher instance; the stretch code supplies the implementation.
class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;
    virtual void reset() = 0;
};

// Builds a stretcher for a configuration. When none is installed, slots carry no stretcher.
using StretcherFactory = std::function<std::unique_ptr<TimeStretcher>(const StretcherConfig&)>;
StretcherFactory& stretcher_factory();

struct WarpSlot {
    std::unique_ptr<TimeStretcher> stretcher;
    std::vector<float> input;  // room for 4,096
    std::vector<float> work;   // room for 32,768
    uint64_t read_position = 0;
    uint64_t write_position = 0;
    uint32_t sample_rate = 0;
};

struct GrainRecord {
    float position = 0.0f;
    float gain = 1.0f;
    uint32_t age = 0;
    float increment = 1.0f / 128.0f;
    uint32_t direction = 1;
    bool active = false;
};

struct EnvelopeRecord {
    float attack = 48.0f;
    float level = 0.0f;
    float decay = 2400.0f;
    float release = 960.0f;
    uint32_t stage = 0;
    float sustain = 1.0f;
    float last_input = -2.0f;
    float last_output = -2.0f;
    bool gate = false;
};

struct ClipVoice {
    std::unique_ptr<TimeStretcher> stretcher;
    std::vector<float> input;    // room for 4,096
    std::vector<float> output;   // room for 4,096
    std::vector<float> work;     // room for 32,768
    std::vector<float> scratch;  // 4,096 samples
    std::array<GrainRecord, 64> grains{};
    std::array<EnvelopeRecord, 3> envelopes{};
    float pan_jitter = 0.0f;    // drawn from [-1, 1) at construction
    float pitch_jitter = 0.0f;  // drawn from [-1, 1) at construction
    float gain = 1.0f;
    float velocity_gain = 1.0f;
    uint64_t position = 0;
    uint64_t frames_played = 0;
    bool active = false;
};

struct TrackVoices {
    std::vector<ClipVoice> voices;  // 8
    bool active = false;
    void deactivate_all() {
        for (auto& v : voices) v.active = false;
        active = false;
    }
};

struct EventRecord {
    double time = 0.0;
    double gain = 1.0;
    uint32_t key = 0;
    bool on = false;
};

struct EventBuffer {
    std::vector<EventRecord> incoming;                 // room for 128
    std::vector<uint32_t> order;                       // room for 64
    std::vector<std::vector<EventRecord>> slots;       // 64 lists of 24 records
};

namespace engine {
std::vector<WarpSlot> alloc_warp_slots(uint32_t sample_rate);
TrackVoices alloc_track_voices(WyRand& rng);
EventBuffer alloc_event_buffer();
}  // namespace engine

}  // namespace plix::core
