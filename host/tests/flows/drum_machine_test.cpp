// The drum machine as a new user meets it in the real program, on a virtual display with a window
// manager and a JACK server of the test's own: a MIDI track's first clip switched to the drum
// machine, a kick and a hat loaded on two pads through the desktop's dialog, a pattern painted, a
// last stroke taken back with Ctrl+Z, the clip launched and played, the song saved, the program
// quit and started again. The saved pattern is what was painted and comes back after the restart;
// while the clip plays its slot and the track's meter move; the saved clip, rendered offline,
// sounds on the pattern's steps as an outside onset detector hears them.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "flow_pictures.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// The steps of a pad that sound.
std::vector<std::size_t> on_steps(const model::DrumPad& pad) {
    std::vector<std::size_t> on;
    for (std::size_t i = 0; i < pad.seq.muted.size(); ++i)
        if (!pad.seq.muted[i]) on.push_back(i);
    return on;
}

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(DrumMachineFlow, APaintedKickAndHatPatternPlaysIsUndoneByTheStrokeAndComesBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("sox")) GTEST_SKIP() << "sox missing (tools/install-deps.sh): it makes the pads' samples";
    backend::test::JackServer jack("drumflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("drum-machine");
    // A kick that starts at full strength and falls in pitch, and a short burst of high noise.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (out / "kick.wav").string() +
                           "' synth 0.12 sine 160-45 fade 0 0.12 0.1 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (out / "hat.wav").string() +
                           "' synth 0.04 whitenoise highpass 7000 fade 0 0.04 0.035 2>/dev/null")
                              .c_str()),
              0);

    const FlowRun run = run_flow(out, "drum_machine_steps.txt", 420);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto song = read_song(out / "before.plix");
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_GE(song.tracks[0].clips.size(), 2u);
    const auto& clip = song.tracks[0].clips[0];
    EXPECT_EQ(clip.sequencer_mode, model::SequencerMode::DrumMachine);
    const auto& pads = clip.drum_rack.pads;
    ASSERT_EQ(pads.size(), 8u) << "the default kit";
    ASSERT_TRUE(pads[0].sample && pads[2].sample);
    EXPECT_EQ(fs::path(pads[0].sample->source_path).filename(), "kick.wav");
    EXPECT_EQ(fs::path(pads[2].sample->source_path).filename(), "hat.wav");
    EXPECT_EQ(pads[0].name, "Kick") << "a kit pad keeps its name";
    EXPECT_EQ(on_steps(pads[0]), (std::vector<std::size_t>{0, 4, 8, 12}));
    EXPECT_EQ(on_steps(pads[2]), (std::vector<std::size_t>{2, 6, 10, 14})) << "Ctrl+Z took the whole last stroke back";
    for (std::size_t p : {1u, 3u, 4u, 5u, 6u, 7u}) {
        EXPECT_TRUE(on_steps(pads[p]).empty()) << p;
        EXPECT_FALSE(pads[p].sample) << p;
    }
    EXPECT_EQ(song.tracks[0].clips[1].sequencer_mode, model::SequencerMode::StepSequencer);

    // Quit and started again: the same pads, samples and steps, saved again unchanged.
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(out / "reopened.plix", ec), fs::last_write_time(out / "before.plix", ec));
    const auto again = read_song(out / "reopened.plix");
    ASSERT_EQ(again.tracks.size(), 1u);
    ASSERT_FALSE(again.tracks[0].clips.empty());
    const auto& back = again.tracks[0].clips[0];
    EXPECT_EQ(back.sequencer_mode, model::SequencerMode::DrumMachine);
    ASSERT_EQ(back.drum_rack.pads.size(), pads.size());
    for (std::size_t p = 0; p < pads.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(back.drum_rack.pads[p].name, pads[p].name);
        EXPECT_EQ(back.drum_rack.pads[p].note, pads[p].note);
        EXPECT_EQ(back.drum_rack.pads[p].sample.has_value(), pads[p].sample.has_value());
        if (back.drum_rack.pads[p].sample && pads[p].sample)
            EXPECT_EQ(back.drum_rack.pads[p].sample->source_path, pads[p].sample->source_path);
        EXPECT_EQ(back.drum_rack.pads[p].seq.muted, pads[p].seq.muted);
        EXPECT_EQ(back.drum_rack.pads[p].seq.velocity.steps, pads[p].seq.velocity.steps);
    }

    // While the clip played, the engine's report of it moved the slot's progress, and the track's
    // meter stood up from its silent picture. The meter holds no level of its own, so only a
    // picture taken while a hit sounds shows it standing: the first playing one is such a picture.
    const auto silent = read_xwd(out / "run" / "silent.xwd");
    const auto one = read_xwd(out / "run" / "playing_1.xwd");
    const auto two = read_xwd(out / "run" / "playing_2.xwd");
    ASSERT_TRUE(silent && one && two);
    const auto slot = widget_in_shot(out / "run", "playing_1", "slot 0 0");
    const auto meter = widget_in_shot(out / "run", "playing_1", "meter0");
    ASSERT_TRUE(slot && meter);
    EXPECT_FALSE(same_pixels(*one, *two, *slot)) << "the launched clip's slot stood still";
    EXPECT_FALSE(same_pixels(*silent, *one, *meter)) << "the meter never moved";

    // The saved clip rendered offline: a hit on every eighth note, the kicks on the beats and the
    // hats between them, at 120 BPM two per second. The detector's times against the steps'.
    const std::uint64_t frames = 4 * 48000;
    const auto audio = render_song(song, out / "drums.plix", frames);
    ASSERT_EQ(audio.size(), 2 * frames);
    // Each hit begins on its step's frame, in silence: both samples end long before the next step.
    for (std::uint64_t step = 0; step < 16; ++step) {
        const std::uint64_t at = step * 12000;
        std::optional<std::uint64_t> first;
        for (std::uint64_t f = at > 2000 ? at - 2000 : 0; f < at + 2000 && !first; ++f)
            if (std::fabs(audio[2 * f]) > 1e-4f || std::fabs(audio[2 * f + 1]) > 1e-4f) first = f;
        ASSERT_TRUE(first) << "no hit at step " << step;
        EXPECT_GE(*first, at) << "step " << step << " sounds early";
        EXPECT_LE(*first, at + 2) << "step " << step << " sounds late";
    }
    write_float_wav(out / "loop.wav", audio, 48000);
    if (!have("aubioonset")) GTEST_SKIP() << "aubioonset missing (Debian package aubio-tools): onsets not checked";
    // Short windows and hops: the detector's own lag stays well inside the millisecond.
    std::istringstream found(run_command("aubioonset -i '" + (out / "loop.wav").string() + "' -B 64 -H 16 -M 0.1 2>/dev/null"));
    std::vector<double> onsets;
    for (double t; found >> t;) onsets.push_back(t);
    std::vector<double> steps;
    for (int i = 0; i < 16; ++i) steps.push_back(0.25 * i);
    std::string seen;
    for (double t : onsets) seen += fmt::format("{:.5f} ", t);
    ASSERT_GE(onsets.size(), 12u) << seen;
    for (double t : onsets) {
        double nearest = 1e9;
        for (double s : steps) nearest = std::min(nearest, std::fabs(t - s));
        EXPECT_LE(nearest, 0.001) << "an onset at " << t << " s off the pattern\n" << seen;
    }
    for (double s : steps) {
        double nearest = 1e9;
        for (double t : onsets) nearest = std::min(nearest, std::fabs(t - s));
        EXPECT_LE(nearest, 0.001) << "no onset for the step at " << s << " s\n" << seen;
    }
}

}  // namespace
}  // namespace plix::flows
