#pragma once
// The Windows layer's logging: one sink for the whole process. The workstation routes it into its
// structured log; tests install a sink that records the lines. Without a sink lines go to stderr.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plix::win32 {

enum class LogLevel { debug, info, warn, error };

using LogSink = std::function<void(LogLevel, const std::string&)>;

// Replaces the sink; an empty one restores the stderr default. Not meant to race with logging.
void set_log_sink(LogSink sink);
void log_line(LogLevel level, const std::string& text);

inline void log_debug(const std::string& text) { log_line(LogLevel::debug, text); }
inline void log_info(const std::string& text) { log_line(LogLevel::info, text); }
inline void log_warn(const std::string& text) { log_line(LogLevel::warn, text); }
inline void log_error(const std::string& text) { log_line(LogLevel::error, text); }

// Lower-case hexadecimal without leading zeros ("0" for zero).
std::string hex(uint64_t value);
inline std::string hex_ptr(const void* p) { return hex(reinterpret_cast<uintptr_t>(p)); }
// Eight lower-case hexadecimal digits with leading zeros (window styles).
std::string hex8(uint32_t value);

}  // namespace plix::win32
