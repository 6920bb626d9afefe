#include "../support/engine_doubles.hpp"

#include "core/render_cycle.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <numeric>

using namespace plix;
using plix::test::ProbeInstrument;
using plix::test::TestEngine;
namespace cmd = plix::commands::cmd;

namespace {

size_t add_track(TestEngine& e, std::shared_ptr<ProbeInstrument::Seen> seen = std::make_shared<ProbeInstrument::Seen>(),
                 float level = 0.5f) {
    auto& s = e.state();
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.volume = 1.0f;
    s.project.tracks.push_back(std::move(t));
    s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<ProbeInstrument>(level, seen)));
    return s.project.tracks.size() - 1;
}

bool silent(std::span<const float> b) {
    return std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; });
}

size_t note_offs(const std::vector<core::BlockEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](auto& e) { return e.velocity == 0; });
}

}  // namespace

TEST(RenderCycle, StopEdgeSilencesSixBuffersReleasesNotesAndResetsEffectsLast) {
    TestEngine e;
    auto seen = std::make_shared<ProbeInstrument::Seen>();
    add_track(e, seen);
    e.send(cmd::Play{});
    e.send(cmd::LiveNoteOn{0, 60, 100});
    e.send(cmd::LiveNoteOn{0, 64, 100});
    auto first = e.backend.pump(256);
    EXPECT_FALSE(silent(first));
    EXPECT_EQ(e.mix_log->effect_resets, 1);  // the start edge reset every effect before the first buffer
    e.backend.pump(256);

    seen->events.clear();
    e.send(cmd::Pause{});  // pause keeps the held notes out of active_notes; Stop does too
    e.send(cmd::LiveNoteOn{0, 67, 100});  // held again after the pause emptied the list
    for (int i = 0; i < 6; ++i) {
        auto out = e.backend.pump(256);
        EXPECT_TRUE(silent(out)) << "buffer " << i;
        EXPECT_EQ(e.mix_log->effect_resets, i < 5 ? 1 : 2) << "buffer " << i;
    }
    // One note-off for the held note plus 128 for the track.
    EXPECT_EQ(note_offs(seen->events), 1u + 128u);
    EXPECT_TRUE(e.state().active_notes[0].empty());
    EXPECT_EQ(e.state().stop_gate, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(silent(e.backend.pump(256)));
    // A note-on while stopped opens the gate again.
    e.send(cmd::PreviewNote{0, 1000, 72, 100});
    EXPECT_FALSE(silent(e.backend.pump(256)));
}

// An arrangement track's instrument is fed only while a clip of its plays; the stop edge's
// note-offs still have to reach it, or a chord held at the stop sounds on at the next start.
TEST(RenderCycle, StopEdgeReleasesTheNotesOfArrangementTracks) {
    TestEngine e;
    auto seen = std::make_shared<ProbeInstrument::Seen>();
    const size_t t = add_track(e, seen);
    auto& s = e.state();
    s.project.arrangement_mode = true;
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 48000 * 10;
    model::Note held;
    held.start = 0.0;
    held.duration = 16.0;
    held.key = 60;
    held.velocity = 100;
    clip.midi_notes = {held};
    s.project.tracks[t].arrangement.clips.push_back(clip);
    e.send(cmd::Play{});
    // Past the arrangement's fade-in, so that only its clip feeds the track's instrument.
    for (int i = 0; i < 16; ++i) e.backend.pump(256);
    ASSERT_EQ(s.arrangement_fade, 1.0f);
    ASSERT_TRUE(std::any_of(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.key == 60 && ev.velocity; }));
    seen->events.clear();
    e.send(cmd::Stop{});
    e.backend.pump(256);
    EXPECT_EQ(note_offs(seen->events), 128u);
    EXPECT_TRUE(std::any_of(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.key == 60 && !ev.velocity; }));
}

