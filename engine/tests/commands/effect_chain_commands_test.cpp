// Effect chains of tracks, return buses and the master, and what modulation does when slots move
// or leave: through the test back end with the real mix bus and effect doubles.
#include "command_rig.hpp"
#include "command_fixture.hpp"

#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx_editor.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/slot_cleanup.hpp"
#include "rt/reply.hpp"

#include <gtest/gtest.h>

using namespace plix;
using test::CommandRig;
using test::GainFx;
namespace cmd = plix::commands::cmd;
using commands::ChainKind;
using commands::ModRoute;
using commands::ModulatorSlot;
using RouteType = commands::RouteKind;

namespace {

// Built-in kinds become gains whose factor is the kind's number, so tests can tell them apart.
nodes::EffectNodePtr gain_of_kind(model::FxKind kind, float) { return std::make_unique<GainFx>(static_cast<float>(kind)); }

// Swaps the process-wide constructor of built-in effects for the gain double and puts the old one
// back on destruction, so that later tests build real effects again. It must be alive when a
// command is prepared, since that is when its effects are built. The old value is saved by the
// member initialiser, which runs before the constructor body overwrites it.
struct BuiltinGains {
    commands::BuiltinEffectConstructor saved = commands::builtin_effect_constructor();
    BuiltinGains() { commands::builtin_effect_constructor() = &gain_of_kind; }
    ~BuiltinGains() { commands::builtin_effect_constructor() = saved; }
};

// Returns the gains in chain order, which identifies the effects by slot. The cast is unchecked:
// every effect in the chain must be a GainFx or derive from it, so tests with real built-in
// effects cannot use this.
std::vector<float> gains(const mixbus::EffectChain& chain) {
    std::vector<float> out;
    for (const auto& fx : chain.effects) out.push_back(static_cast<const GainFx&>(*fx).gain);
    return out;
}

// Makes the engine-side form of a route, whose target type is a number. The range keeps its
// default of 1, which the test on parameter spans relies on to tell a route that was updated from
// one that was not.
ModRoute route(RouteType type, uint64_t slot, uint64_t return_index = 0) {
    ModRoute r;
    r.target.type = static_cast<uint32_t>(type);
    r.target.slot = slot;
    r.target.return_index = return_index;
    return r;
}

// An editable rack put in place of the one a rack slot holds.
test::SlotRack& slot_rack(mixbus::ModulationRackPtr& place) {
    auto rack = std::make_unique<test::SlotRack>();
    // The reference is taken before ownership moves into the slot. Moving the pointer does not
    // move the rack, so the reference stays good until the slot is given another rack.
    auto& ref = *rack;
    place = std::move(rack);
    return ref;
}

// The project's record of a route, which names its target type by text where the engine's route
// uses a number. Slot edits have to renumber both forms alike, so tests fill in both.
model::ModRoutingData record_route(std::string type, uint64_t slot, uint64_t return_index = 0) {
    model::ModRoutingData r;
    r.target_type = std::move(type);
    r.slot_index = slot;
    r.return_index = return_index;
    return r;
}

// Each modulator gets a fresh identity, so several with the same owner remain distinct.
ModulatorSlot modulator(model::ModulatorOwner owner, std::vector<ModRoute> routes = {}) {
    ModulatorSlot s;
    s.owner = owner;
    s.uuid = Uuid::new_v4();
    s.routes = std::move(routes);
    return s;
}

}  // namespace

TEST(EffectChainCommands, AddRemoveAndEditThroughStates) {
    CommandRig rig;
    BuiltinGains builtins;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    auto node_log = std::make_shared<GainFx::Log>();
    // The gain double turns the kind into its factor, so the Delay shows up as 2.0 in the chain.
    rig.run(commands::prepare_add_track_effect(model::FxKind::Delay, 0, 48000.0f));
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(0.5f, node_log), 0));
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0]), (std::vector<float>{2.0f, 0.5f}));
    EXPECT_EQ(node_log->editors, 1) << "a freshly loaded effect shows its editor";

    rig.run(cmd::SetTrackEffectParam{0, 1, 0, 0.75f});
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0])[1], 0.75f);
    // The count is taken after a valid edit. An index past the effect's single value must be
    // rejected before any state is loaded back, which the unchanged count shows more strictly than
    // an unchanged gain would.
    const int loads = node_log->state_loads;
    rig.run(cmd::SetTrackEffectParam{0, 1, 5, 0.1f});  // past the state's values: untouched
    EXPECT_EQ(node_log->state_loads, loads);
    // Enabled is the opposite of the bypass flag that the effect stores, so both directions are
    // checked.
    rig.run(cmd::SetTrackEffectEnabled{0, 1, false});
    EXPECT_TRUE(rig.bus().track_fx_chains[0].effects[1]->is_bypassed());
    rig.run(cmd::SetTrackEffectEnabled{0, 1, true});
    EXPECT_FALSE(rig.bus().track_fx_chains[0].effects[1]->is_bypassed());
    rig.run(cmd::LoadTrackEffectState{nodes::EffectState{builtin_fx::FxKind{}, {1.5f}, false}, 0, 1});
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0])[1], 1.5f);

    // The sender brings the answer already sized, here with three records for a chain of two
    // effects. The engine fills those it has a slot for and leaves the rest marked unfilled, so
    // nothing needs to be allocated while answering.
    auto [reply, answer] = rt::reply_channel<std::vector<commands::EffectStateAnswer>>();
    rig.run(cmd::GetEffectStates{std::move(reply), {commands::EffectChainTarget::Kind::Track, 0},
                                 commands::prepare_effect_state_answer(3)});
    // No waiting is needed: run has already pumped the buffer in which the command was handled.
    auto states = answer.try_recv();
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 3u);
    EXPECT_TRUE((*states)[1].filled);
    EXPECT_EQ((*states)[1].values, (std::vector<float>{1.5f}));
    EXPECT_FALSE((*states)[2].filled) << "the chain has two effects";

    rig.run(cmd::RemoveTrackEffect{0, 1});
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0]), (std::vector<float>{2.0f}));
    EXPECT_EQ(node_log->destroyed.load(), 0) << "a removed effect must not be destroyed on the audio thread";
    // Collecting is what destroys the effect, on the test's own thread. The count is a lower bound
    // because other retired objects may arrive along with it.
    EXPECT_GE(rig.collect(), 1u);
    EXPECT_EQ(node_log->destroyed.load(), 1);
    rig.run(cmd::RemoveTrackEffect{0, 4});  // no such slot
    EXPECT_EQ(rig.bus().track_fx_chains[0].effects.size(), 1u);
}

