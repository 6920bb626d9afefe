#pragma once
// The engine's audio pool as the project writer reads it: one snapshot of the decoded assets.

#include "assets/shared_audio_pool.hpp"
#include "project_io/audio_pool_snapshot.hpp"

#include <memory>

namespace plix::project {

class EnginePoolSource final : public project_io::AudioPoolSource {
public:
    explicit EnginePoolSource(std::shared_ptr<assets::SharedAudioPool> pool) : pool_(std::move(pool)) {}
    project_io::AudioPoolSnapshot snapshot() const override;

private:
    std::shared_ptr<assets::SharedAudioPool> pool_;
};

}  // namespace plix::project
