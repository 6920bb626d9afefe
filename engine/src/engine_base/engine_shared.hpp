#pragma once
// The shared cells through which the engine shows its state: single words written by the audio
// thread (or the command processor) and read by the user interface without locks, each on its own.

#include "engine_base/modulator_tables.hpp"
#include "engine_base/transport.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace plix::commands {
class TrackRoomMaker;
}

namespace plix::core {

struct LaunchState {
    std::array<std::atomic<uint64_t>, published_tracks> positions{};
    std::array<std::atomic<int32_t>, published_tracks> playing_slot{};  // -1 when none
    std::array<std::atomic<int32_t>, published_tracks> queued_stop{};
    std::array<std::atomic<int32_t>, published_tracks> queued_slot{};
    std::array<std::atomic<int32_t>, published_tracks> pending_slot{};
    std::atomic<uint64_t> scene{~uint64_t{0}};

    LaunchState() {
        for (auto& v : playing_slot) v.store(-1);
        for (auto& v : queued_slot) v.store(-1);
        for (auto& v : pending_slot) v.store(-1);
    }
};

struct EngineShared {
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> record_pending{false};
    std::atomic<uint64_t> sample_position{0};
    std::atomic<uint64_t> record_start_position{0};
    std::atomic<float> master_volume{1.0f};
    std::atomic<uint32_t> beat_position_quarters{0};
    std::atomic<bool> rebuild_requested{false};
    std::atomic<bool> asset_worker_busy{false};
    std::atomic<bool> capture_done{false};
    std::array<std::atomic<uint64_t>, published_tracks> clip_progress{};
    LaunchState launch_state;
    // Commands refused because they would take the project past the track limit.
    std::atomic<uint64_t> refused_tracks{0};
    // Makes the records of new tracks for the commands that add them; set with the engine
    // before its first buffer and never changed.
    std::shared_ptr<const commands::TrackRoomMaker> track_rooms;
    ModulatorValueTable modulator_values;
    ModulatorTrailTable modulator_trails;
};

}  // namespace plix::core
