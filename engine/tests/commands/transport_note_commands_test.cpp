/*
 * Drives a test engine with transport, note and live-key commands and checks the state they leave
 * behind. Commands wait in the engine's queue until the next pump, which applies them in order and
 * then renders a buffer. Tests that inspect queued note events or remaining frames call
 * process_commands directly instead, so that no rendering consumes them first. Most tests share a
 * fixture with one track and two session clips; the last ones build their own engines, to see what
 * happens to commands still queued at shutdown and to listen to the rendered output.
 */
#include "../support/engine_doubles.hpp"

#include "commands/command_processor.hpp"
#include "mixbus/mix_bus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace plix;
using plix::test::TestEngine;
namespace cmd = plix::commands::cmd;

namespace {

// An engine with one track of two session clips, driven one buffer at a time.
struct Fixture {
    TestEngine e;
    // The state is filled directly, before any buffer is rendered. Track and node index are pushed
    // as a pair because both lists are addressed by the same track number.
    Fixture() {
        auto& s = e.state();
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.clips.assign(2, model::Clip::make_default());
        s.project.tracks.push_back(std::move(t));
        s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<test::ProbeInstrument>()));
    }
    // Pumping also renders 64 frames, so the position moves on while the transport plays. To apply
    // several commands within one buffer, use e.send for each and pump once.
    void run(commands::EngineCommand c) {
        e.send(std::move(c));
        e.backend.pump(64);
    }
    model::Track& track() { return e.state().project.tracks[0]; }
    std::vector<model::Note>& notes(size_t slot = 0) { return track().clips[slot].notes; }
    // Positions and lengths are in samples. Fade-out and loop length start at zero so that a test
    // can see whether rescaling leaves a zero alone.
    model::ArrangementClip& add_arrangement_clip(uint64_t start, uint64_t length, uint64_t fade_in = 0) {
        auto c = model::ArrangementClip::make_default();
        c.start_time.samples = start;
        c.length.samples = length;
        c.fade_in_samples = fade_in;
        c.fade_out_samples = 0;
        c.loop_length = 0;
        track().arrangement.clips.push_back(c);
        return track().arrangement.clips.back();
    }
};

// Duration and velocity are fixed, so notes made here differ only in key and start, the two values
// by which the commands find a note.
model::Note note(uint8_t key, double start) {
    model::Note n;
    n.key = key;
    n.start = start;
    n.duration = 1.0;
    n.velocity = 100;
    return n;
}

}  // namespace

