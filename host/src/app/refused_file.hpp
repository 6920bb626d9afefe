#pragma once
// What the window says of the last file dropped or loaded that the decoder refused: the log alone
// left a clip that never came without a word. Kept in the memory every window shares, until the
// next file comes in or another project replaces this one. Main thread, with a window current.

#include <string>
#include <string_view>

namespace plix::app {

// "Could not load {file name}: {reason}".
void note_refused_file(std::string_view path, std::string_view reason);
void clear_refused_file();
// The line to show, or null.
const std::string* refused_file_notice();

}  // namespace plix::app
