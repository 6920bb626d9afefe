#pragma once
// Engine commands: automation lanes of clips and tracks, and the audio-asset query.

#include "commands/areas/common.hpp"
#include "assets/audio_pool.hpp"
#include "model/automation.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// The answer to an asset query: the asset's facts and a shared reference to its samples (the
// audio thread reads the pool without owning it, so it shares the sample buffer, not the record).
struct AssetSamples {
    uint32_t id = 0;
    assets::SampleBuffer samples;  // interleaved stereo
    uint64_t frames = 0;
    uint32_t sample_rate = 0;
    uint16_t channels = 2;
    double duration = 0.0;
};

// Names one automation lane of a track by what it drives and the launcher slot it belongs to
// (none: the whole track). No two lanes of a track share both. The lane's number (`param_id`)
// cannot serve: a per-clip volume and a per-clip pan lane of one slot carry the same number, as do
// an instrument parameter 1 and the track's pan.
struct LaneKey {
    model::AutomTarget target;
    std::optional<uint64_t> clip_scope;

    static LaneKey of(const model::AutomationLane& lane) { return {lane.target, lane.clip_scope}; }
    bool names(const model::AutomationLane& lane) const { return lane.target == target && lane.clip_scope == clip_scope; }
    bool operator==(const LaneKey&) const = default;
};

// Room for a track's lanes and one more, made by the sender of a lane.
inline std::vector<model::AutomationLane> prepare_lane_room(size_t lanes_now) {
    std::vector<model::AutomationLane> v;
    v.reserve(lanes_now + 1);
    return v;
}

// Whose whole lane list a `SetLaneList` replaces.
enum class LaneOwner : uint8_t { Track, ReturnBus, Master };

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
// Replaces the segments of the track's lane named by `target` and `clip_scope`, making the lane
// when the track has none of that name; `param_id` is kept on the lane as its stored number.
// `room`: empty lane storage the sender reserved (`prepare_lane_room`), which the engine takes
// over when a new lane does not fit its list, so that making a lane allocates nothing there.
struct SetTrackAutomationLane {
    model::AutomTarget target;
    std::vector<model::AutomSegment> segments;
    std::optional<std::pair<double, double>> range;
    uint64_t track{};
    uint32_t param_id{};
    std::optional<uint64_t> clip_scope;
    std::vector<model::AutomationLane> room;
};
struct SetTrackAutomationSegment {
    model::AutomSegment segment;
    uint64_t track{};
    LaneKey lane;
};
struct RemoveTrackAutomationSegment {
    uint64_t track{};
    uint64_t segment_key{};
    LaneKey lane;
};
struct RemoveTrackAutomationLane {
    uint64_t track{};
    LaneKey lane;
};
struct SetTrackAutomationLaneArmed {
    uint64_t track{};
    LaneKey lane;
    bool armed{};
};
// Replaces the whole lane list of the track or return bus at `index`, or of the master, with the
// record's: a list that undo puts back after return buses were taken out and made again. The
// engine's list leaves with the message.
struct SetLaneList {
    LaneOwner owner = LaneOwner::Track;
    uint64_t index{};
    std::vector<model::AutomationLane> lanes;
};
struct GetAudioAsset {
    rt::ReplySender<std::optional<AssetSamples>> reply;  // none when the pool lacks the asset
    uint32_t asset_id{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipAutomation command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveArrangementClipAutomationLane command);
SendRefusal send_record(CommandSender& tx, cmd::AddArrangementClipAutomationLane command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationLane command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationSegment command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackAutomationSegment command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackAutomationLane command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationLaneArmed command);
SendRefusal send_record(CommandSender& tx, cmd::SetLaneList command);
SendRefusal send_record(CommandSender& tx, cmd::GetAudioAsset command);
}  // namespace plix::commands
