#pragma once
// Rendering a project's master output faster than real time, on the calling worker thread: a
// private engine core (its own instruments, effect chains, return buses, master chain, mix bus
// and worker pool) runs the live engine's per-buffer stages in blocks of at most 512 frames and
// captures the window [start, end) into a shared buffer. Nothing is shared with the live engine
// but the read-only audio-pool snapshot.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "commands/areas/recording.hpp"
#include "model/project.hpp"
#include "nodes/instrument_factory.hpp"
#include "offline_render/push_project.hpp"
#include "settings/browser_settings.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace plix::ftr_export {

inline constexpr std::uint32_t max_block_frames = 512;
// The threads an export keeps busy at most, its own included, unless its caller names a count.
inline constexpr unsigned max_export_threads = 8;

using SharedProgress = std::shared_ptr<std::atomic<std::uint64_t>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Renders [start - preroll, end) and captures [start, end) into `capture` (interleaved stereo,
// appended within its reserved capacity), at the project's own master volume, which reaches the
// private engine as a load brings it to the live one. `progress` counts the window's frames done;
// `stop` ends the render at the next block with success. Plug-ins that `trust` does not let
// through (blocked or never seen) are not loaded: a gain node stands in for an instrument and an
// effect is left out, each with a warning line. `project_path`, when given, is the file the
// project was read from: files it stores by name (a Scratch Deck sample) are found in its audio
// folder. `threads` is how many threads the render keeps busy at most, its own included (0: the
// processors it may run on, at most max_export_threads); the output is the same for every count.
//
// Tracks whose signal nothing joins to another's before their faders render about a second at a
// time each, ahead of the mix (render_stretch.hpp), unless `schedule` says every block; the
// output is the same either way. `facts`, when given, is told how the render went.
enum class RenderSchedule { Stretches, BlockByBlock };
struct RenderFacts {
    std::size_t stretched_tracks = 0;
    // Those of them whose inserts rendered apart from their instrument, a stretch behind it.
    std::size_t split_tracks = 0;
    // The threads that rendered stretches beside the mix's own.
    std::size_t stretch_threads = 0;
    // The stretches kept every thread the render may use busy, so the mix ran its own batches
    // (tied tracks, returns) on its thread alone.
    bool mix_on_its_own = false;
    // The return buses rendered ahead of the mix from the stretched tracks' sends.
    std::size_t returns_ahead = 0;
    // The stretches lost step with the mix and the export was made again block by block.
    bool rendered_again = false;
    // Stretches recorded and rendered that the mix never came to (past the song's end).
    std::uint64_t stretches_unheard = 0;
};
Status render_master(const model::Project& project, std::shared_ptr<assets::SharedAudioPool> pool,
                     std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                     std::uint64_t end, std::uint64_t preroll, commands::SharedCaptureBuffer capture,
                     SharedProgress progress, SharedFlag stop, const settings::BrowserSettings& trust,
                     const std::filesystem::path& project_path = {}, unsigned threads = 0,
                     RenderSchedule schedule = RenderSchedule::Stretches, RenderFacts* facts = nullptr);

// Where an export's master goes as the render makes it, on the render's thread: the render then
// holds a block of it at a time rather than the whole window, however long the song. `take` gets
// the window's next frames (interleaved stereo); `restart` is told that the render starts over
// from the window's start and is to forget what it was given. A failure of either ends the
// render with it.
class MasterSink {
public:
    virtual ~MasterSink() = default;
    virtual Status take(std::span<const float> stereo) = 0;
    virtual Status restart() = 0;
};
// render_master above, handing the window to `sink` as it goes instead of into a buffer; the same
// frames either way.
Status render_master(const model::Project& project, std::shared_ptr<assets::SharedAudioPool> pool,
                     std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                     std::uint64_t end, std::uint64_t preroll, MasterSink& sink, SharedProgress progress,
                     SharedFlag stop, const settings::BrowserSettings& trust,
                     const std::filesystem::path& project_path = {}, unsigned threads = 0,
                     RenderSchedule schedule = RenderSchedule::Stretches, RenderFacts* facts = nullptr);

// Renders frames [0, end) of track `track` as the export renders the song: the whole project plays
// in a private engine, so that the track hears its automation, its modulation, the tracks that
// key its sidechains and the song's tempo and meter maps, and what leaves the track's effects,
// before its fader, is kept (interleaved stereo, `end` frames). The track's own chain latency
// stays in the render, as in a render of the track alone; the delay that lines it up with slower
// tracks does not. `given` is the track's instrument when the caller made it (see push_project).
Result<std::vector<float>> render_track_stem(const model::Project& project, std::size_t track,
                                             std::shared_ptr<assets::SharedAudioPool> pool, std::uint32_t sample_rate,
                                             nodes::PluginHostMode host_mode, std::uint64_t end,
                                             const settings::BrowserSettings& trust, GivenInstrument given = {});

// The capture reservation of an offline render of n frames: 2n + n/5 + 1024 values, saturating.
std::uint64_t offline_reservation(std::uint64_t frames);

}  // namespace plix::ftr_export