// The rows run in order on one engine and each starts from the state the row before it left, so
// they cannot be reordered. The refused rows expect 60 because the second row set it.
TEST(TransportCommands, SetBpmRescalesTheTimelineAndIgnoresBadTempos) {
    Fixture f;
    f.add_arrangement_clip(48000, 96000, 480);
    f.e.state().cells->sample_position.store(24000);
    f.e.state().transport.bpm = 120.0f;
    struct Case {
        float bpm;
        float expect_bpm;
        uint64_t start, length, fade_in, position;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Samples scale by old tempo over new tempo. Going from 120 to 60 gives a factor of 2: start
    // 48000 becomes 96000, the fade 480 becomes 960 and the position 24000 becomes 48000. The last
    // row halves them all again.
    for (auto c : {Case{120.0f, 120.0f, 48000, 96000, 480, 24000},  // same tempo: nothing moves
                   Case{60.0f, 60.0f, 96000, 192000, 960, 48000},   // half tempo doubles the samples
                   Case{0.0f, 60.0f, 96000, 192000, 960, 48000},    // refused
                   Case{-30.0f, 60.0f, 96000, 192000, 960, 48000},  // refused
                   Case{nan, 60.0f, 96000, 192000, 960, 48000},     // refused
                   Case{inf, 60.0f, 96000, 192000, 960, 48000},     // refused
                   Case{120.0f, 120.0f, 48000, 96000, 480, 24000}}) {
        SCOPED_TRACE(c.bpm);
        f.run(cmd::SetBpm{c.bpm});
        const auto& clip = f.track().arrangement.clips[0];
        EXPECT_EQ(f.e.state().transport.bpm, c.expect_bpm);
        EXPECT_EQ(clip.start_time.samples, c.start);
        EXPECT_EQ(clip.length.samples, c.length);
        EXPECT_EQ(clip.fade_in_samples, c.fade_in);
        EXPECT_EQ(clip.fade_out_samples, 0u);  // a zero fade stays zero
        // The transport was never started, so the pumped frames add nothing and the position can
        // be compared exactly.
        EXPECT_EQ(f.e.state().cells->sample_position.load(), c.position);
    }
}

// With an old tempo of 0 the factor would be 0 / 90 = 0 and would pull each clip to sample 0. The
// tempo is taken and the clips stay where they are.
TEST(TransportCommands, SetBpmFromZeroSetsTheTempoWithoutRescaling) {
    Fixture f;
    f.add_arrangement_clip(1000, 2000);
    f.e.state().transport.bpm = 0.0f;
    f.run(cmd::SetBpm{90.0f});
    EXPECT_EQ(f.e.state().transport.bpm, 90.0f);
    EXPECT_EQ(f.track().arrangement.clips[0].start_time.samples, 1000u);
}

TEST(TransportCommands, StopResetsChainsAndPositionButKeepsClips) {
    Fixture f;
    auto& chain = f.track().clip_chain;
    // A reversed chain restarts from its last step, which for three steps is index 2; a forward
    // chain could not tell this restart from a plain reset to 0.
    chain.mode = model::ChainMode::Reverse;
    chain.steps.assign(3, model::chain_step::Clip{0});
    f.track().active_clip_index = 1;
    f.track().queued_stop = true;
    f.run(cmd::Play{});
    // A held key gives Stop something to clear; without it the empty note list at the end would
    // prove nothing.
    f.run(cmd::LiveNoteOn{0, 60, 100});
    EXPECT_GT(f.e.state().cells->sample_position.load(), 0u);
    f.run(cmd::Stop{});
    EXPECT_FALSE(f.e.state().cells->playing.load());
    // The buffer rendered after Stop must not advance the position, or this would read 64.
    EXPECT_EQ(f.e.state().cells->sample_position.load(), 0u);
    EXPECT_EQ(chain.playback.position, 2u);
    EXPECT_TRUE(chain.playback.skip_next);
    EXPECT_FALSE(f.track().queued_stop);
    // Stop clears the queued stop but keeps the active clip, so the next Play can pick it up
    // again.
    EXPECT_EQ(f.track().active_clip_index, std::optional<uint64_t>(1));
    EXPECT_TRUE(f.e.state().active_notes[0].empty());
}

TEST(TransportCommands, PauseThenPlayContinuesStopThenPlayStartsAtZero) {
    Fixture f;
    f.run(cmd::Play{});
    f.e.backend.pump(64);
    f.run(cmd::Pause{});
    // Read only after the pause has been applied, so the test does not depend on how many frames
    // were played before it.
    uint64_t paused = f.e.state().cells->sample_position.load();
    EXPECT_GT(paused, 0u);
    f.e.send(cmd::Play{});
    f.e.backend.pump(64);
    EXPECT_EQ(f.e.state().cells->sample_position.load(), paused + 64);
    // Stop and Play arrive before the same buffer. The reset must not be lost between them: the
    // position goes to 0 and then advances by one buffer to 64.
    f.e.send(cmd::Stop{});
    f.e.send(cmd::Play{});
    f.e.backend.pump(64);
    EXPECT_EQ(f.e.state().cells->sample_position.load(), 64u);
}

// A signature is taken whole or not at all: 7 over 0 must not leave 7 over 4 behind. The three
// refused rows follow 3/4 and so expect 3/4.
TEST(TransportCommands, TimeSignatureWithAZeroKeepsThePrevious) {
    Fixture f;
    struct Case {
        uint8_t num, den, expect_num, expect_den;
    };
    for (auto c : {Case{3, 4, 3, 4}, Case{0, 4, 3, 4}, Case{7, 0, 3, 4}, Case{0, 0, 3, 4}, Case{6, 8, 6, 8}}) {
        f.run(cmd::SetTimeSignature{c.num, c.den});
        EXPECT_EQ(f.e.state().project.time_signature.numerator, c.expect_num);
        EXPECT_EQ(f.e.state().project.time_signature.denominator, c.expect_den);
    }
}

TEST(TransportCommands, IndicesBeyondTheLimitsNeverGrowLists) {
    Fixture f;
    // Cut to 32 bits this index would be 0 and look valid, so the limit has to be checked on the
    // full 64-bit value.
    f.run(cmd::SetScene{"far", std::nullopt, uint64_t{1} << 40});
    EXPECT_TRUE(f.e.state().project.scenes.empty());
    // Index 3 is allowed and makes the list grow to four entries, the ones before it being filled
    // in as well.
    f.run(cmd::SetScene{"near", std::nullopt, 3});
    ASSERT_EQ(f.e.state().project.scenes.size(), 4u);
    EXPECT_EQ(f.e.state().project.scenes[3].name, "near");
    size_t lists = f.e.state().active_notes.size();
    f.run(cmd::LiveNoteOn{uint64_t{1} << 40, 60, 100});
    // Track 100000 would fit in memory, but it is above the limit, so the number of note lists
    // must not change.
    f.run(cmd::PreviewNote{100000, 10, 60, 100});
    EXPECT_EQ(f.e.state().active_notes.size(), lists);
    f.run(cmd::PreviewNote{40, 10, 60, 100});  // within the limit: grows as asked
    EXPECT_EQ(f.e.state().active_notes.size(), 41u);
}

// Each target receives two values before a single buffer, so the later one must win. The clip
// length goes to slot 1, which also shows that the slot number is respected.
TEST(TransportCommands, SeveralCommandsBetweenBuffersApplyInOrder) {
    Fixture f;
    f.e.send(cmd::SetMasterVolume{0.25f});
    f.e.send(cmd::SetMasterVolume{0.75f});
    f.e.send(cmd::SetClipLength{0, 1, 8.0});
    f.e.send(cmd::SetClipLength{0, 1, 2.5});
    f.e.backend.pump(64);
    EXPECT_EQ(f.e.state().cells->master_volume.load(), 0.75f);
    EXPECT_EQ(f.track().clips[1].length, 2.5);
}

// The steps share one clip, so each count builds on the step before. The note added at 1.0005 is
// removed again by an add at 1.0, since both count as the same note. Key 61 at 1.0 is a different
// note and raises the count to 3.
TEST(NoteCommands, AddNoteTogglesByKeyAndStart) {
    Fixture f;
    struct Step {
        uint8_t key;
        double start;
        size_t notes_after;
        size_t note_offs_after;
    };
    // A second add of the same note removes it and queues a note-off; 1.0005 matches 1.0, 1.001 does not.
    for (auto s : {Step{60, 1.0, 1, 0}, Step{60, 1.0, 0, 1}, Step{60, 1.0005, 1, 1}, Step{60, 1.0, 0, 2},
                   Step{60, 1.0, 1, 2}, Step{60, 1.001, 2, 2}, Step{61, 1.0, 3, 2}}) {
        SCOPED_TRACE(s.start);
        f.e.send(cmd::AddNote{0, 0, note(s.key, s.start)});
        f.e.backend.pump(64);
        EXPECT_EQ(f.notes().size(), s.notes_after);
    }
}

TEST(NoteCommands, RemoveNoteRemovesEveryMatchWithOneNoteOff) {
    Fixture f;
    // Two notes match key 60 near beat 2.0. The note of another key at that beat and the same key
    // at beat 3.0 must survive, in their old order.
    f.notes() = {note(60, 2.0), note(62, 2.0), note(60, 2.0004), note(60, 3.0)};
    auto& active = f.e.state().active_notes[0];
    // Both keys are sounding, so the check below can show that only the removed key loses its
    // entry.
    active = {{60, 1000}, {62, 1000}};
    f.e.send(cmd::RemoveNote{0, 0, 2.0, 60});
    auto ctx = commands::EngineContext::of(f.e.state());
    // Called without a pump, so the note-off stays in the pending list for inspection.
    commands::process_commands(ctx);
    ASSERT_EQ(f.notes().size(), 2u);
    EXPECT_EQ(f.notes()[0].key, 62);
    EXPECT_EQ(f.notes()[1].start, 3.0);
    ASSERT_EQ(f.e.state().mixer_buffers.pending.size(), 1u);
    // A velocity of 0 marks the event as a note-off; it is for key 60 at offset 0.
    EXPECT_EQ(f.e.state().mixer_buffers.pending[0].event, (core::BlockEvent{60, 0, 0, 0, 0}));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].key, 62);

    // No buffer is rendered in this test, so the events of the first removal have to be cleared by
    // hand.
    f.e.state().mixer_buffers.pending.clear();
    f.e.send(cmd::RemoveNote{0, 1, 2.0, 60});  // empty clip
    commands::process_commands(ctx);
    EXPECT_TRUE(f.e.state().mixer_buffers.pending.empty());
}

