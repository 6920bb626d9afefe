#pragma once
// A drum synthesizer answering the editor's commands on its own thread, as the engine would: the
// drum editor's preset Save and Load wait for its answers.

#include "commands/command_channel.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace plix::synth_panels::test {

class AnsweringEngine {
public:
    explicit AnsweringEngine(commands::CommandReceiver& rx) : rx_(rx), thread_([this] { run(); }) {}
    ~AnsweringEngine() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
    }
    synths::zirka::ZirkaSynth synth{48000.0f};

private:
    void run() {
        while (!stop_)
            if (auto c = rx_.recv_timeout(std::chrono::milliseconds(5))) synth.handle_command(std::move(*c));
    }
    commands::CommandReceiver& rx_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace plix::synth_panels::test
