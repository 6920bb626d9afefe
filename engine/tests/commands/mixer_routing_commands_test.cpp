/*
 * Checks how track, mixer, duplication, modulation and MIDI effect commands keep the engine's
 * lists and the project's records in step. Much of it concerns indices: when a track, return bus
 * or effect moves or goes, the routes, lanes and modulator owners that name it by number must be
 * renumbered or dropped. The helpers build a route target and supply a MIDI effect that keeps
 * notes sounding; the fixture runs the commands and gives access to the bus, the racks and the
 * tracks. A typical test fills these lists through commands or by hand, sends the command in
 * question and compares what is left, in order.
 */
#include "command_fixture.hpp"

#include "base/log.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/handler_support.hpp"
#include "commands/mixer_commands.hpp"
#include "commands/areas/midi_fx_chain.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "modulation/rack.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace plix;
using test::CommandFixture;
namespace cmd = plix::commands::cmd;
using commands::ModRouteTarget;
using commands::RackLocation;
using commands::RouteKind;

namespace {

// The slot, parameter, bus and id default to 0, so a caller names just the ones its kind of route
// needs. The id of a target modulator is not covered: callers that route to a modulator set
// `modulator` on the result.
ModRouteTarget target(RouteKind k, uint64_t slot = 0, uint64_t param = 0, uint64_t bus = 0, uint32_t id = 0) {
    ModRouteTarget t;
    t.type = static_cast<uint32_t>(k);
    t.slot = slot;
    t.param = param;
    t.return_index = bus;
    t.param_id = id;
    return t;
}

// A MIDI effect that holds every note it was given until flushed or reset.
class HoldingMidiFx final : public nodes::MidiEffect {
public:
    void process(std::span<const nodes::MidiEvent> in, nodes::MidiEventList& out, const nodes::TransportInfo&, uint32_t,
                 float) override {
        for (auto& e : in) {
            // Velocity 0 is a note-off. It is passed on but does not take the key out of `held_`,
            // so the key is still released by the next flush.
            if (e.velocity) held_.push_back(e.note);
            out.push_back(e);
        }
    }
    // Appends one velocity 0 event per held entry, so a key held twice is released twice. Clearing
    // the list afterwards makes a second flush add nothing.
    void flush_into(nodes::MidiEventList& out) override {
        for (auto k : held_) out.push_back(nodes::MidiEvent{k, 0, 0, 0, 0.0f});
        held_.clear();
    }
    void reset_into(nodes::MidiEventList& out) override { flush_into(out); }
    // Takes over the whole list, whatever its length, instead of writing into the two existing
    // values.
    void set_params(std::span<const float> v) override { values_.assign(v.begin(), v.end()); }
    std::size_t read_params(std::span<float> out) const override { return nodes::copy_params(out, values_); }
    // Puts a key into the held state directly, without running a block through `process`.
    void hold(uint8_t key) { held_.push_back(key); }

private:
    std::vector<uint8_t> held_;
    // Two values, both 0.5. Tests below count on this: a parameter index of 2 or more is outside,
    // and setting index 1 to 0.9 leaves {0.5, 0.9}.
    std::vector<float> values_{0.5f, 0.5f};
};

}  // namespace

TEST(MixerCommands, MoveTrackMovesTheMappingWithTheTrack) {
    CommandFixture f(3);
    // A copy, not a reference, since it has to keep the order from before the moves.
    const auto mapping = f.e.state().track_node_index;
    // With three tracks, 3 is the position behind the last one, so the track ends at index 2. Its
    // node index must travel along, or the track would play another track's instrument.
    f.run(cmd::MoveTrack{0, 3});
    EXPECT_EQ(f.track(2).name, "Track 1");
    EXPECT_EQ(f.e.state().track_node_index[2], mapping[0]);
    f.run(cmd::MoveTrack{2, 2});
    EXPECT_EQ(f.track(2).name, "Track 1");
    // Undoes the first move, so the complete mapping can be compared with the saved one and not
    // just one entry.
    f.run(cmd::MoveTrack{2, 0});
    EXPECT_EQ(f.track(0).name, "Track 1");
    EXPECT_EQ(f.e.state().track_node_index, mapping);
}