// Both notes fit the command, so the test shows that the update stops at the first one. Comparing
// the whole note covers the new key, start and velocity together.
TEST(NoteCommands, UpdateNoteChangesTheFirstMatchWithoutNoteOff) {
    Fixture f;
    f.notes() = {note(60, 1.0), note(60, 1.0)};
    auto changed = note(67, 1.5);
    changed.velocity = 20;
    f.e.send(cmd::UpdateNote{0, 0, 1.0, 60, changed});
    auto ctx = commands::EngineContext::of(f.e.state());
    commands::process_commands(ctx);
    EXPECT_EQ(f.notes()[0], changed);
    EXPECT_EQ(f.notes()[1].key, 60);
    EXPECT_TRUE(f.e.state().mixer_buffers.pending.empty());
}

// The engine's copy of a note carries a flag of its own: an added note starts with it clear and an
// update keeps it, whatever the user interface's copy holds.
TEST(NoteCommands, TheEnginesNoteFlagIsItsOwn) {
    Fixture f;
    auto sent = note(60, 1.0);
    sent.selected = true;
    f.run(cmd::AddNote{0, 0, sent});
    ASSERT_EQ(f.notes().size(), 1u);
    EXPECT_FALSE(f.notes()[0].selected) << "added";
    // Set on the engine's own copy so that it differs from the flag the update carries; otherwise
    // keeping and copying would give the same result.
    f.notes()[0].selected = true;
    auto changed = note(62, 1.0);
    changed.selected = false;
    f.run(cmd::UpdateNote{0, 0, 1.0, 60, changed});
    // The changed key proves that the update was applied, so the kept flag is not the effect of an
    // ignored command.
    EXPECT_EQ(f.notes()[0].key, 62);
    EXPECT_TRUE(f.notes()[0].selected) << "updated";
}

