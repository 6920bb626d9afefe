// The VST3 instrument node on the test bundle: the events and changes a buffer becomes, the
// context, rendered audio, long buffers, output buses, parameters, state and teardown.
#include "base/log.hpp"
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/vst3_node.hpp"
#include "vst3_fixture.hpp"

#include <bit>
#include <cstring>

using namespace plix;
using namespace plix::vst3;
namespace vt = vst3_test;

namespace {

// The record the test bundle writes into and the transport snapshot outlive a single test, so both
// are reset here. Of the snapshot just the playing flag is reset: a test that stores a tempo or a
// time signature has to put it back itself.
struct Vst3Node_ : ::testing::Test {
    void SetUp() override {
        vt::reset_record();
        core::transport_snapshot().playing.store(0);
    }
    void TearDown() override { vt::reset_record(); }
};
using Vst3NodeTest = Vst3Node_;

// A failed load is noted with a non-fatal EXPECT and comes back as null, so each caller asserts
// the pointer before using it. The streamed message is evaluated on failure alone, so error() is
// not asked of a good result.
std::unique_ptr<Vst3Node> load(const std::string& location, double rate = 48000.0) {
    auto inst = load_instance(location, rate);
    EXPECT_TRUE(inst.ok()) << inst.error();
    return inst.ok() ? Vst3Node::adopt(std::move(inst.value()), false) : nullptr;
}

// The tests use velocity 0 for a note-off. The last field takes the raw bits of a float, which is
// why 0.0f goes through bit_cast.
core::BlockEvent note(uint8_t key, uint8_t velocity, uint32_t offset, uint8_t channel = 0) {
    return core::BlockEvent{key, velocity, channel, offset, std::bit_cast<uint32_t>(0.0f)};
}

// The third field packs two things: the frame offset in the low 32 bits and the normalized flag in
// bit 32. Offset 5 with a normalized value becomes 0x100000005.
core::ParamChange change(uint32_t id, double value, uint32_t offset, bool normalized) {
    return core::ParamChange{id, value, (uint64_t{normalized} << 32) | offset};
}

// The buffer is interleaved stereo, so 64 frames are 128 floats, left at even indices and right at
// odd ones.
std::vector<float> render(Vst3Node& node, size_t frames, std::vector<core::BlockEvent> events = {},
                          std::vector<core::ParamChange> changes = {}) {
    std::vector<float> buffer(2 * frames, 0.0f);
    node.render(buffer, events, changes);
    return buffer;
}

// Frequency from the interpolated upward zero crossings of the left channel.
double frequency(const std::vector<float>& x, double rate) {
    // A negative time marks that no crossing has been found yet; found times are zero or later.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 2; i + 1 < x.size(); i += 2) {
        const float a = x[i - 2], b = x[i];
        // With a strictly below zero and b at or above it, a sample of exactly 0 is counted once,
        // and a - b cannot be 0 in the division below.
        if (a < 0.0f && b >= 0.0f) {
            // A straight line between the two samples places the crossing: a = -0.25 and b = 0.75
            // give -0.25 / -1.0 = 0.25 of a frame after the earlier sample.
            const double t = double(i / 2 - 1) + a / double(a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods. With fewer than two there is no period to measure, and
    // the answer is 0 instead of a division by zero.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// The node's saved state, once the thread that saves it has answered; false if it never does.
bool eventually_saved(Vst3Node& node, std::vector<uint8_t>& out) {
    // A save that is not ready is simply retried, and out is written on success alone, so it keeps
    // its old content if the wait runs out.
    return vt::eventually([&] {
        auto s = node.save_state();
        if (s.ok()) out = s.value();
        return s.ok();
    });
}

}  // namespace

TEST_F(Vst3NodeTest, NoteSixtyNineSoundsAtFourHundredForty) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    auto out = render(*node, 48000, {note(69, 127, 0)});
    // The tolerance is a thousandth of the pitch. The level below is that of a sine with amplitude
    // 0.5, whose RMS is about 0.354.
    EXPECT_NEAR(frequency(out, 48000.0), 440.0, 0.44);
    EXPECT_NEAR(vt::rms(out, 0), 0.5 / std::sqrt(2.0), 0.01) << "velocity 127 arrives as 1.0";
}

TEST_F(Vst3NodeTest, NotesArriveInOrderUpToTheRoomAndOffsAsNoteOffsWithoutId) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    std::vector<core::BlockEvent> many;
    // Keys wrap at 128 to stay in the MIDI range, while the offsets keep counting, so the offsets
    // show which events were kept: the first 128 of the 200, in order.
    for (uint32_t i = 0; i < 200; ++i) many.push_back(note(static_cast<uint8_t>(i % 128), 100, i));
    render(*node, 512, many);
    // This is a reference to the shared record, so the checks after the next render read that
    // render's values without fetching it again.
    const auto& rec = vt::record();
    ASSERT_EQ(rec.event_n, 128);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(rec.events[i].offset, i);

    // The same key twice on channel 2: the velocity 0 event has to reach the plug-in as a note-off
    // at its own offset, 9.
    render(*node, 64, {note(60, 127, 3, 2), note(60, 0, 9, 2)});
    ASSERT_EQ(rec.event_n, 2);
    EXPECT_EQ(rec.events[0].type, kNoteOnEvent);
    EXPECT_EQ(rec.events[0].velocity, 1.0f);
    EXPECT_EQ(rec.events[0].channel, 2);
    EXPECT_EQ(rec.events[0].note_id, -1);
    EXPECT_EQ(rec.events[1].type, kNoteOffEvent);
    EXPECT_EQ(rec.events[1].offset, 9);
    EXPECT_EQ(rec.events[1].velocity, 0.0f);
    EXPECT_EQ(rec.events[1].note_id, -1);
}

TEST_F(Vst3NodeTest, ChangesFormOneQueuePerIdInFirstArrivalOrder) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    // Id 7 arrives first and again last, with id 3 between. Its two points share queue 0, which
    // ends on 0.3, and id 3 gets queue 1.
    render(*node, 64, {}, {change(7, 0.1, 0, true), change(3, 0.2, 5, true), change(7, 0.3, 9, true)});
    const auto& rec = vt::record();
    ASSERT_EQ(rec.queue_n, 2);
    EXPECT_EQ(rec.queue_ids[0], 7u);
    EXPECT_EQ(rec.queue_points[0], 2);
    EXPECT_EQ(rec.queue_last[0], 0.3);
    EXPECT_EQ(rec.queue_ids[1], 3u);
    // A plain value goes through the controller's conversion (the mode list spans 0..3).
    render(*node, 64, {}, {change(1, 1.5, 0, false)});
    ASSERT_EQ(rec.queue_n, 1);
    EXPECT_EQ(rec.queue_last[0], 0.5);
    render(*node, 64);
    EXPECT_EQ(rec.queue_n, 0) << "the lists are emptied for every buffer";
}

