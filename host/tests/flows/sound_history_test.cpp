// The browser's generated-sound tab in the real program, on a virtual display with a window
// manager and a JACK server of the test's own, over a history folder made here with two sounds:
// the tab opened, one sound found by searching its prompt, dragged onto an audio track's slot and
// played, then deleted from its menu, and the song saved. The deleted sound's file and index
// entry are gone, the other sound is untouched, and the song's clip names the sound.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"
#include "settings/elevenlabs_history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 44100;

std::vector<float> tone(double hz, double seconds) {
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < out.size() / 2; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * i / kRate));
    return out;
}

elevenlabs_history::HistoryEntry sound(const std::string& prompt, const std::string& file, std::uint64_t created,
                                       const fs::path& folder) {
    elevenlabs_history::HistoryEntry e;
    e.id = Uuid::new_v4();
    e.prompt = prompt;
    e.file_name = file;
    e.created_unix = created;
    e.format = "pcm_44100";
    e.size_bytes = fs::file_size(folder / file);
    return e;
}

TEST(SoundHistoryFlow, ASoundFoundInTheHistoryIsDraggedOntoASlotPlayedAndDeleted) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("soundhistflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("sound_history");
    // The program's data folder is the run's home's, as on a new user's desktop.
    unsetenv("XDG_DATA_HOME");
    const fs::path folder = out / ".local" / "share" / "plix" / "elevenlabs_history";
    fs::create_directories(folder);
    const std::string door = "sfx_1767000000_door_slam_ab12cd34.wav";
    const std::string rain = "sfx_1767000100_rain_on_a_tin_roof_ef56ab78.wav";
    ASSERT_TRUE(write_float_wav(folder / door, tone(220, 2.0), kRate));
    ASSERT_TRUE(write_float_wav(folder / rain, tone(330, 2.0), kRate));
    elevenlabs_history::save({sound("door slam", door, 1767000000, folder), sound("rain on a tin roof", rain, 1767000100, folder)},
                             folder);

    const FlowRun run = run_flow(out, "sound_history_steps.txt", 300);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    auto song = project_io::read_project_file(out / "sounds.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_FALSE(song->tracks.empty());
    ASSERT_FALSE(song->tracks[0].clips.empty());
    EXPECT_EQ(song->tracks[0].name, "sfx_1767000000_door_slam_ab12cd34") << "the dragged sound named its track";
    // The song keeps its own copy of the sound, which the deletion from the history left alone.
    const fs::path copy = out / "sounds_audio" / fs::path(song->tracks[0].clips[0].sampler.source_path).filename();
    EXPECT_TRUE(fs::exists(copy)) << copy;
    EXPECT_GT(fs::file_size(out / "run" / "door_playing.png"), 0u);

    EXPECT_FALSE(fs::exists(folder / door)) << "the deleted sound's file is gone";
    EXPECT_TRUE(fs::exists(folder / rain));
    const auto left = elevenlabs_history::load(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].prompt, "rain on a tin roof");
}

}  // namespace
}  // namespace plix::flows
