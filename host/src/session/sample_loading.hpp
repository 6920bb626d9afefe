#pragma once
// Audio files into tracks: the file goes into the engine's audio pool (without an engine only its
// path is kept, for the next engine and for saving) and becomes a session clip's sample.

#include "model/sampler.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plix::app {
struct SessionContext;
}
namespace plix::project {
struct TrackState;
}
namespace plix::assets {
class SharedAudioPool;
}

namespace plix::sample_loading {

// The file becomes the track's sample and the audio clip of its first empty slot (slot 0 when
// every slot holds something), with the clip's length set from the sample's duration; the track
// is named after the file. Records one undo step for the slot, the track's name and its sampler,
// and marks the project dirty. False
// when the track does not exist or the file could not be read (logged).
bool load_audio_clip(app::SessionContext& app, std::size_t track, const std::string& path);
// The same for a track the edit has just added, whose own step (taking the track away) takes
// the sample with it: no step of its own is recorded.
bool load_audio_clip_on_new_track(app::SessionContext& app, std::size_t track, const std::string& path);
// Whether a track that takes its first sample is named after the file. A generated sample's file
// name is the generator's, not a name the user gave, so the track keeps its own.
enum class TrackNaming { AfterFile, Keep };

// The file becomes the sample of one clip's sampler, which starts from the track's sampler
// settings; the slot list grows to reach `slot`. A track without a sample yet takes it as well,
// and is named after the file unless `naming` keeps its name.
bool load_sample_for_clip_sampler(app::SessionContext& app, std::size_t track, std::size_t slot,
                                  const std::string& path, TrackNaming naming = TrackNaming::AfterFile);

// A track's sampler takes the place of its instrument: true while an instrument plays its notes.
bool plays_instrument(const project::TrackState& t);

// A sample the browser puts on a track (a double click, a drop on the track or on one of its
// slots): a track that plays an instrument keeps it, and the sample becomes the audio clip of a
// new audio track, selected, which one undo step takes away; any other track takes it as
// `load_audio_clip` does. The track that got the sample; none when nothing was loaded (logged).
std::optional<std::size_t> load_browser_sample(app::SessionContext& app, std::size_t track, const std::string& path);
std::optional<std::size_t> load_browser_sample(app::SessionContext& app, assets::SharedAudioPool* pool,
                                               std::size_t track, const std::string& path);

// The same with the pool named: null when no engine runs (the file is still read). The forms
// above pass the engine's pool.
bool load_audio_clip(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                     const std::string& path);
bool load_sample_for_clip_sampler(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                                  std::size_t slot, const std::string& path,
                                  TrackNaming naming = TrackNaming::AfterFile);

// The clip's length in beats for a sampler playing `frames` frames at `rate`: the played part at
// the record's pitch, rounded up to a quarter beat and never below one; none in the modes whose
// clip keeps its own length.
std::optional<double> clip_length_beats(const model::SamplerData& s, std::uint64_t frames, std::uint32_t rate,
                                        float bpm);

// Every frame position of the record moved inside a sample of `frames` frames: points past the
// end stop at it, slices and warp markers past it are dropped.
void fit_points_to(model::SamplerData& s, std::uint64_t frames);

// The file stem of a path when it is valid text ("Kick.WAV" -> "Kick"), else empty.
std::string file_stem_text(const std::string& path);

}  // namespace plix::sample_loading
