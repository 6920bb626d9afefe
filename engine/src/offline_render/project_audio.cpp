#include "offline_render/project_audio.hpp"

#include "base/log.hpp"
#include "project_io/asset_paths.hpp"

#include <map>
#include <string>

namespace plix::ftr_export {

std::uint64_t load_project_audio(model::Project& project, assets::SharedAudioPool& pool, std::uint32_t engine_rate,
                                 const std::filesystem::path& base_folder) {
    std::map<std::string, std::optional<std::uint32_t>> loaded;
    std::uint64_t files = 0;
    for (auto& track : project.tracks) {
        for (auto& clip : track.arrangement.clips) {
            if (clip.clip_type != model::ArrangementClipType::Audio || clip.source_path.empty()) continue;
            auto it = loaded.find(clip.source_path);
            if (it == loaded.end()) {
                std::optional<std::uint32_t> got;
                // By the workstation's own rule: a project that the workstation refuses to take a
                // file from (`../elsewhere/x.wav`) does not get it from a render either.
                if (auto file = project_io::project_file(base_folder, clip.source_path, "audio file")) {
                    auto id = pool.update([&](assets::AudioPool& p) { return p.load_file(file->string(), engine_rate); });
                    if (id.ok()) {
                        got = id.value();
                        ++files;
                    } else {
                        log::warn("[FTR] Cannot load audio '{}': {}", file->string(), id.error());
                    }
                }
                it = loaded.emplace(clip.source_path, got).first;
            }
            if (it->second) clip.source_id = *it->second;
        }
    }
    return files;
}

}  // namespace plix::ftr_export
