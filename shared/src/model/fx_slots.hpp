#pragma once
// One audio effect of a chain (track, return bus, master, clip parameter snapshot, master-chain
// preset).

#include "model/sequenced_fx.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::model {

struct SidechainNone {
    bool operator==(const SidechainNone&) const = default;
};
struct SidechainTrack {
    std::uint64_t index = 0;
    bool operator==(const SidechainTrack&) const = default;
};
struct SidechainReturnBus {
    std::uint64_t index = 0;
    bool operator==(const SidechainReturnBus&) const = default;
};
using SidechainSource = std::variant<SidechainNone, SidechainTrack, SidechainReturnBus>;

struct FxSlotData {
    std::string fx_type;  // the effect kind by name; any text (see fx_kind_from_name)
    bool bypass = false;
    std::vector<float> values;
    std::optional<std::string> plugin_path;
    SidechainSource sidechain_source = SidechainNone{};
    std::optional<SequencedFxGridData> sequenced_grid;
    std::optional<std::string> ir_path;

    bool operator==(const FxSlotData&) const = default;
};

}  // namespace plix::model
