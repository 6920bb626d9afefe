// Scan mode: the line byte by byte, the CLAP probe on the test plug-in file, the fallbacks, and
// the program's own choice of mode, read back with the workstation's reader.
#include "main/scan_mode.hpp"
#include "settings/browser_settings.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace plix::plugin_host;
using plix::settings::PluginCategory;

namespace {

struct ProgramRun {
    std::string out;
    int status = -1;
};

// Runs the program with `args` (already quoted for the shell) and `env` before it; standard error
// is discarded, or read instead of standard output.
ProgramRun run(const std::string& args, const std::string& env = "", bool read_stderr = false) {
    ProgramRun r;
    const std::string command = "exec env " + env + " " + std::string(PLIX_PLUGIN_HOST_BINARY) + " " + args +
                                (read_stderr ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) r.out.append(chunk.data(), n);
    r.status = pclose(p);
    return r;
}

}  // namespace

TEST(ScanMode, TheLineIsExactJsonWithoutWhiteSpace) {
    struct Case {
        ScannedPlugin record;
        const char* line;
    };
    const Case cases[] = {
        {{"Syn \"Q\" \\ \t", "V", "/p.clap::a", "CLAP", PluginCategory::Instrument, false},
         R"([{"name":"Syn \"Q\" \\ \t","vendor":"V","path":"/p.clap::a","format":"CLAP","category":"Instrument","favorite":false}])"},
        {{"\x01\x08\x0c\n\r\x1f", "", "/x", "VST3", PluginCategory::Other, false},
         R"([{"name":"\u0001\b\f\n\r\u001f","vendor":"","path":"/x","format":"VST3","category":"Other","favorite":false}])"},
        {{"Fl\xC3\xBCgel \xE2\x9C\x93", "", "/x", "LV2", PluginCategory::Analyzer, false},
         "[{\"name\":\"Fl\xC3\xBCgel \xE2\x9C\x93\",\"vendor\":\"\",\"path\":\"/x\",\"format\":\"LV2\",\"category\":"
         "\"Analyzer\",\"favorite\":false}]"},
    };
    for (const auto& c : cases) {
        const std::string line = scan_line({c.record});
        EXPECT_EQ(line, std::string(c.line) + "\n");
        auto back = plix::settings::parse_scanned_plugins(line);
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back.value().size(), 1u);
        EXPECT_EQ(back.value()[0], c.record);
    }
    EXPECT_EQ(scan_line({}), "[]\n");
}

TEST(ScanMode, ClapFeaturesDecideTheCategory) {
    struct Case {
        std::vector<const char*> features;
        PluginCategory expected;
    };
    const Case cases[] = {
        {{"audio-effect", "instrument"}, PluginCategory::Instrument},
        {{"analyzer", "note-effect"}, PluginCategory::Effect},
        {{"Instrument"}, PluginCategory::Other},
        {{"note-detector"}, PluginCategory::Analyzer},
        {{"drum-machine"}, PluginCategory::Instrument},
        {{}, PluginCategory::Other},
    };
    for (const auto& c : cases) {
        auto list = c.features;
        list.push_back(nullptr);
        EXPECT_EQ(clap_category(list.data()), c.expected) << (c.features.empty() ? "" : c.features[0]);
    }
    // Only the first 129 entries count.
    std::vector<const char*> long_list(129, "stereo");
    long_list.push_back("instrument");
    long_list.push_back(nullptr);
    EXPECT_EQ(clap_category(long_list.data()), PluginCategory::Other);
    long_list[128] = "instrument";
    EXPECT_EQ(clap_category(long_list.data()), PluginCategory::Instrument);
}

TEST(ScanMode, FallbackNamesComeFromTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Foo.vst3", "Foo"}, {"/a/x.tar.clap", "x.tar"}, {"/a/.hidden", ".hidden"},
        {"/a/plain", "plain"},  {"", "Unknown"},            {"/", "Unknown"},
        {"/a/..", "Unknown"},
    };
    for (auto [path, name] : cases) EXPECT_EQ(fallback_name(path), name) << path;
}

