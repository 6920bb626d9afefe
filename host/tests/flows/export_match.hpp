#pragma once
// A song's export from the window set beside what plix_render_wav writes for the same saved song:
// one song, one sound, whichever way it is exported.

#include "flow_run.hpp"
#include "wav_file.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace plix::flows {

// How two stereo files differ, the shorter one taken as silent past its end, with `lag` frames
// added to the positions in `b`.
inline double difference_energy(const Wav& a, const Wav& b, long lag = 0) {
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

inline double energy(const Wav& w) {
    double e = 0;
    for (float s : w.samples) e += double(s) * s;
    return e;
}

inline double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-300)); }

// The render tool as a user runs it on the saved song `song`, with its own choice of where to
// end, into `rendered`; what it printed goes to `printed`.
inline std::optional<Wav> render_with_tool(const fs::path& song, const fs::path& rendered, const fs::path& printed) {
    const std::string render = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                               " '" + song.string() + "' '" + rendered.string() + "' > '" + printed.string() + "' 2>&1";
    const int status = std::system(render.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_file(printed);
    return read_wav(rendered);
}

// The window's file `window` is the render tool's file of `song` in the same format, the energy of
// their difference at least 90 dB below the tool's signal. When they part, the message tells the
// level ratio that fits best, what remains after it, and the offset between them that leaves the
// least.
inline void expect_export_matches_render_tool(const Wav& window, const fs::path& song, const fs::path& folder) {
    const auto tool = render_with_tool(song, folder / "rendered.wav", folder / "render.txt");
    ASSERT_TRUE(tool) << read_file(folder / "render.txt");
    EXPECT_EQ(window.channels, tool->channels);
    EXPECT_EQ(window.rate, tool->rate);
    EXPECT_EQ(window.bits, tool->bits);
    EXPECT_EQ(window.is_float, tool->is_float);
    ASSERT_EQ(tool->channels, 2);

    const double signal = energy(*tool);
    ASSERT_GT(signal, 0.0) << "the render tool heard nothing of the song";
    ASSERT_GT(energy(window), 0.0) << "the window's file is silent";
    const std::size_t common = std::min(window.frames(), tool->frames());
    double cross = 0, tool_common = 0;
    for (std::size_t i = 0; i < 2 * common; ++i) {
        cross += double(window.samples[i]) * tool->samples[i];
        tool_common += double(tool->samples[i]) * tool->samples[i];
    }
    const double gain = tool_common > 0 ? cross / tool_common : 0.0;
    Wav scaled = *tool;
    for (float& s : scaled.samples) s = static_cast<float>(s * gain);
    long best_lag = 0;
    double best = difference_energy(window, *tool, 0);
    for (long lag = -64; lag <= 64; ++lag)
        if (const double e = difference_energy(window, *tool, lag); e < best) best = e, best_lag = lag;
    const double difference_db = db(difference_energy(window, *tool) / signal);
    EXPECT_LE(difference_db, -90.0) << "window " << window.frames() << " frames, render tool " << tool->frames()
                                    << " frames; the window's file is " << gain << " times the render tool's ("
                                    << 20.0 * std::log10(std::max(gain, 1e-12)) << " dB), leaving "
                                    << db(difference_energy(window, scaled) / signal)
                                    << " dB after that ratio; the least difference is at an offset of " << best_lag
                                    << " frames\n"
                                    << read_file(folder / "render.txt");
}

}  // namespace plix::flows
