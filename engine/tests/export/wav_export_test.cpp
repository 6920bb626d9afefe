// The WAV writer: container layout, sample conversion with dither and noise shaping, level
// processing (loudness, peak normalisation, the limiter pass), repeatability, and the same file
// from audio given a block at a time.
#include "wav_file.hpp"

#include "base/log.hpp"
#include "export/wav_export.hpp"
#include "export/wav_writer.hpp"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::wav_export {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir = fs::temp_directory_path() / ("plix_wav_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(dir); }
    ~TempDir() { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

std::vector<float> sine(std::size_t frames, float amplitude, double hz = 997.0, std::uint32_t rate = 48000) {
    std::vector<float> v(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float x = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * f / rate));
        v[2 * f] = x;
        v[2 * f + 1] = 0.5f * x;
    }
    return v;
}

WavExportOptions format(std::uint8_t sample_format, std::uint8_t dither = 0) {
    WavExportOptions o;
    o.sample_format = sample_format;
    o.dither = dither;
    return o;
}

TEST(WavExport, ContainerHoldsOneFormatAndOneDataChunk) {
    TempDir tmp;
    struct Case {
        std::uint8_t sample_format;
        std::uint16_t channels;
        std::uint16_t tag, bits, sub_format;
        std::uint32_t fmt_size;
    };
    const Case cases[] = {
        {0, 2, 1, 16, 0, 16},      {1, 2, 0xFFFE, 24, 1, 40}, {2, 2, 0xFFFE, 32, 3, 40},
        {7, 2, 0xFFFE, 32, 3, 40}, {0, 3, 0xFFFE, 16, 1, 40}, {1, 1, 0xFFFE, 24, 1, 40},
    };
    for (const auto& c : cases) {
        auto o = format(c.sample_format);
        o.channels = c.channels;
        o.sample_rate = 44100;
        const std::vector<float> samples(3 * c.channels, 0.25f);
        const auto path = tmp.file("f.wav");
        ASSERT_TRUE(write_wav(path, samples, o).ok());
        const auto w = test::read_wav(path);
        SCOPED_TRACE(testing::Message() << int(c.sample_format) << "/" << c.channels);
        ASSERT_TRUE(w.ok);
        ASSERT_EQ(w.chunks.size(), 2u);
        EXPECT_EQ(w.chunks[0].id, "fmt ");
        EXPECT_EQ(w.chunks[0].size, c.fmt_size);
        EXPECT_EQ(w.chunks[1].id, "data");
        EXPECT_EQ(w.chunks[1].size, 3u * c.channels * c.bits / 8);
        EXPECT_EQ(w.format_tag, c.tag);
        EXPECT_EQ(w.bits, c.bits);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.rate, 44100u);
        if (c.fmt_size == 40) {
            EXPECT_EQ(w.sub_format, c.sub_format);
            EXPECT_EQ(w.u32(w.chunks[0].offset + 20), (1u << c.channels) - 1u);  // channel mask
        }
    }
    // An empty buffer still makes a valid file with an empty data chunk.
    ASSERT_TRUE(write_wav(tmp.file("e.wav"), {}, format(1)).ok());
    const auto e = test::read_wav(tmp.file("e.wav"));
    ASSERT_TRUE(e.ok);
    ASSERT_NE(e.chunk("data"), nullptr);
    EXPECT_EQ(e.chunk("data")->size, 0u);
}

TEST(WavExport, IntegerConversionRoundsAndClamps) {
    TempDir tmp;
    const std::vector<float> in = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 0.0f, std::nanf("")};
    struct Case {
        std::uint8_t sample_format;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {1, {8388607, -8388607, 8388607, -8388608, 4194304, -4194304, 0, 0}},
        {0, {32767, -32767, 32767, -32768, 16384, -16384, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_wav(tmp.file("i.wav"), in, format(c.sample_format)).ok());
        EXPECT_EQ(test::read_wav(tmp.file("i.wav")).samples(), c.expected) << int(c.sample_format);
    }
    // Float output is never dithered or clamped, whatever the dither byte says.
    const std::vector<float> loud = {1.5f, -3.0f, 1e-9f, 0.123f};
    ASSERT_TRUE(write_wav(tmp.file("f.wav"), loud, format(2, 4)).ok());
    const auto back = test::read_wav(tmp.file("f.wav")).samples();
    ASSERT_EQ(back.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<float>(back[i]), loud[i]);
}

