#pragma once
// An engine started on a fake sound card (48 kHz unless told) whose device never calls back: its shared cells,
// audio pool and MIDI playback ring exist, and nothing renders. For tests that need a running
// engine's records without a sound server.

#include "../../../engine/tests/backend/fake_device_layer.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "rt/garbage.hpp"
#include "rt/spsc_ring.hpp"

#include <memory>
#include <span>
#include <utility>

namespace plix::test {

// The engine's stand-in for the render cycle: it keeps the links and never renders.
class IdleCore final : public backend::BlockProcessor {
public:
    explicit IdleCore(audio_engine::EngineCoreLinks links) : links_(std::move(links)) {}
    void process_block(std::span<const float>, std::span<float> output) noexcept override {
        for (float& s : output) s = 0.0f;
    }

private:
    audio_engine::EngineCoreLinks links_;
};

// The engine with the ends of its channels the test keeps: where its commands are sent, and what
// it retires (held, so that the engine may retire into it until it goes).
struct IdleEngine {
    std::unique_ptr<audio_engine::AudioEngine> engine;
    commands::CommandSender commands;
    rt::GarbageReceiver garbage;
};

inline Result<IdleEngine> start_idle_engine(std::uint32_t rate = 48000) {
    backend::test::FakeLayer layer;
    backend::test::FakeHostSetup host;
    host.devices = {backend::test::FakeDeviceSetup{
        "Card", true, {}, false, backend::OutputConfig{2, rate, backend::SampleFormat::f32, std::nullopt}}};
    layer.hosts = {host};
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    auto core = [](audio_engine::EngineCoreLinks links) -> Result<audio_engine::BuiltCore> {
        auto [midi_w, midi_r] = rt::spsc_ring<core::MidiOutRecord>(16);
        audio_engine::BuiltCore built;
        built.processor = std::make_unique<IdleCore>(std::move(links));
        built.cells = std::make_shared<core::EngineShared>();
        built.midi_out_reader = std::move(midi_r);
        return built;
    };
    auto started = audio_engine::AudioEngine::start(std::move(rx), gtx, audio_engine::EngineStartOptions{}, layer, core);
    if (!started.ok()) return fail(started.error());
    return IdleEngine{std::move(started).value(), std::move(tx), std::move(grx)};
}

}  // namespace plix::test
