// A double click on a folder in the browser's computer tab of the real program, as xdotool gives
// it on a virtual display: its first click opens the folder, which brings a sample under the
// pointer for the second, and the selected instrument track must keep its instrument.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

TEST(BrowserFolder, DoubleClickOpensTheFolderAndLeavesTheInstrumentTrack) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("folder");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("browser-folder");
    // The computer tab opens on the home folder, the run's own: Kits holds one folder, Drums, and
    // Drums only samples, so whichever row the double click's second press lands on is a sample.
    fs::create_directories(out / "Kits" / "Drums");
    std::vector<float> hit(2 * 4800);
    for (std::size_t f = 0; f < hit.size() / 2; ++f)
        hit[2 * f] = hit[2 * f + 1] = 0.5f * std::exp(-float(f) / 800.0f) * std::sin(0.05f * float(f));
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(write_float_wav(out / "Kits" / "Drums" / ("kick" + std::to_string(i) + ".wav"), hit, 48000));

    const FlowRun run = run_flow(out, "browser_folder_steps.txt", 250);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    EXPECT_TRUE(widget_in_shot(out / "run", "saved", "header Polysynth")) << "the track header no longer names the instrument";
    auto song = project_io::read_project_file(out / "folder.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 1u);
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.name, "Polysynth");
    EXPECT_EQ(track.plugin_path, "builtin://polysynth");
    EXPECT_TRUE(!track.sampler || track.sampler->source_path.empty())
        << "the track took the sample " << track.sampler->source_path;
    for (const auto& clip : track.clips)
        EXPECT_NE(clip.clip_type, model::ClipType::Audio) << "a sample landed in the track's slot: " << clip.sampler.source_path;
}

}  // namespace
}  // namespace plix::flows
