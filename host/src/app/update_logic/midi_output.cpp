/*
 * Opens MIDI output ports through RtMidi and keeps the one chosen for feedback. The device looks a
 * port up by name and hands back a connection that owns the RtMidi client, so dropping the
 * connection closes the port. Exceptions from the library are caught here and turned into failed
 * results or shorter lists.
 */
#include "app/update_logic/midi_output.hpp"

#include <RtMidi.h>

#include <fmt/core.h>

#include <cstdio>

namespace plix::app::update_logic {

namespace {

class RtMidiOutConnection final : public MidiOutConnection {
public:
    explicit RtMidiOutConnection(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~RtMidiOutConnection() override {
        // An exception leaving a destructor would end the program, so a failed close is swallowed.
        try {
            out_->closePort();
        } catch (const RtMidiError&) {
        }
    }
    Status send(std::span<const std::uint8_t> bytes) override {
        try {
            out_->sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError& e) {
            return fail(e.getMessage());
        }
        return {};
    }

private:
    std::unique_ptr<RtMidiOut> out_;
};

class RtMidiOutputDevice final : public MidiOutputDevice {
public:
    std::vector<std::string> list_outputs() override {
        std::vector<std::string> names;
        try {
            RtMidiOut probe(RtMidi::LINUX_ALSA, "plix-out");
            // Names read before an error are still returned, so the list can be partial.
            for (unsigned i = 0; i < probe.getPortCount(); ++i) names.push_back(probe.getPortName(i));
        } catch (const RtMidiError&) {
        }
        return names;
    }

    Result<std::unique_ptr<MidiOutConnection>> open(const std::string& port, const std::string& client,
                                                    const std::string& connection) override {
        std::unique_ptr<RtMidiOut> out;
        try {
            // Tried apart from the port search, so that a client that cannot be created gives a
            // fixed message, while later errors pass on the library's own text.
            out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client);
        } catch (const RtMidiError&) {
            return fail(std::string("MIDI support could not be initialized"));
        }
        try {
            for (unsigned i = 0; i < out->getPortCount(); ++i) {
                std::string name;
                try {
                    name = out->getPortName(i);
                } catch (const RtMidiError&) {
                    continue;  // a port whose name cannot be read is not the one chosen
                }
                // The match is exact, and of several ports with the same name the first one is
                // opened.
                if (name != port) continue;
                out->openPort(i, connection);
                // Ownership of the client moves into the connection; on the failing paths `out` is
                // still local and closes with the function.
                return std::unique_ptr<MidiOutConnection>(std::make_unique<RtMidiOutConnection>(std::move(out)));
            }
        } catch (const RtMidiError& e) {
            return fail(e.getMessage());
        }
        return fail(fmt::format("Output port '{}' not found", port));
    }
};

}  // namespace

std::unique_ptr<MidiOutputDevice> make_system_midi_output() { return std::make_unique<RtMidiOutputDevice>(); }

void choose_feedback_port(MidiFeedbackOutput& out, MidiOutputDevice* device, const std::optional<std::string>& port) {
    // The old connection is dropped before the new one is tried, so a failed choice leaves no
    // output rather than the previous port.
    out.connection.reset();
    out.chosen_port.reset();
    if (!port) return;
    auto opened = device ? device->open(*port, "plix-out", "plix-out-conn")
                         : Result<std::unique_ptr<MidiOutConnection>>(fail(std::string("MIDI support could not be initialized")));
    if (!opened) {
        std::fprintf(stderr, "%s\n", fmt::format("[midi_out] connect '{}' failed: {}", *port, opened.error()).c_str());
        return;
    }
    out.connection = std::move(opened).value();
    // Set only after a successful open, so on return from here the name and the connection are
    // either both present or both empty.
    out.chosen_port = *port;
}

}  // namespace plix::app::update_logic
