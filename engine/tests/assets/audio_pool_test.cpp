#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "base/log.hpp"
#include "fixture_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

namespace plix::assets {
namespace {

using test::FixtureDir;
using test::run_quiet;

struct FixtureCase {
    const char* file;
    const char* command;  // %s is the output path
    uint16_t channels;
    uint32_t rate;
    uint64_t frames;
    uint64_t tolerance;  // lossy codecs add encoder delay and padding
    float peak = 1.0f;     // sox writes full-scale sines, ffmpeg spreads its 1/8 sine over two channels at -3 dB
};

const FixtureCase kCases[] = {
    {"mono.wav", "sox -r 48000 -n -c 1 -b 16 %s synth 0.5 sine 440", 1, 48000, 24000, 0},
    {"six.wav", "sox -r 48000 -n -c 6 -b 16 %s synth 0.25 sine 440", 6, 48000, 12000, 0},
    {"u8.wav", "sox -r 22050 -n -c 2 -b 8 -e unsigned-integer %s synth 0.2 sine 441", 2, 22050, 4410, 0},
    {"s24.wav", "sox -r 96000 -n -c 2 -b 24 %s synth 0.1 sine 441", 2, 96000, 9600, 0},
    {"tone.aiff", "sox -r 48000 -n -c 2 -b 16 %s synth 0.1 sine 441", 2, 48000, 4800, 0},
    {"cd.flac", "sox -r 44100 -n -c 2 -b 16 %s synth 1 sine 441", 2, 44100, 44100, 0},
    {"tone.ogg", "sox -r 44100 -n -c 2 %s synth 0.5 sine 441", 2, 44100, 22050, 0},
    {"tone.mp3", "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=44100 -ac 2 %s", 2,
     44100, 22050, 2400, 0.0884f},
    {"tone.m4a", "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=44100 -ac 2 -c:a aac %s",
     2, 44100, 22050, 2400, 0.0884f},
    {"tone.mka",
     "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=32000 -ac 2 -c:a flac %s", 2, 32000,
     16000, 0, 0.0884f},
};

class AudioPoolFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new FixtureDir("plix-pool");
        for (const auto& c : kCases) {
            char cmd[512];
            std::snprintf(cmd, sizeof cmd, c.command, dir_->path(c.file).c_str());
            ASSERT_TRUE(run_quiet(cmd)) << cmd;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static FixtureDir* dir_;
};
FixtureDir* AudioPoolFiles::dir_ = nullptr;

TEST_F(AudioPoolFiles, DecodesChannelsRateAndFramesOfEveryFormat) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        auto d = AudioPool::decode_file(dir_->path(c.file));
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d->channels, c.channels);
        EXPECT_EQ(d->sample_rate, c.rate);
        ASSERT_EQ(d->samples.size() % c.channels, 0u);
        const uint64_t frames = d->samples.size() / c.channels;
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.frames), static_cast<double>(c.tolerance));
        // The peak tells whether the sample scaling is right.
        const float peak = std::abs(*std::max_element(d->samples.begin(), d->samples.end(),
                                                      [](float a, float b) { return std::abs(a) < std::abs(b); }));
        EXPECT_GT(peak, c.peak * 0.85f);
        EXPECT_LT(peak, c.peak * 1.15f);
    }
}

TEST_F(AudioPoolFiles, LoadsEveryFormatAsStereoAtTheEngineRateWithExactLength) {
    AudioPool pool;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        auto id = pool.load_file(dir_->path(c.file), 48000);
        ASSERT_TRUE(id.ok()) << id.error();
        const AudioAsset* a = pool.find(*id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->channels, 2);
        EXPECT_EQ(a->sample_rate, 48000u);
        EXPECT_EQ(a->samples->size(), a->frames * 2);
        EXPECT_NEAR(a->duration, static_cast<double>(a->frames) / 48000.0, 1e-12);
        if (c.tolerance == 0) {
            EXPECT_EQ(a->frames, static_cast<uint64_t>(std::llround(c.frames * 48000.0 / c.rate)));
        }
    }
}

