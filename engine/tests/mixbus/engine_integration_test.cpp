// The mix bus as the engine's mix stage, driven buffer by buffer through the test back end, and
// the recording and capture commands applied between buffers.
#include "mix_rig.hpp"

#include "commands/engine_command.hpp"
#include "commands/recording_commands.hpp"
#include "../support/test_backend.hpp"
#include "core/callback_state.hpp"
#include "audio_engine/engine_core.hpp"
#include "assets/shared_audio_pool.hpp"
#include "recorder/recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::mixbus {
namespace {

namespace cmd = commands::cmd;

// A steady DC instrument, so levels read directly off the output.
class Dc final : public nodes::InstrumentNode {
public:
    explicit Dc(float v) : v_(v) {}
    void process(const nodes::ProcessArgs& a) override {
        // Adds to the buffer instead of overwriting it. The buffer is interleaved, so left and
        // right both get the same level.
        for (auto& x : a.buffer) x += v_;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    float v_;
};

// A sine with its own level per channel, so that every listen mode tells left from right.
class StereoSine final : public nodes::InstrumentNode {
public:
    StereoSine(float left, float right) : left_(left), right_(right) {}
    void process(const nodes::ProcessArgs& a) override {
        const size_t frames = a.buffer.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            // Both channels share one phase and differ only in level, so left minus right never
            // cancels while the sine is nonzero: 0.5 and 0.125 leave a side signal of 0.1875 times
            // the sine.
            const float v = static_cast<float>(std::sin(phase_));
            // Advances once per frame, not per value, and is kept in the node between calls, so
            // the sine runs on without a jump where one buffer ends and the next begins.
            phase_ += 2.0 * 3.141592653589793 * 997.0 / a.sample_rate;
            a.buffer[2 * i] += left_ * v;
            a.buffer[2 * i + 1] += right_ * v;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    float left_, right_;
    double phase_ = 0.0;
};

// An engine core with its mix bus, run without a device. The test holds the far ends of the
// engine's channels: it sends commands through tx, plays the recorder by reading recorder_rx, and
// renders by pumping the back end. State is changed directly between pumps, when no buffer is
// being rendered.
struct Engine {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    rt::GarbageReceiver mixbus_gc_rx;
    rt::Receiver<core::RecorderMessage> recorder_rx;
    rt::Sender<core::RecorderMessage> recorder_tx;
    struct {
        std::vector<rt::RingConsumer<float>> audio;
        std::vector<rt::RingConsumer<core::RecordedEvent>> events;
    } record_readers;
    core::TestBackend backend{2, 4096};
    // Not an owner: the bus belongs to the engine core, and this pointer serves to read its meters
    // and capture state.
    MixBus* bus = nullptr;
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();

    Engine() {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        auto [rtx, rrx] = rt::bounded<core::RecorderMessage>(1024);
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        mixbus_gc_rx = std::move(mrx);
        recorder_rx = std::move(rrx);
        core::EngineCoreOptions o;
        o.sample_rate = 48000;
        o.buffer_size = 256;
        o.worker_count = 2;
        o.pool_wait_bound = std::chrono::seconds(10);
        auto mix = std::make_unique<MixBus>();
        mix->configure(48000);
        // Room for 4,096 frames although the nominal buffer is 256, because some tests pump 1,024
        // frames at a time.
        mix->grow_buffers(4096);
        mix->sync_tracks(32);
        // Taken before the unique_ptr is moved into the options; afterwards mix is empty.
        bus = mix.get();
        o.mix_bus = std::move(mix);
        // A second sender is kept before the first moves into the core, so a test can hand the
        // recorder its ring readers over the same channel the engine uses.
        recorder_tx = rtx;
        o.recorder_tx = std::move(rtx);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        // A constructor has no status to return, so a failed build throws, and the test fails here
        // instead of running on a missing callback.
        if (!core.ok()) throw std::runtime_error(core.error());
        record_readers.audio = std::move(core.value().record_audio_readers);
        record_readers.events = std::move(core.value().record_event_readers);
        (void)backend.start(std::move(core.value().callback));
    }
    core::AudioCallbackState& state() { return *backend.state(); }
    // Queued, so the command takes effect in a later pump. Tests that need the result before the
    // next buffer use apply instead.
    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }
    // Applies a recording or capture command between buffers, as the command processor does.
    template <class C>
    void apply(C c) {
        // Runs the handler at once on the calling thread against the live state, bypassing the
        // queue. What it changes can be checked before the next pump.
        auto ctx = commands::EngineContext::of(state());
        commands::handle(ctx, c);
    }

