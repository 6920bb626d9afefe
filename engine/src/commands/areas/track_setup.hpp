#pragma once
// Engine commands: track creation, instrument replacement and playback settings.

#include "commands/areas/common.hpp"
#include "base/uuid.hpp"
#include "model/track.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct AddTrack {
    std::string name;
    std::optional<std::string> plugin_path;
    nodes::InstrumentNodePtr instrument;
    Uuid track_id;
};
struct ReplaceTrackInstrument {
    std::string name;
    std::string plugin_path;
    nodes::InstrumentNodePtr instrument;
    uint64_t track{};
};
struct SetArrangementMode {
    bool arrangement_mode{};
};
struct SetTrackPlaybackSource {
    uint64_t track{};
    model::PlaybackSource source;
};
struct SetTrackRecordMode {
    uint64_t track{};
    model::RecordMode mode;
};

}  // namespace cmd
}  // namespace plix::commands
