/*
 * Runs the engine's block callback for each device period, converts the result to the device's
 * format, and raises the output thread's priority through a helper thread. The first period
 * records the thread's ids and wakes the helper, which tries SCHED_FIFO and then RealtimeKit.
 * Stream errors other than underruns and overruns set the shared rebuild flag.
 */
#include "backend/device_output.hpp"

#include "base/log.hpp"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace plix::backend {
namespace {

bool rtkit_make_realtime(pid_t tid, uint32_t priority) noexcept {
    DBusError err;
    dbus_error_init(&err);
    // A private connection can be closed below without disturbing a shared one used elsewhere in
    // the process.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &err);
    if (!bus) {
        dbus_error_free(&err);
        return false;
    }
    // libdbus would otherwise end the whole process if the bus went away.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    bool ok = false;
    if (DBusMessage* m = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                      "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
        dbus_uint64_t t = static_cast<dbus_uint64_t>(tid);
        dbus_uint32_t p = priority;
        if (dbus_message_append_args(m, DBUS_TYPE_UINT64, &t, DBUS_TYPE_UINT32, &p, DBUS_TYPE_INVALID)) {
            // Waits at most 1000 ms; a timeout gives no reply and leaves ok false.
            if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, 1000, &err)) {
                ok = !dbus_set_error_from_message(&err, reply);
                dbus_message_unref(reply);
            }
        }
        dbus_message_unref(m);
    }
    dbus_error_free(&err);
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return ok;
}

}  // namespace

bool promote_to_realtime(pthread_t thread, pid_t tid) noexcept {
    sched_param p{};
    // With the usual Linux maximum of 99 this asks for 80.
    p.sched_priority = std::min(80, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(thread, SCHED_FIFO, &p) == 0) return true;
    return rtkit_make_realtime(tid, 20);
}

ThreadPromotion::ThreadPromotion(bool enabled) {
    if (enabled) helper_ = std::thread([this] { run(); });
}

ThreadPromotion::~ThreadPromotion() {
    // The flag must be set before the wake-up, and the join must come last, since the helper uses
    // this object's members.
    stop_.store(true, std::memory_order_release);
    parker_.unpark();
    if (helper_.joinable()) helper_.join();
}

void ThreadPromotion::request_for_current_thread() noexcept {
    if (!helper_.joinable() || requested_.load(std::memory_order_relaxed)) return;
    target_ = pthread_self();
    // The one system call of this path, once per stream: RealtimeKit needs the kernel's thread id.
    target_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    // Release order publishes both target fields to the helper, which reads them only after an
    // acquire load sees the flag.
    requested_.store(true, std::memory_order_release);
    parker_.unpark();
}

void ThreadPromotion::run() {
    pthread_setname_np(pthread_self(), "plix-rt-promote");
    while (!stop_.load(std::memory_order_acquire) && !requested_.load(std::memory_order_acquire)) parker_.park();
    // The loop also ends on a stop; without a request the target fields were never filled in.
    if (!requested_.load(std::memory_order_acquire)) return;
    (void)promote_to_realtime(target_, target_tid_);
    attempted_.store(true, std::memory_order_release);
}

void DeviceOutputCallback::on_data(void* data, SampleFormat format, size_t samples) noexcept {
    if (!promoted_) {
        // Marks that the request was made, not that the priority changed.
        promoted_ = true;
        promotion_.request_for_current_thread();
    }
    if (samples <= scratch_.size()) {
        std::span<float> block(scratch_.data(), samples);
        callback_->process_block({}, block);
        convert_samples(block, data, format);
        return;
    }
    // A period longer than the stream was opened for: whole frames at a time, each piece
    // converted into its place in the device's buffer.
    const size_t piece = std::max(channels_, scratch_.size() / channels_ * channels_);
    const size_t bytes = sample_format_bytes(format);
    auto* out = static_cast<unsigned char*>(data);
    // With 8192 scratch samples and 6 channels a piece is 8190, so 18000 samples go out as 8190,
    // 8190 and 1620.
    for (size_t done = 0; done < samples;) {
        const size_t n = std::min(piece, samples - done);
        std::span<float> block(scratch_.data(), n);
        callback_->process_block({}, block);
        convert_samples(block, out + done * bytes, format);
        done += n;
    }
}

void DeviceOutputCallback::on_error(std::string_view text) noexcept {
    // Xruns are passing glitches, so they neither rebuild the engine nor reach the log. The match
    // is case-sensitive.
    if (text.find("underrun") != std::string_view::npos || text.find("overrun") != std::string_view::npos) return;
    rebuild_requested_->store(true);
    log::error("an error occurred on stream: {}", text);
}

}  // namespace plix::backend
