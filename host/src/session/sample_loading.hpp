#pragma once
// Audio files into tracks: the file goes into the engine's audio pool (without an engine only its
// path is kept, for the next engine and for saving) and becomes a session clip's sample.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "model/sampler.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
struct SessionContext;
}
namespace plix::engine_link {
class EngineView;
}
namespace plix::app::update_logic {
struct SharedFrame;
}
namespace plix::project {
struct TrackState;
}
namespace plix::assets {
class SharedAudioPool;
}

namespace plix::session::sample_loading {

// The file becomes the track's sample and the audio clip of its first empty slot (slot 0 when
// every slot holds something), with the clip's length set from the sample's duration; the track
// is named after the file. Records one undo step for the slot, the track's name and its sampler,
// and marks the project dirty. False
// when the track does not exist or the file could not be read (logged).
bool load_audio_clip(app::SessionContext& app, std::size_t track, const std::string& path);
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

// A file read for a track: in the engine's pool (`source_id` 0 when none holds it), its length and
// rate, and the samples the editors draw.
struct LoadedSample {
    std::uint32_t source_id = 0;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::shared_ptr<const std::vector<float>> samples;
};

// What reads a file for a load that a gesture starts; `pool` is null without an engine. Runs on
// a job, never on the window's thread. The program's reader puts the file into the pool.
using SampleReader =
    std::function<Result<LoadedSample>(assets::SharedAudioPool* pool, std::uint32_t rate, const std::string& path)>;
Result<LoadedSample> read_into_pool(assets::SharedAudioPool* pool, std::uint32_t rate, const std::string& path);

// Loads that a gesture starts (a drop, a double click in the browser, a generated sound): the
// file is read on a job of the program so that the window draws on while a long or slow file
// loads, and what the matching load above does happens at the frame that finds the file read,
// to the track as it is then. `done` hears once, on the window's thread, whether the sample
// landed. False (and `done` heard false) when nothing started: no such track or slot.
bool start_audio_clip_load(app::SessionContext& app, std::size_t track, const std::string& path,
                           std::function<void(bool)> done = {});
bool start_browser_sample_load(app::SessionContext& app, std::size_t track, const std::string& path,
                               std::function<void(bool)> done = {});
bool start_clip_sampler_load(app::SessionContext& app, std::size_t track, std::size_t slot, const std::string& path,
                             std::function<void(bool)> done = {}, TrackNaming naming = TrackNaming::AfterFile);
// `start_audio_clip_load` for a track the same edit has just added: no step of its own.
bool start_audio_clip_load_on_new_track(app::SessionContext& app, std::size_t track, const std::string& path,
                                        std::function<void(bool)> done = {});
// The same reading for another place on a track (a drum pad, a drum lane): `then` gets what was
// read at the frame that finds it, on the window's thread, and does with it what that place does;
// meanwhile the track's `slot` counts as loading. False (and nothing heard) when nothing started.
bool start_pool_read(const engine_link::EngineView& engine, app::update_logic::SharedFrame& frame, const Uuid& track, std::size_t slot,
                     const std::string& path, std::function<void(Result<LoadedSample>)> then);
// Puts the files read since the last frame where their loads asked; once per frame.
void finish_sample_loads(app::SessionContext& app);
// The reader the loads started from now on use (tests hold a read with it); none: the program's.
void set_sample_reader(app::SessionContext& app, SampleReader reader);
// The file a started load is reading for the track: for `slot` (a load into the track's first
// empty slot counts for every slot), or for any slot without one. None when nothing loads there.
std::optional<std::string> loading_file(const app::SessionContext& app, std::size_t track,
                                        std::optional<std::size_t> slot = std::nullopt);
std::optional<std::string> loading_file_of(const app::update_logic::SharedFrame& frame, const project::TrackState& track,
                                           std::optional<std::size_t> slot = std::nullopt);
bool loads_pending(const app::SessionContext& app);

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

}  // namespace plix::session::sample_loading
