// Panned master sum, reference player and frozen-track playback on rendered blocks.
#include "mixbus/finite_guard.hpp"
#include "mixbus/master_section.hpp"
#include "mixbus/pan_law.hpp"
#include "mixbus/signal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace plix::mixbus {
namespace {

// Runs the mixer's block functions on short interleaved stereo buffers, left and right
// alternating, and checks them in two ways. The fast kernels are compared bit for bit with plain
// loops written out in the tests, or with the one-track functions those loops have confirmed.
// awkward_block supplies repeatable data with NaN, infinity and negative zero mixed in, and
// same_bits compares the memory. Panning, reference playback and frozen playback are also checked
// against small examples worked out by hand.
TEST(SumPanned, CentreIsMinus3DbAndMetersMeasureTheContribution) {
    std::vector<float> track(2 * 64, 1.0f);
    std::vector<float> master(2 * 64, 0.0f);
    const auto lv = sum_panned(master.data(), track.data(), 64, 1.0f, 0.0f, nullptr, 0);
    // At the centre each side gets a gain of 0.7071, which is -3.01 dB. The track is constant, so
    // peak and RMS both equal that same value.
    EXPECT_NEAR(20.0 * std::log10(master[0]), -3.0103, 0.001);
    EXPECT_NEAR(20.0 * std::log10(master[1]), -3.0103, 0.001);
    EXPECT_NEAR(lv.peak_left, master[0], 1e-6);
    EXPECT_NEAR(lv.rms_right, master[1], 1e-6);
    // A pan curve moves the image frame by frame; frames past it use the constant pan.
    std::vector<float> curve{-1.0f, 1.0f};
    std::vector<float> out(2 * 64, 0.0f);
    sum_panned(out.data(), track.data(), 64, 1.0f, 0.0f, curve.data(), curve.size());
    // Frame 0 is hard left and frame 1 hard right. out[4] belongs to frame 2, the first one past
    // the two-entry curve, and so matches the centred sum above.
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    EXPECT_NEAR(out[3], 1.0f, 1e-6);
    EXPECT_NEAR(out[4], master[0], 1e-6);
}

// The block loops work several values at a time; what they produce must be what the plain
// frame-by-frame loops produce, to the bit, NaN and infinity included.
std::vector<float> awkward_block(std::size_t frames, unsigned seed) {
    // Seeded by the caller, so the same arguments give the same block again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.5f, 1.5f);
    std::vector<float> v(2 * frames);
    for (auto& x : v) x = d(rng);
    // From six frames on, the fixed places 3, 6 and 9 exist and stay clear of the last value. The
    // NaN at the very end lands in the leftover part of a vector loop whenever the length is odd.
    // Shorter blocks stay finite.
    if (frames > 5) {
        v[3] = std::numeric_limits<float>::quiet_NaN();
        v[6] = std::numeric_limits<float>::infinity();
        v[9] = -0.0f;
        v[2 * frames - 1] = std::numeric_limits<float>::quiet_NaN();
    }
    return v;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing with == would not do: NaN differs from itself, and -0.0 equals 0.0. The empty case
    // is answered first because an empty vector's data pointer may be null, which memcmp must not
    // be given.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// This compares the whole object, so it holds only while BlockLevels has no padding bytes.
bool same_bits(const BlockLevels& a, const BlockLevels& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BlockKernels, MatchThePlainLoopsToTheBit) {
    // Zero frames must change nothing, the odd lengths leave a remainder after any even-sized
    // vector step, and 64 leaves none for the usual widths.
    for (std::size_t frames : {0u, 1u, 2u, 7u, 64u, 301u}) {
        SCOPED_TRACE(frames);
        const auto track = awkward_block(frames, static_cast<unsigned>(frames));
        const auto base = awkward_block(frames, static_cast<unsigned>(frames) + 100);
        // The third entry makes the gains of frame 2 come from a NaN pan. The curve is also longer
        // than the one-frame and two-frame blocks, so its extra entries must be ignored.
        std::vector<float> curve{-0.3f, 0.9f, std::numeric_limits<float>::quiet_NaN()};
        for (const float* pan_curve : {static_cast<const float*>(nullptr), static_cast<const float*>(curve.data())}) {
            // Panned sum with its meter.
            std::vector<float> plain = base;
            LevelAccumulator acc;
            const StereoGains fixed = pan_law(0.25f, 0.8f);
            for (std::size_t i = 0; i < frames; ++i) {
                const StereoGains g = pan_curve && i < curve.size() ? pan_law(pan_curve[i], 0.8f) : fixed;
                // The contribution is kept apart from the mix because the meter measures what this
                // track adds, not the resulting master.
                const float l = track[2 * i] * g.left;
                const float r = track[2 * i + 1] * g.right;
                plain[2 * i] += l;
                plain[2 * i + 1] += r;
                acc.add(l, r);
            }
            std::vector<float> fast = base;
            // The curve length stays 3 even when the pointer is null, so a null curve has to mean
            // constant pan whatever length comes with it.
            const auto levels = sum_panned(fast.data(), track.data(), frames, 0.8f, 0.25f, pan_curve, curve.size());
            EXPECT_TRUE(same_bits(plain, fast));
            EXPECT_TRUE(same_bits(acc.finish(frames), levels));
            // Its two halves on their own.
            std::vector<float> added = base;
            // add_panned does the mixing without the meter and panned_levels the meter without the
            // mixing; together they must equal sum_panned.
            add_panned(added.data(), track.data(), frames, 0.8f, 0.25f, pan_curve, curve.size());
            EXPECT_TRUE(same_bits(plain, added));
            EXPECT_TRUE(same_bits(acc.finish(frames), panned_levels(track.data(), frames, 0.8f, 0.25f, pan_curve, curve.size())));
        }
        // Meter of a block.
        LevelAccumulator acc;
        for (std::size_t i = 0; i < frames; ++i) acc.add(track[2 * i], track[2 * i + 1]);
        EXPECT_TRUE(same_bits(acc.finish(frames), measure_block(track.data(), frames)));
        std::vector<float> mono_plain(frames), mono_fast(frames);
        for (std::size_t i = 0; i < frames; ++i) mono_plain[i] = (track[2 * i] + track[2 * i + 1]) * 0.5f;
        mono_sum(track.data(), mono_fast.data(), frames);
        EXPECT_TRUE(same_bits(mono_plain, mono_fast));
        // Gains, sums and the clipper.
        std::vector<float> plain = base, fast = base;
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] += track[i] * 0.7f;
        accumulate(fast.data(), track.data(), 0.7f, fast.size());
        EXPECT_TRUE(same_bits(plain, fast));
        for (auto& x : plain) x *= 1.3f;
        scale(fast.data(), 1.3f, fast.size());
        EXPECT_TRUE(same_bits(plain, fast));
        for (auto& x : plain) x = soft_clip(x);
        soft_clip_block(fast.data(), fast.size());
        EXPECT_TRUE(same_bits(plain, fast));
        // Correlation of a finite block.
        std::vector<float> finite = base;
        // One NaN or infinity would swamp the running sums and leave nothing to compare, so such
        // values are replaced first.
        for (auto& x : finite)
            if (!std::isfinite(x)) x = 0.25f;
        double sl = 0.0, sr = 0.0, slr = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double l = finite[2 * i], r = finite[2 * i + 1];
            sl += l * l;
            sr += r * r;
            slr += l * r;
        }
        float expected = 1.0f;
        // Below this energy the result is 1 outright, with no smoothing from the previous value of
        // 0.5; the zero-frame block takes this path. Above it, the 1e-12 floor keeps a block with
        // one silent channel from dividing by zero.
        if (sl + sr >= 1e-10) {
            const double c = std::clamp(slr / std::max(std::sqrt(sl * sr), 1e-12), -1.0, 1.0);
            // Smoothing with a time constant of 0.3 s, independent of block length: 64 frames at
            // 48 kHz give a of about 0.9956, so the new correlation counts for 0.44% and the
            // previous 0.5 for the rest.
            const double a = std::exp(-static_cast<double>(frames) / 48000.0 / 0.3);
            expected = static_cast<float>((1.0 - a) * c + a * 0.5);
        }
        const float got = correlation_step(finite.data(), frames, 48000, 0.5f);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0);
    }
}

