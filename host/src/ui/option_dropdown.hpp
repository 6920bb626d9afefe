#pragma once
// The plain option drop-down: a bevel button showing the chosen entry that opens the list of
// entries below it, bound to its caller's index rather than to a parameter. Device pages and the
// step sequencer's module panel share it.

#include <cstdint>
#include <span>
#include <string_view>

namespace plix::ui {

// True in the frame the user picked an entry; an index beyond the list shows "?". A non-empty
// caption is written under the button and keeps buttons of the same entry apart.
bool option_dropdown(std::string_view caption, std::uint64_t& selected, std::span<const char* const> options,
                     float width);

}  // namespace plix::ui
