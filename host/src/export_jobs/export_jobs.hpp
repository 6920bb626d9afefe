#pragma once
// Rendering the master into a stereo WAV file: the offline export (a worker renders a project
// snapshot through the offline renderer, then writes), the real-time bounce (the live engine plays
// the region and captures its master; a writer finishes it), and the writer of a clip's live
// bounce. Outcomes reach the user as log lines; the export window follows the shared flags.

#include "commands/areas/recording.hpp"
#include "commands/command_channel.hpp"
#include "export/wav_export.hpp"
#include "model/project.hpp"
#include "nodes/instrument_factory.hpp"
#include "project/project_state.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::assets {
class SharedAudioPool;
}
namespace plix::settings {
struct BrowserSettings;
}

namespace plix::export_jobs {

using Clock = std::chrono::steady_clock;

// The choices of the "Export to WAV" window; they last for the run and are saved nowhere.
struct ExportSettings {
    std::uint8_t bit_depth = 24;  // 16, 24 or 32 (float)
    bool faster_than_realtime = true;
    bool normalize = false;
    bool dither_enabled = true;
    std::uint8_t dither_kind = 0;  // 0 TPDF, then TPDF with 1st-, 3rd- and 5th-order noise shaping
    std::optional<float> loudness_target;
    std::optional<float> peak_ceiling;
    // The written file's sample rate when it differs from the engine's (none: the engine's); the
    // rendered master is converted to it before it is written.
    std::optional<std::uint32_t> file_rate;
    double start_beat = 0.0;
    double end_beat = 16.0;
    // Until the user sets a region, the export takes the whole song: from its start to its last
    // clip, on until the sound dies away (while the arrangement is empty, 0 to 16 beats).
    bool region_follows_song = true;
    double tail_seconds = 4.0;
    // The whole song: the render runs past End Beat until the sound has died away, as the render
    // tool's does, instead of for the fixed tail (the offline export; a real-time bounce keeps
    // the fixed tail, since it cannot look ahead).
    bool end_when_quiet = false;
    double preroll_seconds = 0.5;
    // The file the Start button writes where the workstation has no native save dialog.
    std::string file_path = "master.wav";
};

// How a job that writes a file on its own thread ended: `written` and `error` are set before
// `done`, which the window's thread reads first.
struct WriteOutcome {
    std::filesystem::path path;
    std::atomic<bool> done{false};
    bool written = false;
    std::string error;  // why the file was not written
};

// The running job, as the window and the frame loop see it.
struct ExportJobs {
    bool dialog_open = false;
    bool bounce_in_progress = false;
    bool offline_render_running = false;
    commands::SharedCaptureBuffer bounce_capture;
    std::optional<std::filesystem::path> bounce_output_path;
    std::shared_ptr<std::atomic<std::uint64_t>> offline_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> offline_done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> offline_stop = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t offline_total_frames = 0;
    std::optional<Clock::time_point> offline_started_at;
    // The offline export's file, and whether its job wrote it.
    std::filesystem::path offline_path;
    std::shared_ptr<std::atomic<bool>> offline_written = std::make_shared<std::atomic<bool>>(false);
    // Why the offline job wrote no file; set before its done flag.
    std::shared_ptr<std::string> offline_error = std::make_shared<std::string>();
    // The real-time bounce's file, written after the song played: the window comes back to say
    // so when it could not be.
    std::shared_ptr<WriteOutcome> bounce_write;
    // Once an offline job has ended without a good file the window says how, naming the file,
    // until it is closed; a good file closes the window with the job.
    std::optional<std::filesystem::path> finished_path;
    bool finished_written = false;
    std::string finished_error;  // why the file was not written, when known
    // The file was written but holds digital silence throughout: the window says so rather than
    // calling it a finished export.
    std::shared_ptr<std::atomic<bool>> offline_silent = std::make_shared<std::atomic<bool>>(false);
    bool finished_silent = false;
};

// What the jobs need of the workstation. The application fills it each frame; tests fill it with
// doubles.
struct ExportHost {
    // Absent without an engine.
    std::function<bool(commands::EngineCommand)> send;
    bool has_engine = false;
    std::uint32_t sample_rate = 48000;  // the engine's
    // The rate the timeline counts clip positions in: the engine's, and without one the rate the
    // timeline placed them at.
    double timeline_rate = 44100.0;
    std::shared_ptr<assets::SharedAudioPool> audio_pool;
    float bpm = 120.0f;
    model::TempoMap tempo_map;
    model::LoopRegion loop_region;
    nodes::PluginHostMode host_mode = nodes::PluginHostMode::InProcess;
    const settings::BrowserSettings* trust = nullptr;
    bool arrangement_view_shown = true;
    const std::vector<project::TrackState>* tracks = nullptr;
    bool* is_playing = nullptr;
    // The project as the interface holds it (its master volume too), with the instruments' saved
    // states by track.
    std::function<model::Project(std::vector<std::optional<std::vector<std::uint8_t>>>)> build_snapshot;
    // The native save dialog; absent when the user cancels.
    std::function<std::optional<std::filesystem::path>()> choose_file;
    // Shows a folder in the desktop's file manager.
    std::function<void(const std::filesystem::path&)> open_folder;
    // The frame loop's refresh of the tracks' state after a bounce.
    std::function<void()> refresh_tracks;
    // Starts a worker thread; false when it could not be started. Default: std::thread.
    std::function<bool(const char* name, std::function<void()> body)> start_thread;
    // How long a track's instrument state may take to arrive.
    std::chrono::milliseconds state_timeout{500};
    // The open project's file; files it stores by name (a Scratch Deck sample) lie beside it.
    std::optional<std::filesystem::path> project_path;
};

struct RenderWindow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // with the tail
    // When the end is where the sound dies away: where the song ends, before the tail; the
    // render is cut back from `end` to there and the ringing after it.
    std::optional<std::uint64_t> song_end;
    std::uint64_t preroll = 0;
    std::uint64_t frames() const { return end > start ? end - start : 0; }
};

