// Replays the committed corpus of the JSON reader fuzz target.
#include "fuzz_document.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(FuzzCorpus, EveryFileReadsOrFailsCleanly) {
    // The macro must expand to a string literal, because it is joined to the rest of the path at
    // compile time.
    std::filesystem::path dir = PLIX_TEST_DATA_DIR "/../../../fuzz/corpus/fuzz_json_reader";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode keeps line endings and odd bytes as stored, so the reader sees the exact
        // fuzz input.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        fuzz::run_one(ss.str());
        ++files;
    }
    // An empty directory would let the loop pass without testing anything; at least six entries
    // are required.
    EXPECT_GT(files, 5);
}

TEST(FuzzCorpus, SeedDocumentReads) {
    std::ifstream in(PLIX_TEST_DATA_DIR "/../../../fuzz/corpus/fuzz_json_reader/full.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = plix::json::read<fuzz::Doc>(ss.str());
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->tree.children.size(), 2u);
    EXPECT_EQ(doc->three[2], -3e10f);
}

}  // namespace
