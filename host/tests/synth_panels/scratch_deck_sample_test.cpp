// Loading a file into the scratch deck: the conversion to the engine's rate, the one command that
// hands the sample over, what the panel keeps of it, and the failures that keep the old sample.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "app/drag_label.hpp"
#include "export/wav_export.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace plix::synths::test {
namespace {

using widgets::test::HeadlessUi;
using widgets::test::in_window;
using widgets::test::RecordingChannel;
namespace cmd = commands::cmd;
namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("deck_sample_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

fs::path write_sine(const fs::path& path, std::uint32_t rate, std::size_t frames) {
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
        samples[2 * i + 1] = -samples[2 * i];
    }
    wav_export::WavExportOptions o;
    o.sample_rate = rate;
    o.sample_format = 2;
    EXPECT_TRUE(wav_export::write_wav(path.string(), samples, o).ok());
    return path;
}

std::vector<cmd::SetScratchDeckSample> samples_sent(RecordingChannel& ch) {
    std::vector<cmd::SetScratchDeckSample> out;
    for (auto& c : ch.sent())
        if (auto* s = c.get_if<cmd::SetScratchDeckSample>()) out.push_back(*s);
    return out;
}

TEST(ScratchDeckLoading, FilesAreConvertedToTheEngineRateAndSentOnce) {
    TempDir dir;
    struct Case {
        std::uint32_t file_rate;
        float engine_rate;
        std::size_t frames, expected_frames;
    } cases[] = {
        {44100, 48000, 4410, 4800},  // ratio 0.91875
        {48000, 48000, 4800, 4800},  // as decoded
        {96000, 48000, 9600, 4800},  // half as many
        {44100, 0, 4410, 4800},      // no engine rate published: 48000 is assumed
    };
    for (const auto& c : cases) {
        HeadlessUi ui;
        RecordingChannel ch;
        const auto file = write_sine(dir.path / fmt::format("tone_{}.wav", c.file_rate), c.file_rate, c.frames);
        bool loaded = false;
        ui.frame([&] {
            if (c.engine_rate > 0) deck_panel::publish_engine_sample_rate(c.engine_rate);
            loaded = deck_panel::load_sample(ch.tx, 4, file.string());
        });
        ASSERT_TRUE(loaded) << c.file_rate;
        const auto sent = samples_sent(ch);
        ASSERT_EQ(sent.size(), 1u) << c.file_rate;
        EXPECT_EQ(sent[0].track, 4u);
        EXPECT_EQ(sent[0].sample->size(), 2 * c.expected_frames) << c.file_rate;
        EXPECT_EQ(*sent[0].name, file.filename().string());
        ui.frame([&] {
            EXPECT_EQ(deck_panel::waveform(4), sent[0].sample) << "the panel draws the list the engine plays";
            EXPECT_EQ(deck_panel::sample_name(4), file.filename().string());
        });
    }
}

TEST(ScratchDeckLoading, AFailedLoadKeepsThePreviousSampleAndSaysWhy) {
    TempDir dir;
    HeadlessUi ui;
    RecordingChannel ch;
    const auto good = write_sine(dir.path / "good.wav", 48000, 480);
    const auto text = dir.path / "notes.txt";
    std::ofstream(text) << "not audio at all\n";
    std::shared_ptr<const std::vector<float>> before;
    ui.frame([&] {
        ASSERT_TRUE(deck_panel::load_sample(ch.tx, 1, good.string()));
        before = deck_panel::waveform(1);
    });
    (void)ch.sent();
    // A file that decodes but whose header claims 1 Hz: converting its 100000 frames to the
    // engine's rate would make billions, which the converter refuses; played at its own rate it
    // would crawl.
    const auto crawl = write_sine(dir.path / "one_hertz.wav", 1, 100000);
    for (const auto& bad : {text, dir.path / "missing.wav", crawl}) {
        ui.frame([&] {
            EXPECT_FALSE(deck_panel::load_sample(ch.tx, 1, bad.string()));
            EXPECT_TRUE(deck_panel::sample_name(1).starts_with("(load failed: ")) << deck_panel::sample_name(1);
            EXPECT_GT(deck_panel::sample_name(1).size(), std::string("(load failed: )").size()) << "with the reason";
            EXPECT_EQ(deck_panel::waveform(1), before);
        });
        EXPECT_TRUE(samples_sent(ch).empty()) << bad;
    }
}

TEST(ScratchDeckLoading, ConversionFailuresAreReportedNotPlayedAtTheFileRate) {
    struct Case {
        std::vector<float> samples;
        float from, to;
        const char* error;  // none: converted
        std::size_t size;
    } cases[] = {
        {{0.1f, 0.2f, 0.3f}, 44100, 48000, "Stereo input must have even number of samples", 0},
        {{0.1f, 0.2f, 0.3f}, 48000, 48000, nullptr, 3},  // same rate: untouched
        {{}, 44100, 48000, nullptr, 0},                  // empty stays empty
        {{0.1f, 0.2f}, -44100, 48000, "Ratio must be positive", 0},
    };
    for (const auto& c : cases) {
        auto r = deck_panel::convert_to_rate(c.samples, c.from, c.to);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.from;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << c.from;
            EXPECT_EQ(r->size(), c.size);
        }
    }
}

TEST(ScratchDeckLoading, AnAudioFileDroppedOnThePanelIsLoaded) {
    TempDir dir;
    HeadlessUi ui(ImVec2(1500, 800));
    RecordingChannel ch;
    std::map<std::uint32_t, float> params;
    bool detached = false;
    float zoom = 1.0f;
    const auto body = [&] {
        in_window(
            [&] {
                deck_panel::DeckContext ctx{params, {}, ch.tx, 2};
                deck_panel::deck_panel(ctx, detached, zoom);
            },
            ImVec2(1500, 800));
    };
    const auto file = write_sine(dir.path / "drop.wav", 48000, 480);
    // An instrument payload is neither taken nor loaded.
    app::set_drag_payload(app::drag::Instrument{"builtin://polysynth", "Poly", true});
    ui.move_pointer(ImVec2(400, 300));
    ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
    EXPECT_TRUE(app::get_drag_payload().has_value());
    EXPECT_TRUE(samples_sent(ch).empty());

    app::set_drag_payload(app::drag::AudioFile{file.string(), "drop.wav"});
    ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
    EXPECT_FALSE(app::get_drag_payload().has_value()) << "the drop takes the payload";
    const auto sent = samples_sent(ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, 2u);
    EXPECT_EQ(*sent[0].name, "drop.wav");
    app::clear_drag_payload();
}

}  // namespace
}  // namespace plix::synths::test
