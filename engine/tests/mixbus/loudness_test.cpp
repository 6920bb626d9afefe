// EBU R128 loudness on rendered audio, checked against an outside measuring tool.
#include "mixbus/loudness.hpp"
#include "mixbus/loudness_station.hpp"
#include "mixbus/spectrum.hpp"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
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

// The momentary and short-term figures are summed as the audio arrives; the platform meter sums
// its whole window on each read. Both must read the same at any rate, block size and moment.
TEST(Loudness, WindowedFiguresMatchThePlatformMeterAtEveryRateAndBlockSize) {
    struct Case {
        std::uint32_t rate;
        std::size_t block;
    };
    for (const Case c : {Case{48000, 64}, Case{44100, 100}, Case{96000, 512}, Case{22050, 37}, Case{192000, 1024}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.block);
        auto meter = LoudnessMeter::create(c.rate, false);
        ASSERT_NE(meter, nullptr);
        ebur128_state* ref = ebur128_init(2, c.rate, EBUR128_MODE_M | EBUR128_MODE_S);
        ASSERT_NE(ref, nullptr);
        // Noise under a slow sweep, in level steps of 10 dB every 1.3 s, silent for a while.
        std::uint32_t seed = 12345;
        double phase = 0.0;
        const std::size_t total = 9 * c.rate;
        std::vector<float> block(2 * c.block);
        int reads = 0;
        for (std::size_t at = 0; at < total; at += c.block) {
            const std::size_t n = std::min(c.block, total - at);
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(at + i) / c.rate;
                const int step = static_cast<int>(t / 1.3);
                const double gain = step == 4 ? 0.0 : std::pow(10.0, -(10.0 * (step % 4)) / 20.0);
                phase += 2.0 * std::numbers::pi * (30.0 + 2000.0 * t) / c.rate;
                for (int ch = 0; ch < 2; ++ch) {
                    seed = seed * 1664525u + 1013904223u;
                    const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                    block[2 * i + ch] = static_cast<float>(gain * (0.3 * noise + 0.4 * std::sin(phase + ch)));
                }
            }
            meter->add_frames(block.data(), n);
            ASSERT_EQ(ebur128_add_frames_float(ref, block.data(), n), EBUR128_SUCCESS);
            if ((at / c.block) % 7 != 3) continue;
            ++reads;
            // Far below hearing (the filters' ring-down after the silent step) only the floor counts.
            auto check = [&](double ours, int status, double theirs, const char* what) {
                if (status == EBUR128_SUCCESS && std::isfinite(theirs) && theirs > -100.0)
                    ASSERT_NEAR(ours, theirs, 1e-6) << what << " at frame " << at + n;
                else
                    ASSERT_TRUE(ours < -90.0) << what << " at frame " << at + n << ": " << ours;
            };
            double m = 0, s = 0;
            if (meter->frames_fed() >= std::uint64_t{400} * c.rate / 1000) {
                const int status = ebur128_loudness_momentary(ref, &m);
                check(meter->momentary(), status, m, "momentary");
            }
            if (meter->frames_fed() >= std::uint64_t{3000} * c.rate / 1000) {
                const int status = ebur128_loudness_shortterm(ref, &s);
                check(meter->short_term(), status, s, "short-term");
            }
            if (::testing::Test::HasFatalFailure()) break;
        }
        EXPECT_GT(reads, 20);
        ebur128_destroy(&ref);
    }
}