TEST_F(AudioPoolFiles, MonoIsDuplicatedAndSixChannelsKeepTheFirstTwo) {
    AudioPool pool;
    auto mono = pool.load_file(dir_->path("mono.wav"), 48000);
    ASSERT_TRUE(mono.ok());
    const auto& m = *pool.find(*mono)->samples;
    for (size_t i = 0; i < m.size(); i += 2) ASSERT_EQ(m[i], m[i + 1]);

    auto raw = AudioPool::decode_file(dir_->path("six.wav"));
    ASSERT_TRUE(raw.ok());
    auto six = pool.load_file(dir_->path("six.wav"), 48000);
    ASSERT_TRUE(six.ok());
    const auto& s = *pool.find(*six)->samples;
    ASSERT_EQ(s.size(), raw->samples.size() / 3);
    for (size_t f = 0; f < s.size() / 2; f += 97) {
        ASSERT_EQ(s[2 * f], raw->samples[6 * f]);
        ASSERT_EQ(s[2 * f + 1], raw->samples[6 * f + 1]);
    }
}

TEST_F(AudioPoolFiles, PathCacheAnswersTheSameRateAndReloadsAtANewRate) {
    log::Capture cap;
    AudioPool pool;
    const std::string p = dir_->path("cd.flac");
    auto a = pool.load_file(p, 48000);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, 1u);  // first asset of a new pool
    EXPECT_TRUE(cap.contains(fmt::format("[AudioPool] Loaded+resampled 1: {} (1.00s, 44100\u219248000Hz)", p)));
    cap.clear();
    auto again = pool.load_file(p, 48000);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *a);
    EXPECT_TRUE(cap.messages().empty());
    auto other = pool.load_file(p, 44100);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, *a);
    EXPECT_EQ(pool.path_cache.at(p), *other);
    EXPECT_EQ(pool.assets.size(), 2u);
    EXPECT_EQ(pool.find(*other)->frames, 44100u);  // same rate: kept as decoded
}

TEST_F(AudioPoolFiles, WavReaderScalesIntegerSamplesLikeTheGeneralDecoder) {
    for (const char* f : {"mono.wav", "s24.wav", "u8.wav"}) {
        SCOPED_TRACE(f);
        auto general = AudioPool::decode_file(dir_->path(f));
        auto wav = read_wav_file(dir_->path(f));
        ASSERT_TRUE(general.ok());
        ASSERT_TRUE(wav.ok()) << wav.error();
        EXPECT_EQ(wav->channels, general->channels);
        EXPECT_EQ(wav->sample_rate, general->sample_rate);
        ASSERT_EQ(wav->samples.size(), general->samples.size());
        for (size_t i = 0; i < wav->samples.size(); i += 13) ASSERT_FLOAT_EQ(wav->samples[i], general->samples[i]);
    }
}

TEST(AudioPool, DecodeErrorsLeaveThePoolUnchanged) {
    FixtureDir dir("plix-pool-bad");
    const std::string junk = dir.path("junk.wav");
    ASSERT_TRUE(run_quiet("head -c 3000 /dev/urandom > " + junk));
    SharedAudioPool shared;
    for (const std::string& p : {dir.path("missing.wav"), junk}) {
        auto r = shared.update([&](AudioPool& pool) { return pool.load_file(p, 48000); });
        EXPECT_FALSE(r.ok()) << p;
        if (!r.ok()) {
            EXPECT_FALSE(r.error().empty());
        }
    }
    EXPECT_TRUE(shared.load()->assets.empty());
    EXPECT_EQ(shared.load()->next_id, 1u);
}