TEST(WavExport, DitherIsTriangularWithinTwoStepsAndRepeatable) {
    TempDir tmp;
    const std::vector<float> silence(2 * 4000, 0.0f);
    for (std::uint8_t kind : {1, 2, 3, 4}) {
        ASSERT_TRUE(write_wav(tmp.file("a.wav"), silence, format(0, kind)).ok());
        ASSERT_TRUE(write_wav(tmp.file("b.wav"), silence, format(0, kind)).ok());
        const auto a = test::read_wav(tmp.file("a.wav"));
        EXPECT_EQ(a.bytes, test::read_wav(tmp.file("b.wav")).bytes) << int(kind);
        const auto s = a.samples();
        double sum = 0.0;
        int nonzero = 0;
        for (double v : s) {
            sum += v;
            nonzero += v != 0.0;
            if (kind == 1) EXPECT_LE(std::fabs(v), 2.0);
        }
        EXPECT_GT(nonzero, 1000) << int(kind);
        EXPECT_LT(std::fabs(sum / s.size()), 0.2) << int(kind);
    }
    // The first sample of channel 0 with TPDF is fixed by the generator's seed.
    std::uint32_t x = 0xDEADBEEFu;
    x = x * 1103515245u + 12345u;
    const double a = x * std::ldexp(1.0, -31) - 1.0;
    x = x * 1103515245u + 12345u;
    const double b = x * std::ldexp(1.0, -31) - 1.0;
    const std::vector<float> one = {0.25f, 0.0f};
    ASSERT_TRUE(write_wav(tmp.file("o.wav"), one, format(0, 1)).ok());
    EXPECT_EQ(test::read_wav(tmp.file("o.wav")).samples()[0], std::round((0.25 + (a - b) / 32767.0) * 32767.0));
}

TEST(WavExport, NoiseShapingFilters) {
    const double e[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(noise_shaping(0, e), 0.0);
    EXPECT_EQ(noise_shaping(1, e), 0.0);
    EXPECT_DOUBLE_EQ(noise_shaping(2, e), 0.8);
    EXPECT_DOUBLE_EQ(noise_shaping(3, e), 1.23 - 1.12 + 0.6);
    EXPECT_DOUBLE_EQ(noise_shaping(4, e), 1.62 - 2.52 + 2.46 - 1.68 + 0.6);
}

double integrated_lufs(const std::vector<double>& interleaved, std::uint32_t rate) {
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I);
    std::vector<float> f(interleaved.begin(), interleaved.end());
    ebur128_add_frames_float(st, f.data(), f.size() / 2);
    double m = 0;
    ebur128_loudness_global(st, &m);
    ebur128_destroy(&st);
    return m;
}

TEST(WavExport, LevelProcessing) {
    TempDir tmp;
    const auto src = sine(48000 * 3, 0.5f);
    // Peak normalisation doubles a buffer whose peak is 0.5.
    auto o = format(2);
    o.normalize = true;
    ASSERT_TRUE(write_wav(tmp.file("n.wav"), src, o).ok());
    auto n = test::read_wav(tmp.file("n.wav")).samples();
    ASSERT_EQ(n.size(), src.size());
    double peak = 0;
    for (double v : n) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0, 1e-6);
    EXPECT_NEAR(n[2 * 7], 2.0 * src[2 * 7], 1e-6);

    // A loudness target wins over peak normalisation.
    o.loudness_target = -20.0f;
    {
        log::Capture logs;
        ASSERT_TRUE(write_wav(tmp.file("l.wav"), src, o).ok());
        EXPECT_TRUE(logs.contains("[Export] LUFS normalize: measured"));
    }
    EXPECT_NEAR(integrated_lufs(test::read_wav(tmp.file("l.wav")).samples(), 48000), -20.0, 0.05);

    // Silence cannot be measured: a warning, and silence is written.
    {
        log::Capture logs;
        const std::vector<float> quiet(2 * 48000, 0.0f);
        ASSERT_TRUE(write_wav(tmp.file("s.wav"), quiet, o).ok());
        EXPECT_TRUE(logs.contains("[Export] Integrated LUFS unmeasurable (silent?) — skipping normalize"));
        for (double v : test::read_wav(tmp.file("s.wav")).samples()) ASSERT_EQ(v, 0.0);
    }
}

