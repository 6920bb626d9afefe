#include "arrangement/arrangement_drop.hpp"

#include "app/arrangement_context.hpp"
#include "assets/audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/areas/arrangement.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

namespace plix::arrangement_drop {

std::string clip_name_for(const std::string& path) {
    const std::filesystem::path p(path);
    const std::filesystem::path file = p.filename();
    if (file.empty() || file == "." || file == "..") return "Sample";
    const std::string stem = file.stem().string();
    if (stem.empty() || !utf8::valid(stem)) return "Sample";
    return stem;
}

std::uint64_t drop_start_samples(double beats, float bpm, std::uint32_t rate) {
    const double v = std::round(beats / std::max(static_cast<double>(bpm) / 60.0, 0.0001) * static_cast<double>(rate));
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

bool drop_audio_file(const app::ArrangementContext& app, std::size_t track, std::size_t lane, const std::string& path, double beat) {
    const std::string source_path = utf8::lossy(path);
    if (!app.engine_link.engine || !app.engine_link.engine->audio_pool) {
        log::error("[UI] Arrangement drop: failed to load sample: {}", "Audio engine not running");
        return false;
    }
    const std::uint32_t rate = app.engine_link.engine->sample_rate;
    auto id = app.engine_link.engine->audio_pool->update([&](assets::AudioPool& pool) { return pool.load_file(source_path, rate); });
    if (!id) {
        log::error("[UI] Arrangement drop: failed to load sample: {}", id.error());
        return false;
    }
    const auto pool = app.engine_link.engine->audio_pool->load();
    const assets::AudioAsset* asset = pool ? pool->find(*id) : nullptr;
    const std::uint64_t frames = asset && asset->samples ? asset->samples->size() / 2 : 0;
    if (frames == 0) return false;

    model::ArrangementClip clip;
    clip.source_clip_index = lane;
    clip.name = clip_name_for(path);
    clip.source_path = source_path;
    clip.source_id = *id;
    clip.start_time.samples = drop_start_samples(beat, app.document.state.bpm, rate);
    clip.length.samples = frames;
    clip.loop_crossfade_samples = 512;
    clip.stretch_ratio = 1.0f;
    clip.original_bpm = app.document.state.bpm;
    clip.gain = 1.0f;
    clip.clip_type = model::ArrangementClipType::Audio;
    clip.dry = true;
    clip.warp_mode = model::WarpMode::Repitch;
    clip.rendered_asset = *id;

    auto& t = app.document.state.tracks[track];
    t.data.arrangement.clips.push_back(clip);
    if (lane != 0) t.lanes_expanded = true;
    (void)app.engine_link.command_tx.try_send(
        commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(std::move(clip)), track});
    return true;
}

}  // namespace plix::arrangement_drop
