#pragma once
// What the application asks of a new engine, built from its audio settings.

#include <cstdint>
#include <optional>
#include <string>

namespace plix::audio_engine {

struct EngineStartOptions {
    std::optional<std::string> device_name;       // absent or not found: the host's default output
    std::optional<std::string> host_id;           // "jack" or "pipewire" (any case) selects JACK
    std::optional<std::string> jack_client_name;  // absent: "Plix"
    std::optional<uint32_t> buffer_size;          // absent: 512
    std::optional<uint32_t> sample_rate;          // absent: the device's default configuration
    bool jack_auto_connect = false;

    static EngineStartOptions make_default() { return EngineStartOptions{}; }
};

}  // namespace plix::audio_engine
