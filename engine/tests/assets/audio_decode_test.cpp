#include "assets/audio_decode.hpp"
#include "fixture_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace plix::assets::audio_decode {
namespace {

using test::FixtureDir;
using test::run_quiet;

void put16(std::string& b, uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A plain RIFF WAVE file: format 1 (integer PCM) or 3 (float), `data` as the chunk's bytes, and a
// declared chunk size that may claim more than is there.
std::string wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data,
                std::optional<uint32_t> declared = std::nullopt) {
    std::string b = "RIFF";
    put32(b, static_cast<uint32_t>(36 + data.size()));
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, format);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<uint16_t>(channels * bits / 8));
    put16(b, bits);
    b += "data";
    put32(b, declared.value_or(static_cast<uint32_t>(data.size())));
    return b + data;
}

std::string ints(std::initializer_list<int32_t> values, int bytes) {
    std::string b;
    for (int32_t v : values)
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return b;
}

std::string floats(std::initializer_list<float> values) {
    std::string b;
    for (float v : values) {
        char raw[4];
        std::memcpy(raw, &v, 4);
        b.append(raw, 4);
    }
    return b;
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool on_grid(float v, double steps) {
    const double scaled = static_cast<double>(v) * steps;
    return scaled == std::floor(scaled) && scaled >= -steps && scaled < steps;
}

TEST(AudioDecode, WavReaderScalesEachSampleFormat) {
    FixtureDir dir("plix-decode-scale");
    struct Case {
        const char* file;
        std::string bytes;
        uint16_t channels;
        std::vector<float> expected;
    } cases[] = {
        {"u8.wav", wav(1, 1, 8000, 8, ints({0, 128, 255, 64}, 1)), 1, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        {"s16.wav", wav(1, 2, 44100, 16, ints({-32768, 0, 16384, 32767}, 2)), 2, {-1.0f, 0.0f, 0.5f, 32767.0f / 32768}},
        {"s24.wav", wav(1, 1, 96000, 24, ints({-8388608, 1, 4194304}, 3)), 1, {-1.0f, 1.0f / 8388608, 0.5f}},
        {"s32.wav", wav(1, 1, 48000, 32, ints({INT32_MIN, 1 << 30, 0}, 4)), 1, {-1.0f, 0.5f, 0.0f}},
        {"f32.wav", wav(3, 1, 48000, 32, floats({1.5f, -0.25f, 1e-7f})), 1, {1.5f, -0.25f, 1e-7f}},
        // A capitalised extension takes the same reader: 24-bit values below the 16-bit grid survive.
        {"LOUD.WAV", wav(1, 1, 48000, 24, ints({1, -1}, 3)), 1, {1.0f / 8388608, -1.0f / 8388608}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string p = dir.path(c.file);
        write(p, c.bytes);
        auto d = decode_interleaved(p);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d->channels, c.channels);
        EXPECT_EQ(d->samples, c.expected);
    }
}

TEST(AudioDecode, TruncatedWavKeepsTheSamplesBeforeTheCut) {
    FixtureDir dir("plix-decode-cut");
    // Claims 1000 stereo frames; holds five whole 24-bit samples (below the 16-bit grid, so they
    // show which reader read them) and one byte of the sixth.
    const std::string p = dir.path("cut.wav");
    write(p, wav(1, 2, 44100, 24, ints({1, 2, 3, 4, 5}, 3) + "\x01", 6000));
    auto d = decode_interleaved(p);
    ASSERT_TRUE(d.ok()) << d.error();
    const float q = 1.0f / 8388608;
    EXPECT_EQ(d->samples, (std::vector<float>{1 * q, 2 * q, 3 * q, 4 * q, 5 * q}));
    // The fold to stereo drops the odd sample.
    auto s = decode_file(p);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->frames, 2u);
    EXPECT_EQ(s->samples.size(), 4u);
}

TEST(AudioDecode, FoldsChannelsToStereo) {
    FixtureDir dir("plix-decode-fold");
    const float q = 1.0f / 32768;
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<float> stereo;
    } cases[] = {
        {"mono.wav", wav(1, 1, 8000, 16, ints({8192, -16384}, 2)), {0.25f, 0.25f, -0.5f, -0.5f}},
        {"stereo-odd.wav", wav(1, 2, 8000, 16, ints({1, 2, 3, 4, 5}, 2)), {1 * q, 2 * q, 3 * q, 4 * q}},
        {"three.wav", wav(1, 3, 8000, 16, ints({8192, 4096, 12288}, 2)), {0.25f, 0.25f}},
        // Five channels: left is the mean of channels 0-1, right of 2-4.
        {"five.wav", wav(1, 5, 8000, 16, ints({8192, 16384, 4096, 8192, 20480}, 2)),
         {0.375f, (4096 + 8192 + 20480) / 3.0f * q}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string p = dir.path(c.file);
        write(p, c.bytes);
        auto d = decode_file(p);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d->sample_rate, 8000u);
        EXPECT_EQ(d->frames, c.stereo.size() / 2);
        ASSERT_EQ(d->samples.size(), c.stereo.size());
        for (std::size_t i = 0; i < c.stereo.size(); ++i) EXPECT_FLOAT_EQ(d->samples[i], c.stereo[i]) << i;
    }
}

