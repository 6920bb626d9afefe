/*
 * Checks the WAV writer at three levels: the header bytes alone, the size limits of its 32-bit
 * fields, and whole files on disk. The files are read back byte by byte and also shown to
 * sndfile-info and soxi, which must be installed for that test to pass. The last test covers a
 * destination that is a symbolic link, which the writer replaces.
 */
#include "project_io/wav_writer.hpp"

#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace plix::project_io {
namespace {

std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// WAV numbers are little-endian. The top byte is widened to unsigned first, because shifting an
// int by 24 could reach its sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (std::uint32_t(b[o + 3]) << 24);
}

// Closing the pipe is left to the unique_ptr. If popen fails the loop is skipped and the result is
// empty.
std::string run(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 512> buf;
    while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

TEST(WavWriter, HeaderIsTheFixedExtensibleFloatLayout) {
    auto h = stereo_float_wav_header(48000, 6);
    ASSERT_TRUE(h);
    // Six samples make 24 data bytes, so the RIFF size is 68 + 24 - 8 = 84. The rate 48000 is
    // 0xBB80, and at 8 bytes a frame the byte rate is 384000, or 0x05DC00.
    const std::uint8_t want[68] = {
        'R', 'I', 'F', 'F', 84, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0,
        0x80, 0xBB, 0, 0, 0x00, 0xDC, 0x05, 0, 8, 0, 32, 0, 22, 0, 32, 0, 3, 0, 0, 0,
        0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't', 'a', 24, 0, 0, 0,
    };
    ASSERT_EQ(h->size(), 68u);
    EXPECT_EQ(std::memcmp(h->data(), want, 68), 0);
}

TEST(WavWriter, RefusesSizesThatDoNotFitThirtyTwoBits) {
    // The RIFF size is 60 plus 4 bytes a sample. The largest count, 1073741808, still fits, while
    // one more gives exactly 2^32.
    constexpr std::uint64_t largest = (0xFFFFFFFFull - 60) / 4;
    EXPECT_TRUE(stereo_float_wav_header(44100, largest));
    auto too_big = stereo_float_wav_header(44100, largest + 1);
    ASSERT_FALSE(too_big);
    EXPECT_NE(too_big.error().find("too large"), std::string::npos);
    // Here the sample count is tiny, but the rate times 8 bytes a frame overflows the byte rate
    // field.
    EXPECT_FALSE(stereo_float_wav_header(0xFFFFFFFFu, 2));
}

TEST(WavWriter, FileReadsAsStereoFloatInOutsideTool) {
    test::TempDir dir;
    auto path = dir.path() / "asset_7.wav";
    std::vector<float> samples(2 * 4410);
    // Left and right get different values, so swapped channels would show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -0.25f : 0.5f);
    ASSERT_TRUE(write_stereo_float_wav(path, 44100, samples));
    auto bytes = read_all(path);
    ASSERT_EQ(bytes.size(), 68 + samples.size() * 4);
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32_at(bytes, 64), samples.size() * 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 68, samples.data(), samples.size() * 4), 0);

    std::string info = run("sndfile-info '" + path.string() + "' 2>&1");
    EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 4410"), std::string::npos) << info;
    EXPECT_NE(info.find("format : IEEE float"), std::string::npos) << info;
    EXPECT_NE(info.find("Format      : 0x00130006"), std::string::npos) << info;  // WAVEX | FLOAT
    std::string soxi = run("soxi '" + path.string() + "' 2>&1");
    EXPECT_NE(soxi.find("Channels       : 2"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("32-bit Floating Point PCM"), std::string::npos) << soxi;
}

TEST(WavWriter, ReplacesAPlantedSymlinkInsteadOfWritingThroughIt) {
    test::TempDir dir;
    auto victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    auto dest = dir.path() / "asset_1.wav";
    std::filesystem::create_symlink(victim, dest);
    std::vector<float> samples = {0.1f, 0.2f};
    ASSERT_TRUE(write_stereo_float_wav(dest, 48000, samples));
    EXPECT_FALSE(std::filesystem::is_symlink(dest));
    // Writing through the link would have changed these 4 bytes.
    EXPECT_EQ(read_all(victim).size(), 4u);
    EXPECT_EQ(read_all(dest).size(), 68u + 8u);
}

}  // namespace
}  // namespace plix::project_io
