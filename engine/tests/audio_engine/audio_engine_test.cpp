/*
 * Starts the whole engine on a null back end, on a scripted device layer and on a real JACK
 * server, and checks what it reports, how it renders and what it releases. Most of the tests pass
 * a builder that puts a counting processor in place of the render core; its probe is shared with
 * the test, so it can still be read after the engine is gone. The command sender stays with the
 * test as well: once it reports a disconnect, the receiver that was moved into the engine has been
 * destroyed.
 */
#include "audio_engine/audio_engine.hpp"
#include "backend/device_listing.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"

#include "../backend/fake_device_layer.hpp"
#include "../backend/jack_server.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace plix::audio_engine {
namespace {

using namespace std::chrono_literals;
using backend::test::wait_until;

// Written by the processor on the thread that runs the blocks and polled by the test, hence the
// atomics. It is held by shared_ptr because released is set in the processor's destructor and read
// after that.
struct Probe {
    std::atomic<int> blocks{0};
    std::atomic<size_t> last_samples{0};
    std::atomic<bool> had_input{false};
    std::atomic<bool> released{false};
};

// Stands in for the render cycle: keeps the links as the callback state would, writes a level.
class CountingCore final : public backend::BlockProcessor {
public:
    CountingCore(EngineCoreLinks links, std::shared_ptr<Probe> probe) : links_(std::move(links)), probe_(std::move(probe)) {}
    ~CountingCore() override { probe_->released = true; }
    void process_block(std::span<const float> input, std::span<float> output) noexcept override {
        // A constant level with an exact 16-bit counterpart, so that a test can check the
        // conversion for the device.
        for (float& s : output) s = 0.5f;
        probe_->had_input = probe_->had_input || !input.empty();
        probe_->last_samples = output.size();
        ++probe_->blocks;
    }
    EngineCoreLinks links_;
    std::shared_ptr<Probe> probe_;
};

// Returns a builder for AudioEngine::start. If seen is given it must outlive the start, since the
// builder writes through the raw pointer.
CoreBuilder counting(std::shared_ptr<Probe> probe, EngineCoreLinks* seen = nullptr) {
    return [probe, seen](EngineCoreLinks links) -> Result<BuiltCore> {
        if (seen) {
            // Only these plain values are copied out; the links themselves are moved into the
            // processor below, so this has to come first.
            seen->channels = links.channels;
            seen->buffer_size = links.buffer_size;
            seen->sample_rate = links.sample_rate;
        }
        auto [midi_w, midi_r] = rt::spsc_ring<core::MidiOutRecord>(16);
        BuiltCore built;
        built.processor = std::make_unique<CountingCore>(std::move(links), probe);
        built.cells = std::make_shared<core::EngineShared>();
        built.midi_out_reader = std::move(midi_r);
        return built;
    };
}

// Both ends of the command and garbage channels. The tests move commands_rx into the engine and
// keep commands_tx to send with and to watch for the disconnect.
struct Channels {
    commands::CommandSender commands_tx;
    commands::CommandReceiver commands_rx;
    rt::GarbageSender gc_tx;
    rt::GarbageReceiver gc_rx;
    Channels() {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        commands_tx = std::move(ctx);
        commands_rx = std::move(crx);
        gc_tx = std::move(gtx);
        gc_rx = std::move(grx);
    }
};

TEST(AudioEngine, WithoutASoundCardStartFailsWithTheSpecifiedError) {
    backend::test::JackSlot slot;
    // The process id makes a server name that no running JACK server should have, so a sound
    // server on the test machine cannot make the start succeed.
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
    unsetenv("PLIX_AUDIO_BACKEND");
    if (!backend::list_output_devices().empty()) GTEST_SKIP() << "this machine has an audio device: the case holds "
                                                                          "a machine without one";
    for (const char* host : {"", "alsa", "PipeWire"}) {
        SCOPED_TRACE(host);
        Channels ch;
        EngineStartOptions o;
        // The empty entry leaves host_id unset, which is the case of a user who chose no host.
        if (*host) o.host_id = host;
        auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, o);
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error(), "No output device available");
        // Everything start made is released: the command channel is closed.
        EXPECT_TRUE(ch.commands_tx.is_disconnected());
    }
}