// The integrated figure is gated from the meter's own histogram of its 400 ms blocks. It must
// read what the platform meter's histogram mode read, at any rate and block size, and as that
// moves: flat level steps put the relative gate into full bins of the histogram.
TEST(Loudness, IntegratedMatchesThePlatformMetersHistogramAsItGoes) {
    struct Case {
        std::uint32_t rate;
        std::size_t block;
    };
    for (const Case c : {Case{48000, 128}, Case{44100, 100}, Case{96000, 512}, Case{22050, 37}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.block);
        auto meter = LoudnessMeter::create(c.rate, false, false);
        ASSERT_NE(meter, nullptr);
        ebur128_state* histogram = ebur128_init(2, c.rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        ASSERT_NE(histogram, nullptr);
        // Noise and a tone in level steps of 8 dB every 1.7 s, over 64 dB, so that both gates
        // cut blocks away; read now and then as it goes.
        std::uint32_t seed = 777;
        const std::size_t total = 40 * c.rate;
        std::vector<float> block(2 * c.block);
        int reads = 0;
        for (std::size_t at = 0; at < total; at += c.block) {
            const std::size_t n = std::min(c.block, total - at);
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(at + i) / c.rate;
                const int step = static_cast<int>(t / 1.7) % 9;
                const double gain = std::pow(10.0, -(8.0 * step) / 20.0);
                for (int ch = 0; ch < 2; ++ch) {
                    seed = seed * 1664525u + 1013904223u;
                    const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                    block[2 * i + ch] =
                        static_cast<float>(gain * (0.4 * noise + 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t + ch)));
                }
            }
            meter->add_frames(block.data(), n);
            ASSERT_EQ(ebur128_add_frames_float(histogram, block.data(), n), EBUR128_SUCCESS);
            if ((at / c.block) % 97 != 5) continue;
            ++reads;
            double h = 0;
            ASSERT_EQ(ebur128_loudness_global(histogram, &h), EBUR128_SUCCESS);
            const double ours = meter->integrated();
            if (!std::isfinite(h)) {
                ASSERT_TRUE(std::isinf(ours) && ours < 0) << "at frame " << at + n << ": " << ours;
                continue;
            }
            ASSERT_NEAR(ours, h, 1e-9) << "at frame " << at + n;
        }
        EXPECT_GT(reads, 50);
        ebur128_destroy(&histogram);
    }
}

// Signals whose gated loudness is known: a tone at one level with quieter passages around it, the
// quietest below the absolute gate, the others below the relative one; and a level that changes
// without any passage being gated away.
// The true peak is the meter's own oversampling. Against the platform meter's, on signals whose
// peaks fall between samples (a quarter of the rate at 45 degrees reads 0.707 on its samples and
// 1 between them), on a full-scale step and on noise, at the three oversampling factors, fed in
// blocks of any size.
TEST(Loudness, TruePeakMatchesThePlatformMeterAndFindsPeaksBetweenSamples) {
    struct Signal {
        const char* name;
        double (*at)(std::size_t i, double rate);
        double between;  // the peak between samples, when known
    };
    const Signal signals[] = {
        {"quarter rate at 45 degrees", [](std::size_t i, double) { return 0.5 * std::sin(std::numbers::pi * (i / 2.0 + 0.25)); }, 0.5},
        {"997 Hz at -6 dBFS", [](std::size_t i, double r) { return 0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * i / r); }, 0.5},
        {"a step to full scale", [](std::size_t i, double r) { return i < r / 3 ? 0.0 : 0.999; }, -1},
        {"noise", [](std::size_t i, double) { return std::sin(static_cast<double>(i * i % 7919) * 12.9898) * 0.3; }, -1},
    };
    for (const std::uint32_t rate : {44100u, 48000u, 96000u, 192000u}) {
        for (const Signal& sig : signals) {
            SCOPED_TRACE(std::string(sig.name) + " at " + std::to_string(rate));
            const std::size_t frames = rate;
            std::vector<float> audio(2 * frames);
            for (std::size_t i = 0; i < frames; ++i) {
                audio[2 * i] = static_cast<float>(sig.at(i, rate));
                audio[2 * i + 1] = static_cast<float>(-0.5 * sig.at(i, rate));
            }
            auto meter = LoudnessMeter::create(rate, false);
            ASSERT_NE(meter, nullptr);
            ebur128_state* ref = ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK);
            ASSERT_NE(ref, nullptr);
            for (std::size_t off = 0, n = 1; off < frames; off += n, n = n % 700 + 37) {
                n = std::min(n, frames - off);
                meter->add_frames(audio.data() + 2 * off, n);
                ASSERT_EQ(ebur128_add_frames_float(ref, audio.data() + 2 * off, n), EBUR128_SUCCESS);
            }
            for (unsigned ch = 0; ch < 2; ++ch) {
                double theirs = 0;
                ASSERT_EQ(ebur128_true_peak(ref, ch, &theirs), EBUR128_SUCCESS);
                EXPECT_NEAR(meter->true_peak(ch), theirs, 0.005 * theirs) << "channel " << ch;
            }
            if (sig.between > 0 && rate < 192000) EXPECT_NEAR(meter->true_peak(0), sig.between, 0.02 * sig.between);
            ebur128_destroy(&ref);
        }
    }
    EXPECT_EQ(LoudnessMeter::create(kRate, true, false)->true_peak(0), 0.0) << "not asked for, not measured";
}

