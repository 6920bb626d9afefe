#pragma once
// The hardware MIDI input: one port at a time, opened through the MIDI library behind a small
// interface (tests use an in-process device), its messages decoded on the library's thread and
// handed to the interface thread through a bounded queue. A flooding device loses its oldest
// messages, counted, instead of growing memory without limit.

#include "base/result.hpp"
#include "app/update_logic/midi_message.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::app::update_logic {

class MidiInputQueue {
public:
    static constexpr std::size_t default_capacity = 4096;
    explicit MidiInputQueue(std::size_t capacity = default_capacity) : capacity_(capacity) {}

    // The library's thread. Never blocks for longer than the consumer's swap.
    void push(const MidiInputMessage& m);
    // The interface thread: every waiting message, oldest first, appended to `out`.
    void take_all(std::vector<MidiInputMessage>& out);
    // Messages lost to a full queue since the start.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::deque<MidiInputMessage> items_;
    std::atomic<std::uint64_t> dropped_{0};
};

// Runs on the library's input thread for every message: decodes it and queues it.
void midi_input_callback(MidiInputQueue& queue, std::span<const std::uint8_t> bytes);

// The input side of the MIDI library.
class MidiInputDevice {
public:
    using OnMessage = std::function<void(std::span<const std::uint8_t>)>;
    virtual ~MidiInputDevice() = default;
    // The system's input ports by name; empty when the MIDI system cannot be opened.
    virtual std::vector<std::string> list_inputs() = 0;
    // Opens the port named exactly `port` under the client "plix-input" and the connection
    // "plix-conn"; `on_message` runs on the library's thread. Closes what was open first.
    virtual Status connect(const std::string& port, OnMessage on_message) = 0;
    virtual void disconnect() = 0;
};

// The ALSA sequencer through RtMidi.
std::unique_ptr<MidiInputDevice> make_system_midi_input();

// The connected input port and its queue.
class MidiInput {
public:
    explicit MidiInput(std::unique_ptr<MidiInputDevice> device) : device_(std::move(device)) {}
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;
    // Another library (tests use an in-process one); what was open is closed.
    void set_device(std::unique_ptr<MidiInputDevice> device);

    std::vector<std::string> list_inputs() { return device_ ? device_->list_inputs() : std::vector<std::string>{}; }
    // The ports as listed last: asking the system is left to the moments the user asks for it.
    const std::vector<std::string>& ports() const { return ports_; }
    void refresh_ports() { ports_ = list_inputs(); }
    // Connects the named port (closing the open one first); a failure is logged and leaves the
    // input disconnected. Every connection gets a fresh queue.
    void choose(const std::string& port);
    void choose_none();
    bool connected() const { return name_.has_value(); }
    const std::optional<std::string>& name() const { return name_; }
    // The queue of the last connection (kept while disconnected, so nothing waiting is lost).
    const std::shared_ptr<MidiInputQueue>& queue() const { return queue_; }

private:
    std::unique_ptr<MidiInputDevice> device_;
    std::shared_ptr<MidiInputQueue> queue_ = std::make_shared<MidiInputQueue>();
    std::optional<std::string> name_;
    std::vector<std::string> ports_;
};

}  // namespace plix::app::update_logic