TEST(MixerCommands, SendsGrowWithinBoundsAndMonitorAndReferenceSettingsAreStored) {
    CommandFixture f;
    auto [tx, rx] = rt::reply_channel<uint64_t>();
    f.run(cmd::AddReturnBus{std::move(tx), "Reverb"});
    EXPECT_EQ(rx.try_recv(), std::optional<uint64_t>(0));
    // Cut to one row so that the next command, for track 3, has to create the rows 1 to 3 itself.
    f.bus->send_levels.resize(1);
    f.run(cmd::SetTrackSendLevel{3, 2, 0.7f});
    // Row 2 was made merely to reach row 3 and has one entry for the single return bus. Row 3 had
    // to grow further, to hold the send index 2.
    ASSERT_EQ(f.bus->send_levels.size(), 4u);
    EXPECT_EQ(f.bus->send_levels[2].size(), 1u) << "new rows hold one entry per return bus";
    EXPECT_EQ(f.bus->send_levels[3][2], 0.7f);
    // The first track index outside the limit. It must not add rows, so the count stays at 4.
    f.run(cmd::SetTrackSendLevel{core::max_command_tracks, 0, 0.5f});
    // A send index of about a million must not make the row grow to that length; the check below
    // sets a loose bound instead of an exact size.
    f.run(cmd::SetTrackSendPreFader{0, 1u << 20, true});
    EXPECT_EQ(f.bus->send_levels.size(), 4u);
    EXPECT_LT(f.bus->send_pre_fader[0].size(), 100u);

    // Channel number 7 is applied to the right side, and the left one stays as it was.
    f.run(cmd::SetMonitorPolarity{true, 7});
    EXPECT_TRUE(f.bus->monitor.invert_right);
    EXPECT_FALSE(f.bus->monitor.invert_left);
    f.run(cmd::SetTrackTrim{1, 1.5f});
    EXPECT_EQ(f.e.state().mixer_buffers.factor[1], 1.5f);
    f.run(cmd::SetTrackName{"Lead", 1});
    EXPECT_EQ(f.track(1).name, "Lead");
}

TEST(MixerCommands, RemovingAReturnBusRenumbersTheRoutesToReturnEffects) {
    CommandFixture f;
    for (const char* n : {"A", "B", "C"}) {
        auto [tx, rx] = rt::reply_channel<uint64_t>();
        f.run(cmd::AddReturnBus{std::move(tx), n});
    }
    auto* rack = f.install_track_rack(0);
    const Uuid m = Uuid::new_v4();
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "LFO", m, 0));
    // One route per bus. The modulator has to exist first, as a route is stored in the slot of the
    // modulator it names.
    for (uint64_t bus : {0, 1, 2}) f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::ReturnFxParam, 0, 0, bus), m, 0.5f});
    ASSERT_EQ(rack->slots()[0].routes.size(), 3u);
    f.run(cmd::RemoveReturnBus{1});
    EXPECT_EQ(f.bus->return_buses.size(), 2u);
    // Of the routes to buses 0, 1 and 2 the middle one goes with its bus, and the route to bus 2
    // now reads 1. Left at 2 it would point past the two remaining buses.
    const auto& routes = rack->slots()[0].routes;
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].target.return_index, 0u);
    EXPECT_EQ(routes[1].target.return_index, 1u);
}

