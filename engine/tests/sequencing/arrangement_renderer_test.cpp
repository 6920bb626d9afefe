// The arrangement renderer: MIDI clip passes and repeats, start offsets, starting inside a note,
// controller lanes, sample triggers of sampler tracks, and a tempo change while playing.
#include "../support/sequencing_fixture.hpp"

#include "model/track.hpp"
#include "sequencing/arrangement_renderer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plix::sequencing {
namespace {

constexpr uint64_t spb = 24000;  // samples per beat at 120 bpm, 48 kHz

struct Rig {
    std::vector<model::Track> tracks{model::Track::make_default()};
    std::vector<std::vector<core::BlockEvent>> events{1};
    std::vector<std::vector<core::ActiveNote>> held{1}, holds{1};
    std::vector<std::vector<CcEvent>> cc{1};
    std::vector<uint8_t> active{1};
    model::TempoMap map;

    model::ArrangementClip& midi_clip(uint64_t start, uint64_t length) {
        model::ArrangementClip c;
        c.start_time.samples = start;
        c.length.samples = length;
        c.clip_type = model::ArrangementClipType::Midi;
        tracks[0].arrangement.clips.push_back(c);
        return tracks[0].arrangement.clips.back();
    }
    ArrangementBlock block(uint64_t start, size_t frames, bool continuing) {
        return ArrangementBlock{tracks, ArrangementLists{events, held, holds, cc}, active, 1,
                                SongClock::make(map, 120.0, 48000.0f, start, frames), continuing};
    }
    // Note-on timeline positions over [from, to) in buffers of `frames`.
    std::vector<uint64_t> note_ons(uint64_t from, uint64_t to, size_t frames, bool continuing = true) {
        std::vector<uint64_t> out;
        for (uint64_t p = from; p < to; p += frames) {
            events[0].clear();
            auto b = block(p, frames, continuing || p != from);
            arrangement::render_midi_clips(b);
            for (const auto& e : events[0])
                if (e.velocity) out.push_back(p + e.offset);
        }
        return out;
    }
};

TEST(ArrangementRenderer, LoopLengthRepeatsNotesUnlessOneLiesBeyondIt) {
    Rig r;
    auto& c = r.midi_clip(0, 5 * spb);
    c.loop_length = 2 * spb;
    c.midi_notes = {test::note_at(0, 0.5, 60), test::note_at(1, 0.5, 62)};
    EXPECT_EQ(r.note_ons(0, 6 * spb, 512), (std::vector<uint64_t>{0, spb, 2 * spb, 3 * spb, 4 * spb}));
    r.tracks[0].arrangement.clips[0].midi_notes.push_back(test::note_at(2.5, 0.5, 64));
    EXPECT_EQ(r.note_ons(0, 6 * spb, 512), (std::vector<uint64_t>{0, spb, 5 * spb / 2}));
}

TEST(ArrangementRenderer, StartOffsetsStartsInsideAPassAndClipEnds) {
    Rig r;
    auto& c = r.midi_clip(0, 8 * spb);
    c.start_offset.samples = spb;
    // The first note starts before the offset and never plays; the last lies beyond the clip end.
    c.midi_notes = {test::note_at(0, 2, 60), test::note_at(3, 1, 62), test::note_at(12, 1, 64)};
    EXPECT_EQ(r.note_ons(0, 10 * spb, 512), (std::vector<uint64_t>{2 * spb}));
    // A start 100 samples after the note plays it at frame 0; continuing playback does not repeat it.
    r.tracks[0].arrangement.clips[0].start_offset.samples = 0;
    EXPECT_EQ(r.note_ons(100, 612, 512, false), (std::vector<uint64_t>{100}));
    EXPECT_TRUE(r.note_ons(100, 612, 512, true).empty());
    // The held note carries its end, cut at the clip end.
    r.held[0].clear();
    r.note_ons(3 * spb, 3 * spb + 512, 512);
    ASSERT_EQ(r.held[0].size(), 1u);
    EXPECT_EQ(r.held[0][0].frames_remaining, spb);
}

TEST(ArrangementRenderer, ControllerLanesEverySixteenSamplesAndLooped) {
    Rig r;
    auto& c = r.midi_clip(0, 8 * spb);
    model::MidiCCLane lane;
    lane.cc_number = 74;
    lane.interpolation = model::CcInterpolation::Linear;
    lane.points = {{0.0, 0}, {1.0, 100}};
    lane.loop_beats = 1.0;
    c.cc_lanes.push_back(lane);
    auto b = r.block(spb / 2, 64, true);  // half a beat into the loop
    arrangement::render_midi_clips(b);
    ASSERT_EQ(r.cc[0].size(), 4u);
    EXPECT_EQ(r.cc[0][0], (CcEvent{74, 50, 0}));
    EXPECT_EQ(r.cc[0][1].offset, 16u);
    r.cc[0].clear();
    auto later = r.block(spb + spb / 2, 16, true);  // the next beat repeats the curve
    arrangement::render_midi_clips(later);
    ASSERT_EQ(r.cc[0].size(), 1u);
    EXPECT_EQ(r.cc[0][0].value, 50);
}

TEST(ArrangementRenderer, SamplerTrackAudioClipTriggersAndReleases) {
    Rig r;
    r.tracks[0].sampler = model::SamplerData::make_default();
    r.tracks[0].sampler->source_id = 7;
    r.tracks[0].sampler->root_note = 48;
    model::ArrangementClip clip;
    clip.source_id = 7;
    clip.start_time.samples = 9000;
    clip.length.samples = 20000;
    clip.start_offset.samples = 50;
    r.tracks[0].arrangement.clips.push_back(clip);
    auto b = r.block(10000, 512, false);
    arrangement::render_notes(b);
    ASSERT_EQ(r.events[0].size(), 1u);
    const auto e = r.events[0][0];
    float start = 0;
    std::memcpy(&start, &e.value, sizeof start);
    EXPECT_EQ(e.kind, sampler::sample_trigger_kind);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(start, 1050.0f);
    ASSERT_EQ(r.holds[0].size(), 1u);
    EXPECT_EQ(r.holds[0][0].frames_remaining, 19000u);
    // Held already: the next buffer triggers nothing, and the release comes at its frame.
    r.events[0].clear();
    auto again = r.block(10512, 512, true);
    arrangement::render_notes(again);
    EXPECT_TRUE(r.events[0].empty());
    r.holds[0][0].frames_remaining = 300;
    arrangement::release_held_samples(again);
    ASSERT_EQ(r.events[0].size(), 1u);
    EXPECT_EQ(r.events[0][0], (core::BlockEvent{48, 0, sampler::sample_release_kind, 300, 0}));
    EXPECT_TRUE(r.holds[0].empty());
    // Midi trigger mode plays nothing.
    r.events[0].clear();
    r.tracks[0].sampler->trigger_mode = model::TriggerMode::Midi;
    auto midi = r.block(10000, 512, false);
    arrangement::render_notes(midi);
    EXPECT_TRUE(r.events[0].empty());
}

TEST(ArrangementRenderer, TempoChangeWhilePlayingNeitherSkipsNorRepeatsAndAutomationKeepsItsBeat) {
    test::SequencingEngine e;
    auto& s = e.state();
    s.project.tempo_map.points.push_back({120.0, 121.0, model::TempoCurve::Step});
    auto track = model::Track::make_default();
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 200 * spb;
    for (int b = 110; b < 131; ++b) clip.midi_notes.push_back(test::note_at(b, 0.25, static_cast<uint8_t>(b % 100)));
    model::AutomationLane lane;
    lane.target = model::autom_target::SynthParam{5};
    lane.points = {{0.0, 0.0f, 0, model::CurveKind::Step}, {125.0, 1.0f, 0, model::CurveKind::Step}};
    track.automation.lanes.push_back(lane);
    track.arrangement.clips.push_back(clip);
    e.add_track(std::move(track));
    const uint64_t from = 109 * spb;
    s.cells->sample_position.store(from);
    e.play();

    std::vector<std::pair<uint64_t, uint8_t>> ons;
    std::optional<uint64_t> switched;
    for (uint64_t p = from; p < 132 * spb; p += 512) {
        e.render(1, 512);
        for (const auto& ev : s.mixer_buffers.events[0])
            if (ev.velocity) ons.emplace_back(p + ev.offset, ev.key);
        for (const auto& pc : s.mixer_buffers.params[0])
            if (pc.id == 5 && pc.value == 1.0 && !switched) switched = p + pc.word;
    }
    // Beat 125 lies 120 beats at 120 bpm plus 5 beats at 121 bpm from the start.
    auto at = [](double beat) {
        return beat <= 120 ? beat * 24000.0 : 120 * 24000.0 + (beat - 120) * 60.0 / 121.0 * 48000.0;
    };
    ASSERT_EQ(ons.size(), 21u) << "one note-on per beat, none skipped or repeated";
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i].second, (110 + i) % 100);
        EXPECT_NEAR(static_cast<double>(ons[i].first), at(110.0 + i), 1.0) << "beat " << 110 + i;
    }
    ASSERT_TRUE(switched);
    // Parameter automation is read four times per buffer: the switch lands within a quarter buffer.
    EXPECT_NEAR(static_cast<double>(*switched), at(125.0), 128.0);
}

}  // namespace
}  // namespace plix::sequencing