// A clip launched in the clip launcher and left there plays no part in the timeline's song: after
// the switch to the timeline, made while stopped, the song starts with what the timeline shows
// (here nothing until its clip at beat 8), not with the launched clip's chord at beat 0.
TEST(RenderCycle, AClipLaunchedInTheLauncherDoesNotPlayIntoTheTimelinesSong) {
    TestEngine e;
    auto seen = std::make_shared<ProbeInstrument::Seen>();
    const size_t t = add_track(e, seen);
    auto& s = e.state();
    auto& track = s.project.tracks[t];
    model::Note chord = model::Note::make_default();
    chord.start = 0.0, chord.duration = 4.0, chord.key = 60, chord.velocity = 100;
    track.clips.resize(1);
    track.clips[0].notes = {chord};
    track.clips[0].length = 4.0;
    track.active_clip_index = 0;  // launched, and never stopped in the launcher
    model::ArrangementClip later;
    later.clip_type = model::ArrangementClipType::Midi;
    later.start_time.samples = 8 * 24000;  // beat 8 at 120 BPM
    later.length.samples = 4 * 24000;
    chord.key = 64;
    later.midi_notes = {chord};
    track.arrangement.clips.push_back(later);

    e.send(cmd::SetArrangementMode{true});
    e.backend.pump(256);  // the switch, while stopped
    e.send(cmd::Play{});
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(silent(e.backend.pump(256))) << "buffer " << i << " of the song's first bars";
    EXPECT_FALSE(std::any_of(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.key == 60 && ev.velocity; }))
        << "the launched clip's note reached the instrument";
}

// Notes from a controller sound while the transport is stopped, on the timeline as in the
// launcher: the track's instrument hears them and its release, and goes back to rest once the
// release has had its time.
TEST(RenderCycle, NotesPlayedWhileStoppedOnTheTimelineSound) {
    for (const bool timeline : {true, false}) {
        SCOPED_TRACE(timeline ? "on the timeline" : "in the clip launcher");
        TestEngine e;
        auto seen = std::make_shared<ProbeInstrument::Seen>();
        add_track(e, seen);
        auto& s = e.state();
        s.project.arrangement_mode = timeline;
        s.arrangement_fade = timeline ? 1.0f : 0.0f;  // long switched
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(silent(e.backend.pump(256)));

        e.send(cmd::LiveNoteOn{0, 60, 100});
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(silent(e.backend.pump(256))) << "held, buffer " << i;
        EXPECT_TRUE(std::any_of(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.key == 60 && ev.velocity; }));
        e.send(cmd::LiveNoteOff{0, 60});
        e.backend.pump(256);
        EXPECT_TRUE(std::any_of(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.key == 60 && !ev.velocity; }))
            << "the release reaches the instrument";
        EXPECT_TRUE(silent(e.backend.pump(256)));
        if (!timeline) continue;
        // Ten seconds later the instrument is no longer fed.
        for (int i = 0; i < 48000 * 10 / 256 + 2; ++i) e.backend.pump(256);
        const int calls = seen->calls.load();
        for (int i = 0; i < 8; ++i) e.backend.pump(256);
        EXPECT_EQ(seen->calls.load(), calls) << "fed only while its notes ring";
    }
}

TEST(RenderCycle, MarkerOnlyWhenTheTransportMovesBackwards) {
    TestEngine e;
    add_track(e);
    core::MidiOutRecord r;
    e.send(cmd::Play{});
    for (int i = 0; i < 4; ++i) e.backend.pump(128);
    EXPECT_FALSE(e.midi_out.try_pop(r)) << "no marker in plain playing blocks";
    e.send(cmd::SetPlayheadPosition{0});
    e.backend.pump(128);
    ASSERT_TRUE(e.midi_out.try_pop(r));
    EXPECT_TRUE(r.is_marker());
    e.send(cmd::Stop{});
    e.backend.pump(128);
    ASSERT_TRUE(e.midi_out.try_pop(r));  // the stop edge always queues it
    EXPECT_TRUE(r.is_marker());
}

