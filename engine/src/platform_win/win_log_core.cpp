// The shared logging front end's two calls, for the Windows build: the platform code that also
// builds on Linux writes finished lines through them, and here they go to the layer's one sink.

#include "base/log_core.hpp"
#include "platform_win/win_log.hpp"

#include <string>

namespace plix::log {

void write(Level level, std::string_view message) {
    using win32::LogLevel;
    LogLevel to = LogLevel::info;
    switch (level) {
    case Level::trace:
    case Level::debug: to = LogLevel::debug; break;
    case Level::info: to = LogLevel::info; break;
    case Level::warn: to = LogLevel::warn; break;
    case Level::error: to = LogLevel::error; break;
    case Level::off: return;
    }
    win32::log_line(to, std::string(message));
}

bool enabled(Level level) { return level != Level::off; }

}  // namespace plix::log
