// The arrangement renderer: MIDI clip passes and repeats, start offsets, starting inside a note,
// controller lanes, sample triggers of sampler tracks, a tempo change while playing, and the
// clips found under a block once for all of its passes.
#include "../support/sequencing_fixture.hpp"

#include "model/track.hpp"
#include "sequencing/arrangement_automation.hpp"
#include "sequencing/arrangement_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

    Rig() { cc[0].reserve(256); }  // the room the engine's controller lists have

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
    // The held note carries its end from the next buffer's start.
    r.held[0].clear();
    r.note_ons(3 * spb, 3 * spb + 512, 512);
    ASSERT_EQ(r.held[0].size(), 1u);
    EXPECT_EQ(r.held[0][0].frames_remaining, spb - 512);
}

// A note that ends in the buffer it starts in is released there at its frame; one that ends
// later is held for the frames from the next buffer's start, which the render cycle counts down
// to the note-off's own frame.
TEST(ArrangementRenderer, NoteOffsLandOnTheirOwnFrame) {
    Rig r;
    auto& c = r.midi_clip(0, 8 * spb);
    // Frames 375 to 468.75, and 492.1875 to 24492.1875: placed at the frames they begin in.
    c.midi_notes = {test::note_at(1.0 / 64, 1.0 / 256, 60), test::note_at(21.0 / 1024, 1, 62)};
    auto b = r.block(0, 512, false);
    arrangement::render_midi_clips(b);
    EXPECT_EQ(r.events[0], (std::vector<core::BlockEvent>{{60, 100, 0, 375, 0}, {60, 0, 0, 468, 0}, {62, 100, 0, 492, 0}}));
    ASSERT_EQ(r.held[0].size(), 1u);
    EXPECT_EQ(r.held[0][0].frames_remaining, 24492u - 512u);
    // A sample clip shorter than its buffer is released in it, at its end.
    Rig s;
    s.tracks[0].sampler = model::SamplerData::make_default();
    s.tracks[0].sampler->source_id = 7;
    s.tracks[0].sampler->root_note = 48;
    model::ArrangementClip clip;
    clip.source_id = 7;
    clip.start_time.samples = 100;
    clip.length.samples = 200;
    s.tracks[0].arrangement.clips.push_back(clip);
    auto sb = s.block(0, 512, false);
    arrangement::render_notes(sb);
    ASSERT_EQ(s.events[0].size(), 2u);
    EXPECT_EQ(s.events[0][1], (core::BlockEvent{48, 0, sampler::sample_release_kind, 300, 0}));
    EXPECT_TRUE(s.holds[0].empty());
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
    EXPECT_EQ(r.holds[0][0].frames_remaining, 29000u - 10512u);  // from the next buffer's start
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

// A note of a sampler track's clip that sounds at the buffer start is played at frame 0 only
// when nothing holds its key and no event of the buffer ends that key, whatever its channel.
TEST(ArrangementRenderer, ASamplerNoteSoundingAtTheStartIsNotPlayedOverAnEndOfItsKey) {
    Rig r;
    r.tracks[0].sampler = model::SamplerData::make_default();
    r.tracks[0].sampler->source_id = 7;
    model::ArrangementClip clip;
    clip.source_id = 7;
    clip.start_time.samples = 0;
    clip.length.samples = 4 * spb;
    clip.midi_notes = {test::note_at(0, 1, 48)};
    r.tracks[0].arrangement.clips.push_back(clip);
    struct Case {
        const char* name;
        std::vector<core::BlockEvent> before;
        size_t note_ons;
    };
    const Case cases[] = {
        {"nothing ends the key", {}, 1},
        {"a note-off of the key", {{48, 0, 0, 10, 0}}, 0},
        {"a sample release of the key", {{48, 0, sampler::sample_release_kind, 10, 0}}, 0},
        {"a note-off of another key", {{50, 0, 0, 10, 0}}, 1},
    };
    for (const auto& c : cases) {
        r.events[0] = c.before;
        r.held[0].clear();
        auto b = r.block(100, 512, false);
        arrangement::render_notes(b);
        const auto ons = std::count_if(r.events[0].begin(), r.events[0].end(),
                                       [](const core::BlockEvent& e) { return e.velocity != 0; });
        EXPECT_EQ(static_cast<size_t>(ons), c.note_ons) << c.name;
    }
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
    // Parameter automation moves on a grid of 64 song frames: the switch lands on the step it falls in.
    EXPECT_NEAR(static_cast<double>(*switched), at(125.0), 64.0);
}

std::vector<size_t> visited(const ClipsUnderBlock& u, const std::vector<model::Track>& tracks, size_t t) {
    const ClipRange r = u.of(tracks[t].arrangement.clips, t);
    std::vector<size_t> out;
    for (size_t k = 0; k < r.count; ++k) out.push_back(r[k]);
    return out;
}

model::ArrangementClip clip_at(uint64_t start, uint64_t length) {
    model::ArrangementClip c;
    c.start_time.samples = start;
    c.length.samples = length;
    c.clip_type = model::ArrangementClipType::Midi;
    return c;
}

TEST(ClipsUnderBlock, ListsTheClipsThatReachIntoTheBlockInListOrder) {
    std::vector<model::Track> tracks(2, model::Track::make_default());
    // Out of time order, touching the window's edges, empty, and one whose end saturates.
    for (const auto& [start, length] : std::vector<std::pair<uint64_t, uint64_t>>{
             {1000, 500}, {0, 1000}, {1200, 0}, {900, 200}, {1499, UINT64_MAX}, {1500, 10}})
        tracks[0].arrangement.clips.push_back(clip_at(start, length));
    struct Case {
        uint64_t from, to;
        std::vector<size_t> clips;
    };
    const Case cases[] = {
        {1000, 1500, {0, 2, 3, 4}},  // an empty clip inside the block counts as under it
        {999, 1000, {1, 3}},
        {1000, 1000, {0, 3}},  // no frames: the frame at the start
        {2000, 2512, {4}},
    };
    ClipsUnderBlock u;
    u.reserve(4, 16);
    for (const auto& k : cases) {
        u.find(tracks, k.from, k.to);
        EXPECT_NE(u.of(tracks[0].arrangement.clips, 0).listed, nullptr);
        EXPECT_EQ(visited(u, tracks, 0), k.clips) << k.from << " to " << k.to;
        EXPECT_TRUE(visited(u, tracks, 1).empty());
    }
}

TEST(ClipsUnderBlock, VisitsATrackWholeWhenItsListDidNotFitOrItsClipsChanged) {
    std::vector<model::Track> tracks(3, model::Track::make_default());
    for (int k = 0; k < 4; ++k) tracks[0].arrangement.clips.push_back(clip_at(0, 100));
    for (int k = 0; k < 2; ++k) tracks[1].arrangement.clips.push_back(clip_at(0, 100));
    tracks[2].arrangement.clips.push_back(clip_at(5000, 100));
    ClipsUnderBlock u;
    u.reserve(2, 3);
    u.find(tracks, 0, 64);
    EXPECT_EQ(u.of(tracks[0].arrangement.clips, 0).listed, nullptr) << "four clips where three fit";
    EXPECT_EQ(visited(u, tracks, 0), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(visited(u, tracks, 1), (std::vector<size_t>{0, 1})) << "the room the first track gave back";
    EXPECT_EQ(visited(u, tracks, 2), (std::vector<size_t>{0})) << "beyond the tracks there is room for";
    tracks[1].arrangement.clips.push_back(clip_at(10, 20));
    EXPECT_EQ(visited(u, tracks, 1), (std::vector<size_t>{0, 1, 2})) << "a clip added since the block began";
    EXPECT_EQ(clips_to_visit(nullptr, tracks[1].arrangement.clips, 1).count, 3u);
}

// Blocks of a playing song mostly reach the clips the block before reached: a list found once
// serves them, and wherever it says it does, a list found anew for the block is the same.
TEST(ClipsUnderBlock, AListStillHoldsUntilAClipStartsOrEndsAndOnlyForwards) {
    std::vector<model::Track> tracks(2, model::Track::make_default());
    for (const auto& [start, length] : std::vector<std::pair<uint64_t, uint64_t>>{
             {1000, 500}, {0, 1000}, {1200, 0}, {900, 200}, {1499, UINT64_MAX}, {1500, 10}, {4000, 3000}})
        tracks[0].arrangement.clips.push_back(clip_at(start, length));
    tracks[1].arrangement.clips.push_back(clip_at(3000, 2000));
    ClipsUnderBlock kept, fresh;
    kept.reserve(2, 16);
    fresh.reserve(2, 16);
    // Blocks of 100 frames from 0 on, then back to 300 (a loop's wrap) and on again.
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    for (uint64_t p = 0; p < 8000; p += 100) blocks.emplace_back(p, p + 100);
    for (uint64_t p = 300; p < 2000; p += 100) blocks.emplace_back(p, p + 100);
    blocks.emplace_back(2000, 2000);  // no frames
    kept.find(tracks, blocks[0].first, blocks[0].second);
    size_t held = 0;
    for (const auto& [from, to] : blocks) {
        fresh.find(tracks, from, to);
        if (kept.still_holds(from, to)) {
            ++held;
            for (size_t t = 0; t < tracks.size(); ++t)
                EXPECT_EQ(visited(kept, tracks, t), visited(fresh, tracks, t)) << "track " << t << ", " << from << " to " << to;
        } else {
            kept.find(tracks, from, to);
        }
    }
    EXPECT_GT(held, blocks.size() / 2) << "most blocks start and end no clip";
    kept.find(tracks, 2000, 2100);
    EXPECT_FALSE(kept.still_holds(1900, 2000)) << "a block before the one found";
    EXPECT_FALSE(kept.still_holds(2900, 3000 + 1)) << "a clip starts in the block";
    EXPECT_TRUE(kept.still_holds(2900, 3000)) << "the next clip starts where the block ends";
}

// Many clips out of order, overlapping, muted, with notes, controller lanes and parameter lanes:
// rendered in odd-sized buffers with the clips found under each block, every pass gives what it
// gives visiting every clip.
TEST(ArrangementRenderer, ClipsUnderTheBlockGiveTheSameEventsAsEveryClip) {
    Rig r;
    for (int k = 0; k < 40; ++k) {
        const uint64_t start = static_cast<uint64_t>((k * 7919) % 40) * spb / 2 + static_cast<uint64_t>(k % 3) * 333;
        auto& c = r.midi_clip(start, spb / 2 + static_cast<uint64_t>(k % 4) * spb / 3);
        c.muted = k % 9 == 4;
        c.midi_notes = {test::note_at(0.0, 0.2, static_cast<uint8_t>(40 + k)), test::note_at(0.3, 0.5, static_cast<uint8_t>(90 - k))};
        if (k % 5 == 1) {
            model::MidiCCLane lane;
            lane.cc_number = static_cast<uint8_t>(k);
            lane.interpolation = model::CcInterpolation::Linear;
            lane.points = {{0.0, 0}, {0.5, 127}};
            c.cc_lanes.push_back(lane);
        }
        if (k % 4 == 2) {
            auto lane = model::AutomationLane::make_default();
            lane.target = model::autom_target::SynthParam{static_cast<uint32_t>(k)};
            lane.points = {{0.0, 0.0f}, {0.5, 1.0f}};
            c.automation_lanes.push_back(lane);
        }
    }
    struct Pass {
        std::vector<core::BlockEvent> events;
        std::vector<CcEvent> cc;
        std::vector<core::ParamChange> params;
        int marked = 0;
    };
    auto render = [&](bool listed) {
        ClipsUnderBlock u;
        u.reserve(1, 64);
        std::vector<Pass> out;
        r.held[0].clear();
        std::vector<std::vector<core::ParamChange>> params(1);
        params[0].reserve(1024);  // the room the engine's lists have
        r.cc[0].reserve(256);
        for (uint64_t p = 0; p < 22 * spb; p += 1111) {
            r.events[0].clear();
            r.cc[0].clear();
            params[0].clear();
            auto b = r.block(p, 1111, p != 0);
            if (listed) {
                u.find(r.tracks, b.clock.start, b.clock.end());
                b.under = &u;
            }
            arrangement::render_midi_clips(b);
            std::vector<uint8_t> flag(1);
            arrangement::mark_midi_tracks(b, flag);
            automation::render_clip_automation(r.tracks, 1, {params, r.cc}, b.clock, b.under);
            out.push_back({r.events[0], r.cc[0], params[0], flag[0]});
        }
        return out;
    };
    const auto every = render(false), under = render(true);
    ASSERT_EQ(every.size(), under.size());
    size_t events = 0, params = 0;
    for (size_t i = 0; i < every.size(); ++i) {
        EXPECT_EQ(every[i].events, under[i].events) << "buffer " << i;
        EXPECT_EQ(every[i].cc, under[i].cc) << "buffer " << i;
        ASSERT_EQ(every[i].params.size(), under[i].params.size()) << "buffer " << i;
        for (size_t k = 0; k < every[i].params.size(); ++k) {
            EXPECT_EQ(every[i].params[k].id, under[i].params[k].id);
            EXPECT_EQ(every[i].params[k].value, under[i].params[k].value);
            EXPECT_EQ(every[i].params[k].word, under[i].params[k].word);
        }
        EXPECT_EQ(every[i].marked, under[i].marked) << "buffer " << i;
        events += every[i].events.size();
        params += every[i].params.size();
    }
    EXPECT_GT(events, 40u) << "the song plays its notes";
    EXPECT_GT(params, 20u) << "and its parameter lanes";
}

}  // namespace
}  // namespace plix::sequencing
