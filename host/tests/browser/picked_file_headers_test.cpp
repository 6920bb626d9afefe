// Files a user picks, whose headers claim any channel count and any rate, through every place
// that decodes such a file: the preview, the pool's load, the chord analysis and the scratch
// deck's load. Each gives audio or an error, and returns: a header of 65535 channels once made
// one frame wider than the reader's block, and the reader spun for good on reads of no bytes.

#include "../param_controls/commands_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "assets/audio_decode.hpp"
#include "assets/audio_pool.hpp"
#include "browser/chord_analyzer.hpp"
#include "synth_panels/scratch_deck_sample.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("plix-picked-headers-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

void put(std::string& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An integer PCM RIFF file whose format chunk claims `channels` and `rate`, holding `data_bytes`
// of samples (whole frames or not: the file is as long as the tester's, whatever it claims).
std::string wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t data_bytes) {
    std::string b = "RIFF";
    put(b, static_cast<std::uint32_t>(36 + data_bytes), 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, channels, 2);
    put(b, rate, 4);
    put(b, rate * channels * (bits / 8), 4);
    put(b, static_cast<std::uint32_t>(channels * (bits / 8)), 2);
    put(b, bits, 2);
    b += "data";
    put(b, static_cast<std::uint32_t>(data_bytes), 4);
    for (std::size_t i = 0; i < data_bytes; ++i) b.push_back(static_cast<char>((i * 37) & 0x7F));
    return b;
}

enum class Expect { Audio, Refused, Either };

struct Header {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::size_t data_bytes;
    Expect expect;
    const char* reason;  // in the error of a refused file
};

// What one entry point made of a file: an error message, or none for audio.
struct Outcome {
    bool audio = false;
    std::string error;
};

struct EntryPoint {
    const char* name;
    std::function<Outcome(const std::string& path)> decode;
};

std::vector<EntryPoint> entry_points(devices::test::RecordingChannel& deck_commands) {
    return {
        {"preview",
         [](const std::string& path) {
             auto r = assets::audio_decode::decode_file(path);
             return r ? Outcome{r->frames > 0, r->frames > 0 ? "" : "no frames"} : Outcome{false, r.error()};
         }},
        {"pool",
         [](const std::string& path) {
             assets::AudioPool pool;
             auto r = pool.load_file(path, 48000);
             if (!r) return Outcome{false, r.error()};
             const auto* asset = pool.find(*r);
             return Outcome{asset && asset->frames > 0, asset && asset->frames > 0 ? "" : "no frames"};
         }},
        {"chords",
         [](const std::string& path) {
             auto r = analyze_chords(path);
             return r ? Outcome{true, ""} : Outcome{false, r.error()};
         }},
        {"scratch deck",
         [&deck_commands](const std::string& path) {
             ui::test::HeadlessUi ui;
             Outcome out;
             ui.frame([&] {
                 synth_panels::scratch_deck::publish_engine_sample_rate(48000.0f);
                 const Uuid deck = Uuid::new_v4();
                 out.audio = synth_panels::scratch_deck::load_sample(deck_commands.tx, 3, deck, path);
                 if (!out.audio) out.error = synth_panels::scratch_deck::sample_name(deck);
             });
             (void)deck_commands.sent();
             return out;
         }},
    };
}

TEST(PickedAudioFiles, EveryHeaderGivesAudioOrAnErrorAtEveryEntryPoint) {
    // As long as the file that hung the window: 4.8 KB.
    constexpr std::size_t held = 4800 - 44;
    std::vector<Header> headers;
    for (const std::uint16_t bits : {8, 16, 24, 32}) {
        headers.push_back({0, 48000, bits, held, Expect::Refused, "0 channels"});
        for (const std::uint16_t channels : {1, 2, 255}) headers.push_back({channels, 48000, bits, held, Expect::Audio, ""});
        for (const std::uint16_t channels : {32768, 65535})
            headers.push_back({channels, 48000, bits, held, Expect::Refused, "at most 1024 are supported"});
    }
    headers.push_back({1, 0, 16, held, Expect::Refused, "sample rate"});
    headers.push_back({2, 0, 24, held, Expect::Refused, "sample rate"});
    // At 1 Hz a few frames are already many at the engine's rate: the file is kept short.
    headers.push_back({1, 1, 16, 16, Expect::Either, ""});
    headers.push_back({2, 1, 8, 16, Expect::Either, ""});

    TempDir dir;
    devices::test::RecordingChannel deck_commands;
    const auto points = entry_points(deck_commands);
    for (const auto& h : headers) {
        const std::string name = fmt::format("c{}_r{}_b{}.wav", h.channels, h.rate, h.bits);
        const std::string path = (dir.path / name).string();
        std::ofstream(path, std::ios::binary) << wav(h.channels, h.rate, h.bits, h.data_bytes);
        for (const auto& point : points) {
            SCOPED_TRACE(fmt::format("{} through the {}", name, point.name));
            const Outcome out = point.decode(path);
            switch (h.expect) {
                case Expect::Audio: EXPECT_TRUE(out.audio) << out.error; break;
                case Expect::Refused:
                    EXPECT_FALSE(out.audio);
                    EXPECT_NE(out.error.find(h.reason), std::string::npos) << out.error;
                    break;
                case Expect::Either: EXPECT_TRUE(out.audio || !out.error.empty()); break;
            }
        }
    }
}

}  // namespace
}  // namespace plix::browser