// The engine's lanes that name a return bus by its index, on a track, on the master or on another
// bus, follow their bus when an earlier one goes; those naming the removed bus go with it.
TEST(MixerCommands, RemovingAReturnBusRenumbersTheLanesToReturnEffects) {
    namespace at = model::autom_target;
    using Targets = std::vector<model::AutomTarget>;
    const auto lanes = [](const Targets& targets) {
        std::vector<model::AutomationLane> out;
        for (const auto& t : targets) {
            auto& lane = out.emplace_back();
            lane.target = t;
            lane.points = {{0.0, 0.5f}};
        }
        return out;
    };
    // Reduces lanes to their targets in order, so one comparison covers which lanes are left, how
    // they are numbered and that their order is kept.
    const auto targets = [](const std::vector<model::AutomationLane>& list) {
        Targets out;
        for (const auto& l : list) out.push_back(l.target);
        return out;
    };
    CommandFixture f;
    auto& p = f.project();
    for (const char* n : {"A", "B", "C"}) {
        auto [tx, rx] = rt::reply_channel<uint64_t>();
        f.run(cmd::AddReturnBus{std::move(tx), n});
        // The project's bus records are filled by hand next to the engine's buses, so that an
        // index means the same bus in both lists.
        p.return_buses.push_back(model::ReturnBusData{n, 1.0f, {}, {}, {}});
    }
    p.tracks[0].automation.lanes =
        lanes({at::ReturnFxParam{0, 1, 2}, at::ReturnFxParam{1, 0, 0}, at::FxParam{0, 1}, at::ReturnFxParam{2, 3, 4}});
    p.master_automation.lanes = lanes({at::ReturnFxParam{2, 0, 1}, at::ReturnFxParam{1, 0, 1}});
    // Bus B's own lane goes because its bus is removed, although its target, bus 2, lives on.
    p.return_buses[1].automation.lanes = lanes({at::ReturnFxParam{2, 0, 0}});
    // Bus C moves from index 2 to 1 itself. Its lane to the old bus 1 must still go, and not be
    // taken for a lane to the bus that has index 1 afterwards.
    p.return_buses[2].automation.lanes = lanes({at::ReturnFxParam{1, 0, 0}, at::FxParam{0, 0}, at::ReturnFxParam{0, 0, 0}});

    f.run(commands::prepare_remove_return_bus(1, 3));
    ASSERT_EQ(p.return_buses.size(), 2u);
    EXPECT_EQ(p.return_buses[1].name, "C");
    // The lane to bus 1 is gone and the one to bus 2 names bus 1, with its slot 3 and parameter 4
    // untouched. The lane to the track's own effect is no return target and keeps its numbers.
    EXPECT_EQ(targets(p.tracks[0].automation.lanes),
              (Targets{at::ReturnFxParam{0, 1, 2}, at::FxParam{0, 1}, at::ReturnFxParam{1, 3, 4}}));
    EXPECT_EQ(targets(p.master_automation.lanes), (Targets{at::ReturnFxParam{1, 0, 1}}));
    EXPECT_EQ(targets(p.return_buses[1].automation.lanes), (Targets{at::FxParam{0, 0}, at::ReturnFxParam{0, 0, 0}}));
    EXPECT_EQ(p.return_buses[0].automation.lanes.size(), 0u);
}

TEST(DuplicationCommands, DuplicateTrackCopiesClipsSendsChainAndStateWithTheGivenId) {
    CommandFixture f(1);
    f.track(0).clips[1].name = "Verse";
    f.bus->send_levels[0] = {0.3f, 0.6f};
    f.instruments[0]->state = {4, 5, 6};
    // The sender loads the source's state into the new instrument; the engine leaves it alone.
    auto copy_instrument = std::make_unique<test::StateInstrument>();
    copy_instrument->state = {4, 5, 6};
    // Ownership passes to the command below; this pointer is kept to check the new instrument's
    // state after the command has run.
    auto* copy_raw = copy_instrument.get();
    std::vector<nodes::EffectNodePtr> fx;
    fx.push_back(std::make_unique<test::TableFx>());
    const Uuid id = Uuid::new_v4();
    // The id is chosen by the sender, before the track exists in the engine. That is what lets
    // later commands name the copy without waiting for an answer.
    f.run(commands::prepare_duplicate_track(f.track(0), 0, id, std::move(copy_instrument), {}, std::move(fx)));
    ASSERT_EQ(f.project().tracks.size(), 2u);
    EXPECT_EQ(f.track(1).id, id);
    EXPECT_EQ(f.track(1).name, "Track 1 (Copy)");
    EXPECT_EQ(f.track(1).clips[1].name, "Verse");
    EXPECT_EQ(copy_raw->state, (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(f.bus->send_levels[1], (std::vector<float>{0.3f, 0.6f}));
    ASSERT_EQ(f.bus->track_fx_chains[1].effects.size(), 1u);
    EXPECT_EQ(f.bus->track_fx_chains[1].effects[0]->name(), "Table");
    EXPECT_EQ(f.e.state().track_node_index.size(), 2u);
    // A later command that names the copy by id finds it.
    f.run(cmd::SetTrackIsGroup{1, true});
    f.run(cmd::SetTrackGroupTarget{0, id});
    // Track 0 points to the copy by its id. Once the copy is no longer a group, that target has to
    // be cleared, or track 0 would feed something that takes no group input.
    f.run(cmd::SetTrackIsGroup{1, false});
    EXPECT_FALSE(f.track(0).group_target);
    // There is no track 5 to copy, so the command adds nothing, and the null instrument and effect
    // pointers are not put into a track.
    f.run(cmd::DuplicateTrack{{}, nullptr, 5, Uuid::new_v4(), nullptr, {}, nullptr});
    EXPECT_EQ(f.project().tracks.size(), 2u);

    f.run(cmd::FreezeTrack{480u, 0, 12});
    EXPECT_TRUE(f.track(0).frozen);
    EXPECT_TRUE(f.track(0).freeze_pre_fader) << "a freeze renders before the fader: volume and pan still apply";
    // Clears the frozen flag, the pre-fader mark and the asset id together, so nothing of the old
    // render is left on the track.
    f.run(cmd::UnfreezeTrack{0});
    EXPECT_FALSE(f.track(0).frozen);
    EXPECT_FALSE(f.track(0).freeze_pre_fader);
    EXPECT_FALSE(f.track(0).freeze_asset_id);
}

// Only a routing that would be added is judged: a full modulator, or an id the rack does not
// hold, passes the command over without a rejection in the log.
TEST(ModulationRackCommands, ARoutingThatCannotBeAddedIsPassedOverUnlogged) {
    CommandFixture f;
    auto* rack = f.install_track_rack(0);
    const Uuid a = Uuid::new_v4(), unknown = Uuid::new_v4();
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "A", a, 0));
    // Eight routes fill the modulator, which puts the first command below in the position of
    // having no room.
    for (uint64_t p = 0; p < 8; ++p) f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::FxParam, 0, p), a, 0.1f});
    auto to_mod = [](Uuid m) {
        auto t = target(RouteKind::ModulatorParam, 0, 0, 0, 1);
        t.modulator = m;
        return t;
    };
    // Created after the setup, so the lines it holds come from the three commands that follow.
    plix::log::Capture capture;
    f.run(cmd::AddModRouting{{0, 0}, to_mod(a), a, 0.5f});                          // full, and onto itself
    f.run(cmd::AddModRouting{{0, 0}, to_mod(unknown), unknown, 0.5f});              // no such modulator
    f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::MidiFxParam, 0, 3), unknown, 0.5f});  // nor here
    // The message after `<<` is evaluated only when the check fails, and then there is a first
    // line to read; on success `lines()[0]` is not touched.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines()[0].message;
    EXPECT_EQ(rack->slots()[0].routes.size(), 8u);
}

