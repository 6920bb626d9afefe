// The sampler voice: interpolators, loop modes, envelope stages, LFO tempo sync, and a sox-made
// sine played twelve semitones up through a track's sampler.
#include "../support/sequencing_fixture.hpp"

#include "assets/audio_pool.hpp"
#include "assets/stretch_stream.hpp"
#include "base/random.hpp"
#include "sampler/sampler.hpp"
#include "sampler/sampler_voice.hpp"

#include <gtest/gtest.h>

namespace plix::sampler {
namespace {

using model::InterpolationMode;

// Left channel 0, 10, 20, ...; right channel the negative.
std::vector<float> ramp(size_t frames) {
    std::vector<float> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        // The value divided by ten is the frame number, so a test can read a position from a
        // level, and the mirrored right channel shows swapped or mixed channels.
        v[2 * i] = 10.0f * static_cast<float>(i);
        v[2 * i + 1] = -10.0f * static_cast<float>(i);
    }
    return v;
}

TEST(SamplerVoice, InterpolatorTable) {
    const auto data = ramp(8);
    struct Case {
        InterpolationMode mode;
        uint64_t index;
        float fraction;
        float left;
    };
    // On a straight line every interpolator but the first gives the line; Hermite uses frame 0 as
    // its own left neighbour at the start, Sinc reads missing taps as 0 and normalises.
    const float sinc_last = [] {
        // Works out the expected sinc value at 7.5 apart from the sampler, with six taps on frames
        // 5 to 10. Frames 8 to 10 do not exist and add 0, yet their weights stay in the sum, so
        // the result is about 35.9 and not the line's 75.
        double w[6], sum = 0, acc = 0;
        for (int tap = -2; tap <= 3; ++tap) {
            const double x = 0.5 - tap;
            // Near zero the quotient would become 0 / 0, so the limit 1 is used.
            auto sinc = [](double y) { return std::fabs(y) < 1e-4 ? 1.0 : std::sin(M_PI * y) / (M_PI * y); };
            // A sinc windowed by a wider sinc, zero from a distance of 3 on. The weights here are
            // about 0.608, -0.135 and 0.024 on each side.
            w[tap + 2] = std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
            sum += w[tap + 2];
            const int k = 7 + tap;
            acc += w[tap + 2] * (k < 8 ? 10.0 * k : 0.0);
        }
        return static_cast<float>(acc / sum);
    }();
    // Without interpolation the fraction is dropped: 3.7 reads frame 3. Hermite at 0.5 uses the
    // points 0, 0, 10, 20 and gives (9 * 0 + 9 * 10 - 0 - 20) / 16 = 4.375, not 5. Index 9 lies
    // beyond the 8 frames and reads as silence.
    for (const auto& c : {Case{InterpolationMode::None, 3, 0.7f, 30.0f}, Case{InterpolationMode::Linear, 3, 0.25f, 32.5f},
                          Case{InterpolationMode::Hermite, 3, 0.5f, 35.0f}, Case{InterpolationMode::Hermite, 0, 0.5f, 4.375f},
                          Case{InterpolationMode::Sinc, 4, 0.0f, 40.0f}, Case{InterpolationMode::Sinc, 7, 0.5f, sinc_last},
                          Case{InterpolationMode::Linear, 9, 0.5f, 0.0f}}) {
        // The size counts samples, 16 for both channels, while the 8 counts frames.
        const auto f = fetch_frame(data.data(), data.size(), 8, c.index, c.mode, c.fraction);
        EXPECT_NEAR(f.left, c.left, 1e-3) << static_cast<int>(c.mode) << " at " << c.index;
        EXPECT_NEAR(f.right, -c.left, 1e-3);
    }
}

// A voice that plays frames 2..6 of a ramp asset at rate 1 with a flat envelope.
struct VoiceRig {
    assets::AudioPool pool;
    model::SamplerData settings = model::SamplerData::make_default();
    SamplerVoice voice;
    WyRand rng{1};