// A 16-bit mono RIFF file whose data chunk claims `declared` bytes; `follow` bytes of samples
// (a ramp) come after the header.
std::string wav_bytes(uint32_t declared, uint32_t follow) {
    std::string b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
    b += "RIFF";
    u32(36 + declared);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    b += "data";
    u32(declared);
    for (uint32_t i = 0; i < follow; ++i) b.push_back(static_cast<char>(i / 2));
    return b;
}

TEST(AudioPool, WavReaderReportsHeaderAndSampleReadErrors) {
    FixtureDir dir("plix-pool-wav");
    const std::string whole = wav_bytes(2000, 2000);
    struct Case {
        const char* file;
        std::string bytes;
        const char* error;  // followed by the path
    } cases[] = {
        // libsndfile reads the samples present in such a file, so only the reader itself sees it.
        {"cut-data.wav", wav_bytes(96000, 2000), "Cannot read WAV samples: "},
        {"cut-fmt.wav", whole.substr(0, 28), "Bad WAV format chunk: "},
        {"no-data.wav", whole.substr(0, 36), "WAV file has no data chunk: "},
        {"not-riff.wav", "RIFX" + whole.substr(4), "Not a RIFF WAVE file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string p = dir.path(c.file);
        std::ofstream(p, std::ios::binary) << c.bytes;
        auto r = read_wav_file(p);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error + p);
    }
    const std::string p = dir.path("whole.wav");
    std::ofstream(p, std::ios::binary) << whole;
    auto ok = read_wav_file(p);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->samples.size(), 1000u);
}

TEST(AudioPool, ResampleRemovesTheConverterDelayAndHasExactLength) {
    std::vector<float> impulse(44100, 0.0f);
    impulse[1000] = 1.0f;
    auto out = AudioPool::resample_to_engine_rate(impulse, 44100.0 / 48000.0);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->size(), 48000u);
    const auto peak = std::max_element(out->begin(), out->end()) - out->begin();
    EXPECT_NEAR(static_cast<double>(peak), 1000.0 * 48000.0 / 44100.0, 1.0);

    // A loop of whole sine cycles stays seamless: the last sample leads into the first.
    std::vector<float> sine(4410);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * 100.0 * i / 44100.0));
    auto loop = AudioPool::resample_to_engine_rate(sine, 44100.0 / 48000.0);
    ASSERT_TRUE(loop.ok());
    ASSERT_EQ(loop->size(), 4800u);
    const double step = 2 * M_PI * 100.0 / 48000.0;
    for (size_t i : {size_t{200}, size_t{2400}, size_t{4600}})
        EXPECT_NEAR((*loop)[i], std::sin(step * i), 0.01) << i;

    EXPECT_EQ(AudioPool::resample_to_engine_rate({}, 2.0)->size(), 0u);
    for (double bad : {0.0, -1.0}) {
        auto r = AudioPool::resample_to_engine_rate(impulse, bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Ratio must be positive");
    }
    EXPECT_FALSE(AudioPool::resample_to_engine_rate(impulse, INFINITY).ok());
}

