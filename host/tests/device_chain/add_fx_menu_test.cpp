// The add-effect menu: the built-in rows with their starting values and commands, plug-in loads
// whose slot stands in the engine from the click on, script effects, and the scanned section.

#include "chain_fixture.hpp"

#include "commands/engine_command.hpp"
#include "devices/fx_chain_view.hpp"
#include "builtin_fx/factory.hpp"
#include "devices/add_fx_menu.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace plix::devices::fx {
namespace {

namespace cmd = commands::cmd;
using Kind = FxTarget::Kind;

// Each test drives the add-effect menu, or calls its load functions directly, and then compares
// two records of the same action: the slots in `chain` and the commands drained from `rx`. Plug-in
// creation is replaced by a factory that notes the rate it is given, and load jobs are queued
// instead of run, so a load stays pending until the test calls run_jobs(). The started loads
// collect in `loads`, from where a test settles them. gtest builds a new fixture for each test, so
// every record starts empty.
class EffectChainAddFxMenu : public ::testing::Test {
protected:
    void SetUp() override {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        // The defaults come first and the two callbacks are replaced afterwards; the other way
        // round this assignment would overwrite the replacements.
        factories = project::PluginFactories::make_default();
        factories.native_fx = [this](std::string_view path, double rate) -> Result<nodes::EffectNodePtr> {
            // The rate is noted before the path is looked at, so a load that fails is counted as
            // well.
            made_at.push_back(rate);
            // The path alone decides the outcome: one containing "broken" fails, any other gives a
            // Delay effect, so no plug-in file has to exist on disk.
            if (path.find("broken") != std::string_view::npos) return fail("not a plug-in");
            return builtin_fx::create(builtin_fx::FxKind(model::FxKind::Delay), static_cast<float>(rate));
        };
        // Keeping the job opens a gap between the click and the finished load, in which a test can
        // move the slot or check that the load is still pending.
        factories.run_job = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        services.sample_rate = 44100.0f;
        services.factories = &factories;
        // The services hold the address of the list, so a test can refill `scanned` later and the
        // next frame sees the new entries.
        services.scanned = &scanned;
        services.on_added = [this] { ++added; };
        services.on_load_started = [this](PluginFxLoad l) { loads.push_back(std::move(l)); };
    }
    // The target is captured by value because the returned function runs after this call has
    // ended; the chain and services are reached through the fixture and so show their current
    // state each frame.
    std::function<void()> body(FxTarget target) {
        return [this, target] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 1000));
            ImGui::Begin("menu");
            add_fx_menu(target, chain, tx, services);
            ImGui::End();
        };
    }
    // Empties the queue, so each call returns just what was sent since the one before. Tests that
    // count commands depend on this.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // The jobs are moved out before any runs: a job that queues another then adds to the emptied
    // member, not to the vector being walked, and the new one waits for the next call.
    void run_jobs() {
        auto j = std::move(jobs);
        jobs.clear();
        for (auto& f : j) f();
    }

    ui::test::HeadlessUi ui{ImVec2(800, 1100)};
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    project::PluginFactories factories;
    std::vector<std::function<void()>> jobs;
    std::vector<double> made_at;
    std::vector<settings::ScannedPlugin> scanned;
    AddFxServices services;
    std::vector<model::FxSlotData> chain;
    std::vector<PluginFxLoad> loads;
    int added = 0;
};

