// Audio clip playback: plain clips end with their audio, looped clips cross-fade at the seam by
// the equal-power law, warped clips follow the tempo without changing pitch and start on time.
#include "../support/sequencing_fixture.hpp"

#include "engine_base/parallel_for.hpp"
#include "model/track.hpp"
#include "sequencing/warp_clip_engine.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace plix::sequencing {
namespace {

model::ArrangementClip audio_clip(uint32_t asset, uint64_t length) {
    model::ArrangementClip c;
    c.source_id = asset;
    c.length.samples = length;
    c.dry = true;
    return c;
}

// Runs the batches handed to it here, counting their items.
struct CountingRunner final : core::ParallelFor {
    std::vector<size_t> batches;
    void run(size_t count, Task task, void* context) override {
        batches.push_back(count);
        for (size_t i = 0; i < count; ++i) task(context, i);
    }
};

// Tracks of MIDI clips, and tracks whose audio clips lie elsewhere, have nothing to render here:
// no batch is handed out for them.
TEST(WarpClipEngine, OnlyTracksWithAudioUnderTheBufferAreHandedToTheWorkers) {
    test::SequencingEngine e;
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 48000, 0.5f));
    CountingRunner runner;
    e.sequencer().set_parallel_clips(&runner);
    for (int t = 0; t < 3; ++t) {
        auto midi = model::Track::make_default();
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.length.samples = 48000;
        clip.midi_notes.push_back(test::note_at(0, 1, 60));
        midi.arrangement.clips.push_back(clip);
        e.add_track(std::move(midi));
    }
    auto audio = model::Track::make_default();
    auto clip = audio_clip(dc, 4096);
    clip.start_time.samples = 1024;
    audio.arrangement.clips.push_back(clip);
    e.add_track(std::move(audio));
    e.play();
    e.render(2, 512);
    EXPECT_TRUE(runner.batches.empty()) << "the audio clip starts in the third buffer";
    const auto out = e.render(1, 512);
    EXPECT_EQ(runner.batches, std::vector<size_t>{1});
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 511 + 1], 0.5f);
}

TEST(WarpClipEngine, PlainClipGoesSilentWhereItsAudioEndsAndFades) {
    test::SequencingEngine e;
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 1000, 0.5f));
    auto track = model::Track::make_default();
    auto clip = audio_clip(dc, 4096);
    clip.fade_in_samples = 100;
    clip.fade_curve = model::FadeCurve::EqualPower;
    track.arrangement.clips.push_back(clip);
    e.add_track(std::move(track));
    e.play();
    const auto out = e.render(4, 512);
    EXPECT_NEAR(out[2 * 50], 0.5f * std::sin(0.5f * M_PI / 2), 1e-5);
    EXPECT_FLOAT_EQ(out[2 * 500], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 998], 0.5f);
    EXPECT_EQ(out[2 * 1001], 0.0f);
    EXPECT_EQ(out[2 * 2000], 0.0f);
}

// An unwarped clip at its own pitch reads each frame straight from its source: every frame of
// the output is the source frame times its fade, also across blocks of an odd size, with fades
// that overlap, a start offset, and audio that ends before the clip.
TEST(WarpClipEngine, PlainClipReadsEachSourceFrameTimesItsFade) {
    struct Case {
        uint64_t source_frames, start_at, offset, length, fade_in, fade_out;
        model::FadeCurve curve;
    };
    const Case cases[] = {
        {1000, 30, 7, 900, 100, 150, model::FadeCurve::EqualPower},
        {1000, 0, 0, 900, 600, 500, model::FadeCurve::SCurve},   // the fades overlap
        {500, 45, 20, 900, 0, 0, model::FadeCurve::Linear},      // the audio ends first
        {1000, 200, 0, 300, 0, 120, model::FadeCurve::Logarithmic},
    };
    for (const auto& k : cases) {
        test::SequencingEngine e;
        std::vector<float> ramp(2 * k.source_frames);
        for (size_t f = 0; f < k.source_frames; ++f) {
            ramp[2 * f] = 0.001f * static_cast<float>(f + 1);
            ramp[2 * f + 1] = -0.0007f * static_cast<float>(f + 3);
        }
        const uint32_t id = e.add_asset(ramp);
        auto track = model::Track::make_default();
        auto clip = audio_clip(id, k.length);
        clip.start_time.samples = k.start_at;
        clip.start_offset.samples = k.offset;
        clip.fade_in_samples = k.fade_in;
        clip.fade_out_samples = k.fade_out;
        clip.fade_curve = k.curve;
        track.arrangement.clips.push_back(clip);
        e.add_track(std::move(track));
        e.play();
        constexpr size_t block = 97;
        const auto out = e.render(13, block);
        for (size_t t = 0; t < 13 * block; ++t) {
            float want_l = 0.0f, want_r = 0.0f;
            if (t >= k.start_at && t - k.start_at < k.length && t - k.start_at + k.offset < k.source_frames) {
                const uint64_t q = t - k.start_at, src = q + k.offset;
                const float g = WarpClipEngine::fade_gain(clip, q);
                want_l = ramp[2 * src] * g;
                want_r = ramp[2 * src + 1] * g;
            }
            ASSERT_EQ(out[2 * t], want_l) << "frame " << t << " of the case starting at " << k.start_at;
            ASSERT_EQ(out[2 * t + 1], want_r) << "frame " << t;
        }
    }
}

