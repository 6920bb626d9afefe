// Plug-in effects on the master chain: a packaged LV2 effect loads on the loader thread into the
// engine's master chain and reports its parameters; under sandbox hosting the master's menus say
// that plug-in effects cannot be added and add none. Then random edits of the master chain
// through the real command processor keep the engine's chain equal to the interface's.

#include "master_fixture.hpp"

#include "../../../engine/tests/commands/command_rig.hpp"
#include "../support/answering_chooser.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/effect_chain_commands.hpp"
#include "master_panel/chain_io.hpp"
#include "master_panel/master_panel.hpp"
#include "project/fx_loading.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/fx_chain_view.hpp"
#include "ui/icons.hpp"
#include "document/master_chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace plix::master_panel::test {
namespace {

using Kind = devices::fx::FxTarget::Kind;

// A bundle counts as installed only when its manifest.ttl is there, because LV2 hosts find a
// bundle's plug-ins through that file. The roots are tried in order and the first match wins. An
// empty string means that no root has it, which the test below turns into a skip.
std::string packaged_lv2(const std::string& name) {
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2/", "/usr/lib/lv2/", "/usr/local/lib/lv2/"}) {
        const std::string dir = std::string(root) + name;
        if (std::filesystem::exists(dir + "/manifest.ttl")) return dir;
    }
    return {};
}

TEST(MasterPanelPlugins, APackagedLv2EffectLoadsIntoTheMasterChainAndDescribesItself) {
    const std::string bundle = packaged_lv2("mda.lv2");
    if (bundle.empty()) GTEST_SKIP() << "the mda LV2 bundle is not installed";
    plix::test::CommandRig rig;
    ui::test::HeadlessUi ui;
    devices::fx::AddFxServices services;
    services.sample_rate = 48000.0f;
    // The loader runs on a thread of its own once the slot's placeholder is in the engine: the
    // channel keeps each sender's order, not the order between the two threads' senders.
    auto makers = devices::fx::FxFileMakers::make_default();
    // The job is only stored here, so nothing loads until the test starts the thread itself, after
    // the pump that brings the placeholder into the engine.
    std::function<void()> job;
    makers.run_job = [&](std::function<void()> j) { job = std::move(j); };
    services.factories = &makers;
    std::vector<devices::fx::PluginFxLoad> loads;
    services.on_load_started = [&](devices::fx::PluginFxLoad l) { loads.push_back(std::move(l)); };
    // The interface's list and the engine's chain both have to start with this one EQ, so that the
    // plug-in gets index 1 on both sides.
    std::vector<model::FxSlotData> chain = {devices::fx::builtin_slot(row("EQ"))};
    (void)rig.tx.try_send(commands::prepare_add_master_effect(model::FxKind::Eq, 48000.0f));
    // The text before the double colon is the bundle's directory and the text after it is the
    // plug-in's URI, as one bundle holds many plug-ins. The slot keeps the joined string.
    const std::string path = bundle + "::http://drobilla.net/plugins/mda/Limiter";
    ui.frame([&] { devices::fx::start_plugin_fx_load({Kind::Master, 0}, chain, rig.tx, path, std::nullopt, services); });
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].plugin_path, path);
    rig.backend.pump(plix::test::CommandRig::block);
    ASSERT_TRUE(job);
    // The join comes before the outcome is read, so the value checked is the final one.
    std::thread loader(job);
    loader.join();
    ASSERT_EQ(loads[0].outcome->load(), devices::fx::PluginFxLoad::Loaded);

    // The engine answers through a channel while it processes blocks. The wait is bounded at 64
    // blocks, so a lost answer fails the test instead of hanging it.
    std::optional<std::vector<commands::AutomatableParam>> params;
    for (int block = 0; block < 64 && !params; ++block) {
        rig.backend.pump(plix::test::CommandRig::block);
        if (auto answer = loads[0].answer->try_recv()) params = commands::automatable_params(*answer);
    }
    ASSERT_TRUE(params) << "the chain's parameters were asked for and answered";
    EXPECT_FALSE(params->empty());
    // The EQ alone would already make the list non-empty, so only a parameter from some other
    // group shows that the plug-in is included.
    EXPECT_TRUE(std::any_of(params->begin(), params->end(), [](const auto& p) { return p.group != "EQ"; }))
        << "the plug-in's own parameters are in the list";
    // Still two effects: the loaded plug-in replaced the placeholder and was not appended after
    // it.
    ASSERT_EQ(rig.bus().master_chain.effects.size(), 2u);
    EXPECT_FALSE(rig.bus().master_chain.effects[1]->stands_in()) << "the plug-in took its placeholder's place";
    rig.collect();
}

