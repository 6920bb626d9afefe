// The interface's effect chains against the engine's: a scripted series of adds, plug-in loads
// (one failing, one finishing after the user edited the chain), moves, bypasses and removals on a
// track, a return bus and the master, applied through the engine's command processor on its test
// back end, leaves both sides with the same effects in the same order.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "../ui/headless_ui.hpp"

#include "commands/effect_chain_commands.hpp"
#include "builtin_fx/factory.hpp"
#include "project/fx_loading.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/add_fx_menu.hpp"
#include "device_chain/midi_fx_chain.hpp"
#include "midi_fx/chain.hpp"
#include "midi_fx/descriptors.hpp"
#include "ui/context.hpp"
#include "devices/mod_requests.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

namespace plix::devices::fx {
namespace {

using Kind = FxTarget::Kind;
using Tag = model::FxKind;

// The kind each interface slot must have in the engine: a built-in's by its name, a plug-in's by
// what the test's plug-in maker builds for it.
Tag expected_tag(const model::FxSlotData& slot) {
    if (slot.plugin_path) return Tag::Chorus;
    for (const auto& row : builtin_fx_rows())
        if (slot.fx_type == row.label) return row.kind;
    return Tag::Eq;
}

void expect_same(const std::vector<model::FxSlotData>& ui, const mixbus::EffectChain& engine, const char* what) {
    ASSERT_EQ(ui.size(), engine.effects.size()) << what;
    for (std::size_t i = 0; i < ui.size(); ++i) {
        EXPECT_EQ(engine.effects[i]->get_state().fx_type.tag, expected_tag(ui[i])) << what << " slot " << i;
        EXPECT_EQ(engine.effects[i]->is_bypassed(), ui[i].bypass) << what << " slot " << i;
    }
}

TEST(EffectChainReplay, TheEnginesChainsEqualTheInterfacesAfterAScriptedSeries) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.bus().add_return_bus("A");
    ui::test::HeadlessUi ui;

    std::vector<std::function<void()>> jobs;
    project::PluginFactories factories = project::PluginFactories::make_default();
    factories.native_fx = [](std::string_view path, double rate) -> Result<nodes::EffectNodePtr> {
        if (path.find("broken") != std::string_view::npos) return fail("not a plug-in");
        return builtin_fx::create(builtin_fx::FxKind(Tag::Chorus), static_cast<float>(rate));
    };
    bool defer = false;
    factories.run_job = [&](std::function<void()> job) {
        if (defer) jobs.push_back(std::move(job));
        else job();
    };
    std::vector<PluginFxLoad> loads;
    AddFxServices services;
    services.sample_rate = 48000.0f;
    services.factories = &factories;
    services.on_load_started = [&](PluginFxLoad l) { loads.push_back(std::move(l)); };
    const auto row = [](const char* label) -> const BuiltinFxRow& {
        for (const auto& r : builtin_fx_rows())
            if (std::string_view(r.label) == label) return r;
        throw std::runtime_error(label);
    };

    std::vector<model::FxSlotData> track, ret, master;
    ui.frame([&] {
        auto& pending = devices::fx_chain_view::pending_plugin_loads();
        const auto script = [&](FxTarget target, std::vector<model::FxSlotData>& chain) {
            devices::fx_chain_view::ChainContext ctx{target, rig.tx};
            add_builtin(target, row("EQ"), chain, rig.tx, services);
            start_plugin_fx_load(target, chain, rig.tx, "/p/broken.clap", std::nullopt, services);
            add_builtin(target, row("Delay"), chain, rig.tx, services);
            // A load that finishes only after the user moved and removed slots before it.
            defer = true;
            start_plugin_fx_load(target, chain, rig.tx, "/p/good.clap", std::nullopt, services);
            defer = false;
            add_builtin(target, row("Compressor"), chain, rig.tx, services);
            for (auto& l : loads) pending.push_back(PluginFxLoad{l.target, l.path, l.outcome, l.slot, l.bypassed, std::nullopt});
            loads.clear();
            const auto chain_of = [&](FxTarget) { return &chain; };
            // The failed load settles: its slot leaves both chains.
            devices::fx_chain_view::settle_plugin_loads(chain_of, rig.tx, {});
            devices::fx_chain_view::move_slot(ctx, chain, 0, 2);
            chain[1].bypass = true;
            (void)rig.tx.try_send(commands::effect_enabled_command(target, 1, false));
            devices::fx_chain_view::set_pending_bypass(target, 1, true);
            devices::fx_chain_view::remove_slot(ctx, chain, 0);
            for (auto& j : jobs) j();
            jobs.clear();
            devices::fx_chain_view::settle_plugin_loads(chain_of, rig.tx, {});
            EXPECT_TRUE(pending.empty());
        };
        script({Kind::Track, 0}, track);
        script({Kind::ReturnBus, 0}, ret);
        script({Kind::Master, 0}, master);
    });
    for (int i = 0; i < 4; ++i) rig.backend.pump(test::CommandRig::block);

    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[0].fx_type, "good");
    expect_same(track, rig.bus().track_fx_chains[0], "track");
    expect_same(ret, rig.bus().return_buses[0].chain, "return bus");
    expect_same(master, rig.bus().master_chain, "master");
    rig.collect();
}

}  // namespace
}  // namespace plix::devices::fx

