#pragma once
// Whole audio files decoded into memory for the parts of the workstation that need a file's audio
// outside the engine's pool (the browser's chord analysis, instrument loaders). No state: every
// call opens its own file, on the caller's thread, and logs nothing.
//
// Files are opened by their path bytes (a name that is not valid UTF-8 still opens), as regular
// files only, and a name never reaches a decoder as a URL or protocol.

#include "assets/audio_pool.hpp"
#include "assets/size_limits.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plix::assets::audio_decode {

// Interleaved stereo, nominally -1..+1, at the file's own rate.
struct StereoAudio {
    std::vector<float> samples;
    std::uint64_t frames = 0;  // samples.size() / 2
    std::uint32_t sample_rate = 0;
};

// The file's interleaved samples in its own channel layout. A name whose extension is "wav" in any
// case goes to the WAV reader first (integer PCM scaled by 2^(bits-1), 8-bit centred, 32-bit float
// as stored; a file cut short gives the samples before the cut); anything else, or a WAV the
// reader rejects, goes to decode_general. Errors: "open: {reason}", "decode: {reason}"; a WAV
// header claiming no channel, more than max_file_channels or a rate of 0 is refused by every
// decoder alike ("decode: wav: 65535 channels: at most 1024 are supported").
Result<DecodedAudio> decode_interleaved(const std::string& path);

// The general decoders alone, which identify the format from the contents. Samples come at 16-bit
// resolution (multiples of 2^-15) whatever the file's depth.
Result<DecodedAudio> decode_general(const std::string& path);

// Audio held in memory (a reply of a web service), identified from its contents by libsndfile:
// the samples in their own channel layout with their rate. Errors: "decode: {reason}".
Result<DecodedAudio> decode_bytes(std::span<const std::uint8_t> bytes);

// decode_interleaved folded to stereo: mono doubled, two channels as they are, more channels with
// the lower half averaged to the left and the upper half to the right; an incomplete last frame
// is dropped.
Result<StereoAudio> decode_file(const std::string& path);

// One value per whole frame: the frame's sum times 1/channels. 0 or 1 channels: a copy.
std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

// The extension that decides the WAV reader: the text after the last component's last dot
// (none for ".wav", "..", or no dot), lower-cased; bytes that are not valid UTF-8 make it a text
// that is never "wav".
bool names_wav_file(const std::string& path);

}  // namespace plix::assets::audio_decode