TEST(WarpClipEngine, LoopSeamFollowsTheEqualPowerLaw) {
    test::SequencingEngine e;
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 4000, 0.5f));
    auto track = model::Track::make_default();
    auto clip = audio_clip(dc, 8192);
    clip.loop_length = 1000;
    clip.loop_crossfade_samples = 200;
    track.arrangement.clips.push_back(clip);
    e.add_track(std::move(track));
    e.play();
    const auto out = e.render(16, 512);
    for (uint64_t q = 0; q < 8192; ++q) {
        const uint64_t i = q % 1000;
        float want = 0.5f;
        if (i >= 800) {
            const double th = (i - 800) / 200.0 * M_PI / 2;
            want = static_cast<float>(0.5 * (std::sin(th) + std::cos(th)));
        }
        ASSERT_NEAR(out[2 * q], want, 1e-5) << q;
        ASSERT_GE(out[2 * q], 0.5f - 1e-5f) << "no dip below the level at " << q;
    }
}

TEST(WarpClipEngine, WarpedClipAtTwiceItsTempoLastsHalfAsLongAtItsPitch) {
    test::SequencingEngine e;
    const uint32_t sine = e.load_asset(test::sox_asset("sine1k_2s.wav", "synth 2 sine 1000 vol 0.5"));
    auto& s = e.state();
    s.transport.bpm = 240.0f;  // the audio was 4 beats at 120 bpm
    auto track = model::Track::make_default();
    auto clip = audio_clip(sine, 4 * 48000);
    clip.dry = false;
    clip.warp_mode = model::WarpMode::Tones;
    clip.warp_markers = {{0, 0.0}, {96000, 4.0}};
    track.arrangement.clips.push_back(clip);
    e.add_track(std::move(track));
    e.play();
    const auto out = e.render(200, 512);
    size_t last = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::fabs(out[2 * i]) > 0.05f) last = i;
    EXPECT_NEAR(static_cast<double>(last), 48000.0, 48000.0 * 0.03) << "half of its 2 s";
    EXPECT_NEAR(test::peak_hz(out, 8192, 16384, 48000), 1000.0, 10.0);
    // The stretcher's start-up delay is compensated: the clip sounds from its start.
    float early = 0.0f;
    for (size_t i = 128; i < 640; ++i) early = std::max(early, std::fabs(out[2 * i]));
    EXPECT_GT(early, 0.2f);
    // Consecutive buffers kept one voice.
    size_t in_use = 0;
    for (const auto& v : e.sequencer().clips().voices()) in_use += v.in_use;
    EXPECT_EQ(in_use, 1u);
}

// A warped clip that finds every one of the 16 voices taken takes over the one used longest
// ago (the first of equals): here the voice of a clip that has ended, or else voice 0.
TEST(WarpClipEngine, SeventeenthWarpedClipTakesOverTheLeastRecentlyUsedVoice) {
    struct Case {
        const char* name;
        std::optional<size_t> ended;  // a track whose clip ends before the 17th starts
        size_t taken;                 // the voice the 17th clip plays on
    };
    for (const Case c : {Case{"a clip has ended", 3, 3}, Case{"all sixteen still play", std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        test::SequencingEngine e;
        std::vector<float> sine(2 * 48000);
        for (size_t i = 0; i < 48000; ++i) sine[2 * i] = sine[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 440 * i / 48000.0);
        const uint32_t asset = e.add_asset(std::move(sine));
        for (size_t t = 0; t <= warp_voice_count; ++t) {
            auto track = model::Track::make_default();
            auto clip = audio_clip(asset, t == c.ended ? 1024 : 24000);
            if (t == warp_voice_count) clip.start_time.samples = 2048;
            clip.dry = false;
            clip.warp_mode = model::WarpMode::Tones;
            clip.warp_markers = {{0, 0.0}, {48000, 2.0}};
            track.arrangement.clips.push_back(clip);
            e.add_track(std::move(track));
        }
        e.play();
        e.render(4, 512);  // up to the 17th clip's start
        for (size_t v = 0; v < warp_voice_count; ++v) ASSERT_EQ(e.sequencer().clips().voices()[v].track, v);
        e.render(4, 512);
        const auto voices = e.sequencer().clips().voices();
        EXPECT_EQ(voices[c.taken].track, warp_voice_count);
        auto& mb = e.state().mixer_buffers;
        float level = 0.0f;
        for (size_t i = 0; i < 1024; ++i) level = std::max(level, std::fabs(mb.buffer_c[warp_voice_count][i]));
        EXPECT_GT(level, 0.1f) << "the 17th clip sounds on the voice it took";
    }
}

TEST(WarpClipEngine, SourcePositionThroughMarkersAndFadeShapes) {
    const std::vector<model::WarpMarker> m{{0, 0.0}, {44100, 2.0}};
    const auto mid = WarpClipEngine::source_position(m, 100000, 22050.0 * 1.0, 0, 22050.0);
    EXPECT_EQ(mid.index0, 22050u);
    const auto after = WarpClipEngine::source_position(m, 100000, 22050.0 * 3, 0, 22050.0);
    EXPECT_EQ(after.index0, 66150u);
    const auto plain = WarpClipEngine::source_position({}, 1000, 10.5, 100, 22050.0);
    EXPECT_EQ(plain.index0, 110u);
    EXPECT_EQ(plain.index1, 111u);
    EXPECT_DOUBLE_EQ(plain.fraction, 0.5);
    model::ArrangementClip c;
    c.length.samples = 1000;
    c.fade_out_samples = 100;
    for (auto [curve, want] : {std::pair{model::FadeCurve::Linear, 0.5f}, std::pair{model::FadeCurve::SCurve, 0.5f},
                               std::pair{model::FadeCurve::Exponential, 0.25f},
                               std::pair{model::FadeCurve::Logarithmic, std::sqrt(0.5f)}}) {
        c.fade_curve = curve;
        EXPECT_NEAR(WarpClipEngine::fade_gain(c, 950), want, 1e-6);
    }
}

}  // namespace
}  // namespace plix::sequencing