TEST(EffectChainCommands, ARemovedSequencedRowsEffectLeavesForTheCollector) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    auto& chain = rig.bus().track_fx_chains[0].effects;
    // Put into the chain directly and with the real constructor, since the row commands need an
    // actual sequenced effect to work on.
    chain.push_back(builtin_fx::create(builtin_fx::FxKind{model::FxKind::SequencedFx}, 48000.0f));
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    auto log = std::make_shared<test::GainFx::Log>();
    // The row's effect is built by the sender and travels inside the command; its log lets the
    // test follow this one object through the row and out again.
    rig.run(cmd::AddSequencedFxRow{t, "Gain", {0.5f}, 0, std::make_unique<test::GainFx>(0.5f, log)});
    ASSERT_EQ(chain[0]->as<builtin_fx::SequencedFxEditor>()->row_effects().size(), 1u);
    rig.run(cmd::RemoveSequencedFxRow{t, 0, 0});
    EXPECT_TRUE(chain[0]->as<builtin_fx::SequencedFxEditor>()->grid().rows.empty());
    EXPECT_EQ(log->destroyed.load(), 0) << "a removed row's effect must not be destroyed on the audio thread";
    EXPECT_GE(rig.collect(), 1u);
    EXPECT_EQ(log->destroyed.load(), 1);
}

// The gain double is not installed here, so the real built-in effects are created and can be
// recognised by name, latency and kind.
TEST(EffectChainCommands, AKindBecomesTheBuiltInEffectAtTheEnginesRate) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.run(commands::prepare_add_track_effect(model::FxKind::Limiter, 0, 48000.0f));
    rig.run(commands::prepare_add_master_effect(model::FxKind::Eq, 48000.0f));
    rig.run(cmd::AddTrackEffect{model::FxKind::Eq, 0});  // not built by its sender: nothing is added
    // Like the raw add before it, this replacement carries no built effect. The Eq must keep its
    // slot; taking it out first would leave a hole in the master chain.
    rig.run(cmd::ReplaceEffect{{commands::EffectChainTarget::Kind::Master, 0}, model::FxKind::Delay, 0});
    const auto& track = rig.bus().track_fx_chains[0].effects;
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0]->name(), "Limiter");
    EXPECT_EQ(track[0]->latency_samples(), 63u);  // its look-ahead counts in the chain's latency
    ASSERT_EQ(rig.bus().master_chain.effects.size(), 1u);
    EXPECT_EQ(rig.bus().master_chain.effects[0]->get_state().fx_type.tag, model::FxKind::Eq);
}

TEST(EffectChainCommands, ChainsAreReplacedWholeAndTheOldEffectsCollected) {
    CommandRig rig;
    BuiltinGains builtins;
    rig.bus().add_return_bus("Verb");
    std::vector<std::shared_ptr<GainFx::Log>> old_logs;
    for (int i = 0; i < 3; ++i) {
        old_logs.push_back(std::make_shared<GainFx::Log>());
        rig.run(commands::prepared_master_effect(std::make_unique<GainFx>(1.0f, old_logs.back())));
    }
    // The saved values win over what the constructor chose: the Eq ends at 0.25. The Reverb record
    // has no values, so its gain stays at the number of its kind, 4.
    std::vector<commands::EffectSlotRecord> records = {
        {model::FxKind::Eq, {builtin_fx::FxKind{model::FxKind::Eq}, {0.25f}, false}},
        {model::FxKind::Reverb, {builtin_fx::FxKind{model::FxKind::Reverb}, {}, false}}};
    rig.run(commands::prepare_master_effect_chain(records, 48000.0f));
    EXPECT_EQ(gains(rig.bus().master_chain), (std::vector<float>{0.25f, 4.0f}));
    // The old effects have left the chain but are still alive; they wait in the garbage channel
    // until the collection that follows.
    for (auto& l : old_logs) EXPECT_EQ(l->destroyed.load(), 0);
    rig.collect();
    for (auto& l : old_logs) EXPECT_EQ(l->destroyed.load(), 1);

    rig.run(commands::prepare_return_effect_chain(records, 0, 48000.0f));
    rig.run(commands::prepare_return_effect_chain(records, 3, 48000.0f));  // no such bus
    EXPECT_EQ(gains(rig.bus().return_buses[0].chain), (std::vector<float>{0.25f, 4.0f}));
    // No track was added to this rig, yet the chain at index 5 is loaded: a whole chain is
    // addressed by its index alone.
    rig.run(commands::prepare_track_effect_chain(records, 5, 48000.0f));
    EXPECT_EQ(gains(rig.bus().track_fx_chains[5]), (std::vector<float>{0.25f, 4.0f}));
    // Slot 1 held the Reverb's 4 and now holds the Chorus, whose kind gives 5; slot 0 is
    // untouched.
    rig.run(commands::prepare_replace_effect({commands::EffectChainTarget::Kind::ReturnBus, 0}, model::FxKind::Chorus, 1, 48000.0f));
    EXPECT_EQ(gains(rig.bus().return_buses[0].chain), (std::vector<float>{0.25f, 5.0f}));
    rig.run(cmd::MoveReturnBusEffect{0, 0, 1});
    EXPECT_EQ(gains(rig.bus().return_buses[0].chain), (std::vector<float>{5.0f, 0.25f}));
    // The chain has slots 0 and 1. Moving to 2, one past the end, is refused rather than taken to
    // mean the last place.
    rig.run(cmd::MoveMasterEffect{0, 2});  // the target must be an existing slot
    EXPECT_EQ(gains(rig.bus().master_chain), (std::vector<float>{0.25f, 4.0f}));

    // Each chain answers for its own effects, one record per slot; a bus that is not there, none.
    using Kind = commands::EffectChainTarget::Kind;
    // The expected lists reflect the edits above, including the swap on the return bus. The last
    // entry asks for bus 3, which does not exist.
    const std::vector<std::pair<commands::EffectChainTarget, std::vector<float>>> asked = {
        {{Kind::ReturnBus, 0}, {5.0f, 0.25f}}, {{Kind::Master, 0}, {0.25f, 4.0f}},
        {{Kind::Track, 5}, {0.25f, 4.0f}},     {{Kind::ReturnBus, 3}, {}}};
    for (const auto& [target, expected] : asked) {
        auto [reply, answer] = rt::reply_channel<std::vector<commands::EffectStateAnswer>>();
        rig.run(cmd::GetEffectStates{std::move(reply), target, commands::prepare_effect_state_answer(4)});
        auto records = answer.try_recv();
        // An answer must arrive even for the missing bus, with no record filled; otherwise the
        // asker would wait for nothing.
        ASSERT_TRUE(records) << static_cast<int>(target.kind) << " " << target.index;
        std::vector<float> got;
        // A filled record without values is noted as -1, so that it cannot pass for a slot that
        // was left unfilled.
        for (const auto& r : *records)
            if (r.filled) got.push_back(r.values.empty() ? -1.0f : r.values[0]);
        EXPECT_EQ(got, expected) << static_cast<int>(target.kind) << " " << target.index;
    }
}