// The fixture has one track with two slots, so tracks 5 and 3 and slot 9 are all missing. The
// valid commands at the end show that the same kinds of command do work with existing indices.
TEST(NoteCommands, OutOfRangeIndicesDoNothing) {
    Fixture f;
    f.run(cmd::AddNote{5, 0, note(60, 0.0)});
    f.run(cmd::AddNote{0, 9, note(60, 0.0)});
    f.run(cmd::SetClipLength{0, 9, 1.0});
    f.run(cmd::SetClipFollowAction{3, 0, model::FollowAction::play_specific(1)});
    EXPECT_TRUE(f.notes().empty());
    f.run(cmd::SetClipLength{0, 0, 0.0});
    EXPECT_EQ(f.track().clips[0].length, 0.0);  // stored as given
    f.run(cmd::SetClipFollowAction{0, 1, model::FollowAction::play_specific(1)});
    EXPECT_EQ(f.track().clips[1].follow_action, model::FollowAction::play_specific(1));
}

// A repeated preview renews the entry of its key: 900 replaces 500 and is not added to it. Both
// note-ons are still queued, in the order sent.
TEST(LiveNotes, PreviewTwiceKeepsOneEntryAndQueuesTwoNoteOns) {
    Fixture f;
    f.e.send(cmd::PreviewNote{0, 500, 60, 100});
    f.e.send(cmd::PreviewNote{0, 900, 60, 90});
    f.e.send(cmd::LiveNoteOff{0, 70});  // not held: still a note-off
    auto ctx = commands::EngineContext::of(f.e.state());
    // Rendering would use up the preview's remaining frames, so the commands are processed without
    // a buffer.
    commands::process_commands(ctx);
    const auto& pending = f.e.state().mixer_buffers.pending;
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].event.velocity, 100);
    EXPECT_EQ(pending[1].event.velocity, 90);
    EXPECT_EQ(pending[2].event, (core::BlockEvent{70, 0, 0, 0, 0}));
    ASSERT_EQ(f.e.state().active_notes[0].size(), 1u);
    EXPECT_EQ(f.e.state().active_notes[0][0].frames_remaining, 900u);
}

TEST(CommandQueue, CommandsLeftWhenTheEngineGoesAreReleasedUnapplied) {
    auto seen = std::make_shared<test::ProbeInstrument::Seen>();
    std::weak_ptr<test::ProbeInstrument::Seen> weak = seen;
    // Declared outside the block so that a sender outlives the engine. The queue must therefore be
    // emptied when the engine goes, not when the last sender does.
    commands::CommandSender tx;
    {
        TestEngine e;
        tx = e.tx;
        (void)tx.send(cmd::AddTrack{"t", std::nullopt, std::make_unique<test::ProbeInstrument>(0.5f, seen), Uuid::new_v4()});
        // From here on the queued instrument is the only owner, so the weak pointer expires
        // exactly when that instrument is destroyed. Nothing is pumped, so the command is never
        // applied.
        seen.reset();
    }
    EXPECT_TRUE(weak.expired());  // the queued instrument went with the channel
    EXPECT_TRUE(tx.is_disconnected());
}

