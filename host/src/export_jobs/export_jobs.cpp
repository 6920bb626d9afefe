/*
 * Makes WAV files of the song and tells the window how each attempt ended. An offline export
 * renders a snapshot on a worker, streaming it to the file or, when the file's rate differs,
 * converting the whole render first. A real-time bounce has the live engine fill a shared buffer,
 * which a writer saves once the capture is over; a live bounce also puts its take into the audio
 * pool. Export and bounce workers leave their results in shared objects and set a done flag last,
 * and poll_jobs reads the results only after that flag.
 */
#include "export_jobs/export_jobs.hpp"
#include "export_jobs/bounce_refusal.hpp"

#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "export/wav_writer.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/song_time.hpp"
#include "offline_render/render_master.hpp"
#include "render/song_end.hpp"
#include "rt/reply.hpp"
#include "settings/browser_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <thread>

namespace plix::export_jobs {

namespace cmd = commands::cmd;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, since the sum itself would wrap: a result past the 64-bit range stays at
// the largest value.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }

std::uint64_t ceil_samples(double seconds, double rate) {
    return seconds_to_samples(std::ceil(std::max(seconds, 0.0) * rate), 1.0);
}

// The host's own starter, when set, takes the place of the program's job registry. False means
// that the body will not run, so the caller has to undo its state or do the work itself.
bool start_worker(ExportHost& host, const char* name, std::function<void()> body) {
    if (host.start_thread) return host.start_thread(name, std::move(body));
    return jobs::program_jobs().start(name, std::move(body));
}

// Reserves `values` floats, or fails (a window of many hours at a low tempo can ask for more
// memory than there is).
commands::SharedCaptureBuffer reserved_buffer(std::uint64_t values) {
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    try {
        // Tested first because reserve() throws std::length_error above max_size(), which the
        // handler below does not catch. A saturated reservation ends here too.
        if (values > buffer->samples.max_size()) return nullptr;
        buffer->samples.reserve(static_cast<std::size_t>(values));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return buffer;
}

// Takes the captured samples out of the buffer under its lock, so that the writer works on them
// without holding it.
std::vector<float> take_samples(const commands::SharedCaptureBuffer& buffer) {
    std::vector<float> out;
    if (!buffer) return out;
    std::lock_guard lock(buffer->mutex);
    // The swap costs no copy and leaves the shared buffer empty, so a second call on it returns no
    // samples.
    out.swap(buffer->samples);
    return out;
}

}  // namespace

double beats_to_seconds(double beat, double bpm, const model::TempoMap& map) {
    return mixbus::seconds_at_beats(beat, bpm, map);
}

// Walks the tempo points, spending the seconds of each stretch at the tempo in force before it. At
// 120 bpm with a point to 60 at beat 4, 3 s spends 2 s on the first four beats, and the last
// second adds one beat: 5. The points must be in rising beat order.
double seconds_to_beats(double seconds, double bpm, const model::TempoMap& map) {
    if (seconds <= 0.0 || map.points.empty()) return seconds * bpm / 60.0;
    double previous = 0.0;
    double tempo = bpm;
    double remaining = seconds;
    for (const auto& p : map.points) {
        // A point at beat 0, or on the same beat as the one before, has no stretch to spend and
        // only replaces the tempo; of several on one beat the last counts.
        if (p.beat > previous) {
            const double segment = (p.beat - previous) * 60.0 / tempo;
            if (segment >= remaining) return previous + remaining * tempo / 60.0;
            remaining -= segment;
        }
        tempo = p.bpm;
        previous = p.beat;
    }
    return previous + remaining * tempo / 60.0;
}

std::uint64_t seconds_to_samples(double seconds, double rate) {
    const double v = seconds * rate;
    // Written as a negation so that NaN gives 0 as well as zero and negative values.
    if (!(v > 0.0)) return 0;
    // Converting a double beyond the integer's range is undefined, so it is caught before the
    // cast. The literal rounds to 2 to the power 64, and every double below that fits.
    if (v >= 18446744073709551615.0) return u64_max;
    return static_cast<std::uint64_t>(v);
}

// Works out the window in frames at the render's rate, counted from the start of the timeline. At
// 48000 and a steady 120 bpm, beats 0 to 8 end at frame 192000; a tail of 2 s moves the end to
// 288000, and a preroll of 0.5 s is 24000 frames.
RenderWindow render_window(const ExportSettings& s, std::uint32_t rate, double bpm, const model::TempoMap& map) {
    RenderWindow w;
    const double r = rate;
    w.start = seconds_to_samples(beats_to_seconds(s.start_beat, bpm, map), r);
    const std::uint64_t song = seconds_to_samples(beats_to_seconds(s.end_beat, bpm, map), r);
    // Here the tail setting is ignored: the window reaches as far as the longest tail allowed, and
    // song_end being set is what tells later steps to cut it back to where the sound ends.
    if (s.end_when_quiet) {
        w.song_end = song;
        w.end = sat_add(song, ceil_samples(song_end::max_tail_seconds, r));
    } else {
        w.end = sat_add(song, ceil_samples(s.tail_seconds, r));
    }
    w.preroll = ceil_samples(s.preroll_seconds, r);
    return w;
}

void cut_to_song_end(std::vector<float>& stereo, const RenderWindow& w, std::uint32_t rate) {
    if (!w.song_end) return;
    // song_end counts from the start of the timeline but the samples begin at the window's start,
    // so the difference is taken, and it is 0 when the song ends before the window begins.
    const std::uint64_t song = *w.song_end > w.start ? *w.song_end - w.start : 0;
    const std::uint64_t keep = song_end::heard_frames(stereo, song, rate);
    // Only ever shortens: a count of frames beyond what was rendered leaves the samples as they
    // are.
    if (2 * keep < stereo.size()) stereo.resize(static_cast<std::size_t>(2 * keep));
}

std::uint64_t offline_reservation(std::uint64_t n) { return ftr_export::offline_reservation(n); }
// Room for two floats a frame and a tenth more: 48000 frames reserve 96000 + 9600 = 105600 values.
std::uint64_t realtime_reservation(std::uint64_t n) { return sat_add(sat_add(n, n), n / 5); }

wav_export::WavExportOptions wav_options(const ExportSettings& s, std::uint32_t rate) {
    wav_export::WavExportOptions o;
    o.loudness_target = s.loudness_target;
    o.peak_ceiling = s.peak_ceiling;
    // With no file rate chosen, the file takes the render's rate and no conversion is needed.
    o.sample_rate = s.file_rate.value_or(rate);
    o.channels = 2;
    o.normalize = s.normalize;
    // Codes the depth for the writer: 16 gives 0, 32 gives 2, and any other depth is written as
    // 24-bit, 1.
    o.sample_format = s.bit_depth == 16 ? 0 : s.bit_depth == 32 ? 2 : 1;
    // Zero stands for no dither, so the stored kinds move up by one: kind 0 becomes 1, kind 3
    // becomes 4.
    o.dither = s.dither_enabled ? static_cast<std::uint8_t>(s.dither_kind + 1) : 0;
    return o;
}

// Splits the interleaved samples into two channels, converts each by itself and weaves them
// together again. Equal rates and empty input come back untouched, before the rates are checked
// for zero.
Result<std::vector<float>> convert_stereo_rate(std::vector<float> stereo, std::uint32_t from, std::uint32_t to) {
    if (from == to || stereo.empty()) return stereo;
    if (from == 0 || to == 0) return fail("Sample rate must be positive");
    const std::size_t frames = stereo.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = stereo[2 * i];
        right[i] = stereo[2 * i + 1];
    }
    stereo = {};
    // Source rate over target rate: 96000 to 48000 gives 2.0, 48000 to 96000 gives 0.5.
    const double ratio = static_cast<double>(from) / static_cast<double>(to);
    auto l = assets::AudioPool::resample_to_engine_rate(left, ratio);
    if (!l) return std::move(l).take_error();
    left = {};
    auto r = assets::AudioPool::resample_to_engine_rate(right, ratio);
    if (!r) return std::move(r).take_error();
    // The two channels are converted separately, so the shorter one sets the length and neither is
    // read past its end.
    const std::size_t out_frames = std::min(l->size(), r->size());
    std::vector<float> out(2 * out_frames);
    for (std::size_t i = 0; i < out_frames; ++i) {
        out[2 * i] = (*l)[i];
        out[2 * i + 1] = (*r)[i];
    }
    return out;
}

