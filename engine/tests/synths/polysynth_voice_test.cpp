// The PolySynth rendered offline: pitch, envelope timing, voice stealing, glide, note-offs and
// the effect chain.
#include "signal_probe.hpp"

#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::synths::polysynth {
namespace {

// Velocity 0 turns the event into a note-off; the offset is the frame in the block where it takes
// effect.
core::BlockEvent note(uint8_t key, uint8_t velocity, uint32_t offset = 0) {
    core::BlockEvent e;
    e.key = key;
    e.velocity = velocity;
    e.offset = offset;
    return e;
}

// Renders `blocks` blocks of `frames`, with `events` in the first block.
std::vector<float> render(PolySynth& s, std::vector<core::BlockEvent> events, size_t blocks, size_t frames = 512,
                          float rate = 48000.0f) {
    // Interleaved stereo, two floats a frame. The synth keeps its voices between calls, so a test
    // can call render again to carry on from where the last one stopped.
    std::vector<float> out;
    std::vector<float> block(2 * frames);
    for (size_t b = 0; b < blocks; ++b) {
        nodes::ProcessArgs a;
        a.buffer = block;
        // Later blocks carry no events; sending the list again would start the notes anew in each
        // block.
        if (b == 0) a.events = events;
        a.sample_rate = rate;
        s.process(a);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Strips the patch to one oscillator so that its fundamental dominates the spectrum. The
// oscillator keeps its default shape, and a test may change it after this call, as the attack test
// does.
void plain_saw(PolySynth& s) {
    s.set_param(9, 0.0f);       // oscillator 1 alone
    s.set_param(16, 20000.0f);  // filter open
    s.set_param(19, 0.0f);
    s.set_param(20, 0.0f);
}

TEST(PolySynth, Note69SoundsAt440Hz) {
    // Two sample rates show that pitch follows the rate, and filter mode 5, the ladder, shows that
    // another filter path leaves it alone.
    for (auto [rate, mode] : {std::pair{44100.0f, 0.0f}, {48000.0f, 0.0f}, {48000.0f, 5.0f}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, filter mode " << mode);
        PolySynth s(rate);
        plain_saw(s);
        s.set_param(15, mode);
        const auto out = render(s, {note(69, 100)}, 200, 512, rate);
        const auto left = test::left_channel(out);
        // Skips the first 4800 frames, about 100 ms, to get past the attack. A window of 65536
        // samples resolves about 0.73 Hz at 48 kHz, which is finer than the 1 Hz tolerance.
        const std::span<const float> sustain(left.data() + 4800, 65536);
        EXPECT_NEAR(test::peak_frequency(sustain, rate), 440.0, 1.0);
    }
}

TEST(PolySynth, MacroModelsPlayAtTheNotePitch) {
    PolySynth s(48000.0f);
    plain_saw(s);
    s.set_param(120, 16.0f);  // WTable
    // 140 blocks of 512 give 71680 frames, enough for the 4800 skipped and the 65536 measured. Key
    // 57 is an octave below 69, hence 220 Hz.
    const auto left = test::left_channel(render(s, {note(57, 100)}, 140));
    EXPECT_NEAR(test::peak_frequency(std::span<const float>(left.data() + 4800, 65536), 48000.0), 220.0, 1.0);
}

TEST(Envelope, AttackReachesItsTopAtTheLastAttackSample) {
    // 5 ms at 51.2 kHz is 256 samples, so each step of 1/256 is exact.
    Envelope e;
    EnvelopeSettings s;
    // A curve of 0 is a straight line, so the expected levels can be written as n / 256.
    s.attack_curve = 0.0f;
    e.start(s, 51200.0f);
    std::vector<float> levels(300);
    for (auto& l : levels) l = e.next();
    // The first sample is 0 and sample 254 is 254/256. Sample 255 then lands on exactly 1 instead
    // of 255/256, so the attack reaches its top within its own 256 samples.
    for (int n = 0; n < 255; ++n) ASSERT_FLOAT_EQ(levels[n], n / 256.0f) << n;
    EXPECT_EQ(levels[255], 1.0f);
    EXPECT_EQ(levels[256], 1.0f);  // the decay starts from the top
    EXPECT_LT(levels[257], 1.0f);
    // max_element returns the first of equal maxima, so this also proves that no earlier sample
    // touched 1.
    EXPECT_EQ(std::max_element(levels.begin(), levels.end()) - levels.begin(), 255);
}

TEST(Envelope, ShortestStagesLastOneMillisecondAndReleaseEnds) {
    Envelope e;
    // All three times are 0.1 ms, about 5 samples, and are raised to the 1 ms minimum, 48 samples
    // at 48 kHz.
    EnvelopeSettings s{0.1f, 0.1f, 0.5f, 0.1f, 0, 0, 0};
    e.start(s, 48000.0f);
    int n = 0;
    while (e.stage == Envelope::Attack) e.next(), ++n;
    EXPECT_EQ(n, 48);
    // More than the 48 samples of the decay, so the envelope has settled on its sustain level.
    for (int i = 0; i < 100; ++i) e.next();
    EXPECT_EQ(e.stage, Envelope::Sustain);
    EXPECT_FLOAT_EQ(e.level, 0.5f);
    e.release();
    // The count is bounded so that a release which never ends fails the check below instead of
    // hanging the test.
    n = 0;
    while (e.stage != Envelope::Idle && n < 1000) e.next(), ++n;
    EXPECT_LE(n, 48);
    EXPECT_EQ(e.level, 0.0f);
}

// run() and fill() against next() sample by sample, for every kind of bend (straight, the whole
// powers that skip the library call, others), through attack, decay, sustain, a release and its
// end, in chunks of several sizes.
TEST(Envelope, RunAndFillEqualNextSampleBySample) {
    for (const float curve : {0.0f, -2.0f, -3.0f, -1.0f, -0.6f, 2.0f, 3.0f, 1.0f, 0.7f, 0.05f}) {
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        // At 48 kHz the attack takes 144 samples, the decay 336 and the release 432, so stages end
        // in the middle of chunks.
        const EnvelopeSettings s{3.0f, 7.0f, 0.4f, 9.0f, curve, curve, curve};
        Envelope ran, filled, stepped;
        for (Envelope* e : {&ran, &filled, &stepped}) e->start(s, 48000.0f);
        size_t sample = 0;
        bool ended = false;
        // The sizes add up to 1399 samples. The first chunk start at or past 700 is sample 759,
        // where the release begins; its 432 samples end near 1191, leaving room to test what
        // follows the end.
        const size_t chunks[] = {64, 17, 64, 64, 5, 64, 64, 64, 64, 33, 64, 64,
                                 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
        for (size_t chunk : chunks) {
            // The stage test makes this fire once: releasing again at a later chunk would restart
            // the release.
            if (sample >= 700 && stepped.stage != Envelope::Release && stepped.stage != Envelope::Idle)
                for (Envelope* e : {&ran, &filled, &stepped}) e->release();
            float from_run[64], from_fill[64], want[64];
            // run() reports how many samples it stored and stops short when the envelope ends,
            // after which it is not called again. fill() always writes the whole chunk.
            const size_t stored = ended ? 0 : ran.run(from_run, chunk);
            filled.fill(from_fill, chunk);
            size_t want_stored = chunk;
            for (size_t n = 0; n < chunk; ++n) {
                want[n] = stepped.next();
                // Records the first sample at which the stepped envelope is idle. That sample is
                // not counted as stored, and the second condition keeps later idle samples from
                // moving the mark.
                if (stepped.stage == Envelope::Idle && want_stored == chunk) want_stored = n;
            }
            // Exact equality, not a tolerance: the block forms must be interchangeable with next()
            // without altering a single bit of the sound.
            for (size_t n = 0; n < chunk; ++n) ASSERT_EQ(from_fill[n], want[n]) << sample + n;
            if (!ended) {
                ASSERT_EQ(stored, want_stored) << sample;
                for (size_t n = 0; n < stored; ++n) ASSERT_EQ(from_run[n], want[n]) << sample + n;
                ended = stored < chunk;
            }
            // Stage, level and position must agree at each chunk's end as well, or a drift would
            // surface only in some later chunk.
            ASSERT_EQ(filled.stage, stepped.stage) << sample;
            ASSERT_EQ(filled.level, stepped.level) << sample;
            ASSERT_EQ(filled.position, stepped.position) << sample;
            sample += chunk;
        }
        // Without this, an envelope that never ended would skip the end-of-run comparison
        // unnoticed.
        EXPECT_TRUE(ended);
        EXPECT_EQ(stepped.stage, Envelope::Idle);
    }
}

TEST(PolySynth, RenderedAttackPeaksWhereTheEnvelopeDoes) {
    // A 60 ms attack with a fast decay to a low sustain: the loudest cycle is the one at 60 ms.
    PolySynth s(48000.0f);
    plain_saw(s);
    // Must come after plain_saw: a sine has one peak per half cycle, so the loudest sample follows
    // the envelope and not the waveform.
    s.set_param(0, 0.0f);   // sine
    s.set_param(21, 60.0f);
    s.set_param(22, 20.0f);
    s.set_param(23, 0.1f);
    s.set_param(26, 0.0f);
    // Key 81 is 880 Hz, a cycle of about 54.5 samples, which keeps the peaks close together around
    // the envelope's top.
    const auto left = test::left_channel(render(s, {note(81, 127)}, 20));
    size_t loudest = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > std::fabs(left[loudest])) loudest = i;
    EXPECT_NEAR(static_cast<double>(loudest), 2880.0, 48.0);  // 60 ms, within about one cycle of the tone
}

TEST(PolySynth, SeventeenthNoteStealsTheOldest) {
    PolySynth s(48000.0f);
    std::vector<core::BlockEvent> sixteen;
    // Each note starts one frame after the one before, so their ages differ and key 40 is clearly
    // the oldest.
    for (uint8_t k = 0; k < 16; ++k) sixteen.push_back(note(40 + k, 100, k));
    render(s, sixteen, 1);
    for (const auto& v : s.voices()) EXPECT_TRUE(v.active);
    render(s, {note(90, 100)}, 1);
    int with_90 = 0, with_40 = 0;
    for (const auto& v : s.voices()) {
        with_90 += v.key == 90;
        with_40 += v.key == 40;
    }
    EXPECT_EQ(with_90, 1);
    EXPECT_EQ(with_40, 0);
    // Free voices are taken in order, so the first note sits in voice 0 and the second in voice 1,
    // which the next steal takes.
    EXPECT_EQ(s.voices()[0].key, 90);  // the first note's voice
    // The next steal takes the second oldest.
    render(s, {note(91, 100)}, 1);
    EXPECT_EQ(s.voices()[1].key, 91);
}

TEST(PolySynth, StolenVoiceGlidesFromItsPitchWhileAFreeVoiceStartsOnPitch) {
    PolySynth s(48000.0f);
    s.set_param(47, 100.0f);  // 100 ms glide
    std::vector<core::BlockEvent> notes;
    for (uint8_t k = 0; k < 16; ++k) notes.push_back(note(40 + k, 100));
    render(s, notes, 1);
    EXPECT_FLOAT_EQ(s.voices()[3].current_freq, s.voices()[3].target_freq) << "free voices do not glide";
    // Read before the steal, since the same voice is given a new target by the next render.
    const float old = s.voices()[0].current_freq;
    // 64 frames are 1.3 ms of a 100 ms glide, so the pitch has left the old note but is still far
    // from the new one. Key 76 lies above the stolen key 40, so the glide goes upward.
    render(s, {note(76, 100)}, 1, 64);
    const auto& v = s.voices()[0];
    EXPECT_EQ(v.key, 76);
    EXPECT_GT(v.glide_left, 0u);
    EXPECT_GT(v.current_freq, old);
    EXPECT_LT(v.current_freq, v.target_freq);
}

TEST(PolySynth, NoteOffReleasesEveryVoiceOfTheKey) {
    PolySynth s(48000.0f);
    s.set_param(24, 1.0f);  // 1 ms release
    // A repeated key takes a voice of its own instead of restarting the first, so key 60 holds
    // voices 0 and 1 and key 64 holds voice 2.
    render(s, {note(60, 100), note(60, 90), note(64, 100)}, 1);
    // Four blocks are about 43 ms, far beyond the 1 ms release, so both voices of key 60 have
    // ended.
    render(s, {note(60, 0)}, 4);
    int active = 0;
    for (const auto& v : s.voices()) active += v.active;
    EXPECT_EQ(active, 1);
    EXPECT_EQ(s.voices()[2].key, 64);
    EXPECT_TRUE(s.voices()[2].active);
}

TEST(PolySynth, NotesStartAtTheirFrameInTheBlock) {
    PolySynth s(48000.0f);
    const auto out = render(s, {note(60, 100, 300)}, 1);
    // Frame 300 itself is still silent because the attack's first level is 0. The check for sound
    // at 302 leaves one frame of slack.
    for (size_t f = 0; f <= 300; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
    EXPECT_NE(out[2 * 302], 0.0f);
}

TEST(PolySynth, NoteExpressionsSetPanVolumeAndPitch) {
    auto render_with = [](std::vector<core::NoteExpressionEvent> ex) {
        PolySynth s(48000.0f);
        plain_saw(s);
        std::vector<float> block(2 * 512);
        std::vector<core::BlockEvent> events = {note(57, 100)};
        std::vector<float> out;
        for (int b = 0; b < 140; ++b) {
            nodes::ProcessArgs a;
            a.buffer = block;
            if (b == 0) a.events = events;
            // Sent with each block, unlike the note, so the expressions hold for the whole render.
            a.expressions = ex;
            a.sample_rate = 48000.0f;
            s.process(a);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const auto plain = render_with({});
    // Kind 1 is pan and kind 0 is volume, each aimed at key 57. The third entry mutes key 60,
    // which is not playing; if keys were ignored it would silence this note.
    const auto panned = render_with({{0, 57, 1, -1.0f}, {0, 57, 0, 0.5f}, {0, 60, 0, 0.0f}});
    double plain_left = 0.0, panned_left = 0.0, panned_right = 0.0;
    for (size_t f = 0; f < plain.size() / 2; ++f) {
        plain_left += std::fabs(plain[2 * f]);
        panned_left += std::fabs(panned[2 * f]);
        panned_right += std::fabs(panned[2 * f + 1]);
    }
    EXPECT_EQ(panned_right, 0.0);  // hard left
    // Centred, the left gain is cos 45°, about 0.707; hard left it is 1. The ratio is 1.414, and
    // half volume brings it to 0.707.
    EXPECT_NEAR(panned_left / plain_left, 0.5 * std::sqrt(2.0), 0.01);  // half volume, cos 0 against cos 45°
    const auto raised = test::left_channel(render_with({{0, 255, 2, 12.0f}}));  // an octave up, for every note
    EXPECT_NEAR(test::peak_frequency(std::span<const float>(raised.data() + 4800, 65536), 48000.0), 440.0, 1.0);
}

TEST(PolySynth, VelocityCurves) {
    struct Case {
        float curve;
        float expected;
    };
    // For velocity 64 the four curves give about 0.504, 0.710, 0.254 and 1: straight, square root,
    // square and fixed.
    for (auto c : {Case{0, 64 / 127.0f}, Case{1, std::sqrt(64 / 127.0f)}, Case{2, (64 / 127.0f) * (64 / 127.0f)},
                   Case{3, 1.0f}}) {
        PolySynth s(48000.0f);
        s.set_param(107, c.curve);
        render(s, {note(60, 64)}, 1);
        EXPECT_NEAR(s.voices()[0].velocity, c.expected, 1e-6f) << c.curve;
    }
}

TEST(PolySynth, SilentWithoutNotesAndEndsVoicesAfterRelease) {
    PolySynth s(48000.0f);
    for (float v : render(s, {}, 2)) ASSERT_EQ(v, 0.0f);
    s.set_param(24, 2.0f);
    render(s, {note(60, 100)}, 2);
    // A 2 ms release is 96 samples, so two blocks are ample for the voice to end and free itself.
    render(s, {note(60, 0)}, 2);
    for (const auto& v : s.voices()) EXPECT_FALSE(v.active);
}

TEST(EffectChain, AllMixesAtZeroLeaveTheBufferUnchanged) {
    PolySynthSettings settings;  // chorus, delay and reverb mixes all start at 0
    // Depth and delay time are set to strong values to show that the mixes alone decide whether a
    // stage is heard.
    settings.chorus_depth = 1.0f;
    settings.delay_time = 0.9f;
    EffectChain chain(48000.0f);
    std::vector<float> buffer(2 * 1024);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::sin(0.01f * i) * (i % 3 == 0 ? -0.7f : 0.4f);
    const auto before = buffer;
    // Repeated passes would reveal sound stored by an earlier pass. The comparison is exact, so
    // even rounding in a bypassed stage would fail.
    for (int i = 0; i < 3; ++i) chain.process(buffer, 1024, 48000.0f, settings);
    EXPECT_EQ(buffer, before);
}

TEST(EffectChain, EachStageChangesTheSoundWhenItsMixIsUp) {
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        PolySynthSettings settings;
        (stage == 0 ? settings.chorus_mix : stage == 1 ? settings.delay_mix : settings.reverb_mix) = 0.5f;
        settings.delay_time = 0.01f;  // 10 ms echo inside the block
        EffectChain chain(48000.0f);
        std::vector<float> buffer(2 * 2048, 0.0f);
        // A single impulse on both channels: whatever comes later was made by the stage whose mix
        // is up.
        buffer[0] = buffer[1] = 1.0f;
        chain.process(buffer, 2048, 48000.0f, settings);
        double tail = 0.0;
        // Starts at frame 100, two floats a frame, so the dry impulse is not counted. The 10 ms
        // echo falls at frame 480.
        for (size_t i = 2 * 100; i < buffer.size(); ++i) tail += std::fabs(buffer[i]);
        EXPECT_GT(tail, 0.01);
    }
}

TEST(EffectChain, ANewDelayTimeIsHeard) {
    PolySynthSettings settings;
    settings.delay_mix = 1.0f;
    // No feedback leaves a single echo, so the loudest frame is the delay time itself.
    settings.delay_feedback = 0.0f;
    EffectChain chain(48000.0f);
    auto echo_at = [&](float time) {
        settings.delay_time = time;
        std::vector<float> buffer(2 * 4096, 0.0f);
        // Both calls share one chain. A silent pass of 4096 frames moves it to the new delay time
        // and clears out the earlier impulse before the next is sent.
        chain.process(buffer, 4096, 48000.0f, settings);  // flush
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        buffer[0] = 1.0f;
        chain.process(buffer, 4096, 48000.0f, settings);
        size_t loudest = 0;
        for (size_t f = 0; f < 4096; ++f)
            if (std::fabs(buffer[2 * f]) > std::fabs(buffer[2 * loudest])) loudest = f;
        return loudest;
    };
    // 0.02 s at 48 kHz is 960 frames and 0.05 s is 2400, both inside the 4096 measured.
    EXPECT_EQ(echo_at(0.02f), 960u);
    EXPECT_EQ(echo_at(0.05f), 2400u);
}

// A wet reverb fed a short burst, block by block; `change` may alter the settings before each
// block. Returns the RMS of every block.
template <class Change>
std::vector<double> reverb_tail(PolySynthSettings settings, size_t blocks, Change change) {
    // The settings are a copy, so what `change` alters lasts from block to block but never reaches
    // the caller.
    settings.reverb_mix = 1.0f;
    EffectChain chain(48000.0f);
    std::vector<float> buffer(2 * 512);
    std::vector<double> rms;
    uint32_t seed = 1;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < buffer.size(); ++i) {
            // Unsigned overflow wraps by definition, and the fixed seed gives each call the same
            // noise, so two tails can be compared exactly.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly; dividing by 2^23 and
            // subtracting 1 gives the range from -1 up to just below 1. Noise fills the first four
            // blocks, and the rest are silent.
            buffer[i] = b < 4 ? static_cast<float>(seed >> 8) / 8388608.0f - 1.0f : 0.0f;
        }
        change(settings, b);
        chain.process(buffer, 512, 48000.0f, settings);
        double sum = 0.0;
        for (float v : buffer) sum += static_cast<double>(v) * v;
        rms.push_back(std::sqrt(sum / static_cast<double>(buffer.size())));
    }
    return rms;
}

TEST(EffectChain, ReverbTailRingsOnWhileDecayAndSizeAreAutomated) {
    const auto steady = reverb_tail({}, 40, [](PolySynthSettings&, size_t) {});
    const auto automated = reverb_tail({}, 40, [](PolySynthSettings& s, size_t b) {
        if (b < 12) return;
        // The decay swings between 0.1 and 0.9 while the size shrinks by 0.01 a block, so both
        // move at each block after the twelfth.
        s.reverb_decay = 0.5f + 0.4f * std::sin(0.7f * static_cast<float>(b));
        s.reverb_size = 0.7f - 0.01f * static_cast<float>(b - 12);
    });
    // Until the automation starts, the two runs must be identical, which proves that later
    // differences come from it alone.
    for (size_t b = 0; b < 12; ++b) EXPECT_EQ(automated[b], steady[b]);
    // Makes sure that there is a tail to lose before the ratios below are judged.
    ASSERT_GT(steady[12], 1e-3);
    for (size_t b = 12; b < 20; ++b) {
        SCOPED_TRACE(b);
        // Clearing or re-lengthening the lines would drop the tail at once.
        EXPECT_GT(automated[b], 0.5 * steady[b]);
        EXPECT_LT(automated[b], 2.0 * steady[b]);
    }
}

TEST(EffectChain, LongerReverbDecayRingsLonger) {
    auto tail_energy = [](float decay) {
        PolySynthSettings s;
        s.reverb_decay = decay;
        const auto rms = reverb_tail(s, 60, [](PolySynthSettings&, size_t) {});
        double e = 0.0;
        // Block 30 begins 26 blocks, about 277 ms, after the burst ends, so only the ringing is
        // summed.
        for (size_t b = 30; b < 60; ++b) e += rms[b] * rms[b];
        return e;
    };
    const double short_tail = tail_energy(0.1f), long_tail = tail_energy(0.9f);
    // If the short tail were zero, any sound at all in the long one would pass the ratio below.
    EXPECT_GT(short_tail, 0.0);
    EXPECT_GT(long_tail, 2.0 * short_tail);
}

}  // namespace
}  // namespace plix::synths::polysynth