// A plug-in loaded on its own thread names its track by identity: it reaches its track on the
// row the track stands on when it lands, and a track that is gone takes nothing.
TEST(EffectChainCommands, ALoadedPlugInFindsItsTrackByIdentity) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    auto& tracks = rig.state().project.tracks;
    const Uuid second = tracks[1].id;
    // Built for row 0 but then given the identity of the second track. Index and identity disagree
    // on purpose, and identity has to win.
    auto node = commands::prepared_track_effect(std::make_unique<GainFx>(2.0f), 0);
    node.track_id = second;
    rig.run(std::move(node));
    // The size is tested first, so that the chain is not indexed when no chain exists for the row.
    EXPECT_TRUE(rig.bus().track_fx_chains.size() < 1 || rig.bus().track_fx_chains[0].effects.empty())
        << "the row it was asked for went first";
    ASSERT_GE(rig.bus().track_fx_chains.size(), 2u);
    EXPECT_EQ(gains(rig.bus().track_fx_chains[1]), std::vector<float>{2.0f});

    auto gone = std::make_shared<GainFx::Log>();
    auto late = commands::prepared_track_effect(std::make_unique<GainFx>(3.0f, gone), 1);
    // A new identity matches no track. Row 1 is valid, so an engine that fell back to the index
    // would wrongly add a second effect there.
    late.track_id = Uuid::new_v4();
    rig.run(std::move(late));
    EXPECT_EQ(gains(rig.bus().track_fx_chains[1]), std::vector<float>{2.0f});
    rig.collect();
    EXPECT_EQ(gone->destroyed.load(), 1) << "the node of a track that is gone goes to the collector";
}

TEST(EffectChainCommands, ALoadedPlugInTakesItsPlaceholdersSlot) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    auto placeholder = std::make_shared<GainFx::Log>();
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(1.0f), 0));
    // The middle effect plays the placeholder, with neighbours on both sides to show that the
    // replacement neither shifts nor reorders the chain.
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(2.0f, placeholder), 0));
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(3.0f), 0));
    auto loaded = std::make_shared<GainFx::Log>();
    // The last argument names the slot to take over. The double with 16 frames of latency is easy
    // to recognise there, and since the other two effects have none, the chain's total must be 16
    // as well.
    rig.run(commands::prepared_track_effect(std::make_unique<test::LatencyFx>(16), 0, 1));
    const auto& chain = rig.bus().track_fx_chains[0];
    ASSERT_EQ(chain.effects.size(), 3u);
    EXPECT_EQ(chain.effects[1]->latency_samples(), 16u);
    EXPECT_EQ(chain.latency(), 16u);
    EXPECT_EQ(placeholder->destroyed.load(), 0);
    rig.collect();
    EXPECT_EQ(placeholder->destroyed.load(), 1);
    // A slot that no longer exists drops the late effect (to the collector) instead of growing the chain.
    auto late = std::make_shared<GainFx::Log>();
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(1.0f, late), 0, 9));
    EXPECT_EQ(chain.effects.size(), 3u);
    rig.collect();
    EXPECT_EQ(late->destroyed.load(), 1);
}