TEST(AudioEngine, NullBackEndRunsOneHundredBuffersInRealTime) {
    setenv("PLIX_AUDIO_BACKEND", "null", 1);
    auto layer = backend::make_device_layer();
    // The layer has already been made, so the variable can go now and does not leak into later
    // tests. The next test clears it only after start, which is given no layer there.
    unsetenv("PLIX_AUDIO_BACKEND");
    auto probe = std::make_shared<Probe>();
    Channels ch;
    EngineStartOptions o;
    o.buffer_size = 480;
    const auto t0 = std::chrono::steady_clock::now();
    auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, o, *layer, counting(probe));
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ((*e)->sample_rate, 48000u);
    EXPECT_EQ((*e)->buffer_size, 480u);
    ASSERT_TRUE(wait_until([&] { return probe->blocks.load() >= 100; }, 10s));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 480 frames at 48000 Hz last 10 ms, so 100 blocks take about a second; the bound leaves 20 ms
    // of slack.
    EXPECT_GE(ms, 980);  // 100 periods of 10 ms, paced, not as fast as possible
    // Samples, not frames: 480 frames * 2 channels.
    EXPECT_EQ(probe->last_samples.load(), 960u);
    EXPECT_FALSE(probe->had_input.load());
    EXPECT_TRUE((*e)->midi_out_reader.has_value());
    EXPECT_FALSE((*e)->midi_in_reader.has_value());
    e->reset();
    EXPECT_TRUE(probe->released.load());
}

TEST(AudioEngine, TheEngineCoreRendersOnTheNullBackEndAndIsReleasedOnDrop) {
    setenv("PLIX_AUDIO_BACKEND", "null", 1);
    Channels ch;
    EngineStartOptions o;
    o.buffer_size = 256;
    auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, o);
    unsetenv("PLIX_AUDIO_BACKEND");
    ASSERT_TRUE(e.ok()) << e.error();
    // send returns a true value on failure, so false means the command was queued.
    ASSERT_FALSE(ch.commands_tx.send(commands::EngineCommand{commands::cmd::Play{}}));
    // Playing advances the transport position buffer by buffer.
    ASSERT_TRUE(wait_until([&] { return (*e)->cells->sample_position.load() >= 100u * 256u; }, 10s));
    EXPECT_TRUE((*e)->cells->playing.load());
    // The recorder thread started with the engine answers a stop (nothing was recorded).
    auto [takes_tx, takes_rx] = rt::reply_channel<core::RecordedTakes>();
    ASSERT_FALSE(ch.commands_tx.send(commands::EngineCommand{commands::cmd::StopRecording{std::move(takes_tx)}}));
    auto takes = takes_rx.recv_timeout(10s);
    ASSERT_TRUE(takes.has_value());
    EXPECT_TRUE(takes->empty());
    // Commands still queued when the engine stops are dropped unapplied with the channel.
    for (int i = 0; i < 10; ++i) (void)ch.commands_tx.send(commands::EngineCommand{commands::cmd::Stop{}});
    e->reset();
    EXPECT_TRUE(ch.commands_tx.is_disconnected());
}

