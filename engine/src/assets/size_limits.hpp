#pragma once
// How much audio one asset may hold, checked before anything is reserved. A file header can claim
// any length and any sample rate: a few kilobytes of WAV that say 1 Hz ask the resampler for
// billions of samples, and a header claiming 2^40 frames asks the decoder to reserve them. Every
// size worked out from such a claim passes through here first; an asset beyond it is refused with
// a message, and the rest of the project loads.

#include "base/result.hpp"

#include <cstdint>
#include <string_view>

namespace plix::assets {

// The most channels a file may have. libsndfile opens no file with more, the engine keeps at
// most two of a file's channels, and a frame this wide (4 KiB at 32 bits) fits the readers'
// blocks many times over. WAV itself allows 65535: a header claiming more than this is refused
// before any sample is read.
inline constexpr std::uint32_t max_file_channels = 1024;

// Fails for a layout no decoder here takes, with `what` first: "{what}: 0 channels",
// "{what}: {n} channels: at most 1024 are supported", "{what}: a sample rate of 0".
Status check_file_layout(std::uint64_t channels, std::uint64_t sample_rate, std::string_view what);

// The most float samples (all channels) that one decoded or resampled asset may hold: a quarter
// of the machine's memory, and never more than 2^31 (8 GiB, twelve hours of 48 kHz stereo).
std::uint64_t max_asset_samples();

// Fails with a message naming `what` when frames x channels samples are more than an asset may
// hold (or the product does not even fit in 64 bits).
Status check_asset_size(std::uint64_t frames, std::uint64_t channels, std::string_view what);

// The frame count a resampling from `from_rate` to `to_rate` makes of `frames`, checked the same
// way for `channels` channels before the resampler reserves it.
Result<std::uint64_t> resampled_frames(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate,
                                       std::uint64_t channels, std::string_view what);

// The most times a rate conversion may multiply a file's frames (from 750 Hz to 192 kHz). No
// sound file is made at rates lower than that; a header claiming one (1 Hz) would have a few
// kilobytes fill gigabytes on the way to the engine's rate.
inline constexpr std::uint32_t max_upsampling = 256;

// The frame count of `frames` frames of `channels` channels brought from `from_rate` to
// `to_rate`, checked for all channels together before anything is reserved: fails, naming
// `what`, for a conversion of more than `max_upsampling` times ("{what}: a sample rate of {} Hz
// cannot be brought to {} Hz") and for more samples than an asset may hold.
Result<std::uint64_t> checked_rate_change(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate,
                                          std::uint64_t channels, std::string_view what);

}  // namespace plix::assets
