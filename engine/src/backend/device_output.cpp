#include "backend/device_output.hpp"

#include "base/log.hpp"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace plix::backend {
namespace {

template <class Int>
Int saturate(double v) noexcept {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

double clamp1(float s) noexcept { return std::clamp(static_cast<double>(s), -1.0, 1.0); }

template <class T>
void store(void* out, size_t i, T v) noexcept {
    std::memcpy(static_cast<char*>(out) + i * sizeof(T), &v, sizeof(T));
}

bool rtkit_make_realtime(pid_t tid, uint32_t priority) noexcept {
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &err);
    if (!bus) {
        dbus_error_free(&err);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    bool ok = false;
    if (DBusMessage* m = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                      "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
        dbus_uint64_t t = static_cast<dbus_uint64_t>(tid);
        dbus_uint32_t p = priority;
        if (dbus_message_append_args(m, DBUS_TYPE_UINT64, &t, DBUS_TYPE_UINT32, &p, DBUS_TYPE_INVALID)) {
            if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, 1000, &err)) {
                ok = !dbus_set_error_from_message(&err, reply);
                dbus_message_unref(reply);
            }
        }
        dbus_message_unref(m);
    }
    dbus_error_free(&err);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return ok;
}

}  // namespace

void convert_samples(std::span<const float> in, void* out, SampleFormat format) noexcept {
    const size_t n = in.size();
    switch (format) {
        case SampleFormat::f32: std::memcpy(out, in.data(), n * sizeof(float)); return;
        case SampleFormat::f64:
            for (size_t i = 0; i < n; ++i) store<double>(out, i, clamp1(in[i]));
            return;
        default: break;
    }
    for (size_t i = 0; i < n; ++i) {
        const double c = clamp1(in[i]);
        const bool nan = std::isnan(in[i]);
        switch (format) {
            case SampleFormat::i8: store<int8_t>(out, i, saturate<int8_t>(nan ? 0 : c * 128.0)); break;
            case SampleFormat::i16: store<int16_t>(out, i, saturate<int16_t>(nan ? 0 : c * 32768.0)); break;
            case SampleFormat::i24: store<int32_t>(out, i, nan ? 0 : static_cast<int32_t>(c * 8388608.0)); break;
            case SampleFormat::i32: store<int32_t>(out, i, saturate<int32_t>(nan ? 0 : c * 2147483648.0)); break;
            case SampleFormat::i64:
                store<int64_t>(out, i, saturate<int64_t>(nan ? 0 : c * 9223372036854775808.0));
                break;
            case SampleFormat::u8:
                store<uint8_t>(out, i, static_cast<uint8_t>(saturate<int8_t>(nan ? 0 : c * 128.0) + 128));
                break;
            case SampleFormat::u16:
                store<uint16_t>(out, i, static_cast<uint16_t>(saturate<int16_t>(nan ? 0 : c * 32768.0) + 32768));
                break;
            case SampleFormat::u24:
                store<uint32_t>(out, i,
                                static_cast<uint32_t>((nan ? 0 : static_cast<int32_t>(c * 8388608.0)) + 8388608));
                break;
            case SampleFormat::u32:
                store<uint32_t>(out, i,
                                static_cast<uint32_t>(static_cast<int64_t>(saturate<int32_t>(nan ? 0 : c * 2147483648.0)) +
                                                      2147483648LL));
                break;
            case SampleFormat::u64:
                store<uint64_t>(out, i,
                                static_cast<uint64_t>(saturate<int64_t>(nan ? 0 : c * 9223372036854775808.0)) +
                                    (uint64_t{1} << 63));
                break;
            default: break;
        }
    }
}

bool promote_to_realtime(pthread_t thread, pid_t tid) noexcept {
    sched_param p{};
    p.sched_priority = std::min(80, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(thread, SCHED_FIFO, &p) == 0) return true;
    return rtkit_make_realtime(tid, 20);
}

ThreadPromotion::ThreadPromotion(bool enabled) {
    if (enabled) helper_ = std::thread([this] { run(); });
}

ThreadPromotion::~ThreadPromotion() {
    stop_.store(true, std::memory_order_release);
    parker_.unpark();
    if (helper_.joinable()) helper_.join();
}

void ThreadPromotion::request_for_current_thread() noexcept {
    if (!helper_.joinable() || requested_.load(std::memory_order_relaxed)) return;
    target_ = pthread_self();
    // The one system call of this path, once per stream: RealtimeKit needs the kernel's thread id.
    target_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    requested_.store(true, std::memory_order_release);
    parker_.unpark();
}

void ThreadPromotion::run() {
    pthread_setname_np(pthread_self(), "plix-rt-promote");
    while (!stop_.load(std::memory_order_acquire) && !requested_.load(std::memory_order_acquire)) parker_.park();
    if (!requested_.load(std::memory_order_acquire)) return;
    (void)promote_to_realtime(target_, target_tid_);
    attempted_.store(true, std::memory_order_release);
}

void DeviceOutputCallback::on_data(void* data, SampleFormat format, size_t samples) noexcept {
    if (!promoted_) {
        promoted_ = true;
        promotion_.request_for_current_thread();
    }
    // Sized once to the largest period the device asks for.
    if (scratch_.size() < samples) scratch_.resize(samples, 0.0f);
    std::span<float> block(scratch_.data(), samples);
    callback_->process_block({}, block);
    convert_samples(block, data, format);
}

void DeviceOutputCallback::on_error(std::string_view text) noexcept {
    if (text.find("underrun") != std::string_view::npos || text.find("overrun") != std::string_view::npos) return;
    rebuild_requested_->store(true);
    log::error("an error occurred on stream: {}", text);
}

}  // namespace plix::backend