class MasterPanelSandbox : public MasterFixture {};

TEST_F(MasterPanelSandbox, TheMenusSayPluginEffectsCannotBeAddedAndAddNone) {
    prefs.plugin_host_mode = settings::app::PluginHostMode::Sandbox;
    const auto refusal = plugin_effects_refusal(prefs);
    ASSERT_TRUE(refusal);
    pick_plugin_file = plix::test::answering_chooser([] { return std::optional<std::string>("/p/glue.clap"); });
    const auto panel = in_window([this] { compact_panel(ctx(), nullptr); }, ImVec2(400, 900));
    ASSERT_TRUE(ui.click("master add fx", panel));
    EXPECT_TRUE(drawn(*refusal));
    // This has to be the menu's exact label, icon included, since the check is for absence and any
    // other text would be absent too.
    EXPECT_FALSE(drawn(ui::icons::text(ui::icons::plug) + " CLAP/VST3 FX..."));
    EXPECT_TRUE(drawn("Limiter")) << "built-in effects stay";
    // Calling the loader directly covers the ways to it that bypass the menu. The refusal has to
    // act before anything changes, so neither a slot in the document nor a command to the engine
    // may result.
    devices::fx::AddFxServices services;
    services.plugins_unavailable = refusal;
    devices::fx::start_plugin_fx_load({Kind::Master, 0}, document.state.master_fx, link.command_tx, "/p/glue.clap", std::nullopt,
                             services);
    EXPECT_TRUE(document.state.master_fx.empty());
    EXPECT_TRUE(sent().empty());

    prefs.plugin_host_mode = settings::app::PluginHostMode::InProcess;
    EXPECT_FALSE(plugin_effects_refusal(prefs));
}

