#include "assets/project_assets.hpp"

#include "base/log.hpp"
#include "project_io/asset_paths.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <vector>

namespace plix::assets {


namespace fs = std::filesystem;

namespace {

// One asset reference of the project: where its id lives and the stored file text.
struct AssetRef {
    std::uint32_t* id;
    const std::string* file;
};

void collect_sampler(model::SamplerData& s, std::vector<AssetRef>& refs) {
    refs.push_back({&s.source_id, &s.source_path});
    for (auto& z : s.zones) refs.push_back({&z.asset_id, &z.path});
}

void collect_clip(model::ArrangementClip& c, std::vector<AssetRef>& refs) {
    refs.push_back({&c.source_id, &c.source_path});
    for (auto& take : c.takes) collect_clip(take, refs);
}

// Per track in track order: arrangement clips (with their takes), the track's sampler and its
// zones, each session clip's sampler, its zones and its drum pads' samples.
std::vector<AssetRef> collect_refs(model::Project& p) {
    std::vector<AssetRef> refs;
    for (auto& t : p.tracks) {
        for (auto& c : t.arrangement.clips) collect_clip(c, refs);
        if (t.sampler) collect_sampler(*t.sampler, refs);
        for (auto& c : t.clips) {
            collect_sampler(c.sampler, refs);
            for (auto& pad : c.drum_rack.pads)
                if (pad.sample) refs.push_back({&pad.sample->source_id, &pad.sample->source_path});
        }
    }
    return refs;
}

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void clear_rendered(model::ArrangementClip& c) {
    c.rendered_asset.reset();
    for (auto& take : c.takes) clear_rendered(take);
}

}  // namespace

AssetRemap load_project_files(model::Project& project, const fs::path& audio_dir, AudioPool& pool,
                              std::uint32_t engine_rate) {
    AssetRemap out;
    std::error_code ec;
    out.audio_dir_found = fs::is_directory(audio_dir, ec);
    if (!out.audio_dir_found)
        log::warn("[ProjectIO] No audio directory found at {}, skipping audio reload", audio_dir.string());

    auto refs = collect_refs(project);
    auto missing = [&](const std::string& file) {
        if (std::find(out.missing.begin(), out.missing.end(), file) == out.missing.end()) out.missing.push_back(file);
    };
    for (const auto& ref : refs) {
        const std::uint32_t old_id = *ref.id;
        const std::string& file = *ref.file;
        // A reference with id 0 but a file was silenced by an earlier load whose file was missing:
        // it is looked for again, or it would stay silent after every save.
        if (file.empty() || (old_id != 0 && out.remap.count(old_id))) continue;
        if (auto it = out.loaded_paths.find(file); it != out.loaded_paths.end()) {
            if (old_id != 0) out.remap[old_id] = it->second;
            continue;
        }
        // Without the folder only absolute references can still be found.
        if (!out.audio_dir_found && file.front() != '/') {
            missing(file);
            continue;
        }
        auto path = project_io::project_file(audio_dir, file, "audio file");
        if (!path) continue;
        if (!file_exists(*path)) {
            log::warn("[ProjectIO] Audio file not found: {}", path->string());
            missing(file);
            continue;
        }
        auto loaded = pool.load_file(path->string(), engine_rate);
        if (!loaded) {
            log::error("[ProjectIO] Failed to load audio asset '{}': {}", file, loaded.error());
            missing(file);
            continue;
        }
        log::info("[ProjectIO] Loaded audio asset '{}' -> id {} (was {})", file, loaded.value(), old_id);
        if (old_id != 0) out.remap[old_id] = loaded.value();
        out.loaded_paths[file] = loaded.value();
    }

    // Every reference takes the id its file has now; one that no file backs is silenced and keeps
    // its file, so that a later load finds the file once it is back.
    for (const auto& ref : refs) {
        if (*ref.id == 0) {
            if (auto it = out.loaded_paths.find(*ref.file); !ref.file->empty() && it != out.loaded_paths.end())
                *ref.id = it->second;
            continue;
        }
        if (auto it = out.remap.find(*ref.id); it != out.remap.end()) {
            *ref.id = it->second;
        } else {
            log::warn("[ProjectIO] No audio file backs asset {} ('{}'); it stays silent", *ref.id, *ref.file);
            *ref.id = 0;
            ++out.silenced;
        }
    }
    // A frozen track's render is the file its stored id names in the audio folder (the writer
    // names it so); two tracks frozen to one render share it.
    auto frozen_render = [&](std::uint32_t stored) -> std::optional<std::uint32_t> {
        const std::string name = project_io::freeze_file_name(stored);
        if (auto it = out.loaded_paths.find(name); it != out.loaded_paths.end()) return it->second;
        if (!out.audio_dir_found || !file_exists(audio_dir / name)) return std::nullopt;
        auto loaded = pool.load_file((audio_dir / name).string(), engine_rate);
        if (!loaded) {
            log::error("[ProjectIO] Failed to load frozen render '{}': {}", name, loaded.error());
            return std::nullopt;
        }
        log::info("[ProjectIO] Loaded frozen render '{}' -> id {} (was {})", name, loaded.value(), stored);
        out.loaded_paths[name] = loaded.value();
        return loaded.value();
    };
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        auto& t = project.tracks[i];
        for (auto& c : t.arrangement.clips) clear_rendered(c);
        if (!t.freeze_asset_id) continue;
        if (const auto render = t.frozen ? frozen_render(*t.freeze_asset_id) : std::nullopt) {
            t.freeze_asset_id = *render;
        } else if (auto it = out.remap.find(*t.freeze_asset_id); it != out.remap.end()) {
            t.freeze_asset_id = it->second;
        } else {
            log::warn("[ProjectIO] Frozen track {} has no saved audio for asset {}; it plays unfrozen audio", i,
                      *t.freeze_asset_id);
            t.freeze_asset_id.reset();
        }
    }
    if (!out.remap.empty())
        log::info("[ProjectIO] Audio pool updated with {} remapped assets", out.remap.size());
    return out;
}

void resolve_file_references(model::Project& project, const fs::path& audio_dir) {
    auto resolve = [&](std::optional<std::string>& text, std::string_view what) {
        if (!text || text->empty() || text->rfind("elevenlabs:", 0) == 0 || text->front() == '/') return;
        auto path = project_io::project_file(audio_dir, *text, what);
        // A refused or missing file keeps its text; loaders take only absolute paths.
        if (path && file_exists(*path)) *text = path->string();
    };
    for (auto& t : project.tracks)
        for (auto& slot : t.fx_slots) resolve(slot.ir_path, "impulse response");
    resolve(project.master_console.reference_path, "reference track");
}

}  // namespace plix::assets
