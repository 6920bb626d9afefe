#pragma once
// The two callbacks handed to a device-layer output stream: the data callback runs the engine's
// per-buffer callback and converts its float output to the device format; the error callback
// asks for an engine rebuild when the stream has died.

#include "backend/backend_hooks.hpp"
#include "backend/device_layer.hpp"
#include "rt/parker.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <string_view>
#include <vector>

namespace plix::backend {

// Raises a thread of this process to real-time priority (SCHED_FIFO, else RealtimeKit over
// D-Bus). Returns false when both refuse. May block on D-Bus for up to a second: never call it on
// the audio thread.
bool promote_to_realtime(pthread_t thread, pid_t tid) noexcept;

// The output thread belongs to the device library, so it can only be raised once it first calls
// us. The period only records who it is and wakes a helper thread; the D-Bus round trip happens
// there, never inside a period.
class ThreadPromotion {
public:
    // `enabled` false: nothing is promoted and no helper thread is started.
    explicit ThreadPromotion(bool enabled);
    ~ThreadPromotion();
    ThreadPromotion(const ThreadPromotion&) = delete;
    ThreadPromotion& operator=(const ThreadPromotion&) = delete;

    // Called by the output thread; never blocks. Only the first call counts.
    void request_for_current_thread() noexcept;
    // True once the helper has tried (whether or not the system agreed).
    bool attempted() const noexcept { return attempted_.load(std::memory_order_acquire); }

private:
    void run();

    std::atomic<bool> requested_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> attempted_{false};
    pthread_t target_{};
    pid_t target_tid_ = 0;
    rt::Parker parker_;
    std::thread helper_;
};

class DeviceOutputCallback {
public:
    // `expected_samples`: the period the stream was opened for (at least `min_scratch_samples`
    // are kept), sized here so that the output thread never allocates. A longer period than that
    // is rendered in pieces of whole frames of `channels` samples into the device's buffer.
    // `promotion_rate` 0 leaves the output thread's priority alone.
    static constexpr size_t min_scratch_samples = 8192;
    DeviceOutputCallback(std::unique_ptr<BlockProcessor> callback, uint32_t promotion_rate, SharedFlag rebuild,
                         size_t expected_samples = 0, size_t channels = 2)
        : callback_(std::move(callback)),
          promotion_(promotion_rate != 0),
          channels_(channels == 0 ? 1 : channels),
          scratch_(std::max(expected_samples, min_scratch_samples), 0.0f),
          rebuild_requested_(std::move(rebuild)) {}

    void on_data(void* data, SampleFormat format, size_t samples) noexcept;
    void on_error(std::string_view text) noexcept;

    bool promoted() const noexcept { return promoted_; }

private:
    std::unique_ptr<BlockProcessor> callback_;
    ThreadPromotion promotion_;
    bool promoted_ = false;
    size_t channels_ = 2;
    std::vector<float> scratch_;
    SharedFlag rebuild_requested_;
};

}  // namespace plix::backend
