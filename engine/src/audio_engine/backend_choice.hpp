#pragma once
// The first half of engine start-up: which back end runs the engine, at which rate, channel
// count and buffer size, with every fall-back and its log line.

#include "audio_engine/engine_start_options.hpp"
#include "backend/device_layer.hpp"
#include "backend/jack_backend.hpp"
#include "base/result.hpp"

#include <memory>
#include <optional>
#include <string>

namespace plix::audio_engine {

struct DeviceChoice {
    std::unique_ptr<backend::AudioDevice> device;
    backend::OutputConfig config;  // the chosen configuration (rate, channels, format)
    backend::StreamConfig stream;  // what the output stream is built with
};

struct BackendChoice {
    std::unique_ptr<backend::JackBackend> jack;  // set on the JACK back end
    std::optional<DeviceChoice> device;          // set on the device layer
    uint32_t sample_rate = 0;
    uint16_t channels = 2;
    uint32_t buffer_size = 0;  // the engine's own buffer size (the requested one on the device layer)
};

inline constexpr uint32_t kDefaultBufferSize = 512;

// Whether the settings' host id chooses the JACK back end: it holds "jack" or "pipewire", in any
// case ("jack", "JACK/PipeWire").
bool names_jack_host(const std::optional<std::string>& host_id);

Result<BackendChoice> choose_backend(const EngineStartOptions& options, const backend::DeviceLayer& layer);

}  // namespace plix::audio_engine