TEST_F(Vst3NodeTest, TheContextCountsTimeAndSaysPlayingOnlyWhileTheTransportPlays) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    auto& snapshot = core::transport_snapshot();
    snapshot.tempo.store(90.0);
    // The numerator sits in the high 16 bits and the denominator in the low 16, so this stores
    // 3/4.
    snapshot.time_signature.store((3u << 16) | 4u);
    render(*node, 8000);
    const auto& rec = vt::record();
    EXPECT_EQ(rec.context_state, 0x2E00u) << "stopped: no kPlaying";
    // The context carries the position at which the buffer starts. The first buffer reports 0 and
    // the next one 8000, so the count moves on even though the transport was stopped.
    EXPECT_EQ(rec.project_time_samples, 0);
    EXPECT_EQ(rec.tempo, 90.0);
    EXPECT_EQ(rec.time_sig_numerator, 3);
    EXPECT_EQ(rec.time_sig_denominator, 4);
    snapshot.playing.store(1);
    render(*node, 8000);
    // Compared with the stopped state just bit 1, kPlaying, is added.
    EXPECT_EQ(rec.context_state, 0x2E02u);
    EXPECT_EQ(rec.project_time_samples, 8000);
    // Two buffers of 8000 frames have run already; four more make 48,000, so the short buffer
    // after them starts exactly at one second.
    for (int i = 0; i < 4; ++i) render(*node, 8000);
    render(*node, 16);
    EXPECT_EQ(rec.system_time, 1'000'000'000) << "48,000 frames at 48 kHz";
    // The snapshot is shared between tests and SetUp does not restore the tempo or the signature,
    // so they go back to 120 and 4/4 here.
    snapshot.playing.store(0);
    snapshot.tempo.store(120.0);
    snapshot.time_signature.store(0x00040004);

    // The last two pairs have a rate of 0: a position above zero saturates at the largest int64,
    // and position 0 stays 0.
    const std::pair<int64_t, double> times[] = {{48000, 48000.0}, {0, 48000.0}, {1, 0.0}, {0, 0.0}};
    const int64_t wanted[] = {1'000'000'000, 0, std::numeric_limits<int64_t>::max(), 0};
    for (size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(system_time_ns(times[i].first, times[i].second), wanted[i]);
}

TEST_F(Vst3NodeTest, ALongBufferIsProcessedInBlocksAndEqualsShorterBuffersSampleForSample) {
    auto whole = load(vt::synth());
    auto parts = load(vt::synth());
    ASSERT_TRUE(whole && parts);
    const std::vector<core::BlockEvent> events = {note(69, 100, 0), note(69, 0, 8500), note(72, 90, 8600)};
    auto a = render(*whole, 9000, events);
    EXPECT_EQ(vt::record().too_long_blocks, 0);
    auto b1 = render(*parts, 4500, {note(69, 100, 0)});
    // The second half starts at frame 4500, so offsets 8500 and 8600 of the whole buffer become
    // 4000 and 4100 here.
    auto b2 = render(*parts, 4500, {note(69, 0, 4000), note(72, 90, 4100)});
    b1.insert(b1.end(), b2.begin(), b2.end());
    ASSERT_EQ(a.size(), b1.size());
    EXPECT_EQ(a, b1);
    // Two silent buffers would also compare equal, so the level is checked as well.
    EXPECT_GT(vt::rms(a, 0), 0.1);

    // One float is half a stereo frame. The 0.5 in it shows whether the node wrote to the buffer.
    std::vector<float> tiny(1, 0.5f);
    const int calls = vt::record().process_calls;
    whole->render(tiny, {}, {});
    EXPECT_EQ(vt::record().process_calls, calls) << "less than one frame is left alone";
    EXPECT_EQ(tiny[0], 0.5f);
}

TEST_F(Vst3NodeTest, TwentyOutputBusesAreCappedAtSixteenAndTheRestStaySilent) {
    // The bus count is set between the reset in SetUp and the load, so it is in the record when
    // the plug-in is created.
    vt::record().output_buses = 20;
    auto node = load(vt::multi());
    ASSERT_TRUE(node);
    render(*node, 64);
    EXPECT_EQ(vt::record().num_outputs, 16);
    EXPECT_EQ(node->aux_output_count(), 19u);
    std::vector<float> aux(128, 1.0f);
    for (size_t i = 0; i < 19; ++i) {
        ASSERT_EQ(node->copy_aux_output(i, aux, 64), 128u);
        // Bus 0 is the main output, so auxiliary i is bus i + 1, and i = 14 is the last of the
        // sixteen processed. From 15 on zeros must be written over what the previous copy left in
        // aux.
        const float want = i < 15 ? 0.1f * float(i + 1) : 0.0f;
        EXPECT_NEAR(aux[0], want, 1e-6) << i;
        EXPECT_NEAR(aux[1], -want, 1e-6) << i;
    }
    // An index past the last auxiliary bus copies nothing and returns 0.
    EXPECT_EQ(node->copy_aux_output(19, aux, 64), 0u);
}

TEST_F(Vst3NodeTest, TheParameterListCarriesFlagsFullTitlesAndReplacedSurrogates) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    const auto params = node->parameters();
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].flags, 0u);
    EXPECT_EQ(params[1].flags, 3u) << "a read-only list";
    EXPECT_EQ(params[1].max, 3.0);
    EXPECT_EQ(params[2].name.size(), 128u);
    // The three bytes are U+FFFD in UTF-8, standing where the title held a surrogate without its
    // partner.
    EXPECT_EQ(params[3].name, "x\xEF\xBF\xBDy");

    EXPECT_EQ(node->get_param(99), 0.0f);
    node->set_param(0, 0.25f);
    EXPECT_EQ(node->get_param(0), 0.25f);
    // A value set by the host does not count as a touch; an edit performed by the plug-in does.
    EXPECT_FALSE(node->last_touched_param().has_value());
    ASSERT_EQ(vt::perform_edit(1, 0.5), kResultOk);
    auto touched = node->last_touched_param();
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->first, 1u);
    EXPECT_EQ(touched->second, 1.5f) << "plain, through the controller";
}