TEST(WavExport, LimiterStaysUnderTheCeilingAndKeepsAlignment) {
    TempDir tmp;
    // Quiet for half a second, then far above the ceiling, to the last frame.
    std::vector<float> src = sine(48000, 0.1f);
    for (std::size_t i = 48000; i < src.size(); ++i) src[i] *= 12.0f;
    auto o = format(2);
    o.peak_ceiling = -3.0f;
    ASSERT_TRUE(write_wav(tmp.file("lim.wav"), src, o).ok());
    const auto out = test::read_wav(tmp.file("lim.wav")).samples();
    ASSERT_EQ(out.size(), src.size());
    const double ceiling = std::pow(10.0, -3.0 / 20.0);
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, ceiling + 1e-6);
    EXPECT_GT(peak, 0.9 * ceiling);
    // Where the limiter does nothing, the file equals the unlimited one sample for sample: no
    // look-ahead shift at the start.
    for (std::size_t i = 0; i < 2 * 10000; ++i) ASSERT_EQ(static_cast<float>(out[i]), src[i]) << i;
    // The last frames are kept, limited.
    const std::size_t last = src.size() - 2;
    EXPECT_NE(out[last - 20], 0.0);
    EXPECT_NEAR(out[last - 20] / src[last - 20], out[last - 22] / src[last - 22], 0.05);
}

TEST(WavExport, UnwritablePathIsAnError) {
    auto st = write_wav("/nonexistent-folder/x.wav", std::vector<float>(4, 0.0f), format(1));
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("/nonexistent-folder/x.wav"), std::string::npos);
}

// Whoever may write the export's folder can plant a link at the name the writer fills first;
// the export must not go through it into the file it points to. A ".part" file a killed export
// left is taken over the same way.
TEST(WavExport, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
    TempDir t;
    const std::string out = t.file("song.wav");
    const fs::path victim = t.dir / "precious.txt";
    { std::ofstream(victim) << "keep me"; }
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a planted link" : "a stale file");
        if (link) fs::create_symlink(victim, out + ".part");
        else { std::ofstream(out + ".part") << "left by a killed export"; }
        auto st = write_wav(out, sine(100, 0.5f), format(0));
        ASSERT_TRUE(st.ok()) << st.error();
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        EXPECT_EQ(fs::file_size(out), 44u + 100 * 2 * 2);
        EXPECT_FALSE(fs::exists(fs::symlink_status(out + ".part")));
        fs::remove(out);
    }
}

// A song whose level changes: quiet, then loud past any ceiling, then a fade, so that the
// loudness, the peak and the limiter each hear something else in every part of it.
std::vector<float> changing_song(std::size_t frames, std::uint16_t channels) {
    std::vector<float> v(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / 48000.0;
        const double level = f < frames / 3 ? 0.05 : f < 2 * frames / 3 ? 1.6 : 0.8 * (1.0 - double(f) / frames);
        for (std::uint16_t c = 0; c < channels; ++c)
            v[f * channels + c] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * c) * t));
    }
    return v;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The writer given the audio in pieces of any size (frames split between two pieces among them)
// writes the file that the whole audio at once gives, to the bit: the dither's generators and
// error histories, the limiter's chunks and look-ahead and the loudness meter go on across the
// pieces, and a level that needs the whole song is taken over all of it.
TEST(WavWriter, AudioInPiecesWritesTheFileOfTheWholeAudio) {
    TempDir tmp;
    struct Case {
        const char* what;
        std::uint8_t sample_format, dither;
        std::uint16_t channels;
        std::optional<float> lufs, ceiling;
        bool normalize;
    };
    const Case cases[] = {
        {"24-bit TPDF", 1, 1, 2, {}, {}, false},
        {"16-bit shaped", 0, 4, 2, {}, {}, false},
        {"float", 2, 0, 2, {}, {}, false},
        {"ceiling", 1, 1, 2, {}, -1.0f, false},
        {"loudness", 1, 3, 2, -16.0f, {}, false},
        {"loudness and ceiling", 0, 2, 2, -9.0f, -0.5f, false},
        {"peak normalised", 2, 0, 2, {}, {}, true},
        {"mono, ceiling", 1, 1, 1, {}, -2.0f, false},
        {"three channels, loudness and ceiling", 0, 1, 3, -12.0f, -1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = format(c.sample_format, c.dither);
        o.channels = c.channels;
        o.loudness_target = c.lufs;
        o.peak_ceiling = c.ceiling;
        o.normalize = c.normalize;
        // Not a whole number of the limiter's chunks nor of the writer's blocks, with a frame left
        // incomplete at the end.
        auto song = changing_song(3 * 48000 + 333, c.channels);
        if (c.channels > 1) song.push_back(0.5f);
        ASSERT_TRUE(write_wav(tmp.file("whole.wav"), song, o).ok());
        const auto whole = test::read_wav(tmp.file("whole.wav"));
        ASSERT_TRUE(whole.ok);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, std::size_t{9001}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + " samples");
            auto writer = WavWriter::open(tmp.file("pieces.wav"), o);
            ASSERT_TRUE(writer.ok()) << writer.error();
            for (std::size_t at = 0; at < song.size(); at += piece)
                ASSERT_TRUE(writer->add(std::span(song).subspan(at, std::min(piece, song.size() - at))).ok());
            EXPECT_EQ(writer->frames(), song.size() / c.channels);
            ASSERT_TRUE(writer->finish().ok());
            EXPECT_EQ(test::read_wav(tmp.file("pieces.wav")).bytes, whole.bytes);
        }
    }
}

