#pragma once
// Errors that the audio thread returns from a node's state calls. The text must fit inside the
// string object itself (15 characters with libstdc++, more elsewhere), so that building the
// error allocates nothing; a longer text does not compile.

#include "base/result.hpp"

#include <cstddef>
#include <string>

namespace plix::plugin_hosting {

inline constexpr size_t fixed_error_room = 15;

template <size_t N>
Error fixed_error(const char (&text)[N]) {
    static_assert(N - 1 <= fixed_error_room, "an audio-thread error must fit the string's own storage");
    return Error{std::string(text, N - 1)};
}

}  // namespace plix::plugin_hosting
