#include "project/pool_source.hpp"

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
        a->samples = *asset.samples;
        a->sample_rate = asset.sample_rate;
        out.assets.emplace(id, std::move(a));
    }
    return out;
}

}  // namespace plix::project