TEST(EffectChainCommands, SidechainSourcesFollowTheirSlotsAndStayBounded) {
    CommandRig rig;
    for (int i = 0; i < 3; ++i) rig.add_track(std::make_unique<test::RecordingInstrument>());
    auto& lists = rig.bus().sidechain_sources;
    // The source lists run parallel to the effect chains: entry n of list 1 belongs to effect slot
    // n of track 1.
    lists[1].assign(2, model::SidechainNone{});
    // Naming slot 4 in a list of two extends it to five entries, with the skipped slots 2 and 3
    // set to no source.
    rig.run(cmd::SetEffectSidechainSource{model::SidechainTrack{2}, 1, 4});
    ASSERT_EQ(lists[1].size(), 5u);
    EXPECT_TRUE(std::holds_alternative<model::SidechainNone>(lists[1][2]));
    EXPECT_TRUE(std::holds_alternative<model::SidechainNone>(lists[1][3]));
    EXPECT_EQ(std::get<model::SidechainTrack>(lists[1][4]).index, 2u);
    rig.run(cmd::SetEffectSidechainSource{model::SidechainTrack{1}, 1, 0});  // its own track: ignored
    EXPECT_TRUE(std::holds_alternative<model::SidechainNone>(lists[1][0]));

    const size_t tracks_before = lists.size();
    // Indices of 2^40 would ask for an enormous allocation if the lists simply grew to fit, so
    // both the slot and the track are checked against a bound before any resize.
    rig.run(cmd::SetEffectSidechainSource{model::SidechainTrack{0}, 1, uint64_t{1} << 40});
    rig.run(cmd::SetEffectSidechainSource{model::SidechainTrack{0}, uint64_t{1} << 40, 0});
    EXPECT_EQ(lists[1].size(), 5u);
    EXPECT_EQ(lists.size(), tracks_before);
    rig.run(commands::prepare_add_track_effect(model::FxKind::Eq, uint64_t{1} << 40, 48000.0f));  // no chain appears for it
    EXPECT_LT(rig.bus().track_fx_chains.size(), size_t{1} << 20);

    // Five effects fill slots 0 to 4, matching the five entries of the source list, before slots
    // are moved and removed.
    for (int i = 0; i < 5; ++i) rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(float(i)), 1));
    // The source set for slot 4 travels with its effect to slot 0. Removing slot 0 next must take
    // that entry away too, leaving four entries without a source; otherwise another effect would
    // inherit it.
    rig.run(cmd::MoveTrackEffect{1, 4, 0});
    EXPECT_EQ(std::get<model::SidechainTrack>(lists[1][0]).index, 2u);
    rig.run(cmd::RemoveTrackEffect{1, 0});
    EXPECT_EQ(lists[1].size(), 4u);
    EXPECT_TRUE(std::holds_alternative<model::SidechainNone>(lists[1][0]));
}

TEST(EffectChainCommands, AnalyserTapsAndImpulseResponses) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.run(cmd::AcquireAnalyzerTap{mixbus::kAnalyserTrackFx, 0, 1});
    rig.run(cmd::AcquireAnalyzerTap{mixbus::kAnalyserTrackFx, 0, 1});
    // Counts the taps held under this one key; the comparison adds one for each match.
    auto keyed = [&] {
        int n = 0;
        for (const auto& s : rig.bus().analysers) n += s.key == mixbus::AnalyserKey{mixbus::kAnalyserTrackFx, 0, 1};
        return n;
    };
    // Two requests for the same key share one tap, and a single release frees it: acquisitions are
    // not counted.
    EXPECT_EQ(keyed(), 1);
    rig.run(cmd::ReleaseAnalyzerTap{mixbus::kAnalyserTrackFx, 0, 1});
    EXPECT_EQ(keyed(), 0);

    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(0.5f), 0));
    auto ir = std::make_shared<const std::vector<float>>(64, 0.1f);
    rig.run(cmd::SetEffectImpulseResponse{{commands::EffectChainTarget::Kind::Track, 0}, "Hall", ir, 0});
    // A count of one means that the command and the effect have both dropped their share. It can
    // be read without collecting because the rig lets spent messages die where they ran.
    EXPECT_EQ(ir.use_count(), 1) << "an effect that takes no impulse response lets it go";
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0]), (std::vector<float>{0.5f}));
}

TEST(SlotCleanup, MovingSlotZeroToTwoRenumbersTheRoutesOfTheChain) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    for (int i = 0; i < 4; ++i) rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(float(i)), 0));
    auto& rack = slot_rack(rig.bus().track_racks[0]);
    // Four routes cover every slot of the chain, and a MIDI effect route with slot 1 acts as a
    // control: it has slot numbers of its own and must not follow the move.
    rack.slots().push_back(modulator(model::OwnerInstrument{},
                                   {route(RouteType::FxParam, 0), route(RouteType::FxParam, 1), route(RouteType::FxParam, 2),
                                    route(RouteType::FxParam, 3), route(RouteType::MidiFxParam, 1)}));
    auto& record = rig.project().tracks[0].modulation_rack.emplace_back();
    record.routings = {record_route("fx_param", 0), record_route("fx_param", 2), record_route("midi_fx_param", 0)};
    rig.run(cmd::MoveTrackEffect{0, 0, 2});
    EXPECT_EQ(gains(rig.bus().track_fx_chains[0]), (std::vector<float>{1, 2, 0, 3}));
    std::vector<uint64_t> slots;
    for (const auto& r : rack.slots()[0].routes) slots.push_back(r.target.slot);
    // Taking effect 0 out and putting it at 2 maps the slots 0 to 2, 1 to 0 and 2 to 1, while 3
    // stays. The final 1 is the MIDI route, unchanged.
    EXPECT_EQ(slots, (std::vector<uint64_t>{2, 0, 1, 3, 1}));
    const auto& routings = rig.project().tracks[0].modulation_rack[0].routings;
    // The project's records follow the same mapping, 0 to 2 and 2 to 1, and the MIDI record keeps
    // 0.
    EXPECT_EQ(routings[0].slot_index, 2u);
    EXPECT_EQ(routings[1].slot_index, 1u);
    EXPECT_EQ(routings[2].slot_index, 0u);
}

