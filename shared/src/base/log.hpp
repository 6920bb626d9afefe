#pragma once
// Logging front end. Messages are the system's own lines, opening with their bracketed tag
// ("[AudioEngine] ..."). spdlog stays behind log.cpp so this header is cheap to include.
// Not for the audio thread: it logs through the engine's lock-free ring, drained elsewhere.

#include "base/log_core.hpp"

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <vector>

namespace plix::log {

// Installs the global logger once: level filter from SPDLOG_LEVEL (default "info"; a directive
// that cannot be parsed makes the whole filter "info"), colour unless NO_COLOR is set.
// Returns false when the logger cannot be installed.
bool install();

// Parses an SPDLOG_LEVEL value ("debug", "warn", "module=debug,info" ...). Anything that does not
// parse as a whole falls back to info.
Level parse_level_filter(std::string_view directive);

template <class... Args>
void trace(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::trace)) write(Level::trace, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::debug)) write(Level::debug, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::info)) write(Level::info, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::warn)) write(Level::warn, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::error)) write(Level::error, fmt::format(f, std::forward<Args>(args)...));
}

struct CapturedLine {
    Level level;
    std::string message;
};

// Collects every line written while it lives, regardless of the level filter, so tests can
// assert on the exact log lines. Captures nest; each sees the lines written in its lifetime.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<CapturedLine> lines() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view text) const;  // some line contains `text`
    void clear();

private:
    friend void write(Level, std::string_view);
    void push(Level level, std::string_view message);
    struct Impl;
    Impl* impl_;
};

}  // namespace plix::log