// Several tracks summed side by side give the master and the levels of one sum_panned (or
// add_panned) after the other, to the bit: odd lengths, NaN, infinities and a closed fader
// included, and more tracks than one walk takes; every track read is left silent.
TEST(BlockKernels, TracksSummedSideBySideMatchOneAfterTheOther) {
    for (std::size_t frames : {0u, 1u, 2u, 3u, 6u, 7u, 64u, 301u}) {
        for (std::size_t tracks : {1u, 2u, 3u, 4u, 6u}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, " << tracks << " tracks");
            std::vector<std::vector<float>> blocks;
            std::vector<float> gains, pans;
            std::vector<PannedSource> sources;
            for (std::size_t k = 0; k < tracks; ++k) {
                blocks.push_back(awkward_block(frames, static_cast<unsigned>(7 * frames + k)));
                // Track 2 has its fader closed. That is not the same as adding nothing, because
                // infinity times zero is NaN, so both routes must treat the closed track alike.
                gains.push_back(k == 2 ? 0.0f : 0.3f + 0.4f * static_cast<float>(k));
                // The sixth track reaches a pan of 1.25, past full right, so both routes must also
                // agree on a pan outside the usual range.
                pans.push_back(-1.0f + 0.45f * static_cast<float>(k));
            }
            for (std::size_t k = 0; k < tracks; ++k) {
                const StereoGains g = pan_law(pans[k], gains[k]);
                // A source carries finished left and right gains instead of a pan. Its pointer is
                // exchanged for a copy's before each call, so the original blocks stay intact.
                sources.push_back(PannedSource{blocks[k].data(), g.left, g.right});
            }
            const auto base = awkward_block(frames, static_cast<unsigned>(frames) + 500);
            std::vector<float> one_by_one = base, added = base;
            std::vector<BlockLevels> expected;
            // Track order matters: float addition is not associative, so summing in another order
            // could change the last bits.
            for (std::size_t k = 0; k < tracks; ++k) {
                expected.push_back(sum_panned(one_by_one.data(), blocks[k].data(), frames, gains[k], pans[k], nullptr, 0));
                add_panned(added.data(), blocks[k].data(), frames, gains[k], pans[k], nullptr, 0);
            }
            // The sum clears what it read: each call reads copies.
            const auto with_copies = [&](std::vector<std::vector<float>>& copies) {
                // The copies belong to the caller, because the returned sources point into them
                // and the test inspects them after the sum. The pointers are taken after the
                // assignment, which may move the storage.
                copies = blocks;
                std::vector<PannedSource> from = sources;
                for (std::size_t k = 0; k < tracks; ++k) from[k].track = copies[k].data();
                return from;
            };
            // Positive zeros: a track cleared to -0.0 would fail the bit comparison.
            const std::vector<float> silence(2 * frames, 0.0f);
            for (bool wide : {false, true}) {
                SCOPED_TRACE(wide ? "four frames at a time" : "two frames at a time");
                std::vector<std::vector<float>> copies;
                std::vector<float> side_by_side = base;
                std::vector<BlockLevels> levels(tracks);
                sum_panned_tracks(side_by_side.data(), with_copies(copies), frames, levels.data(), wide);
                EXPECT_TRUE(same_bits(one_by_one, side_by_side));
                for (std::size_t k = 0; k < tracks; ++k) {
                    EXPECT_TRUE(same_bits(expected[k], levels[k])) << k;
                    EXPECT_TRUE(same_bits(silence, copies[k])) << k;
                }
                std::vector<float> unmeasured = base;
                // Null levels skip the metering, but the mix and the clearing of the tracks must
                // stay the same.
                sum_panned_tracks(unmeasured.data(), with_copies(copies), frames, nullptr, wide);
                EXPECT_TRUE(same_bits(added, unmeasured));
                for (std::size_t k = 0; k < tracks; ++k) EXPECT_TRUE(same_bits(silence, copies[k])) << k;
            }
        }
    }
}

