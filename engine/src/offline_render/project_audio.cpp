/*
 * Fills the pool through one update, then resolves the project's file references against the
 * folder, even when that update loaded nothing.
 */
#include "offline_render/project_audio.hpp"

#include "assets/project_assets.hpp"

#include <system_error>

namespace plix::ftr_export {

std::uint64_t load_project_audio(model::Project& project, assets::SharedAudioPool& pool, std::uint32_t engine_rate,
                                 const std::filesystem::path& base_folder) {
    std::uint64_t files = 0;
    (void)pool.update([&](assets::AudioPool& copy) -> Result<bool> {
        files = assets::load_project_files(project, base_folder, copy, engine_rate).loaded_paths.size();
        // The failure stays inside the discarded update result; callers see only a count of 0.
        if (files == 0) return fail("nothing loaded");
        return true;
    });
    // With an error code, a missing or unreadable folder tests false instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(base_folder, ec)) assets::resolve_file_references(project, base_folder);
    return files;
}

}  // namespace plix::ftr_export