TEST(ModulationRackCommands, RoutesAreAddedClampedBoundedAndRemovedWithoutCycles) {
    CommandFixture f;
    auto* rack = f.install_track_rack(0);
    const Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "A", a, 0));
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "B", b, 3));
    // Kind 14 yields neither a rack slot nor a project record, which is why both lists are
    // expected to hold two entries after three commands.
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "S", Uuid::new_v4(), 14));  // script kind: none
    ASSERT_EQ(rack->slots().size(), 2u);
    ASSERT_EQ(f.track(0).modulation_rack.size(), 2u);
    EXPECT_EQ(f.track(0).modulation_rack[1].source_type, "random");

    auto to_mod = [](Uuid m) {
        auto t = target(RouteKind::ModulatorParam, 0, 0, 0, 1);
        t.modulator = m;
        return t;
    };
    // Sets up A -> B, the link that makes the reverse route below a cycle. The amount 3.0 is
    // beyond the range and is stored as 1.0.
    f.run(cmd::AddModRouting{{0, 0}, to_mod(b), a, 3.0f});
    EXPECT_TRUE(rack->has_modulator_routes);
    {
        // Confined to a block so that just the two rejections are counted, one line for each
        // command.
        plix::log::Capture capture;
        f.run(cmd::AddModRouting{{0, 0}, to_mod(a), b, 0.5f});  // B -> A would close a cycle
        f.run(cmd::AddModRouting{{0, 0}, to_mod(a), a, 0.5f});  // onto itself
        ASSERT_EQ(capture.lines().size(), 2u);
        EXPECT_NE(capture.lines()[0].message.find("would create a self-loop or cycle"), std::string::npos);
        EXPECT_TRUE(capture.contains("[Modulation] Rejected routing " + a.to_string() + " -> ModulatorParam { modulator_id: " +
                                     a.to_string() + ", param_id: 1 } at Track(0): would create a self-loop or cycle"));
    }
    // This reference and `table` below point into slot 0, which belongs to modulator A. They may
    // be used until A is removed near the end of the test, not after.
    auto& routes = rack->slots()[0].routes;
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].amount, 1.0f);
    // One place is taken by the route to B, so parameters 0 to 6 fill the modulator to 8 and the
    // parameters 7, 8 and 9 are turned away.
    for (uint64_t p = 0; p < 10; ++p) f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::FxParam, 0, p), a, 0.1f});
    f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::FxParam, 0, 0), a, 0.1f});  // duplicate
    EXPECT_EQ(routes.size(), 8u);
    // Amounts are held to -1 to 1 when edited as well as when added. Index 1 is the first effect
    // route, since the route to B has index 0.
    f.run(cmd::SetModRoutingAmount{{0, 0}, a, 1, -7.5f});
    EXPECT_EQ(routes[1].amount, -1.0f);
    // This was the single route to a modulator, so the rack's flag has to drop with it.
    f.run(cmd::RemoveModRouting{{0, 0}, a, 0});
    EXPECT_EQ(routes.size(), 7u);
    EXPECT_FALSE(rack->has_modulator_routes);
    EXPECT_EQ(routes[0].target.param, 0u) << "later routes move down";

    const auto& table = std::get<nodes::LfoState>(rack->slots()[0].source).table;
    // Index 64 is a quarter of 256 points, where a sine reaches its peak of 1.
    EXPECT_FLOAT_EQ(table[64], 1.0f) << "the default table is one sine cycle";
    f.run(cmd::SetModulatorTable{{0, 0}, {}, a});  // an empty table: nothing changes
    EXPECT_FLOAT_EQ(table[64], 1.0f);
    // Another length is resampled linearly to 256 points, the upper neighbour stopping at the end.
    f.run(cmd::SetModulatorTable{{0, 0}, {0.0f, 1.0f}, a});
    EXPECT_FLOAT_EQ(table[0], 0.0f);
    EXPECT_FLOAT_EQ(table[64], 0.5f);
    EXPECT_FLOAT_EQ(table[128], 1.0f);
    EXPECT_FLOAT_EQ(table[255], 1.0f);
    // With four values the position is i * 4 / 256: 32 gives 0.5, halfway from -1 to 0; 96 gives
    // 1.5, halfway from 0 to 1; 224 gives 3.5, behind the last value.
    f.run(cmd::SetModulatorTable{{0, 0}, {-1.0f, 0.0f, 1.0f, 0.0f}, a});
    EXPECT_FLOAT_EQ(table[32], -0.5f);
    EXPECT_FLOAT_EQ(table[96], 0.5f);
    EXPECT_FLOAT_EQ(table[224], 0.0f) << "the last value holds to the end";
    // A table that already has 256 points is taken point by point, so the single dip at 128 is not
    // smeared into its neighbours.
    std::vector<float> drawn(256, 0.25f);
    drawn[128] = -0.5f;
    f.run(cmd::SetModulatorTable{{0, 0}, drawn, a});
    EXPECT_FLOAT_EQ(table[64], 0.25f);
    EXPECT_FLOAT_EQ(table[128], -0.5f);
    f.run(cmd::RemoveModulator{{0, 0}, a});
    ASSERT_EQ(rack->slots().size(), 1u);
    EXPECT_EQ(f.track(0).modulation_rack.size(), 1u);
    EXPECT_EQ(f.track(0).modulation_rack[0].name, "B");
}

