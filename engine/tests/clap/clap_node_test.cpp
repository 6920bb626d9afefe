// The in-process CLAP instrument node on the project's test plug-ins: loading, the events a
// buffer becomes, rendered audio, long buffers, the crash breaker and state.
#include "base/log.hpp"
#include "clap_fixture.hpp"
#include "plugin_hosting/clap_events.hpp"
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plugin_hosting/clap_node.hpp"

#include <fftw3.h>

#include <bit>
#include <dlfcn.h>
#include <thread>

using namespace plix;
using namespace plix::plugin_hosting;
namespace ct = clap_test;

namespace {

// The entry's init is a plain function pointer and can't carry captures, so the fake keeps its
// count and its answer in globals. The test sets both before use.
int fake_inits = 0;
bool fake_init_ok = true;
bool fake_init(const char*) {
    ++fake_inits;
    return fake_init_ok;
}

// A failed load is recorded as a test failure and gives a null pointer, so a caller that must stop
// there has to assert on the result.
nodes::InstrumentNodePtr load(const char* id, double rate = 48000.0) {
    auto node = instantiate_in_process(ct::plugin_path(id), rate);
    EXPECT_TRUE(node.ok()) << node.error();
    return node.ok() ? std::move(node.value()) : nullptr;
}

// The input of one render call. Lists left empty mean no events of that kind, so Block{} renders a
// buffer in which earlier notes simply go on.
struct Block {
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::CcEvent> controllers;

    std::vector<float> render(nodes::InstrumentNode& node, size_t frames) const {
        // The buffer is interleaved stereo, two floats per frame, and starts silent. The node
        // writes through the arguments into this vector, which is then returned.
        std::vector<float> buffer(2 * frames, 0.0f);
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.events = events;
        a.param_changes = params;
        a.expressions = expressions;
        a.controllers = controllers;
        node.process(a);
        return buffer;
    }
};

// The pitch travels as the bit pattern of a float in an integer field, so 0.0f becomes 0. A
// velocity of 0 makes the event a note-off.
core::BlockEvent note(uint8_t key, uint8_t velocity, uint32_t offset, float pitch = 0.0f) {
    return core::BlockEvent{key, velocity, 0, offset, std::bit_cast<uint32_t>(pitch)};
}

// Finds the strongest frequency of the left channel from a windowed transform of 65536 frames; the
// caller must supply at least that many. At 48000 Hz the bins are about 0.73 Hz apart, so 440 Hz
// falls near bin 600.75, and the fraction comes from a parabola through the peak and its
// neighbours.
double peak_frequency(const std::vector<float>& interleaved, double rate) {
    const int n = 1 << 16;
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i) in[i] = interleaved[2 * i] * float(0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    std::vector<fftwf_complex> out(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    // The tiny addend keeps the logarithm finite for a bin of exactly zero.
    auto mag = [&](int k) { return std::log(std::hypot(out[k][0], out[k][1]) + 1e-20); };
    // Starting at 1 leaves out the constant part. Ending below n / 2 keeps both neighbours of the
    // peak inside the n / 2 + 1 bins.
    int best = 1;
    for (int k = 1; k < n / 2; ++k)
        if (mag(k) > mag(best)) best = k;
    const double a = mag(best - 1), b = mag(best), c = mag(best + 1);
    // The parabola's vertex relative to the best bin. With a = 1, b = 3 and c = 2 the shift is 0.5
    // * -1 / -3, about 0.17 of a bin towards the louder neighbour; equal neighbours give 0.
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + shift) * rate / n;
}

}  // namespace

TEST(ClapNode, ASelectorChoosesItsPluginAndOneThatNamesNoneFails) {
    // A path without a selector loads the synth, while an empty id after "::" is still looked up
    // and fails. The last two cases find their id but fail later, in init and in creation.
    const struct {
        std::string spec;
        std::string id_or_error;
    } cases[] = {
        {ct::library, "plix.test.synth"},
        {ct::plugin_path("plix.test.gain"), "plix.test.gain"},
        {ct::plugin_path("plix.test.none"), "plug-in id 'plix.test.none' not found in '" + ct::library + "'"},
        {ct::plugin_path(""), "plug-in id '' not found in '" + ct::library + "'"},
        {ct::plugin_path("plix.test.init-fails"), "plugin.init failed"},
        {ct::plugin_path("plix.test.null"), "create_plugin returned null"},
    };
    for (const auto& c : cases) {
        auto node = instantiate_in_process(c.spec, 48000.0);
        if (node.ok())
            EXPECT_EQ(static_cast<ClapNode&>(*node.value()).instance().clap_id, c.id_or_error) << c.spec;
        else
            EXPECT_EQ(node.error(), c.id_or_error) << c.spec;
        // Assigning an error destroys a node that did load, so the same check of the entry count
        // serves both outcomes.
        node = fail("dropped");
        EXPECT_EQ(entry_refcount(ct::library), 0u) << "a failed load gives its entry back: " << c.spec;
    }
    EXPECT_EQ(ct::record().calls_after_destroy, 0);
}

