// A new user's whole path through the real program, driven with xdotool on a virtual display with
// a window manager and a JACK server of the test's own: a MIDI track with the Polysynth, notes in
// the piano roll, a clip of them on the timeline, a Delay, play, save, quit, start again, open the
// song in the view it was saved in, and export it from the window. The window's file must be the
// one plix_render_wav makes of the same saved song: one song, one sound, whichever way it is
// exported.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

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

struct Wav {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;  // interleaved, full scale 1
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// A WAV file of 16-, 24- or 32-bit integers or 32-bit floats, plain or extensible, read here
// rather than by the program's own reader so that a fault of the writer cannot cancel out.
std::optional<Wav> read_wav(const fs::path& p) {
    const std::string b = read_file(p);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
    auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    Wav w;
    std::uint16_t tag = 0, bits = 0;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        const std::string id = b.substr(i, 4);
        const std::uint32_t size = u32(i + 4);
        if (id == "fmt " && i + 24 <= b.size()) {
            tag = u16(i + 8);
            w.channels = u16(i + 10);
            w.rate = u32(i + 12);
            bits = u16(i + 22);
            if (tag == 0xFFFE && size >= 40 && i + 8 + 26 <= b.size()) tag = u16(i + 8 + 24);
        }
        if (id == "data") {
            const bool is_float = tag == 3 && bits == 32;
            if (!(is_float || (tag == 1 && (bits == 16 || bits == 24 || bits == 32))) || w.channels == 0) return std::nullopt;
            const std::size_t width = bits / 8;
            const std::size_t end = std::min<std::size_t>(b.size(), i + 8 + size);
            for (std::size_t j = i + 8; j + width <= end; j += width) {
                if (is_float) {
                    float f = 0;
                    const std::uint32_t v = u32(j);
                    std::memcpy(&f, &v, sizeof f);
                    w.samples.push_back(f);
                    continue;
                }
                std::int64_t v = 0;
                for (std::size_t k = 0; k < width; ++k) v |= std::int64_t(std::uint8_t(b[j + k])) << (8 * k);
                const std::int64_t sign = std::int64_t(1) << (bits - 1);
                if (v & sign) v -= sign << 1;
                w.samples.push_back(static_cast<float>(static_cast<double>(v) / static_cast<double>(sign)));
            }
            return w;
        }
        i += 8 + size + (size & 1);
    }
    return std::nullopt;
}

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
