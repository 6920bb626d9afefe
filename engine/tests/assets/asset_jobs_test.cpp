/*
 * Runs stretch and pitch jobs synchronously on short sine waves and checks both the returned reply
 * and what landed in the shared pool. Each test starts from a fixture pool holding one source
 * asset, passes a job to run_asset_job, then loads the pool again to look up the new asset by the
 * id in the reply. Lengths, measured frequency, names and cache keys are compared with values
 * worked out from the source. Failing jobs must leave the pool's asset count unchanged.
 */
#include "assets/asset_jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::assets {
namespace {

// Samples are interleaved, so frame i fills slots 2i and 2i+1 with the same value, and the vector
// holds twice as many floats as frames.
std::vector<float> stereo_sine(double hz, uint32_t rate, size_t frames) {
    std::vector<float> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = 0.5f * std::sin(2 * M_PI * hz * i / rate);
    return s;
}

// Frequency estimate from the rising zero crossings of the left channel, away from the edges.
double frequency(const std::vector<float>& s, uint32_t rate) {
    // Only the middle half is scanned, because the ends of a processed sound may hold fades or
    // partial waves that would skew the count.
    const size_t frames = s.size() / 2, from = frames / 4, to = frames * 3 / 4;
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    // N crossings enclose N-1 whole periods: 101 crossings spread over 10909 frames at 48000 Hz
    // give 100 * 48000 / 10909, about 440 Hz. Fewer than two crossings enclose no period, so the
    // result is 0, which also avoids dividing by zero.
    return count < 2 ? 0.0 : (count - 1) * static_cast<double>(rate) / (last - first);
}

class AssetJobs : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = pool_.update([](AudioPool& p) {
            return p.insert_stereo_asset(stereo_sine(440, 48000, 24000), "loop.wav", 48000);
        });
    }
    SharedAudioPool pool_;
    AssetStretcher stretcher_{48000};
    uint32_t source_ = 0;
};

TEST_F(AssetJobs, StretchMakesALongerAssetAndTheCacheAnswersTheSameThousandth) {
    AssetJob job{AssetJobKind::stretch, false, 1.2345f, 3, 7, source_};
    auto r = run_asset_job(job, pool_, stretcher_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(r->track, 3u);
    EXPECT_EQ(r->clip, 7u);
    EXPECT_FLOAT_EQ(r->value, 1.2345f);
    auto pool = pool_.load();
    const AudioAsset* a = pool->find(r->asset_id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "loop.wav [Stretched 1.23x]");
    EXPECT_EQ(a->sample_rate, 48000u);
    // 24000 * 1.2345 is 29628 frames, with a tolerance of 480.
    EXPECT_NEAR(static_cast<double>(a->frames), 24000 * 1.2345, 24000 * 0.02);
    EXPECT_NEAR(frequency(*a->samples, 48000), 440.0, 5.0);  // stretching keeps the pitch
    EXPECT_EQ(pool->stretch_cache.at(StretchKey{source_, 1234}), r->asset_id);

    // 1.2341 differs from 1.2345 but shares the cache key 1234, so the same asset id must come
    // back and the pool stays at two assets, the source and one stretch.
    job.value = 1.2341f;
    auto again = run_asset_job(job, pool_, stretcher_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->asset_id, r->asset_id);
    EXPECT_EQ(pool_.load()->assets.size(), 2u);
}

TEST_F(AssetJobs, PitchDownAnOctaveHalvesTheFrequencyAndKeepsTheLength) {
    // Both passes share one pool and the pitch key has no variant in it, yet the reply must still
    // carry the variant of its own job.
    for (bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        auto r = run_asset_job(AssetJob{AssetJobKind::pitch, variant, -12.0f, 0, 0, source_}, pool_, stretcher_);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->variant, variant);
        auto pool = pool_.load();
        const AudioAsset* a = pool->find(r->asset_id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->name, "loop.wav [Pitched -12.00st]");
        EXPECT_NEAR(static_cast<double>(a->frames), 24000.0, 240.0);
        EXPECT_NEAR(frequency(*a->samples, 48000), 220.0, 5.0);
        // The key counts hundredths of a semitone, so -12.00 becomes -1200.
        EXPECT_EQ(pool->pitch_cache.at(PitchKey{source_, -1200}), r->asset_id);
    }
}

TEST_F(AssetJobs, FailuresPublishNothing) {
    const auto before = pool_.load();
    struct Case {
        AssetJob job;
        const char* error;
    } cases[] = {
        {{AssetJobKind::pitch, false, 80.0f, 0, 0, source_}, "out of range"},
        {{AssetJobKind::pitch, false, -80.0f, 0, 0, source_}, "out of range"},
        {{AssetJobKind::stretch, false, 2.0f, 0, 0, 999}, "Asset not found"},
        {{AssetJobKind::stretch, false, 0.0f, 0, 0, source_}, "out of range"},
    };
    for (const auto& c : cases) {
        auto r = run_asset_job(c.job, pool_, stretcher_);
        ASSERT_FALSE(r.ok());
        // The expected text only has to occur somewhere in the error message.
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
    const uint32_t bad = pool_.update([](AudioPool& p) {
        auto s = stereo_sine(440, 48000, 1000);
        // One NaN sample among 2000 must be enough to make the job fail.
        s[10] = NAN;
        return p.insert_stereo_asset(std::move(s), "nan", 48000);
    });
    EXPECT_FALSE(run_asset_job(AssetJob{AssetJobKind::pitch, false, 2.0f, 0, 0, bad}, pool_, stretcher_).ok());
    // The two assets are the fixture's source and the NaN one inserted above, so no job added its
    // own.
    EXPECT_EQ(pool_.load()->assets.size(), 2u);
    EXPECT_TRUE(pool_.load()->pitch_cache.empty());
}

TEST_F(AssetJobs, SourceAtAnotherRateKeepsItsRate) {
    const uint32_t src = pool_.update([](AudioPool& p) {
        return p.insert_stereo_asset(stereo_sine(441, 44100, 22050), "cd", 44100);
    });
    // The stretcher was built for 48000 Hz while this source is at 44100. Half of 22050 frames is
    // 11025, and the duration must be computed with the asset's own rate, about 0.25 s.
    auto r = run_asset_job(AssetJob{AssetJobKind::stretch, false, 0.5f, 0, 0, src}, pool_, stretcher_);
    ASSERT_TRUE(r.ok()) << r.error();
    const AudioAsset* a = pool_.load()->find(r->asset_id);
    EXPECT_EQ(a->sample_rate, 44100u);
    EXPECT_NEAR(static_cast<double>(a->frames), 11025.0, 300.0);
    EXPECT_NEAR(a->duration, a->frames / 44100.0, 1e-9);
}

}  // namespace
}  // namespace plix::assets