void open_from_master(ExportJobs& jobs, ExportSettings& s, const MasterExportChoice& c) {
    static constexpr std::uint8_t depths[] = {16, 24, 32, 24};
    // Format 3 is 24-bit like format 1, and a format outside the table becomes 24-bit too instead
    // of reading past its end.
    s.bit_depth = c.format < 4 ? depths[c.format] : 24;
    // Goes by the format, not the depth: format 3 gives 24 bits with dither off even when the
    // dither choice is on.
    s.dither_enabled = (c.format == 0 || c.format == 1) && c.dither;
    // A kind the export does not know is plain TPDF, never no dither at all.
    s.dither_kind = c.dither_kind < 4 ? c.dither_kind : 0;
    s.normalize = c.normalize;
    // Target and ceiling are set only along with normalizing; otherwise both are cleared, so
    // values from an earlier opening do not linger in the settings.
    s.loudness_target = c.normalize ? std::optional<float>(c.loudness_target) : std::nullopt;
    // The ceiling of the chosen preset wins, and the custom one counts only when the preset brings
    // none.
    s.peak_ceiling = c.normalize ? std::optional<float>(c.preset_ceiling.value_or(c.custom_ceiling)) : std::nullopt;
    // The rate the section shows is the rate the file is written at, never a choice ignored.
    s.file_rate = c.sample_rate;
    jobs.dialog_open = true;
}

