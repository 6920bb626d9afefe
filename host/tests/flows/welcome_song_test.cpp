// A first song made in the real program's window by following the welcome card's steps as the card
// writes them (xdotool on a virtual display with a JACK server of the test's own): the MIDI track,
// the instrument from the device panel, a melody in the piano roll opened from its tab, the clip
// launched and played. The export window then says the timeline is empty and what to do; done as
// it says, the exported file holds the whole song: it runs from the song's start past the end of
// its last clip, and no longer than the sound takes to die away after it.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace plix::flows {
namespace {

TEST(WelcomeSong, TheWelcomeCardsStepsAsWrittenMakeASongThatExportsWhole) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("welcome");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("welcome-song");

    const FlowRun run = run_flow(out, "welcome_song_steps.txt", 420);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    // The song the card's steps made, and the clip the export window's advice put on the timeline.
    auto song = project_io::read_project_file(out / "song.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 1u) << "the card's MIDI track";
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://polysynth") << "the instrument from the device panel";
    ASSERT_FALSE(track.clips.empty());
    EXPECT_EQ(track.clips[0].notes.size(), 4u) << "the melody drawn in the piano roll";
    ASSERT_EQ(track.arrangement.clips.size(), 1u);
    const auto& clip = track.arrangement.clips[0];
    EXPECT_EQ(clip.midi_notes.size(), 4u) << "the timeline's clip holds the melody";

    // The file holds the whole song: from its start past its last clip's end, and on only while
    // the sound dies away (the export's fixed tail is 4 s; the polysynth's release is far shorter).
    auto wav = read_wav(out / "song.wav");
    ASSERT_TRUE(wav) << "the window wrote no WAV file";
    ASSERT_EQ(wav->channels, 2);
    ASSERT_EQ(wav->rate, 48000u) << "the test's JACK server runs at 48 kHz";
    const std::uint64_t song_end = clip.start_time.samples + clip.length.samples;
    ASSERT_GT(song_end, 0u);
    EXPECT_GE(wav->frames(), song_end) << "the file stops before the song's last clip ends";
    EXPECT_LE(wav->frames(), song_end + 4u * wav->rate) << "the file runs on long after the song";
    float peak = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(wav->samples.size(), 2 * song_end); ++i)
        peak = std::max(peak, std::fabs(wav->samples[i]));
    EXPECT_GT(peak, 0.004f) << "the song's notes are in the file";
}

}  // namespace
}  // namespace plix::flows
