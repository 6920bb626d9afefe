#pragma once
// Inner loops of the mix: gain sums, the panned master sum with its level meter, and the
// reference-track player.

#include "mixbus/meters.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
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

// sum_panned over a part of a block, its levels added to `acc` (when given, else only added into
// `master`): parts one after the other give the figures and the master of the whole block.
void sum_panned_part(float* master, LevelAccumulator* acc, const float* track, std::size_t frames, float g, float pan,
                     const float* pan_curve, std::size_t curve_frames);

// A track for the fader sum of several tracks at once: its buffer and the two gains its pan law
// gives (`pan_law(pan, g)`), without a pan curve.
struct PannedSource {
    float* track = nullptr;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
};
// Tracks taken side by side in one walk over the block.
inline constexpr std::size_t kPannedBatch = 4;

// Adds the tracks into the master, each value taking the tracks in the order given, and writes
// each track's levels into `levels` (one per source) when that is given: the same master and the
// same levels to the bit as add_panned or sum_panned for one track after the other. The fader is
// a track buffer's last reader, so each is cleared as it is read. A track's
// level sums each run frame after frame, so one track alone waits on its own additions; a few
// side by side do not, and the master is loaded and stored once for all of them. `wide` takes
// four frames at a time where the processor has AVX (the same bits; false for the tests of the
// two-frame walk).
void sum_panned_tracks(float* master, std::span<const PannedSource> sources, std::size_t frames,
                       BlockLevels* levels, bool wide = true);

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