// The loudness target is met by the whole song, not by its first part or its last: a song that
// is quiet, then loud, then fading comes out at the target measured over all of it, and the
// gain is one for the whole song (the quiet part keeps its place under the loud one).
TEST(WavWriter, TheLoudnessTargetIsMetByTheWholeSong) {
    TempDir tmp;
    const auto song = changing_song(6 * 48000, 2);
    auto o = format(2);
    o.loudness_target = -18.0f;
    auto writer = WavWriter::open(tmp.file("song.wav"), o);
    ASSERT_TRUE(writer.ok());
    for (std::size_t at = 0; at < song.size(); at += 1024)
        ASSERT_TRUE(writer->add(std::span(song).subspan(at, std::min<std::size_t>(1024, song.size() - at))).ok());
    ASSERT_TRUE(writer->finish().ok());
    const auto out = test::read_wav(tmp.file("song.wav")).samples();
    ASSERT_EQ(out.size(), song.size());
    EXPECT_NEAR(integrated_lufs(out, 48000), -18.0, 0.05);
    const double gain = out[2 * 100] / song[2 * 100];
    for (std::size_t i : {std::size_t{2 * (48000 + 17)}, std::size_t{2 * (3 * 48000 + 101) + 1},
                          std::size_t{2 * (5 * 48000 + 333)}})
        EXPECT_NEAR(out[i] / song[i], gain, 1e-5 * gain) << i;
}

// However the writing ends short of its finish (the writer dropped, a render given up), nothing
// is left beside the output: neither the file, nor its part, nor the floats that waited for the
// song's level; an older file of the same name stays as it was. While it writes, the floats
// never show in the folder under any name.
TEST(WavWriter, AWriterThatDoesNotFinishLeavesNothingBehind) {
    TempDir tmp;
    const auto song = changing_song(48000, 2);
    const std::string out = tmp.file("song.wav");
    { std::ofstream(out) << "the last export"; }
    for (const bool whole_first : {false, true}) {
        SCOPED_TRACE(whole_first ? "with a loudness target" : "written as it comes");
        auto o = format(1, 1);
        if (whole_first) o.loudness_target = -14.0f;
        {
            auto writer = WavWriter::open(out, o);
            ASSERT_TRUE(writer.ok());
            ASSERT_TRUE(writer->add(song).ok());
            EXPECT_EQ(names_in(tmp.dir), (std::vector<std::string>{"song.wav", "song.wav.part"}));
        }
        EXPECT_EQ(names_in(tmp.dir), std::vector<std::string>{"song.wav"});
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the last export");
    }
}

// A render that starts over hands the writer the song again from its start: the file is the one
// the second pass alone makes, with nothing of the first.
TEST(WavWriter, StartingOverForgetsWhatCameBefore) {
    TempDir tmp;
    const auto first = changing_song(20000, 2);
    const auto song = sine(30000, 0.7f);
    for (const bool whole_first : {false, true}) {
        SCOPED_TRACE(whole_first ? "with a loudness target" : "written as it comes");
        auto o = format(0, 3);
        o.peak_ceiling = -3.0f;
        if (whole_first) o.loudness_target = -10.0f;
        ASSERT_TRUE(write_wav(tmp.file("once.wav"), song, o).ok());
        auto writer = WavWriter::open(tmp.file("again.wav"), o);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(writer->add(first).ok());
        ASSERT_TRUE(writer->restart().ok());
        EXPECT_EQ(writer->frames(), 0u);
        ASSERT_TRUE(writer->add(song).ok());
        ASSERT_TRUE(writer->finish().ok());
        EXPECT_EQ(test::read_wav(tmp.file("again.wav")).bytes, test::read_wav(tmp.file("once.wav")).bytes);
    }
}

}  // namespace
}  // namespace plix::wav_export
