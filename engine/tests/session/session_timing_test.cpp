// Session timing through the engine's test back end: every step of a long pattern sounds once,
// at its frame, whatever the buffer size; a tempo change moves on from the beat reached.
#include "session_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

// Sixteen steps, all on, each with its own key so that a note names its step.
model::Clip numbered_steps() {
    auto c = test::step_clip();
    for (size_t i = 0; i < 16; ++i) c.step_sequencer.pitch.steps[i] = static_cast<uint8_t>(40 + i);
    return c;
}

}  // namespace

TEST(SessionTiming, TenMinutesOfSixteenthsGiveOneNoteOnPerStep) {
    constexpr uint32_t rate = 44100;
    constexpr uint64_t ten_minutes = 600ull * rate;
    constexpr uint64_t steps = 10 * 120 * 4;  // sixteenths in ten minutes at 120 BPM
    for (uint32_t frames : {64u, 128u, 512u}) {
        SCOPED_TRACE(frames);
        test::SessionEngine e(rate, frames);
        e.add_track({numbered_steps()});
        e.track(0).active_clip_index = 0;
        e.stage->notes.reserve(steps + 64);
        e.play_from(0.0);
        while (e.cells->sample_position.load() < ten_minutes) e.backend.pump(frames);

        std::vector<test::LoggedNote> ons;
        for (const auto& n : e.stage->notes)
            if (n.frame < ten_minutes - 1000) ons.push_back(n);  // the step at ten minutes itself excluded
        ASSERT_EQ(ons.size(), steps) << "one note-on per step: no double trigger, no gap";
        size_t misplaced = 0;
        for (uint64_t s = 0; s < steps; ++s) {
            const auto& n = ons[s];
            // Every sixteenth lies 5512.5 frames after the last: on a half frame every other step,
            // and on a buffer boundary every 128 steps at these buffer sizes.
            const auto exact = static_cast<uint64_t>(5512.5 * static_cast<double>(s));
            // A step exactly on a buffer boundary may fall to the previous buffer's last frame.
            if (n.key != 40 + s % 16 || n.frame > exact || n.frame + 1 < exact) ++misplaced;
        }
        EXPECT_EQ(misplaced, 0u);
    }
}

TEST(SessionTiming, TempoChangeWhilePlayingContinuesFromTheBeatReached) {
    test::SessionEngine e(48000, 256);
    e.add_track({numbered_steps()});
    e.track(0).active_clip_index = 0;
    e.play_from(0.0);
    e.pump_until(2.01, 256);
    const size_t before = e.stage->notes.size();
    ASSERT_EQ(before, 9u);  // steps 0-8 up to beat 2
    e.send(cmd::SetBpm{90.0f});
    for (int i = 0; i < 600; ++i) e.backend.pump(256);  // 3.2 seconds: about 4.8 beats at 90 BPM

    const auto& notes = e.stage->notes;
    ASSERT_GT(notes.size(), before + 12);
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].key, 40 + i % 16) << "note " << i;
    // At the new tempo a sixteenth lasts 8,000 frames.
    for (size_t i = before + 1; i < notes.size(); ++i) EXPECT_NEAR(double(notes[i].frame - notes[i - 1].frame), 8000.0, 1.0);
    EXPECT_EQ(e.state().transport.bpm, 90.0f);
}

TEST(SessionTiming, SixteenStepsAt48kHzWithRatchetsAndConditionsOverFourPasses) {
    // At 120 BPM and 48 kHz a sixteenth lasts 6,000 frames. Per step: its ratchet, its condition,
    // and the passes (0-based) it sounds in. Fill stays off.
    using K = model::StepCondition::Kind;
    struct Step {
        model::RatchetSettings ratchet;
        model::StepCondition condition;
        std::vector<int> passes;
    };
    const std::vector<int> all = {0, 1, 2, 3};
    const Step table[16] = {
        {{4, 1}, {}, all},                                // four hits, decaying
        {{1, 0}, {}, all},
        {{3, 0}, {}, all},                                // three even hits, 2,000 frames apart
        {{1, 0}, {}, all},
        {{1, 0}, model::StepCondition::iteration(1, 2), {0, 2}},
        {{1, 0}, {K::First}, {0}},
        {{1, 0}, {K::NotFirst}, {1, 2, 3}},
        {{1, 0}, {K::Fill}, {}},
        {{1, 0}, {K::NotFill}, all},
        {{1, 0}, {K::Fill}, {}},
        {{1, 0}, {K::NotPre}, all},                       // after the silent Fill
        {{1, 0}, {K::NotPre}, {}},                        // after a step that played
        {{1, 0}, {K::Pre}, {}},                           // after a silent step
        {{2, 0}, model::StepCondition::iteration(2, 2), {1, 3}},  // two hits
        {{1, 0}, {}, all},
        {{1, 0}, {}, all},
    };
    auto clip = numbered_steps();
    auto& s = clip.step_sequencer;
    s.ratchet.steps.assign(16, model::RatchetSettings{});
    s.conditions.steps.assign(16, model::StepCondition{});
    for (size_t i = 0; i < 16; ++i) s.ratchet.steps[i] = table[i].ratchet, s.conditions.steps[i] = table[i].condition;

    // The expected note-ons: frame, key, velocity.
    std::vector<std::tuple<uint64_t, uint8_t, uint8_t>> expected;
    for (uint64_t pass = 0; pass < 4; ++pass)
        for (uint64_t i = 0; i < 16; ++i) {
            const auto& st = table[i];
            if (std::find(st.passes.begin(), st.passes.end(), static_cast<int>(pass)) == st.passes.end()) continue;
            const uint64_t step = pass * 96000 + i * 6000;
            for (uint64_t hit = 0; hit < st.ratchet.count; ++hit) {
                // The decaying four: 100, 82, 65, 47.
                const uint8_t v = i == 0 ? std::array<uint8_t, 4>{100, 82, 65, 47}[hit] : 100;
                expected.emplace_back(step + hit * 6000 / st.ratchet.count, static_cast<uint8_t>(40 + i), v);
            }
        }

    for (uint32_t frames : {512u, 100u, 6000u}) {
        SCOPED_TRACE(frames);
        test::SessionEngine e(48000, frames);
        e.add_track({clip});
        e.track(0).active_clip_index = 0;
        e.play_from(0.0);
        while (e.cells->sample_position.load() < 4 * 96000) e.backend.pump(frames);
        std::vector<test::LoggedNote> got;
        for (const auto& n : e.stage->notes)
            if (n.frame < 4 * 96000 - 1) got.push_back(n);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            const auto [frame, key, velocity] = expected[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(got[k].key, key);
            EXPECT_EQ(got[k].velocity, velocity);
            // As above: a hit that falls on a buffer boundary may come on the frame before it.
            EXPECT_TRUE(got[k].frame == frame || got[k].frame + 1 == frame) << got[k].frame << " for " << frame;
        }
    }
}
