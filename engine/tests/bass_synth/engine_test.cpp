// The bass synth's voice engine on rendered blocks: glide, mono priority and legato, voice
// stealing, tempo-synced LFOs, distortion curves and the output ceiling.
#include "synths/bass_synth/bass_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace plix::synths::bass_synth {
namespace {

constexpr float sr = 48000.0f;

// Drives one synth block by block. The synth keeps its state between render calls, so a test
// measures time by adding up their frames, while event offsets start at 0 again in each block.
struct Player {
    BassSynth synth{sr};
    std::vector<float> out;

    // Renders `frames` with the events given (offsets within this block).
    void render(size_t frames, std::vector<core::BlockEvent> events = {},
                std::vector<core::NoteExpressionEvent> expressions = {}) {
        // Two interleaved samples per frame, cleared first: afterwards `out` holds the latest
        // block and nothing of earlier ones.
        out.assign(2 * frames, 0.0f);
        nodes::ProcessArgs a;
        a.buffer = out;
        a.events = events;
        a.expressions = expressions;
        a.sample_rate = sr;
        synth.process(a);
    }
    static core::BlockEvent on(uint8_t key, uint32_t offset = 0, uint8_t velocity = 100) {
        return {key, velocity, 0, offset, 0};
    }
    // A note-off is the same event with velocity 0, matched to its note by the key.
    static core::BlockEvent off(uint8_t key, uint32_t offset = 0) { return {key, 0, 0, offset, 0}; }
    // The reference points into the synth, so one kept across render calls shows the voice's later
    // state too.
    const BassVoice& voice(size_t i = 0) const { return synth.voices()[i]; }
};

// Equal temperament around key 69 at 440 Hz: key 57 is 12 semitones lower and gives 220 Hz.
float key_hz(int key) { return 440.0f * std::exp2((key - 69) / 12.0f); }

// An envelope stepped ahead in runs must give each step's level and the end state that frame-by-
// frame steps give, to the bit, for every curve law (the spelled-out ones and the general one)
// through attack, decay, sustain, release and idle, in runs of uneven lengths.
TEST(BassEnvelopeRun, RunsGiveTheLevelsAndStateOfSingleSteps) {
    const float curves[] = {0.0f, 0.005f, -2.0f, 2.0f, -1.0f, 1.0f, 3.0f, -3.0f, 0.5f, -5.0f, 0.05f};
    constexpr size_t runs[] = {1, 7, 64, 3, 40, 64};
    for (const float c : curves) {
        for (const bool until_idle : {false, true}) {
            // Both envelopes are configured, started and released alike; one moves frame by frame,
            // the other in runs, so a difference can come only from running ahead.
            BassEnvelope stepped, ahead;
            for (BassEnvelope* e : {&stepped, &ahead}) {
                e->configure(2.0f, 3.0f, 0.4f, 2.5f, c, c, -c, sr);
                e->start();
            }
            size_t frame = 0, r = 0;
            float levels[64];
            while (frame < 600) {
                // Release falls on a run boundary, since a run cannot be interrupted. The lengths
                // add up to 179 frames, so the first boundary from 300 on is 179 + 179 = 358. The
                // stage test keeps an envelope already releasing (4) or idle (0) from being
                // released again.
                if (frame >= 300 && ahead.stage != 4 && ahead.stage != 0) {
                    stepped.release();
                    ahead.release();
                }
                const size_t n = runs[r++ % std::size(runs)];
                const size_t m = ahead.run(levels, n, until_idle);
                ASSERT_GE(m, 1u);
                ASSERT_LE(m, n);
                // Steps the reference by the m frames really produced, so a shortened run keeps
                // the two aligned. Comparing bits also tells 0.0 from -0.0, which a float
                // comparison takes as equal.
                for (size_t i = 0; i < m; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(levels[i]), std::bit_cast<uint32_t>(stepped.step()))
                        << "curve " << c << " frame " << frame + i;
                // A shortened run ends on the step that went idle, and only then.
                if (m < n) ASSERT_TRUE(until_idle && ahead.stage == 0) << c << " frame " << frame;
                ASSERT_EQ(stepped.stage, ahead.stage);
                ASSERT_EQ(stepped.position, ahead.position);
                ASSERT_EQ(stepped.level, ahead.level);
                frame += m;
            }
            // Going idle within the 600 frames shows that the release was covered to its end.
            EXPECT_EQ(ahead.stage, 0) << c;
        }
    }
}

TEST(BassEngine, HundredMillisecondGlideLandsExactlyOnItsTargetAfter4800Samples) {
    Player p;
    p.synth.set_param(47, 100.0f);
    p.render(256, {Player::on(48)});
    // 100 ms at 48 kHz is 4800 frames, so this block ends half way: sqrt(130.81 * 261.63) is about
    // 185 Hz, the pitch of key 54.
    p.render(2400, {Player::on(60)});
    // Exponential: half way in time is the geometric middle.
    EXPECT_NEAR(p.voice().current_freq, std::sqrt(key_hz(48) * key_hz(60)), 0.05f);
    // 2400 + 2399 leaves one frame of the glide. The last step has to give the target itself,
    // compared exactly, so that no rounding error of the steps before stays in the pitch.
    p.render(2399);
    EXPECT_LT(p.voice().current_freq, key_hz(60));
    EXPECT_EQ(p.voice().glide_left, 1u);
    p.render(1);
    EXPECT_EQ(p.voice().current_freq, p.voice().target_freq);
    EXPECT_FLOAT_EQ(p.voice().target_freq, key_hz(60));
    EXPECT_EQ(p.voice().glide_left, 0u);

    Player jump;  // 0.1 ms or less jumps at once
    jump.synth.set_param(47, 0.1f);
    jump.render(64, {Player::on(48)});
    // One frame is less than the 4.8 samples that 0.1 ms lasts, so a real glide would still be
    // under way here.
    jump.render(1, {Player::on(60)});
    EXPECT_FLOAT_EQ(jump.voice().current_freq, key_hz(60));
}

TEST(BassEngine, MonoLastPriorityReturnsToTheHeldKeyWithoutRestartingTheEnvelope) {
    Player p;
    // The default patch is mono, so both keys play on voice 0.
    p.render(4800, {Player::on(48)});
    p.render(4800, {Player::on(52)});
    ASSERT_EQ(p.voice().key, 52);
    // A restarted envelope would be back in stage 1 with its position near 0. Stage 2 or later is
    // required first, as during the attack a restart would be hard to tell apart.
    const uint8_t stage = p.voice().amp.stage;
    ASSERT_GE(stage, 2);
    const double position = p.voice().amp.position;
    p.render(1, {Player::off(52)});
    EXPECT_EQ(p.voice().key, 48);
    EXPECT_FLOAT_EQ(p.voice().current_freq, key_hz(48));
    EXPECT_EQ(p.voice().amp.stage, stage);
    EXPECT_GE(p.voice().amp.position, position);
    EXPECT_TRUE(p.voice().active);
    p.render(1, {Player::off(48)});
    EXPECT_EQ(p.voice().amp.stage, 4);
}

TEST(BassEngine, MonoPriorityLowAndHighPickTheirKeys) {
    for (auto [priority, expected] : {std::pair{1.0f, 40}, {2.0f, 55}}) {
        Player p;
        p.synth.set_param(63, priority);
        // The offsets put the four presses on successive frames, so 50 is the newest. Once it is
        // released 45, 40 and 55 are still held: low priority gives 40, high gives 55.
        p.render(64, {Player::on(45), Player::on(40, 1), Player::on(55, 2), Player::on(50, 3)});
        p.render(1, {Player::off(50)});
        EXPECT_EQ(p.voice().key, expected) << priority;
    }
}

TEST(BassEngine, LegatoMovesOnlyThePitchUnlessTheNoteIsReleasing) {
    Player p;
    p.synth.set_param(62, 1.0f);
    // 0.3 s is long enough for the envelope to reach its sustain, stage 3, which a legato note
    // must then leave alone.
    p.render(14400, {Player::on(48)});
    ASSERT_EQ(p.voice().amp.stage, 3);
    p.render(1, {Player::on(55)});
    EXPECT_EQ(p.voice().amp.stage, 3);
    EXPECT_EQ(p.voice().key, 55);
    p.render(480, {Player::off(55), Player::off(48)});
    ASSERT_EQ(p.voice().amp.stage, 4);
    // The new attack has to begin at the level the release had reached; starting from 0 would make
    // the sound jump.
    const float level = p.voice().amp.level;
    p.render(1, {Player::on(57)});
    EXPECT_EQ(p.voice().amp.stage, 1);
    EXPECT_FLOAT_EQ(p.voice().amp.attack_level, level);
}

TEST(BassEngine, NinthPolyNoteStealsTheOldestVoiceAfterA64SampleFade) {
    Player p;
    p.synth.set_param(48, 0.0f);
    std::vector<core::BlockEvent> eight;
    // One frame between the notes gives the voices different ages, so the oldest is clearly key 40
    // on voice 0.
    for (uint8_t i = 0; i < 8; ++i) eight.push_back(Player::on(static_cast<uint8_t>(40 + i), i));
    p.render(480, eight);
    p.render(1, {Player::on(70)});
    const BassVoice& stolen = p.voice(0);  // the oldest assignment
    EXPECT_EQ(stolen.key, 40);
    // As the checks here show, pending is 0 for a waiting note still held, 1 for one released
    // while waiting, and 2 when no note waits.
    EXPECT_EQ(stolen.pending, 0);
    EXPECT_EQ(stolen.pending_key, 70);
    p.render(30, {Player::off(70)});  // released while still waiting
    EXPECT_EQ(stolen.pending, 1);
    // 1 + 30 + 32 makes 63 of the 64 fade frames: the old key still sounds, at 1/64. The next
    // single frame ends the fade and hands the voice over.
    p.render(32);
    EXPECT_EQ(stolen.key, 40);
    EXPECT_NEAR(stolen.fade, 1.0f / 64.0f, 1e-6f);
    p.render(1);
    EXPECT_EQ(stolen.key, 70);
    EXPECT_EQ(stolen.pending, 2);
    EXPECT_FALSE(stolen.active);  // released as it started, from silence: over at once

    // With every voice sounding and one releasing, the new note takes the releasing one.
    Player q;
    q.synth.set_param(48, 0.0f);
    q.render(480, eight);
    // Key 44 was the fifth note and sits on voice 4. Voice 0 is older, so this shows that a
    // releasing voice is taken before the oldest one.
    q.render(1, {Player::off(44)});
    q.render(1, {Player::on(80)});
    EXPECT_EQ(q.voice(4).pending_key, 80);
    EXPECT_EQ(q.voice(0).pending, 2);
}

TEST(BassEngine, TempoSyncedLfoFollowsTheEngineTempo) {
    // At rate 1 a cycle lasts one beat: 120 BPM is 2 Hz, and rate 0.5 doubles that to 4 Hz. After
    // 4800 frames, 0.1 s, the phases are 0.2, 0.4 and 0.15 cycles, all before the first wrap.
    for (auto [tempo, rate, hz] : {std::tuple{120.0f, 1.0f, 2.0}, {120.0f, 0.5f, 4.0}, {90.0f, 1.0f, 1.5}}) {
        Player p;
        p.synth.set_param(38, 1.0f);
        p.synth.set_param(39, rate);
        p.synth.set_block_tempo(tempo);
        p.render(4800, {Player::on(48)});
        EXPECT_NEAR(p.voice().lfo[0].phase, hz * 0.1, 1e-9) << tempo << " " << rate;
    }
}

TEST(BassEngine, DistortionCurvesAtTheirEdgeCases) {
    EXPECT_FLOAT_EQ(distortion_curve(DistType::Foldback, 0.5f, 1.0f), 0.5f);   // 4.5 -> -2.5 -> 0.5
    // Close to zero this curve is nearly a straight line that turns the sign around; the tolerance
    // leaves room for its slight bend.
    EXPECT_NEAR(distortion_curve(DistType::Tube, 0.001f, 0.01f), -1.04f * 0.001f, 2e-5f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::HardClip, 0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::SoftClip, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::Rectify, -0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::HalfRect, -0.5f, 0.5f), -0.25f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::Diode, 0.2f, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ(distortion_curve(DistType::Fuzz, 1.0f, 0.0f), 0.5f);
}

TEST(BassEngine, AValueThatIsNotANumberLeavesThePatchAndTheSoundIntact) {
    Player p;
    // Covers each number of the table, the reserved ones included. The peak check further down
    // keeps a silent synth from passing as an intact one.
    for (uint32_t id = 0; id < 114; ++id) p.synth.set_param(id, std::nanf(""));
    EXPECT_EQ(p.synth.patch(), SynthParams::make_default());
    p.render(4800, {Player::on(45)});
    float peak = 0.0f;
    for (float v : p.out) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
}

TEST(BassEngine, PlaysThePitchOfItsNote) {
    Player p;
    // The open filter keeps the oscillator's wave, and without the sub no lower octave disturbs
    // the count of zero crossings.
    p.synth.set_param(16, 20000.0f);
    p.synth.set_param(10, 0.0f);  // no sub
    p.render(48000, {Player::on(57)});
    std::vector<float> left(p.out.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = p.out[2 * i];
    // Count upward zero crossings over the second half second.
    int crossings = 0;
    // 220 Hz over the last 24000 frames, half a second, gives 110 crossings. Testing below zero
    // and then at or above it counts a sample of exactly 0 once.
    for (size_t i = 24001; i < left.size(); ++i) crossings += left[i - 1] < 0.0f && left[i] >= 0.0f;
    EXPECT_NEAR(crossings, 110, 2);
}

TEST(BassEngine, OutputNeverExceedsTheSaturatorCeiling) {
    Player p;
    const std::pair<uint32_t, float> loud[] = {{48, 0.0f}, {0, 2.0f},  {4, 2.0f},  {9, 0.5f},  {49, 8.0f},
                                               {54, 1.0f}, {13, 1.0f}, {14, 1.0f}, {52, 1.0f}, {53, 1.0f},
                                               {68, 1.0f}, {106, 2.0f}, {60, 1.0f}, {17, 1.0f}, {16, 20000.0f}};
    for (auto [id, v] : loud) p.synth.set_param(id, v);
    std::vector<core::BlockEvent> notes;
    // Eight keys from 30 to 65 at full velocity, all on frame 0, with mono mode off so that they
    // sound together.
    for (uint8_t i = 0; i < 8; ++i) notes.push_back(Player::on(static_cast<uint8_t>(30 + 5 * i), 0, 127));
    p.render(9600, notes);
    float peak = 0.0f;
    for (float v : p.out) peak = std::max(peak, std::fabs(v));
    // The peak must pass 1.0, or the ceiling check would also hold for a patch too quiet to reach
    // the saturator.
    EXPECT_GT(peak, 1.0f);
    EXPECT_LE(peak, 1.1764705f);
}

TEST(BassEngine, BassMonoFoldsTheLowSideSignalIntoTheMiddle) {
    auto rms = [](const std::vector<float>& out, int channel) {
        double sum = 0.0;
        // A quarter of the samples is half of the frames: of 48000, the first 24000 are skipped so
        // that the start of the note does not count.
        const size_t half = out.size() / 4;
        for (size_t i = half; i < out.size() / 2; ++i) sum += double(out[2 * i + channel]) * out[2 * i + channel];
        return std::sqrt(sum / double(out.size() / 2 - half));
    };
    // Key 31 is about 49 Hz, below its 300 Hz crossover; key 95 is about 1976 Hz, far above its
    // 120 Hz one. The third case turns the fold off, so a low note by itself must stay one-sided.
    for (auto [key, mono] : {std::pair{31, true}, {95, true}, {31, false}}) {
        Player p;
        const std::pair<uint32_t, float> setup[] = {{0, 0.0f}, {10, 0.0f}, {16, 20000.0f}, {20, 0.0f},
                                                    {54, 0.3f}, {56, -1.0f}, {74, mono ? 1.0f : 0.0f},
                                                    {75, key == 31 ? 300.0f : 120.0f}};
        for (auto [id, v] : setup) p.synth.set_param(id, v);
        p.render(48000, {Player::on(static_cast<uint8_t>(key))});
        const double left = rms(p.out, 0), right = rms(p.out, 1);
        // Guards the ratios below, which mean nothing for a silent left channel.
        ASSERT_GT(left, 0.01);
        SCOPED_TRACE(testing::Message() << key << (mono ? " mono" : ""));
        if (key == 31 && mono)
            EXPECT_GT(right / left, 0.9);  // the side signal well below the crossover is gone
        else
            EXPECT_LT(right / left, 0.05);  // one-sided as played
    }
}

TEST(BassEngine, PressureRaisesTheCutoffOfItsNotesOnly) {
    Player p;
    p.synth.set_param(48, 0.0f);
    p.render(64, {Player::on(40), Player::on(52)}, {{0, 52, 6, 0.7f}});
    EXPECT_FLOAT_EQ(p.voice(0).note_pressure, 0.0f);
    EXPECT_FLOAT_EQ(p.voice(1).note_pressure, 0.0f);  // set before its note started
    // Both keys sound by now, so the same expression finds key 52 on voice 1 and has to leave
    // voice 0 alone.
    p.render(64, {}, {{0, 52, 6, 0.7f}});
    EXPECT_FLOAT_EQ(p.voice(1).note_pressure, 0.7f);
    EXPECT_FLOAT_EQ(p.voice(0).note_pressure, 0.0f);
}

TEST(BassEngine, EventsPastTheBlockActAtItsLastFrame) {
    Player p;
    // Offset 5000 is moved to frame 63, the last of the block. A dropped event would leave the
    // voice inactive, and one moved to frame 0 would have advanced the attack by 64 steps.
    p.render(64, {Player::on(48, 5000)});
    EXPECT_TRUE(p.voice().active);
    EXPECT_EQ(p.voice().amp.stage, 1);
    EXPECT_NEAR(p.voice().amp.position, 1.0 / p.voice().amp.attack_len, 1e-12);  // one frame rendered
}

}  // namespace
}  // namespace plix::synths::bass_synth