    void add_track(float dc) { add_track(std::make_unique<Dc>(dc)); }
    void add_track(nodes::InstrumentNodePtr instrument) {
        auto& s = state();
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        // The project's tracks and track_node_index are parallel lists: entry t of the second
        // names the pool node that plays track t. Both must grow together, and between pumps,
        // since this changes the render state without a command.
        s.project.tracks.push_back(std::move(t));
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(instrument)));
    }
};

TEST(MixBusEngine, PanCentreThroughTheTestBackEnd) {
    Engine e;
    e.add_track(0.01f);
    e.send(cmd::Play{});
    std::span<const float> out;
    for (int i = 0; i < 3; ++i) out = e.backend.pump(256);
    ASSERT_EQ(out.size(), 512u);
    // A centred pan scales each side by the square root of one half, and 20 * log10(0.7071) is
    // -3.0103 dB. Index 200 is the left value of frame 100 and 201 its right.
    EXPECT_NEAR(20.0 * std::log10(out[200]) - 20.0 * std::log10(0.01), -3.0103, 0.01);
    EXPECT_NEAR(20.0 * std::log10(out[201]) - 20.0 * std::log10(0.01), -3.0103, 0.01);
    EXPECT_NEAR(e.bus->meters->tracks[0].peak_left.load(), 0.01f * std::sqrt(0.5f), 1e-5);
    // Three pumps of 256 frames put the song position at 768.
    EXPECT_EQ(e.state().cells->sample_position.load(), 3u * 256);
}

TEST(MixBusEngine, AFrozenTrackLoopsItsRenderedAssetInsteadOfItsInstrument) {
    Engine e;
    e.add_track(0.5f);  // the instrument must not be heard once the track is frozen
    std::vector<float> ramp(2 * 100);
    // Frame f holds (f + 1) / 1000, so any value heard tells which frame of the asset it came
    // from.
    for (size_t f = 0; f < 100; ++f) ramp[2 * f] = ramp[2 * f + 1] = 0.001f * static_cast<float>(f + 1);
    const uint32_t id = e.pool->update([&](assets::AudioPool& p) { return p.create_stereo_asset(ramp, "freeze", 48000.0f); });
    auto& t = e.state().project.tracks[0];
    t.frozen = true;
    t.freeze_asset_id = id;
    t.volume = 0.25f;  // not pre-fader: the fader is bypassed
    t.freeze_loop_frames = 80;
    e.send(cmd::Play{});
    const auto out = e.backend.pump(256);
    const float centre = std::sqrt(0.5f);
    // Through the master's soft clipper; the tolerance covers the dither.
    auto heard = [&](float v) { return soft_clip(v * centre); };
    // The frames sit around the seam of the 80-frame loop: 79 gives 0.080, 80 starts over at 0.001
    // although the asset itself goes on to 0.081, 100 gives 0.021 and 255, in the fourth pass,
    // 0.016.
    for (size_t f : {0u, 79u, 80u, 100u, 255u})
        EXPECT_NEAR(out[2 * f], heard(0.001f * static_cast<float>(f % 80 + 1)), 1e-6f) << f;

    // A loop longer than the asset is silent past the asset's end.
    e.state().project.tracks[0].freeze_loop_frames = 150;
    // Back to the start of the song, so that output frame and loop frame are the same number
    // again; the first pump had moved the position to 256.
    e.state().cells->sample_position.store(0);
    const auto out2 = e.backend.pump(256);
    // Frame 99 is the asset's last, 120 falls in the gap between the asset's 100 frames and the
    // loop's 150, and 150 begins the next pass with the first value.
    EXPECT_NEAR(out2[2 * 99], heard(0.1f), 1e-6f);
    EXPECT_NEAR(out2[2 * 120], 0.0f, 1e-6f);
    EXPECT_NEAR(out2[2 * 150], heard(0.001f), 1e-6f);
}

