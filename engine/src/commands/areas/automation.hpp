#pragma once
// Engine commands: automation lanes of clips and tracks, and the audio-asset query.

#include "commands/areas/common.hpp"
#include "model/automation.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetArrangementClipAutomation {
    std::vector<std::pair<double, float>> points;
    uint64_t track{};
    uint64_t clip{};
    uint32_t param_id{};
};
struct RemoveArrangementClipAutomationLane {
    uint64_t track{};
    uint64_t clip{};
    uint32_t param_id{};
};
struct AddArrangementClipAutomationLane {
    model::AutomationLane lane;
    uint64_t track{};
    uint64_t clip{};
};
struct SetTrackAutomationLane {
    model::AutomTarget target;
    std::vector<model::AutomSegment> segments;
    std::optional<std::pair<double, double>> range;
    uint64_t track{};
    uint32_t param_id{};
};
struct SetTrackAutomationSegment {
    model::AutomSegment segment;
    uint64_t track{};
    uint32_t param_id{};
};
struct RemoveTrackAutomationSegment {
    uint64_t track{};
    uint64_t segment_key{};
    uint32_t param_id{};
};
struct RemoveTrackAutomationLane {
    uint64_t track{};
    uint32_t param_id{};
};
struct SetTrackAutomationLaneArmed {
    uint64_t track{};
    uint32_t param_id{};
    bool armed{};
};
struct GetAudioAsset {
    rt::ReplySender<std::any> reply;
    uint32_t asset_id{};
};

}  // namespace cmd
}  // namespace plix::commands
