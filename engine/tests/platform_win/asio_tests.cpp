// The ASIO host under Wine, on the test driver (test_plugins/win_test_asio.cpp), which each test
// registers into the prefix's registry as an ASIO driver would be installed: its classes under
// SOFTWARE\Classes\CLSID and its entries under SOFTWARE\ASIO. The driver keeps what the host wrote
// into its buffers, which the tests read back through its exports.

#include "audio_engine/win_device_choice.hpp"
#include "platform_win/asio_layer.hpp"
#include "platform_win/wasapi_layer.hpp"
#include "platform_win/win_native.hpp"
#include "win_test_support.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plix::win32 {
namespace {

using backend::SampleFormat;

// The names are written to the registry as descriptions and then come back through the device
// list, the log lines and the error texts, so the tests compare against these same constants.
constexpr const char* kFloatName = "Plix Test ASIO Float";
constexpr const char* kIntName = "Plix Test ASIO Int";
constexpr const char* kBrokenName = "Plix Test ASIO Unplugged";

// One driver's registration. `key` is the subkey under SOFTWARE\ASIO, `clsid` is both the COM
// class key and the entry's CLSID value, and `threading` goes into ThreadingModel. The class ids
// must equal the ones the driver's DllGetClassObject compares with, or COM finds no class object.
struct Registered {
    const wchar_t* key;
    const char* description;
    const wchar_t* clsid;
    const wchar_t* threading;
};
// Registry order is the key names' order: "a-", "b-", "c-". Drivers in the field register for the
// single-threaded apartment, which COM cannot hand to this thread's; one registers for both, which it can.
const Registered kDrivers[] = {
    {L"a-float", kFloatName, L"{6c1f3a40-7b2d-4e51-9a3c-5d1e0f2a4b01}", L"Apartment"},
    {L"b-int", kIntName, L"{6c1f3a40-7b2d-4e51-9a3c-5d1e0f2a4b02}", L"Both"},
    {L"c-unplugged", kBrokenName, L"{6c1f3a40-7b2d-4e51-9a3c-5d1e0f2a4b03}", L"Apartment"},
};

// One spelling of the path serves both InprocServer32 and LoadLibraryW, so COM and the probe reach
// the same loaded module and therefore the same counters and kept samples. Forward slashes from
// the build's path become backslashes for Windows.
std::wstring driver_path() {
    std::wstring p = to_wide(std::string(PLIX_WIN_PLUGINS) + "/plix_win_test_asio.dll").value();
    std::replace(p.begin(), p.end(), L'/', L'\\');
    return p;
}

// Writes one string value, creating the key if it is missing; a null `name` sets the key's default
// value. The ASSERTs leave only this helper, so after a failure the caller goes on, with the
// failure recorded.
void set_text(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null: a value of 3 characters takes (3 + 1)
    // * 2 = 8 bytes.
    ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The driver's exports, from the module COM loads as well.
struct DriverProbe {
    // Driver instances alive in the module. Zero after a failed open or a closed stream shows that
    // the host gave back its last reference.
    long (*objects)() = nullptr;
    void (*clear)() = nullptr;
    // Nonzero once both outputs hold `frames` frames, zero when the timeout passes first.
    int (*wait_kept)(long frames, long timeout_ms) = nullptr;
    long (*kept)(long output, float* out, long capacity) = nullptr;
};

// Resolves the exports on first use and keeps them for the whole run. The module is never freed
// here, so the pointers and the driver's globals outlast the objects COM creates. A failed load
// leaves the pointers null, which SetUp checks before any test uses them.
const DriverProbe& probe() {
    static const DriverProbe p = [] {
        DriverProbe d;
        HMODULE m = LoadLibraryW(driver_path().c_str());
        if (!m) return d;
        // The step through void* turns the generic pointer GetProcAddress returns into the
        // export's real signature without a function-type cast warning. The signature itself is
        // not checked, so it has to match the export by hand.
        d.objects = reinterpret_cast<long (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "plix_test_asio_objects")));
        d.clear = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "plix_test_asio_clear")));
        d.wait_kept =
            reinterpret_cast<int (*)(long, long)>(reinterpret_cast<void*>(GetProcAddress(m, "plix_test_asio_wait_kept")));
        d.kept = reinterpret_cast<long (*)(long, float*, long)>(
            reinterpret_cast<void*>(GetProcAddress(m, "plix_test_asio_kept")));
        return d;
    }();
    return p;
}

