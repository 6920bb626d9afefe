#pragma once
// Decoding only the start of an audio file, for users that keep no more than a fixed length of
// it: a long file costs what that length costs, not what the file holds.

#include "assets/audio_pool.hpp"

#include <string_view>

namespace plix::assets {

// The file's first `max_seconds` (and a few frames more, so that a rate converter has what it
// needs), decoded as AudioPool::decode_file decodes the whole file.
Result<DecodedAudio> decode_file_start(std::string_view path, double max_seconds);

}  // namespace plix::assets
