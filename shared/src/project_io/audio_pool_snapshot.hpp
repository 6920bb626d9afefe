#pragma once
// What the project writer reads of the engine's audio pool: one snapshot of the decoded assets,
// taken once per save. The engine fills it from its pool table; the writer never sees the pool.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::project_io {

struct PoolAsset {
    std::uint32_t id = 0;
    // The decoded file's path, or a bracketed name ("[Recorded 3]") for audio with no file.
    std::string source_path;
    // Interleaved stereo, shared with the engine's pool: a save never holds a second copy.
    std::shared_ptr<const std::vector<float>> samples;
    std::uint32_t sample_rate = 0;
};

struct AudioPoolSnapshot {
    // Shared so that the engine can hand out its table without copying the sample data.
    std::unordered_map<std::uint32_t, std::shared_ptr<const PoolAsset>> assets;

    const PoolAsset* find(std::uint32_t id) const {
        auto it = assets.find(id);
        return it == assets.end() ? nullptr : it->second.get();
    }
};

// The handle through which the writer takes its one snapshot at the start of collection, and
// asks whether a file it is to gather decodes as what it is used for (the decoders live in the
// engine and the workstation).
class AudioPoolSource {
public:
    virtual ~AudioPoolSource() = default;
    virtual AudioPoolSnapshot snapshot() const = 0;
    // Nothing when a decoder reads samples from the file; otherwise the reason. A project can
    // name any file as a sample: only audio is copied into the project's folder.
    virtual Status check_audio_file(const std::filesystem::path& path) const = 0;
    // The same for the image synthesizer's picture: nothing when the file decodes as a picture.
    virtual Status check_picture_file(const std::filesystem::path& path) const = 0;
};

}  // namespace plix::project_io
