/*
 * Checks how autosave snapshots are listed, named, dated and logged. Time comes in through a Clock
 * and folder contents through a DirectoryProbe, so the tests can fix both. One listing test uses
 * real files in a sandboxed config folder with set times, the other a scripted probe for cases a
 * real folder cannot produce reliably. The ages in the lists come out in the wording that the
 * first test pins down.
 */
#include "settings/autosave.hpp"

#include "base/log.hpp"
#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace plix::autosave {
namespace {

// A clock that stands still, or has no time to give when built with nullopt.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::optional<std::uint64_t> now) : now_(now) {}
    std::optional<std::uint64_t> now_seconds() const override { return now_; }

private:
    std::optional<std::uint64_t> now_;
};

TEST(FormatAge, Table) {
    constexpr std::uint64_t now = 2'000'000'000;
    // Anything under 90 seconds is "just now". Minutes are rounded down and left out when zero:
    // 3659 s is one hour and 59 s, so "1 h ago", while 3660 s adds "1 min". From 86400 s on, whole
    // days alone are shown.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "just now"},          {89, "just now"},        {90, "1 min ago"},
        {3599, "59 min ago"},     {3600, "1 h ago"},       {3659, "1 h ago"},
        {3660, "1 h 1 min ago"},  {86399, "23 h 59 min ago"}, {86400, "1 days ago"},
        {7 * 86400 + 5, "7 days ago"},
    };
    FixedClock clock(now);
    for (auto [elapsed, text] : cases) EXPECT_EQ(format_age(now - elapsed, clock), text) << elapsed;
    // A time in the future must not be subtracted blindly, because the unsigned difference would
    // wrap to a huge age.
    EXPECT_EQ(format_age(now + 500, clock), "just now");
    EXPECT_EQ(format_age(0, FixedClock(std::nullopt)), "just now");
}

void touch(const std::filesystem::path& p, std::optional<std::int64_t> mtime) {
    std::ofstream(p) << "{}";
    if (mtime) {
        // The first entry is the access time, the second the modification time that the listing
        // sorts by. The ASSERT below leaves this helper only, not the test that called it.
        struct timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
}

struct ListingCase {
    const char* file;
    std::int64_t mtime;
};

TEST(ListSnapshots, NamesFiltersAndOrder) {
    test::ConfigSandbox sandbox;
    auto folder = sandbox.plix_dir() / "autosave";
    std::filesystem::create_directories(folder);
    // The last four must be left out, as their extension is not exactly ".plix"; a file called
    // just ".plix" has no extension at all. They carry the newest time, so one that slipped
    // through would head the list.
    const ListingCase files[] = {
        {"My_Song_autosave_1700000000.plix", 1'700'000'000},
        {"My_Song_autosave_1700000600.plix", 1'700'000'600},
        {"mix.plix", 1'699'990'000},
        {"mix.plix.plix", 1'600'000'000},
        {"_autosave_5.plix", 1'500'000'000},
        {"notes.txt", 1'700'000'900},
        {"MIX.PLIX", 1'700'000'900},
        {".plix", 1'700'000'900},
        {"noext", 1'700'000'900},
    };
    for (auto& f : files) touch(folder / f.file, f.mtime);
    // The listing goes by name and does not ask whether an entry is a file, so this folder is
    // expected in it.
    std::filesystem::create_directories(folder / "dir.plix");
    struct timespec t[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    ::utimensat(AT_FDCWD, (folder / "dir.plix").c_str(), t, 0);

    // The clock stands at 1'700'000'720, which makes the newest snapshot 120 s old, "2 min ago",
    // and the one before it 720 s old, "12 min ago".
    FixedClock clock(1'700'000'600 + 120);
    auto probe = make_system_directory_probe();
    auto list = list_snapshots(*probe, clock);

    struct Want {
        const char* file;
        const char* name;
        std::uint64_t modified;
        const char* age;
    };
    // Newest first. The name ends before "_autosave_" and its underscores become spaces;
    // "mix.plix.plix" loses both endings, and a file with nothing before "_autosave_" gets an
    // empty name.
    const Want want[] = {
        {"My_Song_autosave_1700000600.plix", "My Song", 1'700'000'600, "2 min ago"},
        {"My_Song_autosave_1700000000.plix", "My Song", 1'700'000'000, "12 min ago"},
        {"mix.plix", "mix", 1'699'990'000, "2 h 58 min ago"},
        {"mix.plix.plix", "mix", 1'600'000'000, "1157 days ago"},
        {"_autosave_5.plix", "", 1'500'000'000, "2314 days ago"},
        {"dir.plix", "dir", 1'400'000'000, "3472 days ago"},
    };
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].path, (folder / want[i].file).string());
        EXPECT_EQ(list[i].name, want[i].name);
        EXPECT_EQ(list[i].modified, want[i].modified);
        EXPECT_EQ(list[i].age, want[i].age);
    }
}

// Returns the given entries in the given order whatever folder is asked for, which a real
// directory does not promise.
class ScriptedProbe final : public DirectoryProbe {
public:
    std::optional<std::vector<DirectoryEntry>> entries;
    std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path&) const override { return entries; }
};

TEST(ListSnapshots, EqualTimesKeepFolderOrderAndUnreadableTimesAreZero) {
    ScriptedProbe probe;
    // Five entries go in and four come out: the name that is not UTF-8 is dropped, though its time
    // of 500 would put it first. The two at 100 must stay in this order, so the sort has to be
    // stable.
    probe.entries = std::vector<DirectoryEntry>{
        {"/a/b_autosave_1.plix", 100}, {"/a/unknown.plix", std::nullopt}, {"/a/c_autosave_2.plix", 100},
        {"/a/\xff\xfe.plix", 500},     {"/a/d.plix", 200},
    };
    auto list = list_snapshots_in("/a", probe, FixedClock(1000));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "d");
    EXPECT_EQ(list[1].name, "b");
    EXPECT_EQ(list[2].name, "c");
    EXPECT_EQ(list[3].name, "unknown");
    EXPECT_EQ(list[3].modified, 0u);

    // No value stands for a folder that could not be read, and gives an empty list instead of an
    // error.
    probe.entries.reset();
    EXPECT_TRUE(list_snapshots_in("/a", probe, FixedClock(1000)).empty());
}

TEST(ListSnapshots, EmptyWithoutConfigDirOrFolder) {
    test::ConfigSandbox sandbox;
    EXPECT_TRUE(list_snapshots().empty());
    // With both variables unset there is no config folder to look in, and the list is empty again.
    sandbox.xdg().unset();
    sandbox.home_var().unset();
    EXPECT_TRUE(list_snapshots().empty());
}

TEST(Autosave, SnapshotStemAndLogEvents) {
    EXPECT_EQ(snapshot_stem(""), "untitled");
    // Ten different characters, the space among them, each become one underscore.
    EXPECT_EQ(snapshot_stem("a/b\\c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j_k");
    log::Capture capture;
    log_autosave_saved("/x/y.plix");
    log_autosave_failure("disk full");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, log::Level::debug);
    EXPECT_EQ(lines[0].message, "[AutoSave] Saved snapshot: /x/y.plix");
    EXPECT_EQ(lines[1].level, log::Level::warn);
    EXPECT_EQ(lines[1].message, "[AutoSave] Failed to save snapshot: disk full");
}

}  // namespace
}  // namespace plix::autosave
