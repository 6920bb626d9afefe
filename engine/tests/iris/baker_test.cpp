// The table baker on small pictures whose tables can be worked out by hand, and its threads'
// queue discipline: a burst of jobs bakes once, and a full result queue holds the baker back.
#include "synths/iris/baker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plix::synths::iris {
namespace {

using namespace std::chrono_literals;

// A picture whose pixel (x, y) is `colour(x, y)` as {r, g, b}.
template <class F>
ImagePtr picture(uint32_t w, uint32_t h, F colour) {
    auto img = std::make_shared<IrisImage>();
    img->width = w;
    img->height = h;
    img->pixels.resize(size_t{4} * w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::array<uint8_t, 3> c = colour(x, y);
            // Four bytes a pixel, row after row with y = 0 first. The index is widened to size_t
            // before it is multiplied.
            uint8_t* p = &img->pixels[(size_t{y} * w + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return img;
}

IrisBakeJob job(ImagePtr img, BakeSettings s = {}) { return {s, std::move(img)}; }

TEST(IrisBaker, EmptyAndOnePixelPictures) {
    // With no picture there is still one frame, and a picture of zero width still has an amplitude
    // to read, which is silent. Readers can therefore use frame 0 without asking first.
    EXPECT_EQ(bake_tables(job(nullptr)).n_frames, 1u);
    EXPECT_EQ(bake_tables(job(picture(0, 5, [](auto, auto) { return std::array<uint8_t, 3>{}; }))).amps[0], 0.0f);

    BakeSettings s;
    s.amplitude_gamma = 2.0f;
    s.green_tilt_amount = 1.0f;
    s.blue_width_amount = 1.0f;
    // With the base at 0 and the amount at 1, the pan rests on blue alone, and a blue of 0 lands
    // at the far end, -1.
    s.blue_width_base = 0.0f;
    const IrisTables t = bake_tables(job(picture(1, 1, [](auto, auto) { return std::array<uint8_t, 3>{204, 255, 0}; }), s));
    ASSERT_EQ(t.n_frames, 1u);
    ASSERT_EQ(t.n_partials, 96u);
    for (size_t k = 0; k < 96; ++k) {
        EXPECT_NEAR(t.amps[k], 0.64f, 1e-6f);  // (204 / 255)^2
        EXPECT_EQ(t.pans[k], -1.0f);
    }
    EXPECT_FLOAT_EQ(t.tilt[0], 1.0f);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(t.height, 1u);
}

TEST(IrisBaker, WidePicturesAverageColumnBands) {
    // Red rises with the column, so each frame's amplitude is the mean over its own span.
    const uint32_t W = 5000;
    BakeSettings s;
    // Without this the darkest bands could be gated to zero and miss the plain mean.
    s.noise_floor = 0.0f;
    const IrisTables t = bake_tables(job(picture(W, 1, [](uint32_t x, auto) { return std::array<uint8_t, 3>{uint8_t(x % 251), 0, 0}; }), s));
    ASSERT_EQ(t.n_frames, 2048u);
    for (size_t c : {0u, 1u, 7u, 1000u, 2047u}) {
        SCOPED_TRACE(c);
        // A band starts at its edge rounded down and ends at the next edge rounded up, so
        // neighbours may share a column. For c = 1 the edges are 2.44 and 4.88, which gives
        // columns 2 to 4 and a mean of 3; band 0 takes columns 0 to 2.
        const size_t x0 = c * W / 2048, x1 = std::min<size_t>((c + 1) * W / 2048 + ((c + 1) * W % 2048 != 0), W);
        double sum = 0.0;
        for (size_t x = x0; x < x1; ++x) sum += x % 251;
        EXPECT_NEAR(t.amps[c * t.n_partials], sum / (x1 - x0) / 255.0, 1e-5);
    }
}

TEST(IrisBaker, ShortPicturesShareRowsAmongPartials) {
    // Ten rows, brighter towards the top; partial 0 reads the bottom row, the last the top row.
    const IrisTables t = bake_tables(job(picture(1, 10, [](auto, uint32_t y) { return std::array<uint8_t, 3>{uint8_t(255 - 20 * y), 0, 0}; })));
    ASSERT_EQ(t.n_partials, 96u);
    // The bottom row is y = 9, so its red is 255 - 180 = 75.
    EXPECT_NEAR(t.amps[0], 75.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(t.amps[95], 1.0f, 1e-6f);
    for (size_t k = 1; k < 96; ++k) EXPECT_GE(t.amps[k], t.amps[k - 1]);
    // The amplitudes never fall, as just checked, so counting the steps between neighbours counts
    // the distinct values. Ten or more means no row was lost; fewer than 96 means partials share
    // rows.
    size_t distinct = 1;
    for (size_t k = 1; k < 96; ++k) distinct += t.amps[k] != t.amps[k - 1];
    EXPECT_GE(distinct, 10u);
    EXPECT_LT(distinct, 96u);
}

TEST(IrisBaker, PartialFrequencies) {
    // Two columns give two frames, which lets the linear case compare the same partial across
    // frames.
    const ImagePtr grey = picture(2, 2, [](auto, auto) { return std::array<uint8_t, 3>{128, 128, 128}; });
    {
        SCOPED_TRACE("partial counts");
        BakeSettings s;
        // The partial count is held to the range 1 to 256: 0 becomes 1 and 300 becomes 256.
        s.partial_count = 0;
        EXPECT_EQ(bake_tables(job(grey, s)).n_partials, 1u);
        s.partial_count = 300;
        EXPECT_EQ(bake_tables(job(grey, s)).n_partials, 256u);
    }
    {
        SCOPED_TRACE("linear");
        BakeSettings s;
        s.y_mapping_mode = model::IrisYMapping::Linear;
        const auto t = bake_tables(job(grey, s));
        // A partial sits in the middle of its slot, not at its edge. The range is 8000 - 55 = 7945
        // Hz, so partial 0 lies half a slot up, at about 96.4 Hz.
        EXPECT_NEAR(t.freqs[0], 55.0f + 0.5f / 96.0f * 7945.0f, 1e-3f);
        EXPECT_EQ(t.freqs[96 + 5], t.freqs[5]);  // the same in every frame
    }
    {
        SCOPED_TRACE("fmax at or below fmin");
        BakeSettings s;
        s.freq_min_hz = 500.0f;
        s.freq_max_hz = 100.0f;
        const auto t = bake_tables(job(grey, s));
        for (size_t k = 0; k < t.n_partials; ++k) {
            // An upside-down range collapses to just above the minimum instead of running down to
            // 100 Hz.
            EXPECT_GE(t.freqs[k], 500.0f);
            EXPECT_LE(t.freqs[k], 501.0f);
        }
    }
    {
        SCOPED_TRACE("chromatic snapping");
        BakeSettings s;
        s.y_mapping_mode = model::IrisYMapping::HarmonicSnap;
        s.scale_index = 23;
        const auto t = bake_tables(job(grey, s));
        for (size_t k = 0; k < t.n_partials; ++k) {
            // The frequency before snapping, spaced evenly in pitch rather than in hertz. With all
            // twelve pitch classes allowed, the nearest note is at most half a semitone away.
            const float f0 = 55.0f * std::pow(8000.0f / 55.0f, (k + 0.5f) / 96.0f);
            const float note = 12.0f * std::log2(t.freqs[k] / 440.0f) + 69.0f;
            EXPECT_NEAR(note, std::round(note), 1e-3f);
            EXPECT_LE(std::fabs(note - (12.0f * std::log2(f0 / 440.0f) + 69.0f)), 0.5f + 1e-3f);
        }
    }
    {
        SCOPED_TRACE("pentatonic: C sharp goes up to D");
        BakeSettings s;
        s.y_mapping_mode = model::IrisYMapping::HarmonicSnap;
        s.scale_index = 10;
        s.partial_count = 1;
        // Eight semitones below A at 440 Hz, about 277.18 Hz. The range around it is even in
        // ratio, so the single partial, halfway up in pitch, falls exactly on it. The expected D
        // is one semitone higher, about 293.66 Hz.
        const float cs4 = 440.0f * std::exp2(-8.0f / 12.0f);
        s.freq_min_hz = cs4 / 1.001f;
        s.freq_max_hz = cs4 * 1.001f;
        EXPECT_NEAR(bake_tables(job(grey, s)).freqs[0], 440.0f * std::exp2(-7.0f / 12.0f), 1e-2f);
        s.scale_index = 200;  // beyond the list: all twelve pitch classes
        EXPECT_NEAR(bake_tables(job(grey, s)).freqs[0], cs4, 1e-2f);
    }
}

TEST(IrisBaker, NoiseFloorGatesWithoutSubtracting) {
    BakeSettings s;
    s.noise_floor = 0.5f;
    s.partial_count = 1;
    // 125 / 255 is 0.490, just under the floor, so the amplitude becomes zero.
    EXPECT_EQ(bake_tables(job(picture(1, 1, [](auto, auto) { return std::array<uint8_t, 3>{125, 0, 0}; }), s)).amps[0], 0.0f);
    // The rows are 127 and 128, whose mean is 127.5 / 255 = 0.5, exactly the floor. The result
    // stays 0.5: the gate acts on the mean, since gating each row would drop the 127, and a value
    // at the floor passes whole.
    const auto half = picture(1, 2, [](auto, uint32_t y) { return std::array<uint8_t, 3>{uint8_t(127 + y), 0, 0}; });
    EXPECT_FLOAT_EQ(bake_tables(job(half, s)).amps[0], 0.5f);
}

// A bake function the test can hold: it records the jobs it bakes and waits at a gate.
struct GatedBake {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<float> baked;  // each job's freq_min_hz

    // The job is recorded before the wait, so a test can tell that the baker holds it. Waiting
    // gives up the mutex, which lets count and wait_for run meanwhile. One condition variable
    // serves both the recorded jobs and the gate, hence notify_all.
    IrisTables operator()(const IrisBakeJob& j) {
        std::unique_lock lock(m);
        baked.push_back(j.settings.freq_min_hz);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        return IrisTables::empty();
    }
    size_t count() {
        std::lock_guard lock(m);
        return baked.size();
    }
    // Gives up after five seconds without failing the test, so the checks that follow have to
    // notice a missing job.
    void wait_for(size_t n) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 5s, [&] { return baked.size() >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

IrisBakeJob numbered(float n) {
    BakeSettings s;
    s.freq_min_hz = n;
    return {s, nullptr};
}

TEST(IrisBaker, QueuedJobsBakeOnlyTheNewest) {
    auto gate = std::make_shared<GatedBake>();
    BakerEnds ends = start_baker([gate](const IrisBakeJob& j) { return (*gate)(j); });
    // try_send returns nothing on success and the failure otherwise, so false means that the job
    // was accepted.
    ASSERT_FALSE(ends.bake.try_send(numbered(1)));
    // Without this wait job 1 could still be queued when the next ones arrive, and it would be
    // skipped or fill a place.
    gate->wait_for(1);  // the baker holds job 1
    ASSERT_FALSE(ends.bake.try_send(numbered(2)));
    ASSERT_FALSE(ends.bake.try_send(numbered(3)));
    const auto third = ends.bake.try_send(numbered(4));
    ASSERT_TRUE(third);  // two jobs wait: the queue is full
    EXPECT_EQ(third->error, rt::SendError::full);
    gate->release();
    ASSERT_TRUE(ends.results.recv_timeout(5s));
    ASSERT_TRUE(ends.results.recv_timeout(5s));
    // Leaves time for an unwanted third bake to show. Job 2 gave way to job 3, and job 4 was never
    // accepted, so only 1 and 3 may be recorded.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate->baked, (std::vector<float>{1, 3}));
    ends.stop();
}

TEST(IrisBaker, FullResultQueueHoldsTheFifthResult) {
    auto gate = std::make_shared<GatedBake>();
    // Open from the start, so only the result queue can hold the baker back.
    gate->open = true;
    BakerEnds ends = start_baker([gate](const IrisBakeJob& j) { return (*gate)(j); });
    for (int n = 1; n <= 5; ++n) {
        ASSERT_FALSE(ends.bake.try_send(numbered(static_cast<float>(n))));
        // Each job is taken before the next is sent; otherwise waiting jobs would collapse into
        // the newest and fewer than five would be baked.
        gate->wait_for(static_cast<size_t>(n));
    }
    // The fifth set waits for room, so the baker takes no further job.
    ASSERT_FALSE(ends.bake.try_send(numbered(6)));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gate->count(), 5u);
    // Taking the first result makes room for the fifth, which frees the baker to take job 6, so
    // six results arrive in all.
    for (int n = 0; n < 6; ++n) EXPECT_TRUE(ends.results.recv_timeout(5s)) << n;
    EXPECT_EQ(gate->count(), 6u);
    ends.stop();
}

TEST(IrisBaker, StoppingJoinsBothThreadsEvenWithAResultUndelivered) {
    // Repeated because each round may catch the threads at another point of their work.
    for (int round = 0; round < 20; ++round) {
        BakerEnds ends = start_baker();
        // Nobody receives the results, and a full queue may refuse some jobs, so the return value
        // is dropped.
        for (int n = 0; n < 6; ++n) (void)ends.bake.try_send(job(picture(64, 64, [](auto, auto) { return std::array<uint8_t, 3>{9, 9, 9}; })));
        (void)ends.retire.try_send(Retired{std::make_shared<const IrisTables>(IrisTables::empty()), nullptr});
        ends.stop();
        // stop must leave both thread holders empty, also when the baker has a result that it
        // could not deliver.
        EXPECT_FALSE(ends.baker.has_value());
        EXPECT_FALSE(ends.collector.has_value());
    }
}

}  // namespace
}  // namespace plix::synths::iris