namespace {

// One note event of a buffer: a live key as the controller handler sends it (offset 0), a
// preview of `preview` frames, or an event put straight into the queue at `offset`, as a source
// with a frame inside the buffer leaves it.
struct QueuedNote {
    // A velocity of 0 stands for letting the key go.
    uint8_t velocity = 0;
    uint32_t offset = 0;
    bool raw = false;
    // An optional, because a preview of 0 frames is a case of its own and must differ from no
    // preview.
    std::optional<uint64_t> preview;
};

// Each inner list is queued before one pump. Moving an event to another list therefore moves it to
// another buffer, which is what separates a key struck again from one pressed and let go at once.
struct KeyOrderCase {
    const char* name;
    std::vector<std::vector<QueuedNote>> buffers;
    size_t first_sound;  // frame of the first buffer where the key starts sounding
    bool held_at_end;
};

}  // namespace

// The mix bus hands an instrument a note-off before a note-on at one offset, so that a key struck
// again sounds on. A key pressed and let go within one buffer must still end up released, and a
// press after that release must still sound.
TEST(LiveNotes, AKeyEndsReleasedOrHeldAsItsEventsArrived) {
    const QueuedNote on{100, 0, false, std::nullopt}, off{0, 0, false, std::nullopt};
    const QueuedNote on17{100, 17, true, std::nullopt}, off17{0, 17, true, std::nullopt};
    const KeyOrderCase cases[] = {
        {"pressed and let go in one buffer", {{on, off}}, 0, false},
        {"pressed and let go at frame 17", {{on17, off17}}, 17, false},
        {"pressed, let go and pressed again", {{on, off, on}}, 0, true},
        {"struck again: the old note's end at the new note's frame", {{on}, {off, on}}, 0, true},
        {"struck again at frame 17", {{on17}, {off17, on17}}, 17, true},
        {"a preview of no length", {{QueuedNote{100, 0, false, 0}}}, 0, false},
    };
    constexpr size_t block = 256;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own engine, so no held key or pending event carries over.
        TestEngine e;
        auto& s = e.state();
        auto mix = std::make_unique<mixbus::MixBus>();  // its MIDI stage orders the events
        mix->configure(48000);
        mix->sync_tracks(32);
        mix->grow_buffers(4096);
        s.mix_bus = std::move(mix);
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        s.project.tracks.push_back(std::move(t));
        s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<test::ProbeInstrument>()));

        std::vector<float> out;
        for (const auto& buffer : c.buffers) {
            // A preview is recognised first, even one of length 0; the velocity then decides
            // between press and release. Raw events enter the pending list at once while commands
            // wait for the pump, so a buffer that mixed both kinds would not keep the listed
            // order.
            for (const auto& n : buffer) {
                if (n.preview) e.send(cmd::PreviewNote{0, *n.preview, 60, n.velocity});
                else if (n.raw) s.mixer_buffers.pending.push_back({0, core::BlockEvent{60, n.velocity, 0, n.offset, 0}});
                else if (n.velocity) e.send(cmd::LiveNoteOn{0, 60, n.velocity});
                else e.send(cmd::LiveNoteOff{0, 60});
            }
            const auto b = e.backend.pump(block);
            out.insert(out.end(), b.begin(), b.end());
        }
        // Further buffers without events, so that the last frame shows the lasting state of the
        // key and not the moment of its change.
        for (int i = 0; i < 3; ++i) {
            const auto b = e.backend.pump(block);
            out.insert(out.end(), b.begin(), b.end());
        }
        // The output is interleaved stereo, so 2 * frame is the left sample. The threshold keeps
        // tiny residue such as dither from counting as sound.
        auto sounds = [&](size_t frame) { return std::fabs(out[2 * frame]) > 1e-3f; };
        // If nothing sounds, the search stops at the frame count, which matches no expected frame,
        // so a silent case fails without reading past the end.
        size_t first = 0;
        while (first < out.size() / 2 && !sounds(first)) ++first;
        EXPECT_EQ(first, c.first_sound) << "the note sounds from its frame";
        EXPECT_EQ(sounds(out.size() / 2 - 1), c.held_at_end) << "the key is held after the events";
    }
}
