/*
 * Drives a whole rack through its public calls and checks what comes out: the order of evaluation,
 * the summed offsets and amounts, and the state left in each source. A fixture adds sources as
 * slots, a test then attaches routes to them, and evaluate() renders one block and returns the
 * result. Macros without smoothing serve as constant outputs, so that expected sums can be worked
 * out by hand. When a route points at another modulator, refresh() has to run after the routes are
 * attached and before evaluate().
 */
#include "modulation/rack.hpp"
#include "source_support.hpp"

#include <cmath>

namespace plix {
namespace {

using commands::ModRoute;
using commands::ModRouteTarget;
using commands::RouteKind;
using modulation::Rack;
using test::make_source;

ModRouteTarget target(RouteKind k, std::uint64_t slot = 0, std::uint64_t param = 0, std::uint32_t id = 0) {
    ModRouteTarget t;
    t.type = static_cast<std::uint32_t>(k);
    t.slot = slot;
    t.param = param;
    t.param_id = id;
    return t;
}

ModRoute to_volume(float amount = 1.0f) { return {target(RouteKind::TrackVolume), amount, 1.0f, true}; }

// The receiving modulator is named by its id and not by its slot index, so a route can also name
// one that is not in the rack.
ModRoute to_modulator(const Uuid& id, std::uint32_t param, float amount, float range = 1.0f) {
    auto t = target(RouteKind::ModulatorParam, 0, 0, param);
    t.modulator = id;
    return {t, amount, range, true};
}

// Position, sidechain and transport keep their defaults, so a test that depends on one of them
// sets it on the returned value. At 120 beats per minute one frame is 1/24000 of a beat.
mixbus::RackInput block(std::size_t frames) {
    mixbus::RackInput in;
    in.frames = frames;
    in.sample_rate = 48000.0f;
    in.tempo = 120.0;
    in.beats_per_sample = 120.0 / 60.0 / 48000.0;
    return in;
}

struct RackFixture {
    Rack rack;
    // The returned reference points into the rack's own slots, and tests go on using it after
    // further adds. The slot storage must therefore leave its elements in place while it grows.
    commands::ModulatorSlot& add(std::size_t kind, std::initializer_list<std::pair<std::uint32_t, float>> params = {}) {
        auto source = make_source(kind);
        for (auto [i, v] : params) source.set_param(i, v);
        rack.slots().push_back(commands::make_modulator_slot(Uuid::new_v4(), model::OwnerInstrument{}, "m", std::move(source)));
        return rack.slots().back();
    }
    // The rack is told by a flag whether routes between modulators exist. A route counts here even
    // when it is disabled. Tests that only route to the volume or to effects leave this call out.
    void refresh() {
        bool any = false;
        for (const auto& s : rack.slots())
            for (const auto& r : s.routes) any = any || commands::route_kind(r.target) == RouteKind::ModulatorParam;
        rack.set_has_modulator_routes(any);
    }
};

// These are the kind numbers that make_source takes.
constexpr std::size_t kMacro = 1, kLfo = 0, kSidechain = 13;

TEST(ModulationRack, AModulatorFeedingAnotherGoesFirstAndTheBaseValueComesBack) {
    RackFixture f;
    // Parameter 1 at zero turns the macro's smoothing off, so its output is 2 x value - 1 from the
    // first frame: 0.75 gives 0.5.
    auto& b = f.add(kMacro, {{1, 0.0f}, {0, 0.75f}});  // outputs 0.5 at its base value
    auto& a = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});   // outputs 1
    b.routes.push_back(to_volume());
    // The second slot drives the first, so slot order would be wrong here. With a's output of 1
    // the route adds 1 x -0.25, b renders at 0.5, and 2 x 0.5 - 1 gives the expected offset of 0.
    // Had b gone first, the offset would be 0.5.
    a.routes.push_back(to_modulator(b.uuid, 0, -0.25f));
    f.refresh();
    const auto& out = f.rack.evaluate(block(64));
    ASSERT_EQ(f.rack.order().size(), 2u);
    EXPECT_EQ(f.rack.order()[0], 1u);
    EXPECT_FLOAT_EQ(out.volume_offset, 0.0f) << "B rendered at 0.75 - 0.25";
    EXPECT_FLOAT_EQ(b.source.get_param(0), 0.75f) << "the base value is restored";
    EXPECT_FLOAT_EQ(b.last_value, 0.0f);
    EXPECT_FLOAT_EQ(a.last_value, 1.0f);
}

