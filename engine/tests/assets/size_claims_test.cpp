// What a file's header claims is checked before it is reserved: a WAV that says 1 Hz, or that
// claims four gigabytes of samples it does not hold, is refused with a message or read for what
// it holds, and the pool is left as it was.
#include "fixture_files.hpp"

#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "assets/size_limits.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace plix::assets;
using plix::assets::test::FixtureDir;

namespace {

// A 16-bit mono RIFF file at `rate` whose data chunk claims `declared` bytes and holds `held`.
std::string wav(uint32_t rate, uint32_t declared, uint32_t held) {
    std::string b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
    b += "RIFF";
    u32(36 + declared);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(declared);
    for (uint32_t i = 0; i < held; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
}

struct ClaimRow {
    const char* file;
    std::string bytes;
    bool refused;         // else loaded, with at most `frames_at_most` frames
    uint64_t frames_at_most;
};

TEST(AssetSizeClaims, HeadersClaimingMoreThanCanBeHeldAreRefusedOrReadForWhatTheyHold) {
    FixtureDir dir("plix-size-claims");
    const std::vector<ClaimRow> rows = {
        // 192 000 samples at 1 Hz would be 9.2 billion frames per channel at 48 kHz.
        {"one-hertz.wav", wav(1, 384000, 384000), true, 0},
        {"claims-4gb.wav", wav(48000, 0xFFFFFFF0u, 4000), false, 2000},
        {"plain.wav", wav(48000, 4000, 4000), false, 2000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string p = dir.path(row.file);
        std::ofstream(p, std::ios::binary) << row.bytes;
        SharedAudioPool shared;
        auto r = shared.update([&](AudioPool& pool) { return pool.load_file(p, 48000); });
        if (row.refused) {
            ASSERT_FALSE(r.ok());
            // The caller's log line names the file; the reason says what could not be held.
            EXPECT_NE(r.error().find("Audio too long"), std::string::npos) << r.error();
            EXPECT_TRUE(shared.load()->assets.empty());
        } else {
            if (!r.ok()) {
                EXPECT_FALSE(r.error().empty());
                continue;
            }
            const auto* asset = shared.load()->find(r.value());
            ASSERT_NE(asset, nullptr);
            EXPECT_GT(asset->frames, 0u);
            EXPECT_LE(asset->frames, row.frames_at_most);
        }
    }
}

// Within the pool's length a header can still claim a rate no sound file has: a few kilobytes
// at 1 Hz would be converted into gigabytes. Such a rate is refused before the conversion, as
// on the other roads a file takes; the lowest rate that may be converted still loads.
TEST(AssetSizeClaims, ARateNoSoundFileHasIsRefusedBeforeThePoolConvertsIt) {
    FixtureDir dir("plix-rate-claims");
    struct Row {
        const char* file;
        std::string bytes;
        const char* refusal;  // null: loaded, with `frames` frames at 48 kHz
        uint64_t frames;
    };
    const std::vector<Row> rows = {
        // 200 frames at 1 Hz: 9.6 million at 48 kHz.
        {"one-hertz-small.wav", wav(1, 400, 400), "a sample rate of 1 Hz cannot be brought to 48000 Hz", 0},
        // 8,000 frames at 1 Hz: 384 million at 48 kHz, 3 GB of stereo.
        {"one-hertz.wav", wav(1, 16000, 16000), "a sample rate of 1 Hz cannot be brought to 48000 Hz", 0},
        {"hundred-hertz.wav", wav(100, 2000, 2000), "a sample rate of 100 Hz cannot be brought to 48000 Hz", 0},
        {"lowest.wav", wav(188, 376, 376), nullptr, 48000},
        {"telephone.wav", wav(8000, 2000, 2000), nullptr, 6000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string p = dir.path(row.file);
        std::ofstream(p, std::ios::binary) << row.bytes;
        SharedAudioPool shared;
        auto r = shared.update([&](AudioPool& pool) { return pool.load_file(p, 48000); });
        if (row.refusal) {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.error().find(row.refusal), std::string::npos) << r.error();
            EXPECT_TRUE(shared.load()->assets.empty());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        const auto* asset = shared.load()->find(r.value());
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->frames, row.frames);
    }
}

TEST(AssetSizeClaims, SizesAreCheckedBeforeTheyAreReserved) {
    EXPECT_TRUE(check_asset_size(48000 * 3600, 2, "An hour").ok());
    EXPECT_FALSE(check_asset_size(max_asset_samples() / 2 + 1, 2, "Too long").ok());
    EXPECT_FALSE(check_asset_size(UINT64_MAX, 3, "Overflowing").ok());
    auto huge = resampled_frames(uint64_t{1} << 40, 1, 48000, 1, "A claim");
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("A claim"), std::string::npos);
    const std::vector<float> few(1000, 0.5f);
    auto stretched = AudioPool::resample_to_engine_rate(few, 1e-9);
    ASSERT_FALSE(stretched.ok());
}

}  // namespace
