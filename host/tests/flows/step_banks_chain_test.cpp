// The step sequencer's module panel as a new user meets it in the real program, on a virtual
// display with a window manager and a JACK server of the test's own: a Polysynth clip playing in
// the step sequencer, a Euclidean rhythm of 5 in 16 written to the velocity lane, a sine to the
// pitch lane, banks switched on, bank A copied into B through the clipboard and B's rhythm
// rotated, a chain of A, A, B; the song saved. The saved clip holds what the panel
// showed, and rendered offline it plays A's rhythm on two cycles and B's on every third.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "model/euclidean_rhythm.hpp"
#include "model/pattern_chain.hpp"
#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint64_t kRate = 48000;
// 16 steps of a sixteenth at 120 BPM: a cycle of two seconds, a step of 6000 frames.
constexpr std::uint64_t kStepFrames = kRate / 8;
constexpr std::uint64_t kCycleSteps = 16;

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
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

std::vector<std::uint8_t> first_steps(const std::vector<std::uint8_t>& lane) {
    return {lane.begin(), lane.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(lane.size(), kCycleSteps))};
}

// The velocities a Euclidean rhythm of 5 in 16 writes.
std::vector<std::uint8_t> euclid_velocities(std::uint64_t rotation) {
    std::vector<std::uint8_t> v;
    for (const auto on : euclidean::pattern(kCycleSteps, 5, rotation)) v.push_back(on ? 100 : 0);
    return v;
}

TEST(StepBanksChainFlow, AEuclideanAndASineInTwoBanksChainedAABPlayBankBEveryThirdCycle) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("stepbanks");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("step-banks");
    const FlowRun run = run_flow(out, "step_banks_chain_steps.txt", 420);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto song = read_song(out / "saved.plix");
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_FALSE(song.tracks[0].clips.empty());
    const auto& clip = song.tracks[0].clips[0];
    EXPECT_EQ(clip.sequencer_mode, model::SequencerMode::StepSequencer);
    ASSERT_TRUE(clip.pattern_banks) << "the banks were switched on";
    const auto& banks = *clip.pattern_banks;
    EXPECT_TRUE(banks.chain_active);
    EXPECT_EQ(banks.chain, (std::vector<model::PatternBank>{model::PatternBank::A, model::PatternBank::A, model::PatternBank::B}));
    const auto& a = model::chain_bank_pattern(banks, clip.step_sequencer, model::PatternBank::A);
    const auto& b = model::chain_bank_pattern(banks, clip.step_sequencer, model::PatternBank::B);
    EXPECT_EQ(first_steps(a.velocity.steps), euclid_velocities(0)) << "EUCLID 16/5 on the velocity lane";
    EXPECT_EQ(first_steps(b.velocity.steps), euclid_velocities(2)) << "bank B's rhythm rotated by two";
    // A sine over the loop at a depth of about 0.4: lowest at the ends, highest in the middle, and
    // the same in B, which took A's pattern through the clipboard.
    const auto pitch = first_steps(a.pitch.steps);
    ASSERT_EQ(pitch.size(), kCycleSteps);
    EXPECT_LT(pitch[0], pitch[4]);
    EXPECT_LT(pitch[4], pitch[8]);
    EXPECT_EQ(pitch[7], pitch[8]);
    EXPECT_GT(pitch[12], pitch[15]);
    EXPECT_GE(pitch[0], 24) << "a depth below 1 keeps the low end audible";
    EXPECT_EQ(first_steps(b.pitch.steps), pitch);
    EXPECT_EQ(b.muted, a.muted);

    const std::uint64_t cycles = 6;
    const std::uint64_t frames = cycles * kCycleSteps * kStepFrames;
    const auto audio = render_song(song, out / "steps.plix", frames);
    ASSERT_EQ(audio.size(), 2 * frames);
    ASSERT_TRUE(write_float_wav(out / "chain.wav", audio, kRate));
    if (!have("aubioonset")) GTEST_SKIP() << "aubioonset missing (Debian package aubio-tools): the render not checked";

    // Where notes start, by the chain: each cycle plays the steps its bank gives a velocity.
    std::vector<double> expected;
    std::string wanted;
    for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
        const auto& pattern = cycle % 3 == 2 ? b : a;
        wanted += cycle % 3 == 2 ? "B " : "A ";
        for (std::uint64_t step = 0; step < kCycleSteps; ++step)
            if (pattern.velocity.steps[step] > 0 && !pattern.muted[step])
                expected.push_back(static_cast<double>((cycle * kCycleSteps + step) * kStepFrames) / kRate);
    }
    ASSERT_FALSE(expected.empty());
    // An outside detector's onsets against them, both ways: none where the chain has no note
    // (bank A's steps in a bank-B cycle, or the reverse), and one for every note.
    std::vector<double> onsets;
    {
        std::istringstream found(run_command("aubioonset -i '" + (out / "chain.wav").string() + "' 2>/dev/null"));
        for (double t; found >> t;) onsets.push_back(t);
    }
    std::string seen;
    for (double t : onsets) seen += fmt::format("{:.3f} ", t);
    const double tolerance = 0.02;
    auto nearest = [](const std::vector<double>& in, double t) {
        double d = 1e9;
        for (double x : in) d = std::min(d, std::fabs(x - t));
        return d;
    };
    for (double t : onsets) EXPECT_LE(nearest(expected, t), tolerance) << "an onset off the chain at " << t << " s\n" << wanted << "\n" << seen;
    for (double t : expected) EXPECT_LE(nearest(onsets, t), tolerance) << "no onset for the note at " << t << " s\n" << wanted << "\n" << seen;
}

}  // namespace
}  // namespace plix::flows