TEST(ModulationRack, ACycleFallsBackToSlotOrderAndStillEvaluates) {
    RackFixture f;
    auto& a = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    auto& b = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    auto& c = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    // a and b feed each other, so neither can properly go first.
    a.routes.push_back(to_modulator(b.uuid, 0, 0.1f));
    b.routes.push_back(to_modulator(a.uuid, 0, 0.1f));
    c.routes.push_back(to_volume(0.5f));
    c.routes.push_back(to_modulator(Uuid::new_v4(), 0, 0.3f));  // names no slot: ignored by the ordering
    f.refresh();
    const auto& out = f.rack.evaluate(block(32));
    const std::vector<std::uint8_t> order(f.rack.order().begin(), f.rack.order().end());
    // c waits for nobody and goes first although it is the last slot. The two in the cycle follow
    // in slot order.
    EXPECT_EQ(order, (std::vector<std::uint8_t>{2, 0, 1}));
    EXPECT_FLOAT_EQ(out.volume_offset, 0.5f);
    // Both macros already stand at 1 and are pushed up by a positive route, so an output of
    // exactly 1 also shows that the pushed value is held to the parameter's range.
    EXPECT_FLOAT_EQ(a.last_value, 1.0f);
    EXPECT_FLOAT_EQ(b.last_value, 1.0f);
}

TEST(ModulationRack, ContributionsToOneTargetAreSummedInFirstContributionOrder) {
    RackFixture f;
    auto& a = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    auto& b = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    // A contribution is output x amount x range. This one gives 1 x 0.5 x 2 = 1, and b's route to
    // the same effect parameter adds 0.25, which makes the 1.25 expected below.
    a.routes.push_back({target(RouteKind::FxParam, 1, 2), 0.5f, 2.0f, true});
    a.routes.push_back({target(RouteKind::SynthParam, 0, 0, 3), 0.25f, 1.0f, true});
    // An amount this small is dropped: the pan stays at exactly 0, and the MIDI effect route with
    // the same amount below gets no entry.
    a.routes.push_back({target(RouteKind::TrackPan), 1e-16f, 1.0f, true});
    b.routes.push_back({target(RouteKind::PluginParam, 0, 0, 3), 0.125f, 1.0f, true});
    b.routes.push_back({target(RouteKind::FxParam, 1, 2), 0.25f, 1.0f, true});
    b.routes.push_back({target(RouteKind::MidiFxParam, 0, 1), 1e-16f, 1.0f, true});
    // A disabled route adds no entry for its target, so three entries remain.
    b.routes.push_back({target(RouteKind::FxParam, 0, 0), 1.0f, 1.0f, false});
    const auto& out = f.rack.evaluate(block(16));
    ASSERT_EQ(out.amounts.size(), 3u);
    EXPECT_EQ(out.amounts[0].target, mixbus::ModTarget::fx_param);
    EXPECT_FLOAT_EQ(out.amounts[0].amount, 1.25f);
    EXPECT_EQ(out.amounts[1].target, mixbus::ModTarget::synth_param);
    EXPECT_EQ(out.amounts[2].target, mixbus::ModTarget::plugin_param) << "a plug-in parameter 3 is not synth parameter 3";
    EXPECT_EQ(out.pan_offset, 0.0f);
}

TEST(ModulationRack, OnlyRoutedEnabledModulatorsAdvance) {
    RackFixture f;
    auto& lfo = f.add(kLfo, {{0, 2.0f}});  // saw at 1 Hz
    // At the default rate of 1 Hz these 4800 frames would move the phase to 0.1 if the source ran.
    f.rack.evaluate(block(4800));
    EXPECT_EQ(std::get<nodes::LfoState>(lfo.source).phase, 0.0) << "no routings: the source does not advance";
    lfo.routes.push_back(to_volume());
    lfo.enabled = false;
    f.rack.evaluate(block(4800));
    EXPECT_EQ(std::get<nodes::LfoState>(lfo.source).phase, 0.0);
    lfo.enabled = true;
    // 480 frames are 0.01 of a cycle, and the saw there is 2 x 0.01 - 1 = -0.98. The phase starts
    // from 0, so this also shows that the two blocks before left no trace.
    EXPECT_NEAR(f.rack.evaluate(block(480)).volume_offset, 2.0f * 0.01f - 1.0f, 1e-5);
    // last_value held about -0.98 after the previous block, so the zero has to be written by this
    // empty one.
    f.rack.evaluate(block(0));
    EXPECT_EQ(lfo.last_value, 0.0f) << "an empty block routes nothing";
}