class Asio : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls a null export.
        ASSERT_TRUE(probe().objects && probe().clear && probe().wait_kept && probe().kept)
            << "the test driver did not load from " << from_wide(driver_path());
        // Entries left by a run that ended before its TearDown would otherwise show up in the
        // device list.
        uninstall();
        for (const auto& d : kDrivers) {
            const std::wstring cls = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + d.clsid + L"\\InprocServer32";
            // The default value of InprocServer32 is the path of the module COM loads for the
            // class.
            set_text(HKEY_LOCAL_MACHINE, cls, nullptr, driver_path());
            set_text(HKEY_LOCAL_MACHINE, cls, L"ThreadingModel", d.threading);
            const std::wstring entry = std::wstring(L"SOFTWARE\\ASIO\\") + d.key;
            // This entry is what the host finds: its CLSID value leads to the class registered
            // above, and its Description is the name the user sees.
            set_text(HKEY_LOCAL_MACHINE, entry, L"CLSID", d.clsid);
            set_text(HKEY_LOCAL_MACHINE, entry, L"Description", to_wide(d.description).value());
        }
        probe().clear();
        layer = make_windows_device_layer();
    }
    void TearDown() override {
        layer.reset();
        uninstall();
    }
    // Removes the whole ASIO tree, not just the three keys, so the list holds exactly what a test
    // registered. The result is ignored because a key that does not exist is fine here.
    static void uninstall() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO"); }

    std::unique_ptr<backend::DeviceLayer> layer;
};

// Collects the device names in the host's order. A name that cannot be read becomes "?", so the
// positions stay right. A failed listing records a test failure, so an empty result in a passing
// test means a listing that worked and found nothing.
std::vector<std::string> names(const backend::AudioHost& host) {
    std::vector<std::string> out;
    auto devices = host.devices();
    EXPECT_TRUE(devices.ok());
    if (devices.ok())
        for (const auto& d : *devices) out.push_back(d->read_name().value_or("?"));
    return out;
}

TEST_F(Asio, TheHostListsTheInstalledDriversByDescriptionAndNothingWithoutThem) {
    auto host = layer->host("Asio");
    ASSERT_TRUE(host);
    EXPECT_EQ(names(*host), (std::vector<std::string>{kFloatName, kIntName, kBrokenName}));
    auto def = host->default_output_device();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->name(), kFloatName);

    uninstall();
    // The same host object is asked again after the entries went, so this holds only if the host
    // reads the registry at each listing and keeps no earlier list.
    EXPECT_TRUE(names(*host).empty());
    EXPECT_FALSE(host->default_output_device());
    test::clear_log();
    audio_engine::EngineStartOptions o;
    o.host_id = "asio";
    auto choice = audio_engine::choose_windows_device(o, *layer);
    // With ASIO asked for and no driver installed the choice has to fail; a device of another host
    // in its place would fail this check.
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error(), "No output device available");
}

TEST_F(Asio, OpeningFailuresComeBackAsErrorsAndLeaveNoDriverLoaded) {
    // Through the start: a driver that cannot initialise fails it with the driver's own reason.
    audio_engine::EngineStartOptions o;
    o.host_id = "Asio";
    o.device_name = kBrokenName;
    auto choice = audio_engine::choose_windows_device(o, *layer);
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error(),
              std::string("ASIO driver '") + kBrokenName + "' failed to initialise: The test device is unplugged");
    // The instance whose init failed must be released on the error path as well.
    EXPECT_EQ(probe().objects(), 0);

    auto devices = layer->host("Asio")->devices();
    ASSERT_TRUE(devices.ok());
    ASSERT_EQ(devices->size(), 3u);
    const std::string on_float = std::string("ASIO driver '") + kFloatName + "' ";
    // Each row asks for one thing the driver does not offer. `device` is the index in registry
    // order, and `config` holds channels, rate and buffer frames, where nullopt leaves the size to
    // the driver. For example, 2048 frames exceeds the driver's maximum of 1024, so create_buffers
    // refuses, and the text it leaves in error_message ends up behind the host's own words.
    struct Case {
        size_t device;
        backend::StreamConfig config;
        SampleFormat format;
        std::string error;
    } cases[] = {
        {2, {2, 44100, std::nullopt}, SampleFormat::f32,
         std::string("ASIO driver '") + kBrokenName + "' failed to initialise: The test device is unplugged"},
        {0, {2, 44100, 2048u}, SampleFormat::f32,
         on_float + "refused buffers of 2048 frames: Buffers of 2048 frames are not possible"},
        {0, {2, 48000, std::nullopt}, SampleFormat::f32, on_float + "cannot run at 48000 Hz"},
        {0, {2, 44100, std::nullopt}, SampleFormat::i32, on_float + "plays F32, not I32"},
        {0, {3, 44100, std::nullopt}, SampleFormat::f32, on_float + "plays 2 channels, not 3"},
    };
    // The instance count is checked after each row, so a reference that stays behind is reported
    // at the row that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto stream = (*devices)[c.device]->build_output_stream(c.config, c.format, [](void*, SampleFormat, size_t) {},
                                                                [](const std::string&) {});
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error(), c.error);
        EXPECT_EQ(probe().objects(), 0);
    }
}

