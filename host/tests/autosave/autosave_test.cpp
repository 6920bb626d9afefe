// Autosave: the file names, the timer with its interval and its retry after a failure, the
// pruning of old snapshots with the media folders beside them, and two workstations saving into
// one folder.

#include "../support/settings_fixture.hpp"

#include "app/autosave_writer.hpp"
#include "app/instance_lock.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace plix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each character a file name can't carry becomes one underscore, with none merged: the space,
// colon and space around "My Song: take 2" give "My_Song__take_2". The last row passes its length
// of 7 because the text holds a zero byte that would otherwise end it.
TEST(AutosaveNames, Table) {
    struct Case {
        std::string project;
        std::string file;
    } cases[] = {
        {"", "untitled_autosave_7_42.plix"},
        {"My Song: take 2", "My_Song__take_2_autosave_7_42.plix"},
        {"a/b\\c*?\"<>|", "a_b_c_______autosave_7_42.plix"},
        {std::string("x\0y\n\x1f\x7fz", 7), "x_y___z_autosave_7_42.plix"},
    };
    for (const auto& c : cases) EXPECT_EQ(autosave_file_name(c.project, 7, 42), c.file) << c.project;
    EXPECT_EQ(autosave_file_name("", 7), "untitled_autosave_7_" + std::to_string(getpid()) + ".plix")
        << "this process's number by default";

    // A very long name is cut on a character boundary so the name and its image folder fit.
    std::string long_name;
    for (int i = 0; i < 200; ++i) long_name += "\xC3\xA9";  // é, two bytes each
    // The largest 64-bit numbers take 20 digits each, so this is the longest suffix the name must
    // leave room for.
    const std::string name = autosave_file_name(long_name, UINT64_MAX, UINT64_MAX);
    EXPECT_LE(name.size(), autosave_name_limit);
    const std::string stem = autosave_stem(long_name);
    // The text is made only of two-byte characters, so an odd size would mean that the cut left
    // half of one.
    EXPECT_EQ(stem.size() % 2, 0u) << "no sequence split";
    EXPECT_LE(fs::path(name).stem().string().size() + std::string("_images").size(), 255u);
}

// Runs the timer on made-up instants, so no test waits. The instant given to tick decides whether
// a save is due; the request's epoch seconds only go into the file name.
class Autosave : public test::ConfigFolder {
protected:
    AutosaveTimer::Request request() {
        AutosaveTimer::Request r;
        r.dirty = true;
        r.interval_minutes = 0;
        r.project_name = "Demo";
        r.config_dir = config();
        return r;
    }
    // Writes the file and the media folders a save gathers, with distinct modification times.
    AutosaveTimer::Writer writer() {
        // The lambda holds the fixture, not copies, so a test can change fail_writes between ticks
        // and read writes afterwards.
        return [this](const fs::path& p) -> Status {
            // Counted before the failure check, so a failed attempt shows in the count too.
            ++writes;
            if (fail_writes) return fail("disk full");
            std::ofstream(p) << "{}";
            const std::string stem = p.stem().string();
            fs::create_directories(p.parent_path() / (stem + "_audio"));
            fs::create_directories(p.parent_path() / (stem + "_images"));
            // Times lie 100 hours back and grow by a second per write, so their order doesn't hang
            // on how finely the file system keeps time.
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(writes));
            return {};
        };
    }
    int writes = 0;
    bool fail_writes = false;
};