TEST(RenderCycle, GroupMuteAndSoloFollowEightAncestors) {
    TestEngine e;
    for (int i = 0; i < 11; ++i) add_track(e);
    auto& tracks = e.state().project.tracks;
    for (int i = 1; i < 10; ++i) tracks[i].group_target = tracks[i - 1].id;
    tracks[10].group_target = tracks[10].id;  // its own group: takes nothing from itself
    tracks[0].mute = true;
    e.backend.pump(64);
    const auto& gain = e.state().mixer_buffers.gain;
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(gain[i], 0.0f) << "track " << i;
    EXPECT_EQ(gain[9], 1.0f) << "the ninth ancestor is out of reach";
    EXPECT_EQ(gain[10], 1.0f);

    tracks[0].mute = false;
    tracks[1].solo = true;  // solo reaches the group's members below it
    e.backend.pump(64);
    EXPECT_EQ(gain[0], 0.0f);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(gain[i], 1.0f) << "track " << i;
    EXPECT_EQ(gain[10], 0.0f);
}

TEST(RenderCycle, PreviewNoteEndsAtTheRightFrame) {
    for (uint64_t duration : {100u, 256u, 300u, 512u}) {
        SCOPED_TRACE(duration);
        TestEngine e;
        auto seen = std::make_shared<ProbeInstrument::Seen>();
        add_track(e, seen);
        e.send(cmd::PreviewNote{0, duration, 60, 100});
        auto out = e.backend.pump_many(4, 256);
        size_t last_sounding = 0;
        for (size_t f = 0; f < out.size() / 2; ++f)
            if (out[2 * f] != 0.0f) last_sounding = f;
        EXPECT_EQ(last_sounding + 1, duration) << "sound stops at the note-off frame";
        ASSERT_EQ(note_offs(seen->events), 1u);
        auto off = std::find_if(seen->events.begin(), seen->events.end(), [](auto& ev) { return ev.velocity == 0; });
        EXPECT_EQ(off->offset, duration % 256);
    }
}

TEST(RenderCycle, SerialAndPooledRenderingAreIdentical) {
    auto render = [](bool pooled) {
        TestEngine e(pooled, 256, 3);
        for (int t = 0; t < 8; ++t) add_track(e, std::make_shared<ProbeInstrument::Seen>(), 0.1f * (t + 1));
        e.send(cmd::Play{});
        for (uint8_t t = 0; t < 8; ++t) e.send(cmd::PreviewNote{t, 200u + 97u * t, static_cast<uint8_t>(60 + t), 100});
        auto out = e.backend.pump_many(8, 256);
        EXPECT_EQ(e.mix_log->last_batch.completed, 8u);  // every job reported done, either way
        return out;
    };
    auto serial = render(false);
    auto pooled = render(true);
    ASSERT_EQ(serial.size(), pooled.size());
    EXPECT_EQ(serial, pooled);
    EXPECT_GT(std::accumulate(serial.begin(), serial.end(), 0.0), 0.0);
}

// An idle engine settles into buffers that only write silence, and leaves them for any message,
// a transport started by hand or a track that appears.
TEST(RenderCycle, IdleEngineSettlesAndWakesForWhateverChanges) {
    TestEngine e;
    auto settle = [&] {
        for (int i = 0; i < 8; ++i) {
            while (e.gc_rx.try_recv()) {
            }
            EXPECT_TRUE(silent(e.backend.pump(128)));
        }
        return e.state().settled_idle;
    };
    ASSERT_TRUE(settle());

    e.send(cmd::Play{});
    e.backend.pump(128);
    EXPECT_TRUE(e.state().was_playing) << "a command sent while settled is handled in the next buffer";
    EXPECT_FALSE(e.state().settled_idle);
    e.send(cmd::Stop{});
    ASSERT_TRUE(settle()) << "the commands went to the collector, the stop edge faded out";

    e.state().cells->playing.store(true);
    e.backend.pump(128);
    EXPECT_TRUE(e.state().was_playing);
    e.state().cells->playing.store(false);
    ASSERT_TRUE(settle());

    auto seen = std::make_shared<ProbeInstrument::Seen>();
    add_track(e, seen);
    e.backend.pump(128);
    EXPECT_FALSE(e.state().settled_idle) << "a track put in place by hand";
    e.send(cmd::PreviewNote{0, 1000, 72, 100});
    EXPECT_FALSE(silent(e.backend.pump(128)));
}