// The engine's side: a sine per output, left 1 kHz at half scale, right 441 Hz at a quarter,
// counted in frames from the stream's first buffer.
struct Sines {
    static constexpr double kPi = 3.14159265358979323846;
    // The value depends only on the frame index, so the test can compute the expected sample again
    // for any kept frame. At 44100 Hz one period is 44.1 frames.
    static double left(uint64_t i) { return 0.5 * std::sin(2 * kPi * 1000.0 * double(i) / 44100.0); }
    // One period is exactly 100 frames, so frame 25 is a peak: 0.25 * sin(pi / 2) = 0.25.
    static double right(uint64_t i) { return 0.25 * std::sin(2 * kPi * 441.0 * double(i) / 44100.0); }
    // Allocated before the stream starts, so the callback itself allocates nothing. It holds 65536
    // samples, or 32768 stereo frames; the driver's 256-frame buffers need 512 samples.
    std::vector<float> block = std::vector<float>(1 << 16);
    // Index of the next frame to render, carried from one callback to the next. The callback runs
    // on the driver's thread, hence the atomic.
    std::atomic<uint64_t> frame{0};
    std::atomic<int> calls_too_long{0};
    void operator()(void* data, SampleFormat f, size_t samples) {
        // `samples` counts both channels together. A request that is too long is only counted
        // here; the test checks the counter on its own thread once the stream is closed.
        if (samples > block.size()) {
            ++calls_too_long;
            return;
        }
        uint64_t at = frame.load();
        for (size_t i = 0; i < samples / 2; ++i, ++at) {
            block[2 * i] = static_cast<float>(left(at));
            block[2 * i + 1] = static_cast<float>(right(at));
        }
        frame.store(at);
        // The sines are rendered as interleaved float and then written in the format the stream
        // was opened with, so one generator serves the float and the integer driver.
        backend::convert_samples(std::span<const float>(block.data(), samples), data, f);
    }
};

