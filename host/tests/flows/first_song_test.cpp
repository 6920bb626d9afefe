// The real program driven as a new user drives it, on a virtual display with a window manager
// and a JACK server of the test's own: a MIDI track, an instrument from the track's menu, four
// notes drawn in the piano roll and the last one undone, the fader and the pan moved, the
// transport played, the project saved through the desktop's dialog, the song bounced to WAV from
// the export window, and the program quit, started again and the song opened and saved once more. What the files hold afterwards is
// what the user did in the window.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

TEST(FirstSong, MadeInTheWindowSavedAndExported) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("flow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("first-song");

    const FlowRun run = run_flow(out, "first_song_steps.txt", 280);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved project quits at once";

    auto project = project_io::read_project_file(out / "first.plix");
    ASSERT_TRUE(project) << project.error();
    ASSERT_EQ(project->tracks.size(), 1u);
    const auto& track = project->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://polysynth");
    ASSERT_FALSE(track.clips.empty());
    EXPECT_EQ(track.clips[0].notes.size(), 3u) << "four clicks with the pencil, the last one undone";
    EXPECT_LT(track.volume, 0.95f) << "the fader pulled down in the mixer strip";
    EXPECT_GT(track.volume, 0.0f);
    EXPECT_LT(track.pan, -0.6f) << "57 points of drag from the pan slider's middle take it most of the way left";

    // Started again, the program opened the song and saved it once more: what it wrote is what it
    // read, track, instrument and notes.
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(out / "song.plix", ec), fs::last_write_time(out / "first.plix", ec))
        << "the reopened song was saved again";
    auto reopened = project_io::read_project_file(out / "song.plix");
    ASSERT_TRUE(reopened) << reopened.error();
    ASSERT_EQ(reopened->tracks.size(), 1u);
    EXPECT_EQ(reopened->tracks[0].name, track.name);
    EXPECT_EQ(reopened->tracks[0].plugin_path, track.plugin_path);
    ASSERT_FALSE(reopened->tracks[0].clips.empty());
    EXPECT_EQ(reopened->tracks[0].clips[0].notes, track.clips[0].notes);

    const double peak = peak_of_pcm24(read_file(out / "song.wav"));
    EXPECT_GT(peak, 0.004) << "the bounce holds the clip the transport played, a few dB down";
    EXPECT_LT(peak, 1.0);
}

}  // namespace
}  // namespace plix::flows