namespace {

std::size_t launcher_clips(const std::vector<project::TrackState>& tracks) {
    std::size_t n = 0;
    for (const auto& t : tracks)
        for (const auto& slot : t.slots) n += slot.clip.has_content() ? 1 : 0;
    return n;
}

bool arrangement_holds_clip(const std::vector<project::TrackState>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t.data.arrangement.clips.empty(); });
}

}  // namespace

// Gives an empty string when any track has an arrangement clip. Otherwise it names the reason, for
// instance "the arrangement is empty (its 3 clips are in the clip launcher only)"; the part in
// brackets is left out when the launcher holds nothing either.
std::string empty_arrangement_reason(const std::vector<project::TrackState>& tracks) {
    if (arrangement_holds_clip(tracks)) return {};
    const std::size_t launcher = launcher_clips(tracks);
    const std::string where = launcher == 0   ? ""
                              : launcher == 1 ? " (its one clip is in the clip launcher only)"
                                              : fmt::format(" (its {} clips are in the clip launcher only)", launcher);
    return "the arrangement is empty" + where;
}

std::string launcher_only_refusal(const std::vector<project::TrackState>& tracks) {
    // A project with no clips at all is not refused here, although empty_arrangement_reason would
    // have words for it: the refusal is for songs whose clips are all in the launcher.
    if (arrangement_holds_clip(tracks) || launcher_clips(tracks) == 0) return {};
    // The drum synthesizer plays its own pattern along the transport, clip or none: such a song
    // exports its beat.
    if (std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.data.plugin_path == "builtin://zirka"; }))
        return {};
    return empty_arrangement_reason(tracks);
}

// Starts from the export's refusal, so whatever the export accepts is accepted here too; a
// launched or queued clip on a single track is enough to lift it.
std::string realtime_bounce_refusal(const std::vector<project::TrackState>& tracks) {
    std::string refusal = launcher_only_refusal(tracks);
    if (refusal.empty()) return refusal;
    const bool launched = std::any_of(tracks.begin(), tracks.end(), [](const project::TrackState& t) {
        return t.data.active_clip_index.has_value() || t.data.queued_clip_index.has_value();
    });
    return launched ? std::string() : refusal;
}

std::filesystem::path with_wav_extension(std::filesystem::path path) {
    // The comparison minds case: "song.WAV" becomes "song.wav", as "song.flac" does, and "song"
    // gains the extension.
    if (path.extension().string() != ".wav") path.replace_extension("wav");
    return path;
}

