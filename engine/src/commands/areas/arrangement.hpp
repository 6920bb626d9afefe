#pragma once
// Engine commands: arrangement clip edits (times, splits, ranges, stretch, pitch, warp, fades, the clip list).

#include "commands/areas/common.hpp"
#include "assets/asset_jobs.hpp"
#include "model/arrangement.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// Results that the asset worker defines.
using AssetReply = assets::AssetJobReply;

namespace cmd {

struct SetArrangementClipStart {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start_sample{};
};
struct StretchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float target_bpm{};
};
struct PitchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float semitones{};
    bool variant{};
};
struct SplitArrangementClip {
    uint64_t track{};
    uint64_t clip{};
    uint64_t position{};
};
struct ClearArrangementRange {
    uint64_t first_track{};
    uint64_t last_track{};
    uint64_t start{};
    uint64_t end{};
};
struct SetArrangementClips {
    std::vector<model::ArrangementClip> clips;
    uint64_t track{};
};
struct SetArrangementClipBounds {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start{};
    uint64_t length{};
    uint64_t start_offset{};
    uint64_t loop_length{};
};
struct DuplicateArrangementClip {
    uint64_t track{};
    uint64_t clip{};
};
struct DetectArrangementClipWarpMarkers {
    std::optional<rt::ReplySender<std::vector<model::WarpMarker>>> reply;
    uint64_t track{};
    uint64_t clip{};
    float sensitivity{};
};
struct SetArrangementClipWarpMode {
    uint64_t track{};
    uint64_t clip{};
    model::WarpMode mode;
};
struct RemoveArrangementClip {
    uint64_t track{};
    uint64_t clip{};
};
struct AddArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
};
struct ReplaceArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
    uint64_t clip_index{};
};
struct MoveArrangementClip {
    uint64_t source_track{};
    uint64_t clip{};
    uint64_t destination_track{};
    uint64_t new_start{};
};
struct SetArrangementClipFades {
    uint64_t track{};
    uint64_t clip{};
    uint64_t fade_in{};
    uint64_t fade_out{};
    model::FadeCurve curve;
};
struct SetArrangementClipGain {
    uint64_t track{};
    uint64_t clip{};
    float gain{};
};
struct SetArrangementClipMuted {
    uint64_t track{};
    uint64_t clip{};
    bool muted{};
};
struct AddRecordedArrangementClips {
    std::vector<std::pair<uint64_t, model::ArrangementClip>> clips;
};

}  // namespace cmd
}  // namespace plix::commands
