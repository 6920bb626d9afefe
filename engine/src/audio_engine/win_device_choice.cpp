/*
 * Settles host, device, output configuration and buffer size for the two Windows host kinds, and
 * supplies the texts that name host kinds and sample formats. The host kind decides which of two
 * helpers picks the configuration: one keeps the device's mix format, the other searches the
 * listed ranges for the requested rate. Unknown host or device names and unsupported rates are
 * logged and give way to defaults. A host that cannot be had, a failed device listing, the lack of
 * any device or a failed default configuration is returned as an error.
 */
#include "audio_engine/win_device_choice.hpp"

#include "base/log_core.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace plix::audio_engine {
namespace {

using backend::AudioDevice;
using backend::AudioHost;
using backend::OutputConfig;
using backend::OutputConfigRange;
using backend::SampleFormat;

// The lines are composed here without the formatting library, which the Windows build lacks.
void say(log::Level level, const std::string& line) {
    // The level is tested only here, so callers have already composed the text even when it is not
    // written.
    if (log::enabled(level)) log::write(level, line);
}

// Only A to Z change, so the result does not depend on the locale and the bytes of non-ASCII
// characters pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Taking the widest unsigned type lets rates, channel counts and buffer sizes share one helper.
std::string num(uint64_t v) { return std::to_string(v); }

// Searches the ranges that cover `rate` four times, each search less particular than the one
// before: stereo in float, stereo, float, anything.
std::optional<OutputConfig> asio_config_at(const std::vector<OutputConfigRange>& ranges, uint32_t rate) {
    // Both ends count, so a range whose minimum equals its maximum still matches that one rate.
    auto covers = [rate](const OutputConfigRange& r) { return r.min_sample_rate <= rate && rate <= r.max_sample_rate; };
    auto stereo = [](const OutputConfigRange& r) { return r.channels >= 2; };
    auto is_float = [](const OutputConfigRange& r) { return r.format == SampleFormat::f32; };
    // Channels weigh more than format: given a mono f32 range and a stereo i32 range that both
    // cover the rate, pass 0 finds nothing and pass 1 takes the stereo one. Within a pass the
    // first in the list wins.
    for (int pass = 0; pass < 4; ++pass) {
        for (const auto& r : ranges) {
            if (!covers(r)) continue;
            const bool fits = pass == 0 ? stereo(r) && is_float(r) : pass == 1 ? stereo(r) : pass == 2 ? is_float(r) : true;
            // The range's own channel count is kept, so an eight-channel range passes as stereo
            // and yields eight channels.
            if (fits) return OutputConfig{r.channels, rate, r.format, r.buffer};
        }
    }
    return std::nullopt;
}

Result<OutputConfig> wasapi_config(const AudioDevice& device, const std::optional<uint32_t>& requested) {
    // Shared mode plays at the mix format's rate whatever is asked for.
    auto mix = device.default_output_config();
    if (!mix.ok()) return mix;
    say(log::Level::info, "[AudioEngine] WASAPI shared mode \u2014 using device mix format: " + num(mix->sample_rate) +
                              " Hz, " + num(mix->channels) + " ch, " + std::string(sample_format_text(mix->format)));
    // The request changes nothing but the log: asking for 44100 on a 48000 Hz mix format still
    // returns 48000.
    if (requested && *requested != mix->sample_rate)
        say(log::Level::warn, "[AudioEngine] Ignoring requested sample rate " + num(*requested) +
                                  " Hz on WASAPI shared mode (device mix format = " + num(mix->sample_rate) + " Hz)");
    return mix;
}

Result<OutputConfig> asio_config(const AudioDevice& device, const std::optional<uint32_t>& requested) {
    if (!requested) return device.default_output_config();
    std::vector<OutputConfigRange> ranges;
    // A failed listing leaves the list empty, so the search finds nothing and the device default
    // is used, as for an unsupported rate.
    if (auto listed = device.supported_output_configs(); listed.ok()) ranges = std::move(listed.value());
    if (auto config = asio_config_at(ranges, *requested)) {
        say(log::Level::info, "[AudioEngine] Using sample rate: " + num(config->sample_rate) + " Hz");
        return *config;
    }
    say(log::Level::warn,
        "[AudioEngine] Sample rate " + num(*requested) + " Hz not supported \u2014 using device default");
    return device.default_output_config();
}

}  // namespace

// These names are matched against the settings' host id and also passed to the device layer to get
// the host, so their spelling matters in both places.
std::string_view audio_host_kind_name(AudioHostKind kind) noexcept {
    switch (kind) {
        case AudioHostKind::Asio: return "Asio";
        case AudioHostKind::Wasapi: return "Wasapi";
    }
    // Reached only by a value outside the enumerators; it keeps the function from ending without a
    // result.
    return "Wasapi";
}

