// The recorder's state machine, the stop on real capture rings, and the thread itself.

#include "recorder/recorder.hpp"

#include "base/log.hpp"
#include "rt/reply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace plix::recorder {
namespace {

using core::RecordedEvent;
namespace msg = core::recorder;

// At 120 beats a minute and 48,000 samples a second a beat lasts 0.5 s, which is where kSpb comes
// from. The three values must change together, because the tests write note positions in kSpb but
// hand finalise kBpm and the state kRate.
constexpr float kRate = 48000.0f;
constexpr float kBpm = 120.0f;  // 24,000 samples per beat
constexpr uint64_t kSpb = 24000;
// Far from zero and not on a whole beat (1,000,000 / 24,000 is about 41.67), so a take that mixed
// up absolute positions with positions counted from its own start would show it.
constexpr uint64_t S = 1'000'000;  // recording start

// The writing ends of one track's two rings. The test plays the audio side through them, while the
// reading ends belong to the recorder state.
struct Track {
    rt::RingProducer<float> audio;
    rt::RingProducer<RecordedEvent> midi;
};

// A recorder state fed by real capture rings, the way the engine start hands them over.
struct Rig {
    // Declared before the state, since members are initialised in this order and the state is made
    // from this pool. The test keeps its own share to see what a stop publishes.
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    RecorderState state = RecorderState::make({}, pool, kRate);
    std::vector<Track> tracks;

