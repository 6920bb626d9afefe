#pragma once
// The part of the logging front end that needs nothing but the standard library: levels and the
// call that writes one finished line. Code that must also build where the formatting library is
// not available (the Windows platform code) composes its lines itself and calls `write`; each
// build supplies the definitions (log.cpp here).

#include <string_view>

namespace plix::log {

enum class Level { trace, debug, info, warn, error, off };

void write(Level level, std::string_view message);
bool enabled(Level level);

}  // namespace plix::log