TEST_F(Autosave, SevenSavesKeepFiveSnapshotsWithTheirFoldersAndLeaveOtherFilesAlone) {
    fs::create_directories(config() / "autosave");
    // Two bystanders for the pruning: another project's snapshot, and a file with this project's
    // prefix but a different extension.
    std::ofstream(config() / "autosave" / "Other_autosave_1.plix") << "{}";
    std::ofstream(config() / "autosave" / "Demo_autosave_1.txt") << "x";
    AutosaveTimer timer;
    auto t = AutosaveTimer::Instant{} + 1h;
    for (int i = 0; i < 7; ++i) {
        auto r = request();
        // The seconds must differ per save, since project and process stay the same and the name
        // would otherwise repeat.
        r.epoch_seconds = 1000 + i;
        ASSERT_TRUE(timer.tick(t, r, writer())) << i;
        // Just over the one-minute interval; a shorter step would make the next tick decline and
        // stop the test.
        t += 61s;
    }
    const fs::path folder = config() / "autosave";
    for (int i = 0; i < 7; ++i) {
        const std::string stem = fs::path(autosave_file_name("Demo", 1000 + i)).stem().string();
        // Seven saves less the five kept: those of seconds 1000 and 1001 go, together with their
        // folders.
        const bool kept = i >= 2;
        EXPECT_EQ(fs::exists(folder / (stem + ".plix")), kept) << stem;
        EXPECT_EQ(fs::exists(folder / (stem + "_audio")), kept) << stem;
        EXPECT_EQ(fs::exists(folder / (stem + "_images")), kept) << stem;
    }
    EXPECT_TRUE(fs::exists(folder / "Other_autosave_1.plix"));
    EXPECT_TRUE(fs::exists(folder / "Demo_autosave_1.txt"));
}

TEST_F(Autosave, IntervalZeroCountsAsOneMinuteAndOnlyADirtyProjectIsSaved) {
    AutosaveTimer timer;
    const auto t0 = AutosaveTimer::Instant{} + 1h;
    auto clean = request();
    clean.dirty = false;
    EXPECT_FALSE(timer.tick(t0, clean, writer()));
    auto off = request();
    off.enabled = false;
    EXPECT_FALSE(timer.tick(t0, off, writer()));
    EXPECT_EQ(writes, 0);

    // The two refusals above came at this same instant, so a tick that doesn't save must not start
    // the interval.
    EXPECT_TRUE(timer.tick(t0, request(), writer())) << "the first dirty frame saves at once";
    // The limit is inclusive: 59 seconds after the save is too early, 60 is due.
    EXPECT_FALSE(timer.tick(t0 + 59s, request(), writer()));
    EXPECT_TRUE(timer.tick(t0 + 60s, request(), writer()));
    EXPECT_EQ(writes, 2);
}

TEST_F(Autosave, AFailedWriteIsRetriedAfterTheIntervalAndLoggedOncePerEpisode) {
    log::Capture capture;
    AutosaveTimer timer;
    const auto t0 = AutosaveTimer::Instant{} + 1h;
    fail_writes = true;
    EXPECT_FALSE(timer.tick(t0, request(), writer()));
    EXPECT_FALSE(timer.tick(t0 + 1s, request(), writer()));
    EXPECT_EQ(writes, 1) << "not every frame";
    // A failed attempt restarts the interval just as a save does, but this second failure belongs
    // to the same episode and adds no warning.
    EXPECT_FALSE(timer.tick(t0 + 60s, request(), writer()));
    EXPECT_EQ(writes, 2);
    int warnings = 0;
    for (const auto& m : capture.messages())
        if (m == "[AutoSave] Failed to save snapshot: disk full") ++warnings;
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(timer.last_success());

    fail_writes = false;
    EXPECT_TRUE(timer.tick(t0 + 120s, request(), writer()));
    fail_writes = true;
    EXPECT_FALSE(timer.tick(t0 + 180s, request(), writer()));
    warnings = 0;
    // The capture still holds the first episode's warning, so one more makes two.
    for (const auto& m : capture.messages())
        if (m == "[AutoSave] Failed to save snapshot: disk full") ++warnings;
    EXPECT_EQ(warnings, 2) << "a new episode after a success is logged again";
}

TEST_F(Autosave, WithoutAConfigurationFolderNothingIsWritten) {
    AutosaveTimer timer;
    auto r = request();
    r.config_dir.reset();
    EXPECT_FALSE(timer.tick(AutosaveTimer::Instant{} + 1h, r, writer()));
    EXPECT_EQ(writes, 0);
}