TEST(RenderCycle, TransportSnapshotWhileStoppedShowsBeatZero) {
    TestEngine e;
    add_track(e);
    e.state().cells->sample_position.store(480000);
    e.state().transport.bpm = 90.0f;
    e.backend.pump(64);
    auto& snap = core::transport_snapshot();
    EXPECT_EQ(snap.beat_position.load(), 0.0);
    EXPECT_EQ(snap.bar_index.load(), 0);
    EXPECT_EQ(snap.tempo.load(), 90.0);
    EXPECT_EQ(snap.time_signature.load(), 0x00040004u);
}

TEST(TempoMap, BeatsAndTemposFromTheMap) {
    model::TempoMap map;
    map.points = {{4.0, 60.0, model::TempoCurve::Step}, {8.0, 240.0, model::TempoCurve::Linear}, {16.0, 120.0, model::TempoCurve::Step}};
    struct Case {
        double seconds, beat;
    };
    // 120 bpm for beats 0-4 (2 s), then the ramp that reaches the Linear point: 60 to 240 bpm over
    // beats 4-8 (60 * 4 / 180 * ln 4 s, 150 bpm halfway at beat 6 after 4/3 ln 2.5 s), then 240 bpm
    // for beats 8-16 (2 s) and 120 after the last point.
    const double ramp = 8.0 / 3.0 * std::log(2.0);
    for (auto c : {Case{0.0, 0.0}, Case{1.0, 2.0}, Case{2.0, 4.0}, Case{2.0 + 4.0 / 3.0 * std::log(2.5), 6.0},
                   Case{2.0 + ramp, 8.0}, Case{3.0 + ramp, 12.0}, Case{4.0 + ramp, 16.0}, Case{5.0 + ramp, 18.0}}) {
        EXPECT_NEAR(core::beat_at_seconds(map, 120.0, c.seconds), c.beat, 1e-9) << c.seconds;
    }
    EXPECT_NEAR(core::beat_at_seconds({}, 90.0, 2.0), 3.0, 1e-12);
    struct TempoCase {
        double beat, tempo;
    };
    for (auto c : {TempoCase{0.0, 120.0}, TempoCase{4.0, 60.0}, TempoCase{6.0, 150.0}, TempoCase{8.0, 240.0},
                   TempoCase{12.0, 240.0}, TempoCase{16.0, 120.0}, TempoCase{40.0, 120.0}}) {
        EXPECT_NEAR(core::tempo_at_beat(map, 120.0, c.beat), c.tempo, 1e-9) << c.beat;
    }
}

TEST(TempoMap, BarsWithAndWithoutASignatureMap) {
    auto project = model::Project::make_default();
    struct Case {
        double beat;
        int32_t bar;
        double bar_start;
        uint8_t num, den;
    };
    project.time_signature = {3, 4};
    for (auto c : {Case{0.0, 0, 0.0, 3, 4}, Case{2.9, 0, 0.0, 3, 4}, Case{3.0, 1, 3.0, 3, 4}, Case{10.0, 3, 9.0, 3, 4}}) {
        auto b = core::bar_at_beat(project, c.beat);
        EXPECT_EQ(b.bar, c.bar) << c.beat;
        EXPECT_DOUBLE_EQ(b.bar_start_beat, c.bar_start) << c.beat;
    }
    // 4/4 for bars 0-1, 6/8 (3 beats) from bar 2, 2/4 from bar 4.
    project.time_signature = {4, 4};
    project.time_sig_map.points = {{0, 4, 4}, {2, 6, 8}, {4, 2, 4}};
    for (auto c : {Case{0.0, 0, 0.0, 4, 4}, Case{7.9, 1, 4.0, 4, 4}, Case{8.0, 2, 8.0, 6, 8}, Case{11.5, 3, 11.0, 6, 8},
                   Case{14.0, 4, 14.0, 2, 4}, Case{17.0, 5, 16.0, 2, 4}}) {
        auto b = core::bar_at_beat(project, c.beat);
        EXPECT_EQ(b.bar, c.bar) << c.beat;
        EXPECT_DOUBLE_EQ(b.bar_start_beat, c.bar_start) << c.beat;
        EXPECT_EQ(b.numerator, c.num) << c.beat;
        EXPECT_EQ(b.denominator, c.den) << c.beat;
    }
}
