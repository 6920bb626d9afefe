// The waveform peak pyramid: its levels, the level chosen for a zoom, the gain that fills the
// height, the unpaired last value, and the build off the interface thread.

#include "../ui/headless_ui.hpp"

#include "view_state/waveform_peaks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace plix::arrangement {
namespace {

// Feeds synthetic interleaved stereo samples to the peak builders and checks the block values, the
// gain, the drawn triangles and the cache. The builders are called directly with samples whose
// extremes are known, and the drawing tests read the result back from the headless UI's triangle
// list. The cache tests follow a fixed order: a request that returns null, a wait until the cache
// is idle, then the same request again for the entry. An amplitude of 0 makes the generator a
// source of silence into which a test can set single spikes.
std::vector<float> tone(std::size_t frames, float amplitude) {
    std::vector<float> v(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) v[2 * f] = v[2 * f + 1] = amplitude * std::sin(static_cast<float>(f) * 0.05f);
    return v;
}

TEST(ArrangementPeaks, TwelveLevelsFrom64To131072FramesPerBlock) {
    const auto peaks = view_state::build_waveform_peaks(tone(10000, 0.5f));
    // Each level doubles the block of the one before: 64 x 2^11 = 131072.
    ASSERT_EQ(peaks.levels.size(), 12u);
    EXPECT_EQ(peaks.levels.front().block_size, 64u);
    EXPECT_EQ(peaks.levels.back().block_size, 131072u);
    // 10000 / 64 is 156.25, so the rounding up gives 157 blocks.
    EXPECT_EQ(peaks.levels.front().blocks.size(), (10000u + 63) / 64) << "the last block is shorter";
    EXPECT_EQ(peaks.levels.back().blocks.size(), 1u);
}

TEST(ArrangementPeaks, TheLevelIsTheCoarsestNotWiderThanAPoint) {
    const auto peaks = view_state::build_waveform_peaks(tone(1000, 0.5f));
    struct Case {
        std::uint64_t frames_per_point, block;
    };
    // Below 64 frames per point no level is fine enough and the finest one is used; far above the
    // range the coarsest one is. Between them a level holds until the next doubling, so 255 still
    // gives 128.
    for (const Case c : {Case{1, 64}, Case{63, 64}, Case{128, 128}, Case{129, 128}, Case{255, 128}, Case{256, 256},
                         Case{1u << 30, 131072}})
        EXPECT_EQ(view_state::level_for(peaks, c.frames_per_point).block_size, c.block) << c.frames_per_point;
}

TEST(ArrangementPeaks, SilenceKeepsGainOneAndAQuietAssetIsScaledToFill) {
    const auto silent = view_state::build_waveform_peaks(std::vector<float>(4000, 0.0f));
    // Silence reports a small floor instead of 0. Dividing by that floor would give a gain of
    // 10000, hence the separate check that the gain stays 1.
    EXPECT_FLOAT_EQ(silent.levels[0].peak_l, 0.0001f);
    EXPECT_FLOAT_EQ(view_state::level_gain(silent.levels[0]), 1.0f);
    auto quiet = tone(4000, 0.0f);
    // Only the left channel gets a value. The gain follows it, 1 / 0.01 = 100, although the right
    // channel is silent.
    quiet[2 * 1000] = 0.01f;
    const auto q = view_state::build_waveform_peaks(quiet);
    EXPECT_FLOAT_EQ(view_state::level_gain(q.levels[0]), 100.0f);
}

TEST(ArrangementPeaks, TheUnpairedLastValueIsNeverRead) {
    // 201 values are 100 whole frames and one left over. The frames fill blocks of 64 and 36;
    // reading the leftover as a left sample would raise the peak to 50.
    std::vector<float> v(2 * 100 + 1, 0.1f);
    v.back() = 50.0f;
    const auto level = view_state::stereo_peaks(v, 64);
    EXPECT_EQ(level.blocks.size(), 2u);
    EXPECT_FLOAT_EQ(level.peak_l, 0.1f);
    EXPECT_FLOAT_EQ(level.peak_r, 0.1f);
}

TEST(ArrangementPeaks, LargeBlocksReadEveryHundredthOfTheirFrames) {
    std::vector<float> v(2 * 1000, 0.0f);
    v[2 * 5] = 0.9f;   // between the frames read
    v[2 * 10] = 0.3f;  // on one
    // A block of 1000 frames is read in steps of 10, so frame 10 counts and frame 5 is passed
    // over. A short spike can therefore be missing from a coarse level.
    const auto level = view_state::stereo_peaks(v, 1000);
    EXPECT_FLOAT_EQ(level.blocks[0].max_l, 0.3f);
}

TEST(ArrangementPeaks, AQuietAssetFillsTheHeightWhenDrawn) {
    ui::test::HeadlessUi ui;
    auto quiet = tone(64 * 200, 0.0f);
    // One spike on the first frame of each 64-frame block gives every column the same height at 64
    // frames per point.
    for (std::size_t f = 0; f < 64 * 200; f += 64) quiet[2 * f] = quiet[2 * f + 1] = 0.01f;
    const auto peaks = view_state::build_waveform_peaks(quiet);
    ui.frame([&] {
        view_state::draw_waveform(ImGui::GetForegroundDrawList(), peaks, ImVec2(10, 100), ImVec2(110, 204), 0, 64, IM_COL32(200, 200, 200, 255));
    });
    // Y grows downwards, so the smallest y is the highest point. The box from 100 to 204 has its
    // centre at 152, and half of 104 - 4 is 50, which puts the top near 102.
    float top = 1e9f;
    for (const auto& t : ui.triangles()) top = std::min({top, t.a.y, t.b.y, t.c.y});
    EXPECT_NEAR(top, 152 - 50, 0.6f) << "the loudest value reaches the height less 4 points";
}

TEST(ArrangementPeaks, TheCacheBuildsOffTheInterfaceThreadAndAnswersAtOnce) {
    view_state::PeakCache cache;
    auto samples = std::make_shared<const std::vector<float>>(tone(48000 * 20, 0.5f));
    EXPECT_EQ(cache.find_or_request(7, samples), nullptr) << "not ready: the frame goes on without it";
    EXPECT_EQ(cache.find_or_request(7, samples), nullptr);
    // The entry is asked for again after the wait, because the earlier calls returned null and
    // left nothing to hold on to.
    cache.wait_until_idle();
    const view_state::WaveformPeaks* p = cache.find_or_request(7, samples);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->levels.size(), 12u);
    EXPECT_EQ(cache.building(), 0u);
}

