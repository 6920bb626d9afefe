#pragma once
// Engine commands: session clip slots and the sampler settings of tracks and clips.

#include "commands/areas/common.hpp"
#include "model/clip.hpp"
#include "model/sampler.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct UpdateTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct SetClipSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
    uint64_t slot{};
};
struct SetClipType {
    uint64_t track{};
    uint64_t slot{};
    uint8_t clip_type{};
};
struct AddSamplerSlice {
    uint64_t track{};
    uint64_t start_frame{};
};
struct RemoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
};
struct MoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
    uint64_t start_frame{};
};
struct CopyClip {
    uint64_t track{};
    uint64_t source_slot{};
    uint64_t destination_slot{};
};
struct SetClip {
    std::unique_ptr<model::Clip> clip;
    uint64_t track{};
    uint64_t slot{};
};

}  // namespace cmd
}  // namespace plix::commands