    explicit Rig(size_t count) {
        for (size_t t = 0; t < count; ++t) {
            // Room for 65,536 stereo frames, as each frame takes two floats. A test that pushes
            // more without a poll fails in push_frames.
            auto [aw, ar] = rt::spsc_ring<float>(131072);
            auto [mw, mr] = rt::spsc_ring<RecordedEvent>(4096);
            // The reading end is moved into the message, so from here on only the state can drain
            // this ring.
            handle(state, msg::SetAudioConsumer{std::move(ar), t});
            handle(state, msg::SetMidiConsumer{std::move(mr), t});
            tracks.push_back({std::move(aw), std::move(mw)});
        }
    }
    // Frames whose left sample is the frame's index from `first` and whose right one is its negative.
    void push_frames(size_t t, uint64_t first, uint64_t count) {
        // The index makes each frame recognisable in a finished take, and the sign tells left from
        // right, so a shifted cut or swapped channels changes the values. A float holds whole
        // numbers exactly up to 16,777,216, far above the counts used here.
        for (uint64_t f = first; f < first + count; ++f) {
            ASSERT_TRUE(tracks[t].audio.try_push(static_cast<float>(f)));
            ASSERT_TRUE(tracks[t].audio.try_push(-static_cast<float>(f)));
        }
    }
    // A note is two events: one with its velocity, and one with velocity 0 at its end. Both carry
    // absolute sample positions, so callers add S, and `length` is in samples, not beats.
    void push_note(size_t t, uint64_t at, uint64_t length, uint8_t key, uint8_t velocity = 100) {
        ASSERT_TRUE(tracks[t].midi.try_push({static_cast<int64_t>(at), key, velocity}));
        ASSERT_TRUE(tracks[t].midi.try_push({static_cast<int64_t>(at + length), key, 0}));
    }
    // Clearing comes first, so that whatever was polled or marked earlier cannot leak into the
    // take. Markers must be sent after this call, because the state ignores them until it records.
    void start() {
        handle(state, msg::ClearBuffers{});
        handle(state, msg::Start{});
    }
    // Takes the track first, while the message wants the slot first. An empty slot marks a stretch
    // that belongs to no session clip.
    void marker(size_t t, std::optional<size_t> slot, uint64_t position) {
        handle(state, msg::Marker{slot, t, position});
    }
};

// Holds what audio and MIDI takes have in common. Name, length, loop length, notes and controller
// lanes differ from take to take, so each test checks those itself.
void expect_take_defaults(const model::ArrangementClip& c) {
    EXPECT_EQ(c.start_offset, model::Timestamp{});
    EXPECT_FALSE(c.selected);
    EXPECT_EQ(c.warp_mode, model::WarpMode::Repitch);
    EXPECT_FALSE(c.stretch);
    EXPECT_EQ(c.stretch_ratio, 1.0f);
    EXPECT_EQ(c.original_bpm, 120.0f);
    EXPECT_EQ(c.gain, 1.0f);
    EXPECT_EQ(c.loop_crossfade_samples, 512u);
    EXPECT_TRUE(c.dry);
    EXPECT_TRUE(c.takes.empty());
    EXPECT_FALSE(c.color);
    EXPECT_FALSE(c.param_snapshot);
}

TEST(Recorder, MessagesGrowTheListsAndMarkersCountOnlyWhileRecording) {
    log::Capture capture;
    // No pool is needed here, as this test never finishes a take.
    auto state = RecorderState::make({}, nullptr, kRate);
    handle(state, msg::SetRecordsMidi{40, true});
    handle(state, msg::SetLoop{40, 1.5, 3.0});
    auto [w, r] = rt::spsc_ring<float>(16);
    handle(state, msg::SetAudioConsumer{std::move(r), 35});
    // A consumer for a lower track keeps what higher tracks were already told.
    ASSERT_EQ(state.records_midi.size(), 41u);
    EXPECT_TRUE(state.records_midi[40]);
    EXPECT_EQ(state.loop_info[40].loop_beats, 3.0);
    // Track 10 was never given a loop: growing the list to reach track 40 filled the gap with the
    // default of 4 beats.
    EXPECT_EQ(state.loop_info[10].loop_beats, 4.0);
    EXPECT_EQ(state.audio_consumers.size(), 36u);
    EXPECT_EQ(state.audio_samples.size(), 36u);
    EXPECT_TRUE(capture.contains("[Recorder] Track 40 set to MIDI"));

    // Slot 2 on track 3. Before the start it is dropped without even growing the list; the same
    // message after the start grows it to four tracks, 0 to 3.
    handle(state, msg::Marker{2, 3, 500});
    EXPECT_TRUE(state.markers.empty());
    handle(state, msg::Start{});
    EXPECT_TRUE(capture.contains("[Recorder] Started"));
    handle(state, msg::Marker{2, 3, 500});
    ASSERT_EQ(state.markers.size(), 4u);
    EXPECT_EQ(state.markers[3].size(), 1u);

    // Removing a track empties its place but keeps the list's length, so the indices of other
    // tracks stay valid. Track 500 lies past the end and must neither fail nor grow the list.
    handle(state, msg::RemoveTrack{35});
    handle(state, msg::RemoveTrack{500});
    EXPECT_FALSE(state.audio_consumers[35]);
    EXPECT_EQ(state.audio_consumers.size(), 36u);
    handle(state, msg::ClearBuffers{});
    EXPECT_TRUE(state.markers[3].empty());
}

TEST(Recorder, AudioTakesFollowTheMarkersAndBecomePoolAssets) {
    log::Capture capture;
    Rig rig(2);
    // If these 100 frames survived the start, the second segment would come out 2,100 frames long
    // instead of 2,000.
    rig.push_frames(0, 0, 100);  // before the start: discarded
    poll_rings(rig.state);
    // Track 1 stays an audio track; this only asks for its notes to be kept beside the sound.
    handle(rig.state, msg::SetCaptureNotes{1, true});
    rig.start();
    // Five samples before the recording start, so the first segment has to be held to S: it runs
    // from S to the next marker, 1,000 frames, not 1,005.
    rig.marker(0, 2, S - 5);
    rig.marker(0, 5, S + 1000);
    rig.push_frames(0, 0, 1500);
    rig.push_frames(1, 0, 500);
    // At 24,000 samples a beat, 120 samples after the start is beat 0.005 and 360 samples is 0.015
    // beats, the values checked below.
    rig.push_note(1, S + 120, 360, 60);
    poll_rings(rig.state);
    // The stop has to drain the ring itself: 1,500 polled frames and these 1,500 make 3,000, which
    // leaves 2,000 after the marker at 1,000.
    rig.push_frames(0, 1500, 1500);  // still in the ring at the stop
    const auto before = rig.pool->load();

    const auto takes = finalise(rig.state, {}, S, kBpm);

    // Takes come in track order, and within a track in marker order. Track 1 has no marker and
    // still gives one take over its whole capture, without a source clip.
    ASSERT_EQ(takes.size(), 3u);
    const auto& [t0, first] = takes[0];
    const auto& [t1, second] = takes[1];
    const auto& [t2, third] = takes[2];
    EXPECT_EQ(t0, 0u);
    EXPECT_EQ(t1, 0u);
    EXPECT_EQ(t2, 1u);
    EXPECT_EQ(first.start_time.samples, S);
    EXPECT_EQ(first.length.samples, 1000u);
    EXPECT_EQ(first.source_clip_index, 2u);
    EXPECT_EQ(second.start_time.samples, S + 1000);
    EXPECT_EQ(second.length.samples, 2000u);
    EXPECT_EQ(second.source_clip_index, 5u);
    EXPECT_EQ(third.start_time.samples, S);
    EXPECT_EQ(third.length.samples, 500u);
    EXPECT_FALSE(third.source_clip_index);
    for (const auto& [t, c] : takes) {
        EXPECT_EQ(c.clip_type, model::ArrangementClipType::Audio);
        EXPECT_EQ(c.name, "Recorded_" + std::to_string(c.source_id));
        expect_take_defaults(c);
    }
    EXPECT_TRUE(first.midi_notes.empty());
    ASSERT_EQ(third.midi_notes.size(), 1u);  // the track captures its notes too
    EXPECT_NEAR(third.midi_notes[0].start, 0.005, 1e-9);
    EXPECT_NEAR(third.midi_notes[0].duration, 0.015, 1e-9);

    const auto pool = rig.pool->load();
    // A stop that makes assets publishes a new pool rather than changing the one already handed
    // out, so comparing the two shows whether anything was published.
    EXPECT_NE(pool, before);
    ASSERT_EQ(pool->assets.size(), 3u);
    const uint64_t frames[] = {1000, 2000, 500};
    for (size_t i = 0; i < 3; ++i) {
        const auto* asset = pool->find(takes[i].second.source_id);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->name, "[Recorded " + std::to_string(asset->id) + "]");
        EXPECT_EQ(asset->frames, frames[i]);
        EXPECT_EQ(asset->sample_rate, 48000u);
    }
    // The second segment starts at frame 1000 of the capture, both channels in place.
    const auto& samples = *pool->find(second.source_id)->samples;
    EXPECT_EQ(samples[0], 1000.0f);
    EXPECT_EQ(samples[1], -1000.0f);
    // The last value is the right channel of frame 2,999, the end of the 3,000 frames captured.
    EXPECT_EQ(samples.back(), -2999.0f);

