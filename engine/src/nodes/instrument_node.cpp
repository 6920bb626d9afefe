#include "nodes/instrument_node.hpp"

#include <fmt/core.h>

namespace plix::nodes {

std::string default_aux_output_name(size_t index) {
    return fmt::format("Aux {} ({}-{})", index + 1, 2 * index + 3, 2 * index + 4);
}

void InstrumentNode::publish_parameters() {
    const auto list = parameters();
    parameter_table().publish(std::make_shared<const ParameterTable>(
        ParameterTable{display_name(), std::vector<InstrumentParameter>(list.begin(), list.end())}));
}

}  // namespace plix::nodes
