// Meters, spectrum analysers and their table, the scope tap, delay lines and capture buffers.
#include "mixbus/capture.hpp"
#include "mixbus/delay_line.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace plix::mixbus {
namespace {

// The result is interleaved left and right, so it holds 2 * frames floats. Each phase comes from
// the sample index in double, so long runs gather no drift. An inverted right channel makes a
// fully anti-correlated pair.
std::vector<float> stereo_sine(double freq, double amp, std::size_t frames, double rate, bool invert_right = false) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate));
        out[2 * i] = v;
        out[2 * i + 1] = invert_right ? -v : v;
    }
    return out;
}

TEST(Meters, PeakIgnoresNanAndRmsOfASine) {
    auto block = stereo_sine(1000.0, 0.5, 4800, 48000.0);
    // Index 10 is the left sample of frame 5, so the right channel's RMS stays untouched by the
    // NaN. At 48 samples a cycle the sine meets its peak exactly, and 4800 frames are 100 whole
    // cycles, which makes the RMS amplitude / sqrt(2).
    block[10] = std::numeric_limits<float>::quiet_NaN();
    const auto lv = measure_block(block.data(), 4800);
    EXPECT_NEAR(lv.peak_left, 0.5f, 1e-3);
    EXPECT_NEAR(lv.rms_right, 0.5f / std::sqrt(2.0f), 1e-3);
}

// The last argument is the previous reading, which the new one is blended with. A NaN there must
// add nothing: had the inverted block started from 1, it would read about -0.93, since exp(-1 /
// 0.3) is about 0.036.
TEST(Meters, CorrelationTable) {
    const auto same = stereo_sine(440.0, 0.5, 48000, 48000.0);
    const auto inverted = stereo_sine(440.0, 0.5, 48000, 48000.0, true);
    const std::vector<float> silence(2 * 512, 0.0f);
    EXPECT_NEAR(correlation_step(same.data(), 48000, 48000, 1.0f), 1.0f, 1e-4);
    // A long block is barely smoothed (a = exp(-1 / 0.3)).
    EXPECT_NEAR(correlation_step(inverted.data(), 48000, 48000, std::numeric_limits<float>::quiet_NaN()), -1.0f, 1e-4);
    // Silence has no correlation to compute. It reads exactly 1 at once, with no trace of the
    // previous -0.7.
    EXPECT_EQ(correlation_step(silence.data(), 512, 48000, -0.7f), 1.0f);
    // Smoothing: one short block moves only part of the way.
    const float moved = correlation_step(inverted.data(), 512, 48000, 1.0f);
    // 512 frames last 10.7 ms, so a = exp(-0.0107 / 0.3), about 0.965, and the reading moves from
    // 1 to about 0.965 - 0.035 = 0.93.
    EXPECT_GT(moved, 0.9f);
    EXPECT_LT(moved, 1.0f);
}

TEST(Spectrum, SineLandsInItsBandAndSilenceSettlesAtTheFloor) {
    auto plan = FftPlan::shared();
    EXPECT_EQ(plan, FftPlan::shared());  // one plan for everyone
    SpectrumAnalyser a(plan, 48000.0f);
    const auto sine = stereo_sine(1031.25, 0.5, 48000, 48000.0);  // exactly bin 44
    const Spectrum* result = nullptr;
    // Blocks of 480 frames are shorter than the hop of 512, so some feeds finish no analysis and
    // return null. The last non-null result is the one kept.
    for (std::size_t off = 0; off < 48000; off += 480) {
        auto r = a.feed(sine.data() + 2 * off, 480);
        if (r) result = r;
    }
    ASSERT_NE(result, nullptr);
    const std::size_t expected_band = a.band_of_bin(static_cast<std::size_t>(44));
    const auto loudest = static_cast<std::size_t>(std::max_element(result->begin(), result->end()) - result->begin());
    EXPECT_EQ(loudest, expected_band);
    EXPECT_GT((*result)[expected_band], (*result)[expected_band + 10] + 30.0f);

    const std::vector<float> silence(2 * 480, 0.0f);
    // 400 blocks are 192000 frames, or 375 analyses. The sine leaves the 2048-sample window after
    // 4 of them. Each further one closes 35% of the gap to the floor, so about 22 more bring a 96
    // dB gap under the 0.01 tolerance.
    for (int i = 0; i < 400; ++i) a.feed(silence.data(), 480);
    for (float v : a.levels()) EXPECT_NEAR(v, -96.0f, 0.01f);
}

