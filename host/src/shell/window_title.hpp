#pragma once
// What a window's title may be. The display server refuses a request over 16 MB, and X ends the
// program with it; no title bar shows a thousandth of that.

#include <cstddef>
#include <string>
#include <string_view>

namespace plix::shell {

inline constexpr std::size_t max_title_bytes = 1024;

// `text` cut to at most `max_title_bytes` bytes, whole characters only, with "…" where it was cut.
std::string shown_title(std::string_view text);

}  // namespace plix::shell
