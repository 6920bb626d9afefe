#include "session/sample_loading.hpp"

#include "app/refused_file.hpp"
#include "app/session_context.hpp"
#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/clip_slot_commands.hpp"
#include "engine_base/transport.hpp"
#include "rt/channel.hpp"
#include "session/session_drops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace plix::session::sample_loading {

namespace {

// The loader's two progress lines, formatted by the caller.
void log_cached_samples(const std::string& line) { log::debug("{}", line); }
void log_auto_set_length(const std::string& line) { log::debug("{}", line); }

}  // namespace

// The pool's one writer lock serialises this clone-load-publish against every other loader, so
// two loads at the same moment both keep their sample.
Result<LoadedSample> read_into_pool(assets::SharedAudioPool* pool, std::uint32_t rate, const std::string& path) {
    LoadedSample out;
    if (pool) {
        auto id = pool->update([&](assets::AudioPool& p) { return p.load_file(path, rate); });
        if (!id) return std::move(id).take_error();
        const auto snapshot = pool->load();
        const assets::AudioAsset* a = snapshot->find(*id);
        if (!a) return fail("the audio pool lost the asset");
        out.source_id = *id;
        out.frames = a->frames;
        out.sample_rate = a->sample_rate;
        out.samples = a->samples;
        return out;
    }
    // Without an engine the file is still read, so that a broken file is reported now and the
    // clip gets its length; the next engine loads it again from the path.
    assets::AudioPool local;
    auto id = local.load_file(path, rate);
    if (!id) return std::move(id).take_error();
    const assets::AudioAsset* a = local.find(*id);
    if (!a) return fail("the audio pool lost the asset");
    out.frames = a->frames;
    out.sample_rate = a->sample_rate;
    out.samples = a->samples;
    return out;
}

namespace {

Result<LoadedSample> load_into_pool(assets::SharedAudioPool* pool, std::uint32_t rate, const std::string& path) {
    return read_into_pool(pool, rate, path);
}

std::shared_ptr<assets::SharedAudioPool> engine_pool_shared(const app::SessionContext& app) {
    return app.engine.audio_pool();
}

assets::SharedAudioPool* engine_pool(app::SessionContext& app) {
    return app.engine.audio_pool().get();
}

// The sampler now plays this sample: every point it keeps lies inside the sample's length.
void point_at(model::SamplerData& s, const LoadedSample& sample, const std::string& path) {
    s.source_id = sample.source_id;
    s.source_path = path;
    fit_points_to(s, sample.frames);
}

std::size_t first_empty_slot(const project::TrackState& t) {
    for (std::size_t i = 0; i < t.slots.size(); ++i) {
        const auto& c = t.slots[i].clip;
        if (c.notes.empty() && c.sampler.source_id == 0 && c.sampler.source_path.empty()) return i;
    }
    return 0;
}

// A load may name the track and give it a sampler besides filling the slot: one step takes all
// of it back. A slot past the track's list holds an empty clip.
document::RecordFields load_fields(const project::TrackState& t, std::size_t slot) {
    project::ClipState s = slot < t.slots.size() ? t.slots[slot] : project::ClipState{model::Clip::make_default(), nullptr};
    return {.name = t.data.name,
            .sampler = document::TrackSampler{t.data.sampler, t.sampler_cache},
            .clips = {{slot, std::move(s.clip), std::move(s.audio_cache)}}};
}

void record_load_undo(app::SessionContext& app, std::size_t track, std::size_t slot, document::RecordFields before) {
    const auto& t = app.tracks[track];
    app.edits.push(document::action::RecordChange{t.id, std::move(before), load_fields(t, slot)});
}

// The track takes the file's name, here and in the engine. The document writes it and tells the
// engine as undo would; the load's one step comes at its end (`record_load_undo`).
void name_track_after(app::SessionContext& app, std::size_t track, const std::string& path) {
    std::string stem = file_stem_text(path);
    if (stem.empty()) return;
    const auto& t = app.tracks[track];
    (void)app.edits.live({t.id, {.name = t.data.name}, {.name = std::move(stem)}});
}

// The track's own sampler becomes `now`, its editor drawing `cache`: written and told to the engine
// by the document, as for the name.
void set_track_sampler(app::SessionContext& app, std::size_t track, model::SamplerData now, project::SampleCache cache) {
    const auto& t = app.tracks[track];
    (void)app.edits.live({t.id, {.sampler = document::TrackSampler{t.data.sampler, t.sampler_cache}},
                          {.sampler = document::TrackSampler{std::move(now), std::move(cache)}}});
}

// The slot's clip becomes `clip`, its editor drawing `cache`: written and told to the engine by the
// document, as for the name (the sampler alone when the engine holds the slot, else the whole clip
// with the list grown to it).
void set_clip(app::SessionContext& app, std::size_t track, std::size_t slot, model::Clip clip, project::SampleCache cache) {
    const auto& t = app.tracks[track];
    project::ClipState was = slot < t.slots.size() ? t.slots[slot] : project::ClipState{model::Clip::make_default(), nullptr};
    (void)app.edits.live({t.id, {.clips = {{slot, std::move(was.clip), std::move(was.audio_cache)}}},
                          {.clips = {{slot, std::move(clip), std::move(cache)}}}});
}

// The clip's length follows the sample: the document writes it and tells the engine, within the
// load, whose one step puts the clip back whole (`record_load_undo`).
void set_clip_length(app::SessionContext& app, std::size_t track, std::size_t slot, const LoadedSample& sample,
                     bool log_it) {
    const auto& t = app.tracks[track];
    const auto& clip = t.slots[slot].clip;
    const auto beats = clip_length_beats(clip.sampler, sample.frames, sample.sample_rate, app.bpm);
    if (!beats) return;
    if (log_it)
        log_auto_set_length(fmt::format("[UI] Auto-set clip {} length to {:.2f} beats for track {} (mode: {})", slot,
                                        *beats, track,
                                        clip.sampler.playback_mode == model::PlaybackMode::Loop ? "Loop" : "OneShot"));
    (void)app.edits.live({t.id, {.clip_lengths = {{slot, clip.length}}}, {.clip_lengths = {{slot, *beats}}}});
}

}  // namespace