std::vector<std::string> windows_audio_hosts() {
    std::vector<std::string> out;
    for (AudioHostKind kind : windows_host_kinds) out.emplace_back(audio_host_kind_name(kind));
    return out;
}

std::string_view sample_format_text(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::i8: return "I8";
        case SampleFormat::i16: return "I16";
        case SampleFormat::i24: return "I24";
        case SampleFormat::i32: return "I32";
        case SampleFormat::i64: return "I64";
        case SampleFormat::u8: return "U8";
        case SampleFormat::u16: return "U16";
        case SampleFormat::u24: return "U24";
        case SampleFormat::u32: return "U32";
        case SampleFormat::u64: return "U64";
        case SampleFormat::f32: return "F32";
        case SampleFormat::f64: return "F64";
    }
    return "F32";
}

// JACK is not considered here: a host id of "jack" matches neither kind, so it is logged as not
// found and WASAPI is used. The result therefore has `device` set and `jack` empty.
Result<BackendChoice> choose_windows_device(const EngineStartOptions& options, const backend::DeviceLayer& layer) {
    // Host. WASAPI is the default; ASIO is only ever taken when asked for, and a failure on ASIO
    // is never retried on WASAPI: the user chose the driver.
    AudioHostKind kind = AudioHostKind::Wasapi;
    if (options.host_id) {
        const std::string wanted = ascii_lower(*options.host_id);
        bool found = false;
        for (AudioHostKind k : windows_host_kinds) {
            // Both sides are lowered, so "ASIO" and "asio" select the same kind.
            if (ascii_lower(audio_host_kind_name(k)) == wanted) {
                kind = k;
                found = true;
                break;
            }
        }
        if (!found)
            say(log::Level::warn,
                "[AudioEngine] Host '" + *options.host_id + "' not found \u2014 falling back to default");
    }
    // The kind's own name is passed, not the user's spelling. When no host comes back, the other
    // kind is not tried.
    std::unique_ptr<AudioHost> host = layer.host(std::string(audio_host_kind_name(kind)));
    if (!host) return fail("No output device available");

    // Device: a name must match exactly, letter case included.
    std::unique_ptr<AudioDevice> device;
    if (options.device_name) {
        auto devices = host->devices();
        if (!devices.ok()) return std::move(devices).take_error();
        for (auto& d : *devices) {
            if (!d->can_output()) continue;
            // A device whose name cannot be read is passed over and does not end the search.
            const auto name = d->read_name();
            if (name && *name == *options.device_name) {
                device = std::move(d);
                say(log::Level::info, "[AudioEngine] Using device: '" + *options.device_name + "'");
                break;
            }
        }
        if (!device)
            say(log::Level::warn,
                "[AudioEngine] Device '" + *options.device_name + "' not found \u2014 falling back to default");
    }
    if (!device) device = host->default_output_device();
    if (!device) return fail("No output device available");
    // An unreadable name is logged as empty quotes, since a default device is usable without one.
    say(log::Level::info, "[AudioEngine] Selected device: '" + device->read_name().value_or("") + "'");

    // Rate and format.
    auto config = kind == AudioHostKind::Wasapi ? wasapi_config(*device, options.sample_rate)
                                                : asio_config(*device, options.sample_rate);
    if (!config.ok()) return std::move(config).take_error();
    say(log::Level::info, "[AudioEngine] Using sample format: " + std::string(sample_format_text(config->format)));

    // Buffer size: the host's own. ASIO drivers set it in their control panel, and WASAPI shared
    // mode runs at the engine's period; the requested size only sizes the engine's buffers, which
    // therefore take a host buffer of any length.
    const uint32_t requested = options.buffer_size.value_or(kDefaultBufferSize);
    // The range is only logged, and the request is not clamped to it.
    if (config->buffer)
        say(log::Level::debug,
            "[AudioEngine] Device Buffer Range: " + num(config->buffer->min) + "-" + num(config->buffer->max));
    if (kind == AudioHostKind::Asio)
        say(log::Level::info,
            "[AudioEngine] ASIO mode \u2014 buffer size controlled by driver (requested " + num(requested) + ")");
    else
        say(log::Level::info,
            "[AudioEngine] WASAPI mode \u2014 using system default buffer (requested " + num(requested) + ")");
    // The empty buffer size leaves the length to the host. With a request of 256 on a device range
    // of 512-1024, the stream carries no size while the choice below reports 256.
    const backend::StreamConfig stream{config->channels, config->sample_rate, std::nullopt};
    say(log::Level::info,
        "[AudioEngine] Using Config: " + backend::describe(stream) + " (requested_buffer=" + num(requested) + ")");

    BackendChoice choice;
    choice.sample_rate = config->sample_rate;
    choice.channels = config->channels;
    choice.buffer_size = requested;
    // The device is moved into the choice, so the caller owns it from here and the local pointer
    // is empty.
    choice.device = DeviceChoice{std::move(device), *config, stream};
    return choice;
}

}  // namespace plix::audio_engine
