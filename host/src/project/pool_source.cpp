#include "project/pool_source.hpp"

#include "assets/sample_file.hpp"
#include "base/file_read.hpp"
#include "synth_panels/iris_image.hpp"

namespace plix::project {

project_io::AudioPoolSnapshot EnginePoolSource::snapshot() const {
    project_io::AudioPoolSnapshot out;
    if (!pool_) return out;
    const auto current = pool_->load();
    for (const auto& [id, asset] : current->assets) {
        if (!asset.samples) continue;
        auto a = std::make_shared<project_io::PoolAsset>();
        a->id = id;
        a->source_path = asset.name;
        a->samples = asset.samples;
        a->sample_rate = asset.sample_rate;
        out.assets.emplace(id, std::move(a));
    }
    return out;
}

Status EnginePoolSource::check_audio_file(const std::filesystem::path& path) const {
    return assets::probe_audio_file(path.string());
}

Status EnginePoolSource::check_picture_file(const std::filesystem::path& path) const {
    // Read without blocking and only from a regular file, within the limit the picture's load
    // takes, then decoded as that load decodes it.
    auto data = read_regular_file(path, synths::iris_max_file_bytes);
    if (!data) return std::move(data).take_error();
    const std::string_view text = data->text();
    auto decoded = synths::decode_iris_image(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!decoded) return std::move(decoded).take_error();
    return {};
}

}  // namespace plix::project
