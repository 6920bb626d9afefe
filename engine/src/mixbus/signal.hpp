#pragma once
// Inner loops of the mix: gain sums, the panned master sum with its level meter, and the
// reference-track player.

#include "mixbus/meters.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::mixbus {

// dst[i] += src[i] * gain for `count` values.
void accumulate(float* dst, const float* src, float gain, std::size_t count);
void scale(float* values, float gain, std::size_t count);
// out[i] = (L + R) * 0.5 of frame i of an interleaved stereo block.
void mono_sum(const float* stereo, float* out, std::size_t frames);

// Adds a track into the master with gain g and the constant-power pan law. With a pan curve the
// angle follows the curve frame by frame (frames beyond it use `pan`). Returns the levels of what
// the track added.
BlockLevels sum_panned(float* master, const float* track, std::size_t frames, float g, float pan,
                       const float* pan_curve, std::size_t curve_frames);
// sum_panned's two halves: the levels of what the track would add, and the adding alone. Each
// gives the same figures and the same master to the bit.
BlockLevels panned_levels(const float* track, std::size_t frames, float g, float pan, const float* pan_curve,
                          std::size_t curve_frames);
void add_panned(float* master, const float* track, std::size_t frames, float g, float pan, const float* pan_curve,
                std::size_t curve_frames);

struct ReferenceAsset {
    std::vector<float> samples;  // interleaved stereo
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
};

// Replaces the master block with the looping reference, linearly interpolated at the rate ratio.
// `position` (in asset frames) is advanced and stored wrapped; a non-finite or negative one
// restarts at 0. An asset without frames leaves the master alone.
void render_reference(const ReferenceAsset& asset, double& position, float gain, std::uint32_t engine_rate,
                      float* master, std::size_t frames);

// Fills a frozen track's buffer from its rendered asset, looping over `loop_frames` (the asset's
// length when 0), silent past the asset's end. An asset with no frames and no loop length leaves
// the buffer untouched, so the loop length can never be zero.
void render_frozen(const float* asset_stereo, std::uint64_t asset_frames, std::uint64_t loop_frames,
                   std::uint64_t position, float* out, std::size_t frames);

}  // namespace plix::mixbus