namespace {

// Whether the offline export holds the whole render before it writes: a file at another rate than
// the render's, which the conversion takes whole. Otherwise the file is written as the render goes.
bool renders_whole(std::uint32_t render_rate, const wav_export::WavExportOptions& options) {
    return options.sample_rate != render_rate;
}

// The export's file as the render makes it: cut where the sound has died away when the window
// ends there, and told whether every sample it keeps is zero.
class ExportFile final : public ftr_export::MasterSink {
public:
    ExportFile(wav_export::WavWriter& file, const RenderWindow& w, std::uint32_t rate) : file_(file) {
        if (w.song_end) heard_.emplace(*w.song_end > w.start ? *w.song_end - w.start : 0, rate);
        // Keeps a copy of the counter before it has heard anything, which restart() puts back.
        // Both stay empty when the window has a fixed end.
        fresh_ = heard_;
    }
    // Passes on only the frames the counter says to keep, two floats each, so a silent tail does
    // not reach the file. Silence is judged on the kept samples alone, across all blocks since the
    // last restart.
    Status take(std::span<const float> stereo) override {
        const std::uint64_t keep = heard_ ? heard_->keep(stereo) : stereo.size() / 2;
        const auto kept = stereo.first(static_cast<std::size_t>(2 * keep));
        silent_ = silent_ && std::all_of(kept.begin(), kept.end(), [](float v) { return v == 0.0f; });
        auto added = file_.add(kept);
        // Remembered so that stream_to_file can tell a file that refused a block from a render
        // that failed by itself, as both come back as the render's error.
        write_failed_ = !added.ok();
        return added;
    }
    // Takes everything back to the beginning together: the file, the counter and the silence flag.
    // If one stayed behind, blocks of the abandoned attempt would count towards the new one.
    Status restart() override {
        heard_ = fresh_;
        silent_ = true;
        return file_.restart();
    }
    bool silent() const { return silent_; }
    // The render ended because the file could not take a block.
    bool write_failed() const { return write_failed_; }

private:
    // Only a reference, so the writer has to outlive this sink.
    wav_export::WavWriter& file_;
    std::optional<song_end::HeardFrames> heard_;
    std::optional<song_end::HeardFrames> fresh_;
    bool silent_ = true;
    bool write_failed_ = false;
};

void report_written(const OfflineJob& job, std::uint64_t frames, bool silent) {
    log::info("[FTR] OK: {} samples ({:.1f}s) → {}", frames, static_cast<double>(frames) / job.options.sample_rate,
              job.path.string());
    if (silent) log::warn("[FTR] The export is silent throughout: nothing played in its window");
    // Stored before the written flag, and both before offline_export_job sets done.
    if (job.silent) job.silent->store(silent);
    if (job.written) job.written->store(true);
}

void report_unwritten(const OfflineJob& job, const std::string& error) {
    // A plain string without a lock: it is written before the done flag is set, and poll_jobs
    // reads it only after seeing that flag.
    if (job.error) *job.error = error;
}

// A file at the render's rate: written as the render goes, a block at a time.
void stream_to_file(const OfflineJob& job, const settings::BrowserSettings& trust) {
    // Opened before the render starts, so a path that cannot be written fails at once and not
    // after a long render.
    auto file = wav_export::WavWriter::open(job.path.string(), job.options);
    if (!file.ok()) {
        log::error("[FTR] WAV write failed: {}", file.error());
        return report_unwritten(job, file.error());
    }
    ExportFile out(*file, job.window, job.sample_rate);
    auto st = ftr_export::render_master(job.snapshot, job.pool, job.sample_rate, job.host_mode, job.window.start,
                                        job.window.end, job.window.preroll, out, job.progress, job.stop, trust,
                                        job.project_path);
    // What a failed render made is not the song: its parts go with the writer.
    if (!st.ok()) {
        if (out.write_failed()) log::error("[FTR] WAV write failed: {}", st.error());
        else log::error("[FTR] Render failed: {}", st.error());
        return report_unwritten(job, st.error());
    }
    const std::uint64_t frames = file->frames();
    if (frames == 0) {
        log::warn("[FTR] No audio captured!");
        return report_unwritten(job, "no audio was captured");
    }
    // The export counts as written only when finish() succeeds too; an error here is reported like
    // any other failed write.
    if (auto written = file->finish(); !written.ok()) {
        log::error("[FTR] WAV write failed: {}", written.error());
        return report_unwritten(job, written.error());
    }
    report_written(job, frames, out.silent());
}

// A file at another rate: the rate conversion takes the whole render at once.
void convert_to_file(const OfflineJob& job, const settings::BrowserSettings& trust) {
    auto st = ftr_export::render_master(job.snapshot, job.pool, job.sample_rate, job.host_mode, job.window.start,
                                        job.window.end, job.window.preroll, job.buffer, job.progress, job.stop, trust,
                                        job.project_path);
    if (!st.ok()) log::error("[FTR] Render failed: {}", st.error());
    auto samples = take_samples(job.buffer);
    // Must come before the rate conversion, because the window is counted in frames at the
    // render's rate.
    cut_to_song_end(samples, job.window, job.sample_rate);
    if (!samples.empty()) {
        auto converted = convert_stereo_rate(std::move(samples), job.sample_rate, job.options.sample_rate);
        if (!converted) log::error("[FTR] Sample-rate conversion failed: {}", converted.error());
        samples = converted ? std::move(converted).value() : std::vector<float>{};
    }
    if (samples.empty()) {
        log::warn("[FTR] No audio captured!");
        return report_unwritten(job, "no audio was captured");
    }
    auto written = wav_export::write_wav(job.path.string(), samples, job.options);
    if (!written.ok()) {
        log::error("[FTR] WAV write failed: {}", written.error());
        return report_unwritten(job, written.error());
    }
    const bool silent = std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; });
    // The samples are at the file's rate by now, so the frame count agrees with the rate that
    // report_written divides by.
    report_written(job, samples.size() / 2, silent);
}

}  // namespace

