/*
 * Hands each log line to the one process-wide sink, or to stderr while none is installed, and
 * formats integers as hexadecimal. The mutex covers only replacing and copying the sink; the call
 * runs on the copy, unlocked, so a sink may itself log without deadlock.
 */
#include "platform_win/win_log.hpp"

#include <cstdio>
#include <mutex>

namespace plix::win32 {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    return "?";
}

}  // namespace

void set_log_sink(LogSink s) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(s);
}

void log_line(LogLevel level, const std::string& text) {
    LogSink copy;
    {
        std::lock_guard lock(sink_mutex());
        copy = sink();
    }
    if (copy) {
        copy(level, text);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", level_name(level), text.c_str());
}

std::string hex(uint64_t value) {
    // Sixteen digits at most for 64 bits, plus the terminator, so nothing is cut.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string hex8(uint32_t value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(value));
    return buf;
}

}  // namespace plix::win32
