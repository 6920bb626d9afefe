#pragma once
// What the mix bus's stage files share: small lookups and the parameter-range records.

#include "mixbus/mix_bus.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace plix::mixbus {

// Restore keys: track x stride + slot (or bus x stride + slot for the returns).
inline constexpr std::size_t kTrackSlotStride = 256;

inline bool bypassed(const nodes::EffectNode& fx) { return fx.is_bypassed(); }

// A track's buffer when it holds at least `values` values, else null.
inline float* buffer_of(std::vector<std::vector<float>>& list, std::size_t t, std::size_t values) {
    if (t >= list.size() || list[t].size() < values) return nullptr;
    return list[t].data();
}

inline double map_tempo(const MixInputs& c) {
    return c.map_tempo > 0.0 ? c.map_tempo : static_cast<double>(c.tempo);
}

// Parameter ranges of the effects in the chains, one record per effect keyed by its instance id
// (never reused). A record enters with its effect, prepared where the effect was built, and
// leaves with it; room is reserved, so neither step allocates on the audio thread. An effect put
// into a chain without a record (a test rig filling a chain by hand) gets one at its first
// modulation.
struct MixBus::ParamRangeCache {
    std::vector<EffectRangesPtr> entries;

    ParamRangeCache() { entries.reserve(1024); }

    std::size_t find(std::uint64_t id) const {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->instance_id == id) return i;
        return entries.size();
    }

    std::optional<ParamRange> range(const nodes::EffectNode& fx, std::size_t param) {
        std::size_t i = find(fx.instance_id);
        if (i == entries.size()) entries.push_back(EffectRanges::of(fx));
        return entries[i]->at(param);
    }
};

}  // namespace plix::mixbus
