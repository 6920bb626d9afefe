// The sample editor as a new user meets it in the real program, on a virtual display with a window
// manager and a JACK server of the test's own: a WAV file dropped from outside the program on an
// audio track's empty slot, its start marker dragged, a loop region set, the release shortened,
// the clip played, the song saved, the program quit and started again. The saved points come back
// after the restart; the saved clip, rendered offline by the render tool, starts where its markers
// say and, once it reaches the loop's end, plays on from the loop's start.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2 * kRate;

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// Two seconds of noise that names its own frames: any stretch of it is found again in one place.
std::vector<float> noise() {
    std::vector<float> stereo(2 * kFrames);
    std::uint32_t x = 12345;
    for (std::size_t f = 0; f < kFrames; ++f) {
        x = x * 1664525u + 1013904223u;
        stereo[2 * f] = stereo[2 * f + 1] = 0.5f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    return stereo;
}

// Where in the source the render's `window` frames from `at` come from: the frame whose stretch
// matches best, and how well (1 is a perfect match of shape).
std::pair<std::size_t, double> source_frame(const std::vector<float>& source, const std::vector<float>& render,
                                            std::size_t at, std::size_t window = 256) {
    std::vector<double> r(window);
    double rr = 0;
    for (std::size_t i = 0; i < window; ++i) {
        r[i] = 0.5 * (render[2 * (at + i)] + render[2 * (at + i) + 1]);
        rr += r[i] * r[i];
    }
    std::size_t best = 0;
    double best_score = -2;
    for (std::size_t p = 0; p + window <= kFrames; ++p) {
        double rs = 0, ss = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double s = source[2 * (p + i)];
            rs += r[i] * s;
            ss += s * s;
        }
        const double score = rr > 0 && ss > 0 ? rs / std::sqrt(rr * ss) : 0;
        if (score > best_score) best_score = score, best = p;
    }
    return {best, best_score};
}

std::optional<Wav> render(const fs::path& song, const fs::path& wav) {
    const fs::path log = fs::path(wav).replace_extension(".txt");
    const std::string line = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                             " '" + song.string() + "' '" + wav.string() + "' --bits 32 --dither 0 --end 4s > '" +
                             log.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_file(log);
    return read_wav(wav);
}

TEST(SampleEditorFlow, MarkersLoopAndReleaseSetInTheEditorPlayOfflineAndComeBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("sampleflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("sample-editor");
    const auto source = noise();
    ASSERT_TRUE(write_float_wav(out / "noise.wav", source, kRate));

    const FlowRun run = run_flow(out, "sample_editor_steps.txt", 420);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto song = read_song(out / "before.plix");
    ASSERT_EQ(song.tracks.size(), 1u) << "the drop filled the slot it fell on, and made no track of its own";
    ASSERT_FALSE(song.tracks[0].clips.empty());
    const auto& clip = song.tracks[0].clips[0];
    const auto& s = clip.sampler;
    EXPECT_EQ(fs::path(s.source_path).filename(), "noise.wav");
    EXPECT_EQ(s.playback_mode, model::PlaybackMode::Loop);
    // Dragged 60 points in at 256 frames a point, then snapped to a zero crossing nearby.
    EXPECT_NEAR(double(s.sample_start), 60.0 * 256, 600.0);
    EXPECT_NEAR(double(s.loop_start), 150.0 * 256, 600.0);
    ASSERT_TRUE(s.sample_end);
    EXPECT_NEAR(double(*s.sample_end), 300.0 * 256, 600.0);
    // The loop's end field, dragged 50 points left at 100 frames a point.
    ASSERT_TRUE(s.loop_end);
    EXPECT_LT(*s.loop_end, *s.sample_end - 2000);
    EXPECT_GT(*s.loop_end, *s.sample_end - 8000);
    EXPECT_LT(s.envelope.release_ms, 20.0f) << "the release shortened from its 20 ms";
    EXPECT_GE(s.envelope.release_ms, 0.0f);

    // Quit and started again: the same points, saved again unchanged.
    const auto again = read_song(out / "reopened.plix");
    ASSERT_EQ(again.tracks.size(), 1u);
    ASSERT_FALSE(again.tracks[0].clips.empty());
    const auto& b = again.tracks[0].clips[0].sampler;
    EXPECT_EQ(b.source_path, s.source_path);
    EXPECT_EQ(b.playback_mode, s.playback_mode);
    EXPECT_EQ(b.sample_start, s.sample_start);
    EXPECT_EQ(b.sample_end, s.sample_end);
    EXPECT_EQ(b.loop_start, s.loop_start);
    EXPECT_EQ(b.loop_end, s.loop_end);
    EXPECT_EQ(b.envelope, s.envelope);

    // The render tool plays the timeline: the saved song with its clip placed at the song's start
    // for four seconds, as a user drags it there.
    model::Project placed = song;
    model::ArrangementClip a;
    a.start_time.samples = 0;
    a.length.samples = 4 * kRate;
    a.source_id = s.source_id;
    a.source_path = s.source_path;
    a.source_clip_index = 0;
    a.name = "noise";
    placed.tracks[0].arrangement.clips = {a};
    std::ofstream(out / "placed.plix") << project_io::project_text(placed);
    // The saved song keeps its sample in the folder beside it, which the copy takes along.
    std::error_code ec;
    fs::copy(out / "sample_audio", out / "placed_audio", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto wav = render(out / "placed.plix", out / "placed.wav");
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->rate, kRate);
    ASSERT_EQ(wav->channels, 2);
    const auto& r = wav->samples;
    std::size_t first = 0;
    while (first < wav->frames() && std::fabs(r[2 * first]) < 1e-4f) ++first;
    ASSERT_LT(first, 1000u) << "the clip sounds from the song's start";
    // A looping sample plays from the later of its start marker and its loop's start (the loop's
    // start here, which the editor keeps at or after the start marker) to the loop's end, and then
    // again from there.
    const std::size_t from = std::max<std::size_t>(s.sample_start, s.loop_start), le = *s.loop_end;
    ASSERT_EQ(from, s.loop_start);
    ASSERT_LT(first + 2 * (le - from) + 3000, wav->frames());
    struct Probe {
        const char* what;
        std::size_t at;        // frames after the first sound
        std::size_t expected;  // the source frame it plays
    };
    const Probe probes[] = {
        {"just after the start", 1000, from + 1000},
        {"before the loop's end", le - from - 2000, le - 2000},
        {"after the first jump back", le - from + 2000, from + 2000},
        {"after the second jump back", 2 * (le - from) + 2000, from + 2000},
    };
    for (const auto& p : probes) {
        const auto [frame, score] = source_frame(source, r, first + p.at);
        EXPECT_GT(score, 0.99) << p.what;
        EXPECT_NEAR(double(frame), double(p.expected), 2.0) << p.what;
    }
}

}  // namespace
}  // namespace plix::flows
