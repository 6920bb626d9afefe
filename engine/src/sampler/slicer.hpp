#pragma once
// Transients of a stereo sample as slice markers: the sample editor's transient slicing and the
// engine's warp-marker detection both use it. Runs off the audio thread.

#include "assets/warp_markers.hpp"
#include "model/sampler.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace plix::sampler {

inline constexpr uint64_t slicer_hop = 512;

std::vector<model::SliceMarker> detect_slices(std::span<const float> interleaved, uint32_t sample_rate,
                                              float sensitivity);

// The slicer as the engine's transient detector.
assets::TransientDetector transient_detector();

}  // namespace plix::sampler
