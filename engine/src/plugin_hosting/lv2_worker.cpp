/*
 * Moves work off the audio thread and brings the results back. schedule_work frames a request into
 * one ring and wakes the thread; loop pops it and calls the plug-in's work, and what that passes
 * to respond waits in the second ring until deliver_responses hands it to work_response. The two
 * sides share the rings, the parker and the interface slot, and no job runs until set_interface
 * has filled that slot.
 */
#include "plugin_hosting/lv2_worker.hpp"

#include <chrono>
#include <cstring>
#include <vector>

namespace plix::plugin_hosting {

LV2_Worker_Status Lv2MessageWriter::write(uint32_t size, const void* data) {
    if ((size > 0 && !data) || size > lv2_worker_max_payload) return LV2_WORKER_ERR_NO_SPACE;
    // A 100-byte payload needs 104 free bytes. Only this producer fills the ring, so the room seen
    // here cannot shrink before the push.
    if (ring.free_space() < size_t(size) + 4) return LV2_WORKER_ERR_NO_SPACE;
    std::memcpy(scratch.data(), &size, 4);
    if (size) std::memcpy(scratch.data() + 4, data, size);
    // One push publishes the length and the payload together.
    (void)ring.push_some(scratch.data(), size_t(size) + 4);
    return LV2_WORKER_SUCCESS;
}

Result<std::unique_ptr<Lv2Worker>> Lv2Worker::create(const std::string& thread_name) {
    std::unique_ptr<Lv2Worker> w(new Lv2Worker());
    auto [req_w, req_r] = rt::spsc_ring<uint8_t>(lv2_worker_ring_bytes);
    auto [resp_w, resp_r] = rt::spsc_ring<uint8_t>(lv2_worker_ring_bytes);
    w->request_ = std::make_unique<ScheduleHandle>();
    w->request_->worker = w.get();
    w->request_->writer.ring = std::move(req_w);
    w->request_reader_ = std::move(req_r);
    w->response_writer_ = std::make_unique<Lv2MessageWriter>();
    w->response_writer_->ring = std::move(resp_w);
    w->response_reader_ = std::move(resp_r);
    w->response_buffer_ = std::make_unique<std::array<uint8_t, lv2_worker_max_payload>>();
    w->schedule_.handle = w->request_.get();
    w->schedule_.schedule_work = &Lv2Worker::schedule_work;
    // The thread keeps this raw pointer, which stays good because the worker lives on the heap and
    // is not copied. Rings and buffers are set up before the spawn, since loop may use them at
    // once.
    Lv2Worker* self = w.get();
    auto thread = rt::NamedThread::spawn(thread_name, 512 * 1024, [self] { self->loop(); });
    if (!thread.ok()) return fail(thread.error());
    w->thread_.emplace(std::move(thread.value()));
    return w;
}

Lv2Worker::~Lv2Worker() {
    stop_.store(true, std::memory_order_release);
    parker_.unpark();
    if (thread_ && thread_->joinable()) (void)thread_->join();
}

void Lv2Worker::set_interface(const LV2_Worker_Interface* iface, LV2_Handle handle) {
    if (!iface) return;
    // The storage is filled before its address is published with release, so a thread that loads a
    // non-null slot with acquire sees both members.
    slot_storage_ = {iface, handle};
    slot_.store(&slot_storage_, std::memory_order_release);
    parker_.unpark();
}

LV2_Worker_Status Lv2Worker::schedule_work(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    if (!handle) return LV2_WORKER_ERR_NO_SPACE;
    auto* h = static_cast<ScheduleHandle*>(handle);
    const auto status = h->writer.write(size, data);
    if (status == LV2_WORKER_SUCCESS) h->worker->parker_.unpark();
    return status;
}

LV2_Worker_Status Lv2Worker::respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    if (!handle) return LV2_WORKER_ERR_NO_SPACE;
    return static_cast<Lv2MessageWriter*>(handle)->write(size, data);
}

void Lv2Worker::loop() {
    std::vector<uint8_t> request(lv2_worker_max_payload);
    const auto nap = std::chrono::milliseconds(100);
    while (!stop_.load(std::memory_order_acquire)) {
        const Slot* slot = slot_.load(std::memory_order_acquire);
        if (!slot || request_reader_.available() < 4) {
            parker_.park(nap);
            continue;
        }
        // Four available bytes mean a whole message is there, as the writer pushes length and
        // payload in one go. The stop flag is not looked at here, so requests already queued are
        // worked off before the thread ends.
        while (request_reader_.available() >= 4) {
            uint32_t size = 0;
            (void)request_reader_.pop_some(reinterpret_cast<uint8_t*>(&size), 4);
            (void)request_reader_.pop_some(request.data(), size);
            if (slot->iface->work)
                (void)slot->iface->work(slot->handle, &Lv2Worker::respond, response_writer_.get(), size,
                                        request.data());
        }
    }
}

void Lv2Worker::deliver_responses() {
    const Slot* slot = slot_.load(std::memory_order_acquire);
    while (response_reader_.available() >= 4) {
        uint32_t size = 0;
        (void)response_reader_.pop_some(reinterpret_cast<uint8_t*>(&size), 4);
        (void)response_reader_.pop_some(response_buffer_->data(), size);
        if (slot && slot->iface->work_response) (void)slot->iface->work_response(slot->handle, size, response_buffer_->data());
    }
}

void Lv2Worker::end_run() {
    const Slot* slot = slot_.load(std::memory_order_acquire);
    if (slot && slot->iface->end_run) (void)slot->iface->end_run(slot->handle);
}

}  // namespace plix::plugin_hosting