TEST(ClapNode, OneEntryInitPerLibraryAndAFailedInitIsTriedAgain) {
    auto& rec = ct::record();
    rec.entry_init_fails = 1;
    auto failed = instantiate_in_process(ct::plugin_path("plix.test.synth"), 48000.0);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "entry.init failed on GUI thread: entry.init failed");
    // An insert effect's load gives the entry's own text.
    auto failed_fx = ClapFx::load(ct::plugin_path("plix.test.gain"), 48000.0);
    ASSERT_FALSE(failed_fx.ok());
    EXPECT_EQ(failed_fx.error(), "entry.init failed");
    rec.entry_init_fails = 0;
    // The baselines are taken after the two failed loads, so the counts below concern only the
    // loads that succeed.
    const int inits = rec.entry_init_calls, deinits = rec.entry_deinit_calls;
    auto a = load("plix.test.synth");
    EXPECT_EQ(rec.entry_init_calls, inits + 1) << "init again after the failed one";
    auto b = load("plix.test.gain");
    EXPECT_EQ(rec.entry_init_calls, inits + 1);
    EXPECT_EQ(entry_refcount(ct::library), 2u);
    // The first of two users leaves without a deinit; only the last one to go brings it.
    a.reset();
    EXPECT_EQ(entry_refcount(ct::library), 1u);
    EXPECT_EQ(rec.entry_deinit_calls, deinits);
    b.reset();
    EXPECT_EQ(entry_refcount(ct::library), 0u);
    EXPECT_EQ(rec.entry_deinit_calls, deinits + 1);
}

// The registry's count of one library's users: init for the first only, tried again after a
// failure, and an entry without init refused.
TEST(ClapNode, TheLibraryEntryRegistryCallsInitForTheFirstUserOnly) {
    // The path is just a key for the registry: the entry is passed in directly and no such library
    // is opened.
    const std::string path = "/test/registry-only.clap";
    clap::clap_plugin_entry entry{};
    entry.init = fake_init;
    fake_inits = 0;
    fake_init_ok = false;
    auto st = acquire_library_entry(path, &entry, path.c_str());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "entry.init failed");
    // A failed init must not count as a user, or the next acquire would skip init and hand out an
    // entry that was never initialised.
    EXPECT_EQ(entry_refcount(path), 0u);
    fake_init_ok = true;
    ASSERT_TRUE(acquire_library_entry(path, &entry, path.c_str()).ok());
    ASSERT_TRUE(acquire_library_entry(path, &entry, path.c_str()).ok());
    EXPECT_EQ(fake_inits, 2) << "the failed one, then the first user's";
    EXPECT_EQ(entry_refcount(path), 2u);
    clap::clap_plugin_entry bare{};
    auto none = acquire_library_entry("/test/no-init.clap", &bare, "/test/no-init.clap");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "entry.init not defined");
    // A null name gives a handle to the running program, which serves as a real handle for the
    // releases. Two of them match the two successful acquires, and the last meets a null deinit
    // because only init was set.
    void* self = dlopen(nullptr, RTLD_NOW);
    release_entry(path, self);
    release_entry(path, self);
    EXPECT_EQ(entry_refcount(path), 0u);
    release_entry("/test/no-init.clap", self);
    dlclose(self);
}