TEST_F(Vst3NodeTest, StateRoundTripsByteForByteAndReachesTheSplitController) {
    auto node = load(vt::split());
    ASSERT_TRUE(node);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(eventually_saved(*node, saved));
    ASSERT_EQ(saved.size(), 48u);
    // Clears the calls counted so far, so that the waits below can be satisfied by this load_state
    // alone. The access is atomic because the counter is also written from another thread.
    __atomic_store_n(&vt::record().component_state_n, 0, __ATOMIC_RELEASE);
    ASSERT_TRUE(node->load_state(saved).ok());
    ASSERT_TRUE(vt::eventually([&] { return !node->state_pending(); }));
    EXPECT_GT(vt::seen(vt::record().component_state_n), 0) << "no longer pending: the plug-in has the state";
    ASSERT_TRUE(vt::eventually([] { return vt::seen(vt::record().component_state_n) > 0; }));
    EXPECT_EQ(std::vector<uint8_t>(vt::record().component_state_seen, vt::record().component_state_seen + 48), saved);
    std::vector<uint8_t> again;
    ASSERT_TRUE(eventually_saved(*node, again));
    EXPECT_EQ(again, saved);
}

// Two loads in a row with no buffer between them (an arrangement track is not run while the
// transport stands still): the cache ends with the values of the state the plug-in holds.
TEST_F(Vst3NodeTest, AfterTwoLoadsWithNoBufferBetweenTheCacheHoldsTheSecondStatesValues) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(eventually_saved(*node, saved));
    ASSERT_EQ(saved.size(), 48u);
    auto with_gain = [&](double normalized) {  // parameter 0's value follows the magic, kind and counter
        // Works on a copy, so both states differ from the saved one in the gain alone.
        auto bytes = saved;
        std::memcpy(bytes.data() + 16, &normalized, sizeof normalized);
        return bytes;
    };
    for (double normalized : {0.25, 0.75}) {
        ASSERT_TRUE(node->load_state(with_gain(normalized)).ok());
        ASSERT_TRUE(vt::eventually([&] { return !node->state_pending(); }));
    }
    EXPECT_TRUE(vt::eventually([&] {
        (void)render(*node, 64);
        return node->get_param(0) == 0.75f;
    })) << "the cache holds " << node->get_param(0) << ", the first state's value";
}

