/*
 * Places each detected transient on a beat grid of constant tempo and closes the list with markers
 * at both ends of the sample.
 */
#include "assets/warp_markers.hpp"

#include <algorithm>

namespace plix::assets {

std::vector<model::WarpMarker> compute_warp_markers(std::span<const float> samples, uint32_t sample_rate, float bpm,
                                                    float sensitivity, const TransientDetector& detect) {
    std::vector<model::WarpMarker> markers;
    // Written as a negation so that a NaN tempo is refused as well.
    if (samples.size() <= 1 || !(bpm > 0.0f)) return markers;
    // At 48000 Hz and 120 bpm a beat is 24000 frames, so a transient at frame 36000 lies on beat
    // 1.5.
    const double samples_per_beat = static_cast<double>(sample_rate) * 60.0 / static_cast<double>(bpm);
    const uint64_t frames = samples.size() / 2;
    if (detect) {
        for (uint64_t pos : detect(samples, sample_rate, sensitivity))
            markers.push_back({pos, static_cast<double>(pos) / samples_per_beat});
    }
    // A transient already at frame 0 serves as the start marker, which avoids a duplicate.
    if (markers.empty() || markers.front().source_sample != 0) markers.insert(markers.begin(), {0, 0.0});
    if (markers.back().source_sample != frames)
        markers.push_back({frames, static_cast<double>(frames) / samples_per_beat});
    std::stable_sort(markers.begin(), markers.end(),
                     [](const model::WarpMarker& a, const model::WarpMarker& b) { return a.source_sample < b.source_sample; });
    return markers;
}

}  // namespace plix::assets
