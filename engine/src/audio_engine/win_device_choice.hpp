#pragma once
// The device stage of engine start-up in the Windows build: WASAPI or ASIO, the output device,
// the rate and sample format, and a stream that leaves the buffer size to the host, with every
// fall-back and its log line. Everything after the choice (threads, render state, the output
// callback and its conversion) is the same in both builds.
//
// Standard library and the logging core only: the Windows build compiles this file, and the
// Windows hosts implement the device layer it reads.

#include "audio_engine/backend_choice.hpp"
#include "audio_engine/engine_start_options.hpp"
#include "backend/device_layer.hpp"
#include "base/result.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace plix::audio_engine {

// The audio hosts of the Windows build, in the order they are listed. The host's text is its
// only name: the list shows it, the settings' host id holds it and the host lookup compares with it.
enum class AudioHostKind { Asio, Wasapi };

inline constexpr std::array<AudioHostKind, 2> windows_host_kinds = {AudioHostKind::Asio, AudioHostKind::Wasapi};

// "Asio" or "Wasapi".
std::string_view audio_host_kind_name(AudioHostKind kind) noexcept;

// The Windows build's host list: both kinds, whether or not an ASIO driver is installed.
std::vector<std::string> windows_audio_hosts();

// The sample format as the start's log lines print it: "I16", "U24", "F32" ...
std::string_view sample_format_text(backend::SampleFormat format) noexcept;

// Chooses host, device and configuration on `layer`, whose hosts are named by
// `audio_host_kind_name`. An unknown host id falls back to WASAPI, an unknown device to the host's
// default; a missing default device, an unreadable device list (when a device is named) or an
// unreadable configuration fails the start. The stream always asks for the host's own buffer
// size; the requested size (512 when absent) only sizes the engine's buffers.
Result<BackendChoice> choose_windows_device(const EngineStartOptions& options, const backend::DeviceLayer& layer);

}  // namespace plix::audio_engine
