#include "plugin_hosting/lv2_log.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace plix::plugin_hosting::lv2 {

namespace {

constexpr size_t format_bytes = 1024;
// Each byte of a formatted message may become a three-byte replacement character.
constexpr size_t line_bytes = 3 * (format_bytes - 1);
constexpr size_t ring_lines = 64;

std::atomic<uint32_t> trace_type{0};

struct Line {
    std::atomic<int> state{0};  // 0 empty, 1 being written or read, 2 ready
    uint64_t sequence = 0;
    size_t length = 0;
    char text[line_bytes];
};

struct Ring {
    std::array<Line, ring_lines> lines;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> dropped{0};
};

Ring& ring() {
    static auto* r = new Ring();  // never destroyed: plug-in threads may log at exit
    return *r;
}

void push_line(const char* text, size_t length) {
    auto& r = ring();
    const uint64_t ticket = r.next.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = 0; i < ring_lines; ++i) {
        Line& line = r.lines[(ticket + i) % ring_lines];
        int expected = 0;
        if (!line.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
        line.sequence = ticket;
        line.length = length;
        std::memcpy(line.text, text, length);
        line.state.store(2, std::memory_order_release);
        return;
    }
    r.dropped.fetch_add(1, std::memory_order_relaxed);
}

// Unicode white space among the code points a message can end with.
size_t trailing_space(const char* s, size_t n) {
    size_t end = n;
    while (end > 0) {
        const auto c = static_cast<unsigned char>(s[end - 1]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            --end;
            continue;
        }
        // U+0085 (C2 85) and U+00A0 (C2 A0)
        if (end >= 2 && static_cast<unsigned char>(s[end - 2]) == 0xC2 && (c == 0x85 || c == 0xA0)) {
            end -= 2;
            continue;
        }
        if (end >= 3) {
            const auto a = static_cast<unsigned char>(s[end - 3]), b = static_cast<unsigned char>(s[end - 2]);
            const bool space = (a == 0xE1 && b == 0x9A && c == 0x80) ||                 // U+1680
                               (a == 0xE2 && b == 0x80 && (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF)) ||
                               (a == 0xE2 && b == 0x81 && c == 0x9F) ||                 // U+205F
                               (a == 0xE3 && b == 0x80 && c == 0x80);                   // U+3000
            if (space) {
                end -= 3;
                continue;
            }
        }
        break;
    }
    return n - end;
}

}  // namespace

void set_trace_type(uint32_t urid) { trace_type.store(urid, std::memory_order_relaxed); }

int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = log_vprintf(handle, type, format, args);
    va_end(args);
    return n;
}

int log_vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    char buffer[format_bytes];
    buffer[0] = '\0';
    if (format) std::vsnprintf(buffer, sizeof buffer, format, args);
    return log_sink(handle, type, buffer);
}

int log_sink(void*, uint32_t type, const char* message) {
    if (!message) return 0;
    if (type == trace_type.load(std::memory_order_relaxed)) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(message);
    const size_t n = std::min(std::strlen(message), format_bytes - 1);
    char text[line_bytes];
    size_t out = 0;
    for (size_t at = 0; at < n;) {
        size_t bad = 0;
        const size_t len = utf8::sequence_length(in + at, n - at, bad);
        if (len == 0) {
            // One replacement for the bytes that break the sequence (at least one).
            const size_t skip = std::max<size_t>(bad, 1);
            std::memcpy(text + out, "\xEF\xBF\xBD", 3);
            out += 3;
            at += skip;
            continue;
        }
        std::memcpy(text + out, in + at, len);
        out += len;
        at += len;
    }
    const size_t keep = out - trailing_space(text, out);
    push_line(text, keep);
    return static_cast<int>(out);
}

size_t drain_log() {
    auto& r = ring();
    std::array<Line*, ring_lines> ready{};
    size_t count = 0;
    for (auto& line : r.lines) {
        int expected = 2;
        if (line.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) ready[count++] = &line;
    }
    std::sort(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Line* a, const Line* b) { return a->sequence < b->sequence; });
    for (size_t i = 0; i < count; ++i) {
        Line& line = *ready[i];
        log::info("[lv2] {}", std::string_view(line.text, line.length));
        line.state.store(0, std::memory_order_release);
    }
    return count;
}

void start_log_drain() {
    // The thread must not write to the log while the process ends and the logger goes away: an
    // exit handler waits for a pass in progress and stops the next one. It is registered after the
    // first line was written, when the logger surely exists, so that it runs before the logger's
    // own destruction.
    struct Drain {
        std::mutex mutex;
        bool stopped = false;
        bool handler = false;
    };
    static Drain* drain = new Drain();  // never destroyed
    static const bool started = [] {
        auto t = rt::NamedThread::spawn("lv2-log", 256 * 1024, [] {
            for (;;) {
                {
                    std::lock_guard lock(drain->mutex);
                    if (drain->stopped) return;
                    if (drain_log() > 0 && !drain->handler) {
                        drain->handler = true;
                        std::atexit([] {
                            std::lock_guard lock(drain->mutex);
                            drain->stopped = true;
                        });
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        if (!t.ok()) {
            log::error("[lv2] cannot start the log thread: {}", t.error());
            return false;
        }
        t.value().detach();
        return true;
    }();
    (void)started;
}

uint64_t dropped_log_lines() { return ring().dropped.load(std::memory_order_relaxed); }

}  // namespace plix::plugin_hosting::lv2
