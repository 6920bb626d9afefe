#pragma once
// The output side of the MIDI library behind a small interface: the controller's feedback port
// and the hardware ports tracks send their notes to. Tests use an in-process device.

#include "base/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::app::update_logic {

class MidiOutConnection {
public:
    virtual ~MidiOutConnection() = default;
    virtual Status send(std::span<const std::uint8_t> bytes) = 0;
};

class MidiOutputDevice {
public:
    virtual ~MidiOutputDevice() = default;
    virtual std::vector<std::string> list_outputs() = 0;
    // Connects the port named exactly `port` under a client and a connection name. The errors are
    // "MIDI support could not be initialized" when no client can be made, "Output port '{}' not
    // found", or the library's text.
    virtual Result<std::unique_ptr<MidiOutConnection>> open(const std::string& port, const std::string& client,
                                                            const std::string& connection) = 0;
};

std::unique_ptr<MidiOutputDevice> make_system_midi_output();

// The one port that controller feedback goes to, chosen in the mappings window for this run only.
struct MidiFeedbackOutput {
    std::unique_ptr<MidiOutConnection> connection;
    std::optional<std::string> chosen_port;
};

// A choice in the port list (none: "(none)"). The old connection always closes first, the same
// port included; a port that cannot be connected leaves none, with the line
// "[midi_out] connect '{}' failed: {}" on standard error.
void choose_feedback_port(MidiFeedbackOutput& out, MidiOutputDevice* device, const std::optional<std::string>& port);


}  // namespace plix::app::update_logic