TEST(Loudness, IntegratedGatesKnownSignals) {
    struct Part {
        double dbfs;
        double seconds;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        double lufs;
    };
    const Case cases[] = {
        {"one level", {{-23.0, 20.0}}, -23.0},
        {"quiet passages under the relative gate", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
        {"and under the absolute gate", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0},
        {"levels that all count", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0},
        {"only under the absolute gate", {{-75.0, 10.0}}, -std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto meter = LoudnessMeter::create(kRate, false, false);
        ASSERT_NE(meter, nullptr);
        for (const Part& p : c.parts) {
            const auto frames = static_cast<std::size_t>(p.seconds * kRate);
            const auto tone = sine_at_dbfs(p.dbfs, frames);
            for (std::size_t off = 0; off < frames; off += 256)
                meter->add_frames(tone.data() + 2 * off, std::min<std::size_t>(256, frames - off));
        }
        if (std::isinf(c.lufs))
            EXPECT_TRUE(std::isinf(meter->integrated()) && meter->integrated() < 0) << meter->integrated();
        else
            EXPECT_NEAR(meter->integrated(), c.lufs, 0.1);
    }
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

    // One sample that is not a number does not silence the read-outs for good.
    auto poisoned = LoudnessMeter::create(kRate, false);
    const auto tone = sine_at_dbfs(-23.0, 4 * kRate);
    auto bad = sine_at_dbfs(-23.0, 64);
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    poisoned->add_frames(bad.data(), 64);
    poisoned->add_frames(tone.data(), 4 * kRate);
    EXPECT_NEAR(poisoned->momentary(), -23.0, 0.1);
    EXPECT_NEAR(poisoned->short_term(), -23.0, 0.1);
}

// A different tone under noise for each of `count` signals of `frames` stereo frames.
std::vector<std::vector<float>> varied_signals(std::size_t count, std::size_t frames) {
    std::vector<std::vector<float>> out(count, std::vector<float>(2 * frames));
    std::uint32_t seed = 7;
    for (std::size_t m = 0; m < count; ++m)
        for (std::size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                out[m][2 * i + ch] = static_cast<float>(
                    0.02 * (m + 1) * noise + 0.1 * (m + 1) * std::sin(2.0 * std::numbers::pi * (90.0 + 61.0 * m) * i / kRate + ch));
            }
    return out;
}

// Meters fed side by side give every figure, to the last bit, that the same meters fed one by
// one give: in pairs whose blocks cut across their windows' chunks, with a sample that is not a
// number in one of a pair, beside a meter whose frames so far differ from its neighbour's (fed
// alone), a meter with the true peak (alone too) and an odd one out.
TEST(Loudness, MetersFedSideBySideMeasureAsMetersFedAlone) {
    constexpr std::size_t count = 6, frames = 300, blocks = 4 * kRate / frames;
    const auto signals = varied_signals(count, blocks * frames);
    std::vector<std::unique_ptr<LoudnessMeter>> alone, together;
    for (std::size_t m = 0; m < count; ++m) {
        alone.push_back(LoudnessMeter::create(kRate, m == 4, m == 4));
        together.push_back(LoudnessMeter::create(kRate, m == 4, m == 4));
    }
    // Meter 3 has heard 100 frames more than the others.
    alone[3]->add_frames(signals[3].data(), 100);
    together[3]->add_frames(signals[3].data(), 100);
    std::vector<float> poisoned(2 * frames);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::array<const float*, count> in{};
        for (std::size_t m = 0; m < count; ++m) in[m] = signals[m].data() + 2 * frames * b;
        if (b == 20) {
            std::copy_n(in[1], 2 * frames, poisoned.begin());
            poisoned[2 * 7 + 1] = std::numeric_limits<float>::quiet_NaN();
            in[1] = poisoned.data();
        }
        for (std::size_t m = 0; m < count; ++m) alone[m]->add_frames(in[m], frames);
        std::array<LoudnessMeter*, count> meters{};
        for (std::size_t m = 0; m < count; ++m) meters[m] = together[m].get();
        LoudnessMeter::add_frames_together(meters.data(), in.data(), count, frames);
        if (b % 10 != 9 && b + 1 != blocks) continue;
        for (std::size_t m = 0; m < count; ++m) {
            SCOPED_TRACE(::testing::Message() << "meter " << m << " after block " << b);
            EXPECT_EQ(together[m]->frames_fed(), alone[m]->frames_fed());
            EXPECT_EQ(together[m]->momentary(), alone[m]->momentary());
            EXPECT_EQ(together[m]->short_term(), alone[m]->short_term());
            EXPECT_EQ(together[m]->integrated(), alone[m]->integrated());
        }
    }
    EXPECT_EQ(together[4]->true_peak(0), alone[4]->true_peak(0));
    EXPECT_TRUE(std::isfinite(together[1]->momentary())) << "the poisoned meter measures again";
}

// However many meters go in one call, each gets the figures it gets fed alone, to the bit: the
// meters left over past the last full step of the side-by-side path, and a group with a single
// meter, take their own path and must not drift from it either.
TEST(Loudness, AnyCountOfMetersFedTogetherMeasuresAsMetersFedAlone) {
    constexpr std::size_t most = 9, frames = 480, blocks = 4 * kRate / frames;
    const auto signals = varied_signals(most, blocks * frames);
    for (std::size_t count = 1; count <= most; ++count) {
        std::vector<std::unique_ptr<LoudnessMeter>> alone, together;
        std::vector<LoudnessMeter*> meters;
        for (std::size_t m = 0; m < count; ++m) {
            alone.push_back(LoudnessMeter::create(kRate, false, false));
            together.push_back(LoudnessMeter::create(kRate, false, false));
            meters.push_back(together.back().get());
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            std::vector<const float*> in(count);
            for (std::size_t m = 0; m < count; ++m) {
                in[m] = signals[m].data() + 2 * frames * b;
                alone[m]->add_frames(in[m], frames);
            }
            LoudnessMeter::add_frames_together(meters.data(), in.data(), count, frames);
        }
        for (std::size_t m = 0; m < count; ++m) {
            SCOPED_TRACE(::testing::Message() << count << " meters, meter " << m);
            EXPECT_EQ(together[m]->frames_fed(), alone[m]->frames_fed());
            EXPECT_EQ(together[m]->momentary(), alone[m]->momentary());
            EXPECT_EQ(together[m]->short_term(), alone[m]->short_term());
            EXPECT_EQ(together[m]->integrated(), alone[m]->integrated());
        }
    }
}

// The station measures the track meters of a hand-over together: what it publishes is what a
// meter fed each block alone reads.
TEST(LoudnessStation, PublishesForMetersMeasuredTogetherWhatMetersFedAloneRead) {
    constexpr std::size_t count = 5, frames = 256, blocks = 3 * kRate / frames;
    const auto signals = varied_signals(count, blocks * frames);
    MeterTable table;
    LoudnessStation station;
    station.set_rate(kRate);
    std::vector<std::unique_ptr<LoudnessMeter>> alone;
    for (std::size_t m = 0; m < count; ++m) alone.push_back(LoudnessMeter::create(kRate, false, false));
    const std::array<std::uint32_t, count> ids = {0, 1, 2, 3, 4};
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto window = station.reserve(ids, frames);
        ASSERT_TRUE(window.valid());
        for (std::size_t m = 0; m < count; ++m) {
            window.write(m, signals[m].data() + 2 * frames * b);
            alone[m]->add_frames(signals[m].data() + 2 * frames * b, frames);
        }
        station.commit(window);
        // Blocks of their own between hand-overs, as `add` brings them: the last meter's right
        // after its block of the hand-over.
        for (std::size_t m : {count - 1, std::size_t{2}}) {
            station.add(static_cast<std::uint32_t>(m), signals[m].data() + 2 * frames * (blocks - 1 - b), frames);
            alone[m]->add_frames(signals[m].data() + 2 * frames * (blocks - 1 - b), frames);
        }
        station.add(kMasterLoudnessMeter, signals[0].data() + 2 * frames * b, frames);
        if (b % 64 == 63) station.settle();
    }
    station.publish(&table);
    station.settle();
    for (std::size_t m = 0; m < count; ++m) {
        SCOPED_TRACE(::testing::Message() << "meter " << m);
        EXPECT_EQ(table.tracks[m].momentary.load(), static_cast<float>(alone[m]->momentary()));
        EXPECT_EQ(table.tracks[m].short_term.load(), static_cast<float>(alone[m]->short_term()));
        EXPECT_EQ(table.tracks[m].integrated.load(), static_cast<float>(alone[m]->integrated()));
    }
    EXPECT_EQ(station.dropped_frames(), 0u);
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
    EXPECT_EQ(table.tracks[0].true_peak_left.load(), 0.0f) << "a track's true peak is not measured";
    EXPECT_EQ(station.dropped_frames(), 0u);

    // Track 0 goes: the quiet track's meter is now the first.
    station.remove_track(0);
    station.publish(&table);
    station.settle();
    EXPECT_NEAR(table.tracks[0].integrated.load(), -33.0f, 0.1f);
}

