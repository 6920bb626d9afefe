// Every file reader of the shared library, given each kind of path that is not a readable regular
// file: each returns "cannot open {path}: {reason}" and none hangs, crashes or reads without end.
// Each read runs in a child process watched with a generous deadline, so a hang fails the case
// instead of stopping the suite.

#include "../support/env_guard.hpp"
#include "base/file_read.hpp"
#include "model/euclidean_presets.hpp"
#include "model/sequenced_fx.hpp"
#include "project_io/project_file.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace plix {
namespace {

namespace fs = std::filesystem;

struct BadPath {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
    bool unprivileged = false;  // read as an ordinary user (root reads files of any mode)
};

struct FileReader {
    const char* name;
    // The file it reads for a preset named `stem` under the configuration folder `config`.
    std::function<fs::path(const fs::path& config, const std::string& stem)> where;
    std::function<std::string(const fs::path& config, const std::string& stem)> read;  // the error, or "ok"
};

template <class R>
std::string error_of(const R& r) {
    return r.ok() ? std::string("ok") : r.error();
}

const std::vector<FileReader>& readers() {
    static const std::vector<FileReader> list = {
        {"regular file", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) { return error_of(read_regular_file(c / "euclidean_presets" / (s + ".json"))); }},
        {"project", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) { return error_of(project_io::read_project_file(c / "euclidean_presets" / (s + ".json"))); }},
        {"browser settings", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) {
             return error_of(settings::read_browser_settings_file(c / "euclidean_presets" / (s + ".json")));
         }},
        {"shortcuts", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) { return error_of(settings::import_shortcuts(c / "euclidean_presets" / (s + ".json"))); }},
        {"sequenced-effect preset", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) { return error_of(model::load_sfxp_preset(c / "euclidean_presets" / (s + ".json"))); }},
        {"Euclidean preset", [](auto& c, auto& s) { return c / "euclidean_presets" / (s + ".json"); },
         [](auto& c, auto& s) { return error_of(model::load_euclidean_preset(c, s)); }},
    };
    return list;
}

// Runs `read` in a child process (as user "nobody" when asked and running as root) and returns
// what it reported; a child that does not answer in time is killed and reported as hung.
std::string read_in_child(const std::function<std::string()>& read, bool unprivileged) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const std::string result = read();
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0) {
            ::kill(child, SIGKILL);
            out = "hung";
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out != "hung" && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) out = "crashed: " + out;
    return out;
}

TEST(BadPaths, EveryReaderRefusesWithTheReason) {
    test::TempDir dir;
    const fs::path config = dir.path() / "config";
    fs::create_directories(config / "euclidean_presets");
    // Searchable by the unprivileged reader.
    for (fs::path p = config / "euclidean_presets"; p != dir.path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0755);

    const std::vector<BadPath> cases = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"fifo without writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         "not a regular file"},
        {"character device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"unreadable file",
         [](const fs::path& p) {
             std::FILE* f = std::fopen(p.c_str(), "w");
             std::fputs("{}", f);
             std::fclose(f);
             ::chmod(p.c_str(), 0);
         },
         "Permission denied", true},
        {"symlink loop",
         [](const fs::path& p) {
             fs::create_symlink(p.filename().string() + ".other", p);
             fs::create_symlink(p.filename(), p.string() + ".other");
         },
         "Too many levels of symbolic links"},
        {"missing file", [](const fs::path&) {}, "No such file or directory"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string stem = "case" + std::to_string(i);
        const fs::path path = readers()[0].where(config, stem);
        cases[i].make(path);
        for (const auto& reader : readers()) {
            SCOPED_TRACE(std::string(cases[i].name) + " read as " + reader.name);
            ASSERT_EQ(reader.where(config, stem), path);
            const std::string got = read_in_child([&] { return reader.read(config, stem); }, cases[i].unprivileged);
            EXPECT_EQ(got, "cannot open " + path.string() + ": " + cases[i].reason);
        }
    }
}

// A file of `size` bytes that takes no room on disk.
void make_sparse(const fs::path& p, off_t size) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(BadPaths, FilesTooLargeForTheirKindAreRefusedBeforeReading) {
    test::TempDir dir;
    const fs::path config = dir.path() / "config";
    fs::create_directories(config / "euclidean_presets");
    struct Size {
        off_t bytes;
        std::set<std::string> refused_by;  // the readers that find it too large
    };
    const std::set<std::string> settings_kind = {"browser settings", "shortcuts", "sequenced-effect preset",
                                                 "Euclidean preset"};
    std::set<std::string> every = settings_kind;
    every.insert({"regular file", "project"});
    const Size sizes[] = {
        {off_t{40} << 30, every},                // 40 GiB, beyond any kind
        {(off_t{4} << 20) + 1, settings_kind},   // too large for settings, not for a project
    };
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string stem = "large" + std::to_string(i);
        const fs::path path = readers()[0].where(config, stem);
        make_sparse(path, sizes[i].bytes);
        const std::string refusal =
            "cannot read " + path.string() + ": file too large (" + std::to_string(sizes[i].bytes) + " bytes, at most ";
        for (const auto& reader : readers()) {
            SCOPED_TRACE(std::to_string(sizes[i].bytes) + " bytes read as " + reader.name);
            const std::string got = read_in_child([&] { return reader.read(config, stem); }, false);
            if (sizes[i].refused_by.count(reader.name)) EXPECT_EQ(got.rfind(refusal, 0), 0u) << got;
            else EXPECT_EQ(got.find("too large"), std::string::npos) << got;
            EXPECT_EQ(got.find("crashed"), std::string::npos) << got;
        }
    }
}

TEST(BadPaths, HugeSettingsAtStartUpGiveTheDefaultsWithTheReason) {
    test::ConfigSandbox sandbox;
    fs::create_directories(sandbox.plix_dir());
    const fs::path file = sandbox.plix_dir() / "browser_settings.json";
    make_sparse(file, off_t{40} << 30);
    const std::string got = read_in_child(
        [] {
            testing::internal::CaptureStderr();
            const bool is_default = settings::BrowserSettings::load() == settings::BrowserSettings::make_default();
            std::string out = is_default ? "default|" : "other|";
            return out + testing::internal::GetCapturedStderr();
        },
        false);
    EXPECT_EQ(got, "default|[BrowserSettings] Cannot read " + file.string() +
                       ": file too large (42949672960 bytes, at most 4194304) \u2014 using defaults; kept as " +
                       file.string() + ".bad\n");
    EXPECT_EQ(fs::file_size(file.string() + ".bad"), std::uintmax_t{40} << 30) << "moved aside, not copied";
}

TEST(BadPaths, BrowserSettingsAtADirectoryGiveTheDefaults) {
    test::ConfigSandbox sandbox;
    fs::create_directories(sandbox.plix_dir() / "browser_settings.json");
    const std::string got = read_in_child(
        [] { return settings::BrowserSettings::load() == settings::BrowserSettings::make_default() ? "default" : "other"; },
        false);
    EXPECT_EQ(got, "default");
}

TEST(BadPaths, RegularFilesReadWhole) {
    test::TempDir dir;
    const fs::path file = dir.path() / "song.plix";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("{\"a\": 1}", f);
        std::fclose(f);
    }
    auto bytes = read_regular_file(file);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->text(), "{\"a\": 1}");
    // An empty file reads as empty text (the parser then reports the missing value).
    std::fclose(std::fopen((dir.path() / "empty").c_str(), "w"));
    auto empty = read_regular_file(dir.path() / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
}

}  // namespace
}  // namespace plix