TEST(AudioEngine, DeviceStreamConvertsAndAStreamErrorRequestsARebuild) {
    backend::test::FakeLayer layer;
    backend::test::FakeHostSetup host;
    // The range that encloses the requested rate decides the format: 16-bit here, so the
    // callback's floats must be converted for the device.
    auto sixteen_bit = backend::test::range(44100, 96000, backend::BufferRange{64, 2048});
    sixteen_bit.format = backend::SampleFormat::i16;
    host.devices = {backend::test::FakeDeviceSetup{
        "Card", true, {sixteen_bit}, false,
        backend::OutputConfig{2, 48000, backend::SampleFormat::i16, backend::BufferRange{64, 2048}}}};
    layer.hosts = {host};
    auto probe = std::make_shared<Probe>();
    EngineCoreLinks seen;
    Channels ch;
    EngineStartOptions o;
    o.sample_rate = 96000;
    // Above the device's limit of 2048: the stream is opened with 2048 while the core is still
    // told 4096, so the two sizes checked below differ.
    o.buffer_size = 4096;
    auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, o, layer, counting(probe, &seen));
    ASSERT_TRUE(e.ok()) << e.error();
    auto& s = *layer.streams;
    EXPECT_EQ(s.built, 1);
    EXPECT_EQ(s.played, 1);
    EXPECT_EQ(s.config.sample_rate, 96000u);
    EXPECT_EQ(s.config.buffer_size, 2048u);
    EXPECT_EQ(s.format, backend::SampleFormat::i16);
    EXPECT_EQ(seen.buffer_size, 4096u);
    EXPECT_EQ(seen.sample_rate, 96000u);
    // 128 samples are 64 stereo frames. The test plays the device's part and calls the stream
    // callback itself, so exactly one block is processed.
    std::vector<int16_t> device(128);
    s.data(device.data(), backend::SampleFormat::i16, device.size());
    EXPECT_EQ(probe->blocks.load(), 1);
    // 0.5 * 32768 = 16384.
    EXPECT_EQ(device[5], 16384);
    // An underrun is passing and leaves the stream usable, so it must not ask for a rebuild;
    // losing the device must.
    s.error("output underrun");
    EXPECT_FALSE((*e)->cells->rebuild_requested.load());
    s.error("device unplugged");
    EXPECT_TRUE((*e)->cells->rebuild_requested.load());
    e->reset();
    // s refers to state owned by the layer, not by the engine, so it may still be read here.
    EXPECT_FALSE(s.data);  // the stream went with the engine
    EXPECT_TRUE(probe->released.load());
    EXPECT_TRUE(ch.commands_tx.is_disconnected());
}

TEST(AudioEngine, AFailingStreamEndsTheStartAndReleasesEverything) {
    backend::test::FakeLayer layer;
    backend::test::FakeHostSetup host;
    host.devices = {backend::test::FakeDeviceSetup{"Card", true, {}, false,
                                                  backend::OutputConfig{2, 48000, backend::SampleFormat::f32, std::nullopt}}};
    layer.hosts = {host};
    layer.streams->fail_build = true;
    auto probe = std::make_shared<Probe>();
    Channels ch;
    auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, EngineStartOptions{}, layer, counting(probe));
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "device busy");
    // The flag is set only by the processor's destructor, so the core had been built before the
    // stream failed and was then destroyed.
    EXPECT_TRUE(probe->released.load());
    EXPECT_TRUE(ch.commands_tx.is_disconnected());
}

TEST(AudioEngine, RunsAsAJackClientWithMidiInput) {
    backend::test::JackServer server("engine");
    ASSERT_TRUE(server.ready());
    // A layer without hosts or devices: the start can succeed here only through JACK.
    backend::test::FakeLayer layer;
    auto probe = std::make_shared<Probe>();
    Channels ch;
    EngineStartOptions o;
    o.host_id = "jack";
    o.jack_auto_connect = true;
    auto e = AudioEngine::start(std::move(ch.commands_rx), ch.gc_tx, o, layer, counting(probe));
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_TRUE((*e)->on_jack());
    EXPECT_TRUE((*e)->midi_in_reader.has_value());
    // The builder supplies a MIDI output reader here too, but on JACK the engine does not pass it
    // on.
    EXPECT_FALSE((*e)->midi_out_reader.has_value());
    ASSERT_TRUE(wait_until([&] { return probe->blocks.load() > 5; }, 10s));
    EXPECT_TRUE(probe->had_input.load());
    // 256 frames * 2 channels, the server's period and not a size asked for in the options.
    EXPECT_EQ(probe->last_samples.load(), 512u);
    const std::string lsp = backend::test::capture_output("jack_lsp -c");
    // jack_lsp -c lists a port's connections indented below it, so this text proves that
    // auto-connect joined the left output to the first playback port.
    EXPECT_NE(lsp.find("Plix:out_L\n   system:playback_1"), std::string::npos) << lsp;
    log::Capture cap;
    // The server goes away under a running client. The engine has to ask for a rebuild, and
    // dropping it afterwards must still release the processor.
    server.stop();
    EXPECT_TRUE(wait_until([&] { return (*e)->cells->rebuild_requested.load(); }, 10s));
    e->reset();
    EXPECT_TRUE(probe->released.load());
}

}  // namespace
}  // namespace plix::audio_engine