TEST(ModulationRack, ABlockLongerThanTheBufferAdvancesEveryFrame) {
    RackFixture f;
    auto& lfo = f.add(kLfo, {{0, 2.0f}});
    lfo.routes.push_back(to_volume());
    // Three full buffers and a remainder make the rack render in several pieces. The offset has to
    // be the value after the last piece, and the phase has to include them all.
    const std::size_t n = 3 * modulation::rack_buffer_frames + 100;
    EXPECT_NEAR(f.rack.evaluate(block(n)).volume_offset, 2.0f * n / 48000.0f - 1.0f, 1e-5);
    EXPECT_NEAR(std::get<nodes::LfoState>(lfo.source).phase, static_cast<double>(n) / 48000.0, 1e-9);
}

// Counts the upward zero crossings of the volume offset over `blocks` blocks of 256 frames.
int crossings(RackFixture& f, int blocks, double tempo = 120.0) {
    int ups = 0;
    float before = 0.0f;
    double beat = 0.0;
    for (int i = 0; i < blocks; ++i) {
        auto in = block(256);
        in.tempo = tempo;
        in.beats_per_sample = tempo / 60.0 / 48000.0;
        // A synced source takes its phase from the beat position, so the position has to move on
        // with each block.
        in.position_beats = beat;
        beat += 256 * in.beats_per_sample;
        const float v = f.rack.evaluate(in).volume_offset;
        // The first block has no predecessor to compare with. Asking for below zero before and
        // zero or above now counts a crossing once, even if a block lands exactly on zero.
        if (i > 0 && before < 0.0f && v >= 0.0f) ++ups;
        before = v;
    }
    return ups;
}

TEST(ModulationRack, TheLfoRateMeasuredFromBlockOutputs) {
    struct Row {
        float rate;
        bool sync;
        float division;
        double tempo;
        int cycles_in_four_seconds;
    };
    // A free rate gives rate x 4 s: 3 Hz makes 12 cycles and 0.5 Hz makes 2. Synced at 120 beats
    // per minute, four seconds hold 8 beats, and division 8 runs one cycle per beat.
    const Row rows[] = {{3.0f, false, 8, 120.0, 12}, {0.5f, false, 8, 120.0, 2}, {1.0f, true, 8, 120.0, 8},
                        {1.0f, true, 4, 90.0, 1}};
    for (const auto& r : rows) {
        RackFixture f;
        auto& lfo = f.add(kLfo, {{1, r.rate}, {2, r.sync ? 1.0f : 0.0f}, {3, r.division}, {4, 0.5f}});
        lfo.routes.push_back(to_volume());
        // 750 blocks of 256 frames = 4 s; the phase offset moves the first crossing off the start
        EXPECT_EQ(crossings(f, 750, r.tempo), r.cycles_in_four_seconds) << r.rate << " Hz, sync " << r.sync;
    }
}

TEST(ModulationRack, TheSidechainHearsItsSliceThenSilenceAndDecaysWithItsRelease) {
    RackFixture f;
    auto& sc = f.add(kSidechain, {{0, 0.0f}, {1, 0.0f}});  // 0.1 ms attack, 10 ms release
    sc.routes.push_back(to_volume());
    // This is a copy taken before the first block, so that both followers start from the same
    // state.
    nodes::SidechainState reference = std::get<nodes::SidechainState>(sc.source);
    std::vector<float> loud(100, 1.0f);
    loud[7] = std::nanf("");  // counts as silence
    auto in = block(256);
    in.sidechain = loud;
    const float v = f.rack.evaluate(in).volume_offset;
    float expected = 0.0f;
    for (std::size_t i = 0; i < 256; ++i) {
        // Past the 100 loud samples the reference is ticked without being fed, and the rack has to
        // match that for the rest of its 256 frames.
        if (i < loud.size()) reference.feed(i == 7 ? 0.0f : 1.0f);
        expected = reference.tick(48000.0f);
    }
    EXPECT_FLOAT_EQ(v, expected);

    // From full level, silence brings the envelope down by 1/e per release time (10 ms = 480 frames).
    std::get<nodes::SidechainState>(sc.source).envelope = 1.0f;
    // This block carries no sidechain at all. The output is 2 x envelope - 1, so the check turns
    // it back into the envelope, which should be near 0.368.
    const float after = f.rack.evaluate(block(480)).volume_offset;
    EXPECT_NEAR((after + 1.0f) / 2.0f, std::exp(-1.0f), 1e-3);
    for (int i = 0; i < 50; ++i) f.rack.evaluate(block(480));
    EXPECT_NEAR(f.rack.last_result().volume_offset, -1.0f, 1e-6) << "towards -depth";
}

