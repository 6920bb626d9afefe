#include "project_io/asset_collection.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "model/effect_name_checks.hpp"
#include "model/iris.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/replace_file.hpp"
#include "project_io/wav_writer.hpp"

#include <sys/stat.h>

#include <map>
#include <system_error>
#include <vector>

namespace plix::project_io {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_convolution(const model::FxSlotData& slot) { return model::is_convolution_reverb(slot.fx_type); }

void add_id(std::vector<std::uint32_t>& ids, std::uint32_t id) {
    if (id == 0) return;
    for (auto existing : ids)
        if (existing == id) return;
    ids.push_back(id);
}

void list_sampler_ids(const model::SamplerData& s, std::vector<std::uint32_t>& ids) {
    add_id(ids, s.source_id);
    for (const auto& z : s.zones) add_id(ids, z.asset_id);
}

// The pool assets referenced by arrangement clips, the track's sampler and the session clips'
// samplers, in order of first reference.
std::vector<std::uint32_t> referenced_asset_ids(const model::Project& p) {
    std::vector<std::uint32_t> ids;
    for (const auto& t : p.tracks) {
        for (const auto& c : t.arrangement.clips) add_id(ids, c.source_id);
        if (t.sampler) list_sampler_ids(*t.sampler, ids);
        for (const auto& c : t.clips) list_sampler_ids(c.sampler, ids);
    }
    return ids;
}

void rename_sampler(model::SamplerData& s, const std::map<std::uint32_t, std::string>& collected) {
    if (auto it = collected.find(s.source_id); s.source_id != 0 && it != collected.end()) s.source_path = it->second;
    for (auto& z : s.zones)
        if (auto it = collected.find(z.asset_id); z.asset_id != 0 && it != collected.end()) z.path = it->second;
}

// Where a planted link at the audio folder pointed, read from there (see remove_planted_link).
struct LinkedFolder {
    fs::path folder;
    fs::path target;  // empty: no link stood at the folder, or it led nowhere