TEST(ModulationRackCommands, StoppingAnInstrumentRouteLogsThePlainValue) {
    CommandFixture f;
    f.install_track_rack(0);
    // The parameter has the id 7 and runs from 0 to 4. The route's `range` checked at the end is
    // that span, 4 - 0.
    f.instruments[0]->table = {{"Cutoff", 0.0, 4.0, 1.0, 7, 0}};
    f.instruments[0]->cutoff = 0.75f;
    const Uuid a = Uuid::new_v4();
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "A", a, 0));
    f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::SynthParam, 0, 0, 0, 7), a, 0.5f});
    auto& log = f.e.state().param_change_log[0];
    // Emptied so that entries from adding the route cannot be mistaken for the one that disabling
    // the modulator writes.
    log.clear();
    // Changed after the route was added. Expecting 0.4 and not 0.75 shows that the value is read
    // when the modulator stops, not remembered from the time of routing.
    f.instruments[0]->cutoff = 0.4f;
    f.apply_now(cmd::SetModulatorEnabled{{0, 0}, a, false});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, 7u);
    EXPECT_FLOAT_EQ(static_cast<float>(log[0].value), 0.4f);
    auto* rack = dynamic_cast<test::SlotRack*>(f.bus->track_racks[0].get());
    EXPECT_FALSE(rack->slots()[0].enabled);
    EXPECT_FLOAT_EQ(rack->slots()[0].routes[0].range, 4.0f);
}