TEST(SlotCleanup, RemovingATrackSlotDropsItsModulatorsInRackAndRecords) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    for (int i = 0; i < 3; ++i) rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(float(i)), 0));
    auto& rack = slot_rack(rig.bus().track_racks[0]);
    auto target = Uuid::new_v4();
    // Owned by the effect that will be removed, and carrying the rack's one route to another
    // modulator, so that both have to go together.
    auto fx1 = modulator(model::OwnerFx{1}, {route(RouteType::ModulatorParam, 0)});
    fx1.routes[0].target.modulator = target;
    auto& list = rack.slots();
    list.push_back(modulator(model::OwnerFx{0}));
    list.push_back(std::move(fx1));
    list.push_back(modulator(model::OwnerFx{2}));
    list.push_back(modulator(model::OwnerMidiFx{1}));
    list.push_back(modulator(model::OwnerInstrument{}, {route(RouteType::FxParam, 1), route(RouteType::FxParam, 2),
                                                        route(RouteType::FxParam, 0), route(RouteType::MidiFxParam, 2)}));
    // The slots were filled by hand, so the flag has to be set by hand as well. The removal must
    // work it out again from the routes that remain.
    rack.has_modulator_routes = true;
    auto& records = rig.project().tracks[0].modulation_rack;
    // Mirrors the owners of the rack's first four modulators in the project: effects 0, 1 and 2,
    // then MIDI effect 1. The last shares its number with the removed slot but not its kind.
    for (model::ModulatorOwner o : {model::ModulatorOwner{model::OwnerFx{0}}, model::ModulatorOwner{model::OwnerFx{1}},
                                    model::ModulatorOwner{model::OwnerFx{2}}, model::ModulatorOwner{model::OwnerMidiFx{1}}})
        records.emplace_back().owner = o;
    records[0].routings = {record_route("fx_param", 1), record_route("fx_param", 2), record_route("midi_fx_param", 1)};

    rig.run(cmd::RemoveTrackEffect{0, 1});
    // Five modulators less the one owned by effect 1. The owners of later effects move down by
    // one, so the one of effect 2 now names slot 1.
    ASSERT_EQ(rack.slots().size(), 4u);
    EXPECT_EQ(rack.slots()[0].owner, (model::ModulatorOwner{model::OwnerFx{0}}));
    EXPECT_EQ(rack.slots()[1].owner, (model::ModulatorOwner{model::OwnerFx{1}}));  // was fx{2}
    EXPECT_EQ(rack.slots()[2].owner, (model::ModulatorOwner{model::OwnerMidiFx{1}}));
    EXPECT_FALSE(rack.has_modulator_routes) << "the only modulator-to-modulator route left with its modulator";
    std::vector<uint64_t> left;
    for (const auto& r : rack.slots()[3].routes) left.push_back(r.target.slot);
    EXPECT_EQ(left, (std::vector<uint64_t>{1, 0, 2}));  // slot 1 gone, 2 -> 1, 0 kept, MIDI route kept
    // The project drops the same modulator, four records becoming three.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].owner, (model::ModulatorOwner{model::OwnerFx{1}}));
    EXPECT_EQ(records[2].owner, (model::ModulatorOwner{model::OwnerMidiFx{1}}));
    // Of the routes to effects 1 and 2 and MIDI effect 1, the first is dropped, the second becomes
    // slot 1 and the third is kept as it was.
    ASSERT_EQ(records[0].routings.size(), 2u);
    EXPECT_EQ(records[0].routings[0].slot_index, 1u);
    EXPECT_EQ(records[0].routings[1].target_type, "midi_fx_param");
}

// A project's racks come before the chains their routings drive: a routing added then takes no
// span, and moved a cutoff by a thousandth of its range. Once the chain is there, the routes into
// its effects take their parameters' spans; a route into a slot no effect fills keeps its own.
TEST(SlotCleanup, RoutesLoadedBeforeTheirChainTakeTheSpanOfTheParameterTheyDrive) {
    CommandRig rig;
    for (int i = 0; i < 2; ++i) rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.bus().add_return_bus("A");
    // Three routes point at slots that the chains loaded later will fill; the fourth points at
    // slot 1 of the track, which stays empty because the chain has a single effect.
    const auto routes = std::vector<ModRoute>{route(RouteType::FxParam, 0), route(RouteType::MasterFxParam, 0),
                                              route(RouteType::ReturnFxParam, 0, 0), route(RouteType::FxParam, 1)};
    std::vector<test::SlotRack*> racks;
    // The same routes go into a track's rack, the master's and a return bus's, since master and
    // return effects can be driven from any of these while a track's effect cannot.
    for (auto* place : {&rig.bus().track_racks[1], &rig.bus().master_rack, &rig.bus().return_racks[0]}) {
        racks.push_back(&slot_rack(*place));
        racks.back()->slots().push_back(modulator(model::OwnerInstrument{}, routes));
    }
    const std::vector<commands::EffectSlotRecord> filter = {
        {model::FxKind::Filter, {builtin_fx::FxKind{model::FxKind::Filter}, {2000.0f}, false}}};
    rig.run(commands::prepare_track_effect_chain(filter, 1, 48000.0f));
    rig.run(commands::prepare_master_effect_chain(filter, 48000.0f));
    rig.run(commands::prepare_return_effect_chain(filter, 0, 48000.0f));
    // The filter's first parameter runs from 20 to 20000, so a full-depth route spans 19980
    // instead of the default 1.
    constexpr float cutoff_span = 20000.0f - 20.0f;
    for (std::size_t i = 0; i < racks.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "rack " << i);
        const auto& r = racks[i]->slots()[0].routes;
        ASSERT_EQ(r.size(), 4u);
        // Only the track's own rack drives the track's chain.
        EXPECT_FLOAT_EQ(r[0].range, i == 0 ? cutoff_span : 1.0f) << "the track's filter";
        EXPECT_FLOAT_EQ(r[1].range, cutoff_span) << "the master's filter";
        EXPECT_FLOAT_EQ(r[2].range, cutoff_span) << "the return bus's filter";
        EXPECT_FLOAT_EQ(r[3].range, 1.0f) << "an empty slot";
    }
}