    std::string source_of(const std::string& path) const {
        if (target.empty() || path.empty() || !lies_in_folder(path, folder)) return path;
        auto name = file_name_of(path);
        return name ? (target / *name).string() : path;
    }
};

// Whether a pool asset's source may be copied as it is: a regular file that still decodes as
// audio (a project can name any file; the file may also have changed since it was decoded).
bool copyable_original(const std::string& src, const AudioPoolSource& audio) {
    if (src.empty() || src.front() == '[' || !regular_file(src)) return false;
    if (Status decodes = audio.check_audio_file(src); !decodes) {
        log_not_audio(src, decodes.error());
        return false;
    }
    return true;
}

// Copies or renders one pool asset; the name it now has in the audio folder, or nothing.
std::optional<std::string> gather_pool_asset(const PoolAsset& asset, const fs::path& audio_dir, UniqueFileNames& names,
                                             const LinkedFolder& link, const AudioPoolSource& audio) {
    const std::string src = link.source_of(asset.source_path);
    if (copyable_original(src, audio)) {
        std::string candidate = file_name_of(src).value_or("sample.wav");
        std::string name = unique_file_name(names, src, candidate);
        fs::path destination = audio_dir / name;
        if (path_exists(destination) && same_file(src, destination)) return name;
        if (Status s = copy_file_replacing(src, destination); !s) {
            log::error("[ProjectIO] Failed to collect asset {}: {}", asset.id, s.error());
            return std::nullopt;
        }
        log::info("[ProjectIO] Collected original '{}' -> {}", src, name);
        return name;
    }
    // Numbered like any other file: an earlier save's rendering, renumbered when it loaded, may
    // lie in the folder under this name for another reference of this save.
    const std::string id = std::to_string(asset.id);
    std::string name = unique_file_name(names, "[asset " + id + "]", "asset_" + id + ".wav");
    const std::span<const float> samples = asset.samples ? std::span<const float>(*asset.samples) : std::span<const float>();
    if (Status s = write_stereo_float_wav(audio_dir / name, asset.sample_rate, samples); !s) {
        log::error("[ProjectIO] Failed to collect asset {}: {}", asset.id, s.error());
        return std::nullopt;
    }
    log::info("[ProjectIO] Re-encoded asset {} -> {} ({} samples)", asset.id, name, samples.size());
    return name;
}

void gather_scratch_sample(model::Track& t, const fs::path& audio_dir, UniqueFileNames& names, std::uint64_t& count,
                           const AudioPoolSource& audio) {
    const fs::path src(t.scratch_deck_sample);
    auto file_name = file_name_of(src);
    if (lies_in_folder(src, audio_dir)) {
        if (file_name) {
            names.used.insert(*file_name);
            t.scratch_deck_sample = *file_name;
        }
        ++count;
        return;
    }
    if (!file_name) {
        log::warn("[ProjectIO] ScratchDeck sample path has no filename: {}", t.scratch_deck_sample);
        return;
    }
    if (Status decodes = audio.check_audio_file(src); !decodes) {
        log_not_audio(t.scratch_deck_sample, decodes.error());
        return;
    }
    std::error_code ec;
    fs::create_directories(audio_dir, ec);
    if (ec) {
        log::error("[ProjectIO] Failed to create audio dir {}: {}", audio_dir.native(), ec.message());
        return;
    }
    // Numbered like every other gathered file, so that a sample never replaces another file that
    // this save refers to under the same bare name.
    std::string name = unique_file_name(names, t.scratch_deck_sample, *file_name);
    fs::path destination = audio_dir / name;
    if (!(path_exists(destination) && same_file(src, destination))) {
        if (Status s = copy_file_replacing(src, destination); !s) {
            log::error("[ProjectIO] Failed to copy ScratchDeck sample {} -> {}: {}", t.scratch_deck_sample,
                       destination.native(), s.error());
            return;
        }
    }
    t.scratch_deck_sample = name;
    ++count;
}

void gather_iris_picture(model::Track& t, const fs::path& images_dir, UniqueFileNames& names, std::uint64_t& count,
                         const AudioPoolSource& decoders) {
    const auto& bytes = *t.plugin_state;
    auto params = json::read<model::IrisParams>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!params) return;
    const std::string image = params->image_path;
    if (image.empty()) return;
    if (image.front() != '/') {
        if (ensure_audio_dir(images_dir)) ++count;  // already gathered
        return;
    }
    if (!regular_file(image)) {
        log::warn("[ProjectIO] Iris source image not found, leaving path as-is: {}", image);
        return;
    }
    auto file_name = file_name_of(image);
    if (!file_name) return;
    // A project can name any file as its picture (a key, a password store): only a picture is
    // copied into the project's folder, where it would be shared with the project.
    if (Status decodes = decoders.check_picture_file(image); !decodes) {
        log::warn("[ProjectIO] Left out of the project's folder: '{}' does not decode as a picture ({})", image,
                  decodes.error());
        return;
    }
    if (!ensure_audio_dir(images_dir)) return;
    std::string name = unique_file_name(names, image, *file_name);
    fs::path destination = images_dir / name;
    if (!(path_exists(destination) && same_file(image, destination))) {
        if (Status s = copy_file_replacing(image, destination); !s) {
            log::error("[ProjectIO] Failed to copy Iris image {} -> {}: {}", image, destination.native(), s.error());
            return;
        }
        log::info("[ProjectIO] Collected Iris image '{}' -> {}", image, name);
    }
    params->image_path = name;
    std::string text = json::write(*params, json::Layout::compact);
    t.plugin_state = std::vector<std::uint8_t>(text.begin(), text.end());
    ++count;
}

// Files that already lie in the folder keep their names: taken before anything is copied, so that
// no other source of this save is copied over a file that a later reference still uses.
void reserve_in_place(UniqueFileNames& names, const std::string& path, const fs::path& folder) {
    if (path.empty()) return;
    fs::path p(path);
    if (!lies_in_folder(p, folder)) return;
    if (auto name = file_name_of(p)) {
        names.used.insert(*name);
        names.by_source.emplace(path, *name);
    }
}

