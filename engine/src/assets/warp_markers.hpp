#pragma once
// Warp markers at a sample's transients, computed on the asset worker.

#include "model/sampler.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace plix::assets {

// The transient detector of the sampler engines: frame positions of the transients of interleaved
// stereo samples, in time order. Supplied by whoever builds the engine.
using TransientDetector =
    std::function<std::vector<uint64_t>(std::span<const float> samples, uint32_t sample_rate, float sensitivity)>;

// Markers at every transient plus one at the start and one at the end, ordered by source frame.
std::vector<model::WarpMarker> compute_warp_markers(std::span<const float> samples, uint32_t sample_rate, float bpm,
                                                    float sensitivity, const TransientDetector& detect);

}  // namespace plix::assets