// Levels read against full scale, so that a mix never meets the +12 dB ceiling: a full-scale sine
// on a bin peaks near 0 dB, and each tenth of the amplitude lies 20 dB lower.
TEST(Spectrum, ASineReadsItsLevelBelowFullScale) {
    // Every amplitude gets a fresh analyser, because the levels are smoothed and would otherwise
    // carry over from the louder run.
    auto peak_of = [](double amplitude) {
        SpectrumAnalyser a(FftPlan::shared(), 48000.0f);
        const auto sine = stereo_sine(1031.25, amplitude, 48000, 48000.0);  // exactly bin 44
        const Spectrum* result = nullptr;
        for (std::size_t off = 0; off < 48000; off += 480)
            if (auto r = a.feed(sine.data() + 2 * off, 480)) result = r;
        // An ASSERT would return without a value, which a lambda returning float can't do. The
        // check therefore only records the failure, and the next line keeps a null from being
        // dereferenced.
        EXPECT_NE(result, nullptr);
        return result ? *std::max_element(result->begin(), result->end()) : -96.0f;
    };
    const float full = peak_of(1.0);
    EXPECT_LT(full, 1.0f);
    // The lower bound leaves room for averaging: a band's power is divided by its bin count, so a
    // band wider than one bin reads a few dB under the sine's own peak.
    EXPECT_GT(full, -6.0f);
    // Only differences from the full-scale reading are compared, which cancels the band's
    // averaging. Even amplitude 0.001 stays well above the -96 dB floor, so clamping doesn't bend
    // the result.
    for (const auto& [amplitude, below] : {std::pair{0.1, 20.0f}, std::pair{0.01, 40.0f}, std::pair{0.001, 60.0f}})
        EXPECT_NEAR(full - peak_of(amplitude), below, 0.5f) << amplitude;
}

// The hop is 512 frames: 511 give nothing and one more completes it. The first report doesn't wait
// for the whole window to fill.
TEST(Spectrum, FeedReportsOnlyAfterAFullHop) {
    SpectrumAnalyser a(FftPlan::shared(), 48000.0f);
    const std::vector<float> block(2 * 511, 0.1f);
    EXPECT_EQ(a.feed(block.data(), 511), nullptr);
    EXPECT_NE(a.feed(block.data(), 1), nullptr);
}

// The analysis written out sample by sample, as the analyser is meant to compute it.
struct PlainAnalyser {
    std::vector<float> ring = std::vector<float>(kFftSize, 0.0f);
    std::size_t write = 0, since = 0;
    Spectrum levels;
    PlainAnalyser() { levels.fill(kSpectrumFloorDb); }