TEST(MidiFxChainCommands, RemovingAnEffectReleasesItsHeldNotes) {
    CommandFixture f;
    f.run(cmd::AddMidiEffect{model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, std::make_unique<HoldingMidiFx>()});
    f.run(cmd::AddMidiEffect{model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, std::make_unique<HoldingMidiFx>()});
    ASSERT_EQ(f.bus->midi_fx_chains[0].entries.size(), 2u);
    ASSERT_EQ(f.track(0).midi_fx.size(), 2u);
    auto* fx = dynamic_cast<HoldingMidiFx*>(f.bus->midi_fx_chains[0].entries[0].effect.get());
    // Without a release on removal this key would hang, because the effect that would have ended
    // it is gone. The expected event is key 60 with velocity 0.
    fx->hold(60);
    // The test reads the track's event buffer directly, so it is cleared first and then holds what
    // the removal put there.
    auto& events = f.e.state().mixer_buffers.events[0];
    events.clear();
    f.apply_now(cmd::RemoveMidiEffect{0, 0, nullptr});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 60);
    EXPECT_EQ(events[0].velocity, 0);
    EXPECT_EQ(f.track(0).midi_fx.size(), 1u);
    // The effect has two parameters, so index 9 changes none of them, but the two cached values
    // are read from the effect all the same.
    f.run(cmd::SetMidiEffectParam{0, 0, 9, 0.9f});  // past the list: the cache is still refreshed
    EXPECT_EQ(f.bus->midi_fx_chains[0].entries[0].base_params.size(), 2u);
    // One effect is left, so the only valid position is 0, and 1 is already outside.
    f.run(cmd::MoveMidiEffect{0, 0, 1});  // to equal to the chain length: nothing
    EXPECT_EQ(f.bus->midi_fx_chains[0].entries.size(), 1u);
}

// A bus of bare strips (an engine that only works out what reaches the instruments) holds no room
// in its tracks' racks and MIDI-effect chains; a track given a modulator or MIDI effects there
// takes the room of a strip made with room, and its rack moves the routed parameter and its chain
// keeps every effect, as with room.
TEST(BareStrips, ATrackGivenAModulatorOrMidiEffectsWorksAsWithRoom) {
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare" : "with room");
        CommandFixture f;
        // Has to come before the new bus is made: strips that already exist are not what the test
        // looks at, so a fresh bus replaces the fixture's own.
        f.bus->set_bare_strips(bare);
        auto fresh = f.bus->fresh_bus_maker()(32);
        // The raw pointer is taken before the move, which leaves `fresh` null. The rack below must
        // also be fetched from the new bus, as the assignment destroys the old one.
        f.bus = fresh.get();
        f.e.state().mix_bus = std::move(fresh);
        auto* rack = dynamic_cast<modulation::Rack*>(f.bus->track_racks[0].get());
        ASSERT_NE(rack, nullptr);
        // A capacity of 0 is expected exactly in the bare case. This confirms the starting
        // condition; without it both rounds could be testing the same kind of strip.
        EXPECT_EQ(rack->slots().capacity() == 0, bare);
        EXPECT_EQ(f.bus->midi_fx_chains[0].entries.capacity() == 0, bare);

        f.instruments[0]->table = {{"Cutoff", 0.0, 1.0, 0.5, 7, 0}};
        const Uuid m = Uuid::new_v4();
        f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "LFO", m, 0));
        f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::SynthParam, 0, 0, 0, 7), m, 0.5f});
        // Read through the pointer taken before the command, so the room must reach this rack
        // object itself.
        ASSERT_EQ(rack->slots().size(), 1u);
        mixbus::RackInput in;
        in.frames = 512;
        in.sample_rate = 48000.0f;
        in.tempo = 120.0;
        // 120 beats a minute are 2 a second, so one sample is 2 / 48000 of a beat and the block of
        // 512 frames covers about 0.021 beats.
        in.beats_per_sample = 120.0 / 60.0 / 48000.0;
        in.position_beats = 0.3;
        in.playing = true;
        const auto& result = rack->evaluate(in);
        ASSERT_EQ(result.amounts.size(), 1u) << "the routing reaches the instrument";
        EXPECT_EQ(result.amounts[0].target, mixbus::ModTarget::synth_param);

        const auto kind = model::MidiFxType::of(model::MidiFxKind::Arpeggiator);
        // Three effects come in by the prepared command and a fourth by the plain one. Both ways
        // must find room, in the chain as well as in the track's records.
        for (int i = 0; i < 3; ++i) f.run(commands::prepare_add_midi_effect(kind, 0, std::make_unique<HoldingMidiFx>()));
        f.run(cmd::AddMidiEffect{kind, 0, std::make_unique<HoldingMidiFx>()});
        EXPECT_EQ(f.bus->midi_fx_chains[0].entries.size(), 4u);
        EXPECT_EQ(f.track(0).midi_fx.size(), 4u);
    }
}

