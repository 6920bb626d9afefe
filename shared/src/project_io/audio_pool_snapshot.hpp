#pragma once
// What the project writer reads of the engine's audio pool: one snapshot of the decoded assets,
// taken once per save. The engine fills it from its pool table; the writer never sees the pool.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::project_io {

struct PoolAsset {
    std::uint32_t id = 0;
    // The decoded file's path, or a bracketed name ("[Recorded 3]") for audio with no file.
    std::string source_path;
    std::vector<float> samples;  // interleaved stereo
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

// The handle through which the writer takes its one snapshot at the start of collection.
class AudioPoolSource {
public:
    virtual ~AudioPoolSource() = default;
    virtual AudioPoolSnapshot snapshot() const = 0;
};

}  // namespace plix::project_io