TEST(ClapNode, PortsDefaultToStereoAndAMonoFirstPortFeedsBothSides) {
    // The capture must exist before the load, which is when the port line is logged.
    log::Capture cap;
    auto synth = load("plix.test.synth");
    bool default_line = false;
    for (const auto& l : cap.lines())
        default_line |= l.message.find("Audio ports: 1 in (2 ch), 1 out (2 ch)") != std::string::npos;
    EXPECT_TRUE(default_line);
    EXPECT_EQ(synth->aux_output_count(), 0u);

    auto ports = load("plix.test.ports");
    // The buffer is interleaved, so out[0] and out[1] are the left and right of the first frame.
    // Both get the mono port's 0.1, while the following stereo port with 0.2 and 0.3 becomes
    // auxiliary output 0.
    auto out = Block{}.render(*ports, 64);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[1], 0.1f) << "the right side comes from the mono port, not the next port";
    ASSERT_EQ(ports->aux_output_count(), 1u);
    std::vector<float> aux(128, 0.0f);
    // The return value counts samples, not frames: 64 frames of two channels make 128. An index
    // past the last auxiliary output gives 0.
    EXPECT_EQ(ports->copy_aux_output(0, aux, 64), 128u);
    EXPECT_FLOAT_EQ(aux[0], 0.2f);
    EXPECT_FLOAT_EQ(aux[1], 0.3f);
    EXPECT_EQ(ports->copy_aux_output(1, aux, 64), 0u);
}