// A new effect's slot record stores no values of its own (a reload gives the effect its start
// state) until a value is set; then it holds what the effect reports, on either way in.
TEST(MidiFxChainCommands, ANewEffectsRecordHoldsValuesOnlyOnceOneIsSet) {
    CommandFixture f;
    const auto kind = model::MidiFxType::of(model::MidiFxKind::Arpeggiator);
    f.run(commands::prepare_add_midi_effect(kind, 0, std::make_unique<HoldingMidiFx>()));
    f.run(cmd::AddMidiEffect{kind, 0, std::make_unique<HoldingMidiFx>()});
    ASSERT_EQ(f.track(0).midi_fx.size(), 2u);
    for (const auto& rec : f.track(0).midi_fx) {
        EXPECT_TRUE(rec.parameters.empty());
        EXPECT_FALSE(rec.bypassed);
    }
    f.run(cmd::SetMidiEffectParam{0, 0, 1, 0.9f});
    // The record takes the effect's full list, 0.5 for the untouched parameter included, not just
    // the value that was set. The second effect's record stays empty, as nothing was set there.
    EXPECT_EQ(f.track(0).midi_fx[0].parameters, (std::vector<float>{0.5f, 0.9f}));
    EXPECT_TRUE(f.track(0).midi_fx[1].parameters.empty());
}

// A removed MIDI effect takes the modulators it owned with it, in the engine's rack and in the
// track's records, and the later slots' owners and routes move up with their effects.
TEST(MidiFxChainCommands, RemovingAnEffectTakesItsModulatorsAndMovesTheLaterSlotsUp) {
    CommandFixture f;
    for (int i = 0; i < 3; ++i)
        f.run(cmd::AddMidiEffect{model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, std::make_unique<HoldingMidiFx>()});
    // Makes a rack slot with the given owner and one MIDI effect route for each listed slot
    // number, in that order.
    auto owned = [](model::ModulatorOwner owner, std::vector<uint64_t> midi_routes = {}) {
        commands::ModulatorSlot s;
        s.owner = owner;
        s.uuid = Uuid::new_v4();
        for (auto slot : midi_routes) {
            commands::ModRoute r;
            r.target.type = static_cast<uint32_t>(commands::RouteKind::MidiFxParam);
            r.target.slot = slot;
            s.routes.push_back(r);
        }
        return s;
    };
    auto rack = std::make_unique<test::SlotRack>();
    auto& slots = rack->slots();
    // Two owners in the MIDI chain at 1 and 2, one in the audio effect chain that shares the
    // number 1, and an instrument's modulator whose routes name the slots before, at and after the
    // removed one.
    slots.push_back(owned(model::OwnerMidiFx{1}));
    slots.push_back(owned(model::OwnerMidiFx{2}));
    slots.push_back(owned(model::OwnerFx{1}));
    slots.push_back(owned(model::OwnerInstrument{}, {1, 2, 0}));
    auto* engine_rack = rack.get();
    f.bus->track_racks[0] = std::move(rack);
    // The project's records repeat the rack's owners in the same order, so both sides can be
    // compared index by index after the removal.
    auto& records = f.track(0).modulation_rack;
    for (model::ModulatorOwner o : {model::ModulatorOwner{model::OwnerMidiFx{1}}, model::ModulatorOwner{model::OwnerMidiFx{2}},
                                    model::ModulatorOwner{model::OwnerFx{1}}, model::ModulatorOwner{model::OwnerInstrument{}}})
        records.emplace_back().owner = o;
    for (uint64_t slot : {1, 2}) {
        model::ModRoutingData r;
        r.target_type = "midi_fx_param";
        r.slot_index = slot;
        records[3].routings.push_back(r);
    }

    // Removes MIDI slot 1. The owner at 1 goes and the owner at 2 becomes 1; the routes {1, 2, 0}
    // become {1, 0}, the first dropped, the second moved up and the third unchanged.
    f.apply_now(cmd::RemoveMidiEffect{0, 1, nullptr});
    ASSERT_EQ(engine_rack->slots().size(), 3u);
    EXPECT_EQ(engine_rack->slots()[0].owner, (model::ModulatorOwner{model::OwnerMidiFx{1}}));  // was midi_fx{2}
    EXPECT_EQ(engine_rack->slots()[1].owner, (model::ModulatorOwner{model::OwnerFx{1}}));      // another chain: kept
    std::vector<uint64_t> left;
    for (const auto& r : engine_rack->slots()[2].routes) left.push_back(r.target.slot);
    EXPECT_EQ(left, (std::vector<uint64_t>{1, 0}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].owner, (model::ModulatorOwner{model::OwnerMidiFx{1}}));
    EXPECT_EQ(records[1].owner, (model::ModulatorOwner{model::OwnerFx{1}}));
    // The instrument's record was at index 3 and is now at 2. Of its routings to 1 and 2 the
    // former is dropped and the latter now reads 1.
    ASSERT_EQ(records[2].routings.size(), 1u);
    EXPECT_EQ(records[2].routings[0].slot_index, 1u);
}