// Runs on the worker thread and takes the job by value, so the file, the flags and the snapshot do
// not depend on the window or the host.
void offline_export_job(OfflineJob job) {
    static const settings::BrowserSettings nothing_trusted;
    const auto& trust = job.trust ? *job.trust : nothing_trusted;
    if (renders_whole(job.sample_rate, job.options)) convert_to_file(job, trust);
    else stream_to_file(job, trust);
    // Set last on both paths, whether a file was written or not: poll_jobs reads the other results
    // as soon as it sees this, and would leave the window on its progress page without it.
    if (job.done) job.done->store(true);
}

// Makes every check and reservation that can refuse the export before it touches `jobs`, so a
// refusal leaves the window as it was. Only a thread that will not start comes later, and that
// branch takes the running state back.
void start_offline_export(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, const std::filesystem::path& path) {
    const std::uint32_t rate = host.has_engine ? host.sample_rate : 48000;
    const RenderWindow w = render_window(s, rate, host.bpm, host.tempo_map);
    if (w.start >= w.end) {
        log::warn("[FTR] Empty export window — nothing to render");
        return;
    }
    if (!host.has_engine || !host.send) {
        log::warn("[FTR] No engine — cannot export");
        return;
    }
    if (const std::string refusal = host.tracks ? launcher_only_refusal(*host.tracks) : std::string(); !refusal.empty()) {
        log::warn("[FTR] Nothing to render: {} — export not started", refusal);
        return;
    }
    const std::size_t track_count = host.tracks ? host.tracks->size() : 0;
    // One entry for each track, at the track's index. A track whose question cannot be sent, or
    // that does not answer in time, keeps an empty entry and the export goes on.
    std::vector<std::optional<std::vector<std::uint8_t>>> states(track_count);
    for (std::size_t t = 0; t < track_count; ++t) {
        auto [reply_tx, reply_rx] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
        if (!host.send(commands::EngineCommand{cmd::GetInstrumentState{std::move(reply_tx), t}})) continue;
        // Waits on the calling thread, one track after another: with 10 tracks that stay silent,
        // the wait adds up to ten times the timeout.
        if (auto got = reply_rx.recv_timeout(host.state_timeout)) states[t] = std::move(*got);
    }
    OfflineJob job;
    job.snapshot = host.build_snapshot ? host.build_snapshot(std::move(states)) : model::Project::make_default();
    job.snapshot.arrangement_mode = host.arrangement_view_shown;
    job.options = wav_options(s, rate);
    // Only a file at another rate needs the whole render in memory; a streamed export leaves the
    // buffer null.
    if (renders_whole(rate, job.options)) {
        job.buffer = reserved_buffer(offline_reservation(w.frames()));
        if (!job.buffer) {
            log::error("[FTR] Cannot reserve memory for {} frames — export not started", w.frames());
            return;
        }
    }
    // Each export gets new flags, so a worker from an earlier one cannot mark this one as done
    // through those it still holds.
    jobs.offline_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    jobs.offline_done = std::make_shared<std::atomic<bool>>(false);
    jobs.offline_stop = std::make_shared<std::atomic<bool>>(false);
    jobs.offline_written = std::make_shared<std::atomic<bool>>(false);
    jobs.offline_silent = std::make_shared<std::atomic<bool>>(false);
    jobs.offline_error = std::make_shared<std::string>();
    jobs.offline_path = path;
    jobs.finished_path.reset();
    jobs.offline_total_frames = w.frames();
    jobs.offline_started_at = Clock::now();
    jobs.offline_render_running = true;
    // Set for an offline export as well as for a bounce; offline_render_running is what tells
    // poll_jobs which of the two is going on.
    jobs.bounce_in_progress = true;
    // The render runs on a snapshot in its own engine: the live transport is the user's, and is
    // left where it was, playing or not.

    job.path = path;
    job.pool = host.audio_pool;
    job.progress = jobs.offline_progress;
    job.stop = jobs.offline_stop;
    job.done = jobs.offline_done;
    job.written = jobs.offline_written;
    job.silent = jobs.offline_silent;
    job.error = jobs.offline_error;
    job.window = w;
    job.sample_rate = rate;
    job.host_mode = host.host_mode;
    // The trust settings are copied, so the worker does not read the host's while they may be
    // changing.
    if (host.trust) job.trust = std::make_shared<const settings::BrowserSettings>(*host.trust);
    if (host.project_path) job.project_path = *host.project_path;
    // std::function accepts only callables that can be copied, and the shared pointer makes this
    // one so. The body moves the job out, so it may run only once.
    auto owned = std::make_shared<OfflineJob>(std::move(job));
    if (!start_worker(host, "ftr-master-export", [owned] { offline_export_job(std::move(*owned)); })) {
        // No done flag will ever come: the window goes back to its settings page.
        log::error("[FTR] Could not start the export thread — export cancelled");
        jobs.offline_render_running = false;
        jobs.bounce_in_progress = false;
        jobs.offline_started_at.reset();
        return;
    }
    log::info("[FTR] Export started — window [{}, {}) ({} frames, preroll {})", w.start, w.end, w.frames(), w.preroll);
}

