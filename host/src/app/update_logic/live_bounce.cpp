/*
 * Captures one clip while it plays and turns the take into a new audio track. Either start works
 * out the span in samples and passes it to begin, which reserves buffer and file, fills
 * app.exporting.live_bounce and queues the engine's commands. finish_live_bounce has to be called
 * repeatedly: once the transport reaches end_sample it stops playback and hands the buffer to a
 * writer job, whose result returns over the results channel. apply_bounce_results drains that
 * channel and adds the tracks. cancel_live_bounce drops a take still being captured; one already
 * handed to the writer is out of its reach.
 */
#include "app/update_logic/live_bounce.hpp"

#include "app/plix_app.hpp"
#include "app/staging_folder.hpp"
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/recording.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/transport.hpp"
#include "document/undo_history.hpp"
#include "nodes/gain_node.hpp"
#include "project/project_state.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace plix::app::update_logic {

namespace cmd = commands::cmd;

namespace {

// A session pattern stored in a project may claim any length; a bounce of it is capped.
constexpr double longest_pattern_beats = 4096.0;

// The result of the send is dropped, so callers carry on the same way whether or not the command
// was queued.
template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

std::uint32_t engine_rate(const app::PlixApp& app) { return app.engine_link.engine ? app.engine_link.engine->sample_rate : 48000; }

// Truncates to whole samples, so 96000.7 becomes 96000. The negated test also sends NaN to 0, and
// the upper test keeps infinity and values beyond the integer's range away from a cast that would
// be undefined for them.
std::uint64_t to_samples(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The capture buffer with its whole room reserved, so the engine's appends never grow it.
commands::SharedCaptureBuffer make_capture_buffer(std::uint64_t frames) {
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    // Two values per frame plus 1024 spare: one second at 48000 Hz reserves 97024 floats' worth of
    // entries.
    buffer->samples.reserve(static_cast<std::size_t>(frames * 2 + 1024));
    return buffer;
}

// The common part of both starts once the request passed its checks: checks of room and file,
// the cancel of a running bounce, the state and the commands. `launch` is the session slot.
bool begin(app::PlixApp& app, const char* tag, std::size_t track, std::uint64_t start, std::uint64_t end,
           std::string stem, std::string label, std::optional<std::size_t> launch) {
    const std::uint32_t rate = engine_rate(app);
    // Both callers have made sure that `end` is greater than `start`; otherwise this unsigned
    // difference would wrap to a huge length.
    const std::uint64_t length = end - start;
    if (static_cast<double>(length) > longest_live_bounce_seconds * rate) {
        log::warn("[{}] Clip is longer than {:.0f} minutes — not bounced", tag, longest_live_bounce_seconds / 60.0);
        return false;
    }
    // In this user's own folder, not the shared temporary one: nobody else can plant a file or a
    // link at the name the capture is about to be written to.
    auto folder = app::staging::private_folder();
    if (!folder) {
        log::warn("[{}] No private folder for the capture: {}", tag, folder.error());
        return false;
    }
    commands::SharedCaptureBuffer buffer;
    try {
        buffer = make_capture_buffer(length);
    } catch (const std::bad_alloc&) {
        log::warn("[{}] Not enough memory to capture {} samples", tag, length);
        return false;
    }
    // The file is reserved after the buffer, so running out of memory leaves no empty file behind.
    // It is also the last step that can fail: up to here the state is untouched, and a refused
    // request lets a running bounce go on.
    auto path = reserve_capture_file(*folder, stem);
    if (!path) {
        log::warn("[{}] Cannot create the capture file: {}", tag, path.error());
        return false;
    }
    // Must come before the new state is written, because the cancel clears the buffer, path and
    // end it finds there. Its stop commands are also queued ahead of the ones for the new take.
    if (app.exporting.live_bounce.active) cancel_live_bounce(app);
    auto& lb = app.exporting.live_bounce;
    lb.buffer = buffer;
    lb.path = *path;
    lb.end_sample = end;
    // A launched session clip is timed from the start of the timeline. finish_live_bounce
    // subtracts this value from end_sample to get the take's length.
    lb.start_sample = launch ? 0 : start;
    lb.label = std::move(label);
    lb.active = true;
    // The order matters: the transport is stopped and placed first, the clip launched and the
    // capture armed next, and Play comes last so that the capture is in place before the first
    // sample sounds. The buffer moved into the command is shared with `lb.buffer`, which the
    // writer reads later.
    send(app, cmd::Stop{});
    send(app, cmd::SetPlayheadPosition{launch ? 0 : start});
    if (launch) send(app, cmd::LaunchClip{track, *launch});
    send(app, cmd::StartTrackCapture{std::move(buffer), track, end});
    send(app, cmd::Play{});
    // Set here without waiting for the engine, since finish_live_bounce does nothing while this
    // flag is false.
    app.transport.playing = true;
    return true;
}

}  // namespace

// Creates an empty file and returns its path, so the name stays taken while the capture runs. Stem
// "take" tries take.wav, then take-2.wav and so on up to take-1000.wav.
Result<std::filesystem::path> reserve_capture_file(const std::filesystem::path& folder, const std::string& stem) {
    static const std::uint8_t nothing = 0;
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = n == 1 ? stem + ".wav" : fmt::format("{}-{}.wav", stem, n);
        auto made = app::staging::write_new_file(folder, name, std::span<const std::uint8_t>(&nothing, 0));
        if (made) return made;
        std::error_code ec;
        // Only a name that is already taken is worth another try; any other failure, such as a
        // folder that cannot be written, is returned at once. The link itself is examined rather
        // than its target, so a dangling link counts as taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec))) return made;
    }
    return fail(fmt::format("every name for {} is taken", stem));
}