bool plays_instrument(const project::TrackState& t) { return !t.data.plugin_path.empty() && !t.data.sampler; }

std::optional<double> clip_length_beats(const model::SamplerData& s, std::uint64_t frames, std::uint32_t rate,
                                        float bpm) {
    return commands::sampler_clip_length(s, frames, rate, bpm);
}

void fit_points_to(model::SamplerData& s, std::uint64_t n) {
    s.sample_start = std::min(s.sample_start, n);
    if (s.sample_end) s.sample_end = std::clamp(*s.sample_end, s.sample_start, n);
    s.loop_start = std::min(s.loop_start, n);
    if (s.loop_end) s.loop_end = std::clamp(*s.loop_end, s.loop_start, n);
    std::erase_if(s.slices, [n](const model::SliceMarker& m) { return m.start_frame >= n && n > 0; });
    for (auto& m : s.slices)
        if (m.end_frame) m.end_frame = std::min(*m.end_frame, n);
    std::erase_if(s.warp_markers, [n](const model::WarpMarker& w) { return w.source_sample > n; });
}

std::string file_stem_text(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    const std::string stem = p.stem().string();
    if (stem.empty() || !utf8::valid(stem)) return {};
    return stem;
}

bool load_sample_for_clip_sampler(app::SessionContext& app, std::size_t track, std::size_t slot,
                                  const std::string& path, TrackNaming naming) {
    return load_sample_for_clip_sampler(app, engine_pool(app), track, slot, path, naming);
}

bool load_audio_clip(app::SessionContext& app, std::size_t track, const std::string& path) {
    return load_audio_clip(app, engine_pool(app), track, path);
}