TEST(AudioPool, StereoConversionByChannelCount) {
    const std::vector<float> six{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(to_stereo_interleaved(six, 6), (std::vector<float>{1, 2, 7, 8}));
    EXPECT_EQ(to_stereo_interleaved(std::vector<float>{1, 2}, 3), std::vector<float>{});
    EXPECT_EQ(to_stereo_interleaved(std::vector<float>{1, 2}, 1), (std::vector<float>{1, 1, 2, 2}));
    EXPECT_EQ(to_stereo_interleaved(std::vector<float>{1, 2}, 0), std::vector<float>{});
    EXPECT_EQ(to_stereo_interleaved(std::vector<float>{1, 2, 3}, 2), (std::vector<float>{1, 2, 3}));
}

TEST(AudioPool, CreateStereoAssetSaturatesTheRateAndRoundsFramesDown) {
    log::Capture cap;
    AudioPool pool;
    const uint32_t a = pool.create_stereo_asset({0.1f, 0.2f, 0.3f}, "take", -1.0f);
    const uint32_t b = pool.create_stereo_asset(std::vector<float>(96000, 0.0f), "take 2", 48000.0f);
    const uint32_t c = pool.create_stereo_asset({}, "huge", 1e12f);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(pool.find(a)->sample_rate, 0u);
    EXPECT_EQ(pool.find(a)->frames, 1u);
    EXPECT_EQ(pool.find(c)->sample_rate, 4294967295u);
    EXPECT_TRUE(pool.find(b)->loaded);
    EXPECT_FALSE(pool.find(b)->original_id.has_value());
    EXPECT_TRUE(cap.contains("[AudioPool] Created stereo asset 2: 1.00s"));
    EXPECT_TRUE(pool.path_cache.empty());
}

TEST(AudioPool, CacheKeysTruncateAndSaturate) {
    EXPECT_EQ(stretch_ratio_key(1.2345f), 1234u);
    EXPECT_EQ(stretch_ratio_key(1.2341f), 1234u);
    EXPECT_EQ(stretch_ratio_key(2.0f), 2000u);
    EXPECT_EQ(stretch_ratio_key(-3.0f), 0u);
    EXPECT_EQ(stretch_ratio_key(NAN), 0u);
    EXPECT_EQ(stretch_ratio_key(1e12f), 4294967295u);
    EXPECT_EQ(pitch_shift_key(-12.5f), -1250);
    EXPECT_EQ(pitch_shift_key(NAN), 0);
    EXPECT_EQ(pitch_shift_key(1e12f), 2147483647);
    EXPECT_EQ(pitch_shift_key(-1e12f), -2147483647 - 1);
}

TEST(SharedAudioPool, TwoWritersNeverLoseAssetsOrShareIds) {
    SharedAudioPool shared;
    std::atomic<bool> stop{false};
    // A reader that keeps loading snapshots meanwhile, like the audio thread.
    std::thread reader([&] {
        size_t seen = 0;
        while (!stop.load()) seen = std::max(seen, shared.load()->assets.size());
    });
    auto writer = [&](const char* name) {
        for (int i = 0; i < 100; ++i)
            shared.update([&](AudioPool& p) { return p.create_stereo_asset({0.0f, 0.0f}, name, 48000.0f); });
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    stop = true;
    reader.join();
    const auto pool = shared.load();
    ASSERT_EQ(pool->assets.size(), 200u);
    std::set<uint32_t> ids;
    for (const auto& [id, asset] : pool->assets) {
        EXPECT_EQ(id, asset.id);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 200u);
    EXPECT_EQ(pool->next_id, 201u);
}

TEST(SharedAudioPool, SnapshotsShareSamplesAndOutliveTheirReplacement) {
    SharedAudioPool shared;
    const uint32_t id = shared.update([](AudioPool& p) { return p.create_stereo_asset({1, 2}, "x", 48000.0f); });
    auto held = shared.load();
    auto reader = shared.reader();
    ASSERT_TRUE(reader.valid());
    {
        auto guard = reader.read();  // as the audio thread holds the pool during one buffer
        shared.update([](AudioPool& p) { p.create_stereo_asset({3, 4}, "y", 48000.0f); });
        EXPECT_EQ(guard->assets.size(), 1u);
        EXPECT_EQ(shared.retired_count(), 1u);  // not freed while the reader holds it
    }
    EXPECT_EQ(held->assets.size(), 1u);
    EXPECT_EQ(shared.load()->assets.size(), 2u);
    EXPECT_EQ(held->find(id)->samples.get(), shared.load()->find(id)->samples.get());
    shared.update([](AudioPool&) {});
    EXPECT_EQ(shared.retired_count(), 0u);
    EXPECT_EQ(reader.read()->assets.size(), 2u);
}

}  // namespace
}  // namespace plix::assets