// Runs the whole way for both drivers: choose the device, open and play it, wait for a second of
// audio, close, and compare each kept frame with the sine that was rendered.
TEST_F(Asio, TheStartOpensTheDriverInItsSampleTypeAndItsBuffersReceiveTheEnginesSines) {
    // A rate asked for (after a restart from the settings) is looked for among the rates the
    // driver says it can run at.
    struct Case {
        const char* driver;
        SampleFormat format;
        std::optional<uint32_t> rate;
    } cases[] = {{kFloatName, SampleFormat::f32, std::nullopt}, {kIntName, SampleFormat::i32, 44100u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        // Kept samples pile up in the module across streams. Without this the second driver's
        // frames would come after the first one's, and the comparison from frame 0 would look at
        // the wrong stream.
        probe().clear();
        test::clear_log();
        audio_engine::EngineStartOptions o;
        // Another spelling of the host id than "Asio" and "asio" in the tests above; the ASIO log
        // line below shows that it still selects the host.
        o.host_id = "ASIO";
        o.device_name = c.driver;
        o.sample_rate = c.rate;
        // The engine's own size is said, but the driver keeps its own (its control panel sets it).
        o.buffer_size = 512;
        auto choice = audio_engine::choose_windows_device(o, *layer);
        ASSERT_TRUE(choice.ok()) << choice.error();
        EXPECT_TRUE(test::logged(std::string("[AudioEngine] Using device: '") + c.driver + "'"));
        EXPECT_TRUE(test::logged("[AudioEngine] ASIO mode \u2014 buffer size controlled by driver (requested 512)"));
        // The line is expected only when a rate was asked for: absent for the float driver's
        // nullopt, present for the integer driver's 44100.
        EXPECT_EQ(test::logged("[AudioEngine] Using sample rate: 44100 Hz"), c.rate.has_value());
        auto& chosen = *choice->device;
        EXPECT_EQ(chosen.config.format, c.format);
        EXPECT_EQ(choice->sample_rate, 44100u);
        EXPECT_EQ(choice->channels, 2);
        ASSERT_TRUE(chosen.config.buffer.has_value());
        EXPECT_EQ(chosen.config.buffer->min, 64u);
        EXPECT_EQ(chosen.config.buffer->max, 1024u);

        // Declared outside the stream's block because the callback holds a reference to it and the
        // driver's thread may call until the stream is closed.
        Sines sines;
        constexpr long kFrames = 44100;  // one second per output
        // Choosing a device can load and release a driver too, as the unplugged one shows by
        // failing there, so the trace starts empty for the stream's own events.
        test::clear_trace();
        {
            auto stream = chosen.device->build_output_stream(
                chosen.stream, chosen.config.format, [&](void* d, SampleFormat f, size_t n) { sines(d, f, n); },
                [](const std::string&) {});
            ASSERT_TRUE(stream.ok()) << stream.error();
            ASSERT_TRUE((*stream)->play().ok());
            // At 256 frames a buffer this takes 173 buffer switches (173 * 256 = 44288). The
            // driver keeps audio only while its thread runs, so waiting on the kept frames also
            // proves that play() started it.
            ASSERT_TRUE(probe().wait_kept(kFrames, 120000)) << "the driver kept too little within two minutes";
            EXPECT_TRUE(dynamic_cast<AsioOutputStream&>(**stream).promoted()) << "the driver's thread runs as audio";
        }
        // Closed: the driver was stopped before its buffers went, and then released, so nothing
        // calls the engine any more. The buffer is the size the driver prefers.
        EXPECT_TRUE(test::trace_in_order({"asio:buffers 2x256", "asio:start", "asio:stop", "asio:dispose", "asio:release"}));
        EXPECT_EQ(probe().objects(), 0);
        EXPECT_EQ(sines.calls_too_long.load(), 0);

        for (long output = 0; output < 2; ++output) {
            SCOPED_TRACE(output);
            // The driver may have kept more than a second by the time it stopped; the copy takes
            // the first kFrames, which start at the stream's frame 0.
            std::vector<float> kept(kFrames);
            ASSERT_EQ(probe().kept(output, kept.data(), kFrames), kFrames);
            // Every frame once and in order, in its own output: the sine exactly as rendered.
            double worst = 0, sum_sq = 0;
            size_t crossings = 0;
            for (long i = 0; i < kFrames; ++i) {
                const double want = output == 0 ? Sines::left(i) : Sines::right(i);
                // Float rounding near 0.5 is about 3e-8, far below the limit of 1e-6. A slip by a
                // single frame would change the left output by up to 0.07 and the right by up to
                // 0.016, so lost, repeated or swapped samples stand out.
                worst = std::max(worst, std::fabs(kept[i] - want));
                sum_sq += double(kept[i]) * kept[i];
                // A sine changes sign twice per period, so one second of 1000 Hz gives about 2000
                // changes, halved below.
                if (i > 0 && (kept[i - 1] < 0) != (kept[i] < 0)) ++crossings;
            }
            EXPECT_LT(worst, 1e-6);
            // The RMS of a sine is its amplitude over the square root of 2: about 0.354 left and
            // 0.177 right. It also catches a half the host left unwritten in the float driver:
            // those samples are NaN, which std::max passes over but which turns the sum, and so
            // this check, into a failure.
            EXPECT_NEAR(std::sqrt(sum_sq / kFrames), (output == 0 ? 0.5 : 0.25) / std::sqrt(2.0), 0.002);
            EXPECT_NEAR(crossings / 2.0, output == 0 ? 1000.0 : 441.0, 1.0);
        }
    }
}

TEST_F(Asio, EveryHostIsTheOneProcessWideHostThatServesOneStreamAtATime) {
    auto first_host = layer->host("Asio");
    // The second layer is gone at the end of this statement, while the host and the device taken
    // from it are used further on.
    auto second_host = make_windows_device_layer()->host("Asio");
    auto float_driver = first_host->default_output_device();
    // Index 1 is the integer driver, by the order of the registry keys.
    auto int_driver = std::move(second_host->devices().value().at(1));
    Sines sines;
    // Sines holds atomics and cannot be copied, so the stream gets a reference. `sines` is
    // declared before `first` and so is destroyed after it.
    auto first = float_driver->build_output_stream({2, 44100, std::nullopt}, SampleFormat::f32, std::ref(sines),
                                                   [](const std::string&) {});
    ASSERT_TRUE(first.ok()) << first.error();
    // The open driver answers for itself while it plays.
    auto config = float_driver->default_output_config();
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->format, SampleFormat::f32);
    // Still one instance: asking for the config while the stream plays did not create a second
    // one.
    EXPECT_EQ(probe().objects(), 1);

    auto refused = int_driver->build_output_stream({2, 44100, std::nullopt}, SampleFormat::i32,
                                                   [](void*, SampleFormat, size_t) {}, [](const std::string&) {});
    ASSERT_FALSE(refused.ok());
    // The message names the driver that holds the stream, not the one that was refused.
    EXPECT_EQ(refused.error(), std::string("An ASIO stream is already open on ASIO driver '") + kFloatName +
                                   "': the process serves one ASIO driver at a time");
    // Closing has to free the single place before it returns, because the next open follows
    // without a wait.
    first->reset();
    auto second = int_driver->build_output_stream({2, 44100, std::nullopt}, SampleFormat::i32,
                                                  [](void*, SampleFormat, size_t) {}, [](const std::string&) {});
    EXPECT_TRUE(second.ok()) << second.error();
}

}  // namespace
}  // namespace plix::win32
