/*
 * Runs the real scan job against scanner programs and checks the messages it sends. Most tests use
 * a shell script as the scanner: it logs each call and then answers, fails or hangs according to
 * the candidate's file name. The job runs to its end on the test's thread, after which the channel
 * is drained and compared. One further test, built if a host binary is configured, compares a scan
 * of the system's LV2 folder with the output of lv2ls.
 */
#include "browser/plugin_scan.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;
using settings::BlockReason;
using settings::BlocklistEntry;

class TempDir {
public:
    // The path stays empty if mkdtemp fails, and the destructor then leaves the disk alone.
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-scan-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void write_file(const std::string& path, const std::string& text, bool executable = false) {
    // The stream is a temporary and closes at the end of this statement. That matters for a
    // script: Linux refuses to run a file that is still open for writing.
    std::ofstream(path, std::ios::binary) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in for the plug-in host's scan mode: it notes its argument and then behaves as the
// candidate's name asks.
std::string fake_scanner(const std::string& log, int leaked_fd) {
    // The call is logged before the arguments are checked, so a wrong call is counted too. Several
    // candidates print valid JSON and must still be blocked: exit1.so for its exit status,
    // signal.so for dying by a signal, big.so for 20 MiB of spaces before its list. sleep.so uses
    // exec so that the shell itself becomes the sleeping process and no child is left when it is
    // killed. fds.so reports a plug-in only if the leaked descriptor is absent and both its input
    // and its error output are /dev/null.
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$2\" >> '" + log + "'\n"
           "[ \"$1\" = --scan ] && [ $# -eq 2 ] || exit 9\n"
           "case \"$(basename \"$2\")\" in\n"
           "  valid.so) printf '[{\"name\":\"beta\",\"path\":\"%s\",\"format\":\"CLAP\",\"category\":\"Instrument\"},"
           "{\"name\":\"Alpha\",\"path\":\"%s::two\",\"format\":\"CLAP\"}]\\n' \"$2\" \"$2\" ;;\n"
           "  valid2.so) printf ' [{\"name\":\"alpha\",\"path\":\"%s\",\"format\":\"LV2\"}]\\r\\n\\t' \"$2\" ;;\n"
           "  empty.so|blocked.so|caf*) echo '[]' ;;\n"
           "  badjson.so) echo '[{\"name\":' ;;\n"
           "  trailing.so) echo '[] x' ;;\n"
           "  exit1.so) printf '[{\"name\":\"lost\",\"path\":\"%s\",\"format\":\"CLAP\"}]' \"$2\"; exit 1 ;;\n"
           "  signal.so) printf '[]'; kill -9 $$ ;;\n"
           "  sleep.so) exec sleep 120 ;;\n"
           "  big.so) { head -c 20971520 /dev/zero | tr '\\000' ' '; echo '[]'; } ;;\n"
           "  other.so) echo '[{\"name\":\"other\",\"path\":\"/elsewhere.so\",\"format\":\"CLAP\"}]' ;;\n"
           "  fds.so)\n"
           "    if [ ! -e /proc/$$/fd/" + std::to_string(leaked_fd) + " ] && [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] &&"
           " [ \"$(readlink /proc/$$/fd/2)\" = /dev/null ]; then\n"
           "      printf '[{\"name\":\"fds ok\",\"path\":\"%s\",\"format\":\"CLAP\"}]' \"$2\"\n"
           "    else echo '[]'; fi ;;\n"
           "esac\n";
}

// Stops at the first empty read, so it gives the full list only after the job has returned.
std::vector<PluginScanMessage> drain(rt::Receiver<PluginScanMessage>& rx) {
    std::vector<PluginScanMessage> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

TEST(PluginScan, FakeScannersAreKeptOrBlockedByWhatTheyDo) {
    TempDir dir;
    fs::create_directory(dir.path("plugins"));
    // Thirteen names end in .so. The one with the byte E9 is not valid UTF-8 and shows whether a
    // path reaches the scanner unchanged.
    const std::vector<std::string> files{"valid.so", "valid2.so", "empty.so", "badjson.so", "trailing.so",
                                         "exit1.so", "signal.so", "sleep.so", "big.so", "other.so",
                                         "fds.so", "blocked.so", "caf\xe9.so", "notes.txt"};
    for (const auto& f : files) write_file(dir.path("plugins/" + f), "");
    // A descriptor the workstation holds open without close-on-exec: the scanner must not see it.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100);
    // F_DUPFD gives the lowest free number from 100 up and clears close-on-exec on the copy. A
    // high number cannot be mistaken for one that the shell opens itself.
    ASSERT_GE(leaked, 100);
    const std::string log = dir.path("calls.log");
    // The script contains the descriptor's number, so it can be written only once the descriptor
    // exists.
    write_file(dir.path("scanner"), fake_scanner(log, leaked), true);

    auto [tx, rx] = rt::unbounded<PluginScanMessage>();
    PluginScanInput in;
    in.sender = std::move(tx);
    // The same folder twice: each candidate is scanned once.
    in.scan_folders = {dir.path("plugins"), dir.path("plugins")};
    in.blocklist = {{dir.path("plugins/blocked.so"), BlockReason::Manual, 1}};
    // Long enough for the quick scripts, and far below the 120 s of sleep.so, which has to run
    // into it.
    in.deadline = std::chrono::seconds(5);
    in.find_host = [&]() -> Result<std::string> { return dir.path("scanner"); };
    const std::uint64_t before = now();
    run_plugin_scan(std::move(in));
    const std::uint64_t after = now();
    ::close(leaked);

    const auto messages = drain(rx);
    const std::uint32_t total = 13;  // every .so once; the text file is no candidate
    // One progress message for each candidate and one final result: 13 + 1 = 14. The blocked
    // candidate is counted in the progress although it is not run.
    ASSERT_EQ(messages.size(), total + 1);
    for (std::uint32_t i = 0; i < total; ++i) {
        const auto* p = std::get_if<PluginScanProgress>(&messages[i]);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->total, total);
    }
    const auto* done = std::get_if<PluginScanDone>(&messages.back());
    ASSERT_NE(done, nullptr);

    // Sorted by lower-cased name, stably: Alpha was found before alpha.
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& p : done->plugins) names.emplace_back(p.name, p.path);
    const std::string plugins = dir.path("plugins/");
    // other.so is missing here because the path it reports is not the file that was scanned. Its
    // plug-in is dropped, but the file is not blocked. A path with a suffix, such as
    // valid.so::two, is accepted.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"Alpha", plugins + "valid.so::two"},
                                                                        {"alpha", plugins + "valid2.so"},
                                                                        {"beta", plugins + "valid.so"},
                                                                        {"fds ok", plugins + "fds.so"}}));
    // Index 2 is beta, the one entry whose JSON names this category.
    EXPECT_EQ(done->plugins[2].category, settings::PluginCategory::Instrument);

    // Only new blocks are reported, in path order: blocked.so was already in the input's blocklist
    // and does not come back. Bad JSON, text after the JSON, too much output, a failing exit and a
    // signal all count as Crashed; only the missed deadline is Timeout.
    struct Blocked {
        const char* file;
        BlockReason reason;
    } want[] = {
        {"badjson.so", BlockReason::Crashed}, {"big.so", BlockReason::Crashed},   {"exit1.so", BlockReason::Crashed},
        {"signal.so", BlockReason::Crashed},  {"sleep.so", BlockReason::Timeout}, {"trailing.so", BlockReason::Crashed},
    };
    ASSERT_EQ(done->blocked.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].file);
        EXPECT_EQ(done->blocked[i].path, plugins + want[i].file);
        EXPECT_EQ(done->blocked[i].reason, want[i].reason);
        // The time of a block is in whole seconds, so it may equal either bound.
        EXPECT_GE(done->blocked[i].added, before);
        EXPECT_LE(done->blocked[i].added, after);
    }

    // Each candidate but the blocked one ran once, with its real name, not its text form.
    std::multiset<std::string> calls;
    // A multiset keeps repeated lines, so a candidate run again for the folder given twice would
    // show as a count of 2.
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) calls.insert(line);
    EXPECT_EQ(calls.count(plugins + "blocked.so"), 0u);
    EXPECT_EQ(calls.count(plugins + "caf\xe9.so"), 1u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.count(plugins + "valid.so"), 1u);
    // 13 candidates less the blocked one leave 12 calls.
    EXPECT_EQ(calls.size(), total - 1);
}