void reserve_names_in_place(const model::Project& p, const std::vector<std::uint32_t>& ids,
                            const AudioPoolSnapshot& snapshot, const fs::path& audio_dir, const fs::path& images_dir,
                            UniqueFileNames& audio_names, UniqueFileNames& image_names, const LinkedFolder& link) {
    for (auto id : ids)
        if (const PoolAsset* asset = snapshot.find(id))
            reserve_in_place(audio_names, link.source_of(asset->source_path), audio_dir);
    for (const auto& t : p.tracks) {
        for (const auto& slot : t.fx_slots)
            if (is_convolution(slot) && slot.ir_path) reserve_in_place(audio_names, *slot.ir_path, audio_dir);
        reserve_in_place(audio_names, t.scratch_deck_sample, audio_dir);
        if (t.plugin_path == "builtin://iris" && t.plugin_state) {
            const auto& bytes = *t.plugin_state;
            auto params = json::read<model::IrisParams>(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (params) reserve_in_place(image_names, params->image_path, images_dir);
        }
    }
    if (p.master_console.reference_path) reserve_in_place(audio_names, *p.master_console.reference_path, audio_dir);
}

// References that reached their files through a planted link at a folder now name the files where
// the link pointed, so that they are read from there and copied into the real folder.
void redirect_through_links(model::Project& p, const LinkedFolder& audio, const LinkedFolder& images) {
    for (auto& t : p.tracks) {
        for (auto& slot : t.fx_slots)
            if (slot.ir_path) slot.ir_path = audio.source_of(*slot.ir_path);
        t.scratch_deck_sample = audio.source_of(t.scratch_deck_sample);
        if (images.target.empty() || t.plugin_path != "builtin://iris" || !t.plugin_state) continue;
        const auto& bytes = *t.plugin_state;
        auto params = json::read<model::IrisParams>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!params || params->image_path.empty()) continue;
        // A bare name is a picture gathered by an earlier save, in the folder the link replaced.
        const std::string& image = params->image_path;
        params->image_path = image.front() == '/' ? images.source_of(image) : (images.target / image).string();
        std::string text = json::write(*params, json::Layout::compact);
        t.plugin_state = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    if (auto& ref = p.master_console.reference_path; ref) ref = audio.source_of(*ref);
}

// The freeze assets of the frozen tracks, each id once.
std::vector<std::uint32_t> freeze_asset_ids(const model::Project& p) {
    std::vector<std::uint32_t> ids;
    for (const auto& t : p.tracks)
        if (t.frozen && t.freeze_asset_id) add_id(ids, *t.freeze_asset_id);
    return ids;
}

// Each frozen track's render goes into the folder under the name its stored id gives it, written
// from the pool's samples and never copied from a file: the files of an earlier save are
// renumbered when it loads, so the file this render was read from may be where another render
// now goes. A name that a file this save keeps for another reference already holds is left
// alone: that track is saved without its render and plays its live chain when opened.
void gather_freezes(const std::vector<std::uint32_t>& ids, const AudioPoolSnapshot& snapshot, const fs::path& audio_dir,
                    const UniqueFileNames& kept, std::uint64_t& count) {
    for (auto id : ids) {
        const std::string name = freeze_file_name(id);
        const PoolAsset* asset = snapshot.find(id);
        if (!asset || !asset->samples) {
            log::warn("[ProjectIO] Frozen render {} not found in pool, skipping export", id);
            continue;
        }
        if (auto it = kept.by_source.find(asset->source_path); it != kept.by_source.end() && it->second == name) {
            ++count;  // this render's own file, kept in place for a clip that plays it as well
            continue;
        }
        if (kept.used.count(name)) {
            log::warn("[ProjectIO] Frozen render {} not collected: '{}' holds another sample of the project", id, name);
            continue;
        }
        if (Status s = write_stereo_float_wav(audio_dir / name, asset->sample_rate, *asset->samples); !s) {
            log::error("[ProjectIO] Failed to collect frozen render {}: {}", id, s.error());
            continue;
        }
        log::info("[ProjectIO] Collected frozen render {} -> {}", id, name);
        ++count;
    }
}

Result<LinkedFolder> claim_folder(const fs::path& folder) {
    auto removed = remove_planted_link(folder);
    if (!removed) return std::move(removed).take_error();
    return LinkedFolder{folder, removed->value_or(fs::path())};
}

}  // namespace