TEST(SlotCleanup, MasterAndReturnSlotsReachEveryRackAndOnlyTheirBus) {
    CommandRig rig;
    for (int i = 0; i < 2; ++i) rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.bus().add_return_bus("A");
    rig.bus().add_return_bus("B");
    // Three master effects allow a route to a later slot to move up; the return effect is placed
    // on the second bus, index 1.
    for (int i = 0; i < 3; ++i) rig.run(commands::prepared_master_effect(std::make_unique<GainFx>(float(i))));
    rig.run(commands::prepared_return_effect(std::make_unique<GainFx>(1.0f), 1));
    // The two return routes share slot 0 and differ only in their bus, so a cleanup that compared
    // the slot alone would drop both.
    auto routes = std::vector<ModRoute>{route(RouteType::MasterFxParam, 0), route(RouteType::MasterFxParam, 2),
                                        route(RouteType::ReturnFxParam, 0, 0), route(RouteType::ReturnFxParam, 0, 1)};
    std::vector<test::SlotRack*> racks;
    for (auto* place : {&rig.bus().track_racks[1], &rig.bus().master_rack, &rig.bus().return_racks[0]}) {
        racks.push_back(&slot_rack(*place));
        racks.back()->slots().push_back(modulator(model::OwnerInstrument{}, routes));
    }
    for (auto& t : rig.project().tracks) {
        auto& m = t.modulation_rack.emplace_back();
        m.routings = {record_route("master_fx_param", 0), record_route("master_fx_param", 2),
                      record_route("return_fx_param", 0, 0), record_route("return_fx_param", 0, 1)};
    }
    // The removal of master slot 0 drops the first route and turns the second from slot 2 into 1.
    // The removal on bus 1 drops the last route, which leaves two of four in each rack.
    rig.run(cmd::RemoveMasterEffect{0});
    rig.run(cmd::RemoveReturnBusEffect{1, 0});
    for (auto* rack : racks) {
        const auto& r = rack->slots()[0].routes;
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(commands::route_kind(r[0].target), RouteType::MasterFxParam);
        EXPECT_EQ(r[0].target.slot, 1u);
        EXPECT_EQ(r[1].target.return_index, 0u);  // bus 0 untouched
        EXPECT_EQ(r[1].target.slot, 0u);
    }
    // The records of both tracks are checked, as a master or return edit reaches beyond a single
    // track's modulation.
    for (const auto& t : rig.project().tracks) {
        const auto& r = t.modulation_rack[0].routings;
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].slot_index, 1u);
        EXPECT_EQ(r[1].return_index, 0u);
    }
}

TEST(EffectChainCommands, AChainGrowsInOrderUpToItsRoomAndRefusesMore) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    // All adds are queued first and handled by one pump, so the chain has to outgrow its storage
    // while it is still being filled and keep its order throughout.
    for (size_t i = 0; i < commands::max_chain_effects; ++i)
        rig.send(commands::prepared_track_effect(std::make_unique<GainFx>(float(i)), 0));
    rig.backend.pump(64);
    rig.collect();  // the outgrown storage went to the collector
    // Sent once the chain is at its limit. The collection above emptied the channel, so the exact
    // count of one further down can only be the refused effect.
    auto refused = std::make_shared<GainFx::Log>();
    rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(1.0f, refused), 0));
    const auto g = gains(rig.bus().track_fx_chains[0]);
    ASSERT_EQ(g.size(), commands::max_chain_effects);
    for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(g[i], float(i));
    EXPECT_EQ(refused->destroyed.load(), 0);
    EXPECT_EQ(rig.collect(), 1u);
    EXPECT_EQ(refused->destroyed.load(), 1);
}

// Every chain owner gets its own command of each edit, with the slot, values and owner index in
// place; the master's carry no index.
TEST(EffectChainCommands, EachOwnerGetsItsOwnCommandForEverySlotEdit) {
    using Kind = commands::EffectChainTarget::Kind;
    // The owner numbers 4, 2 and 9 differ from one another and from the slots used below, so a
    // swapped field shows up as a wrong value. Nothing is sent to an engine here; the commands are
    // merely built and inspected.
    const commands::EffectChainTarget track{Kind::Track, 4}, bus{Kind::ReturnBus, 2}, master{Kind::Master, 9};

    // Each command is kept in a named constant because the pointer obtained from it points into
    // the command and would dangle after a temporary.
    const auto removed_t = commands::remove_effect_command(track, 3);
    const auto* rt = removed_t.get_if<cmd::RemoveTrackEffect>();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(std::pair(rt->track, rt->slot), (std::pair<uint64_t, uint64_t>(4, 3)));
    const auto removed_b = commands::remove_effect_command(bus, 3);
    const auto* rb = removed_b.get_if<cmd::RemoveReturnBusEffect>();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(std::pair(rb->return_bus, rb->slot), (std::pair<uint64_t, uint64_t>(2, 3)));
    const auto removed_m = commands::remove_effect_command(master, 3);
    ASSERT_NE(removed_m.get_if<cmd::RemoveMasterEffect>(), nullptr);
    EXPECT_EQ(removed_m.get_if<cmd::RemoveMasterEffect>()->slot, 3u);

    // From 1 and to 5 differ, so exchanged arguments cannot go unnoticed.
    const auto moved_t = commands::move_effect_command(track, 1, 5);
    const auto* mt = moved_t.get_if<cmd::MoveTrackEffect>();
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(std::tuple(mt->track, mt->from, mt->to), (std::tuple<uint64_t, uint64_t, uint64_t>(4, 1, 5)));
    const auto moved_b = commands::move_effect_command(bus, 1, 5);
    const auto* mb = moved_b.get_if<cmd::MoveReturnBusEffect>();
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(std::tuple(mb->return_bus, mb->from, mb->to), (std::tuple<uint64_t, uint64_t, uint64_t>(2, 1, 5)));
    const auto moved_m = commands::move_effect_command(master, 1, 5);
    const auto* mm = moved_m.get_if<cmd::MoveMasterEffect>();
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(std::pair(mm->from, mm->to), (std::pair<uint64_t, uint64_t>(1, 5)));

    // Both values are tried, so that a command with a fixed flag cannot pass.
    for (const bool enabled : {false, true}) {
        const auto et = commands::effect_enabled_command(track, 6, enabled);
        ASSERT_NE(et.get_if<cmd::SetTrackEffectEnabled>(), nullptr);
        EXPECT_EQ(et.get_if<cmd::SetTrackEffectEnabled>()->track, 4u);
        EXPECT_EQ(et.get_if<cmd::SetTrackEffectEnabled>()->slot, 6u);
        EXPECT_EQ(et.get_if<cmd::SetTrackEffectEnabled>()->enabled, enabled);
        const auto eb = commands::effect_enabled_command(bus, 6, enabled);
        ASSERT_NE(eb.get_if<cmd::SetReturnBusEffectEnabled>(), nullptr);
        EXPECT_EQ(eb.get_if<cmd::SetReturnBusEffectEnabled>()->return_bus, 2u);
        EXPECT_EQ(eb.get_if<cmd::SetReturnBusEffectEnabled>()->enabled, enabled);
        const auto em = commands::effect_enabled_command(master, 6, enabled);
        ASSERT_NE(em.get_if<cmd::SetMasterEffectEnabled>(), nullptr);
        EXPECT_EQ(em.get_if<cmd::SetMasterEffectEnabled>()->slot, 6u);
        EXPECT_EQ(em.get_if<cmd::SetMasterEffectEnabled>()->enabled, enabled);
    }

    // Slot 1 and parameter 7 are neighbouring integers of the same type in the command; different
    // numbers catch an exchange that the compiler would accept.
    const auto pt = commands::effect_param_command(track, 1, 7, 0.25f);
    const auto* p1 = pt.get_if<cmd::SetTrackEffectParam>();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(std::tuple(p1->track, p1->slot, p1->param, p1->value),
              (std::tuple<uint64_t, uint64_t, uint64_t, float>(4, 1, 7, 0.25f)));
    const auto pb = commands::effect_param_command(bus, 1, 7, 0.25f);
    const auto* p2 = pb.get_if<cmd::SetReturnBusEffectParam>();
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(std::tuple(p2->return_bus, p2->slot, p2->param, p2->value),
              (std::tuple<uint64_t, uint64_t, uint64_t, float>(2, 1, 7, 0.25f)));
    const auto pm = commands::effect_param_command(master, 1, 7, 0.25f);
    const auto* p3 = pm.get_if<cmd::SetMasterEffectParam>();
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(std::tuple(p3->slot, p3->param, p3->value), (std::tuple<uint64_t, uint64_t, float>(1, 7, 0.25f)));

    const auto ot = commands::open_effect_editor_command(track, 8);
    ASSERT_NE(ot.get_if<cmd::OpenTrackEffectEditor>(), nullptr);
    EXPECT_EQ(ot.get_if<cmd::OpenTrackEffectEditor>()->track, 4u);
    EXPECT_EQ(ot.get_if<cmd::OpenTrackEffectEditor>()->slot, 8u);
    const auto ob = commands::open_effect_editor_command(bus, 8);
    ASSERT_NE(ob.get_if<cmd::OpenReturnBusEffectEditor>(), nullptr);
    EXPECT_EQ(ob.get_if<cmd::OpenReturnBusEffectEditor>()->return_bus, 2u);
    EXPECT_EQ(ob.get_if<cmd::OpenReturnBusEffectEditor>()->slot, 8u);
    const auto om = commands::open_effect_editor_command(master, 8);
    ASSERT_NE(om.get_if<cmd::OpenMasterEffectEditor>(), nullptr);
    EXPECT_EQ(om.get_if<cmd::OpenMasterEffectEditor>()->slot, 8u);
}

