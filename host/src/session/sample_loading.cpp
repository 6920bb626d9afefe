#include "session/sample_loading.hpp"

#include "app/session_context.hpp"
#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/clip_slot_commands.hpp"
#include "engine_base/transport.hpp"
#include "project/clip_commands.hpp"
#include "session/session_drops.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace plix::sample_loading {

namespace {

struct LoadedSample {
    std::uint32_t source_id = 0;  // 0: no engine pool holds it yet
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    project::SampleCache samples;
};

// The pool's one writer lock serialises this clone-load-publish against every other loader, so
// two loads at the same moment both keep their sample.
Result<LoadedSample> load_into_pool(assets::SharedAudioPool* pool, std::uint32_t rate, const std::string& path) {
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

assets::SharedAudioPool* engine_pool(app::SessionContext& app) {
    return app.engine_link.engine ? app.engine_link.engine->audio_pool.get() : nullptr;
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
// of it back.
void record_load_undo(app::SessionContext& app, std::size_t track, std::size_t slot) {
    auto& t = app.document.state.tracks[track];
    project::ClipState before = slot < t.slots.size() ? t.slots[slot]
                                                      : project::ClipState{model::Clip::make_default(), nullptr};
    app.document.history.push(undo::action::TrackSample{t.id, t.data.name, t.data.sampler, t.sampler_cache, slot,
                                                        std::move(before.clip), std::move(before.audio_cache)},
                              [&app] { app.document.mark_dirty(); });
}

// The track takes the file's name, here and in the engine.
void name_track_after(app::SessionContext& app, std::size_t track, const std::string& path) {
    std::string stem = file_stem_text(path);
    if (stem.empty()) return;
    app.document.state.tracks[track].data.name = stem;
    (void)app.engine_link.command_tx.try_send(commands::cmd::SetTrackName{std::move(stem), track});
}

// The clip's sampler to the engine: the sampler alone when the engine holds the slot, else the
// whole clip with the grown list (the engine's list is shorter than the interface's).
void send_clip_sampler(app::SessionContext& app, std::size_t track, std::size_t slot, std::size_t engine_size) {
    auto& t = app.document.state.tracks[track];
    if (slot < engine_size)
        (void)app.engine_link.command_tx.try_send(commands::prepare_clip_sampler(t.slots[slot].clip.sampler, track, slot));
    else
        (void)app.engine_link.command_tx.try_send(session::set_clip_command(t.slots, engine_size, track, slot));
}

void set_clip_length(app::SessionContext& app, std::size_t track, std::size_t slot, const LoadedSample& sample,
                     bool log_it) {
    auto& clip = app.document.state.tracks[track].slots[slot].clip;
    const auto beats = clip_length_beats(clip.sampler, sample.frames, sample.sample_rate, app.document.state.bpm);
    if (!beats) return;
    clip.length = *beats;
    if (log_it)
        log::debug("[UI] Auto-set clip {} length to {:.2f} beats for track {} (mode: {})", slot, *beats, track,
                   clip.sampler.playback_mode == model::PlaybackMode::Loop ? "Loop" : "OneShot");
    (void)app.engine_link.command_tx.try_send(commands::cmd::SetClipLength{track, slot, *beats});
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

bool load_sample_for_clip_sampler(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                                  std::size_t slot, const std::string& path, TrackNaming naming) {
    if (track >= app.document.state.tracks.size() || slot >= core::max_command_slots) return false;
    auto sample = load_into_pool(pool, app.engine_link.sample_rate, path);
    if (!sample) {
        log::error("[UI] Failed to load sample for clip: {}", sample.error());
        return false;
    }
    record_load_undo(app, track, slot);
    auto& t = app.document.state.tracks[track];
    // The clip starts from the track's settings with the new sample; a track without a sample
    // takes this one as its own.
    model::SamplerData base = t.data.sampler ? *t.data.sampler : model::SamplerData::make_default();
    const bool track_has_sample = pool ? base.source_id != 0 : !base.source_path.empty();
    if (!track_has_sample) {
        point_at(base, *sample, path);
        t.data.sampler = base;
        (void)app.engine_link.command_tx.try_send(
            commands::cmd::UpdateTrackSampler{std::make_unique<model::SamplerData>(base), track});
        if (naming == TrackNaming::AfterFile) name_track_after(app, track, path);
    }
    const std::size_t engine_size = t.slots.size();
    while (t.slots.size() <= slot) t.slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
    auto& s = t.slots[slot];
    s.clip.clip_type = model::ClipType::Audio;
    s.clip.sampler = base;
    point_at(s.clip.sampler, *sample, path);
    s.audio_cache = sample->samples;
    if (!t.sampler_cache) t.sampler_cache = sample->samples;
    send_clip_sampler(app, track, slot, engine_size);
    set_clip_length(app, track, slot, *sample, false);
    return true;
}

namespace {

void put_audio_clip(app::SessionContext& app, std::size_t track, const LoadedSample& sample,
                    const std::string& path, bool record) {
    auto& t = app.document.state.tracks[track];
    const std::size_t engine_size = t.slots.size();
    if (t.slots.empty()) t.slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
    // The slot the file lands in is this track's own: its first empty one, never a slot selected
    // on another track.
    const std::size_t slot = first_empty_slot(t);
    if (record) record_load_undo(app, track, slot);
    auto& tr = app.document.state.tracks[track];
    if (!tr.data.sampler) tr.data.sampler = model::SamplerData::make_default();
    point_at(*tr.data.sampler, sample, path);
    tr.sampler_cache = sample.samples;
    (void)app.engine_link.command_tx.try_send(
        commands::cmd::UpdateTrackSampler{std::make_unique<model::SamplerData>(*tr.data.sampler), track});
    auto& s = tr.slots[slot];
    s.clip.clip_type = model::ClipType::Audio;
    s.clip.sampler = *tr.data.sampler;
    s.audio_cache = sample.samples;
    if (s.clip.name.empty()) s.clip.name = file_stem_text(path);
    send_clip_sampler(app, track, slot, engine_size);
    name_track_after(app, track, path);
    log::debug("[UI] Cached {} samples for waveform display (track {}, clip {})",
               sample.samples ? sample.samples->size() : 0, track, slot);
    set_clip_length(app, track, slot, sample, true);
}

bool fill_track(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track, const std::string& path,
                bool record) {
    if (track >= app.document.state.tracks.size()) return false;
    auto sample = load_into_pool(pool, app.engine_link.sample_rate, path);
    if (!sample) {
        log::error("[UI] Failed to load sample: {}", sample.error());
        return false;
    }
    put_audio_clip(app, track, *sample, path, record);
    return true;
}

}  // namespace

bool load_audio_clip(app::SessionContext& app, assets::SharedAudioPool* pool, std::size_t track,
                     const std::string& path) {
    return fill_track(app, pool, track, path, true);
}

bool load_audio_clip_on_new_track(app::SessionContext& app, std::size_t track, const std::string& path) {
    return fill_track(app, engine_pool(app), track, path, false);
}

std::optional<std::size_t> load_browser_sample(app::SessionContext& app, assets::SharedAudioPool* pool,
                                               std::size_t track, const std::string& path) {
    if (track >= app.document.state.tracks.size()) return std::nullopt;
    if (!plays_instrument(app.document.state.tracks[track]))
        return load_audio_clip(app, pool, track, path) ? std::optional(track) : std::nullopt;
    auto sample = load_into_pool(pool, app.engine_link.sample_rate, path);
    if (!sample) {
        log::error("[UI] Failed to load sample: {}", sample.error());
        return std::nullopt;
    }
    std::string name = file_stem_text(path);
    if (name.empty()) name = "Audio";
    log::info("[UI] Track '{}' plays an instrument: '{}' goes onto a new audio track",
              app.document.state.tracks[track].data.name, name);
    const std::size_t added = session::add_new_track(app, name, session::NewTrackKind::Audio);
    app.document.state.selected_track = added;
    // The new track is the whole edit: taking it away takes its sample with it.
    app.document.history.push(undo::action::RemoveTrack{app.document.state.tracks[added].id},
                              [&app] { app.document.mark_dirty(); });
    put_audio_clip(app, added, *sample, path, false);
    return added;
}

std::optional<std::size_t> load_browser_sample(app::SessionContext& app, std::size_t track, const std::string& path) {
    return load_browser_sample(app, engine_pool(app), track, path);
}

}  // namespace plix::sample_loading