    explicit VoiceRig(model::LoopMode mode, bool looping, bool reverse = false) {
        settings.source_id = pool.insert_stereo_asset(ramp(10), "ramp", 48000);
        settings.interpolation = InterpolationMode::None;
        // Delay, hold and attack are 0 and the sustain level is 1, so the decay falls from 1 to 1
        // and the gain is 1 from the first step. walk needs that, as it takes the frame number
        // from the level.
        settings.envelope = {0, 0, 0, 1, 1.0f, 1, 0, 0, 0};
        configure_envelope(voice.amp_env, settings.envelope, 48000, true);
        voice.asset_id = settings.source_id;
        // The asset has ten frames, so frames outside the region exist and would be heard as wrong
        // numbers if a loop overran it.
        voice.region_start = 2;
        voice.region_end = 6;
        // Backwards the first frame is 5, the last one inside the region, as the end at 6 is
        // exclusive there.
        voice.play_position = reverse ? 5.0 : 2.0;
        // Ratio and target are equal, so no glide changes the rate and each step moves by exactly
        // one frame.
        voice.glide_ratio = voice.glide_target = 1.0;
        voice.loop_mode = mode;
        voice.looping = looping;
        voice.reverse = reverse;
        voice.active = true;
    }
    // The frame index heard at each step, -1 once the voice has ended.
    std::vector<int> walk(int steps) {
        std::vector<int> out;
        for (int i = 0; i < steps; ++i) {
            // An ended voice is not rendered again; the -1 keeps the list as long as the number of
            // steps.
            if (!voice.active) {
                out.push_back(-1);
                continue;
            }
            const auto f = render_voice(voice, &pool, settings, {}, 48000, 120, rng);
            out.push_back(static_cast<int>(std::lround(f.left / 10.0f)));
        }
        return out;
    }
};

TEST(SamplerVoice, LoopModeTable) {
    struct Case {
        model::LoopMode mode;
        bool looping;
        bool reverse;
        std::vector<int> frames;
    };
    using L = model::LoopMode;
    // Forward goes from 5 straight back to 2, so frame 6 is not heard. Ping-pong does reach 6: the
    // next position 7 reflects to 2 * 6 - 7 = 5, and at the lower end 1 reflects to 2 * 2 - 1 = 3,
    // so neither turning point is played twice. Without looping the voice ends after frame 5 in
    // both modes.
    for (const auto& c : {
             Case{L::Forward, true, false, {2, 3, 4, 5, 2, 3, 4, 5, 2}},
             Case{L::Forward, false, false, {2, 3, 4, 5, -1, -1}},
             // Reflection at both ends: 2e - p and 2s - p.
             Case{L::PingPong, true, false, {2, 3, 4, 5, 6, 5, 4, 3, 2, 3, 4}},
             Case{L::PingPong, false, false, {2, 3, 4, 5, -1}},
             Case{L::Backward, true, true, {5, 4, 3, 2, 5, 4}},
         }) {
        VoiceRig rig(c.mode, c.looping, c.reverse);
        // The walk takes as many steps as the row has entries, so a row must be long enough to
        // show the wrap or the end it is about.
        EXPECT_EQ(rig.walk(static_cast<int>(c.frames.size())), c.frames) << static_cast<int>(c.mode) << c.looping;
    }
}

TEST(SamplerVoice, EnvelopeStageTiming) {
    struct Case {
        model::AdsrEnvelope env;
        std::vector<uint8_t> stages;  // stage after each of the first samples
    };
    // At a rate of 1 kHz one millisecond is one sample.
    for (const auto& c : {
             // The first six fields are delay, hold, attack, decay, sustain level and release, so
             // hold comes before attack here. The sample that completes a stage already reports
             // the next one. In the first row attack 3 shows Attack twice and turns to Hold on the
             // third sample, hold 2 turns to Decay on the fifth, and decay 2 reaches Sustain on
             // the seventh.
             Case{{0, 2, 3, 2, 0.5f, 1, 0, 0, 0}, {Attack, Attack, Hold, Hold, Decay, Decay, Sustain}},
             Case{{0, 0, 2, 2, 0.5f, 1, 0, 0, 0}, {Attack, Decay, Decay, Sustain}},  // hold 0: no hold stage
             Case{{2, 0, 1, 1, 1.0f, 1, 0, 0, 0}, {Delay, Attack, Decay, Sustain}},
         }) {
        VoiceEnvelope e;
        configure_envelope(e, c.env, 1000, true);
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.stages.size(); ++i) {
            // The stage is read after the step, so the first entry is the state once one sample
            // has passed and not the initial one.
            advance_envelope(e);
            got.push_back(e.stage);
        }
        EXPECT_EQ(got, c.stages);
    }
    // A release that falls below 1e-4 ends early; the level at release start scales the fall.
    VoiceEnvelope e;
    configure_envelope(e, {0, 0, 0, 1, 1.0f, 1000, -60.0f, 0, -60.0f}, 1000, true);
    // Four steps are enough to pass the one-sample decay, so the release below starts from the
    // sustain level of 1.
    for (int i = 0; i < 4; ++i) advance_envelope(e);
    ASSERT_EQ(e.stage, Sustain);
    release_envelope(e);
    int samples = 0;
    // The limit equals the nominal release length, so the loop stops even if the envelope does not
    // reach Idle.
    while (e.stage != Idle && samples < 1000) {
        advance_envelope(e);
        ++samples;
    }
    EXPECT_LT(samples, 200) << "the steep release ends long before its 1000 samples";
}

