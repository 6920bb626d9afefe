#pragma once
// Audio files into tracks: the file goes into the engine's audio pool (without an engine only its
// path is kept, for the next engine and for saving) and becomes a session clip's sample.

#include <cstddef>
#include <string>

namespace plix::app {
struct SessionContext;
}

namespace plix::sample_loading {

// The file becomes the track's sample and the audio clip of its first empty slot (slot 0 when
// every slot holds something), with the clip's length set from the sample's duration. Records an
// undo step for the slot and marks the project dirty. False when the track does not exist or the
// file could not be read (logged).
bool load_audio_clip(app::SessionContext& app, std::size_t track, const std::string& path);
// The file becomes the sample of one clip's sampler; the slot list grows to reach `slot`.
bool load_sample_for_clip_sampler(app::SessionContext& app, std::size_t track, std::size_t slot,
                                  const std::string& path);

// The file stem of a path when it is valid text ("Kick.WAV" -> "Kick"), else empty.
std::string file_stem_text(const std::string& path);

}  // namespace plix::sample_loading