// A plug-in that changes its latency (a look-ahead switched on) is compensated by what it says now.
TEST_F(Vst3NodeTest, TheLatencyIsWhatTheProcessorReportsWhenAsked) {
    auto node = load(vt::gain());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->latency_samples(), 32u);
    __atomic_store_n(&vt::record().extra_latency, 96, __ATOMIC_RELEASE);
    EXPECT_EQ(node->latency_samples(), 128u);
    // A plug-in the breaker gave up is not called any more: its last answer stands.
    node->instance().breaker->tripped.store(true);
    // Counted after the trip, so an equal count later shows that the last question did not reach
    // the plug-in.
    const int calls = vt::seen(vt::record().latency_calls);
    __atomic_store_n(&vt::record().extra_latency, 0, __ATOMIC_RELEASE);
    EXPECT_EQ(node->latency_samples(), 128u);
    EXPECT_EQ(vt::seen(vt::record().latency_calls), calls);
    node->instance().breaker->tripped.store(false);
}

TEST_F(Vst3NodeTest, AFailedSaveIsReportedAndTheLastGoodBytesAreKept) {
    auto node = load(vt::gain());
    ASSERT_TRUE(node);
    // The failure is switched on after the load, whose save therefore succeeded and left bytes to
    // fall back on.
    vt::record().state_save_fails = 1;
    // Calls the save directly, past the node, because the node hides the error by answering with
    // the kept bytes.
    auto direct = save_component_state(const_cast<IComponent*>(node->instance().component.get()));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), "IComponent::getState failed (result: 1)");
    // The node answers from the last good save, made at load.
    std::vector<uint8_t> kept;
    // Asked repeatedly, so that a failed save which discards the kept bytes would show on a later
    // round.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(eventually_saved(*node, kept));
        EXPECT_EQ(kept.size(), 48u);
    }
}

