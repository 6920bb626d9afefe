#pragma once
// A parameter table's default column taken from a new effect's saved values, so that what a
// lane or a reset puts back, what a panel pads a short list with and what a new effect plays
// are one set of numbers, written once where the effect keeps them.

#include "nodes/effect_node.hpp"

#include <vector>

namespace plix::builtin_fx {

inline std::vector<nodes::ParamDescriptor> with_new_state_defaults(std::vector<nodes::ParamDescriptor> rows,
                                                                   const nodes::EffectNode& fresh) {
    const auto values = fresh.get_state().values;
    for (auto& row : rows)
        if (row.index < values.size()) row.default_value = values[row.index];
    return rows;
}

}  // namespace plix::builtin_fx
