#pragma once
// What the track-freeze worker and the offline renderer share: a track's built-in effects built
// from its saved slots, and the ordering of a render block's note events.

#include "engine_base/block_events.hpp"
#include "model/fx_slots.hpp"
#include "nodes/effect_node.hpp"

#include <cstddef>
#include <span>

namespace plix::freeze_render {

// Walks a track's slot list; every `next` yields the effect of the next built-in slot (plug-in
// slots and unknown kind names are passed over), or nothing once the list is exhausted.
class FxChainCursor {
public:
    FxChainCursor(std::span<const model::FxSlotData> slots, float sample_rate) : slots_(slots), rate_(sample_rate) {}
    nodes::EffectNodePtr next();
    // The slot index of the effect `next` returned last.
    std::size_t last_slot() const { return last_; }

private:
    std::span<const model::FxSlotData> slots_;
    float rate_;
    std::size_t at_ = 0;
    std::size_t last_ = 0;
};

inline FxChainCursor create_fx_chain(std::span<const model::FxSlotData> slots, float sample_rate) {
    return FxChainCursor(slots, sample_rate);
}

// Insertion sort of the first `count` events by offset, note-offs first at equal offsets; stable.
void sort_events(core::BlockEvent* events, std::size_t count);

}  // namespace plix::freeze_render