Result<std::uint64_t> collect_project_assets(model::Project& p, const std::string& project_path,
                                             const AudioPoolSource& pool) {
    const fs::path audio_dir = audio_dir_for(project_path);
    const fs::path images_dir = images_dir_for(project_path);
    UniqueFileNames audio_names;
    UniqueFileNames image_names;
    std::map<std::uint32_t, std::string> collected;
    std::uint64_t count = 0;

    auto audio_link = claim_folder(audio_dir);
    if (!audio_link) return std::move(audio_link).take_error();
    auto images_link = claim_folder(images_dir);
    if (!images_link) return std::move(images_link).take_error();
    redirect_through_links(p, *audio_link, *images_link);

    const auto ids = referenced_asset_ids(p);
    const auto freezes = freeze_asset_ids(p);
    AudioPoolSnapshot snapshot;
    if (!ids.empty() || !freezes.empty()) {
        std::error_code ec;
        fs::create_directories(audio_dir, ec);
        if (ec) return fail(ec.message());
        snapshot = pool.snapshot();
    }
    reserve_names_in_place(p, ids, snapshot, audio_dir, images_dir, audio_names, image_names, *audio_link);
    // Taken before anything else is named, so that no other file of this save is given a
    // render's name; written from memory, they may replace files of the folder at any point.
    gather_freezes(freezes, snapshot, audio_dir, audio_names, count);
    for (auto id : freezes) audio_names.used.insert(freeze_file_name(id));
    if (!ids.empty()) {
        for (auto id : ids) {
            const PoolAsset* asset = snapshot.find(id);
            if (!asset) {
                log::warn("[ProjectIO] Asset {} not found in pool, skipping export", id);
                continue;
            }
            if (auto name = gather_pool_asset(*asset, audio_dir, audio_names, *audio_link, pool)) {
                collected[id] = *name;
                ++count;
            }
        }
    }

    for (auto& t : p.tracks) {
        for (auto& c : t.arrangement.clips)
            if (auto it = collected.find(c.source_id); c.source_id != 0 && it != collected.end()) c.source_path = it->second;
        if (t.sampler) rename_sampler(*t.sampler, collected);
        for (auto& c : t.clips) rename_sampler(c.sampler, collected);
    }

    for (auto& t : p.tracks) {
        for (auto& slot : t.fx_slots) {
            if (!model::wants_impulse_file(slot)) continue;
            if (!ensure_audio_dir(audio_dir)) continue;
            if (auto name = collect_external_file(*slot.ir_path, audio_dir, audio_names, pool)) {
                slot.ir_path = *name;
                ++count;
            }
        }
    }

    if (auto& ref = p.master_console.reference_path; ref) {
        if (ensure_audio_dir(audio_dir)) {
            if (auto name = collect_external_file(*ref, audio_dir, audio_names, pool)) {
                ref = *name;
                ++count;
            }
        }
    }

    for (auto& t : p.tracks)
        if (!t.scratch_deck_sample.empty()) gather_scratch_sample(t, audio_dir, audio_names, count, pool);

    for (auto& t : p.tracks)
        if (t.plugin_path == "builtin://iris" && t.plugin_state) gather_iris_picture(t, images_dir, image_names, count, pool);

    return count;
}

}  // namespace plix::project_io