namespace {

// A gain that counts the blocks it ran.
class CountingFx : public GainFx {
public:
    using GainFx::GainFx;
    // Counts calls, not frames. Processing with a sidechain ends up in the same virtual process
    // call, so those blocks are counted as well.
    std::atomic<int> blocks{0};
    void process(std::span<float> b, size_t frames, float rate) override {
        blocks.fetch_add(1);
        GainFx::process(b, frames, rate);
    }
};

// Looks at the first modulator of the rack only, which must exist; the tests that use it put their
// routes there.
std::vector<uint64_t> route_slots(test::SlotRack& rack) {
    std::vector<uint64_t> out;
    for (const auto& r : rack.slots()[0].routes) out.push_back(r.target.slot);
    return out;
}

}  // namespace

// Parking takes an effect out of the master chain and keeps the node under a key chosen by the
// sender. Routes, records and owned modulators that refer to it are pointed at that key in the
// meantime, and unparking turns them back into a chain slot. The test goes through park, an edit
// meanwhile, return, and finally a drop.
TEST(EffectChainCommands, AParkedMasterEffectIsHeldWholeAndComesBackWhereItIsPut) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    std::vector<std::shared_ptr<GainFx::Log>> logs;
    CountingFx* held = nullptr;
    for (int i = 0; i < 3; ++i) {
        logs.push_back(std::make_shared<GainFx::Log>());
        auto fx = std::make_unique<CountingFx>(float(i), logs.back());
        // A plain pointer to the middle effect, kept to prove later that the same node came back.
        // The chain owns it, so it must not be used once the effect has been dropped.
        if (i == 1) held = fx.get();
        rig.run(commands::prepared_master_effect(std::move(fx)));
    }
    // Differs from the 1.0 the node was built with, so a rebuilt effect could not pass for the
    // held one.
    held->gain = 0.5f;  // its own state, which only the node knows
    auto& rack = slot_rack(rig.bus().track_racks[0]);
    rack.slots().push_back(modulator(model::OwnerInstrument{}, {route(RouteType::MasterFxParam, 0),
                                                                route(RouteType::MasterFxParam, 1),
                                                                route(RouteType::MasterFxParam, 2)}));
    // A modulator owned by the master effect that gets parked. It has to outlive the parking,
    // although its owner is no longer in the chain.
    auto& owned = slot_rack(rig.bus().master_rack);
    owned.slots().push_back(modulator(model::OwnerFx{1}));
    auto& record = rig.project().tracks[0].modulation_rack.emplace_back();
    record.routings = {record_route("master_fx_param", 1), record_route("master_fx_param", 2)};

    rig.run(cmd::ParkMasterEffect{1, 7});
    ASSERT_EQ(rig.bus().master_chain.effects.size(), 2u);
    EXPECT_EQ(gains(rig.bus().master_chain), (std::vector<float>{0.0f, 2.0f}));
    ASSERT_EQ(rig.bus().parked_master.size(), 1u);
    EXPECT_EQ(rig.bus().parked_master[0].effect.get(), held);
    // Turns the key into a slot number that stands outside the chain's positions, so that
    // renumbering after other edits passes it by.
    const uint64_t parked = commands::parked_slot(7);
    EXPECT_EQ(route_slots(rack), (std::vector<uint64_t>{0, parked, 1})) << "its routes wait at its key, the rest move up";
    EXPECT_EQ(owned.slots()[0].owner, (model::ModulatorOwner{model::OwnerFx{parked}})) << "its own modulator stays";
    EXPECT_EQ(record.routings[0].slot_index, parked);
    EXPECT_EQ(record.routings[1].slot_index, 1u);
    // Four buffers are rendered without the held effect; the count also serves as the baseline for
    // the check after its return.
    const int before = held->blocks.load();
    for (int i = 0; i < 4; ++i) rig.backend.pump(CommandRig::block);
    EXPECT_EQ(held->blocks.load(), before) << "a held effect does not run";

    // A removal in the chain meanwhile leaves the held effect's references alone.
    rig.run(commands::prepared_master_effect(std::make_unique<GainFx>(9.0f)));
    // The chain was 0, 2, 9 and becomes 2, 9. The route to the removed effect is dropped and the
    // one to gain 2 moves from slot 1 to 0, while the parked route does not move.
    rig.run(cmd::RemoveMasterEffect{0});
    EXPECT_EQ(route_slots(rack), (std::vector<uint64_t>{parked, 0}));
    rig.run(cmd::UnparkMasterEffect{99, 0});  // an unknown key changes nothing
    rig.run(commands::prepare_unpark_master_effect(7, 1));
    // Put back at slot 1, between the two others, and with the gain of 0.5 that was set on the
    // node itself.
    EXPECT_EQ(gains(rig.bus().master_chain), (std::vector<float>{2.0f, 0.5f, 9.0f}));
    EXPECT_EQ(rig.bus().master_chain.effects[1].get(), held) << "the same node, with its state";
    EXPECT_TRUE(rig.bus().parked_master.empty());
    // The parked reference becomes slot 1. The other route stays at 0, as its effect sits before
    // the insertion point.
    EXPECT_EQ(route_slots(rack), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(owned.slots()[0].owner, (model::ModulatorOwner{model::OwnerFx{1}}));
    EXPECT_EQ(record.routings[0].slot_index, 1u);
    for (int i = 0; i < 4; ++i) rig.backend.pump(CommandRig::block);
    EXPECT_GT(held->blocks.load(), before) << "it runs again";
    rig.collect();
    // Even a full collection leaves the effect alive, so neither parking nor the return handed it
    // to the garbage channel.
    EXPECT_EQ(logs[1]->destroyed.load(), 0);

    // Dropped for good: to the collector, with its references.
    rig.run(cmd::ParkMasterEffect{1, 8});
    // With the last field set, the held effect is discarded instead of put back, and the slot
    // given plays no part. It is parked under a new key, 8, to go through the same steps again.
    rig.run(cmd::UnparkMasterEffect{8, 0, true});
    EXPECT_EQ(gains(rig.bus().master_chain), (std::vector<float>{2.0f, 9.0f}));
    EXPECT_TRUE(rig.bus().parked_master.empty());
    // The route to the dropped effect has gone, leaving the one to gain 2 at slot 0; the modulator
    // it owned goes as well, which empties the master rack.
    EXPECT_EQ(route_slots(rack), (std::vector<uint64_t>{0}));
    EXPECT_TRUE(owned.slots().empty());
    EXPECT_EQ(logs[1]->destroyed.load(), 0) << "not freed on the audio thread";
    EXPECT_GT(rig.collect(), 0u);
    EXPECT_EQ(logs[1]->destroyed.load(), 1);
}