TEST(SequencedFxCommands, MidiGridsAreCreatedBoundedAndStepCountsLimited) {
    CommandFixture f;
    for (int i = 0; i < 40; ++i)
        f.e.send(cmd::AddSequencedMidiFxRow{{}, model::MidiFxType{}, 0, 2, std::make_unique<HoldingMidiFx>()});
    // A grid index of about a million must not make the list grow that far; it stays below 100
    // grids.
    f.e.send(cmd::AddSequencedMidiFxRow{{}, model::MidiFxType{}, 0, 1u << 20, std::make_unique<HoldingMidiFx>()});
    f.e.backend.pump(64);
    // The rows were sent to grid 2, so the grids 0 and 1 have to exist too before the index below
    // is valid.
    ASSERT_GT(f.bus->sequenced_midi_fx[0].size(), 2u);
    EXPECT_LT(f.bus->sequenced_midi_fx[0].size(), 100u);
    auto& g = f.bus->sequenced_midi_fx[0][2];
    // Forty rows were offered, and those above the limit are turned away.
    EXPECT_EQ(g.rows.size(), commands::max_sequenced_midi_rows);
    EXPECT_EQ(g.step_count, 16u);
    // Stays valid for the rest of the test, as no further rows or grids are added.
    auto& row = g.rows[0];
    row.grid[0] = 1;
    f.run(cmd::RotateSequencedMidiRow{0, 2, 0, 0});  // below 1: left
    EXPECT_EQ(row.grid[15], 1);
    // The row's own count is held to 32. The 0 that follows gives up the own count, and the row
    // returns to the grid's 16 steps.
    f.run(cmd::SetSequencedMidiRowStepCount{0, 2, 0, 100});
    EXPECT_EQ(row.grid.size(), 32u);
    f.run(cmd::SetSequencedMidiRowStepCount{0, 2, 0, 0});
    EXPECT_EQ(row.grid.size(), 16u);
    // With a density of 1.0 each of the 16 steps must be set, whatever the random numbers are.
    f.run(cmd::RandomizeSequencedMidiRow{0, 2, 0, 1.0f});
    EXPECT_EQ(std::count(row.grid.begin(), row.grid.end(), 1), 16);
}

namespace {

TEST(SlotCleanupOnRacks, MovingAndRemovingEffectsRenumbersTheRoutesTheRackEvaluates) {
    CommandFixture f;
    auto* rack = f.install_track_rack(0);
    for (int i = 0; i < 3; ++i) f.run(commands::prepared_track_effect(std::make_unique<test::TableFx>(), 0));
    const Uuid m = Uuid::new_v4();
    f.run(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "LFO", m, 0));
    for (uint64_t slot : {0, 1, 2}) f.run(cmd::AddModRouting{{0, 0}, target(RouteKind::FxParam, slot), m, 0.5f});
    // Reads the rack anew at each call, so the same lambda shows the numbering before and after
    // each command.
    auto slots_of_routes = [&] {
        std::vector<uint64_t> out;
        for (const auto& r : rack->slots()[0].routes) out.push_back(r.target.slot);
        return out;
    };
    ASSERT_EQ(slots_of_routes(), (std::vector<uint64_t>{0, 1, 2}));
    // The effect at 0 goes to 2 and the other two move up, so 0, 1, 2 become 2, 0, 1. The routes
    // keep their order in the list; just the slots they name change, so each still drives the same
    // effect.
    f.run(cmd::MoveTrackEffect{0, 0, 2});
    EXPECT_EQ(slots_of_routes(), (std::vector<uint64_t>{2, 0, 1}));
    // Of the routes to 2, 0 and 1 the last one loses its effect and goes, while 2 moves up to 1
    // and 0 stays.
    f.run(cmd::RemoveTrackEffect{0, 1});
    EXPECT_EQ(slots_of_routes(), (std::vector<uint64_t>{1, 0})) << "the route into the removed slot goes";
}

}  // namespace
