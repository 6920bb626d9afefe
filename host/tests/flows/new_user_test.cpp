// A new user's whole path through the real program, driven with xdotool on a virtual display with
// a window manager and a JACK server of the test's own: a MIDI track with the Polysynth, notes in
// the piano roll, a clip of them on the timeline, a Delay, play, save, quit, start again, open the
// song in the view it was saved in, and export it from the window. The window's file must be the
// one plix_render_wav makes of the same saved song: one song, one sound, whichever way it is
// exported.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "export_match.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

TEST(NewUser, WholePathFromAnEmptyWindowToAnExportThatSoundsAsTheRenderTool) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("newuser");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("new-user");

    const FlowRun run = run_flow(out, "new_user_steps.txt", 250);
    const std::string& flow = run.log;
    ASSERT_EQ(run.status, 0) << flow;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    // The saved song holds what was done in the window.
    auto song = project_io::read_project_file(out / "song.plix");
    ASSERT_TRUE(song) << song.error();
    EXPECT_TRUE(song->arrangement_mode) << "saved in the timeline";
    ASSERT_EQ(song->tracks.size(), 1u);
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://polysynth");
    ASSERT_EQ(track.arrangement.clips.size(), 1u);
    EXPECT_EQ(track.arrangement.clips[0].start_time.samples, 0u);
    EXPECT_EQ(track.arrangement.clips[0].midi_notes.size(), 4u) << "the four notes drawn in the piano roll";
    ASSERT_EQ(track.fx_slots.size(), 1u);
    EXPECT_EQ(track.fx_slots[0].fx_type, "Delay");

    // The window's file covers the export region it offered: the whole song, from its start past
    // its last clip.
    auto window = read_wav(out / "song.wav");
    ASSERT_TRUE(window) << "the window wrote no WAV file";
    ASSERT_EQ(window->channels, 2);
    ASSERT_EQ(window->rate, 48000u);
    const auto& clip = track.arrangement.clips[0];
    EXPECT_GT(window->frames(), clip.start_time.samples + clip.length.samples) << "the song's last clip is in the file";

    // The render tool as a user runs it on the saved song, with its own choice of where to end.
    expect_export_matches_render_tool(*window, out / "song.plix", out);
}

}  // namespace
}  // namespace plix::flows