    EXPECT_TRUE(capture.contains("[Recorder] Audio Track 0: 2 segments from 2 markers"));
    EXPECT_FALSE(capture.contains("[Recorder] Audio Track 1"));
    // Finishing also resets the state: the markers are used up and recording is off, without a
    // separate message.
    EXPECT_TRUE(rig.state.markers[0].empty());
    EXPECT_FALSE(rig.state.recording);
}

struct FoldRecording {
    std::string what;
    double shift_beats;  // moves one note of the third pass
    // In samples; 0 means that the passes differed and the take was left unfolded.
    uint64_t loop_length;
    // Three for a single folded pass, or 4 x 3 = 12 when every pass is kept.
    size_t notes;
};

TEST(Recorder, MidiTakeFoldsFourIdenticalPasses) {
    const std::vector<FoldRecording> cases = {
        {"identical passes", 0.0, 4 * kSpb, 3},
        {"one note a sixteenth late", 1.0 / 16, 0, 12},
    };
    for (const auto& c : cases) {
        Rig rig(1);
        handle(rig.state, msg::SetRecordsMidi{0, true});
        handle(rig.state, msg::SetLoop{0, 6.0, 4.0});
        rig.start();
        for (uint64_t pass = 0; pass < 4; ++pass) {
            const uint64_t bar = S + pass * 4 * kSpb;
            // A sixteenth of a beat is 24,000 / 16 = 1,500 samples, enough to make the third pass
            // differ from the others.
            const uint64_t shift = pass == 2 ? static_cast<uint64_t>(c.shift_beats * kSpb) : 0;
            rig.push_note(0, bar, kSpb / 2, 60);
            rig.push_note(0, bar + kSpb + shift, kSpb / 2, 62);
            // From beat 2.5 to 3.5 of the pass, so no note crosses the 4-beat boundary.
            rig.push_note(0, bar + 5 * kSpb / 2, kSpb, 64);
        }
        const auto before = rig.pool->load();
        const auto takes = finalise(rig.state, {}, S, kBpm);

        ASSERT_EQ(takes.size(), 1u) << c.what;
        const auto& clip = takes[0].second;
        EXPECT_EQ(clip.name, "MIDI Recorded_0");
        EXPECT_EQ(clip.clip_type, model::ArrangementClipType::Midi);
        EXPECT_EQ(clip.source_id, 0u);
        EXPECT_EQ(clip.start_time.samples, S) << "placed at the recording start, whatever the loop phase";
        // Folding changes the notes and the loop length, never the clip's length. The last note
        // ends at beat 15.5, and the clip still covers all 16 beats.
        EXPECT_EQ(clip.length.samples, 16 * kSpb) << c.what;
        EXPECT_EQ(clip.loop_length, c.loop_length) << c.what;
        ASSERT_EQ(clip.midi_notes.size(), c.notes) << c.what;
        EXPECT_DOUBLE_EQ(clip.midi_notes[2].start, 2.5);
        EXPECT_DOUBLE_EQ(clip.midi_notes[2].duration, 1.0);
        expect_take_defaults(clip);
        EXPECT_EQ(rig.pool->load(), before) << "MIDI takes make no assets";
        EXPECT_TRUE(rig.state.midi_events[0].empty());
    }
}