void start_realtime_bounce(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, const std::filesystem::path& path) {
    const std::uint32_t rate = host.has_engine ? host.sample_rate : 48000;
    ExportSettings fixed = s;
    // The engine is told the capture's end before it plays, so a bounce uses the fixed tail and
    // not an end found by listening.
    fixed.end_when_quiet = false;
    const RenderWindow w = render_window(fixed, rate, host.bpm, host.tempo_map);
    // What the live engine would play of a song in the clip launcher alone is silence, unless a
    // clip is launched in it.
    if (const std::string refusal = host.tracks ? realtime_bounce_refusal(*host.tracks) : std::string();
        !refusal.empty()) {
        log::warn("[Export] Nothing to render: {} — bounce not started", refusal);
        return;
    }
    // Playback begins a preroll early but not before the timeline does: a start at 96000 with a
    // preroll of 24000 seeks to 72000, a start at 12000 seeks to 0.
    const std::uint64_t seek = w.start > w.preroll ? w.start - w.preroll : 0;
    auto buffer = reserved_buffer(realtime_reservation(w.frames()));
    if (!buffer) {
        log::error("[Export] Cannot reserve memory for {} frames — bounce not started", w.frames());
        return;
    }
    jobs.bounce_capture = buffer;
    jobs.bounce_output_path = path;
    jobs.bounce_in_progress = true;
    if (host.send) {
        // The order matters: the transport stops, moves and has the capture armed before it plays.
        // Were Play sent first, a bounce without preroll could miss its opening frames.
        host.send(commands::EngineCommand{cmd::Stop{}});
        host.send(commands::EngineCommand{cmd::SetPlayheadPosition{seek}});
        host.send(commands::EngineCommand{cmd::StartExportCapture{buffer, w.start, w.end}});
        host.send(commands::EngineCommand{cmd::Play{}});
    }
    if (host.is_playing) *host.is_playing = true;
    log::info("[Export] Bounce started — capture [{}, {}) samples (tail {:.2f}s, preroll {:.2f}s, seek {})", w.start,
              w.end, std::max(s.tail_seconds, 0.0), std::max(s.preroll_seconds, 0.0), seek);
}

