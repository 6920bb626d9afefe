/*
 * Builds the lists of audio hosts, output devices and ALSA sequencer MIDI ports. The audio lists
 * read a device layer, either the caller's or one made for the call, and gain a JACK/PipeWire
 * entry at the end when the probe succeeds. Devices come from the layer's default host alone, and
 * describe_device reduces their configuration ranges to standard rates and one buffer range. The
 * MIDI lists open a short-lived sequencer client and walk the other clients and their ports.
 */
#include "backend/device_listing.hpp"

#include "backend/jack_backend.hpp"
#include "base/log.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <algorithm>

namespace plix::backend {

AudioDeviceInfo describe_device(const AudioDevice& device, const std::string& host_name, bool is_default) {
    AudioDeviceInfo info;
    info.name = device.name();
    info.host_name = host_name;
    info.is_default = is_default;
    if (auto ranges = device.supported_output_configs(); ranges.ok()) {
        for (const auto& r : *ranges) {
            // Ranges often overlap, so a rate is added only once. A range of 44100 to 96000 gives
            // 44100, 48000, 88200 and 96000; a second one fixed at 48000 then adds nothing.
            for (uint32_t rate : kStandardSampleRates) {
                if (rate >= r.min_sample_rate && rate <= r.max_sample_rate &&
                    std::find(info.sample_rates.begin(), info.sample_rates.end(), rate) == info.sample_rates.end())
                    info.sample_rates.push_back(rate);
            }
            // The entry holds a single buffer range: with several ranges, the last one that
            // reports limits is kept.
            if (r.buffer) {
                info.has_buffer_range = true;
                info.min_buffer = r.buffer->min;
                info.max_buffer = r.buffer->max;
            }
        }
    }
    std::sort(info.sample_rates.begin(), info.sample_rates.end());
    // Reached when the ranges could not be read or cover no standard rate. The default rate is
    // then listed even if it is not a standard one; if that cannot be read either, the list stays
    // empty.
    if (info.sample_rates.empty()) {
        if (auto def = device.default_output_config(); def.ok()) info.sample_rates.push_back(def->sample_rate);
    }
    return info;
}

std::vector<std::string> list_audio_hosts(const DeviceLayer& layer) {
    std::vector<std::string> hosts = layer.host_names();
    if (jack_probe()) hosts.emplace_back("JACK/PipeWire");
    return hosts;
}

// The temporary layer lives until the full expression ends, so the reference stays valid
// throughout the call.
std::vector<std::string> list_audio_hosts() { return list_audio_hosts(*make_device_layer()); }

std::vector<AudioDeviceInfo> list_output_devices(const DeviceLayer& layer) {
    std::vector<AudioDeviceInfo> out;
    if (auto host = layer.default_host()) {
        const std::string host_name = host->name();
        const auto def = host->default_output_device();
        const std::string default_name = def ? def->name() : std::string();
        auto devices = host->devices();
        // A failed enumeration costs only this host's devices; the JACK entry below is still
        // added.
        if (!devices.ok()) {
            log::warn("[AudioEngine] Cannot list devices for host {}: {}", host_name, devices.error());
        } else {
            for (const auto& d : *devices) {
                if (!d->can_output()) continue;
                const std::string name = d->name();
                // The default is matched by name. Testing def first keeps a device with an empty
                // name from being marked when there is no default device.
                out.push_back(describe_device(*d, host_name, def && name == default_name));
            }
        }
    }
    // This entry carries no rates and no buffer range, and is not marked as default.
    if (jack_probe()) {
        AudioDeviceInfo jack;
        jack.name = "JACK/PipeWire (system)";
        jack.host_name = "JACK/PipeWire";
        out.push_back(std::move(jack));
    }
    return out;
}

std::vector<AudioDeviceInfo> list_output_devices() { return list_output_devices(*make_device_layer()); }

namespace midi_ports {
namespace {

// Port names as the MIDI connection layer shows them: "<client>:<port> <client id>:<port id>".
std::vector<std::string> list_ports(const char* client_name, bool inputs) {
    std::vector<std::string> names;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return names;
    snd_seq_set_client_name(seq, client_name);
    const int self = snd_seq_client_id(seq);
    // An input client reads from ports others can be read from; an output client writes to ports
    // that accept subscribed writes.
    const unsigned need = inputs ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                 : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_client_info_t* ci = nullptr;
    snd_seq_port_info_t* pi = nullptr;
    snd_seq_client_info_malloc(&ci);
    snd_seq_port_info_malloc(&pi);
    // The query returns the client after the one set here, so -1 starts the walk at the first.
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq, ci) >= 0) {
        const int client = snd_seq_client_info_get_client(ci);
        if (client == self || client == 0) continue;  // the system client only announces
        snd_seq_port_info_set_client(pi, client);
        // Has to be reset for each client, or the port walk would not begin at its first port.
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(seq, pi) >= 0) {
            const unsigned type = snd_seq_port_info_get_type(pi);
            if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION)))
                continue;
            // Every needed bit must be present, whereas one matching type bit was enough above.
            if ((snd_seq_port_info_get_capability(pi) & need) != need) continue;
            const char* cname = snd_seq_client_info_get_name(ci);
            const char* pname = snd_seq_port_info_get_name(pi);
            if (!cname || !pname) continue;
            // Client 20 "Synth" with port 0 "Out" gives "Synth:Out 20:0"; the numbers tell apart
            // ports whose names are equal.
            names.push_back(fmt::format("{}:{} {}:{}", cname, pname, client, snd_seq_port_info_get_port(pi)));
        }
    }
    snd_seq_port_info_free(pi);
    snd_seq_client_info_free(ci);
    snd_seq_close(seq);
    return names;
}

}  // namespace

std::vector<std::string> list_inputs() { return list_ports("plix-list", true); }
std::vector<std::string> list_outputs() { return list_ports("plix-out-list", false); }

}  // namespace midi_ports
}  // namespace plix::backend
