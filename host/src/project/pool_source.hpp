#pragma once
// The engine's audio pool as the project writer reads it: one snapshot of the decoded assets, and
// the engine's decoders to tell audio from other files. Without a pool (no engine, autosave) the
// snapshot is empty and files are still checked.

#include "assets/shared_audio_pool.hpp"
#include "project_io/audio_pool_snapshot.hpp"

#include <memory>

namespace plix::project {

class EnginePoolSource final : public project_io::AudioPoolSource {
public:
    explicit EnginePoolSource(std::shared_ptr<assets::SharedAudioPool> pool) : pool_(std::move(pool)) {}
    project_io::AudioPoolSnapshot snapshot() const override;
    Status check_audio_file(const std::filesystem::path& path) const override;
    // Decoded as the image synthesizer decodes a picture, within its limits.
    Status check_picture_file(const std::filesystem::path& path) const override;

private:
    std::shared_ptr<assets::SharedAudioPool> pool_;
};

}  // namespace plix::project