TEST(MixBusEngine, AFrozenTrackPlaysWhileEveryOtherPoolReaderSlotIsTaken) {
    Engine e;
    // A silent instrument, so the level checked at the end can come from nothing but the frozen
    // asset.
    e.add_track(0.0f);
    std::vector<float> dc(2 * 64, 0.01f);
    const uint32_t id = e.pool->update([&](assets::AudioPool& p) { return p.create_stereo_asset(dc, "freeze", 48000.0f); });
    // Interface and worker threads hold every slot the audio thread did not claim at start.
    std::vector<rt::SnapshotReader<assets::AudioPool>> taken;
    // Keeps asking until the pool hands out an invalid reader. The readers stay in the vector,
    // which holds their slots taken through the pump below.
    for (auto r = e.pool->reader(); r.valid(); r = e.pool->reader()) taken.push_back(std::move(r));
    // Without at least one slot taken here, the test would show nothing about a shortage.
    ASSERT_FALSE(taken.empty());
    auto& t = e.state().project.tracks[0];
    t.frozen = true;
    t.freeze_asset_id = id;
    t.freeze_loop_frames = 64;
    e.send(cmd::Play{});
    const auto out = e.backend.pump(256);
    EXPECT_NEAR(out[2 * 10], soft_clip(0.01f * std::sqrt(0.5f)), 1e-6f) << "the frozen track went silent";
}

TEST(MixBusEngine, ExportCaptureOfTheWindow) {
    Engine e;
    e.add_track(0.01f);
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    // Reserved ahead of the run: 1,000 stereo frames are more than the 512 of the window, so the
    // samples fit without growing the vector during a render.
    buffer->samples.reserve(2 * 1000);
    // The window cuts through buffers: it takes the last 128 frames of the first, all 256 of the
    // second and the first 128 of the third, 512 in all.
    e.apply(cmd::StartExportCapture{buffer, 128, 640});
    e.send(cmd::Play{});
    for (int i = 0; i < 4; ++i) {
        const auto out = e.backend.pump(256);
        if (i < 2) {
            // In the first buffer this is frame 50, ahead of the window's start at 128: the device
            // is silent from the start of the capture, not just inside the window. The third
            // buffer, where the window ends, is left unchecked.
            EXPECT_EQ(out[100], 0.0f);  // the device stays silent while capturing
        }
    }
    // Frames 128..640 of the window, taken from the mix before the monitor.
    std::lock_guard lock(buffer->mutex);
    EXPECT_EQ(buffer->samples.size(), 2u * 512);
    EXPECT_NEAR(buffer->samples[0], soft_clip(0.01f * std::sqrt(0.5f)), 1e-7);
    EXPECT_TRUE(e.state().cells->capture_done.load());
}