bool start_arrangement_live_bounce(app::PlixApp& app, std::size_t t, std::size_t c) {
    if (t >= app.document.state.tracks.size()) {
        log::warn("[LiveBounce] Invalid track index {}", t);
        return false;
    }
    const auto& track = app.document.state.tracks[t];
    if (c >= track.data.arrangement.clips.size()) {
        log::warn("[LiveBounce] Invalid clip index {}", c);
        return false;
    }
    const auto& clip = track.data.arrangement.clips[c];
    const std::uint64_t start = clip.start_time.samples;
    const std::uint64_t length = clip.length.samples;
    // The sum is held at the largest value instead of wrapping round to a small one, which would
    // place the end before the start.
    const std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - start
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : start + length;
    const std::string label = fmt::format("Bounce of {}", clip.name.empty() ? track.data.name : clip.name);
    // Catches a length of 0, and also a start that already sits at the largest value.
    if (end <= start) {
        log::warn("[LiveBounce] Clip has zero length — nothing to bounce");
        return false;
    }
    if (!begin(app, "LiveBounce", t, start, end, fmt::format("plix_bounce_{}_{}", t, c), label, std::nullopt))
        return false;
    log::info("[LiveBounce] Started — track {} clip '{}' ({} → {} samples, {:.2f}s)", t, label, start, end,
              static_cast<double>(length) / engine_rate(app));
    return true;
}

bool start_session_live_bounce(app::PlixApp& app, std::size_t t, std::size_t k) {
    if (t >= app.document.state.tracks.size()) {
        log::warn("[LiveBounce/Session] Invalid track index {}", t);
        return false;
    }
    const auto& track = app.document.state.tracks[t];
    if (k >= track.slots.size()) {
        log::warn("[LiveBounce/Session] Invalid clip index {}", k);
        return false;
    }
    // A pattern shorter than a quarter beat is captured as a quarter beat, and a longer one than
    // the cap only up to the cap.
    const double beats = std::clamp(project::clip_pattern_length_beats(track.slots[k]), 0.25, longest_pattern_beats);
    const double per_minute = app.engine_link.engine ? static_cast<double>(static_cast<float>(app.engine_link.engine->sample_rate)) * 60.0
                                         : 2880000.0;
    // Beats times samples per minute, divided by beats per minute: 4 beats at 48000 Hz and 120 bpm
    // are 4 * 2880000 / 120 = 96000 samples. A negative tempo yields 0 and is refused below.
    const std::uint64_t samples = to_samples(beats * per_minute / app.document.state.bpm);
    const std::string label = fmt::format("Bounce of {} (Clip {})", track.data.name, k + 1);
    if (samples == 0) {
        log::warn("[LiveBounce/Session] Clip has zero length — nothing to bounce");
        return false;
    }
    if (!begin(app, "LiveBounce/Session", t, 0, samples, fmt::format("plix_session_bounce_{}_{}", t, k), label, k))
        return false;
    log::info("[LiveBounce/Session] Started — track {} clip {} '{}' ({} samples)", t, k, label, samples);
    return true;
}

// Also stops playback. The fields are emptied one by one, so calling it with no bounce running
// finds no buffer to retire and no file to remove.
void cancel_live_bounce(app::PlixApp& app) {
    send(app, cmd::StopTrackCapture{});
    send(app, cmd::Stop{});
    app.transport.playing = false;
    auto& lb = app.exporting.live_bounce;
    lb.active = false;
    // The engine may still hold this buffer. Keeping a reference here means its memory is released
    // by the sweep in finish_live_bounce and not wherever the engine lets go of it.
    if (lb.buffer) lb.retired.push_back(std::move(lb.buffer));
    lb.buffer.reset();
    if (lb.path) {
        // The reserved file stays empty: nothing of it is kept.
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing; the cancel goes on
        // regardless.
        std::filesystem::remove(*lb.path, ec);
    }
    lb.path.reset();
    lb.end_sample = 0;
}

