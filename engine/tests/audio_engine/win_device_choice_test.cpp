// The Windows device stage on a scripted layer with a WASAPI and an ASIO host: which host,
// device, rate and format it takes, the stream it asks for and its exact log lines.

#include "audio_engine/win_device_choice.hpp"
#include "base/log.hpp"

#include "../backend/fake_device_layer.hpp"

#include <gtest/gtest.h>

namespace plix::audio_engine {
namespace {

using backend::BufferRange;
using backend::OutputConfig;
using backend::OutputConfigRange;
using backend::SampleFormat;
using backend::test::FakeDeviceSetup;
using backend::test::FakeHostSetup;
using backend::test::FakeLayer;

// WASAPI first, as the default host would be; the lookup goes by name either way.
FakeLayer windows_machine() {
    // Neither WASAPI device offers ranges, only a default configuration. The two defaults differ
    // in rate and format (48000 Hz F32 against 44100 Hz I16), so a wrong pick also shows in the
    // stream that is asked for.
    FakeHostSetup wasapi;
    wasapi.name = "Wasapi";
    wasapi.devices = {
        FakeDeviceSetup{"Speakers (Realtek)", true, {}, false, OutputConfig{2, 48000, SampleFormat::f32, std::nullopt}},
        FakeDeviceSetup{"Headphones", true, {}, false, OutputConfig{2, 44100, SampleFormat::i16, std::nullopt}},
    };
    FakeHostSetup asio;
    asio.name = "Asio";
    // The driver has both a range and a default configuration, since the ASIO tests exercise both
    // sources. Its buffer range is what later appears in the debug line as 64-2048.
    asio.devices = {
        FakeDeviceSetup{"Universal Driver",
                        true,
                        {OutputConfigRange{2, 44100, 96000, SampleFormat::i32, BufferRange{64, 2048}}},
                        false,
                        OutputConfig{2, 44100, SampleFormat::i32, BufferRange{64, 2048}}},
    };
    FakeLayer layer;
    // The order is part of the contract with the tests below, which reach WASAPI as hosts[0] and
    // ASIO as hosts[1] to change their devices. Each call returns a new layer with its own stream
    // log, so changes never leak from case to case.
    layer.hosts = {wasapi, asio};
    return layer;
}

// Keeps only the warning messages, in the order they were logged. Callers compare the whole list,
// so an extra or repeated warning fails a test just as a missing one does.
std::vector<std::string> warnings(const log::Capture& cap) {
    std::vector<std::string> out;
    for (const auto& l : cap.lines())
        if (l.level == log::Level::warn) out.push_back(l.message);
    return out;
}

TEST(WinDeviceChoiceHost, TheHostIdPicksAHostByItsTextInAnyCaseElseWasapi) {
    // The function takes no layer, so its names and their order do not depend on the scripted
    // machine, which lists WASAPI first.
    EXPECT_EQ(windows_audio_hosts(), (std::vector<std::string>{"Asio", "Wasapi"}));
    // An absent id takes WASAPI silently, whereas an empty one counts as a request that was not
    // met and warns. "Asio " with its trailing space warns too: only case is forgiven, nothing is
    // trimmed.
    struct Case {
        std::optional<std::string> host_id;
        const char* device;  // the chosen host's default device
        bool warned;
    } cases[] = {
        {std::nullopt, "Speakers (Realtek)", false},
        {"ASIO", "Universal Driver", false},
        {"asio", "Universal Driver", false},
        {"Asio", "Universal Driver", false},
        {"WASAPI", "Speakers (Realtek)", false},
        {"wasapi", "Speakers (Realtek)", false},
        {"jack", "Speakers (Realtek)", true},
        {"pipewire", "Speakers (Realtek)", true},
        {"JACK/PipeWire", "Speakers (Realtek)", true},
        {"Asio ", "Speakers (Realtek)", true},
        {"", "Speakers (Realtek)", true},
    };
    for (const auto& c : cases) {
        // The quotes tell an empty id from an absent one in a failure message.
        const std::string what = c.host_id ? "'" + *c.host_id + "'" : "absent";
        // The capture is made anew for each case and before the choice, so it holds the lines of
        // that one call only.
        log::Capture cap;
        FakeLayer layer = windows_machine();
        EngineStartOptions o;
        o.host_id = c.host_id;
        auto choice = choose_windows_device(o, layer);
        ASSERT_TRUE(choice.ok()) << what << ": " << choice.error();
        // This holds for "jack", "pipewire" and "JACK/PipeWire" as well: here they are unknown
        // host names like any other and end at WASAPI.
        EXPECT_FALSE(choice->jack) << what;
        // The default devices of the two hosts have different names, so the device name alone
        // proves which host was taken.
        EXPECT_EQ(choice->device->device->name(), c.device) << what;
        // The warning repeats the id exactly as it was given, with its case and any trailing
        // space.
        if (c.warned)
            EXPECT_EQ(warnings(cap), std::vector<std::string>{"[AudioEngine] Host '" + *c.host_id +
                                                              "' not found \u2014 falling back to default"})
                << what;
        else
            EXPECT_TRUE(warnings(cap).empty()) << what;
    }
}

TEST(WinDeviceChoiceDevice, ANameMatchesExactlyElseTheDefaultDeviceIsTaken) {
    {
        log::Capture cap;
        FakeLayer layer = windows_machine();
        EngineStartOptions o;
        o.device_name = "Headphones";
        auto c = choose_windows_device(o, layer);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(c->device->device->name(), "Headphones");
        // "Using device" is logged only when the name was found, "Selected device" whichever way
        // the device was reached. A fallback therefore shows the second line without the first.
        EXPECT_TRUE(cap.contains("[AudioEngine] Using device: 'Headphones'"));
        EXPECT_TRUE(cap.contains("[AudioEngine] Selected device: 'Headphones'"));
    }
    {
        log::Capture cap;
        FakeLayer layer = windows_machine();
        EngineStartOptions o;
        // Only the case differs from a listed device. Unlike a host id, a device name must match
        // in case as well, so this one falls back.
        o.device_name = "headphones";
        auto c = choose_windows_device(o, layer);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(c->device->device->name(), "Speakers (Realtek)");
        EXPECT_EQ(warnings(cap),
                  std::vector<std::string>{"[AudioEngine] Device 'headphones' not found \u2014 falling back to default"});
        EXPECT_FALSE(cap.contains("Using device"));
        EXPECT_TRUE(cap.contains("[AudioEngine] Selected device: 'Speakers (Realtek)'"));
    }
    {
        // A device that cannot tell its name is passed over in the search, and shown nameless
        // when it is the default.
        log::Capture cap;
        FakeLayer layer = windows_machine();
        // After these changes device 0, the default, has no readable name, and devices 1 and 2 are
        // both called "Headphones".
        layer.hosts[0].devices[0].name_fails = true;
        // Passing push_back an element of the same vector is allowed by the standard library even
        // if the vector has to grow.
        layer.hosts[0].devices.push_back(layer.hosts[0].devices[1]);
        // The copy differs from its twin only in having six channels instead of two, so the
        // channel count tells which of the two was chosen.
        layer.hosts[0].devices[2].default_config = OutputConfig{6, 48000, SampleFormat::f32, std::nullopt};
        EngineStartOptions o;
        o.device_name = "Headphones";
        auto c = choose_windows_device(o, layer);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(c->channels, 2u) << "the first of the two equal names";
        // The second choice runs on the same layer and the same capture. The first call logged
        // 'Headphones' as selected, so the empty name looked for below can only come from this
        // one.
        o.device_name = "Nowhere";
        c = choose_windows_device(o, layer);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_TRUE(cap.contains("[AudioEngine] Selected device: ''"));
    }
}

// Each case damages one host and leaves the other able to play. A choice that went on to the other
// host would succeed and fail the test.
TEST(WinDeviceChoiceDevice, FailuresEndTheStartWithoutTryingTheOtherHost) {
    struct Case {
        const char* what;
        std::optional<std::string> host_id;
        std::optional<std::string> device_name;
        // A plain function pointer is enough because the lambdas capture nothing; what they change
        // arrives as the argument.
        void (*damage)(FakeLayer&);
        const char* error;
        // The complete list of warnings expected before the failure. With the drivers cleared, a
        // named device is first reported as not found, and only then does the fallback find no
        // default device either.
        std::vector<std::string> warned;
    } cases[] = {
        {"ASIO without any driver", "Asio", std::nullopt, [](FakeLayer& l) { l.hosts[1].devices.clear(); },
         "No output device available", {}},
        {"ASIO without any driver, a device named", "Asio", "Universal Driver",
         [](FakeLayer& l) { l.hosts[1].devices.clear(); }, "No output device available",
         {"[AudioEngine] Device 'Universal Driver' not found \u2014 falling back to default"}},
        {"the device list unreadable", std::nullopt, "Headphones", [](FakeLayer& l) { l.hosts[0].devices_fail = true; },
         "device list unreadable", {}},
        {"the mix format unreadable", std::nullopt, std::nullopt,
         [](FakeLayer& l) { l.hosts[0].devices[0].default_config.reset(); }, "no default configuration", {}},
        {"ASIO's default configuration unreadable", "asio", std::nullopt,
         [](FakeLayer& l) { l.hosts[1].devices[0].default_config.reset(); }, "no default configuration", {}},
    };
    for (const auto& c : cases) {
        log::Capture cap;
        FakeLayer layer = windows_machine();
        // The damage must come before the choice and goes to a layer built for this case alone, so
        // one case cannot break the next.
        c.damage(layer);
        EngineStartOptions o;
        o.host_id = c.host_id;
        o.device_name = c.device_name;
        auto choice = choose_windows_device(o, layer);
        ASSERT_FALSE(choice.ok()) << c.what;
        // "device list unreadable" and "no default configuration" are the fake's own texts, so the
        // comparison also shows that a layer's error is passed on unchanged.
        EXPECT_EQ(choice.error(), c.error) << c.what;
        EXPECT_EQ(warnings(cap), c.warned) << c.what;
    }
    // Without a device name the device list is never read.
    FakeLayer layer = windows_machine();
    layer.hosts[0].devices_fail = true;
    // Default options lead to WASAPI's default device. The fake looks that up directly and ignores
    // devices_fail, so the call succeeds unless the list is read after all.
    EXPECT_TRUE(choose_windows_device(EngineStartOptions{}, layer).ok());
}

TEST(WinDeviceChoiceWasapi, PlaysAtTheMixFormatWhateverRateIsAsked) {
    struct Case {
        std::optional<uint32_t> rate;
        std::optional<uint32_t> buffer;
        // The full log of the call, in order and at all levels. The line about an ignored rate is
        // expected for 44100 but not for 48000, which equals the mix rate.
        std::vector<std::string> lines;
    } cases[] = {
        {44100,
         256,
         {"[AudioEngine] Selected device: 'Speakers (Realtek)'",
          "[AudioEngine] WASAPI shared mode \u2014 using device mix format: 48000 Hz, 2 ch, F32",
          "[AudioEngine] Ignoring requested sample rate 44100 Hz on WASAPI shared mode (device mix format = 48000 Hz)",
          "[AudioEngine] Using sample format: F32",
          "[AudioEngine] WASAPI mode \u2014 using system default buffer (requested 256)",
          "[AudioEngine] Using Config: StreamConfig { channels: 2, sample_rate: 48000, buffer_size: Default } "
          "(requested_buffer=256)"}},
        {48000,
         std::nullopt,
         {"[AudioEngine] Selected device: 'Speakers (Realtek)'",
          "[AudioEngine] WASAPI shared mode \u2014 using device mix format: 48000 Hz, 2 ch, F32",
          "[AudioEngine] Using sample format: F32",
          "[AudioEngine] WASAPI mode \u2014 using system default buffer (requested 512)",
          "[AudioEngine] Using Config: StreamConfig { channels: 2, sample_rate: 48000, buffer_size: Default } "
          "(requested_buffer=512)"}},
    };
    for (const auto& c : cases) {
        log::Capture cap;
        FakeLayer layer = windows_machine();
        // A range that would cover the rate: shared mode does not consult it.
        layer.hosts[0].devices[0].ranges = {OutputConfigRange{2, 8000, 192000, SampleFormat::f32, std::nullopt}};
        EngineStartOptions o;
        o.sample_rate = c.rate;
        o.buffer_size = c.buffer;
        auto choice = choose_windows_device(o, layer);
        ASSERT_TRUE(choice.ok()) << choice.error();
        // Comparing all messages at once also catches lines that are out of order or should not be
        // there.
        EXPECT_EQ(cap.messages(), c.lines);
        EXPECT_EQ(choice->sample_rate, 48000u);
        // With no size requested the engine's buffers hold 512, the same number the log gives as
        // requested.
        EXPECT_EQ(choice->buffer_size, c.buffer.value_or(512u)) << "the engine's own buffers";
        EXPECT_FALSE(choice->device->stream.buffer_size) << "the host's buffer";
    }
}

TEST(WinDeviceChoiceAsio, ARequestedRateTakesTheBestCoveringRangeElseTheDefault) {
    // The fields are channels, lowest rate, highest rate, format and buffer range. This is the one
    // range of the set that reaches 192000 Hz, and the only one with a buffer range.
    const OutputConfigRange stereo_i32{2, 44100, 192000, SampleFormat::i32, BufferRange{32, 1024}};
    // It has eight channels, so the first case also shows that more than two channels satisfy the
    // preference for stereo.
    const OutputConfigRange stereo_f32{8, 44100, 96000, SampleFormat::f32, std::nullopt};
    const OutputConfigRange mono_i32{1, 88200, 96000, SampleFormat::i32, std::nullopt};
    // Lowest and highest rate are equal, so matching 96000 requires both ends of a range to count
    // as covered.
    const OutputConfigRange mono_f32{1, 96000, 96000, SampleFormat::f32, std::nullopt};
    // Two float channels would rank first, but the range ends at 48000. It shows that covering the
    // rate is checked before preference counts.
    const OutputConfigRange low_f32{2, 8000, 48000, SampleFormat::f32, std::nullopt};
    struct Case {
        const char* what;
        std::vector<OutputConfigRange> ranges;
        bool ranges_fail;
        std::optional<uint32_t> rate;
        OutputConfig expected;
        bool fell_back;
    } cases[] = {
        {"stereo float first, wherever it stands", {stereo_i32, mono_f32, stereo_f32}, false, 96000,
         {8, 96000, SampleFormat::f32, std::nullopt}, false},
        {"then stereo", {mono_f32, stereo_i32}, false, 96000, {2, 96000, SampleFormat::i32, BufferRange{32, 1024}}, false},
        {"then float", {mono_i32, mono_f32, low_f32}, false, 96000, {1, 96000, SampleFormat::f32, std::nullopt}, false},
        {"then any covering range", {low_f32, mono_i32}, false, 96000, {1, 96000, SampleFormat::i32, std::nullopt},
         false},
        {"no range covers the rate", {low_f32, mono_i32}, false, 192000,
         {2, 44100, SampleFormat::i16, BufferRange{64, 2048}}, true},
        {"the ranges cannot be read", {stereo_f32}, true, 96000, {2, 44100, SampleFormat::i16, BufferRange{64, 2048}},
         true},
        {"no rate asked for, as at start-up", {stereo_f32}, false, std::nullopt,
         {2, 44100, SampleFormat::i16, BufferRange{64, 2048}}, false},
    };
    for (const auto& c : cases) {
        log::Capture cap;
        FakeLayer layer = windows_machine();
        // The reference points into the layer's vectors, so no host or device may be added while
        // it is in use.
        auto& dev = layer.hosts[1].devices[0];
        dev.ranges = c.ranges;
        dev.ranges_fail = c.ranges_fail;
        // None of the ranges above has the format I16, so finding it in the result proves that the
        // default configuration was taken.
        dev.default_config = OutputConfig{2, 44100, SampleFormat::i16, BufferRange{64, 2048}};
        EngineStartOptions o;
        o.host_id = "ASIO";
        o.sample_rate = c.rate;
        auto choice = choose_windows_device(o, layer);
        ASSERT_TRUE(choice.ok()) << c.what << ": " << choice.error();
        const OutputConfig& got = choice->device->config;
        EXPECT_EQ(got.channels, c.expected.channels) << c.what;
        EXPECT_EQ(got.sample_rate, c.expected.sample_rate) << c.what;
        EXPECT_EQ(got.format, c.expected.format) << c.what;
        // Only the presence of a buffer range is compared, not its limits.
        EXPECT_EQ(got.buffer.has_value(), c.expected.buffer.has_value()) << c.what;
        // The stream request and the engine's rate must follow the chosen configuration, not the
        // driver's default.
        EXPECT_EQ(choice->device->stream.channels, c.expected.channels) << c.what;
        EXPECT_EQ(choice->sample_rate, c.expected.sample_rate) << c.what;
        if (c.fell_back)
            EXPECT_EQ(warnings(cap), std::vector<std::string>{"[AudioEngine] Sample rate " + std::to_string(*c.rate) +
                                                              " Hz not supported \u2014 using device default"})
                << c.what;
        else
            EXPECT_TRUE(warnings(cap).empty()) << c.what;
        // The line is due exactly when a rate was requested and covered. With no rate, or after a
        // fallback, it must be missing.
        EXPECT_EQ(cap.contains("[AudioEngine] Using sample rate: "), c.rate && !c.fell_back) << c.what;
    }
}

TEST(WinDeviceChoiceAsio, TheDriverKeepsItsBufferAndTheLinesSaySo) {
    log::Capture cap;
    FakeLayer layer = windows_machine();
    // One channel at 96000 Hz, while the default configuration has two at 44100. The single
    // channel checked below can therefore only come from this range.
    layer.hosts[1].devices[0].ranges = {OutputConfigRange{1, 96000, 96000, SampleFormat::i32, BufferRange{64, 2048}}};
    EngineStartOptions o;
    o.host_id = "Asio";
    o.device_name = "Universal Driver";
    o.sample_rate = 96000;
    auto choice = choose_windows_device(o, layer);
    ASSERT_TRUE(choice.ok()) << choice.error();
    EXPECT_EQ(cap.messages(),
              (std::vector<std::string>{
                  "[AudioEngine] Using device: 'Universal Driver'",
                  "[AudioEngine] Selected device: 'Universal Driver'",
                  "[AudioEngine] Using sample rate: 96000 Hz",
                  "[AudioEngine] Using sample format: I32",
                  "[AudioEngine] Device Buffer Range: 64-2048",
                  "[AudioEngine] ASIO mode \u2014 buffer size controlled by driver (requested 512)",
                  "[AudioEngine] Using Config: StreamConfig { channels: 1, sample_rate: 96000, buffer_size: Default } "
                  "(requested_buffer=512)",
              }));
    // The message comparison does not see levels. Index 4 is the buffer range line, which is
    // logged for debugging only.
    EXPECT_EQ(cap.lines()[4].level, log::Level::debug);
    EXPECT_FALSE(choice->device->stream.buffer_size) << "the requested size never reaches the driver";
    EXPECT_EQ(choice->buffer_size, 512u);
    EXPECT_EQ(choice->channels, 1u);

    // The stream the engine builds from the choice plays one channel of 32-bit integers.
    auto& dev = *choice->device;
    // The callbacks do nothing, because the fake only records the request and never calls them by
    // itself.
    auto stream = dev.device->build_output_stream(dev.stream, dev.config.format, [](void*, SampleFormat, size_t) {},
                                                  [](const std::string&) {});
    ASSERT_TRUE(stream.ok());
    // The fake device writes to the same log object that the layer holds, so the build is visible
    // here.
    EXPECT_EQ(layer.streams->format, SampleFormat::i32);
    std::vector<int32_t> out(2);
    const std::vector<float> in{1.0f, -0.5f};
    backend::convert_samples(in, out.data(), layer.streams->format);
    // Full scale stops at the largest 32-bit value, since 1.0 x 2147483648 would not fit. The
    // second sample is exact: -0.5 x 2147483648 = -1073741824.
    EXPECT_EQ(out, (std::vector<int32_t>{2147483647, -1073741824}));
}

}  // namespace
}  // namespace plix::audio_engine