TEST(SamplerVoice, LfoTempoSyncTable) {
    struct Case {
        float tempo, rate_sync;
        int cycles_per_second;
    };
    // Cycles per second are tempo / 60 / beats per cycle: 120 with 2 beats gives 1, and 180 with a
    // quarter beat gives 3 / 0.25 = 12.
    for (const auto& c : {Case{120, 1, 2}, Case{120, 2, 1}, Case{120, 0.5f, 4}, Case{60, 1, 1}, Case{180, 0.25f, 12}}) {
        model::LfoConfig cfg;
        cfg.enabled = true;
        cfg.tempo_sync = true;
        cfg.rate_sync = c.rate_sync;
        cfg.shape = model::LfoShape::Saw;
        cfg.depth = 1.0f;
        VoiceLfo lfo;
        WyRand rng(3);
        int wraps = 0;
        // Lies below the saw's range, so the first sample cannot count as a wrap.
        float last = -2.0f;
        // The last wrap falls right at the end of the second, and rounding in the phase may delay
        // it a little. The 100 extra samples catch it, and are far fewer than the shortest cycle
        // here, 4000 samples, so they add no wrap of their own.
        for (int i = 0; i < 48000 + 100; ++i) {
            const float v = advance_lfo(lfo, cfg, 48000, c.tempo, rng);
            // A saw rises through its whole cycle, so a fall can only be the jump back to its
            // start.
            if (v < last) ++wraps;
            last = v;
        }
        EXPECT_EQ(wraps, c.cycles_per_second) << c.tempo << " bpm, " << c.rate_sync << " beats per cycle";
    }
}

TEST(SamplerVoice, SineZonePlayedAnOctaveUpMeasuresTwiceItsPitch) {
    test::SequencingEngine e;
    const uint32_t sine = e.load_asset(test::sox_asset("sine1k.wav", "synth 2 sine 1000 vol 0.5"));
    auto track = model::Track::make_default();
    model::SamplerData s = model::SamplerData::make_default();
    // No asset is loaded under this number; sound in the output shows that the zone's own asset is
    // played.
    s.source_id = 99;  // the zone names the sample
    model::SampleZone zone;
    zone.asset_id = sine;
    zone.key_low = 0;
    zone.key_high = 127;
    zone.vel_low = 0;
    zone.vel_high = 127;
    zone.root_note = 60;
    s.zones.push_back(zone);
    s.envelope.release_ms = 5;
    track.sampler = s;
    model::ArrangementClip clip;
    clip.source_id = 0;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 48000 * 4;
    // Key 72 is twelve semitones above the root 60, a ratio of 2^(12 / 12) = 2, so the 1000 Hz
    // sine sounds at 2000 Hz.
    clip.midi_notes.push_back(test::note_at(0.0, 1.5, 72));
    track.arrangement.clips.push_back(clip);
    e.add_track(std::move(track));
    e.play();
    const auto out = e.render(64, 512);
    // The render is 64 * 512 = 32768 frames, about 0.68 s. The two-second sample lasts one second
    // at double speed, so it does not run out before the end of the output. The tolerance is 10
    // Hz.
    EXPECT_NEAR(test::peak_hz(out, 4096, 16384, 48000), 2000.0, 2000.0 * 0.005);
}

}  // namespace
}  // namespace plix::sampler