// The check looks at many values at a time: a value that is not finite at any place of the block,
// in the wide part or the tail, silences the whole block; finite extremes never do.
TEST(BlockKernels, NonFiniteCheckFindsAValueAtEveryPlace) {
    // Both signs are included, so a check that looks at the raw bits must ignore the sign bit.
    const float poisons[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // The largest float sits right next to infinity in its bit pattern, and the smallest subnormal
    // right next to zero; neither may be mistaken for a value that is not finite.
    const float finite[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f};
    // The counts fall just below, on and just above 16, and one past 32, so a remainder of a
    // single value is tested too.
    for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 33u, 64u}) {
        SCOPED_TRACE(count);
        std::vector<float> clean(count);
        for (std::size_t i = 0; i < count; ++i) clean[i] = finite[i % std::size(finite)];
        std::vector<float> block = clean;
        EXPECT_FALSE(silence_if_not_finite(block.data(), count));
        EXPECT_TRUE(same_bits(clean, block));
        for (std::size_t at = 0; at < count; ++at)
            for (float poison : poisons) {
                // The previous call zeroed the block, so it is restored before the next value is
                // planted.
                block = clean;
                block[at] = poison;
                ASSERT_TRUE(silence_if_not_finite(block.data(), count)) << at;
                // -0.0 compares equal to 0.0, so the sign is checked separately to insist on
                // positive zeros.
                ASSERT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f && !std::signbit(v); }))
                    << at;
            }
    }
}

