// The sample editor as a new user meets it in the real program, on a virtual display with a window
// manager and a JACK server of the test's own: a WAV file dropped from outside the program on an
// audio track's empty slot, its start marker dragged, a loop region set, the release shortened,
// the clip played, the song saved, the program quit and started again. The saved points come back
// after the restart; the saved song, its clip launched and rendered offline, starts at the loop's
// start set in the window and, once it reaches the loop's end, plays on from that start again.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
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

// How well the render's `window` frames from `at` follow the source `shift` frames on (1 for a
// perfect match of shape, near 0 for another stretch of the noise).
double follows(const std::vector<float>& source, const std::vector<float>& render, std::size_t at, std::int64_t shift,
               std::size_t window = 64) {
    const std::int64_t from = static_cast<std::int64_t>(at) + shift;
    if (from < 0 || static_cast<std::size_t>(from) + window > kFrames) return 0.0;
    double rs = 0, rr = 0, ss = 0;
    for (std::size_t i = 0; i < window; ++i) {
        const double r = 0.5 * (render[2 * (at + i)] + render[2 * (at + i) + 1]);
        const double v = source[2 * (static_cast<std::size_t>(from) + i)];
        rs += r * v;
        rr += r * r;
        ss += v * v;
    }
    return rr > 0 && ss > 0 ? rs / std::sqrt(rr * ss) : 0.0;
}

// A render's frame `f` taken back through the master's soft clipper, y = x - x^3 / 3 (the root in
// [-1, 1] of x^3 - 3x + 3y = 0), the two sides averaged.
double unclipped(const std::vector<float>& render, std::size_t f) {
    const auto unclip = [](double y) {
        return 2.0 * std::cos(std::acos(std::clamp(-1.5 * y, -1.0, 1.0)) / 3.0 - 2.0 * std::numbers::pi / 3.0);
    };
    return 0.5 * (unclip(render[2 * f]) + unclip(render[2 * f + 1]));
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

    // The saved song played as the window played it, its clip launched, and the loop found in the
    // samples: the source frame the sound starts from; the frame where it stops following the
    // source (the loop's cross-fade begins), and the source frame it follows again from the first
    // frame that does (the loop's start, heard at the frame the play position jumps back to it).
    const std::uint64_t frames = 4 * kRate;
    const auto r = render_song(song, out / "sample.plix", frames);
    ASSERT_EQ(r.size(), 2 * frames);
    std::size_t first = 0;
    while (first < frames && std::fabs(r[2 * first]) < 1e-4f) ++first;
    ASSERT_LE(first, 2u) << "the clip sounds as it is launched";
    // Past the attack, which bends the shape of the first frames.
    const std::size_t settled = first + 1000;
    const auto [settled_heard, start_score] = source_frame(source, r, settled);
    ASSERT_GT(start_score, 0.99);
    // The source frame the launched clip plays at the render's first frame.
    std::int64_t shift = static_cast<std::int64_t>(settled_heard) - static_cast<std::int64_t>(settled);
    // A looping sample plays from the later of its start marker and its loop's start (the loop's
    // start here, which the editor keeps at or after the start marker).
    EXPECT_EQ(std::max(s.sample_start, s.loop_start), s.loop_start);
    EXPECT_NEAR(double(shift), double(s.loop_start), 1.0) << "the sound starts at the loop's start";
    struct Jump {
        std::size_t at;          // the render's frame that plays the loop's start again
        std::int64_t loop_end;   // the source frame the sound would have reached there
        std::int64_t loop_start; // the source frame it plays there
    };
    std::vector<Jump> jumps;
    std::size_t t = settled;
    while (jumps.size() < 2) {
        while (t + 4096 < frames && follows(source, r, t, shift) > 0.99) t += 16;
        ASSERT_LT(t + 4096, frames) << "the sound follows the source to the render's end without a jump back";
        const std::size_t past = t + 64 + 2 * s.loop_crossfade + 256;
        const auto [goes_on, score] = source_frame(source, r, past);
        ASSERT_GT(score, 0.99) << "the render follows the source again after the jump at " << t;
        const std::int64_t next = static_cast<std::int64_t>(goes_on) - static_cast<std::int64_t>(past);
        // Frame by frame back from there, the render taken back through the master's soft clipper
        // is the source at one gain, to the float rounding, until the last frame of the cross-fade.
        double uv = 0, vv = 0;
        for (std::size_t f = past; f < past + 256; ++f) {
            const double v = source[2 * static_cast<std::size_t>(static_cast<std::int64_t>(f) + next)];
            uv += unclipped(r, f) * v;
            vv += v * v;
        }
        const double gain = uv / vv;
        std::size_t j = past;
        while (j > t && std::fabs(unclipped(r, j - 1) -
                                  gain * source[2 * static_cast<std::size_t>(static_cast<std::int64_t>(j) - 1 + next)]) < 1e-4)
            --j;
        jumps.push_back({j, static_cast<std::int64_t>(j) + shift, static_cast<std::int64_t>(j) + next});
        shift = next;
        t = j;
    }
    // Where the loop's start was dragged in the window: 150 points in, at 256 frames a point,
    // snapped to a zero crossing nearby.
    for (const Jump& jump : jumps) {
        SCOPED_TRACE(jump.at);
        EXPECT_NEAR(double(jump.loop_start), 150.0 * 256, 600.0) << "the loop's start as set in the window";
        EXPECT_NEAR(double(jump.loop_start), double(s.loop_start), 1.0) << "the loop's start as saved";
        EXPECT_NEAR(double(jump.loop_end), double(*s.loop_end), 1.0) << "the loop's end as saved";
    }
    EXPECT_NEAR(double(jumps[0].at), double(*s.loop_end - s.loop_start), 1.0) << "one whole loop before the first jump";
    EXPECT_NEAR(double(jumps[1].at - jumps[0].at), double(*s.loop_end - s.loop_start), 1.0) << "a whole loop between the jumps";
}

}  // namespace
}  // namespace plix::flows