namespace {

bool clip_sampler_target_valid(const app::SessionContext& app, std::size_t track, std::size_t slot) {
    return track < app.tracks.size() && slot < core::max_command_slots;
}

void place_clip_sampler(app::SessionContext& app, bool in_pool, std::size_t track, std::size_t slot,
                        const std::string& path, const LoadedSample& sample, TrackNaming naming) {
    auto& t = app.tracks[track];
    document::RecordFields before = load_fields(t, slot);
    // The clip starts from the track's settings with the new sample; a track without a sample
    // takes this one as its own.
    model::SamplerData base = t.data.sampler ? *t.data.sampler : model::SamplerData::make_default();
    const bool track_has_sample = in_pool ? base.source_id != 0 : !base.source_path.empty();
    if (!track_has_sample) {
        point_at(base, sample, path);
        set_track_sampler(app, track, base, t.sampler_cache);
        if (naming == TrackNaming::AfterFile) name_track_after(app, track, path);
    }
    model::Clip clip = slot < t.slots.size() ? t.slots[slot].clip : model::Clip::make_default();
    clip.clip_type = model::ClipType::Audio;
    clip.sampler = base;
    point_at(clip.sampler, sample, path);
    if (!t.sampler_cache) t.sampler_cache = sample.samples;
    set_clip(app, track, slot, std::move(clip), sample.samples);
    set_clip_length(app, track, slot, sample, false);
    record_load_undo(app, track, slot, std::move(before));
}

}  // namespace

bool load_sample_for_clip_sampler(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                                  std::size_t slot, const std::string& path, TrackNaming naming) {
    if (!clip_sampler_target_valid(app, track, slot)) return false;
    auto sample = load_into_pool(pool, app.engine.configured_sample_rate(), path);
    if (!sample) {
        log::error("[UI] Failed to load sample for clip: {}", sample.error());
        app::note_refused_file(path, sample.error());
        return false;
    }
    place_clip_sampler(app, pool != nullptr, track, slot, path, *sample, naming);
    return true;
}

namespace {

void put_audio_clip(app::SessionContext& app, std::size_t track, const LoadedSample& sample,
                    const std::string& path, bool record) {
    auto& t = app.tracks[track];
    // The slot the file lands in is this track's own: its first empty one, never a slot selected
    // on another track (the first of a track without any).
    const std::size_t slot = first_empty_slot(t);
    std::optional<document::RecordFields> before;
    if (record) before = load_fields(t, slot);
    auto& tr = app.tracks[track];
    model::SamplerData played = tr.data.sampler ? *tr.data.sampler : model::SamplerData::make_default();
    point_at(played, sample, path);
    set_track_sampler(app, track, played, sample.samples);
    model::Clip clip = slot < tr.slots.size() ? tr.slots[slot].clip : model::Clip::make_default();
    clip.clip_type = model::ClipType::Audio;
    clip.sampler = tr.data.sampler.value_or(played);
    if (clip.name.empty()) clip.name = file_stem_text(path);
    set_clip(app, track, slot, std::move(clip), sample.samples);
    name_track_after(app, track, path);
    log_cached_samples(fmt::format("[UI] Cached {} samples for waveform display (track {}, clip {})",
                                   sample.samples ? sample.samples->size() : 0, track, slot));
    set_clip_length(app, track, slot, sample, true);
    if (before) record_load_undo(app, track, slot, std::move(*before));
}

}  // namespace

bool load_audio_clip(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                     const std::string& path) {
    if (track >= app.tracks.size()) return false;
    auto sample = load_into_pool(pool, app.engine.configured_sample_rate(), path);
    if (!sample) {
        log::error("[UI] Failed to load sample: {}", sample.error());
        app::note_refused_file(path, sample.error());
        return false;
    }
    put_audio_clip(app, track, *sample, path, true);
    return true;
}


namespace {

// A track that plays an instrument keeps it: the sample goes onto a new audio track.
std::size_t place_browser_sample(app::SessionContext& app, std::size_t track, const std::string& path,
                                 const LoadedSample& sample) {
    if (!plays_instrument(app.tracks[track])) {
        put_audio_clip(app, track, sample, path, true);
        return track;
    }
    std::string name = file_stem_text(path);
    if (name.empty()) name = "Audio";
    log::info("[UI] Track '{}' plays an instrument: '{}' goes onto a new audio track",
              app.tracks[track].data.name, name);
    const std::size_t added = session::add_new_track(app, name, session::NewTrackKind::Audio);
    app.tracks.selected_row() = added;
    // The new track is the whole edit: taking it away takes its sample with it.
    app.edits.push(document::added_track_step(app.tracks[added].id));
    put_audio_clip(app, added, sample, path, false);
    return added;
}

}  // namespace