void bounce_writer_job(std::filesystem::path path, commands::SharedCaptureBuffer buffer,
                       wav_export::WavExportOptions options, std::uint32_t capture_rate,
                       std::shared_ptr<WriteOutcome> outcome) {
    auto report = [&](bool written, std::string error) {
        if (!outcome) return;
        outcome->written = written;
        outcome->error = std::move(error);
        // Stored after the other two fields, which are not atomic; poll_jobs reads them only once
        // this is true.
        outcome->done.store(true);
    };
    auto samples = take_samples(buffer);
    // A capture rate of 0 means it is unknown, and the samples are then written unconverted.
    if (!samples.empty() && capture_rate != 0 && options.sample_rate != capture_rate) {
        auto converted = convert_stereo_rate(std::move(samples), capture_rate, options.sample_rate);
        if (!converted) log::error("[Export] Sample-rate conversion failed: {}", converted.error());
        samples = converted ? std::move(converted).value() : std::vector<float>{};
    }
    if (samples.empty()) {
        log::warn("[Export] No audio captured!");
        report(false, "no audio was captured");
        return;
    }
    const std::uint64_t frames = samples.size() / 2;
    auto written = wav_export::write_wav(path.string(), samples, options);
    if (written.ok()) {
        log::info("[Export] OK: Written {} samples ({:.1f}s) to {}", frames,
                  static_cast<double>(frames) / options.sample_rate, path.string());
        report(true, {});
    } else {
        log::error("[Export] FAILED: {}", written.error());
        report(false, written.error());
    }
}

void finish_bounce(ExportJobs& jobs, const ExportSettings& s, ExportHost& host) {
    if (!jobs.bounce_in_progress) return;
    if (host.send) {
        // The capture is closed before the transport stops, and both before the buffer goes to the
        // writer.
        host.send(commands::EngineCommand{cmd::StopExportCapture{}});
        host.send(commands::EngineCommand{cmd::Stop{}});
    }
    if (host.is_playing) *host.is_playing = false;
    jobs.bounce_in_progress = false;
    if (host.refresh_tracks) host.refresh_tracks();
    auto buffer = std::move(jobs.bounce_capture);
    // Moving out of an optional leaves it holding a value, so the path below needs its reset; with
    // both cleared, the same take cannot be written twice.
    jobs.bounce_capture.reset();
    auto path = std::move(jobs.bounce_output_path);
    jobs.bounce_output_path.reset();
    if (!buffer || !path) return;
    const std::uint32_t rate = host.has_engine ? host.sample_rate : 48000;
    auto options = wav_options(s, rate);
    auto outcome = std::make_shared<WriteOutcome>();
    outcome->path = *path;
    // Published before the writer starts, so poll_jobs finds the outcome even when the body runs
    // on this thread.
    jobs.bounce_write = outcome;
    auto body = [p = *path, buffer, options, rate, outcome] { bounce_writer_job(p, buffer, options, rate, outcome); };
    // The body is passed as a copy, which leaves this one usable for the fallback when no thread
    // starts.
    if (!start_worker(host, "bounce-write", body)) {
        // Without a thread the file is still written, here: a stalled frame is better than a
        // captured take lost.
        log::warn("[Export] Could not start the writer thread — writing on this thread");
        body();
    }
}