// Beats to seconds through the tempo map (a step function from `bpm`).
double beats_to_seconds(double beat, double bpm, const model::TempoMap& map);
// The inverse walk, seconds to beats.
double seconds_to_beats(double seconds, double bpm, const model::TempoMap& map);
// Seconds x rate as a sample count: truncated, 0 for negative values, saturating above.
std::uint64_t seconds_to_samples(double seconds, double rate);
RenderWindow render_window(const ExportSettings& s, std::uint32_t rate, double bpm, const model::TempoMap& map);
// The master rendered over `w` (interleaved stereo at `rate`) cut back to where its sound has died
// away after the song; unchanged when the window has a fixed end.
void cut_to_song_end(std::vector<float>& stereo, const RenderWindow& w, std::uint32_t rate);
// Values reserved in the capture buffer for n frames, saturating.
std::uint64_t offline_reservation(std::uint64_t frames);
std::uint64_t realtime_reservation(std::uint64_t frames);

// The writer's options for these settings at `rate`.
// The options for a master rendered at `rate`; the file is written at the settings' file rate.
wav_export::WavExportOptions wav_options(const ExportSettings& s, std::uint32_t rate);

// Interleaved stereo at `from` Hz converted to `to` Hz (the same samples when the rates match).
Result<std::vector<float>> convert_stereo_rate(std::vector<float> stereo, std::uint32_t from, std::uint32_t to);

// What the master section's export choices hand over when its "Bounce Master…" request is taken.
struct MasterExportChoice {
    std::uint8_t format = 1;  // 0 16-bit, 1 24-bit, 2 32-bit float, 3 24-bit
    bool dither = true;
    std::uint8_t dither_kind = 0;
    bool normalize = false;
    float loudness_target = -14.0f;
    std::optional<float> preset_ceiling;  // of the chosen loudness preset
    float custom_ceiling = -1.0f;
    std::optional<std::uint32_t> sample_rate;  // of the file; none: the engine's
};
// Copies the master section's choices into the settings and opens the window.
void open_from_master(ExportJobs& jobs, ExportSettings& s, const MasterExportChoice& choice);

void start_offline_export(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, const std::filesystem::path& path);
void start_realtime_bounce(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, const std::filesystem::path& path);
void finish_bounce(ExportJobs& jobs, const ExportSettings& s, ExportHost& host);
// Once per frame: closes the window when the offline job is done, finishes a real-time bounce
// whose capture window the engine reports consumed, and opens the window again on the failed
// page when the bounce's file could not be written.
void poll_jobs(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, bool engine_bounce_complete);

// The job bodies, callable on any thread.
struct OfflineJob {
    model::Project snapshot;
    std::filesystem::path path;
    std::shared_ptr<assets::SharedAudioPool> pool;
    commands::SharedCaptureBuffer buffer;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<std::atomic<bool>> written;  // set before `done` when the file was written
    std::shared_ptr<std::string> error;          // set before `done` when it was not
    std::shared_ptr<std::atomic<bool>> silent;   // set with `written` when every sample written is zero
    RenderWindow window;
    std::uint32_t sample_rate = 48000;
    nodes::PluginHostMode host_mode = nodes::PluginHostMode::InProcess;
    std::shared_ptr<const settings::BrowserSettings> trust;
    wav_export::WavExportOptions options;
    std::filesystem::path project_path;  // empty for a project never saved
};
void offline_export_job(OfflineJob job);
// `capture_rate`: the rate the buffer was captured at; the file is written at the options' rate.
// `outcome`, when given, tells how it ended.
void bounce_writer_job(std::filesystem::path path, commands::SharedCaptureBuffer buffer,
                       wav_export::WavExportOptions options, std::uint32_t capture_rate,
                       std::shared_ptr<WriteOutcome> outcome = nullptr);

struct LiveBounceResult {
    std::string name;
    std::uint64_t value = 0;
    std::uint64_t frames = 0;
    std::uint32_t asset_id = 0;
};
// The asset name of a live bounce: the file stem, or "Bounce" without a usable one.
std::string live_bounce_name(const std::filesystem::path& path);
// `name` names the asset and the result; empty: the file stem. `length_frames` (0: all) cuts off
// what the engine's last block appended past the end. The writer gives up its handle on
// the buffer only once the engine has dropped its own, so the audio thread never frees it.
void live_bounce_writer_job(std::function<void(LiveBounceResult)> send_result, std::filesystem::path path,
                            commands::SharedCaptureBuffer buffer, std::shared_ptr<assets::SharedAudioPool> pool,
                            std::uint64_t value, std::uint32_t sample_rate, std::string name = {},
                            std::uint64_t length_frames = 0);
// Waits (up to `limit`) until `buffer` has no other owner; true when it has none.
bool wait_for_sole_owner(const commands::SharedCaptureBuffer& buffer, std::chrono::milliseconds limit);

// Why the timeline holds nothing to export: "" when it holds a clip, else "the arrangement is
// empty", naming the clips that lie in the clip launcher only.
std::string empty_arrangement_reason(const std::vector<project::TrackState>& tracks);
// The export renders the timeline: a song made in the clip launcher alone would come out as
// silence, so it is refused with this reason; "" when the timeline holds a clip, when there is
// no clip anywhere, or when a drum synthesizer plays its pattern along the transport.
std::string launcher_only_refusal(const std::vector<project::TrackState>& tracks);

// The path with its extension made exactly "wav".
std::filesystem::path with_wav_extension(std::filesystem::path path);

}  // namespace plix::export_jobs
