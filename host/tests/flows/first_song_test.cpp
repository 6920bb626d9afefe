// The real program driven as a new user drives it on a fresh start, on a virtual display with a
// window manager and a JACK server of the test's own: a MIDI track, an instrument from the track's
// menu, four notes drawn in the piano roll and the last one undone, the fader and the pan moved,
// the clip played and bounced in real time; a Delay added in the device chain and a knob of it
// turned and undone; on the timeline a clip of the notes, a sample dragged from the browser onto
// an audio track and that clip dragged along and onto another track; the song saved through the
// desktop's dialog, the program quit, started again, the song opened and exported from the export
// window and saved once more. What the files hold afterwards is what the user did in the window,
// and the window's export is what plix_render_wav makes of the saved song.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "export_match.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

// The largest sample of a 24-bit PCM WAV file, full scale 1; -1 when it is not one.
double peak_of_pcm24(const std::string& wav) {
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0) return -1;
    std::size_t i = 12;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(wav[at])) | std::uint32_t(std::uint8_t(wav[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(wav[at + 2])) << 16 | std::uint32_t(std::uint8_t(wav[at + 3])) << 24;
    };
    std::uint16_t bits = 0;
    while (i + 8 <= wav.size()) {
        const std::string id = wav.substr(i, 4);
        const std::uint32_t size = u32(i + 4);
        if (id == "fmt " && i + 24 <= wav.size()) bits = std::uint16_t(std::uint8_t(wav[i + 22]) | std::uint8_t(wav[i + 23]) << 8);
        if (id == "data") {
            if (bits != 24) return -1;
            double peak = 0;
            const std::size_t end = std::min<std::size_t>(wav.size(), i + 8 + size);
            for (std::size_t j = i + 8; j + 3 <= end; j += 3) {
                std::int32_t v = std::uint8_t(wav[j]) | std::uint8_t(wav[j + 1]) << 8 | std::uint8_t(wav[j + 2]) << 16;
                if (v & 0x800000) v -= 0x1000000;
                peak = std::max(peak, std::abs(v) / 8388608.0);
            }
            return peak;
        }
        i += 8 + size + (size & 1);
    }
    return -1;
}

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBeat = 24000;
constexpr std::uint64_t kBar = 4 * kBeat;

// A loop of one bar at 120 BPM: two seconds of a fifth, as interleaved stereo at 48 kHz.
std::vector<float> loop() {
    std::vector<float> out(2 * 2 * 48000);
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 48000;
        const double fade = std::min({1.0, t / 0.01, (2.0 - t) / 0.01});
        const double v = std::sin(2 * std::numbers::pi * 110 * t) + std::sin(2 * std::numbers::pi * 165 * t);
        out[2 * i] = out[2 * i + 1] = static_cast<float>(0.2 * v * fade);
    }
    return out;
}

TEST(FirstSong, MadeInTheWindowSavedAndExported) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("flow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("first-song");

    // A folder of samples the browser shows among its shortcuts.
    fs::create_directories(out / "Samples");
    ASSERT_TRUE(write_float_wav(out / "Samples" / "loop.wav", loop(), 48000));
    std::ofstream(out / "config" / "plix" / "browser_settings.json")
        << R"({"sample_shortcuts": [{"label": "MySamples", "path": ")" << (out / "Samples").string() << R"("}]})";

    const FlowRun run = run_flow(out, "first_song_steps.txt", 480);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved project quits at once";

    auto project = project_io::read_project_file(out / "first.plix");
    ASSERT_TRUE(project) << project.error();
    EXPECT_TRUE(project->arrangement_mode) << "saved in the timeline";
    ASSERT_EQ(project->tracks.size(), 3u) << "the MIDI track and two audio tracks";
    const auto& track = project->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://polysynth");
    ASSERT_FALSE(track.clips.empty());
    EXPECT_EQ(track.clips[0].notes.size(), 3u) << "four clicks with the pencil, the last one undone";
    EXPECT_LT(track.volume, 0.95f) << "the fader pulled down in the mixer strip";
    EXPECT_GT(track.volume, 0.0f);
    EXPECT_LT(track.pan, -0.6f) << "57 points of drag from the pan slider's middle take it most of the way left";
    ASSERT_EQ(track.arrangement.clips.size(), 1u);
    EXPECT_EQ(track.arrangement.clips[0].start_time.samples, 0u);
    EXPECT_EQ(track.arrangement.clips[0].midi_notes.size(), 3u) << "the timeline's clip holds the editor's notes";

    // The Delay's feedback knob was turned and the turn undone in one step: the file holds the
    // value the effect came with.
    ASSERT_EQ(track.fx_slots.size(), 1u);
    EXPECT_EQ(track.fx_slots[0].fx_type, "Delay");
    ASSERT_GT(track.fx_slots[0].values.size(), 1u);
    EXPECT_FLOAT_EQ(track.fx_slots[0].values[1], 0.3f) << "the feedback a new Delay comes with";

    // The loop fell at bar 2 of the second track, was dragged a bar later and then onto the third.
    EXPECT_TRUE(project->tracks[1].arrangement.clips.empty()) << "the loop left the track it was dropped on";
    ASSERT_EQ(project->tracks[2].arrangement.clips.size(), 1u);
    const auto& sample = project->tracks[2].arrangement.clips[0];
    EXPECT_EQ(sample.clip_type, model::ArrangementClipType::Audio);
    EXPECT_EQ(fs::path(sample.source_path).filename(), "loop.wav");
    EXPECT_EQ(sample.start_time.samples, 2 * kBar);
    EXPECT_EQ(sample.length.samples, kBar) << "two seconds at 120 BPM";

    // Started again, the program opened the song, exported it and saved it once more: what it
    // wrote is what it read.
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(out / "song.plix", ec), fs::last_write_time(out / "first.plix", ec))
        << "the reopened song was saved again";
    auto reopened = project_io::read_project_file(out / "song.plix");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(reopened->arrangement_mode);
    ASSERT_EQ(reopened->tracks.size(), project->tracks.size());
    for (std::size_t i = 0; i < reopened->tracks.size(); ++i) {
        EXPECT_EQ(reopened->tracks[i].name, project->tracks[i].name);
        EXPECT_EQ(reopened->tracks[i].plugin_path, project->tracks[i].plugin_path);
        EXPECT_EQ(reopened->tracks[i].arrangement.clips.size(), project->tracks[i].arrangement.clips.size());
    }
    ASSERT_FALSE(reopened->tracks[0].clips.empty());
    EXPECT_EQ(reopened->tracks[0].clips[0].notes, track.clips[0].notes);
    ASSERT_EQ(reopened->tracks[0].fx_slots.size(), 1u);
    EXPECT_EQ(reopened->tracks[0].fx_slots[0].values, track.fx_slots[0].values);

    const double bounce_peak = peak_of_pcm24(read_file(out / "bounce.wav"));
    EXPECT_GT(bounce_peak, 0.004) << "the bounce holds the clip the transport played, a few dB down";
    EXPECT_LT(bounce_peak, 1.0);

    auto window = read_wav(out / "song.wav");
    ASSERT_TRUE(window) << "the window wrote no WAV file";
    double peak = 0;
    for (float v : window->samples) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_GT(peak, 0.004) << "the export holds the clips the transport played, a few dB down";
    EXPECT_LT(peak, 1.0);
    expect_export_matches_render_tool(*window, out / "song.plix", out);
}

}  // namespace
}  // namespace plix::flows
