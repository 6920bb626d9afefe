/*
 * Drives plix::write_file_atomically against real folders and judges it by what the disk holds
 * afterwards: the bytes of the target, its permission bits and the number of entries beside it.
 * The fixture gives a test its own folder under the system temp directory, makes it before the
 * body runs and removes it afterwards, so a stray temporary shows up as one entry too many.
 */
#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folders of tests and of test processes running
        // side by side apart.
        dir_ = fs::temp_directory_path() / ("plix_atomic_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A folder without owner rights could not be emptied, so they are put back before the
        // removal.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(AtomicFile, CreatesAndReplacesWithoutLeavingTemporaries) {
    fs::path target = dir_ / "song.plix";
    ASSERT_TRUE(plix::write_file_atomically(target, "first").ok());
    EXPECT_EQ(slurp(target), "first");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The length 7 is passed because a string made from the literal alone would end at the NUL,
    // after 3 bytes.
    ASSERT_TRUE(plix::write_file_atomically(target, std::string("sec\0ond", 7)).ok());
    EXPECT_EQ(slurp(target), std::string("sec\0ond", 7));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailureKeepsTheOldFileAndRemovesTheTemporary) {
    fs::path target = dir_ / "settings.json";
    ASSERT_TRUE(plix::write_file_atomically(target, "old").ok());
    // The target is a directory now: rename cannot replace it.
    fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked / "inner");
    auto status = plix::write_file_atomically(blocked, "new");
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.error().find("blocked"), std::string::npos) << status.error();
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(), 2u);  // settings.json and blocked/, no temporary
    // A folder that does not exist.
    EXPECT_FALSE(plix::write_file_atomically(dir_ / "missing" / "x.json", "x").ok());
}

}  // namespace