TEST_F(Vst3NodeTest, ATrippedBreakerSilencesTheWholeBuffer) {
    auto node = load(vt::synth());
    ASSERT_TRUE(node);
    render(*node, 64, {note(69, 127, 0)});
    node->instance().breaker->tripped.store(true);
    const int calls = vt::record().process_calls;
    (void)render(*node, 300);
    // Filled with 0.7 so that a buffer merely left alone would fail: the node has to write the
    // zeros itself.
    std::vector<float> in(600, 0.7f);
    node->render(in, {}, {});
    EXPECT_EQ(in, std::vector<float>(600, 0.0f));
    EXPECT_EQ(vt::record().process_calls, calls);
    node->instance().breaker->tripped.store(false);
}

// Where play starts the node is restarted: a note the last play left sounding falls silent, and
// the next note starts as it starts in a newly loaded instance (the export's), whatever phase
// the oscillator was at.
TEST_F(Vst3NodeTest, ARestartTakesTheSoundBackToWhereANewInstanceStarts) {
    auto played = load(vt::synth());
    auto fresh = load(vt::synth());
    ASSERT_TRUE(played && fresh);
    // 1037 frames are about nine and a half periods of 440 Hz, so the oscillator is stopped well
    // away from its starting phase.
    ASSERT_GT(vt::rms(render(*played, 1037, {note(69, 127, 0)}), 0), 0.1) << "the note sounds";
    played->restart();
    EXPECT_EQ(render(*played, 256), std::vector<float>(512, 0.0f)) << "the held note is let go";
    const auto again = render(*played, 2048, {note(64, 100, 17)});
    EXPECT_GT(vt::rms(again, 0), 0.1);
    (void)render(*fresh, 256);
    EXPECT_EQ(again, render(*fresh, 2048, {note(64, 100, 17)}));
}

TEST_F(Vst3NodeTest, DroppingTheNodeEndsWithModuleExitAfterEveryRelease) {
    auto node = load(vt::split());
    ASSERT_TRUE(node);
    render(*node, 64);
    node.reset();
    // The record belongs to the test bundle's helpers and not to the node, so it can still be read
    // after the node is gone.
    const auto& rec = vt::record();
    ASSERT_GT(rec.call_n, 0);
    EXPECT_EQ(rec.calls[rec.call_n - 1], PV_MODULE_EXIT);
    EXPECT_EQ(rec.live_objects, 0);
}

TEST_F(Vst3NodeTest, TheInstrumentFactoryMakesTheNodeOfABundleOrOfItsModuleFile) {
    for (const std::string& path : {vt::synth(), vt::module}) {
        SCOPED_TRACE(path);
        auto made = nodes::create_plugin_node(path, nodes::PluginHostMode::InProcess, 48000.0);
        ASSERT_TRUE(made.ok()) << made.error();
        std::vector<float> buffer(2 * 4800, 0.0f);
        std::vector<core::BlockEvent> events = {note(69, 127, 0)};
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.events = events;
        made.value()->process(a);
        EXPECT_GT(vt::rms(buffer, 0), 0.3);
    }
}

TEST_F(Vst3NodeTest, WithoutAControllerNothingIsConvertedListedOrOpened) {
    // Set before the load, which must succeed all the same: a missing controller is no reason to
    // refuse the instrument.
    vt::record().controller_create_fails = 1;
    auto node = load(vt::split());
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->parameters().empty());
    // 42 lies outside 0..1, so any conversion or clamping to the normalized range would show.
    render(*node, 64, {}, {change(5, 42.0, 0, false)});
    ASSERT_EQ(vt::record().queue_n, 1);
    EXPECT_EQ(vt::record().queue_last[0], 42.0) << "a plain value passes unchanged";
    // The capture has to exist before open_editor is called, or the message would be missed.
    log::Capture cap;
    node->open_editor();
    EXPECT_TRUE(cap.contains(fmt::format("[VST3] Cannot open editor: no controller (host_key=0x{:x})", node->host_key())));
    node->sync_param_to_editor(5, 1.0f);  // nothing to call
}
