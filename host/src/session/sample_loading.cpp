#include "session/sample_loading.hpp"

#include "app/session_context.hpp"
#include "assets/audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/areas/clip_slot.hpp"
#include "engine_base/transport.hpp"
#include "project/clip_commands.hpp"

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

Result<LoadedSample> load_into_pool(app::SessionContext& app, const std::string& path) {
    LoadedSample out;
    if (app.engine_link.engine && app.engine_link.engine->audio_pool) {
        auto id = app.engine_link.engine->audio_pool->update([&](assets::AudioPool& p) { return p.load_file(path, app.engine_link.sample_rate); });
        if (!id) return std::move(id).take_error();
        const auto pool = app.engine_link.engine->audio_pool->load();
        const assets::AudioAsset* a = pool->find(*id);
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
    auto id = local.load_file(path, app.engine_link.sample_rate);
    if (!id) return std::move(id).take_error();
    const assets::AudioAsset* a = local.find(*id);
    if (!a) return fail("the audio pool lost the asset");
    out.frames = a->frames;
    out.sample_rate = a->sample_rate;
    out.samples = a->samples;
    return out;
}

// The sampler now plays this sample: start, end and loop points stay inside its length.
void point_at(model::SamplerData& s, const LoadedSample& sample, const std::string& path) {
    s.source_id = sample.source_id;
    s.source_path = path;
    const std::uint64_t n = sample.frames;
    s.sample_start = std::min(s.sample_start, n);
    if (s.sample_end) s.sample_end = std::clamp(*s.sample_end, s.sample_start, n);
    s.loop_start = std::min(s.loop_start, n);
    if (s.loop_end) s.loop_end = std::clamp(*s.loop_end, s.loop_start, n);
}

std::size_t first_empty_slot(const project::TrackState& t) {
    for (std::size_t i = 0; i < t.slots.size(); ++i) {
        const auto& c = t.slots[i].clip;
        if (c.notes.empty() && c.sampler.source_id == 0 && c.sampler.source_path.empty()) return i;
    }
    return 0;
}

void record_slot_undo(app::SessionContext& app, std::size_t track, std::size_t slot) {
    auto& t = app.document.state.tracks[track];
    project::ClipState before = slot < t.slots.size() ? t.slots[slot]
                                                      : project::ClipState{model::Clip::make_default(), nullptr};
    app.document.history.push(undo::action::SlotClip{t.id, slot, std::move(before.clip), std::move(before.audio_cache)},
                          [&app] { app.document.mark_dirty(); });
}

}  // namespace

std::string file_stem_text(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    if (stem.empty() || !utf8::valid(stem)) return {};
    return stem;
}

bool load_sample_for_clip_sampler(app::SessionContext& app, std::size_t track, std::size_t slot,
                                  const std::string& path) {
    if (track >= app.document.state.tracks.size() || slot >= core::max_command_slots) return false;
    auto sample = load_into_pool(app, path);
    if (!sample) {
        log::error("[UI] Failed to load sample for clip: {}", sample.error());
        return false;
    }
    record_slot_undo(app, track, slot);
    auto& t = app.document.state.tracks[track];
    const std::size_t engine_size = t.slots.size();
    while (t.slots.size() <= slot) t.slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
    auto& s = t.slots[slot];
    s.clip.clip_type = model::ClipType::Audio;
    point_at(s.clip.sampler, *sample, path);
    s.audio_cache = sample->samples;
    (void)app.engine_link.command_tx.try_send(session::set_clip_command(t.slots, engine_size, track, slot));
    return true;
}

bool load_audio_clip(app::SessionContext& app, std::size_t track, const std::string& path) {
    if (track >= app.document.state.tracks.size()) return false;
    auto sample = load_into_pool(app, path);
    if (!sample) {
        log::error("[UI] Failed to load sample for clip: {}", sample.error());
        return false;
    }
    auto& t = app.document.state.tracks[track];
    if (t.slots.empty()) t.slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
    const std::size_t slot = first_empty_slot(t);
    record_slot_undo(app, track, slot);
    auto& tr = app.document.state.tracks[track];
    if (!tr.data.sampler) tr.data.sampler = model::SamplerData::make_default();
    point_at(*tr.data.sampler, *sample, path);
    tr.sampler_cache = sample->samples;
    auto& s = tr.slots[slot];
    s.clip.clip_type = model::ClipType::Audio;
    s.clip.sampler = *tr.data.sampler;
    s.audio_cache = sample->samples;
    if (s.clip.name.empty()) s.clip.name = file_stem_text(path);
    // The clip lasts as many whole beats as the sample at the project's tempo (at least one).
    const double seconds =
        sample->sample_rate > 0 ? static_cast<double>(sample->frames) / static_cast<double>(sample->sample_rate) : 0.0;
    const double beats = std::max(1.0, std::ceil(seconds * static_cast<double>(app.document.state.bpm) / 60.0 - 1e-9));
    s.clip.length = beats;
    log::info("[UI] Auto-set clip {} length to {}", slot, beats);
    (void)app.engine_link.command_tx.try_send(
        commands::cmd::SetTrackSampler{std::make_unique<model::SamplerData>(*tr.data.sampler), track});
    (void)app.engine_link.command_tx.try_send(session::set_clip_command(tr.slots, tr.slots.size(), track, slot));
    return true;
}

}  // namespace plix::sample_loading