// Files made by sox: the WAV reader keeps each file's own resolution, the general decoder gives
// 16-bit values whatever the source, and the format is told by the contents, not the name.
TEST(AudioDecode, SoxMadeFilesDecodeWithTheirLayoutAndResolution) {
    FixtureDir dir("plix-decode-sox");
    struct Case {
        const char* file;
        const char* command;  // %s is the output path; a sine at half scale
        uint16_t channels;
        uint32_t rate;
        uint64_t frames;
        uint64_t tolerance;  // encoder delay and padding of lossy codecs
        double grid;         // every sample is a multiple of 1/grid
        bool finer_than_16_bit;
    } cases[] = {
        {"u8.wav", "sox -n -r 22050 -c 2 -b 8 -e unsigned-integer %s synth 0.2 sine 441 vol 0.5", 2, 22050, 4410, 0, 128, false},
        {"s16.wav", "sox -n -r 44100 -c 2 -b 16 %s synth 0.2 sine 441 vol 0.5", 2, 44100, 8820, 0, 32768, false},
        {"s24.wav", "sox -n -r 96000 -c 2 -b 24 %s synth 0.1 sine 441 vol 0.5", 2, 96000, 9600, 0, 8388608, true},
        {"s32.wav", "sox -n -r 48000 -c 1 -b 32 -e signed-integer %s synth 0.1 sine 441 vol 0.5", 1, 48000, 4800, 0, 2147483648.0, true},
        {"f32.wav", "sox -n -r 48000 -c 1 -b 32 -e floating-point %s synth 0.1 sine 441 vol 0.5", 1, 48000, 4800, 0, 0, true},
        {"mono.wav", "sox -n -r 48000 -c 1 -b 16 %s synth 0.1 sine 441 vol 0.5", 1, 48000, 4800, 0, 32768, false},
        {"five.wav", "sox -n -r 48000 -c 5 -b 16 %s synth 0.1 sine 441 vol 0.5", 5, 48000, 4800, 0, 32768, false},
        {"deep.flac", "sox -n -r 44100 -c 2 -b 24 %s synth 0.2 sine 441 vol 0.5", 2, 44100, 8820, 0, 32768, false},
        {"CAPS.FLAC", "sox -n -r 44100 -c 1 -b 24 %s synth 0.2 sine 441 vol 0.5", 1, 44100, 8820, 0, 32768, false},
        {"tone.ogg", "sox -n -r 44100 -c 2 %s synth 0.5 sine 441 vol 0.5", 2, 44100, 22050, 0, 32768, false},
        {"tone.mp3", "sox -n -r 44100 -c 2 %s synth 0.5 sine 441 vol 0.5", 2, 44100, 22050, 2400, 32768, false},
        // An MP3 under a WAV name: the WAV reader rejects it and the general decoder reads it.
        {"disguised.wav", "sox -n -r 44100 -c 1 -t mp3 %s synth 0.5 sine 441 vol 0.5", 1, 44100, 22050, 2400, 32768, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        char cmd[512];
        const std::string p = dir.path(c.file);
        std::snprintf(cmd, sizeof cmd, c.command, p.c_str());
        ASSERT_TRUE(run_quiet(cmd)) << cmd;
        auto d = decode_interleaved(p);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d->channels, c.channels);
        EXPECT_EQ(d->sample_rate, c.rate);
        const uint64_t frames = d->samples.size() / c.channels;
        EXPECT_LE(frames, c.frames + c.tolerance);
        EXPECT_GE(frames + c.tolerance, c.frames);
        float peak = 0.0f;
        bool all_on_grid = true, any_off_16 = false;
        for (float v : d->samples) {
            peak = std::max(peak, std::fabs(v));
            if (c.grid > 0 && !on_grid(v, c.grid)) all_on_grid = false;
            if (!on_grid(v, 32768)) any_off_16 = true;
        }
        EXPECT_NEAR(peak, 0.5f, 0.05f);
        EXPECT_TRUE(all_on_grid);
        EXPECT_EQ(any_off_16, c.finer_than_16_bit);
    }
}