// The monitor stage changes what is heard and nothing else: each listen mode, polarity, dim and
// mute on a left/right signal gives the mode's output pair, while the master loudness and the
// export capture of the same run are those of plain stereo.
TEST(MixBusEngine, MonitorChangesWhatIsHeardNotWhatIsMeasuredOrExported) {
    struct Case {
        const char* name;
        uint8_t mode;
        // The inverts, dim and mute are sent as separate commands, so each run sets every one of
        // them, including those that are off.
        bool invert_l, invert_r, dim, mute;
        // The output pair made from the master's (L, R).
        float (*left)(float, float);
        float (*right)(float, float);
    };
    // The first entry is the reference run and must stay plain stereo. Combined entries pin the
    // order of the stages: "left only, left inverted" expects (-l, l), so polarity acts after the
    // listen mode; before it, both sides would be -l. Dim is a factor of 0.1, and mute wins over
    // it.
    const Case cases[] = {
        {"stereo", 0, false, false, false, false, [](float l, float) { return l; }, [](float, float r) { return r; }},
        {"mono", 1, false, false, false, false, [](float l, float r) { return (l + r) * 0.5f; },
         [](float l, float r) { return (l + r) * 0.5f; }},
        {"left only", 2, false, false, false, false, [](float l, float) { return l; }, [](float l, float) { return l; }},
        {"right only", 3, false, false, false, false, [](float, float r) { return r; }, [](float, float r) { return r; }},
        {"mid", 4, false, false, false, false, [](float l, float r) { return (l + r) * 0.5f; },
         [](float l, float r) { return (l + r) * 0.5f; }},
        {"side", 5, false, false, false, false, [](float l, float r) { return (l - r) * 0.5f; },
         [](float l, float r) { return -((l - r) * 0.5f); }},
        {"swap", 6, false, false, false, false, [](float, float r) { return r; }, [](float l, float) { return l; }},
        {"left only, left inverted", 2, true, false, false, false, [](float l, float) { return -l; },
         [](float l, float) { return l; }},
        {"right inverted, dimmed", 0, false, true, true, false, [](float l, float) { return l * 0.1f; },
         [](float, float r) { return -r * 0.1f; }},
        {"muted and dimmed", 0, false, false, true, true, [](float, float) { return 0.0f; }, [](float, float) { return 0.0f; }},
    };
    constexpr size_t frames = 1024;
    constexpr int buffers = 60;  // 1.3 s: the loudness has gated blocks to integrate
    struct Run {
        std::vector<float> out;
        std::vector<float> exported;
        float integrated = 0.0f;
        float short_term = 0.0f;
    };
    // Each run builds its own engine, so no loudness history, phase or monitor setting carries
    // over from the case before.
    auto run = [&](const Case& c) {
        Engine e;
        e.add_track(std::make_unique<StereoSine>(0.5f, 0.125f));
        auto buffer = std::make_shared<commands::CaptureBuffer>();
        buffer->samples.reserve(2 * frames * 20);
        e.send(cmd::SetListenMode{c.mode});
        e.send(cmd::SetMonitorPolarity{c.invert_l, 0});
        e.send(cmd::SetMonitorPolarity{c.invert_r, 1});
        e.send(cmd::SetMonitorDim{c.dim});
        e.send(cmd::SetMonitorMute{c.mute});
        e.send(cmd::Play{});
        Run r;
        for (int b = 0; b < buffers; ++b) {
            // After 40 pumps the song stands at frame 40 * 1024, exactly the window's start, so
            // the export takes buffers 40 to 49. It is applied, not queued, to be in place before
            // that pump. The device is silent during the capture, so the monitor comparison rests
            // on the buffers outside it.
            if (b == 40) e.apply(cmd::StartExportCapture{buffer, 40 * frames, 50 * frames});
            const auto out = e.backend.pump(frames);
            r.out.insert(r.out.end(), out.begin(), out.end());
        }
        // Has to come before the loudness is read, so that the values belong to the whole run and
        // can be compared exactly.
        e.bus->settle_meters();
        r.integrated = e.bus->meters->master.integrated.load();
        r.short_term = e.bus->meters->master.short_term.load();
        std::lock_guard lock(buffer->mutex);
        r.exported = buffer->samples;
        return r;
    };
    const Run plain = run(cases[0]);
    // These guards keep the comparisons below from passing on silence: two silent runs would agree
    // in loudness and export whatever the monitor did.
    ASSERT_GT(plain.integrated, -30.0f) << "the plain run measured the signal";
    ASSERT_FALSE(plain.exported.empty());
    float loudest = 0.0f;
    for (float v : plain.exported) loudest = std::max(loudest, std::fabs(v));
    ASSERT_GT(loudest, 0.1f) << "the export captured the signal";
    // Starts with plain stereo once more, against its own earlier run. The exact comparisons below
    // need two runs of the same mix to agree bit for bit, and this case shows it.
    for (const auto& c : cases) {
        const Run r = run(c);
        ASSERT_EQ(r.out.size(), plain.out.size());
        // Frames that differ are counted and reported once per case; a check on each of the 61,440
        // frames would flood the log.
        size_t wrong = 0;
        for (size_t i = 0; i + 1 < r.out.size(); i += 2) {
            const float l = plain.out[i], rr = plain.out[i + 1];
            wrong += std::fabs(r.out[i] - c.left(l, rr)) > 1e-6f || std::fabs(r.out[i + 1] - c.right(l, rr)) > 1e-6f;
        }
        EXPECT_EQ(wrong, 0u) << c.name << ": frames off the mode's output";
        EXPECT_EQ(r.integrated, plain.integrated) << c.name << ": the loudness follows the real mix";
        EXPECT_EQ(r.short_term, plain.short_term) << c.name;
        EXPECT_EQ(r.exported, plain.exported) << c.name << ": the export is the real mix";
    }
}