TEST_F(EffectChainAddFxMenu, EachBuiltInRowAppendsItsStartingValuesAndSendsItsKind) {
    ASSERT_EQ(builtin_fx_rows().size(), 15u);
    for (const auto& row : builtin_fx_rows()) {
        // The chain is emptied for each row so that index 0 is the slot just added.
        chain.clear();
        ASSERT_TRUE(ui.click(row.label, body({Kind::Track, 2}))) << row.label;
        ASSERT_EQ(chain.size(), 1u) << row.label;
        EXPECT_EQ(chain[0].fx_type, row.label);
        EXPECT_EQ(chain[0].values, row.values);
        EXPECT_FALSE(chain[0].bypass);
        // Comparing two booleans checks both directions: the sequenced effect must have a grid,
        // and no other row may have one.
        EXPECT_EQ(chain[0].sequenced_grid.has_value(), row.kind == model::FxKind::SequencedFx) << row.label;
        auto cmds = sent();
        ASSERT_EQ(cmds.size(), 1u) << row.label;
        auto* add = cmds[0].get_if<cmd::AddTrackEffect>();
        ASSERT_NE(add, nullptr) << row.label;
        EXPECT_EQ(add->track, 2u);
        EXPECT_EQ(add->kind, row.kind);
        EXPECT_NE(add->prepared.effect, nullptr) << "built on this side: " << row.label;
    }
    // One notification per click: 15 rows give 15, while a row that reported twice would push the
    // count past it.
    EXPECT_EQ(added, 15);
    // Rows are picked by position here and at index 12, so reordering the table breaks these
    // checks even when the values are unchanged.
    const auto& mb = builtin_fx_rows()[9];
    EXPECT_EQ(mb.values.size(), 39u);
    EXPECT_EQ(builtin_fx_rows()[12].values, (std::vector<float>{16, 0.25f}));
}

// A row starts its effect with its table's default column, every value of the saved list and
// each at the default a reset gives, and the engine's effect sent with it holds the same list.
// The EQ's table describes band slots, so its row starts with what a new EQ holds.
TEST_F(EffectChainAddFxMenu, EachRowStartsWithTheEffectTablesDefaults) {
    for (const auto& row : builtin_fx_rows()) {
        SCOPED_TRACE(row.label);
        chain.clear();
        ASSERT_TRUE(ui.click(row.label, body({Kind::Track, 0})));
        ASSERT_EQ(chain.size(), 1u);
        std::vector<float> defaults;
        if (row.kind == model::FxKind::Eq) {
            defaults = builtin_fx::create(builtin_fx::FxKind{row.kind}, 48000.0f)->get_state().values;
        } else {
            const auto table = builtin_fx::value_table_for_name(row.label);
            // The filler marks positions the table leaves undescribed. A table of three entries
            // with indices 0, 1 and 1 would leave position 2 at -12345, and the comparison with
            // the slot's values would fail.
            defaults.assign(table.size(), -12345.0f);
            for (const auto& d : table)
                if (d.index < defaults.size()) defaults[d.index] = d.default_value;
        }
        EXPECT_EQ(chain[0].values, defaults);
        auto cmds = sent();
        ASSERT_EQ(cmds.size(), 1u);
        const auto* add = cmds[0].get_if<cmd::AddTrackEffect>();
        ASSERT_TRUE(add && add->prepared.effect);
        EXPECT_EQ(add->prepared.effect->get_state().values, defaults) << "what the engine plays";
    }
}

TEST_F(EffectChainAddFxMenu, ReturnAndMasterRowsSendTheirChainsCommands) {
    // Both clicks happen before the queue is drained, so the commands are told apart by order:
    // index 0 belongs to the Reverb, index 1 to the Limiter.
    ASSERT_TRUE(ui.click("Reverb", body({Kind::ReturnBus, 1})));
    ASSERT_TRUE(ui.click("Limiter", body({Kind::Master, 0})));
    auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    ASSERT_NE(cmds[0].get_if<cmd::AddReturnBusEffect>(), nullptr);
    EXPECT_EQ(cmds[0].get_if<cmd::AddReturnBusEffect>()->return_bus, 1u);
    ASSERT_NE(cmds[1].get_if<cmd::AddMasterEffect>(), nullptr);
    EXPECT_EQ(cmds[1].get_if<cmd::AddMasterEffect>()->kind, model::FxKind::Limiter);
}

