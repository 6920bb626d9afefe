// Replays the committed corpus of the script fuzz target through the same pass it makes.
#include "../../../fuzz/script_pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(ScriptFuzzCorpus, EveryInputPassesCleanly) {
    const std::filesystem::path dir = PLIX_TEST_DATA_DIR "/../../../fuzz/corpus/fuzz_script";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(plix::script::fuzzing::exercise(text.str())) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 6u);
}
