#include "nodes/instrument_node.hpp"

#include <fmt/core.h>

namespace plix::nodes {

std::string default_aux_output_name(size_t index) {
    return fmt::format("Aux {} ({}-{})", index + 1, 2 * index + 3, 2 * index + 4);
}

}  // namespace plix::nodes