TEST_F(EffectChainAddFxMenu, APluginSlotStandsInTheEngineAtTheSameIndexUntilThePluginReplacesIt) {
    // A slot already in the chain puts the plug-in at index 1, so that the later move to 0 is a
    // real change.
    chain.push_back(builtin_slot(builtin_fx_rows()[1]));
    services.track = Uuid::new_v4();
    start_plugin_fx_load({Kind::Track, 0}, chain, tx, "/p/My Verb.vst3", std::nullopt, services);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].fx_type, "My Verb");
    EXPECT_EQ(chain[1].plugin_path, "/p/My Verb.vst3");
    auto cmds = sent();
    ASSERT_EQ(cmds.size(), 1u);
    auto* placeholder = cmds[0].get_if<cmd::AddTrackEffectNode>();
    ASSERT_NE(placeholder, nullptr) << "the slot exists in the engine before the plug-in";
    // The placeholder names no slot, unlike the command that brings the finished plug-in, which
    // must name the slot it replaces.
    EXPECT_FALSE(placeholder->slot);
    ASSERT_EQ(loads.size(), 1u);

    // The user moves the loading slot to the front: the plug-in arrives there.
    {
        // The move sends its own commands into a separate channel, so the later sent() holds just
        // those of the load.
        auto [ptx, prx] = rt::unbounded<commands::EngineCommand>();
        (void)prx;
        ui.frame([&] {
            auto& pending = devices::fx_chain_view::pending_plugin_loads();
            // The pending list lives outside the fixture. It is cleared before and after the move
            // so that no other load is shifted and none is left for a later test.
            pending.clear();
            PluginFxLoad copy;
            copy.target = loads[0].target;
            // The original stays in `loads` to be settled later. The expected slot 0 after the
            // move can come about only if the copy and the running load share this slot record.
            copy.slot = loads[0].slot;
            copy.outcome = loads[0].outcome;
            pending.push_back(std::move(copy));
            devices::fx_chain_view::ChainContext ctx{{Kind::Track, 0}, ptx};
            devices::fx_chain_view::move_slot(ctx, chain, 1, 0);
            pending.clear();
        });
    }
    EXPECT_EQ(chain[0].fx_type, "My Verb");
    run_jobs();
    EXPECT_EQ(made_at, (std::vector<double>{44100.0})) << "at the engine's rate";
    cmds = sent();
    // Order matters: the plug-in takes its slot first, then the parameter list is asked for.
    ASSERT_EQ(cmds.size(), 2u);
    auto* node = cmds[0].get_if<cmd::AddTrackEffectNode>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->slot, std::optional<std::uint64_t>(0));
    EXPECT_EQ(node->track_id, services.track) << "tracks may have come or gone above its track while it loaded";
    ASSERT_NE(cmds[1].get_if<cmd::GetTrackParams>(), nullptr);
    EXPECT_EQ(cmds[1].get_if<cmd::GetTrackParams>()->track_id, services.track) << "and so may its parameter list";
    EXPECT_TRUE(settle_plugin_fx_load(loads[0], chain, tx, {}));
    EXPECT_EQ(chain.size(), 2u);
}

TEST_F(EffectChainAddFxMenu, AFailedLoadTakesItsSlotOutOfBothChains) {
    chain.push_back(builtin_slot(builtin_fx_rows()[0]));
    start_plugin_fx_load({Kind::Master, 0}, chain, tx, "/p/broken.clap", std::string("Broken"), services);
    EXPECT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].fx_type, "Broken");
    // Before the job has run there is no outcome, so settling reports false and must leave the
    // chain alone.
    EXPECT_FALSE(settle_plugin_fx_load(loads[0], chain, tx, {})) << "still loading";
    run_jobs();
    std::vector<std::uint64_t> removed;
    // Now the failure is known: the slot at index 1 goes, the callback is told that index, and the
    // chain shrinks from 2 slots to 1.
    EXPECT_TRUE(settle_plugin_fx_load(loads[0], chain, tx, [&](std::uint64_t s) { removed.push_back(s); }));
    EXPECT_EQ(chain.size(), 1u);
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{1}));
    auto cmds = sent();
    // The placeholder and its removal, with no plug-in node between them, leave the engine's chain
    // as it was before the load.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_NE(cmds[0].get_if<cmd::AddMasterEffectNode>(), nullptr);
    auto* rm = cmds[1].get_if<cmd::RemoveMasterEffect>();
    ASSERT_NE(rm, nullptr);
    EXPECT_EQ(rm->slot, 1u);
}

