#pragma once
// The parameter ranges of one effect, read from its descriptor list once, before the effect
// enters a chain: the list is built on demand and allocates, so modulation on the audio thread
// only looks the ranges up.

#include "mixbus/mix_math.hpp"
#include "nodes/effect_node.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plix::mixbus {

struct EffectRanges {
    std::uint64_t instance_id = 0;  // the effect's, never reused
    std::vector<std::optional<ParamRange>> by_index;

    std::optional<ParamRange> at(std::size_t param) const {
        return param < by_index.size() ? by_index[param] : std::nullopt;
    }

    // Reads the effect's descriptors (not on the audio thread: the list allocates).
    static std::unique_ptr<EffectRanges> of(const nodes::EffectNode& fx) {
        auto r = std::make_unique<EffectRanges>();
        r->instance_id = fx.instance_id;
        for (const auto& p : fx.parameters()) {
            if (r->by_index.size() <= p.index) r->by_index.resize(p.index + 1);
            // A descriptor whose minimum is above its maximum is treated as unranged.
            if (p.max >= p.min) r->by_index[p.index] = ParamRange{p.min, p.max};
        }
        // The value edits read this table on the audio thread; a built-in effect's is made on
        // its first use, which is here.
        (void)fx.value_descriptors();
        return r;
    }
};

using EffectRangesPtr = std::unique_ptr<EffectRanges>;

}  // namespace plix::mixbus