// Blocks for several meters handed over at once, written out of order, are
// measured exactly as blocks added one by one; the hand-over runs past the end of the ring's
// storage. A hand-over that does not fit feeds nothing.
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
        const auto window = at_once.reserve(meters, frames);
        ASSERT_TRUE(window.valid());
        window.write(1, quiet.data());
        window.write(0, loud.data());
        at_once.commit(window);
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

    std::array<std::uint32_t, kMeteredTracks> all{};
    for (std::size_t t = 0; t < all.size(); ++t) all[t] = static_cast<std::uint32_t>(t);
    EXPECT_FALSE(at_once.reserve(all, std::size_t{1} << 20).valid());
    EXPECT_EQ(at_once.dropped_frames(), kMeteredTracks << 20);
    for (int b = 0; b < 48000 / static_cast<int>(frames); ++b) at_once.add(1, quiet.data(), frames);
    at_once.publish(&by_window);
    at_once.settle();
    EXPECT_NEAR(by_window.tracks[1].integrated.load(), -33.0f, 0.05f);
    EXPECT_EQ(by_window.tracks[3].integrated.load(), by_add.tracks[3].integrated.load());
}

// A meter that has measured a whole window of silence rests: the silence after it is neither
// handed over nor measured, so a stopped project's meters cost the station next to nothing, and
// its figures are those it would have had with every block measured. Signal wakes it at once.
TEST(LoudnessStation, SilentMetersRestAndSignalWakesThemWithTheSameFigures) {
    constexpr std::size_t frames = 256;
    constexpr std::size_t tracks = kLoudnessTracks;
    const std::vector<float> silence(2 * frames, 0.0f);
    const auto tone = sine_at_dbfs(-23.0, 4 * kRate);
    std::array<std::uint32_t, tracks> meters{};
    for (std::size_t t = 0; t < tracks; ++t) meters[t] = static_cast<std::uint32_t>(t);
    MeterTable table;
    LoudnessStation station;
    station.set_rate(kRate);
    // Track 5's blocks also go to a meter of its own that measures every one of them.
    const auto every_block = LoudnessMeter::create(kRate, false);
    ASSERT_TRUE(every_block);
    // Blocks of `seconds` for every track meter (track 5 from `track5`) and the master, as the
    // mix hands them over, with a publish every fifteenth.
    int counter = 0;
    auto play = [&](double seconds, const float* track5) {
        const auto blocks = static_cast<std::size_t>(seconds * kRate / frames);
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto window = station.reserve(meters, frames);
            ASSERT_TRUE(window.valid());
            const float* five = track5 ? track5 + 2 * frames * b : silence.data();
            for (std::size_t t = 0; t < tracks; ++t) window.write(t, t == 5 ? five : silence.data());
            station.commit(window);
            every_block->add_frames(five, frames);
            station.add(kMasterLoudnessMeter, silence.data(), frames);
            if (++counter % 15 == 0) station.publish(&table);
            if (b % 64 == 63) station.settle();
        }
        station.publish(&table);
        station.settle();
    };
    auto same = [](float shown, double measured) {
        return std::isinf(measured) ? shown == static_cast<float>(measured)
                                    : std::abs(shown - static_cast<float>(measured)) < 0.01f;
    };
    auto same_figures = [&](const char* when) {
        EXPECT_PRED2(same, table.tracks[5].momentary.load(), every_block->momentary()) << when;
        EXPECT_PRED2(same, table.tracks[5].short_term.load(), every_block->short_term()) << when;
        EXPECT_PRED2(same, table.tracks[5].integrated.load(), every_block->integrated()) << when;
    };
    play(4.0, nullptr);
    for (std::size_t t = 0; t < tracks; ++t) EXPECT_TRUE(station.at_rest(static_cast<std::uint32_t>(t))) << t;
    EXPECT_TRUE(station.at_rest(kMasterLoudnessMeter));

    // Two seconds of a stopped project's silence cost the station under 1 % of them.
    const auto before = station.thread_cpu_time();
    play(2.0, nullptr);
    const auto used = station.thread_cpu_time() - before;
    EXPECT_LT(used, std::chrono::milliseconds(20)) << "loudness thread used " << used.count() << " ns";

    // A tone on track 5 wakes its meter at once, with the figures of a meter that measured the
    // silence too; the others rest on.
    play(2.0, tone.data());
    EXPECT_FALSE(station.at_rest(5));
    EXPECT_TRUE(station.at_rest(4));
    same_figures("after the tone");
    EXPECT_GT(table.tracks[5].momentary.load(), -24.0f);

    // After the tone, silence brings the meter to its rest values and then to rest.
    play(4.0, nullptr);
    EXPECT_TRUE(station.at_rest(5));
    same_figures("after the silence that followed");
    EXPECT_LT(table.tracks[5].short_term.load(), -120.0f);
    EXPECT_EQ(station.dropped_frames(), 0u);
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