TEST(MixBusEngine, RecordingCommandsReachTheRecorder) {
    Engine e;
    e.add_track(0.0f);
    e.state().cells->sample_position.store(100000);
    e.apply(cmd::StartRecordingAtCycle{});
    e.backend.pump(256);
    EXPECT_TRUE(e.state().cells->record_pending.load());
    // The start is moved back to the cycle's beginning: 96,000 is four beats of 24,000 frames at
    // 120 BPM, the last such multiple before the position of 100,000.
    EXPECT_EQ(e.state().cells->record_start_position.load(), 96000u);
    std::vector<core::RecorderMessage> msgs;
    while (auto m = e.recorder_rx.try_recv()) msgs.push_back(std::move(*m));
    // Stops the test here if there are fewer messages, since entries 0 and 4 are read next. The
    // recorder gets its settings first and the start after them.
    ASSERT_GE(msgs.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<core::recorder::SetRecordsMidi>(msgs[0]));
    EXPECT_TRUE(std::holds_alternative<core::recorder::Start>(msgs[4]));

    auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
    // Changed after the recording began, so the 100 checked in the stop message proves that the
    // tempo is read when the stop is made.
    e.state().transport.bpm = 100.0f;
    e.apply(cmd::StopRecording{std::move(reply_tx)});
    EXPECT_FALSE(e.state().cells->record_pending.load());
    // The stop reaches the recorder with the reply, the session snapshot, the start and the tempo.
    std::optional<core::recorder::Stop> stop;
    // The message is moved out of the queue entry because it carries the reply sender, which the
    // test needs to answer with below.
    while (auto m = e.recorder_rx.try_recv())
        if (auto* s = std::get_if<core::recorder::Stop>(&*m)) stop = std::move(*s);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->start_sample, 96000u);
    EXPECT_EQ(stop->bpm, 100.0f);
    EXPECT_EQ(stop->clips.size(), e.state().project.tracks[0].clips.size());
    // The test answers in the recorder's place, with one take for track 0; the requester at the
    // other end must receive just that.
    ASSERT_TRUE(stop->reply.send(core::RecordedTakes{{0, model::ArrangementClip{}}}));
    auto takes = reply_rx.try_recv();
    ASSERT_TRUE(takes.has_value());
    EXPECT_EQ(takes->size(), 1u);

    // Without a recorder the reply goes with the message: the interface sees no take, never a hang.
    e.recorder_rx = {};
    auto [lost_tx, lost_rx] = rt::reply_channel<core::RecordedTakes>();
    e.apply(cmd::StopRecording{std::move(lost_tx)});
    // Starts as empty, the answer for a reply that may still come, so the check passes only if
    // try_recv itself reports that the sender is gone.
    rt::RecvError why = rt::RecvError::empty;
    lost_rx.try_recv(&why);
    EXPECT_EQ(why, rt::RecvError::disconnected);
}

