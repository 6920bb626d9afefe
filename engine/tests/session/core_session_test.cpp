// The session launcher inside the engine core as the program builds it: sampled clips and drum
// lanes play through the sequencer's samplers and audio pool, the samplers take the buffer's
// modulation, controller lanes reach the instruments at their frames, an immediate launch plays
// the clip from its start, and the feedback block the user interface reads follows.
#include "core_session_rig.hpp"
#include "session_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::sequencing {
namespace {

using test::CoreSessionEngine;

double rms(const std::vector<float>& stereo, size_t first, size_t frames) {
    double sum = 0.0;
    for (size_t f = first; f < first + frames; ++f) sum += double(stereo[2 * f]) * stereo[2 * f];
    return std::sqrt(sum / static_cast<double>(frames));
}

model::SamplerData sample_of(uint32_t asset, model::PlaybackMode mode = model::PlaybackMode::OneShot) {
    auto s = model::SamplerData::make_default();
    s.source_id = asset;
    s.playback_mode = mode;
    return s;
}

// `track` playing two seconds of `asset` from the timeline's start through its own sampler.
void add_sampled_arrangement_track(CoreSessionEngine& e, model::Track track, uint32_t asset) {
    track.sampler = sample_of(asset);
    model::ArrangementClip audio;
    audio.source_id = asset;
    audio.length.samples = 96000;
    track.arrangement.clips.push_back(audio);
    e.add_track(std::move(track));
    e.state().project.arrangement_mode = true;
    e.state().arrangement_fade = 1.0f;
}

TEST(CoreSession, SampledClipPlaysItsNotesThroughTheTracksSampler) {
    CoreSessionEngine e;
    const uint32_t sine = e.load_asset(test::sox_asset("core_sine1k.wav", "synth 2 sine 1000 vol 0.5"));
    auto clip = test::note_clip(4.0, {{0.0, 72}}, 3.0);
    clip.sampler = sample_of(sine, model::PlaybackMode::Gate);
    e.add_track(test::session_track({clip}));
    e.send(commands::cmd::LaunchClip{0, 0});
    e.play();
    const auto out = e.render(64, 512);
    EXPECT_GT(rms(out, 4096, 16384), 0.1) << "the clip's sample sounds";
    EXPECT_NEAR(test::peak_hz(out, 4096, 16384, 48000), 2000.0, 20.0) << "12 semitones above the root";
}

TEST(CoreSession, DrumLaneSamplesSoundAndTheirNotesStayFromTheInstrument) {
    CoreSessionEngine e;
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 1000, 0.5f));
    auto clip = test::step_clip(60);
    clip.sampler = sample_of(dc);
    auto track = test::session_track({clip});
    track.drum_mode = true;
    auto seen = std::make_shared<test::ProbeInstrument::Seen>();
    e.add_track(std::move(track), std::make_unique<test::ProbeInstrument>(0.0f, seen));
    e.play();
    const auto out = e.render(4, 512);
    EXPECT_GT(out[2 * 10], 0.05f) << "the first step's sample at frame 0";
    EXPECT_EQ(out[2 * 1001], 0.0f) << "a one-shot of 1000 frames";
    for (const auto& ev : seen->events) EXPECT_EQ(ev.velocity, 0) << "no note of a sampled lane reaches the instrument";
}

