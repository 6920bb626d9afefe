#pragma once
// A script effect's header as its panel shows it: read from the file once per change of the
// file's size or modification time (a look at the file's status each frame, which never waits),
// and only from a regular file of at most the script size limit; anything else is the reader's
// error text.

#include "script/format.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plix::devices::midi_fx_panels {

struct ScriptHeader {
    std::optional<script::ScriptInfo> info;  // none: `error` says why
    std::string error;
};

// The header of the file at `path` as last read, read again when the file changed.
const ScriptHeader& script_header(const std::string& path);
// How many times a header was read from disk since the program started.
std::uint64_t script_header_reads();

}  // namespace plix::devices::midi_fx_panels
