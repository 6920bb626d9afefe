// The workstation's side of a child: where the program is looked for, and answer lines read with
// a deadline and a length limit.
#include "plugin_hosting/sandbox_child.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace plix::sandbox;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PluginNode, TheHostProgramIsLookedForOnlyWhereTheUserOrTheBuildPutIt) {
    const char* saved = std::getenv("PLIX_PLUGIN_HOST");
    const std::string keep = saved ? saved : "";
    setenv("PLIX_PLUGIN_HOST", "/nowhere/explicit/plix_plugin_host", 1);
    const auto candidates = plugin_host_candidates();
    ASSERT_GE(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], "/nowhere/explicit/plix_plugin_host");
    const auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(candidates[1], (self / "plix_plugin_host").string());
    for (const auto& c : candidates) {
        EXPECT_TRUE(std::filesystem::path(c).is_absolute()) << c << ": never relative to the working directory";
        EXPECT_EQ(c.find("target"), std::string::npos) << c;
    }
    auto found = find_plugin_host_binary();
    if (!std::filesystem::exists(candidates[1])) {
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().rfind("Could not find plix_plugin_host binary! Checked: [\"/nowhere/explicit/plix_plugin_host\", \"", 0),
                  0u)
            << found.error();
    }
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    ASSERT_TRUE(find_plugin_host_binary().ok());
    EXPECT_EQ(find_plugin_host_binary().value(), PLIX_PLUGIN_HOST_BINARY);
    if (saved) setenv("PLIX_PLUGIN_HOST", keep.c_str(), 1);
}

TEST(PluginNode, AnswerLinesArriveWholeOrFailWithTheirReason) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // written with pauses between them
        bool close_after;
        const char* expected;  // the line, or the error's start
        bool ok;
        // The read's deadline: short only where the read must run out; where an answer or the
        // end of the pipe comes, generous, so that a busy machine's late writer still makes it.
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {"two pieces", {"BgAA", "AA==\n"}, false, "BgAAAA==\n", true, 60s},
        {"never ends", {"BgAA"}, false, "plugin IPC read timed out", false, 300ms},
        {"closed early", {"BgAA"}, true, "plugin IPC pipe closed (EOF)", false, 60s},
        {"not UTF-8", {"\xff\xfe\n"}, false, "read from plugin pipe failed", false, 60s},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        std::thread writer([&] {
            for (const auto& p : c.pieces) {
                (void)!write(fds[1], p.data(), p.size());
                std::this_thread::sleep_for(30ms);
            }
            if (c.close_after) close(fds[1]);
        });
        LineReader reader(fds[0]);
        auto line = reader.read_line(Clock::now() + c.wait);
        writer.join();
        if (!c.close_after) close(fds[1]);
        close(fds[0]);
        ASSERT_EQ(line.ok(), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(line.value(), c.expected) << c.what;
        else
            EXPECT_EQ(line.error().rfind(c.expected, 0), 0u) << c.what << ": " << line.error();
    }
}

TEST(PluginNode, AnAnswerLongerThanTheLimitIsRefusedRatherThanBuffered) {
    signal(SIGPIPE, SIG_IGN);  // the writer outlives the reader
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::thread writer([&] {
        const std::string chunk(1 << 20, 'A');
        for (size_t sent = 0; sent <= max_line_bytes + 3 * chunk.size(); sent += chunk.size())
            if (write(fds[1], chunk.data(), chunk.size()) < 0) break;
        (void)!write(fds[1], "\nBgAAAA==\n", 10);
        close(fds[1]);
    });
    LineReader reader(fds[0]);
    auto line = reader.read_line(Clock::now() + 60s);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), "plugin IPC line too long");
    // The rest of the long line is dropped: the next answer is read whole.
    auto next = reader.read_line(Clock::now() + 60s);
    close(fds[0]);
    writer.join();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value(), "BgAAAA==\n");
}

TEST(PluginNode, TheChildInheritsOnlyTheThreeStandardDescriptors) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
    const auto script = std::filesystem::temp_directory_path() / ("plix_fds_" + std::to_string(getpid()) + ".py");
    {
        // Python's own two descriptors (the output file, the listing) come after the inherited ones.
        std::ofstream s(script);
        s << "#!/usr/bin/env python3\nimport os, sys\nout = open(sys.argv[0] + '.out', 'w')\n"
             "out.write(' '.join(sorted(os.listdir('/proc/self/fd'), key=int)))\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const int leaked = dup(0);  // inheritable, as a careless library would leave one
    ASSERT_GE(leaked, 3);
    auto child = Child::start(script.string());
    ASSERT_TRUE(child.ok()) << child.error();
    const auto end = Clock::now() + 60s;
    while (!child.value().poll_exit() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    close(leaked);
    std::ifstream in(script.string() + ".out");
    const std::string fds{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(fds, "0 1 2 3 4");
    std::filesystem::remove(script);
    std::filesystem::remove(script.string() + ".out");
}