// What the audio thread hands over goes into rings whose every page the station held when it was
// made: the first pass of the mix through pages never written took a page fault a page, in the
// kernel, on the audio thread (thousands in the first second of playing 32 tracks). Two passes
// through the sample ring, counted on the producing thread after one hand-over of another
// station has run the same code once.
TEST(LoudnessStation, HandingOverTakesNoPageFaultsOnTheProducersThread) {
    constexpr std::size_t frames = 512;
    const auto loud = sine_at_dbfs(-23.0, frames);
    std::array<std::uint32_t, kLoudnessTracks> ids{};
    for (std::size_t t = 0; t < ids.size(); ++t) ids[t] = static_cast<std::uint32_t>(t);
    // Values a buffer hands over, and buffers for two passes through the 2^22 values of the ring.
    constexpr std::size_t per_buffer = 2 * frames * (kLoudnessTracks + 1);
    constexpr int buffers = static_cast<int>(2 * (std::size_t{1} << 22) / per_buffer) + 1;
    auto hand_over = [&](LoudnessStation& station, int count) {
        for (int b = 0; b < count; ++b) {
            const auto window = station.reserve(ids, frames);
            for (std::size_t t = 0; t < ids.size(); ++t) window.write(t, loud.data());
            station.commit(window);
            station.add(kMasterLoudnessMeter, loud.data(), frames);
            if (b % 32 == 31) station.settle();  // the producer here outruns any meter thread
        }
    };
    long faults = -1;
    std::uint64_t dropped = 0;
    std::thread producer([&] {
        {
            LoudnessStation other;
            other.set_rate(kRate);
            hand_over(other, 1);
            other.settle();
        }
        LoudnessStation station;
        station.set_rate(kRate);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        hand_over(station, buffers);
        getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
        dropped = station.dropped_frames();
    });
    producer.join();
    EXPECT_EQ(dropped, 0u) << "every buffer went through the ring";
    // A page or two of code or stack the warm-up did not reach may still fault; a ring's pages
    // are thousands.
    EXPECT_LT(faults, 16);
}

