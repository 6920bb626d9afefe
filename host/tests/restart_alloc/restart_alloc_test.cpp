// What an engine restart sends to the new engine (the project, every chain, the tempo, the
// volume), taken in by that engine's audio thread while it plays: nothing allocated or freed
// there. This program replaces the global allocation functions, so it holds this test alone.

#include "../main_window/main_window_fixture.hpp"

#include "commands/command_rig.hpp"
#include "support/alloc_counter.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

class RestartAllocation : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        env.set("PLIX_AUDIO_BACKEND", "null");
        // The restart prepares its commands for an engine that runs; the test reads them from
        // the application's channel and hands them to an engine of its own.
        app->engine_link.engine_starter = [this](commands::CommandReceiver rx, rt::GarbageSender gc,
                                     const audio_engine::EngineStartOptions& o)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            commands = std::move(rx);
            auto [own_tx, own_rx] = rt::unbounded<commands::EngineCommand>();
            engine_tx = std::move(own_tx);
            return audio_engine::AudioEngine::start(std::move(own_rx), std::move(gc), o);
        };
    }
    void TearDown() override {
        app->engine_link.engine.reset();
        MainWindowTest::TearDown();
    }
    commands::CommandSender engine_tx;
};

TEST_F(RestartAllocation, TheRestartSequenceIsTakenInWithoutAllocating) {
    add_tracks(3);
    const char* kinds[] = {"EQ", "Compressor", "Delay", "Reverb"};
    for (std::size_t t = 0; t < 3; ++t) {
        auto& d = app->document.state.tracks[t].data;
        d.plugin_path = t == 1 ? "builtin://bass-synth" : "builtin://polysynth";
        d.name = "A track name longer than any short-string buffer " + std::to_string(t);
        for (const char* k : kinds) {
            model::FxSlotData s;
            s.fx_type = k;
            d.fx_slots.push_back(s);
        }
        d.fx_slots[1].bypass = true;
        d.midi_fx.push_back({model::MidiFxType::of(model::MidiFxKind::Arpeggiator), false, {}});
        app->document.state.tracks[t].kept_plugin_state = std::vector<std::uint8_t>{};
    }
    app->document.state.bpm = 128;
    app->document.state.master_volume = 0.7f;
    restart_engine(*app);
    ASSERT_NE(app->engine_link.engine, nullptr);
    auto trace = sent();
    ASSERT_GT(trace.size(), 3u);
    ASSERT_TRUE(trace[0].is<commands::cmd::LoadProjectState>());

    plix::test::CommandRig rig;
    rig.state().links.spent = commands::SpentCommands::make(4096);
    rig.send(commands::EngineCommand(commands::cmd::Play{}));
    rig.backend.pump(256);
    rig.collect();
    allocations = 0;
    frees = 0;
    for (auto& c : trace) {
        rig.send(std::move(c));
        counting = true;
        rig.backend.pump(256);
        counting = false;
        rig.collect();
    }
    for (int i = 0; i < 8; ++i) {
        counting = true;
        rig.backend.pump(256);
        counting = false;
        rig.collect();
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(rig.project().tracks.size(), 3u) << "the project arrived";
    EXPECT_EQ(rig.project().tracks[1].plugin_path, "builtin://bass-synth");
    EXPECT_EQ(rig.bus().track_fx_chains[2].effects.size(), 4u);
}

}  // namespace
}  // namespace plix::app::test
