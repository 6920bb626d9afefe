/*
 * Carries raw MIDI bytes from RtMidi's callback into a queue that another thread drains. A message
 * passes through the device's static trampoline and the callback made for that connection, is
 * decoded, and is then pushed under the queue's lock. Port choice runs the other way: the old
 * connection is closed first, and the new queue and port name are published only once the device
 * reports success.
 */
#include "app/update_logic/midi_input.hpp"

#include "base/log.hpp"

#include <RtMidi.h>

#include <fmt/core.h>

namespace plix::app::update_logic {

void MidiInputQueue::push(const MidiInputMessage& m) {
    std::lock_guard lock(mutex_);
    // Making room before the append keeps the size within the capacity: with 4096 messages
    // waiting, the next push removes the first, counts one loss and leaves 4096.
    if (items_.size() >= capacity_) {
        items_.pop_front();
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    items_.push_back(m);
}

void MidiInputQueue::take_all(std::vector<MidiInputMessage>& out) {
    std::deque<MidiInputMessage> taken;
    {
        // The lock covers only the swap; copying into `out`, which may allocate, happens after its
        // release.
        std::lock_guard lock(mutex_);
        taken.swap(items_);
    }
    out.insert(out.end(), taken.begin(), taken.end());
}

void midi_input_callback(MidiInputQueue& queue, std::span<const std::uint8_t> bytes) {
    if (auto m = decode_midi_bytes(bytes)) queue.push(*m);
}

MidiInput::~MidiInput() {
    if (device_) device_->disconnect();
}

void MidiInput::set_device(std::unique_ptr<MidiInputDevice> device) {
    // Must come before the move, while `device_` still refers to the device that holds the open
    // port.
    choose_none();
    device_ = std::move(device);
}

void MidiInput::choose_none() {
    if (device_) device_->disconnect();
    name_.reset();
}

void MidiInput::choose(const std::string& port) {
    choose_none();
    if (!device_) {
        log::error("[MIDI] Connect error: {}", "MIDI support could not be initialized");
        return;
    }
    // Kept local until the connection succeeds, so a failed attempt leaves the previous queue and
    // its waiting messages reachable.
    auto queue = std::make_shared<MidiInputQueue>();
    // The callback owns its queue: the interface may drop its end at any time.
    auto st = device_->connect(port, [queue](std::span<const std::uint8_t> bytes) { midi_input_callback(*queue, bytes); });
    if (!st) {
        log::error("[MIDI] Connect error: {}", st.error());
        return;
    }
    queue_ = std::move(queue);
    name_ = port;
    log::info("[MIDI] Connected to '{}'", port);
}

namespace {

class RtMidiInputDevice final : public MidiInputDevice {
public:
    std::vector<std::string> list_inputs() override {
        std::vector<std::string> names;
        try {
            RtMidiIn probe(RtMidi::UNSPECIFIED, "plix-input");
            const unsigned n = probe.getPortCount();
            for (unsigned i = 0; i < n; ++i) names.push_back(probe.getPortName(i));
        } catch (const RtMidiError&) {
        }
        return names;
    }

    Status connect(const std::string& port, OnMessage on_message) override {
        disconnect();
        try {
            auto in = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "plix-input");
            const unsigned n = in->getPortCount();
            unsigned found = n;
            for (unsigned i = 0; i < n && found == n; ++i)
                if (in->getPortName(i) == port) found = i;
            if (found == n) return fail(fmt::format("Port '{}' not found", port));
            // Lives on the heap because RtMidi keeps the raw pointer passed below; the address
            // must stay valid as long as the callback can run.
            on_message_ = std::make_unique<OnMessage>(std::move(on_message));
            in->setCallback(&RtMidiInputDevice::deliver, on_message_.get());
            // Has RtMidi discard system exclusive, timing and active sensing messages before they
            // reach the callback.
            in->ignoreTypes(true, true, true);
            in->openPort(found, "plix-conn");
            // Stored only once the port is open. If a call above throws, the local `in` is
            // destroyed before the handler releases the callback it points to.
            in_ = std::move(in);
        } catch (const RtMidiError& e) {
            on_message_.reset();
            return fail(e.getMessage());
        }
        return {};
    }

    void disconnect() override {
        if (in_) {
            try {
                in_->closePort();
            } catch (const RtMidiError&) {
            }
        }
        // The RtMidi object goes before the callback, since its input thread may still call
        // through that pointer until then.
        in_.reset();
        on_message_.reset();
    }

    ~RtMidiInputDevice() override { disconnect(); }

private:
    static void deliver(double, std::vector<unsigned char>* message, void* user) {
        if (!message || !user) return;
        (*static_cast<OnMessage*>(user))(std::span<const std::uint8_t>(message->data(), message->size()));
    }

    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<OnMessage> on_message_;
};

}  // namespace

std::unique_ptr<MidiInputDevice> make_system_midi_input() { return std::make_unique<RtMidiInputDevice>(); }

}  // namespace plix::app::update_logic