// A station no audio reaches (an empty or stopped project) holds only the start of its sample
// ring, and one told that nothing will come (an export's engines) none of it; the first samples
// handed over after all have it hold the whole ring before they are measured, so that the
// producer, which writes the ring from its start, finds every page held. Four passes through the
// ring measure as a lone meter does, nothing dropped.
TEST(LoudnessStation, HoldsItsRingOnceAudioArrivesAndMeasuresAllOfIt) {
    constexpr std::size_t frames = 512;
    const auto loud = sine_at_dbfs(-23.0, frames);
    const auto quiet = sine_at_dbfs(-33.0, frames);
    for (const bool given_back : {false, true}) {
        SCOPED_TRACE(given_back ? "pages given back" : "fresh station");
        MeterTable table;
        LoudnessStation station;
        station.set_rate(kRate);
        station.publish(&table);
        station.settle();
        if (given_back) {
            station.give_back_pages();
            EXPECT_EQ(station.held_samples(), 0u);
        } else {
            EXPECT_LT(station.held_samples(), station.sample_room() / 2) << "a station nothing was handed to";
        }

        auto alone = LoudnessMeter::create(kRate, true);
        const std::size_t buffers = 4 * station.sample_room() / (2 * frames);
        for (std::size_t b = 0; b < buffers; ++b) {
            const auto& block = b % 3 == 0 ? quiet : loud;
            station.add(kMasterLoudnessMeter, block.data(), frames);
            alone->add_frames(block.data(), frames);
            if (b == 0) {
                station.settle();
                EXPECT_EQ(station.held_samples(), station.sample_room()) << "held before the first block was measured";
            }
            if (b % 1024 == 1023) station.settle();  // the producer here outruns any meter thread
        }
        station.publish(&table);
        station.settle();
        EXPECT_EQ(station.dropped_frames(), 0u);
        EXPECT_EQ(table.master.integrated.load(), static_cast<float>(alone->integrated()));
        EXPECT_EQ(table.master.short_term.load(), static_cast<float>(alone->short_term()));
        EXPECT_EQ(table.master.true_peak_left.load(), static_cast<float>(alone->true_peak(0)));
    }
}

}  // namespace
}  // namespace plix::mixbus