namespace plix::device_chain {
namespace {

// The engine's chain and the engine's track record against the interface's list: the same kinds
// in the same order, the same bypass flags and the same values.
void expect_engine_follows(const std::vector<model::MidiFxSlotData>& ui, test::CommandRig& rig, const std::string& step) {
    const auto& chain = rig.bus().midi_fx_chains[0];
    const auto& records = rig.project().tracks[0].midi_fx;
    ASSERT_EQ(chain.entries.size(), ui.size()) << step;
    ASSERT_EQ(records.size(), ui.size()) << step;
    for (std::size_t i = 0; i < ui.size(); ++i) {
        EXPECT_EQ(chain.entries[i].fx_type, ui[i].fx_type) << step << " slot " << i;
        EXPECT_EQ(chain.entries[i].bypassed, ui[i].bypassed) << step << " slot " << i;
        EXPECT_EQ(records[i].fx_type, ui[i].fx_type) << step << " slot " << i;
        EXPECT_EQ(records[i].bypassed, ui[i].bypassed) << step << " slot " << i;
        // The effects keep some values in steps (a mode, a loop length); what the engine holds is
        // what a fresh effect of the kind holds after it was given the interface's list.
        const auto& held = chain.entries[i].base_params;
        EXPECT_EQ(held, midi_fx::make_entry(ui[i]).base_params) << step << " slot " << i;
        EXPECT_EQ(records[i].parameters, held) << step << " slot " << i;
    }
}

TEST(MidiFxChainReplay, RandomEditsLeaveTheEnginesChainEqualToTheTrackAfterEveryStep) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        test::CommandRig rig;
        rig.add_track(std::make_unique<test::RecordingInstrument>());
        ui::test::HeadlessUi ui;
        std::vector<model::MidiFxSlotData> slots;
        MidiFxChainContext ctx{0, slots, rig.tx, nullptr, {}};
        document::ChainEdits edits;
        ctx.chain_edits = &edits;
        std::mt19937 rng(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        const auto& kinds = devices::midi_fx_panels::midi_fx_kinds();
        for (int step = 0; step < 60; ++step) {
            std::string what;
            std::size_t edits_expected = 0;
            ui.frame([&] {
                edits.clear();
                const std::size_t op = slots.empty() ? 0 : pick(slots.size() < 8 ? 5 : 4) + (slots.size() < 8 ? 0 : 1);
                switch (op) {
                    case 0: {
                        const auto& row = kinds[pick(kinds.size())];
                        what = std::string("add ") + row.name;
                        ASSERT_TRUE(add_midi_fx(ctx, model::MidiFxType::of(row.kind), row.defaults));
                        break;
                    }
                    case 1: {
                        const std::uint64_t from = pick(slots.size()), to = pick(slots.size());
                        what = fmt::format("move {} to {}", from, to);
                        edits_expected = move_slot(ctx, from, to) ? 1 : 0;
                        EXPECT_EQ(edits_expected, from != to ? 1u : 0u);
                        break;
                    }
                    case 2: {
                        const std::uint64_t k = pick(slots.size());
                        what = fmt::format("remove {}", k);
                        ASSERT_TRUE(remove_slot(ctx, k));
                        edits_expected = 1;
                        break;
                    }
                    case 3: {
                        const std::uint64_t k = pick(slots.size());
                        what = fmt::format("bypass {}", k);
                        toggle_bypass(ctx, k);
                        break;
                    }
                    default: {
                        const std::uint64_t k = pick(slots.size());
                        auto& slot = slots[k];
                        const auto descs = midi_fx::param_descriptors(slot.fx_type.kind);
                        const auto& d = descs[pick(descs.size())];
                        // Whole numbers for the discrete parameters, which the effects may round.
                        float v = std::uniform_real_distribution<float>(d.min, d.max)(rng);
                        if (!d.modulatable) v = std::round(v);
                        what = fmt::format("set {}.{} = {}", k, d.index, v);
                        devices::MidiFxParamContext owner{slot.parameters, rig.tx, slot.fx_type, 0, k};
                        devices::write_value(owner, static_cast<std::uint32_t>(d.index), v);
                        break;
                    }
                }
                EXPECT_EQ(std::exchange(edits, {}).size(), edits_expected) << what;
            });
            rig.backend.pump(test::CommandRig::block);
            expect_engine_follows(slots, rig, fmt::format("step {}: {}", step, what));
            if (::testing::Test::HasFatalFailure()) return;
        }
        rig.collect();
    }
}

}  // namespace
}  // namespace plix::device_chain