TEST(MixBusEngine, ARecordingPassBecomesATakeThroughTheRecorderThread) {
    Engine e;
    e.add_track(0.25f);
    e.state().project.tracks[0].record_mode = model::RecordMode::Bounce;  // an audio take
    // The recorder thread takes over the receiving end, so from here on this test can no longer
    // read the messages itself.
    ASSERT_TRUE(recorder::spawn(std::move(e.recorder_rx), e.pool, 48000.0f).ok());
    auto readers = std::move(e.record_readers);
    // The rings' reading ends go to the recorder as the engine start hands them over.
    for (size_t t = 0; t < readers.audio.size(); ++t) {
        // The result converts to true when a message could not be queued, hence ASSERT_FALSE. The
        // index t ties each ring to its track.
        ASSERT_FALSE(e.recorder_tx.try_send(core::recorder::SetAudioConsumer{std::move(readers.audio[t]), t}));
        ASSERT_FALSE(e.recorder_tx.try_send(core::recorder::SetMidiConsumer{std::move(readers.events[t]), t}));
    }
    e.send(cmd::Play{});
    e.send(cmd::StartRecording{});
    for (int i = 0; i < 4; ++i) e.backend.pump(256);
    auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
    // Queued after the fourth pump and taken up by the fifth, before that buffer is recorded: the
    // take is 4 * 256 = 1,024 frames long, not 1,280.
    e.send(cmd::StopRecording{std::move(reply_tx)});
    e.backend.pump(256);
    // The take is made on another thread, so the test waits for the reply, with a limit that turns
    // a lost reply into a failure instead of a hang.
    auto takes = reply_rx.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(takes.has_value());
    ASSERT_EQ(takes->size(), 1u);
    const auto& [track, take] = takes->front();
    EXPECT_EQ(track, 0u);
    EXPECT_EQ(take.clip_type, model::ArrangementClipType::Audio);
    EXPECT_EQ(take.start_time.samples, 0u);
    EXPECT_EQ(take.length.samples, 4u * 256);
    // Loaded after the reply, when the take's asset is already in the pool. The snapshot is held
    // in a local because asset points into it.
    const auto pool = e.pool->load();
    const auto* asset = pool->find(take.source_id);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name, "[Recorded " + std::to_string(take.source_id) + "]");
    EXPECT_EQ(take.name, "Recorded_" + std::to_string(take.source_id));
    EXPECT_EQ(asset->frames, 4u * 256);
}

TEST(MixBusEngine, DeferredStopFiresWhenTheBlockCrossesTheQuantum) {
    Engine e;
    e.add_track(0.0f);
    auto& track = e.state().project.tracks[0];
    track.clips.push_back(model::Clip::make_default());
    track.clips[0].length = 1.0;  // one beat = 24,000 frames at 120 BPM
    // The one-beat clip is made the active one, so its length gives the boundary that the deferred
    // stop waits for.
    track.active_clip_index = 0;
    e.state().cells->sample_position.store(20000);
    e.apply(cmd::StartRecording{});
    // Empties the channel of the start's messages, so that stop_seen looks at what comes
    // afterwards.
    while (e.recorder_rx.try_recv()) {
    }
    auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
    e.apply(cmd::StopRecordingAtBoundary{std::move(reply_tx)});
    e.send(cmd::Play{});
    // Drains the whole channel on each call, so a later call reports just the messages sent since
    // the one before.
    auto stop_seen = [&] {
        bool seen = false;
        while (auto m = e.recorder_rx.try_recv()) seen = seen || std::holds_alternative<core::recorder::Stop>(*m);
        return seen;
    };
    // 20,000 + 3 x 1,024 stays inside the first beat; the fourth buffer ends past 24,000.
    for (int i = 0; i < 3; ++i) e.backend.pump(1024);
    // The position is now 23,072, short of the boundary. The next pump covers 23,072 to 24,096,
    // and the stop must fire in that buffer although 24,000 lies inside it, not at its edge.
    EXPECT_FALSE(stop_seen());
    EXPECT_TRUE(e.state().cells->record_pending.load());
    e.backend.pump(1024);
    EXPECT_TRUE(stop_seen());
    EXPECT_FALSE(e.state().cells->record_pending.load());
}

