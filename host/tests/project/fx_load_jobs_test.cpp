// The threads the project's effect load jobs run on: the master's and the return buses' chains
// on the browser's effect-load thread, the others on the runner's own, and the default runner
// giving a named job's thread its name.

#include "base/job_registry.hpp"
#include "commands/engine_command.hpp"
#include "project/fx_file_makers.hpp"
#include "project/fx_loading.hpp"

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