TEST(PluginScan, HostProgramThatCannotRunOrIsMissing) {
    TempDir dir;
    fs::create_directory(dir.path("plugins"));
    fs::create_directory(dir.path("nothing"));
    write_file(dir.path("plugins/x.so"), "");
    write_file(dir.path("scanner"), "#!/bin/sh\necho '[]'\n", false);  // not executable
    struct Case {
        const char* name;
        std::string folder;
        Result<std::string> host;
        std::vector<PluginScanMessage> expected;
    };
    const std::string x = dir.path("plugins/x.so");
    // A host that exists but cannot be run blocks the candidate as Crashed, after its progress
    // message. Without candidates the empty result comes alone, with no progress. A host that is
    // not found ends the scan with one failure message, and no candidate is blocked for it.
    Case cases[] = {
        {"not executable", dir.path("plugins"), dir.path("scanner"),
         {PluginScanProgress{0, 1}, PluginScanDone{{}, {{x, BlockReason::Crashed, 0}}}}},
        {"no candidates", dir.path("nothing"), dir.path("scanner"), {PluginScanDone{}}},
        {"missing host", dir.path("plugins"), fail("Could not find it"),
         {PluginScanFailed{"Scan failed: plix_plugin_host binary not found (Could not find it)"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = rt::unbounded<PluginScanMessage>();
        PluginScanInput in;
        in.sender = std::move(tx);
        // The second folder does not exist in any case, and it must neither fail the scan nor add
        // candidates.
        in.scan_folders = {c.folder, dir.path("does-not-exist")};
        in.find_host = [&] { return c.host; };
        run_plugin_scan(std::move(in));
        auto got = drain(rx);
        // The block time is the clock's: compared apart.
        for (auto& m : got)
            if (auto* d = std::get_if<PluginScanDone>(&m))
                for (auto& b : d->blocked) {
                    EXPECT_GT(b.added, 0u);
                    // Zeroed to match the expected entries, once the check above has shown that a
                    // time was set.
                    b.added = 0;
                }
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Both messages must be of the same kind before their contents are read, since
            // std::get throws on the wrong one.
            ASSERT_EQ(got[i].index(), c.expected[i].index()) << i;
            if (auto* p = std::get_if<PluginScanProgress>(&got[i])) {
                EXPECT_EQ(p->index, std::get<PluginScanProgress>(c.expected[i]).index);
                EXPECT_EQ(p->total, std::get<PluginScanProgress>(c.expected[i]).total);
            } else if (auto* d = std::get_if<PluginScanDone>(&got[i])) {
                EXPECT_EQ(d->plugins, std::get<PluginScanDone>(c.expected[i]).plugins);
                EXPECT_EQ(d->blocked, std::get<PluginScanDone>(c.expected[i]).blocked);
            } else {
                EXPECT_EQ(std::get<PluginScanFailed>(got[i]).text, std::get<PluginScanFailed>(c.expected[i]).text);
            }
        }
    }
}

TEST(PluginScan, LowerCasesNamesThroughUnicode) {
    // Lowering works on code points, not bytes: C3 89 becomes C3 A9, and CE A9 becomes CF 89. An
    // invalid byte such as FF comes out as the replacement character EF BF BD.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"Alpha", "alpha"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xCE\xA9mega", "\xCF\x89mega"},
                 {"AB\xff", "ab\xEF\xBF\xBD"}};
    for (const auto& c : cases) EXPECT_EQ(lower_case_name(c.in), c.out) << c.in;
}

#ifdef PLIX_PLUGIN_HOST_BINARY
// The real scanner over the system's LV2 folder finds the plug-ins the LV2 tools list.
TEST(PluginScan, SystemLv2FolderGivesTheNamesLv2lsLists) {
    if (std::system("command -v lv2ls >/dev/null 2>&1") != 0) GTEST_SKIP() << "lv2ls is not installed";
    // The test is skipped only if both bundles are absent; either one is enough to compare.
    if (!fs::exists("/usr/lib/lv2/mda.lv2") && !fs::exists("/usr/lib/lv2/amp-swh.lv2"))
        GTEST_SKIP() << "mda-lv2 and swh-lv2 are not installed";
    TempDir dir;
    const std::string listed = dir.path("lv2ls.txt");
    // LV2_PATH limits lv2ls to the folder that the scan reads, so plug-ins installed elsewhere do
    // not count as missing.
    ASSERT_EQ(std::system(("env LV2_PATH=/usr/lib/lv2 lv2ls -n > '" + listed + "'").c_str()), 0);
    // Two plug-ins may share a name, and a multiset compares how often each name occurs.
    std::multiset<std::string> want;
    std::istringstream lines(read_file(listed));
    // The LV2 example sampler needs a feature the host does not offer; the scanner leaves it out.
    const std::set<std::string> unsupported{"Exampler"};
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && !unsupported.count(line)) want.insert(line);

    auto [tx, rx] = rt::unbounded<PluginScanMessage>();
    PluginScanInput in;
    in.sender = std::move(tx);
    in.scan_folders = {"/usr/lib/lv2"};
    // The whole system folder is the point here, and its largest bundle takes the sanitizer
    // build's scanner longer than a user's deadline on a busy machine: a deadline it cannot
    // miss, so that only a scanner that truly hangs is blocked.
    in.deadline = std::chrono::minutes(3);
    in.find_host = []() -> Result<std::string> { return std::string(PLIX_PLUGIN_HOST_BINARY); };
    run_plugin_scan(std::move(in));
    const auto messages = drain(rx);
    ASSERT_FALSE(messages.empty());
    const auto* done = std::get_if<PluginScanDone>(&messages.back());
    ASSERT_NE(done, nullptr);
    // Each blocked bundle is a failure of its own, which names the cause before its plug-ins turn
    // up as missing.
    for (const auto& b : done->blocked) ADD_FAILURE() << "blocked: " << b.path;
    std::multiset<std::string> got;
    for (const auto& p : done->plugins)
        if (p.format == "LV2") got.insert(p.name);
    // set_difference needs sorted ranges, which multisets give. It respects counts: a name listed
    // twice but found once is missing once. Both directions are needed, as one alone would
    // overlook the other's surplus.
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty()) << "missing " << ::testing::PrintToString(missing) << ", extra "
                                                  << ::testing::PrintToString(extra);
}
#endif

}  // namespace
}  // namespace plix::browser
