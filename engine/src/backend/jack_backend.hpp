#pragma once
// The engine as a JACK client: six ports, the process handler that drives the per-buffer
// callback, the MIDI bridge, transport following and the rebuild requests of the notification
// handlers.

#include "backend/backend_hooks.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plix::backend {

// Packs a JACK MIDI input event into one word: status, two data bytes, bytes kept (0-3).
uint32_t pack_midi_in(const uint8_t* data, size_t size) noexcept;
// The three bytes written for a MIDI output record; status 0xFF stands for all notes off.
std::array<uint8_t, 3> midi_out_bytes(const std::array<uint8_t, 3>& record) noexcept;

struct JackCallbackContext;
namespace jack {
struct JackApi;
}

class JackBackend {
public:
    ~JackBackend();
    JackBackend(const JackBackend&) = delete;
    JackBackend& operator=(const JackBackend&) = delete;

    // Opens the client without starting a server and logs the connection line. `api` is the
    // library's binding; null takes the process-wide one.
    static Result<std::unique_ptr<JackBackend>> open(const std::string& client_name,
                                                     const jack::JackApi* api = nullptr);

    uint32_t sample_rate() const noexcept { return sample_rate_; }
    uint32_t buffer_size() const noexcept { return buffer_size_; }
    const std::string& client_name() const noexcept { return client_name_; }

    // Registers the ports and callbacks, activates the client and, when asked, connects the
    // outputs to the first two physical playback ports.
    Status start(std::unique_ptr<BlockProcessor> processor, std::unique_ptr<MidiBridge> midi, SharedFlag rebuild,
                 SharedFlag transport_playing, SharedU64 transport_position, bool auto_connect);

private:
    JackBackend() = default;
    const jack::JackApi* api_ = nullptr;
    void* client_ = nullptr;  // jack_client_t
    std::string client_name_;
    uint32_t sample_rate_ = 0;
    uint32_t buffer_size_ = 0;
    std::unique_ptr<JackCallbackContext> context_;
};

// Whether a JACK server answers: opens and closes a client named "PlixProbe". Neither it nor the
// JACK library prints anything, however often it is asked while no server runs.
bool jack_probe();

}  // namespace plix::backend
