#pragma once
// A colour as stored in files: red, green and blue, 0 to 255 each.

#include <cstdint>

namespace plix {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace plix
