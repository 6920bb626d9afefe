#pragma once
// The host side of the LV2 worker extension for one instance: a request ring that the plug-in
// fills from its audio processing, the "lv2-worker-{}" thread that runs its jobs, and a response
// ring that the audio thread drains before each run. Both rings carry framed messages (a native
// u32 length, then the payload) and are allocated with the worker, so scheduling and responding
// never allocate or lock.

#include "base/result.hpp"
#include "rt/parker.hpp"
#include "rt/spsc_ring.hpp"
#include "rt/thread.hpp"

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace plix::plugin_hosting {

inline constexpr size_t lv2_worker_ring_bytes = 65536;
inline constexpr uint32_t lv2_worker_max_payload = 8192;

// A producing end of a message ring with its framing buffer.
struct Lv2MessageWriter {
    rt::RingProducer<uint8_t> ring;
    std::array<uint8_t, lv2_worker_max_payload + 4> scratch{};
    // Appends one message, or refuses it (LV2_WORKER_ERR_NO_SPACE) without writing anything.
    LV2_Worker_Status write(uint32_t size, const void* data);
};

class Lv2Worker {
public:
    // Starts the thread, which idles until `set_interface`.
    static Result<std::unique_ptr<Lv2Worker>> create(const std::string& thread_name);
    ~Lv2Worker();  // stops and joins the thread; a running job is finished first
    Lv2Worker(const Lv2Worker&) = delete;
    Lv2Worker& operator=(const Lv2Worker&) = delete;

    // Once, after instantiation; a null interface leaves the worker idle.
    void set_interface(const LV2_Worker_Interface* iface, LV2_Handle handle);
    LV2_Worker_Schedule* schedule_feature() { return &schedule_; }

    // Audio thread: every queued response to `work_response`, then (after run) `end_run`.
    void deliver_responses();
    void end_run();

    static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);

private:
    Lv2Worker() = default;
    void loop();

    struct Slot {
        const LV2_Worker_Interface* iface = nullptr;
        LV2_Handle handle = nullptr;
    };
    struct ScheduleHandle {
        Lv2Worker* worker = nullptr;
        Lv2MessageWriter writer;
    };

    std::unique_ptr<ScheduleHandle> request_;
    rt::RingConsumer<uint8_t> request_reader_;
    std::unique_ptr<Lv2MessageWriter> response_writer_;
    rt::RingConsumer<uint8_t> response_reader_;
    std::unique_ptr<std::array<uint8_t, lv2_worker_max_payload>> response_buffer_;
    LV2_Worker_Schedule schedule_{};
    std::atomic<Slot*> slot_{nullptr};
    Slot slot_storage_;
    std::atomic<bool> stop_{false};
    rt::Parker parker_;
    std::optional<rt::NamedThread> thread_;
};

}  // namespace plix::plugin_hosting