// The modulation of the buffer is lent to the sampler for its render and given back: a gain
// offset of -20 dB plays a tenth of the level and leaves the settings as they were.
TEST(CoreSession, SamplersPlayTheBuffersModulationAndKeepTheirSettings) {
    struct Case {
        const char* name;
        bool session;
    };
    for (const Case c : {Case{"arrangement sampler track", false}, Case{"session clip", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<double> level;
        for (const float offset : {0.0f, -20.0f}) {
            CoreSessionEngine e;
            const uint32_t dc = e.add_asset(std::vector<float>(2 * 96000, 0.5f));
            if (c.session) {
                auto clip = model::Clip::make_default();
                clip.length = 4.0;
                clip.sampler = sample_of(dc, model::PlaybackMode::Loop);  // starts by itself
                e.add_track(test::session_track({clip}));
                e.send(commands::cmd::LaunchClip{0, 0});
            } else {
                add_sampled_arrangement_track(e, test::arrangement_track(), dc);
            }
            e.mix->offsets[0] = {{0, offset}};  // gain, in dB
            e.play();
            const auto out = e.render(8, 512);
            level.push_back(rms(out, 2048, 2048));
            auto* inst = e.sequencer().sampler(0);
            ASSERT_NE(inst, nullptr);
            EXPECT_EQ(inst->settings.gain_db, 0.0f) << "the offset was only lent";
        }
        ASSERT_GT(level[0], 0.1);
        EXPECT_NEAR(level[1] / level[0], 0.1, 1e-3);
    }
}

// An automation lane aimed at the sampler's gain plays the track at the lane's value, lent to the
// sampler for the render as the modulation is, and on top of it the modulation's offset; the
// track's settings keep their own gain.
TEST(CoreSession, ASamplerTrackPlaysItsParameterLaneUnderItsModulation) {
    struct Case {
        const char* name;
        bool lane;
        float offset;  // dB
        double ratio;  // of the level without either
    };
    std::vector<double> level;
    for (const Case c : {Case{"neither", false, 0.0f, 1.0}, Case{"lane at -20 dB", true, 0.0f, 0.1},
                         Case{"lane and an offset of -6 dB", true, -6.0f, 0.1 * std::pow(10.0, -6.0 / 20.0)}}) {
        SCOPED_TRACE(c.name);
        CoreSessionEngine e;
        const uint32_t dc = e.add_asset(std::vector<float>(2 * 96000, 0.5f));
        auto track = test::arrangement_track();
        if (c.lane) {
            model::AutomationLane lane;
            lane.target = model::autom_target::SynthParam{0};  // gain, in dB
            lane.value_min = -40.0f;
            lane.value_max = 0.0f;
            lane.points = {{0.0, 0.5f}};
            track.automation.lanes.push_back(lane);
        }
        add_sampled_arrangement_track(e, std::move(track), dc);
        e.mix->offsets[0] = {{0, c.offset}};
        e.play();
        const auto out = e.render(8, 512);
        level.push_back(rms(out, 2048, 2048));
        auto* inst = e.sequencer().sampler(0);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->settings.gain_db, 0.0f) << "the lane's value was only lent";
        ASSERT_GT(level[0], 0.1);
        EXPECT_NEAR(level.back() / level[0], c.ratio, 1e-3);
    }
}

// Controller lanes of arrangement clips (at the clip's start, then every 16th frame of the song)
// and of session clips (every 128 frames of the block) reach the track's instrument at their
// exact frames.
TEST(CoreSession, ControllerLanesReachTheInstrumentAtTheirFrames) {
    struct Case {
        const char* name;
        bool session;
        uint64_t first;  // timeline frame of the first value
        uint64_t step;
    };
    model::MidiCCLane lane;
    lane.cc_number = 74;
    lane.points = {{0.0, 100}};
    for (const Case c : {Case{"arrangement clip", false, 1000, 16}, Case{"session clip", true, 0, 128}}) {
        SCOPED_TRACE(c.name);
        CoreSessionEngine e;
        if (c.session) {
            auto clip = test::note_clip(4.0, {});
            clip.cc_lanes = {lane};
            e.add_track(test::session_track({clip}), std::make_unique<test::ControllerProbe>());
            e.send(commands::cmd::LaunchClip{0, 0});
        } else {
            auto track = test::arrangement_track();
            model::ArrangementClip clip;
            clip.clip_type = model::ArrangementClipType::Midi;
            clip.start_time.samples = c.first;
            clip.length.samples = 4000;
            clip.cc_lanes = {lane};
            clip.midi_notes.push_back(test::note_at(0.0, 0.01, 60));  // MIDI material feeds the instrument
            track.arrangement.clips.push_back(clip);
            e.add_track(std::move(track), std::make_unique<test::ControllerProbe>());
            e.state().project.arrangement_mode = true;
            e.state().arrangement_fade = 1.0f;
        }
        e.play();
        const auto out = e.render(8, 512);
        size_t values = 0;
        for (uint64_t f = 0; f < 4000; ++f) {
            // A session clip's lane is sampled afresh in each block; an arrangement clip's at its
            // first frame and then on the song's grid, whatever the block.
            const bool due = c.session ? (f - f / 512 * 512) % c.step == 0
                                       : f == c.first || (f > c.first && f % c.step == 0);
            if (due) {
                ++values;
                ASSERT_EQ(out[2 * f], 100.0f) << f;
                ASSERT_EQ(out[2 * f + 1], 74.0f) << f;
            } else {
                ASSERT_EQ(out[2 * f], 0.0f) << f;
            }
        }
        EXPECT_GT(values, 20u);
    }
}

TEST(CoreSession, ImmediateLaunchWhilePlayingStartsTheClipAtThePlayhead) {
    CoreSessionEngine e;
    auto seen = std::make_shared<test::ProbeInstrument::Seen>();
    e.add_track(test::session_track({test::note_clip(4.0, {{0.0, 60}}, 0.5)}),
                std::make_unique<test::ProbeInstrument>(0.5f, seen));
    e.play();
    e.render(282, 512);  // 144,384 frames: beat 6.016
    const double launch_beat = 144384.0 / 24000.0;
    e.send(commands::cmd::LaunchClipNow{0, 0});
    const auto out = e.render(4, 512);
    EXPECT_GT(std::fabs(out[2 * 1]), 0.0f) << "the clip's first note sounds in the launching buffer";
    ASSERT_TRUE(e.feedback);
    EXPECT_NEAR(e.feedback->clip_start_beat(0), launch_beat, 1e-9) << "the user interface sees the launch beat";
}

}  // namespace
}  // namespace plix::sequencing
