// Autosave: the file names, the timer with its interval and its retry after a failure, and the
// pruning of old snapshots with the media folders beside them.

#include "../support/settings_fixture.hpp"

#include "app/autosave_writer.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace plix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AutosaveNames, Table) {
    struct Case {
        std::string project;
        std::string file;
    } cases[] = {
        {"", "untitled_autosave_7.plix"},
        {"My Song: take 2", "My_Song__take_2_autosave_7.plix"},
        {"a/b\\c*?\"<>|", "a_b_c_______autosave_7.plix"},
        {std::string("x\0y\n\x1f\x7fz", 7), "x_y___z_autosave_7.plix"},
    };
    for (const auto& c : cases) EXPECT_EQ(autosave_file_name(c.project, 7), c.file) << c.project;

    // A very long name is cut on a character boundary so the name and its image folder fit.
    std::string long_name;
    for (int i = 0; i < 200; ++i) long_name += "\xC3\xA9";  // é, two bytes each
    const std::string name = autosave_file_name(long_name, UINT64_MAX);
    EXPECT_LE(name.size(), autosave_name_limit);
    const std::string stem = autosave_stem(long_name);
    EXPECT_EQ(stem.size() % 2, 0u) << "no sequence split";
    EXPECT_LE(fs::path(name).stem().string().size() + std::string("_images").size(), 255u);
}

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
        return [this](const fs::path& p) -> Status {
            ++writes;
            if (fail_writes) return fail("disk full");
            std::ofstream(p) << "{}";
            const std::string stem = p.stem().string();
            fs::create_directories(p.parent_path() / (stem + "_audio"));
            fs::create_directories(p.parent_path() / (stem + "_images"));
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(writes));
            return {};
        };
    }
    int writes = 0;
    bool fail_writes = false;
};

TEST_F(Autosave, SevenSavesKeepFiveSnapshotsWithTheirFoldersAndLeaveOtherFilesAlone) {
    fs::create_directories(config() / "autosave");
    std::ofstream(config() / "autosave" / "Other_autosave_1.plix") << "{}";
    std::ofstream(config() / "autosave" / "Demo_autosave_1.txt") << "x";
    AutosaveTimer timer;
    auto t = AutosaveTimer::Instant{} + 1h;
    for (int i = 0; i < 7; ++i) {
        auto r = request();
        r.epoch_seconds = 1000 + i;
        ASSERT_TRUE(timer.tick(t, r, writer())) << i;
        t += 61s;
    }
    const fs::path folder = config() / "autosave";
    for (int i = 0; i < 7; ++i) {
        const std::string stem = "Demo_autosave_" + std::to_string(1000 + i);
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

    EXPECT_TRUE(timer.tick(t0, request(), writer())) << "the first dirty frame saves at once";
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

}  // namespace
}  // namespace plix::app
