// Files named as samples: only regular files are opened and never with a wait, sizes are held to
// the stated limit, only real audio passes the probe, and decoded audio reaches stereo at the
// engine's rate without a second copy of itself.

#include "assets/sample_file.hpp"
#include "fixture_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace plix::assets {
namespace {

using test::FixtureDir;
using test::run_quiet;

TEST(SampleFile, OnlyRegularFilesWithinTheLimitOpenAndNoneBlocks) {
    FixtureDir dir("plix-sample-file");
    ASSERT_TRUE(run_quiet("sox -r 48000 -n -c 2 -b 16 " + dir.path("tone.wav") + " synth 0.1 sine 440"));
    ASSERT_EQ(::mkfifo(dir.path("pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder.wav"));
    {
        // Sparse: takes no room on disk.
        const int fd = ::open(dir.path("huge.wav").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_sample_bytes + (1 << 20))), 0);
        ::close(fd);
    }
    struct Case {
        std::string path;
        std::string error;  // empty: opens
    } cases[] = {
        {dir.path("tone.wav"), ""},
        {dir.path("pipe.wav"), "cannot open " + dir.path("pipe.wav") + ": not a regular file"},
        {"/dev/zero", "cannot open /dev/zero: not a regular file"},
        {dir.path("folder.wav"), "cannot open " + dir.path("folder.wav") + ": Is a directory"},
        {dir.path("gone.wav"), "cannot open " + dir.path("gone.wav") + ": No such file or directory"},
        {dir.path("huge.wav"), "Audio file too large (4097 MB, max 4096 MB)"},
    };
    for (const auto& c : cases) {
        auto f = SampleFile::open(c.path);
        EXPECT_EQ(f ? std::string() : f.error(), c.error) << c.path;
        // The decoders and the probe go through the same door.
        auto decoded = AudioPool::decode_file(c.path);
        EXPECT_EQ(decoded ? std::string() : decoded.error(), c.error) << c.path;
    }
}

TEST(SampleFile, TheProbeTakesAudioAndNothingElse) {
    FixtureDir dir("plix-probe");
    ASSERT_TRUE(run_quiet("sox -r 44100 -n -c 1 -b 16 " + dir.path("tone.flac") + " synth 0.1 sine 440"));
    ASSERT_TRUE(run_quiet("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=0.2 -c:a aac " +
                          dir.path("tone.m4a")));
    std::ofstream(dir.path("id_rsa")) << "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";
    std::ofstream(dir.path("passwd.wav")) << "root:x:0:0:root:/root:/bin/bash\n";
    std::ofstream(dir.path("empty.wav"));
    ASSERT_EQ(::mkfifo(dir.path("pipe.wav").c_str(), 0600), 0);
    const std::pair<std::string, bool> cases[] = {
        {dir.path("tone.flac"), true}, {dir.path("tone.m4a"), true},   {dir.path("id_rsa"), false},
        {dir.path("passwd.wav"), false}, {dir.path("empty.wav"), false}, {dir.path("pipe.wav"), false},
        {"/etc/passwd", false},
    };
    for (const auto& [path, audio] : cases) EXPECT_EQ(probe_audio_file(path).ok(), audio) << path;
}

bool ffmpeg_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libavformat") != std::string::npos) return true;
    return false;
}

// FFmpeg and the libraries it brings are mapped only once a file needs it: a program that opens
// no file but those libsndfile reads never holds them. In a process of its own, which has opened
// no file before.
TEST(SampleFile, FfmpegIsLoadedOnlyOnceAFileNeedsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FixtureDir dir("plix-ffmpeg-late");
    ASSERT_TRUE(run_quiet("sox -r 44100 -n -c 1 -b 16 " + dir.path("tone.flac") + " synth 0.1 sine 440"));
    ASSERT_TRUE(run_quiet("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=0.2 -c:a aac " +
                          dir.path("tone.m4a")));
    EXPECT_EXIT(
        {
            int step = 1;
            if (!ffmpeg_mapped() && (++step, probe_audio_file(dir.path("tone.flac")).ok()) && (++step, !ffmpeg_mapped()) &&
                (++step, probe_audio_file(dir.path("tone.m4a")).ok()) && (++step, ffmpeg_mapped()))
                step = 0;
            std::_Exit(step);
        },
        ::testing::ExitedWithCode(0), "");
}

DecodedAudio ramp(std::uint16_t channels, std::uint32_t rate, std::size_t frames) {
    DecodedAudio d;
    d.channels = channels;
    d.sample_rate = rate;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c) d.samples.push_back(static_cast<float>(f) + 0.1f * c);
    return d;
}

TEST(SampleFile, DecodedAudioBecomesStereoAtTheEngineRate) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::size_t frames, expected_frames;
    } cases[] = {
        {1, 48000, 1000, 1000}, {2, 48000, 1000, 1000}, {6, 48000, 1000, 1000},
        {1, 44100, 4410, 4800}, {2, 44100, 4410, 4800}, {6, 96000, 9600, 4800},
    };
    for (const auto& c : cases) {
        auto out = stereo_at_rate(ramp(c.channels, c.rate, c.frames), 48000);
        ASSERT_TRUE(out) << out.error();
        ASSERT_EQ(out->size(), 2 * c.expected_frames) << c.channels << " ch at " << c.rate;
        if (c.rate != 48000) continue;
        // Unconverted rates keep every frame: left is channel 0, right channel 1 (mono: both).
        for (std::size_t f = 0; f < c.frames; f += 97) {
            EXPECT_FLOAT_EQ((*out)[2 * f], static_cast<float>(f));
            EXPECT_FLOAT_EQ((*out)[2 * f + 1], static_cast<float>(f) + (c.channels == 1 ? 0.0f : 0.1f));
        }
    }
    // A converted ramp stays a ramp in both channels, scaled in time.
    auto slow = stereo_at_rate(ramp(2, 24000, 2400), 48000);
    ASSERT_TRUE(slow);
    EXPECT_NEAR((*slow)[2 * 2400], 1200.0f, 2.0f);
    EXPECT_NEAR((*slow)[2 * 2400 + 1], 1200.1f, 2.0f);
}

TEST(SampleFile, StereoAtTheEngineRateIsTakenOverWithoutACopy) {
    auto d = ramp(2, 48000, 4096);
    const float* before = d.samples.data();
    auto out = stereo_at_rate(std::move(d), 48000);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data(), before);
}

TEST(SampleFile, AudioBeyondTheLimitIsRefusedBeforeAnythingIsReserved) {
    // 384 KiB of samples at 1 Hz would become 18 GB at 48 kHz.
    auto out = stereo_at_rate(ramp(2, 1, 49152), 48000);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Audio too long (18000 MB of samples, max 4096 MB)");
    EXPECT_TRUE(check_sample_length(max_sample_bytes / 8).ok());
    EXPECT_FALSE(check_sample_length(max_sample_bytes / 8 + 1).ok());
}

}  // namespace
}  // namespace plix::assets