// Each step makes one random edit to the interface's list, pumps the engine and compares the two
// chains. Three seeds in two modes with 80 steps each give up to 480 edits.
TEST(MasterChainReplay, RandomEditsKeepTheEnginesMasterChainEqualToTheRecords) {
    // Effects whose starting values the engine takes as they are (the compressor's seven starting
    // values are fewer than any list it loads, so it keeps its own).
    const char* kinds[] = {"EQ", "Limiter", "Delay", "Saturator", "Chorus", "Phaser"};
    // Recalls and undo either remove the plug-ins that leave or have the engine hold them.
    for (const bool holding : {false, true})
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        SCOPED_TRACE(holding ? "plug-ins held" : "plug-ins removed");
        // In the runs that remove plug-ins, no list is handed to apply, so this one stays empty
        // and the size check at the end of each step expects the engine to hold nothing.
        document::master_chain::ParkedEffects outside;
        document::master_chain::ParkedEffects* parked = holding ? &outside : nullptr;
        plix::test::CommandRig rig;
        ui::test::HeadlessUi ui;
        project::PluginFactories factories = project::PluginFactories::make_default();
        // A built-in chorus stands for any plug-in path, so no file has to exist. The comparison
        // below is told to expect Chorus for plug-in slots for this reason.
        factories.native_fx = [](std::string_view, double rate) -> Result<nodes::EffectNodePtr> {
            return builtin_fx::create(builtin_fx::FxKind(model::FxKind::Chorus), static_cast<float>(rate));
        };
        // Running the job inline finishes the load within the edit that started it, so the
        // commands of successive steps cannot interleave.
        factories.run_job = [](std::function<void()> job) { job(); };
        devices::fx::AddFxServices services;
        services.factories = &factories;
        const devices::fx::FxTarget master{Kind::Master, 0};
        std::vector<model::FxSlotData> chain;
        std::optional<std::vector<model::FxSlotData>> slot_a, slot_b;
        // Whole copies of the chain, pushed only by recall and preset. An undo therefore also
        // drops the single adds, moves and removals made since the last of those.
        std::vector<std::vector<model::FxSlotData>> undo;
        // The generator's sequence is fixed by the standard but the distribution's is not, so a
        // failing seed and step repeat only with the same standard library.
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap around for zero.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        for (int step = 0; step < 80; ++step) {
            std::string what;
            ui.frame([&] {
                devices::fx_chain_view::ChainContext ctx{master, rig.tx, nullptr, {}};
                // The later operations pick an existing slot, so an empty chain allows only 0 and
                // 1, the two that add one. Otherwise 0 to 8 are drawn, and 8 falls to the default
                // case, undo.
                const std::size_t op = chain.empty() ? pick(2) : pick(9);
                switch (op) {
                    case 0:
                        what = "add";
                        devices::fx::add_builtin(master, row(kinds[pick(std::size(kinds))]), chain, rig.tx, services);
                        break;
                    case 1:
                        what = "plug-in";
                        // With only three paths, the same plug-in soon appears more than once in a
                        // chain, which tests how recalls match duplicates.
                        devices::fx::start_plugin_fx_load(master, chain, rig.tx, fmt::format("/p/fx{}.clap", pick(3)), std::nullopt,
                                                 services);
                        break;
                    case 2: {
                        const auto from = pick(chain.size()), to = pick(chain.size());
                        what = fmt::format("move {} {}", from, to);
                        devices::fx_chain_view::move_slot(ctx, chain, from, to);
                        break;
                    }
                    case 3:
                        what = "remove";
                        devices::fx_chain_view::remove_slot(ctx, chain, pick(chain.size()));
                        break;
                    case 4: {
                        const auto k = pick(chain.size());
                        what = fmt::format("bypass {}", k);
                        // The record flips first because the command is built from the new value
                        // and carries the opposite sense: a bypass that becomes true sends enabled
                        // as false.
                        chain[k].bypass = !chain[k].bypass;
                        (void)rig.tx.try_send(commands::effect_enabled_command(master, k, !chain[k].bypass));
                        break;
                    }
                    case 5:
                        what = "store";
                        (pick(2) ? slot_a : slot_b) = chain;
                        break;
                    case 6: {
                        auto& held = pick(2) ? slot_a : slot_b;
                        what = "recall";
                        // A slot that was never stored ends the step before the push, so undo
                        // gains no entry for it.
                        if (!held) break;
                        undo.push_back(chain);
                        (void)document::master_chain::apply(chain, *held, rig.tx, 48000.0f, parked);
                        break;
                    }
                    case 7: {
                        what = "preset";
                        // The chain goes through the preset's text form and is then shuffled, so
                        // apply gets the same effects in another order. A failed assertion leaves
                        // only this lambda; the failure check at the end of the step ends the
                        // test.
                        auto loaded = read_chain_preset(write_chain_preset("p", chain));
                        ASSERT_TRUE(loaded) << loaded.error();
                        std::shuffle(loaded->begin(), loaded->end(), rng);
                        undo.push_back(chain);
                        (void)document::master_chain::apply(chain, std::move(*loaded), rig.tx, 48000.0f);
                        break;
                    }
                    default:
                        what = "undo";
                        if (undo.empty()) break;
                        (void)document::master_chain::apply(chain, undo.back(), rig.tx, 48000.0f, parked);
                        // The entry is removed only after apply has read it.
                        undo.pop_back();
                        break;
                }
            });
            for (int i = 0; i < 2; ++i) rig.backend.pump(plix::test::CommandRig::block);
            expect_engine_follows(chain, rig.bus().master_chain, model::FxKind::Chorus, fmt::format("step {}: {}", step, what));
            EXPECT_EQ(rig.bus().parked_master.size(), outside.held.size()) << "step " << step;
            // Once the chains differ, later steps would mostly repeat the same failure, so the run
            // stops at the step that caused it.
            if (::testing::Test::HasFailure()) return;
        }
        rig.collect();
    }
}

}  // namespace
}  // namespace plix::master_panel::test
