#pragma once
// Waveforms of audio clips drawn at any zoom from a pyramid of per-block minima and maxima.
// The pyramid of an asset is built once, on a worker thread of its own, so that a long file never
// holds up a frame: until it is ready the clip shows a flat line.

#include <imgui.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plix::view_state {

struct StereoPeak {
    float min_l = 0, max_l = 0, min_r = 0, max_r = 0;
};

struct PeakLevel {
    std::vector<StereoPeak> blocks;
    std::uint64_t block_size = 1;  // frames per block
    float peak_l = 0.0001f;        // largest absolute value seen, never below 0.0001
    float peak_r = 0.0001f;
};

// One block of both channels together: the mean of their minima and of their maxima.
struct MonoPeak {
    float min = 0, max = 0;
};

struct MonoPeaks {
    std::vector<MonoPeak> blocks;
    float peak = 0.0001f;  // the larger of the two channels' peaks
};

struct WaveformPeaks {
    std::vector<PeakLevel> levels;  // increasing block size
    // One column per point at the zoom they were computed for (`zoom_block_size` frames per point);
    // what an entry without levels draws.
    std::vector<MonoPeak> zoom_peaks;
    std::uint64_t zoom_block_size = 0;
    float zoom_peak = 0.0001f;
};

inline constexpr std::size_t kPeakLevels = 12;
inline constexpr std::uint64_t kFirstBlockFrames = 64;

// One level over interleaved stereo values; blocks above 200 frames read about 100 frames each.
// A trailing unpaired value is never read.
PeakLevel stereo_peaks(std::span<const float> samples, std::uint64_t block_frames);
// Both channels' blocks of `stereo_peaks` joined into one.
MonoPeaks mono_peaks(std::span<const float> samples, std::uint64_t block_frames);
// The twelve levels, 64 to 131072 frames per block.
WaveformPeaks build_waveform_peaks(std::span<const float> samples);

// The coarsest level whose blocks are not wider than `frames_per_point` (the first when none is).
const PeakLevel& level_for(const WaveformPeaks& peaks, std::uint64_t frames_per_point);
// The gain that makes the level's loudest value fill the height.
float level_gain(const PeakLevel& level);

// Draws the waveform into [min, max] from `start_frame` at `frames_per_point`. Without levels the
// zoom peaks are drawn, when they were computed for this zoom; otherwise nothing.
void draw_waveform(ImDrawList* painter, const WaveformPeaks& peaks, ImVec2 min, ImVec2 max, std::uint64_t start_frame,
                   std::uint64_t frames_per_point, ImU32 colour);
// What a clip shows while its peaks are being built: a flat line through the middle.
void draw_waveform_placeholder(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);

using SampleData = std::shared_ptr<const std::vector<float>>;

// The assets' peak pyramids by audio id. Only the interface thread calls it; the builds run on the
// cache's own worker thread ("Plix-Peaks"), started with the first request.
class PeakCache {
public:
    PeakCache() = default;
    ~PeakCache();
    PeakCache(const PeakCache&) = delete;
    PeakCache& operator=(const PeakCache&) = delete;

    // The pyramid when it is ready; otherwise asks for it once and returns null at once. With a
    // zoom (`frames_per_point` above 0) the entry's zoom peaks are asked for at that zoom as well,
    // and computed anew whenever the zoom differs from theirs.
    const WaveformPeaks* find_or_request(std::uint32_t id, SampleData samples, std::uint64_t frames_per_point = 0);
    // The pyramid when ready (picks up finished builds first).
    const WaveformPeaks* find(std::uint32_t id);
    // Builds still waiting or running.
    std::size_t building() const;
    // Blocks until every requested build has finished (tests and benchmarks).
    void wait_until_idle();

private:
    struct Job {
        std::uint32_t id;
        SampleData samples;
        std::uint64_t frames_per_point = 0;  // of the zoom peaks; 0 for none
        bool zoom_only = false;              // only the zoom peaks of an entry that has its levels
    };
    struct Finished {
        std::uint32_t id;
        std::unique_ptr<WaveformPeaks> peaks;
        bool zoom_only;
    };
    void collect_finished();
    void request_zoom(std::uint32_t id, SampleData samples, std::uint64_t frames_per_point);
    void run();

    std::unordered_map<std::uint32_t, std::unique_ptr<WaveformPeaks>> ready_;  // interface thread only
    std::unordered_set<std::uint32_t> requested_;                              // interface thread only
    std::unordered_map<std::uint32_t, std::uint64_t> zoom_asked_;              // interface thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<Finished> finished_;
    std::size_t in_flight_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace plix::view_state