TEST(ClapNode, EventsArriveConvertedClampedAndInTimeOrder) {
    auto& rec = ct::record();
    auto node = load("plix.test.synth");
    Block b;
    // The notes probe the conversions: velocity 0 becomes a note-off, a pitch of 0.001 is too
    // small to send an expression while 0.002 sends one, and offset 900 lies past the 256-frame
    // buffer and is moved to its last frame, 255.
    b.events = {note(60, 127, 10), note(61, 64, 10), note(62, 0, 20), note(63, 100, 30, 0.001f),
                note(64, 100, 40, 0.002f), note(65, 100, 900)};
    // The low bits of the third field are the time, and bit 32 marks a normalized value. Parameter
    // 1 thus gets 20 + 0.5 * 19980 = 10010 at time 10. The synth has no parameter 9, hence no
    // range to scale by, and 0.5 passes unchanged. Parameter 0 lacks the bit and keeps its 0.75.
    b.params = {{1, 0.5, (uint64_t{1} << 32) | 10}, {9, 0.5, (uint64_t{1} << 32) | 50}, {0, 0.75, 5}};
    // Controller and value are cut to seven bits: 200 becomes 72 (0x48) and 130 becomes 2.
    b.controllers = {{200, 130, 60}};
    rec.event_n = 0;
    core::transport_snapshot().playing.store(0);
    (void)b.render(*node, 256);
    EXPECT_EQ(rec.transport_flags, 11u);
    EXPECT_EQ(rec.transport_tsig_num, 4);
    EXPECT_EQ(rec.transport_tsig_denom, 4);

    struct Expect {
        uint16_t type;
        uint32_t time;
        int key;
        uint32_t id;
        double value;
    };
    // Sorted by time, although the input lists aren't. At equal times the order is fixed too:
    // notes come before the parameter change at 10, and the note-on comes before its own pitch
    // expression at 40.
    const Expect expected[] = {
        {clap::EVENT_PARAM_VALUE, 5, -1, 0, 0.75},
        {clap::EVENT_NOTE_ON, 10, 60, 0, 1.0},
        {clap::EVENT_NOTE_ON, 10, 61, 0, 64.0 / 127.0},
        {clap::EVENT_PARAM_VALUE, 10, -1, 1, 10010.0},
        {clap::EVENT_NOTE_OFF, 20, 62, 0, 0.0},
        {clap::EVENT_NOTE_ON, 30, 63, 0, 100.0 / 127.0},
        {clap::EVENT_NOTE_ON, 40, 64, 0, 100.0 / 127.0},
        {clap::EVENT_NOTE_EXPRESSION, 40, 64, 2, 0.002f},
        {clap::EVENT_PARAM_VALUE, 50, -1, 9, 0.5},
        {clap::EVENT_MIDI, 60, 0, 0, 0.0},
        {clap::EVENT_NOTE_ON, 255, 65, 0, 100.0 / 127.0},
    };
    ASSERT_EQ(rec.event_n, int(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& got = rec.events[i];
        const auto& want = expected[i];
        EXPECT_EQ(got.type, want.type) << i;
        EXPECT_EQ(got.time, want.time) << i;
        // A MIDI event has no key field to compare; its three bytes are checked after the loop,
        // where index 9 is its row in the table.
        if (want.type != clap::EVENT_MIDI) {
            EXPECT_EQ(got.key, want.key) << i;
        }
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_NEAR(got.value, want.value, 1e-9) << i;
    }
    EXPECT_EQ(rec.events[9].midi[0], 0xB0);
    EXPECT_EQ(rec.events[9].midi[1], 0x48);
    EXPECT_EQ(rec.events[9].midi[2], 0x02);

    // Playing adds 16 to the transport flags, 11 + 16 = 27. The snapshot is shared by the process,
    // so it is set back to stopped afterwards for the tests that follow.
    core::transport_snapshot().playing.store(1);
    (void)Block{}.render(*node, 16);
    EXPECT_EQ(rec.transport_flags, 27u);
    core::transport_snapshot().playing.store(0);
}

TEST(ClapNode, ConversionsOfControllersAndTransport) {
    // The channel keeps only its low four bits: 17 becomes 1, which gives the status byte 0xB1.
    const auto cc = clap_controller(0, 17, 200, 130);
    EXPECT_EQ(cc.data[0], 0xB1);
    EXPECT_EQ(cc.data[1], 0x48);
    EXPECT_EQ(cc.data[2], 0x02);
    EXPECT_EQ(cc.header.size, 24u);
    EXPECT_DOUBLE_EQ(denormalize(0.5, 20.0, 20000.0), 10010.0);
    TransportValues t;
    t.beat_position = 1.5;
    const auto e = clap_transport(t);
    // Beats are fixed-point numbers with 31 fractional bits, so 1.5 beats are 1.5 * 2^31 = 3 *
    // 2^30.
    EXPECT_EQ(e.song_pos_beats, int64_t{3} << 30);
    EXPECT_EQ(e.header.size, 104u);
    // Input that fixed point can't hold still has a defined result: NaN gives 0, and too large a
    // value stops at the type's maximum.
    EXPECT_EQ(to_beattime(std::nan("")), 0);
    EXPECT_EQ(to_beattime(1e300), std::numeric_limits<int64_t>::max());
}

TEST(ClapNode, TheTestSynthAtNote69Measures440Hz) {
    auto node = load("plix.test.synth");
    Block b;
    b.events = {note(69, 127, 0)};
    std::vector<float> all = b.render(*node, 512);
    // No note-off is sent, so the note sounds on through the empty blocks until 65536 frames are
    // there, the length the transform needs: 128 blocks of 512.
    while (all.size() < 2u * (1u << 16)) {
        auto more = Block{}.render(*node, 512);
        all.insert(all.end(), more.begin(), more.end());
    }
    // The tolerance is 0.1 percent, less than two cents. That measurement reads only the left
    // channel, so the level is checked on the right one.
    EXPECT_NEAR(peak_frequency(all, 48000.0), 440.0, 0.44);
    EXPECT_GT(ct::rms(all, 1), 0.6);
}

TEST(ClapNode, ALongBufferGoesInChunksOfTheActivatedSizeAndSoundsTheSame) {
    auto& rec = ct::record();
    Block b;
    b.events = {note(69, 127, 0)};
    auto one = load("plix.test.synth");
    EXPECT_EQ(rec.activate_max_frames, max_block_frames);
    rec.frame_count_n = 0;
    const auto whole = b.render(*one, 9000);
    // 9000 frames are one full chunk of 8192 and a rest of 808.
    ASSERT_EQ(rec.frame_count_n, 2);
    EXPECT_EQ(rec.frame_counts[0], 8192u);
    EXPECT_EQ(rec.frame_counts[1], 808u);

    auto two = load("plix.test.synth");
    auto halves = b.render(*two, 4500);
    // The note is given only to the first half. Exact equality with the long render shows that the
    // voice runs on unbroken over the chunk border and that the note isn't started again there.
    const auto rest = Block{}.render(*two, 4500);
    halves.insert(halves.end(), rest.begin(), rest.end());
    ASSERT_EQ(whole.size(), halves.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], halves[i]) << i;
}