TEST(BlockKernels, DitherNoiseIsTheDifferenceOfTwoUniformsInDoubles) {
    std::mt19937 rng(7);
    for (int k = 0; k < 100000; ++k) {
        // The first four rounds use the highest 32-bit states, 0xFFFFFFFF downwards, and the rest
        // are random.
        std::uint32_t state = k < 4 ? std::uint32_t{0xFFFFFFFFu} - static_cast<std::uint32_t>(k) : static_cast<std::uint32_t>(rng());
        std::uint32_t plain = state;
        // Unsigned arithmetic wraps modulo 2^32, which is part of the generator. The double that
        // follows holds any 32-bit state exactly.
        plain = plain * 1103515245u + 12345u;
        const double u1 = plain;
        plain = plain * 1103515245u + 12345u;
        const double u2 = plain;
        // Maps a state from 0..2^32-1 to the range -1 up to but not including 1. The difference of
        // two such values lies between -2 and 2, and the final factor of 2^-23 scales it down to
        // the dither's size.
        const double a = 2.0 * u1 / 4294967296.0 - 1.0;
        const double b = 2.0 * u2 / 4294967296.0 - 1.0;
        const float expected = static_cast<float>((a - b) * (1.0 / 8388608.0));
        const float got = dither_noise(state);
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << k;
        // Each noise value advances the state by two steps.
        ASSERT_EQ(state, plain);
    }
}

