/*
 * Settles in one pass what the engine will play through: JACK when the host id names it and a
 * client opens, otherwise a host of the given device layer, then a device on it, a configuration
 * and a buffer size. Each step works on the result of the one before. A wish that cannot be met is
 * logged and replaced by a default, while a failed device listing, the lack of a default host or
 * device, or a failed default configuration ends the choice with an error.
 */
#include "audio_engine/backend_choice.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <cctype>

namespace plix::audio_engine {
namespace {

using backend::AudioDevice;
using backend::AudioHost;
using backend::OutputConfig;

std::string ascii_lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and bytes above 127 are
    // negative where char is signed, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first listed range that covers the rate wins, whatever its format or channel count. With
// 44100-48000 listed before 88200-96000, a request for 96000 takes the second range's channels,
// format and buffer limits.
Result<OutputConfig> choose_config(const AudioDevice& device, const std::optional<uint32_t>& requested) {
    if (requested) {
        if (auto ranges = device.supported_output_configs(); ranges.ok()) {
            for (const auto& r : *ranges) {
                if (r.min_sample_rate <= *requested && *requested <= r.max_sample_rate)
                    return OutputConfig{r.channels, *requested, r.format, r.buffer};
            }
        }
        // A device whose ranges could not be listed also ends up here, so that failure does not
        // stop the start.
        log::warn("[AudioEngine] Sample rate {} Hz not supported \u2014 using device default", *requested);
    }
    return device.default_output_config();
}

}  // namespace

bool names_jack_host(const std::optional<std::string>& host_id) {
    if (!host_id) return false;
    // The settings window offers the host by its listed name, "JACK/PipeWire"; earlier files
    // hold "jack". Any name that holds either word means the JACK back end.
    const std::string id = ascii_lower(*host_id);
    return id.find("jack") != std::string::npos || id.find("pipewire") != std::string::npos;
}

Result<BackendChoice> choose_backend(const EngineStartOptions& options, const backend::DeviceLayer& layer) {
    BackendChoice choice;
    bool from_jack = false;
    if (options.host_id && !options.host_id->empty()) {
        if (names_jack_host(options.host_id)) {
            // Rate and buffer size are read from the opened client, so the ones in the options
            // play no part on this path, and `device` stays empty.
            auto jack = backend::JackBackend::open(options.jack_client_name.value_or("Plix"));
            if (jack.ok()) {
                choice.jack = std::move(jack.value());
                choice.sample_rate = choice.jack->sample_rate();
                choice.buffer_size = choice.jack->buffer_size();
                choice.channels = 2;
                return choice;
            }
            log::warn("[AudioEngine] JACK/PipeWire unavailable ({}); falling back to {}", jack.error(), layer.name());
            from_jack = true;
        }
    }

    // Host. After a JACK fall-back the id names JACK, not a host of the device layer.
    std::unique_ptr<AudioHost> host;
    if (options.host_id && !from_jack) {
        const std::string wanted = ascii_lower(*options.host_id);
        for (const auto& name : layer.host_names()) {
            if (ascii_lower(name) == wanted) {
                // The host is asked for by its listed spelling, not by the one in the settings.
                host = layer.host(name);
                break;
            }
        }
        if (!host) log::warn("[AudioEngine] Host '{}' not found \u2014 falling back to default", *options.host_id);
    }
    if (!host) host = layer.default_host();
    if (!host) return fail("No output device available");

    // Device.
    std::unique_ptr<AudioDevice> device;
    if (options.device_name) {
        auto devices = host->devices();
        if (!devices.ok()) return std::move(devices).take_error();
        for (auto& d : *devices) {
            if (d->can_output() && d->name() == *options.device_name) {
                device = std::move(d);
                log::info("[AudioEngine] Using device: '{}'", device->name());
                break;
            }
        }
        if (!device)
            log::warn("[AudioEngine] Device '{}' not found \u2014 falling back to default", *options.device_name);
    }
    if (!device) device = host->default_output_device();
    if (!device) return fail("No output device available");
    log::info("[AudioEngine] Selected device: '{}'", device->name());

    // Configuration.
    auto config = choose_config(*device, options.sample_rate);
    if (!config.ok()) return std::move(config).take_error();
    log::info("[AudioEngine] Using sample rate: {} Hz", config->sample_rate);
    log::info("[AudioEngine] Using sample format: {}", backend::sample_format_name(config->format));

    // Buffer size.
    const uint32_t requested = options.buffer_size.value_or(kDefaultBufferSize);
    backend::StreamConfig stream{config->channels, config->sample_rate, std::nullopt};
    if (!config->buffer) {
        log::warn("[AudioEngine] Buffer size range unknown (WASAPI shared?) \u2014 using Default");
    } else {
        log::debug("[AudioEngine] Device Buffer Range: {}-{}", config->buffer->min, config->buffer->max);
        // std::clamp needs an upper bound no lower than the first, which the inner max guarantees.
        // A request of 512 becomes 1024 on a range of 1024-4096 and 256 on 64-256.
        stream.buffer_size = std::clamp(requested, config->buffer->min, std::max(config->buffer->min, config->buffer->max));
    }
    log::info("[AudioEngine] Using Config: {} (requested_buffer={})", backend::describe(stream), requested);

    choice.sample_rate = config->sample_rate;
    choice.channels = config->channels;
    // This is the size before clamping, so it can differ from the stream's.
    choice.buffer_size = requested;
    choice.device = DeviceChoice{std::move(device), *config, stream};
    return choice;
}

}  // namespace plix::audio_engine