// The channel bound is one for every decoder: the widest file it allows decodes whole through
// each (whichever decoder reads it), one channel more is refused by each with the same reason,
// named with or without the extension that picks the WAV reader.
TEST(AudioDecode, TheWidestFileDecodesAndOneChannelMoreIsRefusedEverywhere) {
    FixtureDir dir("plix-decode-wide");
    struct Reader {
        const char* name;
        std::function<Result<DecodedAudio>(const std::string&)> decode;
    } readers[] = {
        {"decode_interleaved", [](const std::string& p) { return decode_interleaved(p); }},
        {"decode_general", [](const std::string& p) { return decode_general(p); }},
        {"pool", [](const std::string& p) { return AudioPool::decode_file(p); }},
        {"WAV reader", [](const std::string& p) { return read_wav_file(p); }},
    };
    for (const char* ext : {".wav", ".bin"}) {
        for (const std::uint16_t channels : {std::uint16_t{1024}, std::uint16_t{1025}}) {
            // Three whole frames of 32-bit floats, the last sample of each frame marked.
            std::string data;
            for (int f = 0; f < 3; ++f)
                for (int c = 0; c < channels; ++c) data += floats({c + 1 == channels ? 0.25f * (f + 1) : 0.0f});
            const std::string p = dir.path(std::to_string(channels) + ext);
            write(p, wav(3, channels, 48000, 32, data));
            for (const auto& reader : readers) {
                SCOPED_TRACE(p + " through " + reader.name);
                auto d = reader.decode(p);
                if (channels == 1024) {
                    ASSERT_TRUE(d.ok()) << d.error();
                    EXPECT_EQ(d->channels, 1024u);
                    EXPECT_EQ(d->sample_rate, 48000u);
                    ASSERT_EQ(d->samples.size(), 3u * 1024);
                    EXPECT_EQ(d->samples[1023], 0.25f);
                    EXPECT_EQ(d->samples[3 * 1024 - 1], 0.75f);
                } else {
                    ASSERT_FALSE(d.ok());
                    EXPECT_NE(d.error().find("wav: 1025 channels: at most 1024 are supported"), std::string::npos)
                        << d.error();
                }
            }
        }
    }
}

TEST(AudioDecode, RefusesWhatIsNotARegularAudioFile) {
    FixtureDir dir("plix-decode-bad");
    std::filesystem::create_directory(dir.path("folder.wav"));
    ASSERT_EQ(::mkfifo(dir.path("pipe.wav").c_str(), 0600), 0);
    write(dir.path("noise.bin"), std::string(4096, '\x5a'));
    write(dir.path("noise.wav"), std::string(4096, '\x5a'));
    // A file named like a URL decodes as the file on disk, never through a network protocol.
    std::filesystem::create_directories(dir.path("http:"));
    write(dir.path("http:/x"), wav(1, 1, 8000, 16, ints({16384}, 2)));
    struct Case {
        std::string path;
        const char* error;  // the start of the message
    } cases[] = {
        {dir.path("folder.wav"), "open: Is a directory"},
        {dir.path("pipe.wav"), "open: not a regular file"},
        {dir.path("missing.flac"), "open: No such file or directory"},
        {"http://x", "open: No such file or directory"},
        {"concat:" + dir.path("noise.bin"), "open: No such file or directory"},
        {dir.path("noise.bin"), "decode: "},
        {dir.path("noise.wav"), "decode: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto d = decode_interleaved(c.path);
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error().rfind(c.error, 0), 0u) << d.error();
        auto s = decode_file(c.path);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), d.error());
    }
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    auto local = decode_interleaved("http://x");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(local.ok()) << local.error();
    EXPECT_EQ(local->samples, std::vector<float>{0.5f});
}

TEST(AudioDecode, OpensNamesThatAreNotUtf8ByTheirBytes) {
    FixtureDir dir("plix-decode-bytes");
    const std::string wav_name = dir.path("caf\xe9 \xff.wav");
    write(wav_name, wav(1, 1, 8000, 24, ints({1}, 3)));
    auto d = decode_interleaved(wav_name);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->samples, std::vector<float>{1.0f / 8388608});
    // An extension that is not valid UTF-8 never takes the WAV reader: 16-bit resolution.
    const std::string other = dir.path("tone.w\xe1v");
    write(other, wav(1, 1, 8000, 24, ints({4194304, 1}, 3)));
    auto g = decode_interleaved(other);
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->samples, (std::vector<float>{0.5f, 0.0f}));
}

TEST(AudioDecode, ExtensionDecidesTheWavReader) {
    struct Case {
        const char* path;
        bool wav;
    } cases[] = {
        {"loop.wav", true},       {"dir/loop.WAV", true},  {"a.b.Wav", true},      {"/x/.hidden.wav", true},
        {"loop.wave", false},     {"/x/.wav", false},      {"loop", false},        {"/x.wav/loop", false},
        {"..", false},            {"loop.wav.flac", false}, {"loop.w\xe1v", false}, {"loop.wa\xcc\x81", false},
    };
    for (const auto& c : cases) EXPECT_EQ(names_wav_file(c.path), c.wav) << c.path;
}

TEST(AudioDecode, MixToMonoAveragesWholeFrames) {
    const std::vector<float> in{0.5f, -0.5f, 1.0f, 0.0f};
    EXPECT_EQ(mix_to_mono(in, 2), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(mix_to_mono(in, 3), std::vector<float>{0.33333334f});
    EXPECT_EQ(mix_to_mono(in, 1), in);
    EXPECT_EQ(mix_to_mono(in, 0), in);
    EXPECT_TRUE(mix_to_mono(in, 5).empty());
}

}  // namespace
}  // namespace plix::assets::audio_decode
