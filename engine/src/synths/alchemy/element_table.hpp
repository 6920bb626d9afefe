#pragma once
// The texts the Alchemy panels show for an element: symbol, name, typical formulas and a short
// description of the element and its voice. Read on the user-interface thread.

#include <cstdint>
#include <string_view>

namespace plix::synths::alchemy {

struct ElementInfo {
    std::string_view symbol;
    std::string_view name;
    std::string_view formulas;  // comma-separated
    std::string_view description;
};

ElementInfo element_info(std::uint8_t z);

}  // namespace plix::synths::alchemy
