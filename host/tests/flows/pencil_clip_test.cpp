// A clip drawn with the Pencil on the timeline of the real program is a change of the song, as
// xdotool's presses and the window manager's close find it on a virtual display: the title marks
// it, the quit key and the close ask before it is lost, Undo and Redo take it back and forth, and
// the save the question offers writes it to the file.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace plix::flows {
namespace {

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBar = 4 * 24000;

// One track whose first slot holds a step-sequencer pattern, the Pencil's source, and nothing on
// the timeline; saved, so that the window opens it without a mark of unsaved work.
model::Project song() {
    model::Project p = model::Project::make_default();
    p.name = "pencil";
    p.bpm = 120.0f;
    model::Track t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Track 1";
    t.clips.resize(8);
    t.clips[0].sequencer_mode = model::SequencerMode::StepSequencer;
    p.tracks.push_back(std::move(t));
    p.arrangement_mode = true;
    return p;
}

TEST(PencilClip, IsAChangeThatAQuitAsksAboutAndTheSaveKeeps) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("pencil");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("pencil-clip");
    const fs::path file = out / "pencil.plix";
    std::ofstream(file, std::ios::binary) << project_io::project_text(song());
    std::ofstream(out / "config" / "plix" / "app_settings.json")
        << R"({"recent_projects": [{"path": ")" << file.string() << R"(", "name": "pencil"}]})";

    const FlowRun run = run_flow(out, "pencil_clip_steps.txt", 300);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "Save & Close ends the program once the file is written";

    auto saved = project_io::read_project_file(file);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->tracks.size(), 1u);
    const auto& clips = saved->tracks[0].arrangement.clips;
    ASSERT_EQ(clips.size(), 1u) << "the drawn clip, undone and redone, is in the file";
    EXPECT_EQ(clips[0].start_time.samples, 0u);
    EXPECT_EQ(clips[0].length.samples, 2 * kBar);
}

}  // namespace
}  // namespace plix::flows
