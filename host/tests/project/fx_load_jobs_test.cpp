// The threads the project's effect load jobs run on: the master's and the return buses' chains
// on the browser's effect-load thread, the others on the runner's own, and the default runner
// giving a named job's thread its name.

#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "project/fx_file_makers.hpp"
#include "project/fx_loading.hpp"
#include "project_fixture.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace plix::project {
namespace {

using Chain = FxJobTarget::Chain;

TEST(FxLoadJobs, ChainEffectsOfAProjectLoadOnTheBrowsersEffectThread) {
    struct Row {
        FxJobKind kind;
        Chain chain;
        const char* thread;  // empty: the runner's own
    } rows[] = {
        {FxJobKind::ProjectTrack, Chain::Track, ""},
        {FxJobKind::ProjectChain, Chain::Master, "Plix-BrowserPluginFxLoad"},
        {FxJobKind::ProjectChain, Chain::ReturnBus, "Plix-BrowserPluginFxLoad"},
        {FxJobKind::Trusted, Chain::Track, ""},
        {FxJobKind::Trusted, Chain::Master, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind) * 10 + static_cast<int>(row.chain));
        PluginFactories f;
        f.native_fx = [](std::string_view, double) -> Result<nodes::EffectNodePtr> { return fail("no plug-ins here"); };
        std::optional<std::string> seen;
        f.run_job = [&seen](std::function<void()> job) {
            const auto* named = job.target<project::NamedLoadJob>();
            seen = named ? named->thread_name : std::string();
            job();
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        start_fx_job(f, row.kind, tx, {row.chain, 0, 0}, "/plugins/verb.clap", 48000.0);
        ASSERT_TRUE(seen) << "the job went to the runner";
        EXPECT_EQ(*seen, row.thread);
    }
}

// The trusted effect's job speaks for the user's trust ("[Security]"), the bus chain's job for
// the chain it fills; each says where the effect was meant to go.
TEST(FxLoadJobs, TrustedAndBusChainJobsLogTheirOutcomeWithTheEffectsPlace) {
    using Job = void (*)(const PluginFactories&, commands::CommandSender, FxJobTarget, std::string, double);
    struct Row {
        Job job;
        Chain chain;
        bool loads;
        const char* line;
    } rows[] = {
        {load_trusted_fx, Chain::Track, true, "[Security] Loaded trusted FX '/p/x.clap' (track 3, orig slot 2)"},
        {load_trusted_fx, Chain::ReturnBus, true,
         "[Security] Loaded trusted return-bus FX '/p/x.clap' (return 3, orig slot 2)"},
        {load_trusted_fx, Chain::Master, true, "[Security] Loaded trusted master FX '/p/x.clap' (orig slot 2)"},
        {load_trusted_fx, Chain::Track, false, "[Security] Trusted FX plugin '/p/x.clap' failed: broken"},
        {load_trusted_fx, Chain::Master, false, "[Security] Trusted master FX plugin '/p/x.clap' failed: broken"},
        {load_bus_plugin_fx, Chain::ReturnBus, false, "[FX] Failed to load plugin FX '/p/x.clap' on return bus 3: broken"},
        {load_bus_plugin_fx, Chain::Master, false, "[FX] Failed to load plugin FX '/p/x.clap' on master bus: broken"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        PluginFactories f;
        f.native_fx = [&row](std::string_view, double) -> Result<nodes::EffectNodePtr> {
            if (!row.loads) return fail("broken");
            return nodes::EffectNodePtr(std::make_unique<test::NamedFx>("x"));
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        log::Capture logs;
        row.job(f, tx, {row.chain, 3, 2}, "/p/x.clap", 48000.0);
        EXPECT_TRUE(logs.contains(row.line)) << fmt::format("{}", fmt::join(logs.messages(), "\n"));
        EXPECT_EQ(rx.try_recv().has_value(), row.loads) << "the effect goes to the engine only when it was made";
    }
    // A bus chain's effect that loads says nothing of trust.
    PluginFactories f;
    f.native_fx = [](std::string_view, double) -> Result<nodes::EffectNodePtr> {
        return nodes::EffectNodePtr(std::make_unique<test::NamedFx>("x"));
    };
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    log::Capture logs;
    load_bus_plugin_fx(f, tx, {Chain::Master, 0, 1}, "/p/x.clap", 48000.0);
    EXPECT_TRUE(rx.try_recv().has_value());
    EXPECT_FALSE(logs.contains("[Security]"));
}

TEST(FxLoadJobs, TheDefaultRunnerNamesTheThreadOfANamedJob) {
    auto makers = project::FxFileMakers::make_default();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    makers.run_job(project::NamedLoadJob{"Plix-BrowserPluginFxLoad", [released] { released.wait(); }});
    // The job waits for the release, so it is still running whatever the machine's speed.
    const auto running = jobs::program_jobs().cancel_and_wait(std::chrono::milliseconds(20));
    release.set_value();
    EXPECT_NE(std::find(running.begin(), running.end(), "Plix-BrowserPluginFxLoad"), running.end());
    (void)jobs::program_jobs().cancel_and_wait(std::chrono::seconds(30));
}

}  // namespace
}  // namespace plix::project