    // The band map is borrowed from the analyser under test, so a comparison with this struct
    // checks the arithmetic and not the mapping. Returns true if at least one analysis finished
    // within the block, even when several did.
    bool feed(const SpectrumAnalyser& bands, const float* stereo, std::size_t frames) {
        bool done = false;
        for (std::size_t i = 0; i < frames; ++i) {
            ring[write] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
            // The index moves on before the analysis, so ring[write] is then the oldest sample and
            // (write + n) % kFftSize runs from oldest to newest.
            write = (write + 1) % kFftSize;
            if (++since < kAnalyserHop) continue;
            since = 0;
            done = true;
            float* in = FftPlan::alloc_floats(kFftSize);
            float* out = FftPlan::alloc_floats(2 * kFftBins);
            for (std::size_t n = 0; n < kFftSize; ++n)
                in[n] = ring[(write + n) % kFftSize] *
                        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (kFftSize - 1)));
            FftPlan::shared()->execute(in, out);
            std::array<double, kBands> power{};
            std::array<int, kBands> count{};
            // The count takes in the first and last bins, while the power sum below leaves them
            // out. Bands holding them are still divided by the full count, and this must match the
            // analyser for equal bits.
            for (std::size_t bin = 0; bin < kFftBins; ++bin) ++count[bands.band_of_bin(bin)];
            for (std::size_t bin = 1; bin < kFftBins - 1; ++bin) {
                const double re = out[2 * bin], im = out[2 * bin + 1];
                power[bands.band_of_bin(bin)] += re * re + im * im;
            }
            // Against full scale: a full-scale sine on a bin peaks at half the window's sum.
            double window_sum = 0.0;
            // Each window value is rounded to float before it is added, just as it is applied to
            // the samples. For 2048 points the sum is about 1023.5, so the full-scale magnitude is
            // about 511.75.
            for (std::size_t n = 0; n < kFftSize; ++n)
                window_sum += static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (kFftSize - 1)));
            const double full_scale = (window_sum / 2.0) * (window_sum / 2.0);
            for (std::size_t b = 0; b < kBands; ++b) {
                // A band without bins divides by 1 instead of 0, and the lower limit of 1e-20
                // (-200 dB) keeps log10 away from zero before the clamp.
                const double p = std::max(power[b] / static_cast<float>(std::max(count[b], 1)) / full_scale, 1e-20);
                const float db = std::clamp(static_cast<float>(10.0 * std::log10(p)), kSpectrumFloorDb, kSpectrumCeilDb);
                // Smoothing happens in dB, once per analysis: from -96 towards a steady 0 a level
                // goes to -62.4, then to -40.56.
                levels[b] += (db - levels[b]) * 0.35f;
            }
            FftPlan::free_floats(in);
            FftPlan::free_floats(out);
        }
        return done;
    }
};

TEST(Spectrum, BlockFeedMatchesTheSampleBySampleAnalysisToTheBit) {
    SpectrumAnalyser a(FftPlan::shared(), 44100.0f);
    PlainAnalyser plain;
    const auto noise = stereo_sine(3000.0, 0.4, 6000, 44100.0);
    std::size_t off = 0;
    int analyses = 0;
    // The lengths add up to the 6000 frames of the signal. They cover blocks that finish no
    // analysis (97, 1, 64), one (600, 511) and several (1400 finishes three, 2049 four).
    for (std::size_t len : {97u, 600u, 1u, 1400u, 511u, 2049u, 64u, 1278u}) {
        const Spectrum* got = a.feed(noise.data() + 2 * off, len);
        const bool done = plain.feed(a, noise.data() + 2 * off, len);
        off += len;
        ASSERT_EQ(got != nullptr, done) << off;
        if (!got) continue;
        ++analyses;
        EXPECT_EQ(std::memcmp(got->data(), plain.levels.data(), sizeof(float) * kBands), 0) << off;
    }
    EXPECT_GE(analyses, 5);  // blocks that finished at least one analysis
}

// Handed over and measured elsewhere, an analyser publishes what measuring in place gives, to the
// bit, through a reset and a rate change; hand-overs beyond the room are dropped, not queued.
TEST(Spectrum, HandedOverAnalysisPublishesWhatMeasuringInPlaceGives) {
    SpectrumAnalyser in_place(FftPlan::shared(), 48000.0f);
    SpectrumAnalyser handing(FftPlan::shared(), 48000.0f);
    SpectrumTapTable table;
    const AnalyserKey key{kAnalyserTrackFx, 2, 0};
    table.set_header(4, key);
    const auto tone = stereo_sine(2000.0, 0.3, 8000, 48000.0);
    // Feeds both analysers the same frames. The handing one is measured only in finish_handed,
    // which must report true exactly when the in-place feed finished an analysis. The post flag
    // picks which of the key's two spectra is written, hence read_alt or read.
    auto step = [&](std::size_t off, std::size_t len, bool post) {
        const Spectrum* expected = in_place.feed(tone.data() + 2 * off, len);
        handing.feed_handing(tone.data() + 2 * off, len, key, post, &table);
        EXPECT_EQ(handing.finish_handed(), expected != nullptr) << off;
        if (!expected) return;
        const Spectrum got = post ? table.read_alt(key) : table.read(key);
        EXPECT_EQ(std::memcmp(got.data(), expected->data(), sizeof(float) * kBands), 0) << off;
    };
    std::size_t off = 0;
    for (std::size_t len : {300u, 900u, 64u, 1500u}) step(off, len, false), off += len;
    // Both are reset at the same frame, part way through a hop (2764 frames is five hops and 204
    // frames).
    in_place.reset();
    handing.reset();
    for (std::size_t len : {700u, 700u}) step(off, len, true), off += len;
    in_place.set_rate(44100.0f);
    handing.set_rate(44100.0f);
    for (std::size_t len : {1100u, 513u}) step(off, len, false), off += len;
    EXPECT_EQ(handing.dropped_analyses(), 0u);

    // Nobody measures: the room fills, the rest is dropped, and what waited is still measured.
    const std::size_t hops = SpectrumAnalyser::kHandOverRoom + 3;
    // A block of one full hop completes exactly one analysis whatever remainder the earlier feeds
    // left, so three hand-overs beyond the room mean exactly three drops. A single finish_handed
    // then empties all that waited.
    for (std::size_t i = 0; i < hops; ++i) handing.feed_handing(tone.data(), kAnalyserHop, key, false, &table);
    EXPECT_TRUE(handing.handed_waiting());
    EXPECT_EQ(handing.dropped_analyses(), 3u);
    EXPECT_TRUE(handing.finish_handed());
    EXPECT_FALSE(handing.handed_waiting());
    EXPECT_FALSE(handing.finish_handed());
}

