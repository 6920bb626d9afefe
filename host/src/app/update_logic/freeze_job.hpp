#pragma once
// Freezing a track: the start step prepares a render record on the main thread and marks the
// track, a worker thread "freeze-track-{}" renders it offline into a new asset of the audio pool
// and tells the engine to play that instead, and a later frame reverts the track when it failed.

#include "assets/shared_audio_pool.hpp"
#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "model/project.hpp"
#include "model/track.hpp"
#include "nodes/instrument_factory.hpp"
#include "settings/browser_settings.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {

struct FreezeResult {
    std::size_t track = 0;
    Uuid track_id;
    bool success = false;
    std::optional<std::uint32_t> asset;
};

struct FreezeJob {
    std::optional<std::uint64_t> loop_frames;
    commands::CommandSender command_tx;
    std::function<void(FreezeResult)> report;
    std::string track_name;
    model::Track track;  // the render record: instrument path and saved state, effects, arrangement
    // The song the track plays in, with the plug-ins' states of the freeze's start: its other
    // tracks key the track's sidechains, its maps time its notes. Without it the track renders
    // alone at `bpm`. Its entry `track_index` is replaced by `track`.
    std::optional<model::Project> song;
    // Which plug-ins of the song's other tracks the render may load; without it, those the song
    // names, which the live engine plays already.
    std::shared_ptr<const settings::BrowserSettings> trust;
    float bpm = 120.0f;
    float sample_rate = 48000.0f;
    nodes::PluginHostMode host_mode = nodes::PluginHostMode::InProcess;
    std::shared_ptr<assets::SharedAudioPool> pool;
    std::size_t track_index = 0;
    Uuid track_id;
    // The project's seed: the instrument's and the MIDI effects' draws follow it, as live.
    std::optional<std::uint64_t> project_seed;
    std::function<Result<nodes::InstrumentNodePtr>(std::string_view path, nodes::PluginHostMode, double rate)> make_instrument;
};

// The thread body: renders, stores the asset, sends the engine its command, reports once.
void freeze_worker(FreezeJob job);

// The notes a session clip plays over `beats` when launched at the start on `track`: a frozen
// session clip becomes an arrangement clip of these.
std::vector<model::Note> session_clip_notes(const model::Clip& clip, double beats, std::size_t track);
// The arrangement clip a track with an empty arrangement is frozen from: the session clip over
// `beats`, `samples` long at the start of the timeline, of the session clip's own kind.
model::ArrangementClip session_freeze_clip(const model::Clip& clip, double beats, std::uint64_t samples, float bpm,
                                           std::size_t track);

// The request's start; false when it was dropped (no such track, no engine).
bool start_freeze_job(app::PlixApp& app, std::size_t track);
// Failed freezes take their track's marks back.
void apply_freeze_results(app::PlixApp& app);

}  // namespace plix::app::update_logic
