/*
 * Checks the path from float samples to a device stream, then the listing of hosts, devices and
 * MIDI ports. Conversion, the data callback and error handling are called directly, without any
 * stream. The pacing test runs a stream of the null layer with a sleeper of its own, and the
 * listing tests describe their hardware through a FakeLayer. Since a running JACK server changes
 * the listing, those tests hold a JackSlot and set JACK_DEFAULT_SERVER to a name containing the
 * process id before they list anything.
 */
#include "backend/device_listing.hpp"
#include "backend/device_output.hpp"
#include "base/log.hpp"
#include "fake_device_layer.hpp"
#include "jack_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace plix::backend {
namespace {

using test::range;

// T must have the width that f stands for, as nothing ties the two together at compile time. The
// 24-bit formats use 32-bit elements.
template <class T>
std::vector<T> convert(std::vector<float> in, SampleFormat f) {
    std::vector<T> out(in.size());
    convert_samples(in, out.data(), f);
    return out;
}

TEST(DeviceOutput, ConvertsToEveryDeviceFormat) {
    // In order: above range, both ends of the range, half scale, not a number, and below range.
    const std::vector<float> in{1.5f, 1.0f, -1.0f, 0.5f, NAN, -2.0f};
    // Scaling is by 32768, so 0.5 gives 16384 and -1.0 gives -32768, while 1.0 would give 32768
    // and is held at 32767. NaN becomes silence.
    EXPECT_EQ(convert<int16_t>(in, SampleFormat::i16), (std::vector<int16_t>{32767, 32767, -32768, 16384, 0, -32768}));
    EXPECT_EQ(convert<int8_t>(in, SampleFormat::i8), (std::vector<int8_t>{127, 127, -128, 64, 0, -128}));
    // The 24-bit value sits in the low bits of its element and is not shifted up: 0.5 x 8388608 =
    // 4194304.
    EXPECT_EQ(convert<int32_t>(in, SampleFormat::i24),
              (std::vector<int32_t>{8388607, 8388607, -8388608, 4194304, 0, -8388608}));
    // The minimum is written as a subtraction because 2147483648 does not fit an int, so its
    // negation would not be an int constant.
    EXPECT_EQ(convert<int32_t>(in, SampleFormat::i32),
              (std::vector<int32_t>{2147483647, 2147483647, -2147483647 - 1, 1073741824, 0, -2147483647 - 1}));
    // A float cannot hold INT64_MAX exactly, so the top end must be clamped and not merely scaled
    // and cast.
    EXPECT_EQ(convert<int64_t>(in, SampleFormat::i64)[1], INT64_MAX);
    EXPECT_EQ(convert<int64_t>(in, SampleFormat::i64)[2], INT64_MIN);
    // Unsigned formats have their silence at mid-scale: 0.5 gives 128 + 64 = 192, and NaN lands on
    // 128, not on 0, which is negative full scale.
    EXPECT_EQ(convert<uint8_t>(in, SampleFormat::u8), (std::vector<uint8_t>{255, 255, 0, 192, 128, 0}));
    EXPECT_EQ(convert<uint16_t>(in, SampleFormat::u16), (std::vector<uint16_t>{65535, 65535, 0, 49152, 32768, 0}));
    EXPECT_EQ(convert<uint32_t>(in, SampleFormat::u24), (std::vector<uint32_t>{16777215, 16777215, 0, 8388608u + 4194304u,
                                                                                8388608, 0}));
    EXPECT_EQ(convert<uint32_t>(in, SampleFormat::u32)[4], 2147483648u);
    EXPECT_EQ(convert<uint64_t>(in, SampleFormat::u64)[2], 0u);
    const auto f32 = convert<float>(in, SampleFormat::f32);
    EXPECT_EQ(f32[0], 1.5f);  // copied without clamping
    EXPECT_TRUE(std::isnan(f32[4]));
    const auto f64 = convert<double>(in, SampleFormat::f64);
    // Unlike F32, F64 is clamped, so 1.5 arrives as 1.0.
    EXPECT_EQ(f64[0], 1.0);
    EXPECT_EQ(f64[5], -1.0);
}

// Fills each block with the constant 0.5 and records how it was called. The constant makes the
// converted output predictable: 16384 in I16.
class Ramp : public BlockProcessor {
public:
    void process_block(std::span<const float> input, std::span<float> output) noexcept override {
        // Stays true once any block has come with input, so a single check at the end covers all
        // blocks.
        had_input = had_input || !input.empty();
        for (size_t i = 0; i < output.size(); ++i) output[i] = 0.5f;
        ++blocks;
        last = output.size();
    }
    int blocks = 0;
    size_t last = 0;
    bool had_input = false;
};

TEST(DeviceOutput, DataCallbackRendersAndConvertsEachPeriod) {
    auto rebuild = std::make_shared<std::atomic<bool>>(false);
    auto ramp = std::make_unique<Ramp>();
    // The callback takes ownership of the processor. This pointer is only for reading the records
    // and is valid as long as cb lives.
    Ramp* r = ramp.get();
    DeviceOutputCallback cb(std::move(ramp), 0, rebuild);
    std::vector<int16_t> device(512);
    cb.on_data(device.data(), SampleFormat::i16, 512);
    EXPECT_TRUE(cb.promoted());  // with rate 0 only marked, never raised
    cb.on_data(device.data(), SampleFormat::i16, 256);  // a shorter period reuses the scratch buffer
    EXPECT_EQ(r->blocks, 2);
    // The processor must see the length of the current period, not the 512 samples the scratch
    // buffer has grown to.
    EXPECT_EQ(r->last, 256u);
    EXPECT_FALSE(r->had_input);  // the device layer delivers no input
    EXPECT_EQ(device[0], 16384);
}

TEST(DeviceOutput, OnlyErrorsOtherThanUnderrunsRequestARebuild) {
    log::Capture cap;
    auto rebuild = std::make_shared<std::atomic<bool>>(false);
    DeviceOutputCallback cb(std::make_unique<Ramp>(), 0, rebuild);
    // Underruns and overruns are neither logged nor answered with a rebuild. The flag is shared
    // with the callback, so the test reads it directly.
    cb.on_error("buffer underrun occurred");
    cb.on_error("stream overrun");
    EXPECT_FALSE(rebuild->load());
    EXPECT_TRUE(cap.messages().empty());
    cb.on_error("The requested device is no longer available");
    EXPECT_TRUE(rebuild->load());
    EXPECT_TRUE(cap.contains("an error occurred on stream: The requested device is no longer available"));
}

// The promotion itself (a D-Bus round trip that may take a second) happens on the helper thread;
// the output thread only records who it is.
TEST(DeviceOutput, PromotionIsAskedOfAHelperThread) {
    ThreadPromotion promotion(true);
    std::thread output([&] { promotion.request_for_current_thread(); });
    // The requesting thread has ended before the wait begins, so the attempt cannot depend on that
    // thread still running. attempted() says that promotion was tried, not that it was granted.
    output.join();
    ASSERT_TRUE(test::wait_until([&] { return promotion.attempted(); }, std::chrono::seconds(10)));
    ThreadPromotion off(false);
    off.request_for_current_thread();
    EXPECT_FALSE(off.attempted());
}

TEST(NullLayer, PacesOneHundredBuffersToTheMonotonicClock) {
    // The stream's own deadlines, seen through a sleeper that returns at once: 10 ms apart from
    // the first, with no rounding carried from period to period (48000 / 441 frames is not whole).
    std::vector<int64_t> deadlines;
    // Atomic because the test polls it while the stream runs. The deadlines are a plain vector and
    // are read only after the stream is gone.
    std::atomic<int> periods{0};
    auto layer = make_null_layer([&](int64_t deadline) {
        if (deadlines.size() < 200) deadlines.push_back(deadline);
    });
    auto dev = layer->default_host()->default_output_device();
    ASSERT_TRUE(dev);
    auto stream = dev->build_output_stream(
        StreamConfig{2, 48000, 441}, SampleFormat::f32,
        [&](void* data, SampleFormat f, size_t samples) {
            EXPECT_EQ(f, SampleFormat::f32);
            // The count is in samples, not frames: 441 frames x 2 channels = 882.
            EXPECT_EQ(samples, 882u);
            std::memset(data, 0, samples * 4);
            ++periods;
        },
        nullptr);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE((*stream)->play().ok());
    // Waiting for 150 periods leaves a margin over the 101 deadlines compared below.
    ASSERT_TRUE(test::wait_until([&] { return periods.load() >= 150; }, std::chrono::seconds(10)));
    // The stream has to go before the vector is read, since nothing else keeps its thread from
    // appending.
    stream->reset();
    ASSERT_GE(deadlines.size(), 101u);
    const int64_t first = deadlines[0];
    for (int64_t k = 0; k <= 100; ++k) {
        // start + (k + 1) x 441 / 48000 s, each rounded down on its own.
        const int64_t start = first - 441LL * 1000000000LL / 48000;
        // For k = 0 this gives first itself, and for k = 1 a point 9187500 ns later. Computing
        // each deadline from the start is what exposes an error that adds up over the periods.
        EXPECT_EQ(deadlines[k], start + (k + 1) * 441LL * 1000000000LL / 48000) << k;
    }
}

TEST(DeviceListing, RatesAndBufferRangesFromTheConfigurationRanges) {
    // The listing probes JACK too: keep clear of the servers other tests start and stop.
    test::JackSlot slot;
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
    test::FakeLayer layer;
    test::FakeHostSetup host;
    host.devices = {
        {"narrow", true, {range(44100, 48000)}, false, OutputConfig{2, 48000, SampleFormat::f32, std::nullopt}},
        {"wide", true, {range(8000, 44100, BufferRange{64, 1024}), range(32000, 192000, BufferRange{32, 4096})}, false,
         OutputConfig{2, 48000, SampleFormat::f32, std::nullopt}},
        {"odd", true, {range(22050, 22050)}, false, OutputConfig{2, 22050, SampleFormat::f32, std::nullopt}},
        {"capture only", false, {}, false, std::nullopt},
        {"unreadable", true, {}, true, std::nullopt},
    };
    // The index counts the scripted devices, so the default is "wide".
    host.default_index = 1;
    layer.hosts = {host};
    const auto list = list_output_devices(layer);
    // Five devices are scripted, but the one that cannot output is left out, which moves
    // "unreadable" up to index 3.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0].name, "narrow");
    EXPECT_EQ(list[0].host_name, "Alsa");
    EXPECT_EQ(list[0].sample_rates, (std::vector<uint32_t>{44100, 48000}));
    EXPECT_FALSE(list[0].has_buffer_range);
    EXPECT_FALSE(list[0].is_default);
    // The two ranges overlap at 44100, yet the rate is listed once, and the result is in ascending
    // order.
    EXPECT_EQ(list[1].sample_rates, (std::vector<uint32_t>{44100, 48000, 88200, 96000, 176400, 192000}));
    EXPECT_TRUE(list[1].has_buffer_range);
    EXPECT_EQ(list[1].min_buffer, 32u);  // the last range that reports one
    EXPECT_EQ(list[1].max_buffer, 4096u);
    EXPECT_TRUE(list[1].is_default);
    // The device's only rate is listed here, although "wide", whose first range also covers 22050,
    // does not show it.
    EXPECT_EQ(list[2].sample_rates, (std::vector<uint32_t>{22050}));
    EXPECT_EQ(list[3].name, "unreadable");
    // Unreadable ranges do not remove a device from the list; it merely shows no rates.
    EXPECT_TRUE(list[3].sample_rates.empty());
}

TEST(DeviceListing, UnreadableHostLogsAndListsNoDevices) {
    test::JackSlot slot;
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
    log::Capture cap;
    test::FakeLayer layer;
    test::FakeHostSetup host;
    host.devices_fail = true;
    layer.hosts = {host};
    // A host that fails costs its own devices and one log line, and the caller gets an empty list
    // instead of an error.
    EXPECT_TRUE(list_output_devices(layer).empty());
    EXPECT_TRUE(cap.contains("[AudioEngine] Cannot list devices for host Alsa: device list unreadable"));
}

TEST(DeviceListing, JackAppearsOnlyWhileAServerRuns) {
    test::FakeLayer layer;
    test::JackSlot slot;
    // The host has no devices, so whatever the device list contains further down comes from JACK.
    layer.hosts = {test::FakeHostSetup{}};
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
    EXPECT_EQ(list_audio_hosts(layer), (std::vector<std::string>{"Alsa"}));
    {
        // The test already holds the slot, so the server is told not to take it.
        test::JackServer server("hosts", 256, /*take_slot=*/false);
        ASSERT_TRUE(server.ready());
        EXPECT_EQ(list_audio_hosts(layer), (std::vector<std::string>{"Alsa", "JACK/PipeWire"}));
        const auto devices = list_output_devices(layer);
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices.back().name, "JACK/PipeWire (system)");
        EXPECT_EQ(devices.back().host_name, "JACK/PipeWire");
        EXPECT_TRUE(devices.back().sample_rates.empty());
        EXPECT_FALSE(devices.back().is_default);
        server.stop();
        // The same layer is asked again after the stop, so the answer must come from a new probe
        // and not from an earlier result.
        EXPECT_EQ(list_audio_hosts(layer), (std::vector<std::string>{"Alsa"}));
    }
    // The real layer lists its one host whatever hardware there is.
    EXPECT_EQ(list_audio_hosts(), (std::vector<std::string>{"Alsa"}));
}

TEST(DeviceListing, MidiListsAreEmptyWithoutAMidiSystem) {
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq): the case "
                                                                 "holds a machine without one";
    log::Capture cap;
    EXPECT_TRUE(midi_ports::list_inputs().empty());
    EXPECT_TRUE(midi_ports::list_outputs().empty());
    // A missing MIDI system is a normal state and must not leave anything in the log.
    EXPECT_TRUE(cap.messages().empty());
}

}  // namespace
}  // namespace plix::backend
