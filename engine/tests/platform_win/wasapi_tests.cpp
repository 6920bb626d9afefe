// The WASAPI layer under Wine. The render loop runs on a scripted endpoint; the devices and a
// real stream run on Wine's ALSA driver, whose default device the test points at a file, so the
// samples the stream played can be read back. The no-device suite runs with ALSA configured to
// have no device at all.

#include "audio_engine/win_device_choice.hpp"
#include "platform_win/wasapi_layer.hpp"
#include "platform_win/win_native.hpp"
#include "win_test_support.hpp"

#include <windows.h>

#include <audioclient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace plix::win32 {
namespace {

using backend::SampleFormat;

// ---- the render loop ----

// Plays a script of padding values; each entry is one wake of the loop. A negative entry is a
// failure code returned by the padding call.
class ScriptedEndpoint final : public RenderEndpoint {
public:
    // Room for one full device buffer plus 64 guard bytes, all set to 0xee so that a write beyond
    // the frames shows. For 480 frames of 8 bytes that is 3840 + 64 = 3904 bytes.
    ScriptedEndpoint(std::vector<long> padding, uint32_t buffer_frames, uint32_t bytes_per_frame)
        : script_(std::move(padding)), buffer_(size_t{buffer_frames} * bytes_per_frame + 64, 0xee) {}
    // False once the script is used up, which ends the loop without an error.
    bool wait() override { return at_ < script_.size(); }
    long padding(uint32_t& frames) override {
        // The only place where the script advances: one entry for each padding call, and zero
        // beyond its end.
        const long v = at_ < script_.size() ? script_[at_++] : 0;
        // Failure codes have their top bit set and are negative as a 32-bit long. frames is left
        // untouched in that case.
        if (v < 0) return v;
        frames = static_cast<uint32_t>(v);
        return S_OK;
    }
    long get_buffer(uint32_t frames, uint8_t*& data) override {
        asked.push_back(frames);
        // The same address for each wake, so a later wake writes over the bytes of an earlier one.
        data = buffer_.data();
        return S_OK;
    }
    long release_buffer(uint32_t frames) override {
        released.push_back(frames);
        return S_OK;
    }
    const std::vector<uint8_t>& bytes() const { return buffer_; }
    // Kept apart so that a test can check that each buffer was given back with the frame count it
    // was asked for.
    std::vector<uint32_t> asked, released;

private:
    std::vector<long> script_;
    size_t at_ = 0;
    std::vector<uint8_t> buffer_;
};

TEST(WasapiRenderLoop, FillsTheFreeRoomOfEachWakeAndStopsAtTheFirstFailureWithOneError) {
    // With 480 frames of room, paddings of 0, 100, 480 and 300 leave 480, 380, 0 and 180. The full
    // buffer asks for nothing, so four wakes give three requests. In the second case the last
    // entry is never reached, because the loop has stopped at the failure.
    struct Case {
        const char* what;
        std::vector<long> padding;
        std::vector<uint32_t> asked;
        std::vector<std::string> errors;
    } cases[] = {
        {"room left by the queued frames", {0, 100, 480, 300}, {480, 380, 180}, {}},
        {"device gone", {0, AUDCLNT_E_DEVICE_INVALIDATED, 0}, {480}, {kDeviceInvalidatedText}},
        {"device gone before the first buffer", {AUDCLNT_E_DEVICE_INVALIDATED}, {}, {kDeviceInvalidatedText}},
        {"another failure", {0, static_cast<long>(AUDCLNT_E_SERVICE_NOT_RUNNING)},
         {480},
         {hresult_text("IAudioClient::GetCurrentPadding", AUDCLNT_E_SERVICE_NOT_RUNNING)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 8 bytes a frame: two channels of four-byte floats.
        ScriptedEndpoint endpoint(c.padding, 480, 8);
        RenderFormat format{SampleFormat::f32, 2, 480, false};
        std::vector<size_t> samples;
        std::vector<std::string> errors;
        int firsts = 0;
        bool first_before_data = true;
        RenderCallbacks callbacks{[&](void*, SampleFormat f, size_t n) {
                                      EXPECT_EQ(f, SampleFormat::f32);
                                      // The hook that counts firsts must have run exactly once
                                      // before any data is asked for, and not again on later
                                      // wakes.
                                      if (firsts != 1) first_before_data = false;
                                      samples.push_back(n);
                                  },
                                  [&](const std::string& text) { errors.push_back(text); }};
        std::atomic<uint64_t> frames{0};
        // No scratch buffer is needed, since this format is written as it is. The returned text
        // and the one passed to the error callback must be the same.
        const std::string failure = run_render_loop(endpoint, format, callbacks, nullptr, [&] { ++firsts; }, frames);
        EXPECT_EQ(failure, c.errors.empty() ? std::string() : c.errors.front());
        EXPECT_EQ(endpoint.asked, c.asked);
        EXPECT_EQ(endpoint.released, c.asked);
        uint64_t total = 0;
        for (size_t i = 0; i < c.asked.size(); ++i) {
            // The callback counts samples over both channels: 480 frames are 960 samples. at()
            // throws if there were fewer callbacks than expected.
            EXPECT_EQ(samples.at(i), size_t{c.asked[i]} * 2);
            total += c.asked[i];
        }
        // The counter holds frames, not samples: 480 + 380 + 180 = 1040 in the first case.
        EXPECT_EQ(frames.load(), total);
        EXPECT_EQ(errors, c.errors);
        // The hook belongs to the first buffer, so a device that fails before it never triggers
        // the hook.
        EXPECT_EQ(firsts, c.asked.empty() ? 0 : 1);
        EXPECT_TRUE(first_before_data);
    }
}

TEST(WasapiRenderLoop, ThreeByteSamplesArePackedFromTheEnginesTwentyFourBitValues) {
    // Three frames of two three-byte samples make 18 bytes; the guard begins at index 18.
    ScriptedEndpoint endpoint({0}, 3, 6);
    RenderFormat format{SampleFormat::i24, 2, 3, true};
    // One 32-bit value for each of the 3 x 2 samples. The callback fills these, and the loop packs
    // them into the endpoint's buffer.
    std::vector<int32_t> scratch(6, 0);
    RenderCallbacks callbacks{[&](void* data, SampleFormat f, size_t n) {
                                  ASSERT_EQ(f, SampleFormat::i24);
                                  ASSERT_EQ(n, 6u);
                                  // Covers a middle value, both ends of the range, the smallest
                                  // negative step and a value beyond full scale.
                                  const float in[6] = {0.5f, -1.0f, 0.25f, -1.0f / 8388608.0f, 1.0f, 2.0f};
                                  backend::convert_samples(in, data, f);
                              },
                              [](const std::string&) {}};
    std::atomic<uint64_t> frames{0};
    // The hook for the first buffer may be an empty function. An empty result means the script
    // ended without a failure.
    EXPECT_EQ(run_render_loop(endpoint, format, callbacks, scratch.data(), {}, frames), "");
    // Full scale stays the largest positive value rather than wrapping round to the negative one.
    const uint8_t expected[18] = {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x00, 0x00, 0x20,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0x7f};
    EXPECT_EQ(std::vector<uint8_t>(endpoint.bytes().begin(), endpoint.bytes().begin() + 18),
              std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(endpoint.bytes()[18], 0xee) << "wrote past the three-byte frames";
}

TEST(WasapiPromotion, ProAudioTaskForTheCallingThreadButNotAtRateZero) {
    auto refused = promote_audio_thread(0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "sample rate is zero");
    auto task = promote_audio_thread(48000);
    ASSERT_TRUE(task.ok()) << task.error();
    EXPECT_NE(*task, nullptr);
    // The promotion belongs to the calling thread, here the one that goes on to run the other
    // tests.
    revert_audio_thread(*task);
}

// ---- the devices of Wine's ALSA driver ----

std::vector<std::string> device_names(const backend::AudioHost& host) {
    auto devices = host.devices();
    // error() is read only when there is one. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    EXPECT_TRUE(devices.ok()) << (devices.ok() ? "" : devices.error());
    std::vector<std::string> names;
    if (!devices.ok()) return names;
    for (const auto& d : *devices) {
        auto n = d->read_name();
        EXPECT_TRUE(n.has_value());
        // A device without a readable name still takes its place in the list, as an empty string.
        names.push_back(n.value_or(""));
    }
    return names;
}

TEST(WasapiDevices, ListsTheOutputsByNameWithTheDefaultAmongThemAndItsMixFormat) {
    auto layer = make_windows_device_layer();
    EXPECT_EQ(layer->host_names(), (std::vector<std::string>{"Asio", "Wasapi"}));
    auto host = layer->host("Wasapi");
    ASSERT_TRUE(host);
    const auto names = device_names(*host);
    ASSERT_FALSE(names.empty());
    for (const auto& n : names) EXPECT_FALSE(n.empty());

    auto def = host->default_output_device();
    ASSERT_TRUE(def);
    const auto def_name = def->read_name();
    ASSERT_TRUE(def_name.has_value());
    // Wine names the endpoint after the ALSA device the test configured.
    EXPECT_NE(def_name->find("default"), std::string::npos) << *def_name;
    // The default is matched to the list by its name.
    EXPECT_NE(std::find(names.begin(), names.end(), *def_name), names.end()) << *def_name;

    auto mix = def->default_output_config();
    ASSERT_TRUE(mix.ok()) << mix.error();
    EXPECT_GT(mix->channels, 0);
    EXPECT_GE(mix->sample_rate, 8000u);
    auto ranges = def->supported_output_configs();
    ASSERT_TRUE(ranges.ok()) << ranges.error();
    // A single range whose minimum and maximum rate are equal: the device offers its mix format
    // and nothing else.
    ASSERT_EQ(ranges->size(), 1u);
    EXPECT_EQ((*ranges)[0].min_sample_rate, mix->sample_rate);
    EXPECT_EQ((*ranges)[0].max_sample_rate, mix->sample_rate);
    EXPECT_EQ((*ranges)[0].channels, mix->channels);
    EXPECT_EQ((*ranges)[0].format, mix->format);
}

TEST(WasapiDevices, TheWindowsStartChoosesANamedDeviceAndPlaysTheMixFormat) {
    // The layer the engine start builds for itself.
    auto layer = backend::make_device_layer();
    auto host = layer->host("Wasapi");
    ASSERT_TRUE(host);
    const auto names = device_names(*host);
    ASSERT_FALSE(names.empty());
    auto mix = host->default_output_device()->default_output_config();
    ASSERT_TRUE(mix.ok()) << mix.error();

    test::clear_log();
    audio_engine::EngineStartOptions o;
    o.device_name = names.back();
    // Picks a rate that is certain to differ from the mix rate, whichever that is, so that the
    // request has to be ignored.
    o.sample_rate = mix->sample_rate == 44100 ? 48000 : 44100;
    auto choice = audio_engine::choose_windows_device(o, *layer);
    ASSERT_TRUE(choice.ok()) << choice.error();
    EXPECT_TRUE(test::logged("[AudioEngine] Using device: '" + names.back() + "'"));
    EXPECT_TRUE(test::logged("[AudioEngine] Selected device: '" + names.back() + "'"));
    EXPECT_TRUE(test::logged("[AudioEngine] Ignoring requested sample rate " + std::to_string(*o.sample_rate) + " Hz"));
    EXPECT_EQ(choice->sample_rate, mix->sample_rate);

    // What the start then does: the stream on the chosen configuration, asking for no size.
    auto& chosen = *choice->device;
    auto stream = chosen.device->build_output_stream(
        chosen.stream, chosen.config.format,
        [](void* data, SampleFormat f, size_t n) { std::memset(data, 0, n * backend::sample_format_bytes(f)); },
        [](const std::string&) {});
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE((*stream)->play().ok());
    // The cast to a reference throws if the layer returned another kind of stream.
    auto& wasapi = dynamic_cast<WasapiOutputStream&>(**stream);
    // A tenth of a second of audio, 4800 frames at 48000 Hz, shows that the render thread keeps
    // running.
    EXPECT_TRUE(test::wait_until([&] { return wasapi.frames_rendered() >= mix->sample_rate / 10; }));
    EXPECT_TRUE(wasapi.promoted());
}

TEST(WasapiDevices, AStreamRefusesAnythingButTheMixFormat) {
    auto layer = make_windows_device_layer();
    auto device = layer->default_host()->default_output_device();
    ASSERT_TRUE(device);
    auto mix = device->default_output_config();
    ASSERT_TRUE(mix.ok()) << mix.error();
    // Equal to the mix format in all respects, so that the case using it differs only in its
    // sample format.
    const backend::StreamConfig at_mix{mix->channels, mix->sample_rate, std::nullopt};
    // Each case departs from the mix format in one point, so a refusal can be put down to that
    // point.
    struct Case {
        const char* what;
        backend::StreamConfig config;
        SampleFormat format;
    } cases[] = {
        {"another rate", {mix->channels, mix->sample_rate + 1, std::nullopt}, mix->format},
        {"another channel count", {static_cast<uint16_t>(mix->channels + 1), mix->sample_rate, std::nullopt}, mix->format},
        {"another format", at_mix, mix->format == SampleFormat::f32 ? SampleFormat::i16 : SampleFormat::f32},
        {"a fixed size", {mix->channels, mix->sample_rate, 256u}, mix->format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The callbacks do nothing, as no stream is expected to come into being.
        auto s = device->build_output_stream(c.config, c.format, [](void*, SampleFormat, size_t) {},
                                             [](const std::string&) {});
        EXPECT_FALSE(s.ok());
    }
}

// ---- a real stream into the capture file ----

std::string capture_path() {
    const char* p = std::getenv("PLIX_WASAPI_CAPTURE");
    // A std::string must not be built from a null pointer. Unset becomes empty, which the stream
    // test checks for first.
    return p ? p : "";
}

std::vector<float> read_capture(SampleFormat format, uint16_t channels) {
    std::ifstream in(capture_path(), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 24-bit samples lie packed in three bytes on the device side, so their width is given here.
    const size_t width = format == SampleFormat::i24 ? 3 : backend::sample_format_bytes(format);
    std::vector<float> first_channel;
    // Steps by whole frames and ignores an incomplete one at the end. Only the first channel is
    // read, which is enough because the test plays the same value on all of them.
    for (size_t at = 0; at + width * channels <= bytes.size(); at += width * channels) {
        const char* p = bytes.data() + at;
        float v = 0;
        switch (format) {
            case SampleFormat::f32: std::memcpy(&v, p, 4); break;
            case SampleFormat::i16: {
                // Copied out because the bytes at p need not be aligned for the sample type.
                int16_t s;
                std::memcpy(&s, p, 2);
                // Scales to the range from -1 up to just below 1: a sample of 16384 becomes 0.5.
                v = s / 32768.0f;
                break;
            }
            case SampleFormat::i32: {
                int32_t s;
                std::memcpy(&s, p, 4);
                // Divided as a double and narrowed afterwards, since a float cannot hold every
                // 32-bit value.
                v = static_cast<float>(s / 2147483648.0);
                break;
            }
            default: ADD_FAILURE() << "no reader for " << backend::sample_format_name(format); return {};
        }
        first_channel.push_back(v);
    }
    return first_channel;
}

TEST(WasapiStream, AOneKilohertzSinePlaysIntoTheDeviceWholeAndAtItsLevel) {
    ASSERT_FALSE(capture_path().empty()) << "PLIX_WASAPI_CAPTURE is not set";
    auto layer = make_windows_device_layer();
    auto device = layer->default_host()->default_output_device();
    ASSERT_TRUE(device);
    auto mix = device->default_output_config();
    ASSERT_TRUE(mix.ok()) << mix.error();
    const uint32_t rate = mix->sample_rate;
    const uint16_t channels = mix->channels;
    const uint64_t sine_frames = rate;  // one second
    constexpr double kAmp = 0.5;

    // Allocated once, outside the callback. It holds 32768 samples, which is 16384 frames in
    // stereo.
    std::vector<float> block(16384 * 2, 0.0f);
    // Shared between the render thread, which runs the callbacks, and this one, hence the atomics.
    std::atomic<uint64_t> frame{0};
    std::atomic<bool> too_long{false};
    std::atomic<int> errors{0};
    auto stream = device->build_output_stream(
        backend::StreamConfig{channels, rate, std::nullopt}, mix->format,
        [&](void* data, SampleFormat f, size_t samples) {
            // A request beyond the block is answered with silence and flagged, and the test fails
            // on the flag after the stream has ended. The frame counter does not move for it.
            if (samples > block.size()) {
                too_long = true;
                std::memset(data, 0, samples * backend::sample_format_bytes(f));
                return;
            }
            const size_t frames = samples / channels;
            uint64_t at = frame.load();
            for (size_t i = 0; i < frames; ++i, ++at) {
                // The phase comes from the absolute frame number, so the sine runs on smoothly
                // from one callback to the next whatever their sizes are.
                const float v =
                    at < sine_frames ? static_cast<float>(kAmp * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * double(at) / rate)) : 0.0f;
                for (uint16_t c = 0; c < channels; ++c) block[i * channels + c] = v;
            }
            // Only the callback writes the counter, so a plain load at the start and a store at
            // the end are enough.
            frame.store(at);
            backend::convert_samples(std::span<const float>(block.data(), samples), data, f);
        },
        [&](const std::string&) { ++errors; });
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE((*stream)->play().ok());
    // The sine and then a good half second of silence, so that the driver has passed it all on.
    ASSERT_TRUE(test::wait_until([&] { return frame.load() >= sine_frames + rate / 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(dynamic_cast<WasapiOutputStream&>(**stream).promoted());
    // The stream is destroyed before the flags and the capture file are read.
    stream->reset();
    EXPECT_FALSE(too_long.load());
    EXPECT_EQ(errors.load(), 0);

    const auto got = read_capture(mix->format, channels);
    ASSERT_FALSE(got.empty()) << "nothing reached " << capture_path();
    // Cuts the silence before the sine. The sine's own first sample is zero and goes with it,
    // which the tolerance on the length allows for.
    size_t begin = 0;
    while (begin < got.size() && std::fabs(got[begin]) < 1e-3f) ++begin;
    size_t end = got.size();
    while (end > begin && std::fabs(got[end - 1]) < 1e-3f) --end;
    ASSERT_LT(begin, end) << "only silence in the capture";
    // A render thread that the machine starves past the device's period makes Wine's driver play
    // silence of its own in between (an underrun): that costs the listener a click, but not one of
    // the stream's frames. Those runs are taken out and counted; what is left must be the whole
    // second, each frame once, with no frame of the stream missing.
    std::vector<float> played;
    played.reserve(end - begin);
    size_t underruns = 0;
    // Each round starts at i and measures a run of quiet samples up to j. If there is none, j
    // equals i and the loud sample itself is taken, so the loop moves on in both cases.
    for (size_t i = begin; i < end;) {
        size_t j = i;
        while (j < end && std::fabs(got[j]) < 1e-3f) ++j;
        // The sine passes through zero quickly: at 48000 Hz neighbouring samples there differ by
        // about 0.065, far above the 0.001 threshold. One or two quiet samples are therefore a
        // crossing and are kept, while three or more are a gap and are dropped.
        if (j - i > 2) ++underruns;
        else played.insert(played.end(), got.begin() + i, got.begin() + j);
        if (j == i) played.push_back(got[j++]);
        i = j;
    }
    if (underruns) std::printf("the driver played silence of its own %zu times (a starved machine)\n", underruns);
    const size_t length = played.size();
    // The whole second and no more: nothing dropped, nothing played twice (a run taken out may
    // have held the one quiet sample of a zero crossing).
    EXPECT_NEAR(double(length), double(sine_frames), rate / 500.0 + 2.0 * underruns);

    double sum_sq = 0;
    size_t crossings = 0;
    for (size_t i = 0; i < length; ++i) {
        sum_sq += double(played[i]) * played[i];
        // Zero counts as not negative, so a crossing that lands exactly on zero is still counted
        // once.
        if (i > 0 && (played[i - 1] < 0) != (played[i] < 0)) ++crossings;
    }
    const double seconds = double(length) / rate;
    // Two crossings make one period: about 2000 of them in one second give 1000 Hz.
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 5.0);
    // A sine's RMS is its peak divided by the square root of two, here about 0.354. A wrong gain
    // or a damaged sample conversion would show up in this value.
    EXPECT_NEAR(std::sqrt(sum_sq / length), kAmp / std::sqrt(2.0), 0.01);
}

// ---- no device at all ----

TEST(WasapiNoDevice, TheHostListsNothingAndTheStartFailsWithNoOutputDevice) {
    auto layer = make_windows_device_layer();
    auto host = layer->host("Wasapi");
    ASSERT_TRUE(host);
    // device_names also expects the listing itself to succeed, so having no device must give an
    // empty list and not an error.
    EXPECT_TRUE(device_names(*host).empty());
    EXPECT_FALSE(host->default_output_device());

    // Both hosts must end in the same error.
    for (const char* host_id : {"Wasapi", "Asio"}) {
        SCOPED_TRACE(host_id);
        // Cleared in each pass, so that the second host cannot be satisfied by the line the first
        // one logged.
        test::clear_log();
        audio_engine::EngineStartOptions o;
        o.host_id = host_id;
        o.device_name = "Speakers";
        auto choice = audio_engine::choose_windows_device(o, *layer);
        ASSERT_FALSE(choice.ok());
        // The named device is missed first and the fallback is logged; the error arises only
        // because there is no default to fall back to.
        EXPECT_EQ(choice.error(), "No output device available");
        EXPECT_TRUE(test::logged("[AudioEngine] Device 'Speakers' not found \u2014 falling back to default"));
    }
}

}  // namespace
}  // namespace plix::win32
