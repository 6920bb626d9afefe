/*
 * Gathers what tests assert on into two lists behind one mutex: events reported through an
 * exported C function, and text passed to a log sink installed during static initialization.
 * Readers copy a list under the lock and search the copy, so other threads may keep appending
 * meanwhile. Both lists grow until cleared, so earlier entries still match.
 */
#include "win_test_support.hpp"

#include "platform_win/win_log.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace plix::win32::test {
namespace {

std::mutex m;
std::vector<std::string> events;
std::vector<std::string> lines;

const bool sink_installed = [] {
    set_log_sink([](LogLevel, const std::string& text) {
        std::lock_guard lock(m);
        lines.push_back(text);
    });
    return true;
}();

}  // namespace

std::vector<std::string> trace_events() {
    std::lock_guard lock(m);
    return events;
}
void clear_trace() {
    std::lock_guard lock(m);
    events.clear();
}
bool trace_in_order(const std::vector<std::string>& wanted) {
    // One forward pass: for wanted {a, b} and events a, x, b, `at` goes 1, 1, 2. An empty `wanted`
    // holds at once.
    const auto all = trace_events();
    size_t at = 0;
    for (const auto& e : all)
        if (at < wanted.size() && e == wanted[at]) ++at;
    return at == wanted.size();
}

std::vector<std::string> log_lines() {
    std::lock_guard lock(m);
    return lines;
}
bool logged(const std::string& text) {
    const auto all = log_lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}
void clear_log() {
    std::lock_guard lock(m);
    lines.clear();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero bound.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void set_env(const char* name, const char* value) {
    // The plug-ins read the C run-time's copy of the environment.
    std::string s = std::string(name) + "=" + (value ? value : "");
    _putenv(s.c_str());
}

}  // namespace plix::win32::test

// The test plug-ins find this in the program and report their events through it.
extern "C" __declspec(dllexport) void plix_test_trace(const char* event) {
    std::lock_guard lock(plix::win32::test::m);
    plix::win32::test::events.emplace_back(event ? event : "");
}