TEST(Spectrum, BandMapCoversEveryBandAndFollowsTheRate) {
    SpectrumAnalyser a(FftPlan::shared(), 48000.0f);
    EXPECT_EQ(a.band_of_bin(0), 0);
    EXPECT_EQ(a.band_of_bin(1024), 95);  // 24 kHz lies above the 20 kHz top
    SpectrumAnalyser low(FftPlan::shared(), 8000.0f);
    // 0.49 * 8000 = 3920 Hz is the top at 8 kHz: bin 1003 (3918 Hz) is just below the last band.
    EXPECT_EQ(low.band_of_bin(1024), 95);
    // At 8 kHz a bin is 3.9 Hz wide, so bin 500 is about 1953 Hz and lies well below the top.
    EXPECT_LT(low.band_of_bin(500), 95);
}

TEST(SpectrumTapTable, ReadsByKeyAndFloorsUnknownKeys) {
    SpectrumTapTable table;
    const AnalyserKey eq{kAnalyserTrackFx, 3, 1};
    const AnalyserKey master{kAnalyserMaster, 0, kMasterBusSlot};
    for (float v : table.read(eq)) EXPECT_EQ(v, -96.0f);
    table.set_header(2, eq);
    table.set_header(5, master);
    Spectrum pre;
    pre.fill(-10.0f);
    Spectrum post;
    post.fill(-20.0f);
    table.publish(eq, pre, false);
    table.publish(eq, post, true);
    EXPECT_EQ(table.read(eq)[0], -10.0f);
    EXPECT_EQ(table.read_alt(eq)[95], -20.0f);
    // The master key has a header but nothing published, and reads as the floor like an unknown
    // key.
    EXPECT_EQ(table.read(master)[0], -96.0f);
    // A 64-bit owner beyond the stored 32 bits never matches.
    EXPECT_EQ(table.read(AnalyserKey{kAnalyserTrackFx, 3 + (1ull << 32), 1})[0], -96.0f);
    // Overwriting the slot's header with a blank key makes the old key unknown again, so its
    // published levels can no longer be read.
    table.set_header(2, AnalyserKey{});
    EXPECT_EQ(table.read(eq)[0], -96.0f);
}

TEST(ScopeTap, ShortHistoryWrapAndNonFiniteValues) {
    ScopeTap tap;
    std::vector<float> block(200);
    for (std::size_t i = 0; i < 200; ++i) block[i] = static_cast<float>(i + 1);
    block[3] = std::numeric_limits<float>::quiet_NaN();
    tap.write(block.data(), 100);
    // The -1 fill shows that zeros found later were written by the read. With 100 frames of
    // history, 512 are still returned: the history comes first and zeros follow.
    std::vector<float> out(1024, -1.0f);
    ASSERT_EQ(tap.read_latest(out, 512), 512u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], 0.0f);  // the NaN
    EXPECT_EQ(out[199], 200.0f);
    EXPECT_EQ(out[200], 0.0f);  // never written
    EXPECT_EQ(out[1023], 0.0f);

    // After wrapping, the newest frames come out in time order.
    std::vector<float> frame(2);
    for (int i = 0; i < 5000; ++i) {
        frame[0] = static_cast<float>(i);
        frame[1] = static_cast<float>(-i);
        tap.write(frame.data(), 1);
    }
    std::vector<float> last(8);
    ASSERT_EQ(tap.read_latest(last, 4), 4u);
    EXPECT_EQ(last[0], 4996.0f);
    EXPECT_EQ(last[6], 4999.0f);
    EXPECT_EQ(last[7], -4999.0f);
    // The output slice bounds the count.
    std::vector<float> small(6);
    // Six floats hold three stereo frames.
    EXPECT_EQ(tap.read_latest(small, 512), 3u);
}