TEST(Recorder, MidiTakeOverASessionClipTakesItsNameLoopAndLanes) {
    log::Capture capture;
    Rig rig(1);
    handle(rig.state, msg::SetRecordsMidi{0, true});
    rig.start();
    rig.marker(0, std::nullopt, S);
    // Two beats in, the take passes from no clip to slot 3, which splits the capture into two
    // segments.
    rig.marker(0, 3, S + 2 * kSpb);
    rig.push_note(0, S + kSpb / 2, kSpb / 4, 50);  // before the clip starts: its own take
    for (uint64_t pass = 0; pass < 2; ++pass) {
        // The second note reaches past the 2-beat pass and is cut at its end.
        rig.push_note(0, S + (2 + 2 * pass) * kSpb, kSpb / 2, 60);
        // Lasts 1.5 beats from beat 1 of a 2-beat pass, so half a beat hangs over. Its end (beat
        // 4.5 in the first round) enters the ring before the next round's first note (beat 4), so
        // the events are not in time order.
        rig.push_note(0, S + (3 + 2 * pass) * kSpb, 3 * kSpb / 2, 67);
    }
    core::SessionSnapshot clips;
    core::RecordedClipInfo info;
    info.name = "Bassline";
    info.loop_length_beats = 2.0;
    auto lane = model::MidiCCLane::make_default();
    lane.cc_number = 74;
    info.cc_lanes.push_back(lane);
    // Track 0, slot 3: the key must match the marker's, or the take would find no clip to take its
    // name, loop and lanes from.
    clips[core::SlotKey{0, 3}] = info;

    const auto takes = finalise(rig.state, clips, S, kBpm);

    ASSERT_EQ(takes.size(), 2u);
    const auto& lead = takes[0].second;
    EXPECT_EQ(lead.name, "MIDI Recorded_0");
    EXPECT_FALSE(lead.source_clip_index);
    EXPECT_EQ(lead.start_time.samples, S);
    EXPECT_TRUE(lead.cc_lanes.empty());

    const auto& clip = takes[1].second;
    EXPECT_EQ(clip.name, "Bassline");
    EXPECT_EQ(clip.source_clip_index, 3u);
    EXPECT_EQ(clip.start_time.samples, S + 2 * kSpb);
    EXPECT_EQ(clip.loop_length, 2 * kSpb);
    ASSERT_EQ(clip.cc_lanes.size(), 1u);
    EXPECT_EQ(clip.cc_lanes[0].cc_number, 74);
    // Four notes were played over the clip; the two rounds are equal once cut, so they fold into
    // one.
    ASSERT_EQ(clip.midi_notes.size(), 2u);
    EXPECT_DOUBLE_EQ(clip.midi_notes[1].start, 1.0);
    EXPECT_DOUBLE_EQ(clip.midi_notes[1].duration, 1.0);
    EXPECT_EQ(clip.length.samples % (2 * kSpb), 0u);
    EXPECT_TRUE(capture.contains("[Recorder] MIDI Track 0: 2 segments from 2 markers"));
}

TEST(Recorder, StopWithNothingCapturedAnswersAnEmptyListAndKeepsThePool) {
    Rig rig(2);
    rig.start();
    // A marker alone, with no sound or notes behind it, makes no take.
    rig.marker(0, 1, S);
    const auto before = rig.pool->load();
    auto [reply, answer] = rt::reply_channel<core::RecordedTakes>();
    handle(rig.state, msg::Stop{std::move(reply), {}, S, kBpm});
    // The state is driven directly here, so the answer is already waiting when handle returns and
    // nothing has to block.
    const auto takes = answer.try_recv();
    ASSERT_TRUE(takes);
    EXPECT_TRUE(takes->empty());
    EXPECT_EQ(rig.pool->load(), before);
}

TEST(Recorder, StopWhoseAskerIsGoneStillPublishesTheAssets) {
    Rig rig(1);
    rig.start();
    rig.push_frames(0, 0, 256);
    auto [reply, answer] = rt::reply_channel<core::RecordedTakes>();
    { auto gone = std::move(answer); }
    // The receiving end was destroyed just above, so the reply has nowhere to go. The asset must
    // reach the pool all the same.
    handle(rig.state, msg::Stop{std::move(reply), {}, S, kBpm});
    const auto pool = rig.pool->load();
    ASSERT_EQ(pool->assets.size(), 1u);
    EXPECT_EQ(pool->assets.begin()->second.frames, 256u);
}

