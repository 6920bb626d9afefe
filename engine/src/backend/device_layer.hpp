#pragma once
// The general audio-device layer behind a small interface: hosts, output devices, their supported
// output configuration ranges, and an output stream driven by the layer's own output thread.
// `make_device_layer` gives the RtAudio/ALSA layer, or the null layer (real-time paced, no sound
// card needed) when PLIX_AUDIO_BACKEND=null is set; in the Windows build it gives the WASAPI
// layer of platform_win.

#include "base/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::backend {

enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u24, u32, u64, f32, f64 };

const char* sample_format_name(SampleFormat f) noexcept;
size_t sample_format_bytes(SampleFormat f) noexcept;
// Converts float samples to the device format (table of the output path; NaN gives 0 in the
// integer formats, 32-bit float is copied without clamping).
void convert_samples(std::span<const float> in, void* out, SampleFormat format) noexcept;

struct BufferRange {
    uint32_t min = 0;
    uint32_t max = 0;
};

struct OutputConfigRange {
    uint16_t channels = 2;
    uint32_t min_sample_rate = 0;
    uint32_t max_sample_rate = 0;
    SampleFormat format = SampleFormat::f32;
    std::optional<BufferRange> buffer;  // empty when the device cannot tell
};

struct OutputConfig {
    uint16_t channels = 2;
    uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::f32;
    std::optional<BufferRange> buffer;
};

struct StreamConfig {
    uint16_t channels = 2;
    uint32_t sample_rate = 0;
    std::optional<uint32_t> buffer_size;  // empty: the device chooses
};

std::string describe(const StreamConfig& c);

// Called on the layer's output thread with the device buffer, its format and its sample count
// (frames x channels).
using DeviceDataCallback = std::function<void(void* data, SampleFormat format, size_t samples)>;
// Called on the layer's thread with the display text of a stream error.
using DeviceErrorCallback = std::function<void(const std::string& text)>;

class OutputStream {
public:
    virtual ~OutputStream() = default;  // stops the stream; no callback runs afterwards
    virtual Status play() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::string name() const = 0;
    // The name, or none when the device cannot tell it (a Windows host can fail to read it);
    // name() gives an empty text then.
    virtual std::optional<std::string> read_name() const { return name(); }
    virtual bool can_output() const = 0;
    virtual Result<std::vector<OutputConfigRange>> supported_output_configs() const = 0;
    virtual Result<OutputConfig> default_output_config() const = 0;
    virtual Result<std::unique_ptr<OutputStream>> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                                      DeviceDataCallback data,
                                                                      DeviceErrorCallback error) = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual std::string name() const = 0;
    virtual Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const = 0;
    virtual std::unique_ptr<AudioDevice> default_output_device() const = 0;
};

class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;
    virtual std::string name() const = 0;  // named in the JACK fall-back warning
    virtual std::vector<std::string> host_names() const = 0;
    virtual std::unique_ptr<AudioHost> host(const std::string& name) const = 0;
    virtual std::unique_ptr<AudioHost> default_host() const = 0;
};

std::unique_ptr<DeviceLayer> make_device_layer();
std::unique_ptr<DeviceLayer> make_rtaudio_layer();
// Waits until a deadline on the monotonic clock, in nanoseconds since its epoch.
using PeriodSleeper = std::function<void(int64_t deadline_ns)>;
// `sleeper` empty: the real clock. Tests pass their own to see the deadlines without waiting.
std::unique_ptr<DeviceLayer> make_null_layer(PeriodSleeper sleeper = {});

}  // namespace plix::backend
