// The A and B slots of the master chain with a real plug-in insert (the engine's CLAP test gain)
// through the engine's command processor: a slot's recall that leaves the plug-in out does not
// destroy it, recalling the other slot brings back that very instance with its state, parameter
// values and the references that name it, each recall is one undo step, and the instance goes
// for good (off the audio thread) only once no slot needs it. After the engine that held it is
// gone, a recall makes it again from the slot's record.

#ifdef PLIX_TEST_CLAP_PATH  // built with the test plug-ins

#include "master_fixture.hpp"

#include "../../../engine/tests/commands/command_rig.hpp"

#include "base/log.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/effect_chain_commands.hpp"
#include "master_panel/chain_io.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "project/command_sink.hpp"
#include "project/snapshot.hpp"
#include "project_convert/effect_slots.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/master_chain.hpp"

#include <chrono>
#include <cstring>
#include <thread>
#include <variant>

namespace plix::master_panel::test {
namespace {

namespace edit = devices::chain_edit;

// The test gain's gain as its saved state holds it (none: no state yet).
std::optional<double> gain_in(const std::vector<float>& values) {
    const auto bytes = plugin_hosting::clap_fx_state_bytes(values);
    if (bytes.size() != 2 * sizeof(double)) return std::nullopt;
    double gain = 0.0;
    std::memcpy(&gain, bytes.data(), sizeof gain);
    return gain;
}

class MasterChainPlugins : public MasterFixture {
protected:
    MasterChainPlugins() { link.command_tx = rig.tx; }

    void pump() {
        for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);
    }
    // Clicks a slot button as the console header does, the live chain followed first.
    void click(const char* label) {
        follow_live_chain(console, document.state.master_fx);
        const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
        ASSERT_TRUE(ui.click(label, bar)) << label;
        follow_live_chain(console, document.state.master_fx);
        pump();
    }
    // The secondary click's action: the slot stores the live chain.
    void store(ChainSlot slot) {
        ui.frame([&] { store_chain_slot(ctx(), slot); });
        pump();
    }
    const mixbus::EffectChain& engine_chain() { return rig.bus().master_chain; }

    // Every removal among the notices, with the slot it names.
    static std::vector<std::uint64_t> removals(const std::vector<devices::ChainEdit>& edits) {
        std::vector<std::uint64_t> out;
        for (const auto& e : edits)
            if (const auto* r = std::get_if<edit::RemoveSlot>(&e)) out.push_back(r->slot);
        return out;
    }

    // Runs a captured plug-in load on a thread of its own, as the loader does.
    static void run_loader(std::function<void()>& job) {
        ASSERT_TRUE(job);
        std::thread loader(job);
        loader.join();
        job = nullptr;
    }

    // B holds an EQ and a limiter; A, active, the same and the CLAP test gain. The plug-in's node.
    nodes::EffectNode* a_with_plugin() {
        auto& chain = document.state.master_fx;
        const devices::fx::FxTarget master{devices::fx::FxTarget::Kind::Master, 0};
        devices::fx::AddFxServices services;
        ui.frame([&] {
            devices::fx::add_builtin(master, row("EQ"), chain, rig.tx, services);
            devices::fx::add_builtin(master, row("Limiter"), chain, rig.tx, services);
        });
        pump();
        store(ChainSlot::B);
        store(ChainSlot::A);
        auto makers = devices::fx::FxFileMakers::make_default();
        makers.run_job = [this](std::function<void()> j) { job = std::move(j); };
        services.factories = &makers;
        ui.frame([&] { devices::fx::start_plugin_fx_load(master, chain, rig.tx, plugin_path, std::nullopt, services); });
        pump();  // the placeholder stands in the engine before the loader runs
        run_loader(job);
        pump();
        EXPECT_EQ(chain.size(), 3u);
        if (engine_chain().effects.size() != 3u || engine_chain().effects[2]->stands_in()) return nullptr;
        follow_live_chain(console, chain);
        return engine_chain().effects[2].get();
    }

    plix::test::CommandRig rig;
    // Gives the plug-in a state whose gain is `gain` and sets its gain parameter to the same.
    void set_gain(nodes::EffectNode& fx, double gain) {
        const double v[2] = {gain, 1000.0};
        std::vector<std::uint8_t> bytes(sizeof v);
        std::memcpy(bytes.data(), v, sizeof v);
        fx.load_state({builtin_fx::FxKind{model::FxKind::Clap, plugin_path}, plugin_hosting::clap_fx_values(plugin_path, bytes),
                       false});
        fx.set_param(0, static_cast<float>(gain));
    }