TEST(MixBusEngine, DeferredStopReplacesTheFirstAndCaptureStopsAlwaysReport) {
    Engine e;
    auto [tx1, rx1] = rt::reply_channel<core::RecordedTakes>();
    auto [tx2, rx2] = rt::reply_channel<core::RecordedTakes>();
    e.apply(cmd::StopRecordingAtBoundary{std::move(tx1)});
    e.apply(cmd::StopRecordingAtBoundary{std::move(tx2)});
    // Nothing is being captured, yet the stop must still set capture_done, or an exporter waiting
    // for that flag would wait for good.
    e.apply(cmd::StopExportCapture{});  // without a start
    e.backend.pump(64);
    rt::RecvError why = rt::RecvError::empty;
    rx1.try_recv(&why);
    // The first request's reply sender was dropped when the second replaced it, so its requester
    // learns that no takes will come.
    EXPECT_EQ(why, rt::RecvError::disconnected);
    // With the transport stopped no boundary comes: the second requester's stop goes at once.
    int stops = 0;
    while (auto m = e.recorder_rx.try_recv())
        if (auto* stop = std::get_if<core::recorder::Stop>(&*m)) {
            ++stops;
            EXPECT_TRUE(stop->reply.send({}));
        }
    // Exactly one stop, and it carries the second requester's reply: the answer sent above, an
    // empty list of takes, arrives at rx2.
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(rx2.try_recv().has_value());
    EXPECT_TRUE(e.state().cells->capture_done.load());

    auto buffer = std::make_shared<commands::CaptureBuffer>();
    e.apply(cmd::StartTrackCapture{buffer, 3, 5000});
    e.backend.pump(64);
    EXPECT_EQ(e.state().capture_b.buffer, buffer);
    EXPECT_EQ(e.bus->track_capture_index, 3u);
    e.apply(cmd::StopTrackCapture{});
    e.backend.pump(64);
    // The engine held a reference while capturing. A count of 1 leaves the test's own, so the stop
    // has released the buffer completely.
    EXPECT_EQ(buffer.use_count(), 1);
}

// The record source is the track's signal only while the transport plays: a buffer recorded
// with the transport stopped hands the recorder silence, not the last playing buffer's copy.
TEST(MixBusEngine, TheRecordSourceFallsSilentWhenTheTransportStopsDuringARecording) {
    Engine e;
    e.add_track(0.25f);
    // No recorder thread runs in this test; it takes the track's ring itself and reads exactly
    // what the audio thread pushed.
    auto ring = std::move(e.record_readers.audio[0]);
    e.send(cmd::Play{});
    e.send(cmd::StartRecording{});
    for (int i = 0; i < 2; ++i) e.backend.pump(256);
    ASSERT_TRUE(e.state().cells->record_pending.load());
    // Clears the flag directly instead of sending a command, so the transport stops while the
    // recording stays on.
    e.state().cells->playing.store(false);
    for (int i = 0; i < 2; ++i) e.backend.pump(256);
    std::vector<float> got;
    float v = 0.0f;
    while (ring.try_pop(v)) got.push_back(v);
    // All four buffers of 512 values arrive: the stopped ones are recorded too, as silence, so the
    // take keeps its length.
    ASSERT_EQ(got.size(), 4u * 512);
    // The first 1,024 values are the instrument's 0.25 unchanged, not the 0.177 that a centred pan
    // would leave, so the record source is taken ahead of the pan.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], i < 2 * 512 ? 0.25f : 0.0f) << "value " << i;
}

}  // namespace
}  // namespace plix::mixbus