std::optional<std::size_t> load_browser_sample(app::SessionContext& app, assets::SharedAudioPool* pool,
                                               std::size_t track, const std::string& path) {
    if (track >= app.tracks.size()) return std::nullopt;
    auto sample = load_into_pool(pool, app.engine.configured_sample_rate(), path);
    if (!sample) {
        log::error("[UI] Failed to load sample: {}", sample.error());
        app::note_refused_file(path, sample.error());
        return std::nullopt;
    }
    return place_browser_sample(app, track, path, *sample);
}

std::optional<std::size_t> load_browser_sample(app::SessionContext& app, std::size_t track, const std::string& path) {
    return load_browser_sample(app, engine_pool(app), track, path);
}

// --- loads on a job ---

namespace {

enum class Into : std::uint8_t { AudioClip, BrowserSample, ClipSampler, Elsewhere };

struct Request {
    Into into = Into::AudioClip;
    Uuid track;  // the track by identity: tracks may move or go while the file is read
    std::size_t slot = 0;
    std::string path;
    std::function<void(bool)> done;
    std::function<void(Result<LoadedSample>)> then;  // Elsewhere: what the place does with it
    // A track the same edit has just added records no step for its sample: taking the track
    // away takes the sample with it.
    bool record = true;
    TrackNaming naming = TrackNaming::AfterFile;
};

struct Read {
    std::uint64_t ticket = 0;
    Result<LoadedSample> sample = fail("not read");
};

}  // namespace

struct SampleLoads {
    struct Pending {
        std::uint64_t ticket = 0;
        Request request;
        // The pool the file went into: an engine replaced meanwhile has another.
        std::shared_ptr<assets::SharedAudioPool> pool;
    };
    SampleReader reader;
    std::uint64_t last_ticket = 0;
    std::vector<Pending> pending;
    std::pair<rt::Sender<Read>, rt::Receiver<Read>> read = rt::unbounded<Read>();
};

namespace {

SampleLoads& loads_of(app::update_logic::SharedFrame& frame) {
    auto& held = frame.sample_loads;
    if (!held) held = std::make_shared<SampleLoads>();
    return *held;
}
SampleLoads& loads_of(app::SessionContext& app) { return loads_of(app.frame_logic); }

std::optional<std::size_t> track_index(const app::SessionContext& app, const Uuid& id) {
    return app.tracks.row_of(id);
}

void refuse(std::function<void(bool)>& done) {
    if (done) done(false);
}

bool begin(const engine_link::EngineView& engine, app::update_logic::SharedFrame& frame, Request request) {
    auto& loads = loads_of(frame);
    const std::uint64_t ticket = ++loads.last_ticket;
    auto pool = engine.audio_pool();
    const bool started = jobs::program_jobs().start(
        "sample-load", [tx = loads.read.first, ticket, pool, rate = engine.configured_sample_rate(),
                        path = request.path, reader = loads.reader]() mutable {
            auto sample = reader ? reader(pool.get(), rate, path) : read_into_pool(pool.get(), rate, path);
            // A window that went meanwhile takes nothing: the samples are freed here.
            (void)tx.send(Read{ticket, std::move(sample)});
        });
    if (!started) {
        log::error("[UI] Failed to load sample: no thread could be started to read {}", request.path);
        refuse(request.done);
        return false;
    }
    loads.pending.push_back({ticket, std::move(request), std::move(pool)});
    return true;
}

bool begin_on_track(app::SessionContext& app, Into into, std::size_t track, std::size_t slot, const std::string& path,
                    std::function<void(bool)> done, bool record = true,
                    TrackNaming naming = TrackNaming::AfterFile) {
    if (track >= app.tracks.size()) {
        refuse(done);
        return false;
    }
    return begin(app.engine, app.frame_logic,
                 Request{into, app.tracks[track].id, slot, path, std::move(done), {}, record, naming});
}

bool begin(app::SessionContext& app, Request request) { return begin(app.engine, app.frame_logic, std::move(request)); }

}  // namespace

bool start_audio_clip_load(app::SessionContext& app, std::size_t track, const std::string& path,
                           std::function<void(bool)> done) {
    return begin_on_track(app, Into::AudioClip, track, 0, path, std::move(done));
}

