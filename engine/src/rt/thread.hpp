#pragma once
// Thread naming, real-time priority and named threads with a chosen stack size.

#include "base/result.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace plix::rt {

// One step of a short wait on another core's write: tells the processor that this is a spin.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Names the calling thread; Linux keeps the first 15 bytes.
void set_current_thread_name(std::string_view name);
// The calling thread's name as the system reports it.
std::string current_thread_name();

// Raises the calling thread to SCHED_FIFO at `priority`. Returns 0 or the error number.
int set_realtime_priority(int priority);

// Locks the process's pages in memory (current and future, as they are touched). Call it before
// an audio stream starts, never from the audio thread. Returns 0 or the error number.
int lock_memory();

// Processors available to the process, or 0 when the count cannot be read.
unsigned available_processors();

// A joinable thread started with a name and a stack size. An exception that escapes the body is
// caught in the thread and reported by `join` as false, so a failing constructor run on such a
// thread becomes an error value instead of ending the program.
class NamedThread {
public:
    NamedThread() = default;
    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();  // joins when still joinable

    // Fails with the system's error text when the thread cannot be created.
    static Result<NamedThread> spawn(std::string name, size_t stack_bytes, std::function<void()> body);

    bool joinable() const { return impl_ != nullptr; }
    // Waits for the end; true when the body returned normally, false when it threw.
    bool join();
    void detach();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plix::rt
