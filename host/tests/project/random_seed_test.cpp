// The project's random seed goes from a loaded file to the engine and back into the next save,
// so a song keeps rendering the same after it has been opened and saved in the window.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "project/snapshot.hpp"

#include <gtest/gtest.h>

namespace plix::project::test {
namespace {

TEST(ProjectRandomSeed, ALoadedSeedReachesTheEngineAndTheNextSave) {
    for (const std::uint64_t seed : {model::kDefaultRandomSeed, std::uint64_t{0x0123456789ABCDEFULL}}) {
        SCOPED_TRACE(seed);
        model::Project p = model::Project::make_default();
        p.random_seed = seed;
        TempDir dir;
        RecordingFactories factories;
        auto services = services_for(factories, nullptr);
        RecordingSink sink;
        ProjectState state;
        load_project(state, p, (dir.path / "song.plix").string(), services, sink);
        ASSERT_TRUE(sink.loaded_project);
        EXPECT_EQ(sink.loaded_project->random_seed, seed);
        EXPECT_EQ(build_project_snapshot_local(state, {}, {}).random_seed, seed);
    }
}

}  // namespace
}  // namespace plix::project::test
