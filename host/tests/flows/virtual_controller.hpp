#pragma once
// A virtual MIDI controller for the flows. The steps' "midi" lines reach the test through a FIFO
// (named to tools/ui_flow.py by PLIX_FLOW_MIDI), and the test plays each as one short message
// through an output of its own: a JACK client whose MIDI port feeds the program's JACK MIDI input,
// or an ALSA sequencer port that the user picks as the program's MIDI input.

#include "backend/jack_api.hpp"

#include <RtMidi.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plix::flows {

// Where the controller's messages go.
class MidiSender {
public:
    virtual ~MidiSender() = default;
    // Sends one short message; false with `why` set when it could not go out.
    virtual bool send(const std::vector<std::uint8_t>& bytes, std::string& why) = 0;
};

// A JACK client "plix-flow-controller" with one MIDI output, connected to the program's input port
// before every message: the program's client is a new one after each restart.
class JackMidiSender final : public MidiSender {
public:
    explicit JackMidiSender(std::string program_port = "Plix:midi_in") : target_(std::move(program_port)) {
        api_ = backend::jack::api();
        if (!api_) return;
        std::lock_guard lock(backend::jack::client_lifecycle_mutex());
        jack_status_t status{};
        client_ = api_->client_open("plix-flow-controller", JackNoStartServer, &status);
        if (!client_) return;
        port_ = api_->port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port_ || api_->set_process_callback(client_, &JackMidiSender::process, this) != 0 ||
            api_->activate(client_) != 0) {
            api_->client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackMidiSender() override {
        if (!client_) return;
        std::lock_guard lock(backend::jack::client_lifecycle_mutex());
        api_->deactivate(client_);
        api_->client_close(client_);
    }
    JackMidiSender(const JackMidiSender&) = delete;
    JackMidiSender& operator=(const JackMidiSender&) = delete;

    bool ready() const { return client_ != nullptr; }

    bool send(const std::vector<std::uint8_t>& bytes, std::string& why) override {
        if (!client_) return why = "no JACK client", false;
        if (bytes.empty() || bytes.size() > 3) return why = "not a short message", false;
        // The program's client may still be starting its engine.
        const std::string from = api_->port_name(port_);
        int rc = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((rc = api_->connect(client_, from.c_str(), target_.c_str())) != 0 && rc != EEXIST &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (rc != 0 && rc != EEXIST) return why = "no port " + target_, false;
        // A connection made just now is in the server's graph from one of the next cycles on.
        if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::uint32_t n = written_.load(std::memory_order_relaxed);
        if (n - played_.load(std::memory_order_acquire) >= ring_.size()) return why = "ring full", false;
        auto& slot = ring_[n % ring_.size()];
        slot.size = static_cast<std::uint8_t>(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) slot.bytes[i] = bytes[i];
        written_.store(n + 1, std::memory_order_release);
        const auto played = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (played_.load(std::memory_order_acquire) <= n) {
            if (std::chrono::steady_clock::now() > played) return why = "the JACK cycle never came", false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    struct Message {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t size = 0;
    };

    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<JackMidiSender*>(arg);
        void* buffer = self.api_->port_get_buffer(self.port_, frames);
        self.api_->midi_clear_buffer(buffer);
        std::uint32_t p = self.played_.load(std::memory_order_relaxed);
        const std::uint32_t w = self.written_.load(std::memory_order_acquire);
        for (; p != w; ++p) {
            const Message& m = self.ring_[p % self.ring_.size()];
            (void)self.api_->midi_event_write(buffer, 0, m.bytes.data(), m.size);
        }
        self.played_.store(p, std::memory_order_release);
        return 0;
    }

    const backend::jack::JackApi* api_ = nullptr;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::string target_;
    std::array<Message, 64> ring_{};
    std::atomic<std::uint32_t> written_{0}, played_{0};
};

// An ALSA sequencer client "plix-flow-controller" with one output port "out", which other clients
// list as an input.
class AlsaMidiSender final : public MidiSender {
public:
    AlsaMidiSender() {
        try {
            out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "plix-flow-controller");
            out_->openVirtualPort("out");
        } catch (const RtMidiError& e) {
            error_ = e.getMessage();
            out_.reset();
        }
    }
    bool ready() const { return out_ != nullptr; }
    const std::string& error() const { return error_; }

    bool send(const std::vector<std::uint8_t>& bytes, std::string& why) override {
        if (!out_) return why = error_, false;
        try {
            std::vector<unsigned char> message(bytes.begin(), bytes.end());
            out_->sendMessage(&message);
        } catch (const RtMidiError& e) {
            return why = e.getMessage(), false;
        }
        return true;
    }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::string error_;
};

// The FIFO the flow writes its "midi" lines to (hex bytes, "B0 07 00"), read on a thread of the
// test's for as long as this lives; what was sent and what failed is kept for the test's report.
class VirtualController {
public:
    VirtualController(const std::filesystem::path& fifo, MidiSender& sender) : path_(fifo), sender_(sender) {
        std::filesystem::remove(path_);
        if (mkfifo(path_.c_str(), 0600) != 0) return;
        // Read and write: opening never waits for a writer, and a writer's close is no end.
        fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        setenv("PLIX_FLOW_MIDI", path_.c_str(), 1);
        reader_ = std::thread([this] { read_lines(); });
    }
    ~VirtualController() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        unsetenv("PLIX_FLOW_MIDI");
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    bool ready() const { return fd_ >= 0; }
    // One line per message: "sent B0 07 7F", or "failed B0 07 7F: why".
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::size_t failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    void read_lines() {
        std::string pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                play(line);
            }
        }
    }

    void play(const std::string& line) {
        std::vector<std::uint8_t> bytes;
        std::istringstream words(line);
        for (std::string w; words >> w;) bytes.push_back(static_cast<std::uint8_t>(std::strtoul(w.c_str(), nullptr, 16)));
        std::string why;
        const bool ok = sender_.send(bytes, why);
        std::lock_guard lock(mutex_);
        log_ += (ok ? "sent " : "failed ") + line + (ok ? "" : ": " + why) + "\n";
        if (!ok) ++failures_;
    }

    std::filesystem::path path_;
    MidiSender& sender_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string log_;
    std::size_t failures_ = 0;
};

}  // namespace plix::flows