// Two workstations on one user's folders, saving in the same seconds: each keeps its own five
// newest snapshots and removes none of the other's, and none overwrites another's.
TEST_F(Autosave, TwoProcessesSavingInTheSameSecondsKeepEverySnapshot) {
    // The pipe is a starting gate: each child blocks in read until the parent writes.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on every path, so it never returns into the test runner
        // or tears down the folder it shares with the parent. Code 2 means no start byte came, 3
        // that a tick didn't save.
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1) ::_exit(2);
            AutosaveTimer timer;
            auto t = AutosaveTimer::Instant{} + 1h;
            for (int i = 0; i < 7; ++i) {
                auto r = request();
                r.epoch_seconds = 1000 + i;  // both in the same seconds
                if (!timer.tick(t, r, writer())) ::_exit(3);
                t += 61s;
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    // One byte for each child, as each reads exactly one.
    ASSERT_EQ(::write(go[1], "gg", 2), 2);  // both start together
    ::close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const fs::path folder = config() / "autosave";
    for (const pid_t pid : children)
        for (int i = 0; i < 7; ++i) {
            // Only the process number tells the two children's files apart, so the name is rebuilt
            // with the child's, not the default of this process.
            const fs::path file = folder / autosave_file_name("Demo", 1000 + i, static_cast<std::uint64_t>(pid));
            EXPECT_EQ(fs::exists(file), i >= 2) << file;
        }
    int snapshots = 0;
    for (const auto& e : fs::directory_iterator(folder)) snapshots += e.path().extension() == ".plix";
    EXPECT_EQ(snapshots, 10);
}

// A workstation removes the older snapshots of workstations that have ended (earlier sessions,
// names from before they carried a process), keeping the newest five of them for a recovery;
// a running one's and other projects' stay.
TEST_F(Autosave, OnlyTheNewestSnapshotsOfEndedWorkstationsStay) {
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    // The ended child must be reaped: until then its number still belongs to a process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const fs::path folder = config() / "autosave";
    fs::create_directories(folder);
    auto plant = [&](const std::string& name) { std::ofstream(folder / name) << "{}"; };
    for (int i = 0; i < 6; ++i) plant(autosave_file_name("Demo", 100 + i, static_cast<std::uint64_t>(ended)));
    // Names without a process number. The one of second 90 is planted after those of 100 to 105
    // yet must go, so age is read from the name and not from the order of writing.
    plant("Demo_autosave_90.plix");
    plant("Demo_autosave_200.plix");
    // Older than all the other Demo files, so only its running owner can keep it.
    plant(autosave_file_name("Demo", 50, static_cast<std::uint64_t>(running)));
    plant(autosave_file_name("Other", 10, static_cast<std::uint64_t>(ended)));

    AutosaveTimer timer;
    auto r = request();
    r.epoch_seconds = 1000;
    ASSERT_TRUE(timer.tick(AutosaveTimer::Instant{} + 1h, r, writer()));
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    EXPECT_TRUE(fs::exists(folder / "Demo_autosave_200.plix"));
    // Eight snapshots have no running owner: seconds 90, 100 to 105, and 200. The newest five are
    // 200 and 105 down to 102, so 90, 100 and 101 go; the one just saved is not counted among the
    // five.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fs::exists(folder / autosave_file_name("Demo", 100 + i, static_cast<std::uint64_t>(ended))), i >= 2) << i;
    EXPECT_FALSE(fs::exists(folder / "Demo_autosave_90.plix"));
    EXPECT_TRUE(fs::exists(folder / autosave_file_name("Demo", 50, static_cast<std::uint64_t>(running))));
    EXPECT_TRUE(fs::exists(folder / autosave_file_name("Other", 10, static_cast<std::uint64_t>(ended))));
    EXPECT_TRUE(fs::exists(folder / autosave_file_name("Demo", 1000)));
}

TEST_F(Autosave, ASecondInstanceOnTheSameFolderIsToldAnotherRuns) {
    InstanceLock first(config());
    EXPECT_FALSE(first.another_running());
    {
        // The lock must also be noticed within one process, and the end of this second holder must
        // not release the first's, which the child below still has to find.
        InstanceLock second(config());
        EXPECT_TRUE(second.another_running());
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The exit code is turned round: 0 means the child was told that another runs.
    if (pid == 0) ::_exit(InstanceLock(config()).another_running() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process is told too";
    // Assigning an empty lock releases the one held, without waiting for the end of the scope.
    first = InstanceLock();
    EXPECT_FALSE(InstanceLock(config()).another_running()) << "the lock went with the first";
}

}  // namespace
}  // namespace plix::app
