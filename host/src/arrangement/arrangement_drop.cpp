/*
 * Turns an audio path dropped on a track into a clip in two stages joined by a callback. The first
 * checks for a pool and a reader, queues an entry in `landing_drops` and starts the read. The
 * second takes that entry off, finds the track again by its id and builds a clip from the pooled
 * file. The resulting edit goes to the caller's `landed`, or straight to the document when none
 * was given. The name and start helpers are pure and depend on no engine.
 */
#include "arrangement/arrangement_drop.hpp"

#include "app/arrangement_context.hpp"
#include "app/refused_file.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace plix::arrangement {

std::string clip_name_for(const std::string& path) {
    const std::filesystem::path p(path);
    const std::filesystem::path file = p.filename();
    // "drums/take.1.wav" gives "take.1", since only the last extension goes; a path ending in a
    // separator or in ".." has no usable name, and neither has a stem that is not valid UTF-8.
    if (file.empty() || file == "." || file == "..") return "Sample";
    const std::string stem = file.stem().string();
    if (stem.empty() || !utf8::valid(stem)) return "Sample";
    return stem;
}

std::uint64_t drop_start_samples(double beats, float bpm, std::uint32_t rate) {
    // 4 beats at 120 BPM and a rate of 48000: 120 / 60 is 2 beats a second, so 2 seconds, so 96000
    // samples. The floor keeps a tempo of zero from dividing by zero.
    const double v = std::round(beats / std::max(static_cast<double>(bpm) / 60.0, 0.0001) * static_cast<double>(rate));
    // Written as a negation so that NaN, which compares false with everything, gives 0 too.
    if (!(v > 0)) return 0;
    // As a double this literal is 2^64, the first value the cast below could not hold; converting
    // it would be undefined.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

namespace {

// The clip of a file read for a drop, on the track it was dropped on as that track is now.
void place_clip(const app::ArrangementContext& app, std::size_t track, std::size_t lane, const std::string& path,
                const std::string& source_path, double beat, const app::PooledFile& file, const ClipLanded& landed) {
    // Called only once the read found an engine running.
    const std::uint32_t rate = *app.engine.engine_sample_rate();
    model::ArrangementClip clip;
    clip.source_clip_index = lane;
    clip.name = clip_name_for(path);
    clip.source_path = source_path;
    clip.source_id = file.source_id;
    clip.start_time.samples = drop_start_samples(beat, app.bpm, rate);
    clip.length.samples = file.frames;
    clip.loop_crossfade_samples = 512;
    clip.stretch_ratio = 1.0f;
    clip.original_bpm = app.bpm;
    clip.gain = 1.0f;
    clip.clip_type = model::ArrangementClipType::Audio;
    clip.dry = true;
    clip.warp_mode = model::WarpMode::Repitch;
    clip.rendered_asset = file.source_id;

    const auto& t = app.tracks[track];
    if (lane != 0) app.track_views.of(t.id).lanes_expanded = true;
    // The clip lands last on its track, through the document.
    auto after = t.data.arrangement.clips;
    after.push_back(std::move(clip));
    // The edit carries the whole list before and after; the record itself stays untouched until
    // someone applies the edit.
    document::action::RecordChange edit{t.id, {.timeline_clips = t.data.arrangement.clips}, {.timeline_clips = std::move(after)}};
    if (landed) landed(std::move(edit));
    else (void)app.edits.live(std::move(edit));
}


}  // namespace

bool drop_audio_file(const app::ArrangementContext& app, std::size_t track, std::size_t lane, const std::string& path,
                     double beat, ClipLanded landed) {
    const std::string source_path = utf8::lossy(path);
    if (!app.engine.audio_pool()) {
        log::error("[UI] Arrangement drop: failed to load sample: {}", "Audio engine not running");
        return false;
    }
    if (!app.read_into_pool) {
        log::error("[UI] Arrangement drop: failed to load sample: {}", "no file reader is connected");
        return false;
    }
    const Uuid id = app.tracks[track].id;
    auto& landing = app.arrangement.landing_drops;
    // Queued before the read starts, so that the callback has an entry to take off however the
    // read ends.
    landing.push_back({id, lane, beat, path});
    // The track is found again by its identity: tracks may move or go while the file is read.
    const bool started = app.read_into_pool(
        id, lane, source_path,
        [app, id, lane, path, source_path, beat, landed = std::move(landed)](Result<app::PooledFile> read) {
            auto& waiting = app.arrangement.landing_drops;
            const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const view_state::LandingDrop& d) {
                // An entry has no id of its own, so all four values identify it; of two equal
                // drops the first goes, which leaves the same picture.
                return d.track == id && d.lane == lane && d.beat == beat && d.path == path;
            });
            if (it != waiting.end()) waiting.erase(it);
            if (!read) {
                log::error("[UI] Arrangement drop: failed to load sample: {}", read.error());
                app::note_refused_file(path, read.error());
                return;
            }
            // The engine went while the file was read: the file is in no pool a clip could play from.
            if (read->source_id == 0 || !app.engine.running()) {
                log::error("[UI] Arrangement drop: failed to load sample: {}", "Audio engine not running");
                return;
            }
            const auto t = app.tracks.row_of(id);
            if (!t) {
                log::warn("[UI] The track went before {} was read; the clip is dropped", path);
                return;
            }
            // A file without frames would make a clip of zero length, so none is placed.
            if (read->frames == 0) return;
            app::clear_refused_file();
            place_clip(app, *t, lane, path, source_path, beat, *read, landed);
        });
    if (!started) {
        log::error("[UI] Arrangement drop: failed to load sample: no job could be started to read {}", path);
        landing.pop_back();
    }
    return started;
}

}  // namespace plix::arrangement
