#pragma once
// The receiving end of log:log. Plug-ins call it from any thread they run on, the audio and
// worker threads among them, so a message is formatted into a fixed buffer on the caller's stack
// and handed to a fixed ring of lines without allocating or locking; "lv2-log" (or `drain`)
// writes the lines to the program's log.

#include <lv2/log/log.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace plix::plugin_hosting::lv2 {

// The URID of log:Trace; messages of that type are dropped.
void set_trace_type(uint32_t urid);

int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int log_vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Converts `message` (invalid UTF-8 becomes U+FFFD), queues it without its trailing white space
// as "[lv2] {}" at info level, and returns the converted length in bytes; 0 for a null message
// or a trace message.
int log_sink(void* handle, uint32_t type, const char* message);

// Writes every queued line to the log, in the order they were queued; returns how many.
size_t drain_log();
// Starts "lv2-log", which drains the ring every 20 ms, once per process.
void start_log_drain();
// Lines lost because the ring was full.
uint64_t dropped_log_lines();

}  // namespace plix::plugin_hosting::lv2