TEST(DelayLine, DelaysExactlyAndHoldsUnderOneSecond) {
    DelayLine line(48000);
    std::vector<float> impulse(2 * 256, 0.0f);
    impulse[0] = 1.0f;
    impulse[1] = -1.0f;
    line.process(impulse.data(), 256, 64);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(impulse[2 * i], i == 64 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(impulse[2 * i + 1], i == 64 ? -1.0f : 0.0f) << i;
    }
    // A delay beyond the line is held to capacity - 1 frames.
    DelayLine small(100);
    std::vector<float> ramp(2 * 300, 0.0f);
    ramp[0] = 1.0f;
    // With 100 frames of capacity the delay of 5000 becomes 99, so the impulse comes out at frame
    // 99.
    small.process(ramp.data(), 300, 5000);
    EXPECT_EQ(ramp[2 * 99], 1.0f);
    // An empty line (rate 0) passes audio through.
    DelayLine none(0);
    float x[2] = {0.3f, 0.4f};
    none.process(x, 1, 10);
    EXPECT_EQ(x[0], 0.3f);
}

TEST(Capture, AppendsWithinTheReservationAndSkipsAHeldLock) {
    std::mutex lock;
    std::vector<float> samples;
    samples.reserve(2 * 1000);
    const float* data_before = samples.data();
    const std::vector<float> block(2 * 256, 0.25f);
    // 1000 frames of room take three whole blocks and 232 frames of the fourth. Later calls add
    // nothing but still answer appended.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(capture_track_block(lock, samples, block.data(), 256), CaptureResult::appended);
    EXPECT_EQ(samples.size(), 2000u);
    EXPECT_EQ(samples.capacity(), 2000u);
    EXPECT_EQ(samples.data(), data_before);  // never reallocated

    std::unique_lock held(lock);
    // The call needs its own thread, since trying a std::mutex its own thread already holds is
    // undefined. If it waited for the lock instead of returning busy, the join would never end.
    std::thread audio([&] { EXPECT_EQ(capture_track_block(lock, samples, block.data(), 256), CaptureResult::busy); });
    audio.join();
}

TEST(Capture, ExportTakesOnlyTheRange) {
    std::mutex lock;
    std::vector<float> samples;
    samples.reserve(2 * 1000);
    std::vector<float> block(2 * 100);
    // Each sample's value is its absolute frame position, so the captured data shows which frames
    // were taken.
    for (std::size_t i = 0; i < 100; ++i) block[2 * i] = block[2 * i + 1] = static_cast<float>(1000 + i);
    // Block [1000, 1100), range [1050, 1200): frames 50..99.
    capture_export_block(lock, samples, block.data(), 100, 1000, CaptureRange{1050, 1200});
    ASSERT_EQ(samples.size(), 100u);
    EXPECT_EQ(samples.front(), 1050.0f);
    // A block entirely outside the range adds nothing.
    capture_export_block(lock, samples, block.data(), 100, 5000, CaptureRange{1050, 1200});
    EXPECT_EQ(samples.size(), 100u);
    // Without a range the whole block, limited by the free room.
    std::vector<float> tight;
    // Room for 61 floats is 30 frames and a half. Only whole frames are appended, so left and
    // right never get out of step.
    tight.reserve(2 * 30 + 1);
    capture_export_block(lock, tight, block.data(), 100, 0, std::nullopt);
    EXPECT_EQ(tight.size(), 60u);
}

}  // namespace
}  // namespace plix::mixbus
