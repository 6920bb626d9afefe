// A new user's whole path through the real program, driven with xdotool on a virtual display with
// a window manager and a JACK server of the test's own: a MIDI track with the Polysynth, notes in
// the piano roll, a clip of them on the timeline, a Delay, play, save, quit, start again, open the
// song in the view it was saved in, and export it from the window. The window's file must be the
// one plix_render_wav makes of the same saved song: one song, one sound, whichever way it is
// exported.

#include "../../../engine/tests/backend/jack_server.hpp"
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

// How two stereo files differ, the shorter one taken as silent past its end, with `lag` frames
// added to the positions in `b`.
double difference_energy(const Wav& a, const Wav& b, long lag = 0) {
    const long n = static_cast<long>(std::max(a.frames(), b.frames()));
    double e = 0;
    for (long f = 0; f < n; ++f)
        for (long c = 0; c < 2; ++c) {
            const long fb = f + lag;
            const double x = f < static_cast<long>(a.frames()) ? a.samples[2 * f + c] : 0.0;
            const double y = fb >= 0 && fb < static_cast<long>(b.frames()) ? b.samples[2 * fb + c] : 0.0;
            e += (x - y) * (x - y);
        }
    return e;
}

double energy(const Wav& w) {
    double e = 0;
    for (float s : w.samples) e += double(s) * s;
    return e;
}

double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-300)); }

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

    // The window's file covers the export region it offered, 16 beats and a tail of 4 s.
    auto window = read_wav(out / "song.wav");
    ASSERT_TRUE(window) << "the window wrote no WAV file";
    ASSERT_EQ(window->channels, 2);
    ASSERT_EQ(window->rate, 48000u);
    EXPECT_EQ(window->frames(), static_cast<std::size_t>(std::llround((16 * 60.0 / song->bpm + 4.0) * 48000)));

    // The render tool as a user runs it on the saved song, with its own choice of where to end.
    const std::string render = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                               " '" + (out / "song.plix").string() + "' '" + (out / "rendered.wav").string() + "' > '" +
                               (out / "render.txt").string() + "' 2>&1";
    const int rendered_status = std::system(render.c_str());
    ASSERT_EQ(WIFEXITED(rendered_status) ? WEXITSTATUS(rendered_status) : -1, 0) << read_file(out / "render.txt");
    auto tool = read_wav(out / "rendered.wav");
    ASSERT_TRUE(tool) << read_file(out / "render.txt");
    ASSERT_EQ(tool->channels, 2);
    ASSERT_EQ(tool->rate, 48000u);

    const double signal = energy(*tool);
    ASSERT_GT(signal, 0.0) << "the render tool heard nothing of the song";
    ASSERT_GT(energy(*window), 0.0) << "the window's file is silent";
    // Where the two part, for the message: the level ratio that fits best, what remains after it,
    // and the offset between them that leaves the least.
    const std::size_t common = std::min(window->frames(), tool->frames());
    double cross = 0, tool_common = 0;
    for (std::size_t i = 0; i < 2 * common; ++i) {
        cross += double(window->samples[i]) * tool->samples[i];
        tool_common += double(tool->samples[i]) * tool->samples[i];
    }
    const double gain = tool_common > 0 ? cross / tool_common : 0.0;
    Wav scaled = *tool;
    for (float& s : scaled.samples) s = static_cast<float>(s * gain);
    long best_lag = 0;
    double best = difference_energy(*window, *tool, 0);
    for (long lag = -64; lag <= 64; ++lag)
        if (const double e = difference_energy(*window, *tool, lag); e < best) best = e, best_lag = lag;
    const double difference_db = db(difference_energy(*window, *tool) / signal);
    EXPECT_LE(difference_db, -90.0) << "window " << window->frames() << " frames, render tool " << tool->frames()
                                    << " frames; the window's file is " << gain << " times the render tool's ("
                                    << 20.0 * std::log10(std::max(gain, 1e-12)) << " dB), leaving "
                                    << db(difference_energy(*window, scaled) / signal)
                                    << " dB after that ratio; the least difference is at an offset of " << best_lag
                                    << " frames\n"
                                    << read_file(out / "render.txt");
}

}  // namespace
}  // namespace plix::flows