TEST(ScanMode, TheProgramDescribesTheClapTestFile) {
    const ProgramRun r = run(std::string("--scan '") + PLIX_TEST_CLAP_PATH + "'");
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    auto records = plix::settings::parse_scanned_plugins(r.out);
    ASSERT_TRUE(records.ok()) << records.error();
    ASSERT_EQ(records.value().size(), 10u) << "one record per descriptor";
    const auto& first = records.value()[0];
    EXPECT_EQ(first.name, "Test Synth");
    EXPECT_EQ(first.vendor, "Plix tests");
    EXPECT_EQ(first.path, std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth");
    EXPECT_EQ(first.format, "CLAP");
    EXPECT_EQ(first.category, PluginCategory::Instrument);
    EXPECT_EQ(records.value()[1].category, PluginCategory::Effect);
}

TEST(ScanMode, PathsWithoutPlugInsGiveTheirFallbacks) {
    const auto dir = std::filesystem::temp_directory_path() / ("plix_scan_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Empty.LV2");
    std::filesystem::create_directories(dir / "plain");
    std::ofstream(dir / "notes.txt") << "x";
    struct Case {
        std::string args;
        std::string line;
    };
    const Case cases[] = {
        {"--scan /nowhere/x.clap",
         R"([{"name":"x","vendor":"","path":"/nowhere/x.clap","format":"CLAP","category":"Other","favorite":false}])"
         "\n"},
        {"--scan /nowhere/x.so", "[]\n"},
        {"--scan", "[]\n"},
        {"foo --scan /nowhere/y.clap bar",
         R"([{"name":"y","vendor":"","path":"/nowhere/y.clap","format":"CLAP","category":"Other","favorite":false}])"
         "\n"},
        {"--scan '" + (dir / "notes.txt").string() + "'", "[]\n"},
        {"--scan '" + (dir / "plain").string() + "'", "[]\n"},
        {"--scan '" + (dir / "Empty.LV2").string() + "'", "[]\n"},
        // A text CLAP file that cannot be loaded.
        {"--scan '" + (dir / "notes.txt").string() + "x.clap'",
         "[{\"name\":\"notes.txtx\",\"vendor\":\"\",\"path\":\"" + (dir / "notes.txtx.clap").string() +
             "\",\"format\":\"CLAP\",\"category\":\"Other\",\"favorite\":false}]\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.args;
        EXPECT_EQ(r.out, c.line) << c.args;
    }
    std::filesystem::remove_all(dir);
}

TEST(ScanMode, AProbeThatPrintsCrashesOrThrowsNeverCorruptsTheLine) {
    const std::string file = PLIX_FAILING_PROBE_PATH;
    // The plug-in's own print goes to standard error; the line stays alone on standard output.
    const ProgramRun printed = run("--scan '" + file + "'");
    ASSERT_TRUE(WIFEXITED(printed.status) && WEXITSTATUS(printed.status) == 0) << printed.status;
    EXPECT_EQ(printed.out, "[{\"name\":\"Probe \\\"Printer\\\"\",\"vendor\":\"Plix tests\",\"path\":\"" + file +
                               "::plix.probe.printer\",\"format\":\"CLAP\",\"category\":\"Effect\",\"favorite\":false}]\n");

    const ProgramRun aborted = run("--scan '" + file + "'", "PLIX_PROBE_FAILURE=abort");
    EXPECT_TRUE(WIFSIGNALED(aborted.status) && WTERMSIG(aborted.status) == SIGABRT) << aborted.status;
    EXPECT_EQ(aborted.out, "");

    const ProgramRun thrown = run("--scan '" + file + "'", "PLIX_PROBE_FAILURE=throw", true);
    EXPECT_TRUE(WIFEXITED(thrown.status) && WEXITSTATUS(thrown.status) == 101) << thrown.status;
    EXPECT_EQ(thrown.out.find("[scan] panic while probing plugin: probe failure on purpose\n"), 0u) << thrown.out;
}