bool start_audio_clip_load_on_new_track(app::SessionContext& app, std::size_t track, const std::string& path,
                                        std::function<void(bool)> done) {
    return begin_on_track(app, Into::AudioClip, track, 0, path, std::move(done), false);
}

bool start_browser_sample_load(app::SessionContext& app, std::size_t track, const std::string& path,
                               std::function<void(bool)> done) {
    return begin_on_track(app, Into::BrowserSample, track, 0, path, std::move(done));
}

bool start_clip_sampler_load(app::SessionContext& app, std::size_t track, std::size_t slot, const std::string& path,
                             std::function<void(bool)> done, TrackNaming naming) {
    if (!clip_sampler_target_valid(app, track, slot)) {
        refuse(done);
        return false;
    }
    return begin_on_track(app, Into::ClipSampler, track, slot, path, std::move(done), true, naming);
}

bool start_pool_read(const engine_link::EngineView& engine, app::update_logic::SharedFrame& frame, const Uuid& track, std::size_t slot,
                     const std::string& path, std::function<void(Result<LoadedSample>)> then) {
    return begin(engine, frame, Request{Into::Elsewhere, track, slot, path, {}, std::move(then)});
}

void finish_sample_loads(app::SessionContext& app) {
    const auto& held = app.frame_logic.sample_loads;
    if (!held) return;
    // Kept alive through the loop: a `done` may start further loads.
    const auto loads = held;
    while (auto read = loads->read.second.try_recv()) {
        auto it = std::find_if(loads->pending.begin(), loads->pending.end(),
                               [&](const SampleLoads::Pending& p) { return p.ticket == read->ticket; });
        if (it == loads->pending.end()) continue;
        SampleLoads::Pending p = std::move(*it);
        loads->pending.erase(it);
        Request& r = p.request;
        const auto track = track_index(app, r.track);
        if (track && engine_pool_shared(app) != p.pool) {
            // The engine was replaced while the file was read: its pool never saw the file.
            (void)begin(app, std::move(r));
            continue;
        }
        if (r.into == Into::Elsewhere) {
            if (r.then) r.then(std::move(read->sample));
            continue;
        }
        bool placed = false;
        if (!track) {
            log::warn("[UI] The track went before {} was read; the sample is dropped", r.path);
        } else if (!read->sample) {
            if (r.into == Into::ClipSampler) log::error("[UI] Failed to load sample for clip: {}", read->sample.error());
            else log::error("[UI] Failed to load sample: {}", read->sample.error());
            app::note_refused_file(r.path, read->sample.error());
        } else {
            app::clear_refused_file();
            const LoadedSample& sample = *read->sample;
            switch (r.into) {
            case Into::AudioClip: put_audio_clip(app, *track, sample, r.path, r.record); break;
            case Into::BrowserSample: (void)place_browser_sample(app, *track, r.path, sample); break;
            case Into::ClipSampler: place_clip_sampler(app, p.pool != nullptr, *track, r.slot, r.path, sample, r.naming); break;
            case Into::Elsewhere: break;
            }
            placed = true;
        }
        if (r.done) r.done(placed);
    }
}

void set_sample_reader(app::SessionContext& app, SampleReader reader) { loads_of(app).reader = std::move(reader); }

std::optional<std::string> loading_file_of(const app::update_logic::SharedFrame& frame, const project::TrackState& t,
                                           std::optional<std::size_t> slot) {
    const auto& held = frame.sample_loads;
    if (!held) return std::nullopt;
    for (const auto& p : held->pending) {
        if (p.request.track != t.id) continue;
        if (!slot) return p.request.path;
        const bool named = p.request.into == Into::ClipSampler || p.request.into == Into::Elsewhere;
        const std::size_t lands = named ? p.request.slot : first_empty_slot(t);
        if (lands == *slot) return p.request.path;
    }
    return std::nullopt;
}

std::optional<std::string> loading_file(const app::SessionContext& app, std::size_t track,
                                        std::optional<std::size_t> slot) {
    if (track >= app.tracks.size()) return std::nullopt;
    return loading_file_of(app.frame_logic, app.tracks[track], slot);
}

bool loads_pending(const app::SessionContext& app) {
    const auto& held = app.frame_logic.sample_loads;
    return held && !held->pending.empty();
}

}  // namespace plix::session::sample_loading
