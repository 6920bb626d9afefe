#include "project/pool_source.hpp"

#include "assets/sample_file.hpp"
#include "base/file_read.hpp"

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

// check_picture_file is defined beside the image synthesizer's decoder (synth_panels/), which
// this folder does not include.

}  // namespace plix::project
