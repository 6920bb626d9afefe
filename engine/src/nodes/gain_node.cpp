/*
 * Scales the block in place by one factor, which set_param replaces whatever index it gets.
 */
#include "nodes/gain_node.hpp"

namespace plix::nodes {

void GainNode::process(const ProcessArgs& args) {
    for (float& v : args.buffer) v *= gain_;
}

void GainNode::set_param(uint32_t, float value) { gain_ = value; }

}  // namespace plix::nodes