TEST_F(EffectChainAddFxMenu, ScannedSectionListsEffectsOnly) {
    ui.frame(body({Kind::Track, 0}));
    ui.frame(body({Kind::Track, 0}));
    EXPECT_EQ(ui.window().widgets.find("Keys  [VST3]"), nullptr);
    scanned = {{"Keys", "", "/p/keys.vst3", "VST3", settings::PluginCategory::Instrument, false},
               {"Verb", "", "/p/verb.lv2", "LV2", settings::PluginCategory::Effect, false},
               {"Scope", "", "/p/scope.dll", "DX", settings::PluginCategory::Analyzer, false}};
    // A row's label is the name, two spaces and the format in brackets. The slot appears although
    // the queued load never runs in this test.
    ASSERT_TRUE(ui.click("Verb  [LV2]", body({Kind::Track, 0})));
    EXPECT_EQ(ui.window().widgets.find("Keys  [VST3]"), nullptr);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].fx_type, "Verb");
    EXPECT_EQ(chain[0].plugin_path, "/p/verb.lv2");
    // The analyzer is listed, since the click finds its row, but the chain keeps its single slot.
    ASSERT_TRUE(ui.click("Scope  [DX]", body({Kind::Track, 0})));
    EXPECT_EQ(chain.size(), 1u) << "an unsupported format is disabled";
}

TEST_F(EffectChainAddFxMenu, ScriptEffectsTakeTheirDeclaredNameAndDefaults) {
    const auto dir = std::filesystem::temp_directory_path() / "plix_add_fx_script";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "crush.plfx").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is read. Parameter 3 sets value 3 to 8; parameter 70 lies past the 64 values, so
    // its default must not appear.
    std::ofstream(path) << "@name: Crusher\n@param[3] name=\"Bits\" min=1 max=16 default=8\n@param[70] name=\"Far\" "
                           "default=2\n@sample\nspl0 = spl0\n";
    add_script_fx({Kind::Track, 0}, path, chain, tx, services);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].fx_type, "Crusher");
    ASSERT_EQ(chain[0].values.size(), 64u);
    std::vector<float> expected(64, 0.0f);
    expected[3] = 8;
    EXPECT_EQ(chain[0].values, expected);
    EXPECT_EQ(chain[0].plugin_path, path);

    // A script that cannot be read still gets a slot, named after the file without its extension
    // and holding 64 zeros.
    add_script_fx({Kind::Track, 0}, (dir / "Missing One.plfx").string(), chain, tx, services);
    EXPECT_EQ(chain[1].fx_type, "Missing One");
    EXPECT_EQ(chain[1].values, std::vector<float>(64, 0.0f));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u) << "both slots stand in the engine";
    for (const auto& c : cmds) EXPECT_NE(c.get_if<cmd::AddTrackEffectNode>(), nullptr);
    std::filesystem::remove_all(dir);
}

// A given name wins over the path; otherwise the file name without its extension is used, and
// "Plugin FX" stands in when the path yields no usable name, as with "/p/.." or an empty path.
TEST(EffectChainAddFxNames, PluginDisplayNames) {
    EXPECT_EQ(plugin_display_name("/p/My Verb.vst3", std::nullopt), "My Verb");
    EXPECT_EQ(plugin_display_name("/p/..", std::nullopt), "Plugin FX");
    EXPECT_EQ(plugin_display_name("", std::nullopt), "Plugin FX");
    EXPECT_EQ(plugin_display_name("/p/x.clap", std::string("Given")), "Given");
}

}  // namespace
}  // namespace plix::devices::fx
