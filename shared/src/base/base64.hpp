#pragma once
// The one base64 of the workstation (standard alphabet, "=" padding): the sandbox's lines and the
// image replies of web services both decode through it, so both refuse the same malformed text.

#include "base/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Padding is required; anything else (a symbol outside the alphabet, padding inside the text,
// bits under the padding that are not zero) fails with the position of the fault.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace plix::base64
