#pragma once
// The piano roll's second row: the key (root and scale), scale highlighting, row folding and what
// the clip or the selection holds.

#include "model/note.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::piano_roll {

void scale_bar(const std::vector<model::Note>& notes, float& scroll_y, std::uint8_t& scale, std::uint8_t& scale_root,
               std::uint8_t& fold, bool& highlight_scale);
// The text at the end of the row: "3 notes | C4-E4" or "12 notes total".
std::string note_information(const std::vector<model::Note>& notes);

// The lists of the two combo boxes; the root's labels are the names the caller passes.
void root_note_list(const std::array<std::string_view, 12>& names, std::uint8_t& root);
void scale_list(std::uint8_t& scale);

}  // namespace plix::piano_roll
