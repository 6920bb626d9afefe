/*
 * Passes log lines to spdlog's default logger behind one process-wide level, and copies them to
 * the live Capture objects whatever their level. install takes the level from the environment and
 * sets it both in g_level and in the logger it makes the default. write serves the captures first
 * and applies the level only afterwards. Captures enter a shared list on construction and leave it
 * on destruction; write holds the list's mutex while it pushes, so the lock order is list first,
 * then the capture's own mutex.
 */
#include "base/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace plix::log {
namespace {

// Relaxed loads suffice, as no other data is published through this value. Info applies until
// install stores another level.
std::atomic<int> g_level{static_cast<int>(Level::info)};
std::mutex g_capture_mutex;
// Non-owning pointers, touched only under g_capture_mutex; each Capture removes its own entry
// before it dies.
std::vector<Capture*> g_captures;

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

bool parse_single(std::string_view word, Level& out) {
    std::string w(word);
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    if (w == "trace") out = Level::trace;
    else if (w == "debug") out = Level::debug;
    else if (w == "info") out = Level::info;
    else if (w == "warn" || w == "warning") out = Level::warn;
    else if (w == "error" || w == "err") out = Level::error;
    else if (w == "off") out = Level::off;
    else return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

Level parse_level_filter(std::string_view directive) {
    directive = trim(directive);
    if (directive.empty()) return Level::info;
    // Comma-separated directives; "target=level" entries narrow one module, a bare level is the
    // global one. One directive that does not parse discards the whole filter.
    Level global = Level::info;
    size_t start = 0;
    // The bound includes the size itself so that a trailing comma ends cleanly: for "debug," start
    // becomes 6, substr yields an empty part that is skipped, and debug is returned.
    while (start <= directive.size()) {
        size_t comma = directive.find(',', start);
        std::string_view part = trim(directive.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty()) {
            Level parsed;
            size_t eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (!parse_single(part, parsed)) return Level::info;
                // The last bare level wins: "warn,debug" gives debug.
                global = parsed;
            } else {
                // The entry is checked but its level is not kept, so "net=trace" alone yields
                // info; an empty target or an unknown level still discards the whole filter.
                if (trim(part.substr(0, eq)).empty() || !parse_single(trim(part.substr(eq + 1)), parsed)) return Level::info;
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return global;
}

bool install() {
    try {
        const char* no_color = std::getenv("NO_COLOR");
        // A NO_COLOR that is set but empty keeps colour on.
        bool colour = !(no_color && *no_color);
        auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::automatic
                                                                                 : spdlog::color_mode::never);
        auto logger = std::make_shared<spdlog::logger>("plix", sink);
        const char* env = std::getenv("SPDLOG_LEVEL");
        Level level = env ? parse_level_filter(env) : Level::info;
        g_level.store(static_cast<int>(level));
        logger->set_level(to_spdlog(level));
        // The Z in the pattern is literal text; it is true only because the times are formatted as
        // UTC.
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
        spdlog::set_default_logger(logger);
        return true;
    } catch (...) {
        return false;
    }
}

// Also true for levels below the filter while a Capture lives: the logging templates skip
// formatting and write when this is false, and the capture would miss the line.
bool enabled(Level level) {
    if (static_cast<int>(level) >= g_level.load(std::memory_order_relaxed)) return true;
    std::lock_guard lock(g_capture_mutex);
    return !g_captures.empty();
}

void write(Level level, std::string_view message) {
    {
        std::lock_guard lock(g_capture_mutex);
        for (Capture* c : g_captures) c->push(level, message);
    }
    if (static_cast<int>(level) >= g_level.load(std::memory_order_relaxed)) {
        // The message goes in as an argument, not as the format string, so braces in it are
        // printed as they are.
        spdlog::log(to_spdlog(level), "{}", message);
    }
}

struct Capture::Impl {
    mutable std::mutex mutex;
    std::vector<CapturedLine> lines;
};

Capture::Capture() : impl_(new Impl) {
    std::lock_guard lock(g_capture_mutex);
    g_captures.push_back(this);
}

Capture::~Capture() {
    {
        // Taking the list's mutex waits for a write in progress; once the entry is gone, no write
        // can still be inside push when impl_ is deleted.
        std::lock_guard lock(g_capture_mutex);
        g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
    }
    delete impl_;
}

void Capture::push(Level level, std::string_view message) {
    std::lock_guard lock(impl_->mutex);
    impl_->lines.push_back({level, std::string(message)});
}

std::vector<CapturedLine> Capture::lines() const {
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::lock_guard lock(impl_->mutex);
    return impl_->lines;
}

std::vector<std::string> Capture::messages() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& l : impl_->lines) out.push_back(l.message);
    return out;
}

bool Capture::contains(std::string_view text) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& l : impl_->lines)
        if (l.message.find(text) != std::string::npos) return true;
    return false;
}

void Capture::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->lines.clear();
}

}  // namespace plix::log
