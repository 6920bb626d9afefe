#pragma once
// The one UTF-8 check of the workstation: the well-formed sequences of the Unicode standard only
// (no overlong forms, no surrogates, nothing above U+10FFFF), the same rule the JSON reader
// applies to the strings of every file.

#include <cstddef>
#include <string>
#include <string_view>

namespace plix::utf8 {

// Length of the well-formed sequence that starts at `p` (`avail` bytes available, at least 1),
// or 0 when it is not one; then `bad` is the offset of the first byte that breaks it (which may
// equal `avail` when the text ends inside the sequence).
std::size_t sequence_length(const unsigned char* p, std::size_t avail, std::size_t& bad);

bool valid(std::string_view text);

// The text with every byte that does not belong to a well-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a character.
std::string_view cut(std::string_view text, std::size_t max_bytes);

}  // namespace plix::utf8
