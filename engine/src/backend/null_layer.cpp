// A device layer without hardware: one output device whose stream calls the data callback once
// per period on its own thread, paced to real time by the monotonic clock, and throws the
// samples away. For machines without a sound card (tests, headless runs).

#include "backend/device_layer.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace plix::backend {
namespace {

constexpr const char* kHostName = "Null";
constexpr const char* kDeviceName = "Null output";
constexpr BufferRange kBuffers{16, 8192};

// Nothing runs until `play` starts the thread; from then on the destructor is what ends it.
// `stop_` is never cleared again, so a stream has one run in its life.
class NullStream : public OutputStream {
public:
    NullStream(StreamConfig config, SampleFormat format, DeviceDataCallback data, PeriodSleeper sleeper)
        : config_(config), format_(format), data_(std::move(data)), sleeper_(std::move(sleeper)) {}
    // The thread works on this object's members, so it must have ended before they are destroyed.
    // The join waits for the callback and the sleep in progress, about one period. The stream must
    // not be destroyed from inside its own data callback, since the thread would then join itself.
    ~NullStream() override {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    Status play() override {
        // A second call while the thread exists changes nothing, and assigning over a joinable
        // `std::thread` would terminate the program.
        if (thread_.joinable()) return {};
        thread_ = std::thread([this] { run(); });
        return {};
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "plix-null-out");
        const uint32_t frames = config_.buffer_size.value_or(512);
        const size_t samples = size_t{frames} * config_.channels;
        // Allocated once and reused without clearing, so from the second period on the callback
        // finds its previous output here. With 512 frames and 2 channels it holds 1024 samples.
        std::vector<unsigned char> device(samples * sample_format_bytes(format_));
        // Kept at 1 or more because the deadline divides by it.
        const int64_t rate = std::max<uint32_t>(config_.sample_rate, 1);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t start = int64_t{now.tv_sec} * 1000000000LL + now.tv_nsec;
        // Each deadline from the start and the period count, so rounding never accumulates.
        for (int64_t n = 1; !stop_.load(std::memory_order_relaxed); ++n) {
            // The callback comes before the wait, so the first block is asked for at once and
            // deadline `n` marks the end of block `n`.
            data_(device.data(), format_, samples);
            // Multiplied before dividing: 512 frames at 48000 Hz put deadline 1 at 10666666 ns and
            // deadline 3 at exactly 32000000 ns after the start, where three rounded periods would
            // add up to 31999998.
            const int64_t deadline = start + n * int64_t{frames} * 1000000000LL / rate;
            // A given sleeper replaces the clock wait entirely and receives the absolute deadline
            // in monotonic nanoseconds, not a duration.
            if (sleeper_) {
                sleeper_(deadline);
            } else {
                const timespec next{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
                // An absolute deadline already past returns at once, so after a slow callback the
                // following blocks run back to back until the schedule is caught up.
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
        }
    }

    StreamConfig config_;
    SampleFormat format_;
    DeviceDataCallback data_;
    PeriodSleeper sleeper_;
    // Written by the destroying thread and read by the stream's thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class NullDevice : public AudioDevice {
public:
    explicit NullDevice(PeriodSleeper sleeper) : sleeper_(std::move(sleeper)) {}
    std::string name() const override { return kDeviceName; }
    bool can_output() const override { return true; }
    Result<std::vector<OutputConfigRange>> supported_output_configs() const override {
        return std::vector<OutputConfigRange>{{2, 8000, 192000, SampleFormat::f32, kBuffers}};
    }
    Result<OutputConfig> default_output_config() const override {
        return OutputConfig{2, 48000, SampleFormat::f32, kBuffers};
    }
    // The error callback is left unnamed and never called. Zero channels or a zero rate are
    // refused; other values go to the stream as they come.
    Result<std::unique_ptr<OutputStream>> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                              DeviceDataCallback data, DeviceErrorCallback) override {
        if (config.channels == 0 || config.sample_rate == 0) return fail("Invalid stream configuration");
        return std::unique_ptr<OutputStream>(std::make_unique<NullStream>(config, format, std::move(data), sleeper_));
    }

private:
    PeriodSleeper sleeper_;
};

class NullHost : public AudioHost {
public:
    explicit NullHost(PeriodSleeper sleeper) : sleeper_(std::move(sleeper)) {}
    std::string name() const override { return kHostName; }
    Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const override {
        std::vector<std::unique_ptr<AudioDevice>> out;
        out.push_back(std::make_unique<NullDevice>(sleeper_));
        return out;
    }
    std::unique_ptr<AudioDevice> default_output_device() const override { return std::make_unique<NullDevice>(sleeper_); }

private:
    PeriodSleeper sleeper_;
};

class NullLayer : public DeviceLayer {
public:
    explicit NullLayer(PeriodSleeper sleeper) : sleeper_(std::move(sleeper)) {}
    std::string name() const override { return "null audio"; }
    std::vector<std::string> host_names() const override { return {kHostName}; }
    std::unique_ptr<AudioHost> host(const std::string& name) const override {
        // Any other name, matched exactly, gives a null pointer.
        return name == kHostName ? std::make_unique<NullHost>(sleeper_) : nullptr;
    }
    std::unique_ptr<AudioHost> default_host() const override { return std::make_unique<NullHost>(sleeper_); }

private:
    PeriodSleeper sleeper_;
};

}  // namespace

std::unique_ptr<DeviceLayer> make_null_layer(PeriodSleeper sleeper) { return std::make_unique<NullLayer>(std::move(sleeper)); }

std::unique_ptr<DeviceLayer> make_device_layer() {
    const char* v = std::getenv("PLIX_AUDIO_BACKEND");
    // Only the exact lower-case value selects this layer; unset, empty or anything else gives the
    // RtAudio one.
    if (v && std::strcmp(v, "null") == 0) return make_null_layer();
    return make_rtaudio_layer();
}

}  // namespace plix::backend