TEST(ClapNode, AProcessCallOver100MsTripsTheBreakerUntilTheReset) {
    auto& rec = ct::record();
    log::Capture cap;
    auto node = load("plix.test.slow");
    const auto path = ct::plugin_path("plix.test.slow");
    // Counts the breaker's warnings so far and checks in passing that each names this plug-in and
    // the 100 ms limit.
    auto warnings = [&] {
        int n = 0;
        for (const auto& l : cap.lines())
            if (l.level == log::Level::warn && l.message.find("[InProcessBreaker]") == 0) {
                EXPECT_NE(l.message.find("'" + path + "'"), std::string::npos);
                EXPECT_NE(l.message.find(" 100 ms"), std::string::npos);
                ++n;
            }
        return n;
    };
    // The call stays inside the plug-in until the breaker has said so: on a busy machine its
    // watchdog may look later than its 25 ms tick, but it trips a call that is still running.
    __atomic_store_n(&rec.slow_held, 1, __ATOMIC_RELEASE);
    std::thread call([&] { (void)Block{}.render(*node, 64); });
    const bool tripped = ct::eventually([&] { return warnings() > 0; }, std::chrono::seconds(60));
    // The plug-in is let go before the join, which would otherwise never return. The wait's result
    // is checked only after the join, because leaving the test early with a joinable thread would
    // end the whole program.
    __atomic_store_n(&rec.slow_held, 0, __ATOMIC_RELEASE);
    call.join();
    EXPECT_TRUE(tripped) << "tripped while the call still ran";
    EXPECT_EQ(warnings(), 1) << "once";
    const int calls = rec.process_calls;
    Block b;
    b.events = {note(69, 127, 0)};
    // While tripped, the node answers with silence even though this block carries a note.
    auto silent = b.render(*node, 64);
    EXPECT_EQ(rec.process_calls, calls) << "the plug-in is not called while tripped";
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    inprocess_breaker::reset_all(*inprocess_breaker::breaker_registry());
    bool reset_line = false;
    for (const auto& l : cap.lines()) reset_line |= l.message == "[InProcessBreaker] reset (resumed) '" + path + "'";
    EXPECT_TRUE(reset_line);
    (void)b.render(*node, 64);
    EXPECT_EQ(rec.process_calls, calls + 1);
}

