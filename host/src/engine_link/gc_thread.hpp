#pragma once
// The garbage-collection thread: destroys, in arrival order, every object that the audio thread
// retires, and ends when the last sender is gone. The application keeps the thread so that
// shutdown can wait for it (with a deadline) after releasing the engine: nothing then runs a
// retired object's destructor during the process's static destruction.

#include "base/result.hpp"
#include "rt/garbage.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace plix::engine_link {

inline constexpr const char* gc_thread_name = "Plix-GC-Thread";

// The body: logs "[GC] Thread started.", destroys every message, logs "[GC] Thread stopped."
// once the channel is empty and disconnected.
void gc_thread_main(rt::GarbageReceiver gc_rx);

class GcThread {
public:
    GcThread() = default;
    GcThread(GcThread&&) noexcept = default;
    GcThread& operator=(GcThread&&) noexcept;
    GcThread(const GcThread&) = delete;
    GcThread& operator=(const GcThread&) = delete;
    ~GcThread();  // waits like finish() with a short deadline

    // Starts the thread with the receiving end; fails with the system's error text.
    static Result<GcThread> start(rt::GarbageReceiver gc_rx);

    // Waits until the thread has ended (every sender gone and the queue destroyed), at most
    // `deadline`. Joins it and returns true when it ended; otherwise lets it go on alone.
    bool finish(std::chrono::milliseconds deadline);
    bool running() const { return thread_.joinable(); }

private:
    struct Done;
    std::thread thread_;
    std::shared_ptr<Done> done_;
};

}  // namespace plix::engine_link
