// EBU R128 loudness on rendered audio, checked against an outside measuring tool.
#include "mixbus/loudness.hpp"
#include "mixbus/loudness_station.hpp"
#include "mixbus/spectrum.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace plix::mixbus {
namespace {

constexpr std::uint32_t kRate = 48000;

std::vector<float> sine_at_dbfs(double dbfs, std::size_t frames) {
    const double amp = std::pow(10.0, dbfs / 20.0);
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

std::string run(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

TEST(Loudness, SineAtMinus23DbfsReadsMinus23LufsHereAndInFfmpeg) {
    const std::size_t frames = 20 * kRate;
    const auto signal = sine_at_dbfs(-23.0, frames);

    auto meter = LoudnessMeter::create(kRate, true);
    ASSERT_NE(meter, nullptr);
    // Fed in device-sized blocks, as the mix bus does.
    for (std::size_t off = 0; off < frames; off += 512)
        meter->add_frames(signal.data() + 2 * off, std::min<std::size_t>(512, frames - off));
    const double ours = meter->integrated();
    EXPECT_NEAR(ours, -23.0, 0.1);
    EXPECT_NEAR(meter->momentary(), -23.0, 0.1);
    EXPECT_NEAR(meter->short_term(), -23.0, 0.1);
    EXPECT_NEAR(meter->true_peak(0), std::pow(10.0, -23.0 / 20.0), 0.002);
    EXPECT_NEAR(meter->loudness_range(), 0.0, 0.5);

    const auto path = std::filesystem::temp_directory_path() / ("plix_loudness_" + std::to_string(::getpid()) + ".wav");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, signal.data(), frames), static_cast<sf_count_t>(frames));
    sf_close(f);

    const std::string report =
        run("ffmpeg -hide_banner -nostats -i '" + path.string() + "' -af ebur128 -f null - 2>&1");
    std::filesystem::remove(path);
    // The summary block at the end holds "I:         -23.0 LUFS".
    double theirs = NAN;
    const auto at = report.rfind("I:");
    if (at != std::string::npos) std::sscanf(report.c_str() + at, "I: %lf LUFS", &theirs);
    ASSERT_FALSE(std::isnan(theirs)) << report.substr(report.size() > 2000 ? report.size() - 2000 : 0);
    EXPECT_NEAR(theirs, -23.0, 0.1);
    EXPECT_NEAR(ours, theirs, 0.1);
}

TEST(Loudness, ShortInputAndSilenceGiveMinusInfinity) {
    auto meter = LoudnessMeter::create(kRate, false);
    ASSERT_NE(meter, nullptr);
    const auto block = sine_at_dbfs(-20.0, kRate / 10);  // 100 ms: shorter than both windows
    meter->add_frames(block.data(), kRate / 10);
    EXPECT_TRUE(std::isinf(meter->momentary()) && meter->momentary() < 0);
    EXPECT_TRUE(std::isinf(meter->short_term()) && meter->short_term() < 0);
    EXPECT_TRUE(std::isnan(meter->loudness_range()));  // not measured by a track meter

    auto quiet = LoudnessMeter::create(kRate, true);
    const std::vector<float> silence(2 * kRate, 0.0f);
    for (int i = 0; i < 4; ++i) quiet->add_frames(silence.data(), kRate);
    EXPECT_TRUE(std::isinf(quiet->integrated()));
    EXPECT_TRUE(std::isinf(quiet->momentary()));
    EXPECT_EQ(LoudnessMeter::create(0, true), nullptr);
}

// Measured on the station's thread, published where and when the audio thread marked it.
TEST(LoudnessStation, PublishesWhatTheAudioThreadMarkedAndFollowsTrackRemoval) {
    MeterTable table;
    LoudnessStation station;
    const auto loud = sine_at_dbfs(-23.0, 512);
    const auto quiet = sine_at_dbfs(-33.0, 512);
    station.add(0, loud.data(), 512);  // before any rate: not measured
    station.set_rate(kRate);
    for (int b = 0; b < 10 * static_cast<int>(kRate) / 512; ++b) {
        station.add(kMasterLoudnessMeter, loud.data(), 512);
        station.add(0, loud.data(), 512);
        station.add(1, quiet.data(), 512);
        station.add(kMeteredTracks, loud.data(), 512);  // beyond the table: ignored
    }
    station.settle();
    EXPECT_TRUE(std::isinf(table.master.integrated.load())) << "nothing published before the mark";
    station.publish(&table);
    station.settle();
    EXPECT_NEAR(table.master.integrated.load(), -23.0f, 0.1f);
    EXPECT_NEAR(table.master.momentary.load(), -23.0f, 0.1f);
    EXPECT_NEAR(table.master.true_peak_left.load(), std::pow(10.0f, -23.0f / 20.0f), 0.002f);
    EXPECT_FALSE(std::isnan(table.master.loudness_range.load()));
    EXPECT_NEAR(table.tracks[0].integrated.load(), -23.0f, 0.1f);
    EXPECT_NEAR(table.tracks[1].integrated.load(), -33.0f, 0.1f);
    EXPECT_EQ(station.dropped_frames(), 0u);

    // Track 0 goes: the quiet track's meter is now the first.
    station.remove_track(0);
    station.publish(&table);
    station.settle();
    EXPECT_NEAR(table.tracks[0].integrated.load(), -33.0f, 0.1f);
}

// Blocks for several meters handed over at once, written out of order, are
// measured exactly as blocks added one by one; the hand-over runs past the end of the ring's
// storage. A hand-over that does not fit, or whose meters do not match its blocks, feeds nothing.
TEST(LoudnessStation, AWindowOfBlocksMeasuresAsBlocksAddedOneByOne) {
    constexpr std::size_t frames = 512;
    MeterTable by_add, by_window;
    LoudnessStation one_by_one, at_once;
    one_by_one.set_rate(kRate);
    at_once.set_rate(kRate);
    const auto loud = sine_at_dbfs(-23.0, frames);
    const auto quiet = sine_at_dbfs(-33.0, frames);
    const std::uint32_t meters[2] = {3, 0};
    // Enough buffers to wrap the ring's storage (2^22 values) once.
    for (int b = 0; b < 2100; ++b) {
        one_by_one.add(3, loud.data(), frames);
        one_by_one.add(0, quiet.data(), frames);
        const auto window = at_once.reserve(2, frames);
        ASSERT_TRUE(window.valid());
        window.write(1, quiet.data());
        window.write(0, loud.data());
        at_once.commit(window, meters);
        if (b % 256 == 255) at_once.settle();  // the producer here outruns any meter thread
    }
    one_by_one.publish(&by_add);
    at_once.publish(&by_window);
    one_by_one.settle();
    at_once.settle();
    EXPECT_NEAR(by_window.tracks[3].integrated.load(), -23.0f, 0.1f);
    EXPECT_NEAR(by_window.tracks[0].integrated.load(), -33.0f, 0.1f);
    for (std::size_t t : {0u, 3u}) {
        EXPECT_EQ(by_window.tracks[t].integrated.load(), by_add.tracks[t].integrated.load());
        EXPECT_EQ(by_window.tracks[t].momentary.load(), by_add.tracks[t].momentary.load());
        EXPECT_EQ(by_window.tracks[t].short_term.load(), by_add.tracks[t].short_term.load());
    }
    EXPECT_EQ(at_once.dropped_frames(), 0u);

    const auto mismatched = at_once.reserve(1, frames);
    ASSERT_TRUE(mismatched.valid());
    mismatched.write(0, loud.data());
    at_once.commit(mismatched, meters);  // two meters for one block
    EXPECT_FALSE(at_once.reserve(kMeteredTracks, std::size_t{1} << 20).valid());
    EXPECT_EQ(at_once.dropped_frames(), kMeteredTracks << 20);
    // Had the loud block gone in without its record, the next meter fed would measure it.
    for (int b = 0; b < 48000 / static_cast<int>(frames); ++b) at_once.add(1, quiet.data(), frames);
    at_once.publish(&by_window);
    at_once.settle();
    EXPECT_NEAR(by_window.tracks[1].integrated.load(), -33.0f, 0.05f);
    EXPECT_EQ(by_window.tracks[3].integrated.load(), by_add.tracks[3].integrated.load());
}

// With nothing to measure the station sleeps without a timeout; a record, or an analyser's
// hand-over followed by a ring, wakes it at once (its safety bound is two seconds).
TEST(LoudnessStation, SleepsUntilWokenWhileNothingArrives) {
    using namespace std::chrono_literals;
    auto eventually = [](auto done, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    MeterTable table;
    SpectrumTapTable taps;
    SpectrumAnalyser analyser(FftPlan::shared(), static_cast<float>(kRate));  // outlives the station
    LoudnessStation station;
    ASSERT_TRUE(station.watch(&analyser));
    station.set_rate(kRate);

    ASSERT_TRUE(eventually([&] { return station.asleep_until_rung(); }, 5000ms));
    const auto loud = sine_at_dbfs(-23.0, 512);
    for (int b = 0; b < static_cast<int>(kRate) / 512; ++b) station.add(kMasterLoudnessMeter, loud.data(), 512);
    station.publish(&table);
    EXPECT_TRUE(eventually([&] { return !std::isinf(table.master.momentary.load()); }, 1000ms));
    EXPECT_NEAR(table.master.momentary.load(), -23.0f, 0.1f);

    const AnalyserKey key{kAnalyserMaster, 0, 0};
    taps.set_header(0, key);
    const Spectrum floor = taps.read(key);
    ASSERT_TRUE(eventually([&] { return station.asleep_until_rung(); }, 5000ms));
    bool handed = false;
    for (std::size_t i = 0; i < 16 * kAnalyserHop && !handed; i += 64)
        handed = analyser.feed_handing(loud.data(), 64, key, false, &taps);
    ASSERT_TRUE(handed);
    station.ring();
    EXPECT_TRUE(eventually([&] { return std::memcmp(taps.read(key).data(), floor.data(), sizeof(float) * kBands) != 0; },
                           1000ms));
}

}  // namespace
}  // namespace plix::mixbus
