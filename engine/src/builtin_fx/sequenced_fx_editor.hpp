#pragma once
// The sequenced effect as the engine commands edit it: its grid of audio rows and, beside it, one
// effect per row in row order. The commands find it on a chain slot's effect through
// `EffectNode::as`, so the effect's `as_any_mut` returns itself as a `SequencedFxEditor*`; any
// other effect in the slot takes no edits.

#include "model/sequenced_fx.hpp"
#include "nodes/effect_node.hpp"

#include <vector>

namespace plix::builtin_fx {

class SequencedFxEditor {
public:
    virtual ~SequencedFxEditor() = default;
    virtual model::SequencedFxGridData& grid() = 0;
    virtual std::vector<nodes::EffectNodePtr>& row_effects() = 0;
};

}  // namespace plix::builtin_fx
