#pragma once
// What the settings dialog and the top bar list: audio hosts, output devices and MIDI ports.
// Listing never fails; whatever cannot be read is left out.

#include "backend/device_layer.hpp"

#include <string>
#include <vector>

namespace plix::backend {

struct AudioDeviceInfo {
    std::string name;
    std::string host_name;
    std::vector<uint32_t> sample_rates;  // ascending, no duplicates
    bool has_buffer_range = false;
    uint32_t min_buffer = 0;
    uint32_t max_buffer = 0;
    bool is_default = false;
};

inline constexpr uint32_t kStandardSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

std::vector<std::string> list_audio_hosts();
std::vector<std::string> list_audio_hosts(const DeviceLayer& layer);
std::vector<AudioDeviceInfo> list_output_devices();
std::vector<AudioDeviceInfo> list_output_devices(const DeviceLayer& layer);

// One device's entry from its configuration ranges (the JACK entry is added by the lists).
AudioDeviceInfo describe_device(const AudioDevice& device, const std::string& host_name, bool is_default);

namespace midi_ports {
std::vector<std::string> list_inputs();
std::vector<std::string> list_outputs();
}  // namespace midi_ports

}  // namespace plix::backend
