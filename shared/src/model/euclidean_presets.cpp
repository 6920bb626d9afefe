#include "model/euclidean_presets.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "json/record.hpp"
#include "model/iris.hpp"  // is_plain_file_name

#include <system_error>

namespace plix::model {

std::filesystem::path euclidean_presets_dir(const std::filesystem::path& config_dir) {
    return config_dir / "euclidean_presets";
}

Result<std::filesystem::path> euclidean_preset_path(const std::filesystem::path& config_dir, std::string_view name) {
    std::string file = std::string(name) + ".json";
    if (name.empty() || !is_plain_file_name(file)) {
        return fail("preset name \"" + std::string(name) + "\" is not a plain file name");
    }
    return euclidean_presets_dir(config_dir) / file;
}

Status save_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name,
                             const EuclideanSequencerData& data) {
    auto path = euclidean_preset_path(config_dir, name);
    if (!path.ok()) return fail(path.error());
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail("cannot create " + path->parent_path().string() + ": " + ec.message());
    if (Status s = write_file_atomically(*path, json::write(data, json::Layout::pretty)); !s.ok()) {
        return fail("cannot save preset " + path->string() + ": " + s.error());
    }
    return {};
}

Result<EuclideanSequencerData> load_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name) {
    auto path = euclidean_preset_path(config_dir, name);
    if (!path.ok()) return fail(path.error());
    auto text = read_regular_file(*path, file_limits::settings);
    if (!text) {
        log::warn("[EuclideanPresets] Ignoring preset \"{}\": {}", name, text.error());
        return std::move(text).take_error();
    }
    auto data = without_allocation_abort(*path, [&] { return json::read<EuclideanSequencerData>(text->text()); });
    if (!data.ok()) {
        log::warn("[EuclideanPresets] Ignoring damaged preset \"{}\" ({}): {}", name, path->string(), data.error());
        return fail(data.error());
    }
    return data;
}

}  // namespace plix::model