TEST(ClapNode, StateTravelsThroughTheGuiThreadAndAFailedSaveKeepsTheLastGoodBytes) {
    auto& rec = ct::record();
    auto node = load("plix.test.synth");
    // The state is two doubles in parameter order, so its 16 bytes can be compared with the
    // parameter values directly.
    auto first = node->save_state();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first.value().size(), 16u);
    double saved[2];
    std::memcpy(saved, first.value().data(), 16);
    EXPECT_EQ(saved[0], 1.0);
    EXPECT_EQ(saved[1], 1000.0);

    const double wanted[2] = {0.25, 5000.0};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), wanted, 16);
    const int loads = rec.state_load_calls;
    ASSERT_TRUE(node->load_state(bytes).ok());
    // The load may still be under way, so a refusal is a valid answer here; if bytes do come, they
    // must be the new ones.
    auto at_once = node->save_state();
    EXPECT_TRUE(!at_once.ok() || at_once.value() == bytes) << "never the state from before the load";
    ASSERT_TRUE(ct::eventually([&] { return !node->state_pending(); }));
    EXPECT_EQ(ct::seen(rec.state_load_calls), loads + 1) << "no longer pending: the plug-in has the state";
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.state_load_calls) == loads + 1; }));
    // Blocks are rendered inside the wait because the values read back from the plug-in reach the
    // cache only as the node processes.
    ASSERT_TRUE(ct::eventually([&] {
        (void)Block{}.render(*node, 16);
        return node->get_param(0) == 0.25f && node->get_param(1) == 5000.0f;
    })) << "the values read back after the load reach the cache";

    Result<std::vector<uint8_t>> later = fail("none");
    ASSERT_TRUE(ct::eventually([&] {
        later = node->save_state();
        return later.ok() && later.value() == bytes;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the copies are refilled
    for (int i = 0; i < 3; ++i) {
        later = node->save_state();  // several asks within one turn (a project save, a bounce)
        ASSERT_TRUE(later.ok()) << i;
        EXPECT_EQ(later.value(), bytes);
    }
    __atomic_store_n(&rec.state_save_fails, 1, __ATOMIC_RELEASE);
    const int saves = ct::seen(rec.state_save_calls);
    // Waits for at least two more save calls after the switch to failing, so that a failed save
    // has surely finished before the next answers are examined. Asking inside the loop keeps new
    // saves coming.
    ASSERT_TRUE(ct::eventually([&] {
        later = node->save_state();
        return ct::seen(rec.state_save_calls) > saves + 1;
    }));
    later = fail("none");
    ASSERT_TRUE(ct::eventually([&] {
        later = node->save_state();
        return later.ok();
    }));
    // The failed saves must not replace the kept copy: the answer is still the state loaded above.
    EXPECT_EQ(later.value(), bytes);
    __atomic_store_n(&rec.state_save_fails, 0, __ATOMIC_RELEASE);
}

// Two loads in a row with no block between them (an arrangement track is not run while the
// transport stands still): the cache ends with the values of the state the plug-in holds.
TEST(ClapNode, AfterTwoLoadsWithNoBlockBetweenTheCacheHoldsTheSecondStatesValues) {
    auto node = load("plix.test.synth");
    ASSERT_TRUE(node);
    for (double gain : {0.25, 0.75}) {
        const double values[2] = {gain, 5000.0};
        std::vector<uint8_t> bytes(16);
        std::memcpy(bytes.data(), values, 16);
        ASSERT_TRUE(node->load_state(bytes).ok());
        // Each load has to reach the plug-in before the next one starts. Otherwise the second
        // could take the place of the first, and the case of two finished loads wouldn't occur.
        ASSERT_TRUE(ct::eventually([&] { return !node->state_pending(); }));
    }
    // These are the first blocks after both loads, so values from either could still be waiting.
    // The cache must settle on 0.75, not on the 0.25 of the first state.
    EXPECT_TRUE(ct::eventually([&] {
        (void)Block{}.render(*node, 16);
        return node->get_param(0) == 0.75f;
    })) << "the cache holds " << node->get_param(0) << ", the first state's value";
}

// An instrument without a state to save says so at once, as an insert does: a save that waited for
// its state would wait out its whole allowance for nothing.
TEST(ClapNode, AnInstrumentWithoutStateAnswersAnEmptyOne) {
    auto node = load("plix.test.ports");
    ASSERT_TRUE(node);
    // The very first request must already succeed, with no wait around it. An empty state counts
    // as success, which sets it apart from a state that isn't ready yet.
    for (int i = 0; i < 3; ++i) {
        auto saved = node->save_state();
        ASSERT_TRUE(saved.ok()) << i << ": " << saved.error();
        EXPECT_TRUE(saved.value().empty());
    }
}

// The list labels single keys: a name the plug-in gives every key labels none of them (not key 0),
// and a name of invalid UTF-8 is shown with the replacement character.
TEST(ClapNode, NoteNamesLabelSingleKeysInReadableText) {
    auto& rec = ct::record();
    rec.odd_note_names = 1;
    auto node = load("plix.test.synth");
    // The flag is needed only during the load: the odd names still appear below, so the node reads
    // them then. Clearing it before the assertion keeps it out of later tests even if this load
    // fails.
    rec.odd_note_names = 0;
    ASSERT_TRUE(node);
    const auto names = node->note_names();
    ASSERT_EQ(names.notes.size(), 3u);
    EXPECT_EQ(names.notes[1].key, 38);
    EXPECT_EQ(names.notes[2].key, 42);
    // The three bytes are U+FFFD in UTF-8. The valid character after the bad byte is kept.
    EXPECT_EQ(names.notes[2].name, "Hat\xEF\xBF\xBD(");
}

TEST(ClapNode, TheInstrumentFactoryMakesCLAPNodesInProcess) {
    auto made = nodes::create_plugin_node(ct::plugin_path("plix.test.synth"), nodes::PluginHostMode::InProcess, 44100.0);
    ASSERT_TRUE(made.ok()) << made.error();
    // The rate differs from the 48000 used elsewhere, so a factory that ignored its argument would
    // be noticed.
    EXPECT_EQ(static_cast<ClapNode&>(*made.value()).instance().sample_rate, 44100.0);
    EXPECT_EQ(made.value()->parameters().size(), 2u);
    EXPECT_EQ(made.value()->parameters()[1].max, 20000.0);
    EXPECT_EQ(made.value()->latency_samples(), 64u);
    const auto names = made.value()->note_names();
    EXPECT_EQ(names.id, "plix.test.synth");
    ASSERT_EQ(names.notes.size(), 2u);
    EXPECT_EQ(names.notes[1].key, 38);
    EXPECT_EQ(names.notes[1].name, "Snare");
}
