#pragma once
// Engine commands: tempo and time-signature maps, punch region and metering mode.

#include "commands/areas/common.hpp"
#include "model/project.hpp"
#include "model/timing.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetTempoMap {
    std::vector<model::TempoPoint> points;
};
struct SetTimeSignatureMap {
    std::vector<model::TimeSigPoint> points;
};
struct SetPunchRegion {
    model::PunchRegion region;
};
struct SetMeteringMode {
    uint8_t mode{};
};

}  // namespace cmd
}  // namespace plix::commands