    // Waits, running the engine, until the plug-in's saved state holds this gain (the plug-in
    // saves on a thread of its own).
    bool state_gain_becomes(nodes::EffectNode& fx, double gain) {
        for (int i = 0; i < 1500; ++i) {
            // A state still on its way to the plug-in is only the node's copy.
            if (!fx.state_pending() && gain_in(fx.get_state().values) == gain) return true;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    const std::string plugin_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain";
    std::function<void()> job;
};

TEST_F(MasterChainPlugins, ABAKeepsTheClapInstanceItsStateValuesAndReferences) {
    auto& chain = document.state.master_fx;
    nodes::EffectNode* plugin = a_with_plugin();
    ASSERT_NE(plugin, nullptr);
    set_gain(*plugin, 0.5);  // the plug-in's state and gain, which only the instance holds
    ASSERT_TRUE(state_gain_becomes(*plugin, 0.5));
    // What names the plug-in: an automation lane.
    model::AutomationLane lane;
    lane.param_name = "Gain";
    lane.target = model::autom_target::MasterFxParam{2, 0};
    document.state.master_automation.lanes.push_back(lane);
    (void)notices();
    follow_live_chain(console, chain);
    const auto a_chain = chain;
    document.pending_undo.clear();
    (void)rig.collect();

    // A -> B: the plug-in leaves the chain, held whole by the engine.
    click("chain slot B");
    auto to_b = notices();
    EXPECT_EQ(chain.size(), 2u);
    ASSERT_EQ(engine_chain().effects.size(), 2u);
    EXPECT_TRUE(removals(to_b).empty()) << "nothing is gone";
    ASSERT_EQ(rig.bus().parked_master.size(), 1u);
    EXPECT_EQ(rig.bus().parked_master[0].effect.get(), plugin);
    EXPECT_EQ(console.parked_master_fx.held.size(), 1u);
    EXPECT_EQ(document.pending_undo.size(), 1u) << "one undo step";

    // B -> A: the same instance, in its place, with its state.
    click("chain slot A");
    auto to_a = notices();
    EXPECT_EQ(chain, a_chain);
    ASSERT_EQ(engine_chain().effects.size(), 3u);
    EXPECT_EQ(engine_chain().effects[2].get(), plugin) << "the same node";
    EXPECT_EQ(plugin->get_param(0), 0.5f) << "with its parameter value";
    EXPECT_TRUE(state_gain_becomes(*plugin, 0.5)) << "and its state";
    EXPECT_TRUE(rig.bus().parked_master.empty());
    EXPECT_TRUE(console.parked_master_fx.held.empty());
    EXPECT_TRUE(removals(to_a).empty());
    ASSERT_EQ(document.state.master_automation.lanes.size(), 1u);
    EXPECT_EQ(document.state.master_automation.lanes[0].target, (model::AutomTarget{model::autom_target::MasterFxParam{2, 0}}))
        << "the lane still names the plug-in's slot";
    // The references waited at the held number and came back to the plug-in's slot.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> renumbered;
    for (const auto* edits : {&to_b, &to_a})
        for (const auto& e : *edits)
            if (const auto* r = std::get_if<edit::RenumberSlot>(&e)) renumbered.emplace_back(r->from, r->to);
    ASSERT_EQ(renumbered.size(), 2u);
    EXPECT_EQ(renumbered[0].first, 2u);
    EXPECT_GE(renumbered[0].second, commands::parked_slot_base);
    EXPECT_EQ(renumbered[1], (std::pair{renumbered[0].second, std::uint64_t{2}}));
    EXPECT_EQ(document.pending_undo.size(), 2u);

    // Undo of that recall holds the plug-in again; redo brings the same one back.
    document.history.drain(document.pending_undo, [] {});
    document::LoaderPort port;
    port.replace_master_chain = document::master_chain::replacer(link.command_tx, port.sample_rate, &console.parked_master_fx);
    document::EditTarget target{document, link.command_tx, std::move(port)};
    ui.frame([&] { ASSERT_TRUE(document.history.undo(target)); });
    pump();
    EXPECT_EQ(engine_chain().effects.size(), 2u);
    EXPECT_EQ(rig.bus().parked_master.size(), 1u);
    ui.frame([&] { ASSERT_TRUE(document.history.redo(target)); });
    pump();
    EXPECT_TRUE(removals(notices()).empty());
    ASSERT_EQ(engine_chain().effects.size(), 3u);
    EXPECT_EQ(engine_chain().effects[2].get(), plugin);
    EXPECT_EQ(plugin->get_param(0), 0.5f);
    EXPECT_EQ(rig.collect(), 0u) << "no effect left the engine";

    // Overwriting A while B is shown leaves no slot that needs the plug-in: it goes for good, its
    // references with it, freed by the collector.
    click("chain slot B");
    (void)notices();
    ASSERT_EQ(rig.bus().parked_master.size(), 1u);
    store(ChainSlot::A);
    auto dropped = notices();
    EXPECT_TRUE(console.parked_master_fx.held.empty());
    EXPECT_TRUE(rig.bus().parked_master.empty());
    ASSERT_EQ(removals(dropped).size(), 1u);
    EXPECT_GE(removals(dropped)[0], commands::parked_slot_base) << "the removal names the held plug-in, no slot of the chain";
    EXPECT_GT(rig.collect(), 0u) << "the instance left through the collector";
}

TEST_F(MasterChainPlugins, AfterTheEngineWentARecallMakesThePluginAgainFromTheSlotsState) {
    auto& chain = document.state.master_fx;
    nodes::EffectNode* plugin = a_with_plugin();
    ASSERT_NE(plugin, nullptr);
    set_gain(*plugin, 0.5);
    ASSERT_TRUE(state_gain_becomes(*plugin, 0.5));
    // The plug-in's state reaches the record as a save collects it.
    project::ChannelSink sink(rig.tx);
    project::StateCollection states(document.state, sink, std::chrono::seconds(10));
    for (int i = 0; i < 2000 && !states.poll(sink); ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(states.unanswered().empty());
    states.keep_in(document.state);
    follow_live_chain(console, chain);
    const auto stored = chain[2].values;
    ASSERT_EQ(gain_in(stored), 0.5) << "the record holds the plug-in's state";

    click("chain slot B");
    ASSERT_EQ(rig.bus().parked_master.size(), 1u);
    // A new engine takes the project's chain; the plug-ins the old one held went with it.
    std::vector<commands::EffectSlotRecord> records = project_convert::chain_records(chain);
    rig.run(commands::prepare_master_effect_chain(std::move(records), 48000.0f));
    console.parked_master_fx.held.clear();
    (void)rig.collect();

    auto makers = project::PluginFactories::make_default();
    makers.run_job = [this](std::function<void()> j) { job = std::move(j); };
    plugin_factories = makers;
    click("chain slot A");
    EXPECT_EQ(chain.size(), 3u) << "nothing is left out";
    ASSERT_EQ(engine_chain().effects.size(), 3u);
    EXPECT_TRUE(engine_chain().effects[2]->stands_in()) << "a stand-in keeps the record while it loads";
    run_loader(job);
    pump();
    ASSERT_EQ(engine_chain().effects.size(), 3u);
    auto* again = engine_chain().effects[2].get();
    ASSERT_FALSE(again->stands_in());
    EXPECT_EQ(again->get_state().fx_type.path, plugin_path);
    EXPECT_TRUE(state_gain_becomes(*again, 0.5)) << "the gain came back from the stored state";
    EXPECT_TRUE(removals(notices()).empty());
}

TEST_F(MasterChainPlugins, APluginHeldBackUntilTrustedIsNotMadeAgainByARecall) {
    auto& chain = document.state.master_fx;
    ASSERT_NE(a_with_plugin(), nullptr);
    click("chain slot B");
    rig.run(commands::prepare_master_effect_chain(project_convert::chain_records(chain), 48000.0f));
    console.parked_master_fx.held.clear();
    document.state.held_back_plugins.push_back(
        {project::HeldBackChain::MasterFx, 0, 2, "master bus", plugin_path, settings::PluginTrust::Untrusted});
    auto makers = project::PluginFactories::make_default();
    makers.run_job = [this](std::function<void()> j) { job = std::move(j); };
    plugin_factories = makers;
    log::Capture capture;
    click("chain slot A");
    EXPECT_EQ(chain.size(), 3u);
    ASSERT_EQ(engine_chain().effects.size(), 3u);
    EXPECT_TRUE(engine_chain().effects[2]->stands_in()) << "a stand-in keeps its place and record";
    EXPECT_FALSE(job) << "nothing was started";
    EXPECT_TRUE(capture.contains("[FX] Holding back Unknown FX plugin '" + plugin_path +
                                 "' on master bus slot 2 until trusted."));
}

}  // namespace
}  // namespace plix::master_panel::test

#endif  // PLIX_TEST_CLAP_PATH