namespace plix::sampler {
namespace {

// The mean left minus right of each 10 ms of a one-second note of constant level.
std::vector<float> balance_per_window(const model::SamplerData& settings) {
    assets::AudioPool pool;
    // A copy, because the source has to name an asset of the pool made in this call.
    model::SamplerData s = settings;
    // Two seconds of sound for a one-second render, so the sample's end cannot disturb the last
    // windows.
    s.source_id = pool.insert_stereo_asset(std::vector<float>(2 * 96000, 0.25f), "dc", 48000);
    SamplerInstance inst;
    sync_settings(inst, s, 48000);
    std::vector<float> out(2 * 48000, 0.0f);
    const core::BlockEvent note{60, 100, 0, 0, 0};
    render_audio_clip(inst, &pool, out, 48000, std::span(&note, 1));
    std::vector<float> windows;
    for (size_t w = 0; w < 100; ++w) {
        float sum = 0.0f;
        // 480 frames are 10 ms, and 100 windows cover the 48000 rendered frames exactly. A note in
        // the middle has equal channels and gives 0.
        for (size_t i = w * 480; i < (w + 1) * 480; ++i) sum += out[2 * i] - out[2 * i + 1];
        windows.push_back(sum / 480.0f);
    }
    return windows;
}

TEST(SamplerVoice, AnLfoRoutedToPanMovesTheBalanceOfAPlainAndAGranularNoteAtItsRate) {
    for (auto mode : {model::PlaybackMode::OneShot, model::PlaybackMode::Granular}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto s = model::SamplerData::make_default();
        s.playback_mode = mode;
        // Spread and spray would let grains stray by themselves; at 0 the LFO is left as the only
        // thing that can move the balance.
        s.granular.stereo_spread = 0.0f;
        s.granular.spray = 0.0f;
        s.lfo1.enabled = true;
        // At 4 Hz each half of the square lasts 6000 frames, which is 12.5 windows.
        s.lfo1.rate_hz = 4.0f;
        s.lfo1.depth = 1.0f;
        s.lfo1.shape = model::LfoShape::Square;
        // The LFO is already enabled here but not routed, so this also checks that it has no
        // effect by itself.
        const auto still = balance_per_window(s);
        for (float b : still) EXPECT_NEAR(b, 0.0f, 1e-4f) << "no route: the middle";
        s.mod_matrix = {{model::SamplerModSource::Lfo1, model::SamplerModTarget::Pan, 1.0f}};
        const auto moved = balance_per_window(s);
        int sign_changes = 0, side = 0;
        float widest = 0.0f;
        for (float b : moved) {
            widest = std::max(widest, std::fabs(b));
            // The first swing comes in the middle of window 12, so its two halves nearly cancel.
            // Such a window belongs to neither side and leaves `side` as it was.
            if (std::fabs(b) < 0.05f) continue;  // a window that holds the swing
            const int now = b > 0 ? 1 : -1;
            // Until a first side is known there is nothing to change from, so the first clear
            // window is not counted: eight sides give seven changes.
            if (side != 0 && now != side) ++sign_changes;
            side = now;
        }
        EXPECT_GT(widest, 0.1f) << "the square swings the note to each side";
        EXPECT_EQ(sign_changes, 7) << "four cycles a second: eight sides";
    }
}

TEST(SamplerVoice, AWarpedNoteAtTwiceItsTempoIsHalfAsLongAndOnlyRepitchRaisesIt) {
    struct Case {
        model::WarpMode mode;
        int crossings;  // of a 440 Hz tone in 0.2 s
    };
    // 440 Hz for 0.2 s has 88 rising crossings. Repitch plays the sample twice as fast and so an
    // octave higher, 880 Hz, which gives 176; the other two modes keep the pitch.
    for (const Case c : {Case{model::WarpMode::Repitch, 176}, Case{model::WarpMode::Beats, 88},
                         Case{model::WarpMode::Tones, 88}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        assets::AudioPool pool;
        StretchPool stretchers(1, 48000);
        std::vector<float> tone(2 * 48000);
        for (size_t i = 0; i < 48000; ++i)
            tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
        auto s = model::SamplerData::make_default();
        s.source_id = pool.insert_stereo_asset(std::move(tone), "tone", 48000);
        s.playback_mode = model::PlaybackMode::Warp;
        s.warp_mode = c.mode;
        s.tempo_sync = true;
        s.original_bpm = 120.0f;
        s.envelope.release_ms = 1;
        SamplerInstance inst;
        // The instance holds only a pointer, so the pool of stretchers is declared before it and
        // outlives it. Pool and tempo are in place before the note starts.
        inst.stretchers = &stretchers;
        // Twice the sample's 120 bpm, so its one second is over after half a second, 24000 frames.
        inst.tempo = 240.0f;
        sync_settings(inst, s, 48000);
        std::vector<float> out(2 * 48000, 0.0f);
        const core::BlockEvent note{60, 100, 0, 0, 0};
        render_audio_clip(inst, &pool, out, 48000, std::span(&note, 1));
        size_t last = 0;
        int up = 0;
        for (size_t i = 1; i < 48000; ++i) {
            // Ends up as the last frame that is still audible, which stands for the note's length.
            if (std::fabs(out[2 * i]) > 0.01f) last = i;
            // Counts rising zero crossings of the left channel over 9600 frames, 0.2 s. It begins
            // 50 ms into the note, which keeps the onset out of the count.
            if (i > 2400 && i <= 12000 && out[2 * (i - 1)] < 0.0f && out[2 * i] >= 0.0f) ++up;
        }
        EXPECT_NEAR(static_cast<double>(last), 24000.0, 2400.0);
        // A tolerance of 8 allows for the stretcher's edges and still keeps 88 and 176 well apart.
        EXPECT_NEAR(up, c.crossings, 8);
    }
}

// A stretcher that passes its input straight through and keeps the last pitch it was given.
struct PassThroughStream final : StretchStream {
    // The test reads this after the run; reset leaves it alone, so it holds the last scale set
    // even if the voice resets the stream.
    double pitch = 1.0;
    std::vector<float> pending;
    void reset(model::WarpMode) override { pending.clear(); }
    void set_pitch_scale(double scale) override { pitch = scale; }
    void set_time_ratio(double) override {}
    void process(const float* interleaved, size_t frames, bool) override {
        // All input can be retrieved at once, with no latency and no change of length, so the
        // voice is never short of output because of the stream.
        pending.insert(pending.end(), interleaved, interleaved + 2 * frames);
    }
    size_t available() const override { return pending.size() / 2; }
    size_t retrieve(float* out, size_t frames) override {
        // Hands out no more than is pending; the count returned tells the caller how many frames
        // of `out` were written.
        const size_t n = std::min(frames, available());
        std::copy_n(pending.begin(), 2 * n, out);
        // Removes what was handed out from the front, which keeps the frames in order. Positions
        // count samples, hence twice the frames.
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(2 * n));
        return n;
    }
    uint32_t sample_rate() const override { return 48000; }
};

TEST(SamplerVoice, AWarpedNoteGlidingSlowerThanTheReplanStepStillReachesItsPitch) {
    // A glide of half a percent over a second moves the pitch by less than 1e-4 between two
    // feeds of the stretcher; the stretcher must still end on the glide's target.
    assets::AudioPool pool;
    auto s = model::SamplerData::make_default();
    s.source_id = pool.insert_stereo_asset(std::vector<float>(2 * 96000, 0.25f), "flat", 48000);
    s.playback_mode = model::PlaybackMode::Warp;
    PassThroughStream stream;
    SamplerVoice v;
    v.asset_id = s.source_id;
    v.active = true;
    // The voice is set up by hand as a stretching one, so that it uses this stream and not one
    // from a pool. The stream is declared first and so outlives the voice that points to it.
    v.stretching = true;
    v.stretch = &stream;
    // Two seconds of input, so the voice does not reach the region's end within the 60000 steps
    // below.
    v.region_end = 96000;
    configure_envelope(v.amp_env, s.envelope, 48000.0f, true);
    v.glide_ratio = 1.0;
    v.glide_target = 1.005;
    v.glide_remaining = 48000;
    // About 1.04e-7 a sample, so the ratio needs some 960 samples to move by 1e-4. A check against
    // the previous feed alone would find too little change each time and leave the pitch at 1.0;
    // the change has to add up since the pitch last set.
    v.glide_step = 0.005 / 48000.0;
    WyRand rng(1);
    // The glide takes 48000 steps; the 12000 after it give the voice time to feed the stream again
    // with the final ratio.
    for (int i = 0; i < 60000 && v.active; ++i) render_voice(v, &pool, s, {}, 48000.0f, 120.0f, rng);
    EXPECT_NEAR(stream.pitch, 1.005, 1e-4);
}

}  // namespace
}  // namespace plix::sampler