// A project being replaced must not leave effects behind under their old keys. An empty chain is
// loaded, so the held effect is the sole thing left to retire.
TEST(EffectChainCommands, ANewWholeMasterChainLetsTheHeldEffectsGo) {
    CommandRig rig;
    auto log = std::make_shared<GainFx::Log>();
    rig.run(commands::prepared_master_effect(std::make_unique<GainFx>(1.0f, log)));
    rig.run(cmd::ParkMasterEffect{0, 1});
    rig.run(commands::prepare_master_effect_chain({}, 48000.0f));
    EXPECT_TRUE(rig.bus().parked_master.empty());
    EXPECT_EQ(log->destroyed.load(), 0);
    rig.collect();
    EXPECT_EQ(log->destroyed.load(), 1);
    // The key no longer names anything, so this late return adds nothing to the chain.
    rig.run(commands::prepare_unpark_master_effect(1, 0));
    EXPECT_TRUE(rig.bus().master_chain.effects.empty());
}

TEST(SlotCleanup, AMovedEffectTakesTheModulatorsItOwnsAlong) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    for (int i = 0; i < 3; ++i) rig.run(commands::prepared_track_effect(std::make_unique<GainFx>(float(i)), 0));
    auto& rack = slot_rack(rig.bus().track_racks[0]);
    // Each effect owns one modulator, entered in the rack and in the project alike, so that list
    // position tells which modulator it was originally.
    for (uint64_t s : {0u, 1u, 2u}) rack.slots().push_back(modulator(model::OwnerFx{s}));
    auto& records = rig.project().tracks[0].modulation_rack;
    for (uint64_t s : {0u, 1u, 2u}) records.emplace_back().owner = model::OwnerFx{s};
    rig.run(cmd::MoveTrackEffect{0, 0, 2});
    // The move from 0 to 2 gives the owners 2, 0 and 1. The modulators keep their places in the
    // list; what changes is the slot each one names.
    const std::vector<uint64_t> expected = {2, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rack.slots()[i].owner, (model::ModulatorOwner{model::OwnerFx{expected[i]}})) << i;
        EXPECT_EQ(records[i].owner, (model::ModulatorOwner{model::OwnerFx{expected[i]}})) << i;
    }
    // So that removing the moved effect takes its own modulator, not another's.
    rig.run(cmd::RemoveTrackEffect{0, 2});
    // Slot 2 now belongs to the first modulator, which leaves. Had the owners not been renumbered,
    // the removal would have taken the third one instead.
    ASSERT_EQ(rack.slots().size(), 2u);
    EXPECT_EQ(rack.slots()[0].owner, (model::ModulatorOwner{model::OwnerFx{0}}));
    EXPECT_EQ(rack.slots()[1].owner, (model::ModulatorOwner{model::OwnerFx{1}}));
}