void finish_live_bounce(app::PlixApp& app) {
    auto& lb = app.exporting.live_bounce;
    // Runs on each call, even with no bounce active, so retired buffers are not kept longer than
    // needed. A count of 1 means that only this list still refers to the buffer.
    std::erase_if(lb.retired, [](const commands::SharedCaptureBuffer& b) { return b.use_count() <= 1; });
    // The position is compared with "at or past", since the transport may move on by many samples
    // between two calls and skip the exact end.
    if (!lb.active || !app.transport.playing || app.transport.transport_samples < lb.end_sample) return;
    log::info("[LiveBounce] Reached end sample {}, finishing capture.", lb.end_sample);
    send(app, cmd::StopTrackCapture{});
    send(app, cmd::Stop{});
    app.transport.playing = false;
    lb.active = false;
    auto buffer = std::exchange(lb.buffer, nullptr);
    // Taking the path out of the state matters as much as taking the buffer: a later cancel
    // removes the file `lb.path` names, which by then would be the finished take.
    auto path = std::exchange(lb.path, std::nullopt);
    if (!buffer || !path) return;
    const std::uint32_t rate = engine_rate(app);
    std::shared_ptr<assets::SharedAudioPool> pool = app.engine_link.engine ? app.engine_link.engine->audio_pool : nullptr;
    // A session clip starts at 0 and an arrangement clip at its start: either way the capture
    // is as long as the distance from there to its end.
    const std::uint64_t frames = lb.end_sample - lb.start_sample;
    // Everything is captured by value, because `lb` may already describe the next bounce while the
    // writer is still working. The pool pointer likewise keeps the pool alive for the job.
    auto body = [tx = lb.results.first, p = *path, buffer, pool, start = lb.start_sample, rate, name = lb.label,
                 frames]() mutable {
        export_jobs::live_bounce_writer_job([&tx](export_jobs::LiveBounceResult r) { (void)tx.try_send(std::move(r)); }, p,
                                       std::move(buffer), std::move(pool), start, rate, name, frames);
    };
    // Held by a shared pointer so that the same body can still be run below when no thread could
    // be started.
    auto shared = std::make_shared<decltype(body)>(std::move(body));
    if (!jobs::program_jobs().start("live-bounce-write", [shared] { (*shared)(); })) {
        // Without a thread the capture is still kept, written here: a stalled frame is better
        // than a take lost.
        log::warn("[LiveBounce] Could not start the writer thread \u2014 writing on this thread");
        (*shared)();
    }
}

// Drains every result that is ready, each becoming a track at the end of the list.
void apply_bounce_results(app::PlixApp& app) {
    while (auto r = app.exporting.live_bounce.results.second.try_recv()) {
        auto rec = project::new_track_state();  // with an identity of its own, which the engine's track shares
        const Uuid id = rec.id;
        // Taken before the track is appended, so it is the index the new track will have. The
        // commands below address the track by it, which is why the one that adds the track is sent
        // first.
        const std::size_t n = app.document.state.tracks.size();
        const auto rooms = app.engine_link.engine && app.engine_link.engine->cells ? app.engine_link.engine->cells->track_rooms : nullptr;
        send(app, commands::prepare_add_track(r->name, std::nullopt, std::make_unique<nodes::GainNode>(1.0f), id,
                                              rooms.get(), n));
        model::SamplerData sampler = model::SamplerData::make_default();
        sampler.source_id = r->asset_id;
        rec.data.name = r->name;
        rec.data.sampler = sampler;
        if (!rec.slots.empty()) {
            rec.slots[0].clip.clip_type = model::ClipType::Audio;
            rec.slots[0].clip.sampler = sampler;
            if (app.engine_link.engine && app.engine_link.engine->audio_pool)
                if (const auto* asset = app.engine_link.engine->audio_pool->load()->find(r->asset_id))
                    rec.slots[0].audio_cache = asset->samples;
        }
        model::ArrangementClip clip = model::ArrangementClip::make_default();
        clip.name = r->name;
        clip.start_time = {r->value, 0.0};
        clip.length = {r->frames, 0.0};
        clip.source_id = r->asset_id;
        clip.clip_type = model::ArrangementClipType::Audio;
        clip.stretch_ratio = 1.0f;
        clip.original_bpm = 120.0f;
        clip.gain = 1.0f;
        clip.loop_crossfade_samples = 512;
        clip.dry = true;
        rec.data.arrangement.clips.push_back(clip);
        // `rec` is spent after this move; `clip` and `sampler` are separate copies, from which the
        // engine's commands are built.
        app.document.state.tracks.push_back(std::move(rec));
        // Each command owns a fresh copy, so later edits of the document do not reach into what
        // the engine was given.
        send(app, cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(clip), n});
        send(app, cmd::SetTrackSampler{std::make_unique<model::SamplerData>(sampler), n});
        send(app, cmd::SetClipSampler{std::make_unique<model::SamplerData>(sampler), n, 0, nullptr});
        // Selected only now that the track is in the list, so the index is valid.
        app.document.state.selected_track = n;
        // The new track is one step of the history: undo takes it away, redo brings it back playing
        // the same take, which the engine's pool keeps meanwhile.
        app.document.history.push(document::added_track_step(id), [&app] { app.document.mark_dirty(); });
        log::info("[Bounce] Created new audio track '{}' at index {} (asset {})", r->name, n, r->asset_id);
    }
}

}  // namespace plix::app::update_logic
