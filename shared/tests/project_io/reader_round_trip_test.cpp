// Replays the seeds of the project-reader fuzz target (the committed project goldens) through
// the check the target makes of every input.
#include "fuzz_project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ProjectReaderSeeds, EveryGoldenReadsAndRoundTrips) {
    const std::filesystem::path dir = std::filesystem::path(PLIX_TEST_DATA_DIR) / "golden";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(fuzz::check_project(ss.str()));
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
