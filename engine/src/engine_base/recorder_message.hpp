#pragma once
// Messages to the recorder thread (bounded channel of 1,024). The ring hand-overs at engine start
// use a blocking send; every other sender uses a non-blocking one and releases a message that
// does not fit or whose recorder is gone.

#include "engine_base/block_events.hpp"
#include "model/arrangement.hpp"
#include "rt/reply.hpp"
#include "rt/spsc_ring.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace plix::core {

// What the session played in one clip slot, for the recorder to turn into arrangement material.
struct RecordedClipInfo {
    std::vector<model::MidiCCLane> cc_lanes;             // enabled lanes that hold points
    std::vector<model::AutomationLane> automation_lanes;  // the clip's active step parameter lanes
    std::string name;
    double loop_length_beats = 0.0;
};

struct SlotKey {
    std::size_t track = 0;
    std::size_t clip = 0;
    bool operator==(const SlotKey&) const = default;
};
struct SlotKeyHash {
    std::size_t operator()(const SlotKey& k) const noexcept {
        return std::hash<std::size_t>()(k.track) * 0x9e3779b97f4a7c15ull ^ std::hash<std::size_t>()(k.clip);
    }
};
// (track index, slot index) -> what that slot holds.
using SessionSnapshot = std::unordered_map<SlotKey, RecordedClipInfo, SlotKeyHash>;

// The recorder's answer to a stop: (track index, take) in track order, then segment order.
using RecordedTakes = std::vector<std::pair<uint64_t, model::ArrangementClip>>;
using TakesReply = rt::ReplySender<RecordedTakes>;

namespace recorder {
struct Start {};
struct Stop {
    TakesReply reply;
    SessionSnapshot clips;
    uint64_t start_sample = 0;
    float bpm = 120.0f;
};
struct SetAudioConsumer {
    rt::RingConsumer<float> consumer;  // stereo interleaved
    std::size_t track = 0;
};
struct SetMidiConsumer {
    rt::RingConsumer<RecordedEvent> consumer;
    std::size_t track = 0;
};
struct RemoveTrack {
    std::size_t track = 0;
};
struct SetRecordsMidi {
    std::size_t track = 0;
    bool value = false;
};
struct SetCaptureNotes {
    std::size_t track = 0;
    bool value = false;
};
struct SetLoop {
    std::size_t track = 0;
    double phase_beats = 0.0;
    double loop_beats = 4.0;
};
struct Marker {
    std::optional<std::size_t> slot;  // the slot the track plays from here on; none: it stopped
    std::size_t track = 0;
    uint64_t position = 0;
};
struct ClearBuffers {};
}  // namespace recorder

using RecorderMessage =
    std::variant<recorder::Start, recorder::Stop, recorder::SetAudioConsumer, recorder::SetMidiConsumer,
                 recorder::RemoveTrack, recorder::SetRecordsMidi, recorder::SetCaptureNotes, recorder::SetLoop,
                 recorder::Marker, recorder::ClearBuffers>;

inline constexpr std::size_t kRecorderChannelCapacity = 1024;

}  // namespace plix::core
