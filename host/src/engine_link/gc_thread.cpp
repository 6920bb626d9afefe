/*
 * Drains the garbage channel on a thread of its own and lets the owner wait for its end, up to a
 * deadline. Thread and handle share one Done record, so a thread that is left to itself still has
 * a live flag to set.
 */
#include "engine_link/gc_thread.hpp"

#include "base/log.hpp"
#include "rt/thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace plix::engine_link {

struct GcThread::Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

void gc_thread_main(rt::GarbageReceiver gc_rx) {
    log::debug("[GC] Thread started.");
    while (auto garbage = gc_rx.recv()) garbage->reset();
    // The empty receiver replaces the drained one, so this end of the channel is released before
    // the log says stopped.
    gc_rx = rt::GarbageReceiver{};
    log::debug("[GC] Thread stopped.");
}

GcThread& GcThread::operator=(GcThread&& other) noexcept {
    if (this != &other) {
        // Moving into a std::thread that is still joinable terminates the process, so the old one
        // is joined or detached first.
        finish(std::chrono::milliseconds(2000));
        thread_ = std::move(other.thread_);
        done_ = std::move(other.done_);
    }
    return *this;
}

GcThread::~GcThread() { finish(std::chrono::milliseconds(2000)); }

Result<GcThread> GcThread::start(rt::GarbageReceiver gc_rx) {
    GcThread t;
    t.done_ = std::make_shared<Done>();
    try {
        t.thread_ = std::thread([rx = std::move(gc_rx), done = t.done_]() mutable {
            rt::set_current_thread_name(gc_thread_name);
            gc_thread_main(std::move(rx));
            std::lock_guard lock(done->mutex);
            done->ended = true;
            done->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return t;
}

bool GcThread::finish(std::chrono::milliseconds deadline) {
    if (!thread_.joinable()) return true;
    bool ended;
    {
        std::unique_lock lock(done_->mutex);
        // The predicate also covers a thread that ended before this wait began and whose
        // notification nobody heard.
        ended = done_->cv.wait_for(lock, deadline, [&] { return done_->ended; });
    }
    if (ended) {
        thread_.join();
        return true;
    }
    // A destructor that hangs must not hang the shutdown as well.
    log::warn("[GC] Thread still busy after {} ms; shutdown goes on without it", deadline.count());
    thread_.detach();
    return false;
}

}  // namespace plix::engine_link