TEST(ModulationRack, NotesReachTheEnabledSources) {
    RackFixture f;
    auto& env = f.add(2);
    auto& off = f.add(2);
    off.enabled = false;
    env.routes.push_back(to_volume());
    f.rack.note_on(1.0f);
    // Notes change the stage at once, before any block is rendered. Stage 0 is idle, 1 follows a
    // note-on and 4 a note-off.
    EXPECT_EQ(std::get<nodes::AdsrState>(env.source).stage, 1);
    EXPECT_EQ(std::get<nodes::AdsrState>(off.source).stage, 0);
    f.rack.note_off();
    EXPECT_EQ(std::get<nodes::AdsrState>(env.source).stage, 4);
    f.rack.evaluate(block(16));
    ASSERT_EQ(f.rack.display_sources().size(), 2u);
    // The list also holds the disabled source, and its entries point at the sources inside the
    // slots, not at copies.
    EXPECT_EQ(f.rack.display_sources()[0].source, &env.source);
}

// The interface's parameter overlays follow what a source sends; one that is not evaluated (no
// routing, or switched off) sends nothing.
TEST(ModulationRack, TheDisplayShowsWhatEachSourceSends) {
    RackFixture f;
    // The three envelopes are one routed, one without routes and one routed but switched off. All
    // are of one kind, so only the routing and the switch can explain a difference.
    auto& env = f.add(2);
    f.add(2);
    auto& off = f.add(2);
    env.routes.push_back(to_volume());
    off.routes.push_back(to_volume());
    off.enabled = false;
    f.rack.note_on(1.0f);
    for (int i = 0; i < 4; ++i) f.rack.evaluate(block(256));
    const float sent = f.rack.last_result().volume_offset;
    // Without a clearly nonzero value the comparison with the first entry could pass on a display
    // that shows nothing.
    ASSERT_GT(std::fabs(sent), 0.01f);
    const auto shown = f.rack.display_sources();
    ASSERT_EQ(shown.size(), 3u);
    // One route with amount 1 and range 1 leaves the output unscaled, so exact equality is right
    // here.
    EXPECT_EQ(shown[0].output, sent);
    EXPECT_EQ(shown[1].output, 0.0f);
    EXPECT_EQ(shown[2].output, 0.0f);
}

}  // namespace
}  // namespace plix

namespace plix {
namespace {

// The mix skips a rack's evaluation only while it would change nothing: a rack whose last
// modulator went must first be evaluated once more, so that its last amounts do not linger.
TEST(ModulationRack, IdleOnlyOnceNothingIsLeftToTakeBackAndTheSidechainIsReadByItsFollower) {
    RackFixture f;
    EXPECT_TRUE(f.rack.idle());
    EXPECT_FALSE(f.rack.reads_sidechain());
    auto& m = f.add(kMacro, {{1, 0.0f}, {0, 1.0f}});
    m.routes.push_back(to_volume(0.5f));
    EXPECT_FALSE(f.rack.idle());
    EXPECT_NE(f.rack.evaluate(block(64)).volume_offset, 0.0f);
    // Clearing the slots ends the life of what m refers to, so m must not be used from here on.
    f.rack.slots().clear();
    EXPECT_FALSE(f.rack.idle()) << "the last result still routes an amount";
    EXPECT_EQ(f.rack.evaluate(block(64)).volume_offset, 0.0f);
    EXPECT_TRUE(f.rack.idle());

    f.add(kLfo);
    EXPECT_FALSE(f.rack.reads_sidechain());
    // The answer depends on the kinds present: an LFO does not need the sidechain, and a follower
    // counts even without routes.
    f.add(kSidechain);
    EXPECT_TRUE(f.rack.reads_sidechain());
}

}  // namespace
}  // namespace plix