// The one-channel peaks join both channels block by block; their peak is the louder channel's.
TEST(ArrangementPeaks, MonoPeaksAreTheMeanOfBothChannels) {
    const std::vector<float> v = {0.2f, -0.6f, -0.4f, 0.8f, 0.1f, 0.1f, 0.5f, 0.3f, 0.7f};  // the ninth is unpaired
    const auto mono = view_state::mono_peaks(v, 2);
    ASSERT_EQ(mono.blocks.size(), 2u);
    // The mean is taken of the two channels' extremes, not frame by frame: -0.4 and -0.6 give
    // -0.5. Averaging the frames first would give -0.2 and 0.2 and hide most of the swing.
    EXPECT_FLOAT_EQ(mono.blocks[0].min, (-0.4f + -0.6f) / 2);
    EXPECT_FLOAT_EQ(mono.blocks[0].max, (0.2f + 0.8f) / 2);
    EXPECT_FLOAT_EQ(mono.blocks[1].min, (0.1f + 0.1f) / 2);
    EXPECT_FLOAT_EQ(mono.blocks[1].max, (0.5f + 0.3f) / 2);
    EXPECT_FLOAT_EQ(mono.peak, 0.8f);
    const auto none = view_state::mono_peaks({}, 64);
    EXPECT_TRUE(none.blocks.empty());
    EXPECT_FLOAT_EQ(none.peak, 0.0001f);
}

// An entry without levels draws its zoom peaks, one per column, with the colour unchanged, and
// only at the zoom they were computed for.
TEST(ArrangementPeaks, WithoutLevelsTheZoomPeaksAreDrawn) {
    ui::test::HeadlessUi ui;
    view_state::WaveformPeaks entry;
    const auto mono = view_state::mono_peaks(tone(100 * 10, 0.5f), 100);
    entry.zoom_peaks = mono.blocks;
    entry.zoom_block_size = 100;
    entry.zoom_peak = mono.peak;
    const ImU32 colour = IM_COL32(200, 100, 50, 255);
    const struct {
        const char* what;
        std::uint64_t start, frames_per_point;
        std::size_t columns;
    } rows[] = {{"from the start", 0, 100, 10}, {"from the fourth block", 350, 100, 7},
                {"beyond the end", 1000, 100, 0}, {"another zoom", 0, 50, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ui.frame([&] {
            view_state::draw_waveform(ImGui::GetForegroundDrawList(), entry, ImVec2(10, 100), ImVec2(60, 204), r.start,
                                      r.frames_per_point, colour);
        });
        // A column may consist of several triangles. The middle of each triangle's x range,
        // rounded down, is the same for all of a column's triangles, so the set counts columns.
        std::set<int> xs;
        for (const auto& t : ui.triangles())
            if (t.colour == colour)
                xs.insert(static_cast<int>(std::floor((std::min({t.a.x, t.b.x, t.c.x}) + std::max({t.a.x, t.b.x, t.c.x})) / 2)));
        EXPECT_EQ(xs.size(), r.columns);
    }
}

TEST(ArrangementPeaks, TheCacheKeepsZoomPeaksOfTheCurrentZoom) {
    view_state::PeakCache cache;
    auto samples = std::make_shared<const std::vector<float>>(tone(48000, 0.5f));
    EXPECT_EQ(cache.find_or_request(9, samples, 300), nullptr);
    cache.wait_until_idle();
    const view_state::WaveformPeaks* p = cache.find_or_request(9, samples, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->levels.size(), 12u);
    EXPECT_EQ(p->zoom_block_size, 300u);
    // 48000 frames / 300 = 160 blocks, a size that no level has.
    EXPECT_EQ(p->zoom_peaks.size(), 160u);
    // A new zoom computes only the zoom peaks anew; the levels stay as they were.
    const auto* first_level = p->levels.front().blocks.data();
    (void)cache.find_or_request(9, samples, 1000);
    cache.wait_until_idle();
    p = cache.find_or_request(9, samples, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->zoom_block_size, 1000u);
    EXPECT_EQ(p->zoom_peaks.size(), 48u);
    // Comparing the storage address, not the values, also catches a rebuild that produces equal
    // levels.
    EXPECT_EQ(p->levels.front().blocks.data(), first_level);
    EXPECT_EQ(cache.building(), 0u);
}

}  // namespace
}  // namespace plix::arrangement