TEST(Recorder, ThreadServesAStopAndEndsWhenEverySenderIsGone) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto [tx, rx] = rt::bounded<core::RecorderMessage>(core::kRecorderChannelCapacity);
    auto [aw, ar] = rt::spsc_ring<float>(131072);
    // A send gives back something only when it fails, hence the checks for false.
    ASSERT_FALSE(tx.try_send(msg::SetAudioConsumer{std::move(ar), 0}));
    ASSERT_FALSE(tx.try_send(msg::ClearBuffers{}));
    ASSERT_FALSE(tx.try_send(msg::Start{}));
    // Started after the hand-over, so that its first round already records.
    auto thread = spawn_joinable(std::move(rx), pool, kRate);
    ASSERT_TRUE(thread);
    // The recorder is polling meanwhile: the ring holds far less than this.
    for (int i = 0; i < 200'000; ++i) {
        while (!aw.try_push(0.25f)) std::this_thread::yield();
    }
    auto [reply, answer] = rt::reply_channel<core::RecordedTakes>();
    ASSERT_FALSE(tx.try_send(msg::Stop{std::move(reply), {}, S, kBpm}));
    // The time limit turns a recorder that never answers into a failed test instead of a hang.
    const auto takes = answer.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(takes);
    ASSERT_EQ(takes->size(), 1u);
    // 200,000 floats are 100,000 stereo frames, so nothing was lost while the ring filled and
    // drained.
    EXPECT_EQ((*takes)[0].second.length.samples, 100'000u);
    EXPECT_EQ(pool->load()->assets.size(), 1u);

    { auto last = std::move(tx); }
    thread->join();  // returns only because the loop ended
}


// The recorder's voluntary context switches so far, found by its thread name.
std::optional<long> recorder_switches() {
    // Linux lists each thread of the process as a directory here, with its name in `comm`.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread's name; this one has 13 and so can be
        // compared whole.
        if (name != "plix-recorder") continue;
        std::ifstream status(entry.path() / "status");
        // The name must stand at the very start of the line, which keeps out the nonvoluntary
        // count. It is 24 characters long with its colon, and stol skips the blank after it.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return std::nullopt;
}

// An idle engine's recorder waits for a message instead of waking to poll rings that nothing
// writes; a take makes it poll, and its stop makes it wait again.
TEST(Recorder, ThreadSleepsWhileNothingRecords) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto [tx, rx] = rt::bounded<core::RecorderMessage>(core::kRecorderChannelCapacity);
    auto [aw, ar] = rt::spsc_ring<float>(131072);
    // A ring is handed over but no start is sent, so the recorder has something it could poll and
    // no reason to.
    ASSERT_FALSE(tx.try_send(msg::SetAudioConsumer{std::move(ar), 0}));
    auto thread = spawn_joinable(std::move(rx), pool, kRate);
    ASSERT_TRUE(thread);
    std::optional<long> before;
    // The new thread may not carry its name yet, so the lookup is repeated for up to about a
    // second.
    for (int i = 0; i < 1000 && !before; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        before = recorder_switches();
    ASSERT_TRUE(before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Read again after the pause, so that waking for the first message is not counted against the
    // idle stretch.
    before = recorder_switches();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A thread adds a voluntary switch each time it blocks. One that slept 10 ms between polls
    // would add about 20 in these 200 ms; the allowance of 2 leaves room for a stray wake-up.
    EXPECT_LE(*recorder_switches() - *before, 2) << "the recorder woke while nothing recorded";

    // A take still polls its ring: more than the ring holds gets through.
    ASSERT_FALSE(tx.try_send(msg::ClearBuffers{}));
    ASSERT_FALSE(tx.try_send(msg::Start{}));
    for (int i = 0; i < 200'000; ++i) {
        while (!aw.try_push(0.25f)) std::this_thread::yield();
    }
    auto [reply, answer] = rt::reply_channel<core::RecordedTakes>();
    ASSERT_FALSE(tx.try_send(msg::Stop{std::move(reply), {}, S, kBpm}));
    const auto takes = answer.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(takes);
    ASSERT_EQ(takes->size(), 1u);
    EXPECT_EQ((*takes)[0].second.length.samples, 100'000u);

    // Lets the recorder finish with the stop and settle before the second count begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before = recorder_switches();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(*recorder_switches() - *before, 2) << "the recorder woke after its take had stopped";

    { auto last = std::move(tx); }
    thread->join();
}

}  // namespace
}  // namespace plix::recorder
