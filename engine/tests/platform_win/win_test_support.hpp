#pragma once
// What the Windows tests share: the events the test plug-ins report, the layer's log lines, and
// waiting on a condition with a generous bound.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace plix::win32::test {

std::vector<std::string> trace_events();
void clear_trace();
// The events in `wanted` appear in this order among the traced events (others may lie between).
bool trace_in_order(const std::vector<std::string>& wanted);

std::vector<std::string> log_lines();
bool logged(const std::string& text);
void clear_log();

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

void set_env(const char* name, const char* value);  // null removes

}  // namespace plix::win32::test