// Takes in finished work in three steps: an offline export that is done, a capture the engine has
// completed, and a bounce file whose writer has ended. The order lets a file written on this very
// thread by finish_bounce be reported in the same call.
void poll_jobs(ExportJobs& jobs, const ExportSettings& s, ExportHost& host, bool engine_bounce_complete) {
    if (jobs.offline_render_running && jobs.offline_done && jobs.offline_done->load()) {
        jobs.offline_render_running = false;
        jobs.bounce_in_progress = false;
        jobs.offline_started_at.reset();
        jobs.finished_written = jobs.offline_written && jobs.offline_written->load();
        // Silence means something only for a file that exists, so a failed export is never also
        // called silent.
        jobs.finished_silent = jobs.finished_written && jobs.offline_silent && jobs.offline_silent->load();
        jobs.finished_error = !jobs.finished_written && jobs.offline_error ? *jobs.offline_error : std::string();
        if (jobs.finished_written && !jobs.finished_silent) {
            jobs.dialog_open = false;
            jobs.finished_path.reset();
        } else {
            // A file not written, or written silent, keeps the window open on a page that says
            // so: closing as after a good export would pass the failure off as success.
            jobs.dialog_open = true;
            jobs.finished_path = jobs.offline_path;
        }
    }
    // An offline export sets bounce_in_progress too, so it is ruled out here; otherwise the
    // engine's signal would end it as though it were a bounce.
    if (engine_bounce_complete && jobs.bounce_in_progress && !jobs.offline_render_running && host.has_engine) {
        log::info("[Export] Engine signaled bounce complete (capture window consumed) — finalizing WAV");
        // Closed before the file is written; the step below opens the window again if the writing
        // fails.
        jobs.dialog_open = false;
        finish_bounce(jobs, s, host);
    }
    if (jobs.bounce_write && jobs.bounce_write->done.load()) {
        auto outcome = std::move(jobs.bounce_write);
        jobs.bounce_write.reset();
        if (!outcome->written) {
            jobs.dialog_open = true;
            jobs.finished_path = outcome->path;
            jobs.finished_written = false;
            jobs.finished_silent = false;
            jobs.finished_error = outcome->error;
        }
    }
}

// Polls every 2 ms until the caller's reference is the only one left, and returns false once the
// limit has passed. A null buffer has no other owner and returns true at once.
bool wait_for_sole_owner(const commands::SharedCaptureBuffer& buffer, std::chrono::milliseconds limit) {
    if (!buffer) return true;
    const auto until = Clock::now() + limit;
    while (buffer.use_count() > 1) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Drops only the last extension: "take.1.wav" gives "take.1", while ".wav" keeps its name because
// its dot comes first. An empty name, or one that is not valid UTF-8, becomes "Bounce".
std::string live_bounce_name(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    if (file.empty()) return "Bounce";
    std::string stem = file;
    const auto dot = file.rfind('.');
    if (dot != std::string::npos && dot != 0) stem = file.substr(0, dot);
    if (stem.empty() || !utf8::valid(stem)) return "Bounce";
    return stem;
}

void live_bounce_writer_job(std::function<void(LiveBounceResult)> send_result, std::filesystem::path path,
                            commands::SharedCaptureBuffer buffer, std::shared_ptr<assets::SharedAudioPool> pool,
                            std::uint64_t value, std::uint32_t sample_rate, std::string name,
                            std::uint64_t length_frames) {
    auto samples = take_samples(buffer);
    // Cuts what was captured beyond the wanted length, at two floats a frame; a length of 0 means
    // no limit.
    if (length_frames > 0 && samples.size() / 2 > length_frames) samples.resize(static_cast<std::size_t>(length_frames * 2));
    (void)wait_for_sole_owner(buffer, std::chrono::seconds(2));
    // After the wait this is normally the last reference, so the buffer is destroyed on this
    // thread and not by another holder.
    buffer.reset();
    if (samples.empty()) {
        log::warn("[LiveBounce] No audio captured!");
        return;
    }
    if (name.empty()) name = live_bounce_name(path);
    const std::uint64_t frames = samples.size() / 2;
    if (pool) {
        const std::uint32_t id = pool->update([&](assets::AudioPool& p) {
            return p.create_stereo_asset(samples, name, static_cast<float>(sample_rate));
        });
        // Sent as soon as the pool holds the asset, before the file is written: a failed write is
        // only logged, and the take stays in the pool.
        if (send_result) send_result(LiveBounceResult{name, value, frames, id});
        log::info("[LiveBounce] Done — {} samples ({:.2f}s), asset {}", frames,
                  static_cast<double>(frames) / sample_rate, id);
    }
    wav_export::WavExportOptions o;
    o.sample_rate = sample_rate;
    o.channels = 2;
    // The same codes as in wav_options: 24-bit, with dither kind 0.
    o.sample_format = 1;
    o.dither = 1;
    auto written = wav_export::write_wav(path.string(), samples, o);
    if (written.ok()) log::info("[LiveBounce] WAV written to {}", path.string());
    else log::error("[LiveBounce] WAV write failed: {}", written.error());
}

}  // namespace plix::export_jobs