// The block's dither is dither_noise frame by frame and channel by channel, clamped: the same
// values and the same generator states afterwards, clipping and NaN included.
TEST(BlockKernels, DitherOfABlockIsTheNoiseFrameByFrame) {
    for (std::size_t frames : {0u, 1u, 5u, 256u}) {
        SCOPED_TRACE(frames);
        auto block = awkward_block(frames, static_cast<unsigned>(frames) + 900);
        // Full-scale samples let the noise push past the limit, so the clamp has work to do, and
        // 1e-9 is far smaller than the noise can be. The NaN values come with the 256-frame block
        // alone; std::clamp passes them through.
        if (frames > 3) {
            block[0] = 1.0f;
            block[1] = -1.0f;
            block[4] = 1.0e-9f;
        }
        std::vector<float> plain = block;
        // Each channel has its own generator state, so the noise of one side does not depend on
        // the other.
        std::uint32_t left = 0x12345678u, right = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < frames; ++i) {
            const float nl = dither_noise(left);
            const float nr = dither_noise(right);
            plain[2 * i] = std::clamp(plain[2 * i] + nl, -1.0f, 1.0f);
            plain[2 * i + 1] = std::clamp(plain[2 * i + 1] + nr, -1.0f, 1.0f);
        }
        std::uint32_t block_left = 0x12345678u, block_right = 0xFFFFFFFFu;
        apply_dither(block.data(), frames, block_left, block_right);
        EXPECT_TRUE(same_bits(plain, block));
        // The states are carried into the next block, so ending with other values would break the
        // noise sequence there even if this block's samples were right.
        EXPECT_EQ(block_left, left);
        EXPECT_EQ(block_right, right);
    }
}

TEST(Reference, RateRatioInterpolationAndLoop) {
    ReferenceAsset a;
    a.sample_rate = 44100;
    a.frames = 4;
    // Frame k holds k on the left and -k on the right, so between frames an output sample divided
    // by the gain reads as the position it was taken from.
    a.samples = {0.0f, 0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f};
    // Filled with 9 to show that the reference replaces the mix instead of being added to it.
    std::vector<float> master(2 * 8, 9.0f);
    double pos = 0.0;
    render_reference(a, pos, 0.5f, 48000, master.data(), 8);
    const double step = 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ(step, 0.91875);
    EXPECT_NEAR(master[2], 0.5 * step, 1e-6);   // frame 1 at position 0.91875
    EXPECT_NEAR(master[3], -0.5 * step, 1e-6);
    // Frame 4 at 3.675: between the last frame (3) and the first (0).
    EXPECT_NEAR(master[8], 0.5 * (3.0 * (1 - 0.675)), 1e-5);
    // The position is left ready for the next block: 8 steps of 0.91875 make 7.35, which wraps
    // over the 4 frames to 3.35.
    EXPECT_NEAR(pos, std::fmod(8 * step, 4.0), 1e-9);
    // A NaN position must not reach the output; the expected 0 is also the value held by frame 0.
    double bad = std::numeric_limits<double>::quiet_NaN();
    render_reference(a, bad, 1.0f, 48000, master.data(), 1);
    EXPECT_EQ(master[0], 0.0f);
    // An empty asset leaves the mix as it is.
    ReferenceAsset empty;
    master[0] = 0.7f;
    render_reference(empty, pos, 1.0f, 48000, master.data(), 1);
    EXPECT_EQ(master[0], 0.7f);
}

TEST(Frozen, LoopsAndSkipsAnEmptyAssetWithoutLoopLength) {
    // Both channels are equal, so checking the left one is enough.
    const std::vector<float> asset{1, 1, 2, 2, 3, 3};
    std::vector<float> out(2 * 8, -1.0f);
    // A loop length of 0 falls back to the asset's own 3 frames. The output starts at -1, so the
    // expected values also prove that the block is overwritten.
    render_frozen(asset.data(), 3, 0, 2, out.data(), 4);  // positions 2,3,4,5 -> 2,0,1,2 over 3 frames
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[6], 3.0f);
    // Here the loop is longer than the asset: positions past its last frame write silence, and the
    // start returns only when the loop wraps at 5.
    render_frozen(asset.data(), 3, 5, 3, out.data(), 3);  // loop 5: 3 -> silent, 4 -> silent, 5 -> 0
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[4], 1.0f);
    std::vector<float> untouched(4, 0.5f);
    // With no frames and no loop length there is nothing to wrap by, so the call must return
    // before any modulo and leave the buffer alone.
    render_frozen(nullptr, 0, 0, 10, untouched.data(), 2);
    EXPECT_EQ(untouched[0], 0.5f);
}

}  // namespace
}  // namespace plix::mixbus
