/*
 * Checks which back end, device, rate and buffer size come out of the start options, without
 * starting an engine. Scripted layers stand in for the devices, and the log is captured because
 * some fallbacks can be told from a direct choice only by their message. A host, device or rate
 * that cannot be had falls back to a default, while a missing default device, an unreadable device
 * list or a missing default configuration ends the choice with an error. The last test runs
 * against a JACK server, which sets rate and buffer itself.
 */
#include "audio_engine/backend_choice.hpp"
#include "base/log.hpp"

#include "../backend/fake_device_layer.hpp"
#include "../backend/jack_server.hpp"

#include <gtest/gtest.h>

namespace plix::audio_engine {
namespace {

using backend::BufferRange;
using backend::OutputConfig;
using backend::SampleFormat;
using backend::test::FakeDeviceSetup;
using backend::test::FakeHostSetup;
using backend::test::FakeLayer;
using backend::test::range;

// Speakers comes first and is what the fallbacks land on. The two differ where it matters:
// Speakers states a buffer range and defaults to 48000 Hz, USB Interface states none and defaults
// to 44100 Hz.
FakeLayer two_devices() {
    FakeLayer layer;
    FakeHostSetup host;
    host.devices = {
        FakeDeviceSetup{"Speakers", true, {range(44100, 48000, BufferRange{128, 4096})}, false,
                       OutputConfig{2, 48000, SampleFormat::i16, BufferRange{128, 4096}}},
        FakeDeviceSetup{"USB Interface", true, {range(44100, 96000)}, false,
                       OutputConfig{2, 44100, SampleFormat::f32, std::nullopt}},
    };
    layer.hosts = {host};
    return layer;
}

void no_jack_server() {
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
}

// Counts warnings only, so that information lines about the chosen device do not disturb the tests
// that expect an exact number.
size_t warnings(const log::Capture& cap) {
    size_t n = 0;
    for (const auto& l : cap.lines()) n += l.level == log::Level::warn;
    return n;
}

TEST(BackendChoice, PipeWireWithoutAServerFallsBackAfterOneWarning) {
    backend::test::JackSlot slot;
    no_jack_server();
    // Three spellings of a JACK host; each must try JACK, fail, and end at the default device
    // instead of returning an error.
    for (const char* id : {"PipeWire", "JACK", "jack"}) {
        SCOPED_TRACE(id);
        log::Capture cap;
        FakeLayer layer = two_devices();
        EngineStartOptions o;
        o.host_id = id;
        auto c = choose_backend(o, layer);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_FALSE(c->jack);
        ASSERT_TRUE(c->device);
        EXPECT_EQ(c->device->device->name(), "Speakers");
        EXPECT_EQ(warnings(cap), 1u);
        bool found = false;
        // The reason inside the parentheses depends on the JACK library, so only the text around
        // it is compared.
        for (const auto& m : cap.messages())
            found |= m.starts_with("[AudioEngine] JACK/PipeWire unavailable (") && m.ends_with("; falling back to fake");
        EXPECT_TRUE(found);
    }
}

TEST(BackendChoice, FallsBackForAnUnknownHostOrDeviceAndAnUnsupportedRate) {
    log::Capture cap;
    FakeLayer layer = two_devices();
    EngineStartOptions o;
    // An empty id is a host name that matches nothing, not the same as no id: it takes the
    // fallback and is logged.
    o.host_id = "";
    o.device_name = "speakers";  // differs only in case: not found
    // Speakers goes up to 48000 Hz, so 192000 is dropped for the device's default rate and not
    // clamped to the nearest limit.
    o.sample_rate = 192000;
    auto c = choose_backend(o, layer);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(cap.contains("[AudioEngine] Host '' not found \u2014 falling back to default"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Device 'speakers' not found \u2014 falling back to default"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Selected device: 'Speakers'"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Sample rate 192000 Hz not supported \u2014 using device default"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Using sample rate: 48000 Hz"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Using sample format: i16"));
    EXPECT_EQ(c->sample_rate, 48000u);
    EXPECT_EQ(c->device->config.format, SampleFormat::i16);
}

TEST(BackendChoice, NamedDeviceAndRateAndBufferClampedIntoTheDeviceRange) {
    log::Capture cap;
    FakeLayer layer = two_devices();
    EngineStartOptions o;
    o.host_id = "ALSA";
    o.device_name = "Speakers";
    o.sample_rate = 44100;
    // Below the device's minimum of 128: the stream gets 128.
    o.buffer_size = 64;
    auto c = choose_backend(o, layer);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(cap.contains("[AudioEngine] Using device: 'Speakers'"));
    EXPECT_TRUE(cap.contains("[AudioEngine] Device Buffer Range: 128-4096"));
    EXPECT_TRUE(cap.contains(
        "[AudioEngine] Using Config: StreamConfig { channels: 2, sample_rate: 44100, buffer_size: Fixed(128) } "
        "(requested_buffer=64)"));
    EXPECT_EQ(c->device->stream.buffer_size, 128u);
    EXPECT_EQ(c->buffer_size, 64u);  // the engine keeps the requested size
    EXPECT_EQ(c->sample_rate, 44100u);
    EXPECT_EQ(warnings(cap), 0u);
}

TEST(BackendChoice, UnknownBufferRangeLetsTheDeviceChoose) {
    log::Capture cap;
    FakeLayer layer = two_devices();
    EngineStartOptions o;
    o.device_name = "USB Interface";
    auto c = choose_backend(o, layer);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(cap.contains("[AudioEngine] Buffer size range unknown (WASAPI shared?) \u2014 using Default"));
    // With no range to clamp into, no size is passed to the device, while the engine still needs a
    // number and works with 512.
    EXPECT_FALSE(c->device->stream.buffer_size);
    EXPECT_EQ(c->buffer_size, 512u);
    EXPECT_EQ(c->sample_rate, 44100u);
}

// Each block builds its own layer, so a fault set up in one cannot reach the next.
TEST(BackendChoice, FailuresThatEndTheStart) {
    {
        FakeLayer layer;
        FakeHostSetup host;
        host.default_index = -1;
        layer.hosts = {host};
        auto c = choose_backend(EngineStartOptions{}, layer);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error(), "No output device available");
    }
    {
        FakeLayer layer = two_devices();
        // A name that is not in the list falls back to the default, but a list that cannot be read
        // is an error.
        layer.hosts[0].devices_fail = true;
        EngineStartOptions o;
        o.device_name = "Speakers";
        auto c = choose_backend(o, layer);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error(), "device list unreadable");
    }
    {
        FakeLayer layer = two_devices();
        // Takes the configuration from the default device; the choice fails and does not move on
        // to the second device, which still has one.
        layer.hosts[0].devices[0].default_config.reset();
        auto c = choose_backend(EngineStartOptions{}, layer);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error(), "no default configuration");
    }
}

// Letter case does not matter, and neither an empty id nor an absent one names JACK.
TEST(BackendChoice, HostIdsThatNameJack) {
    struct Case {
        std::optional<std::string> id;
        bool jack;
    } cases[] = {{"jack", true}, {"Jack", true}, {"pipewire", true}, {"JACK/PipeWire", true},
                 {"Alsa", false}, {"", false}, {std::nullopt, false}};
    for (const auto& c : cases) EXPECT_EQ(names_jack_host(c.id), c.jack) << c.id.value_or("(none)");
}

TEST(BackendChoice, JackIgnoresTheRequestedRateAndBuffer) {
    backend::test::JackServer server("choice");
    ASSERT_TRUE(server.ready());
    FakeLayer layer = two_devices();
    EngineStartOptions o;
    o.host_id = "Jack";
    o.sample_rate = 44100;
    o.buffer_size = 1024;
    auto c = choose_backend(o, layer);
    ASSERT_TRUE(c.ok()) << c.error();
    ASSERT_TRUE(c->jack);
    // Exactly one of jack and device is set; here no device may be opened beside the client.
    EXPECT_FALSE(c->device);
    // 44100 Hz and 1024 frames were asked for, but a JACK client has to run at its server's rate
    // and period.
    EXPECT_EQ(c->sample_rate, 48000u);
    EXPECT_EQ(c->buffer_size, 256u);
    EXPECT_EQ(c->jack->client_name(), "Plix");
}

}  // namespace
}  // namespace plix::audio_engine
