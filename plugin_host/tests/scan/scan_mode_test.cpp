// Scan mode: the line byte by byte, the CLAP probe on the test plug-in file, the fallbacks, and
// the program's own choice of mode, read back with the workstation's reader.
#include "main/scan_mode.hpp"
#include "settings/browser_settings.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace plix::plugin_host;
using plix::settings::PluginCategory;

namespace {

// `status` is the raw wait status from `pclose`, so it has to go through WIFEXITED or WIFSIGNALED
// before it means anything. The start value -1, kept when `popen` fails, passes neither check, so
// a run that never started can't look like a clean exit.
struct ProgramRun {
    std::string out;
    int status = -1;
};

// Runs the program with `args` (already quoted for the shell) and `env` before it; standard error
// is discarded, or read instead of standard output.
ProgramRun run(const std::string& args, const std::string& env = "", bool read_stderr = false) {
    ProgramRun r;
    // `exec` replaces the shell with `env`, which in turn becomes the program, so `pclose` reports
    // the program's own end. With a shell left in between, death by a signal could come back as an
    // ordinary exit code, and the SIGABRT check below would fail. The order of the redirections
    // matters too: `2>&1 >/dev/null` first points standard error at the pipe and only then drops
    // standard output; the other way round would drop both.
    const std::string command = "exec env " + env + " " + std::string(PLIX_PLUGIN_HOST_BINARY) + " " + args +
                                (read_stderr ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) r.out.append(chunk.data(), n);
    // Reached only at end of file: closing the pipe while the program still writes could end it
    // with SIGPIPE and change the status under test.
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
        // The round trip includes the final newline, so the reader has to accept the line exactly
        // as the program prints it.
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
    // The rows fix a precedence that doesn't depend on the order of the features: instrument beats
    // effect although "audio-effect" comes first, and effect beats analyzer although "analyzer"
    // comes first. Matching is case-sensitive, so "Instrument" ends as Other.
    const Case cases[] = {
        {{"audio-effect", "instrument"}, PluginCategory::Instrument},
        {{"analyzer", "note-effect"}, PluginCategory::Effect},
        {{"Instrument"}, PluginCategory::Other},
        {{"note-detector"}, PluginCategory::Analyzer},
        {{"drum-machine"}, PluginCategory::Instrument},
        {{}, PluginCategory::Other},
    };
    for (const auto& c : cases) {
        // A copy, because the function reads up to a null pointer and the table rows carry none.
        // For the row without features the list is just that null pointer.
        auto list = c.features;
        list.push_back(nullptr);
        EXPECT_EQ(clap_category(list.data()), c.expected) << (c.features.empty() ? "" : c.features[0]);
    }
    // Only the first 129 entries count.
    std::vector<const char*> long_list(129, "stereo");
    // This entry lands at index 129, one past the last that is read, so the result stays Other.
    // Writing the same word to index 128 further down makes it the last entry that counts, and the
    // result turns to Instrument.
    long_list.push_back("instrument");
    long_list.push_back(nullptr);
    EXPECT_EQ(clap_category(long_list.data()), PluginCategory::Other);
    long_list[128] = "instrument";
    EXPECT_EQ(clap_category(long_list.data()), PluginCategory::Instrument);
}

TEST(ScanMode, FallbackNamesComeFromTheLastComponent) {
    // Just the last extension is cut, so "x.tar.clap" keeps "x.tar", and a leading dot starts a
    // name rather than an extension. Paths whose last component is missing or is ".." have no
    // usable name and give "Unknown".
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
    // Needed before the newline check: for empty output `find` returns npos and `size() - 1` wraps
    // round to the same value, so the two would compare equal. With output present, a first
    // newline at the last position proves there is exactly one.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    auto records = plix::settings::parse_scanned_plugins(r.out);
    ASSERT_TRUE(records.ok()) << records.error();
    // Stops the test here on a wrong count, since the lines below index records 0 and 1 directly.
    ASSERT_EQ(records.value().size(), 11u) << "one record per descriptor";
    const auto& first = records.value()[0];
    EXPECT_EQ(first.name, "Test Synth");
    EXPECT_EQ(first.vendor, "Plix tests");
    EXPECT_EQ(first.path, std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth");
    EXPECT_EQ(first.format, "CLAP");
    EXPECT_EQ(first.category, PluginCategory::Instrument);
    EXPECT_EQ(records.value()[1].category, PluginCategory::Effect);
}

TEST(ScanMode, PathsWithoutPlugInsGiveTheEmptyList) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folders.
    const auto dir = std::filesystem::temp_directory_path() / ("plix_scan_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Empty.LV2");
    std::filesystem::create_directories(dir / "plain");
    std::ofstream(dir / "notes.txt") << "x";
    struct Case {
        std::string args;
        std::string line;
    };
    // A missing path, a missing file and a folder of no known kind all count as a successful scan
    // with an empty list, not as a failed run. The row with `foo` and `bar` shows that words
    // before the flag and after the path are ignored.
    const Case cases[] = {
        {"--scan /nowhere/x.clap", "[]\n"},
        {"--scan /nowhere/x.so", "[]\n"},
        {"--scan", "[]\n"},
        {"foo --scan '" + std::string(PLIX_TEST_CLAP_PATH) + "' bar", ""},
        {"--scan '" + (dir / "notes.txt").string() + "'", "[]\n"},
        {"--scan '" + (dir / "plain").string() + "'", "[]\n"},
        {"--scan '" + (dir / "Empty.LV2").string() + "'", "[]\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.args;
        // The row that scans the real test file has no fixed line to compare with, since its
        // output is the long list of that file; one known name in it is proof enough that the path
        // was found.
        if (c.line.empty())
            EXPECT_NE(r.out.find("\"name\":\"Test Synth\""), std::string::npos) << c.args << ": the path after --scan";
        else
            EXPECT_EQ(r.out, c.line) << c.args;
    }
    std::filesystem::remove_all(dir);
}

TEST(ScanMode, AProbeThatPrintsCrashesOrThrowsNeverCorruptsTheLine) {
    const std::string file = PLIX_FAILING_PROBE_PATH;
    // The plug-in's own print goes to standard error; the line stays alone on standard output.
    const ProgramRun printed = run("--scan '" + file + "'");
    ASSERT_TRUE(WIFEXITED(printed.status) && WEXITSTATUS(printed.status) == 0) << printed.status;
    // A CLAP file keeps "::" and the id in its path even when it describes a single plug-in,
    // unlike VST3 and LV2 below, where a lone plug-in gets the bare path. Comparing the whole
    // output also proves that the "probe printer: init" text printed by the plug-in did not reach
    // it.
    EXPECT_EQ(printed.out, "[{\"name\":\"Probe \\\"Printer\\\"\",\"vendor\":\"Plix tests\",\"path\":\"" + file +
                               "::plix.probe.printer\",\"format\":\"CLAP\",\"category\":\"Effect\",\"favorite\":false}]\n");

    const ProgramRun aborted = run("--scan '" + file + "'", "PLIX_PROBE_FAILURE=abort");
    EXPECT_TRUE(WIFSIGNALED(aborted.status) && WTERMSIG(aborted.status) == SIGABRT) << aborted.status;
    // The line is written only once probing is over, so a crash leaves nothing rather than half a
    // line that a reader might try to parse.
    EXPECT_EQ(aborted.out, "");

    // Standard error is read here instead of standard output. The exit code 101 sets a caught
    // exception apart from a crash, which ends with a signal, and from a scan that finds nothing,
    // which ends with 0.
    const ProgramRun thrown = run("--scan '" + file + "'", "PLIX_PROBE_FAILURE=throw", true);
    EXPECT_TRUE(WIFEXITED(thrown.status) && WEXITSTATUS(thrown.status) == 101) << thrown.status;
    EXPECT_EQ(thrown.out.find("[scan] panic while probing plugin: probe failure on purpose\n"), 0u) << thrown.out;
}

TEST(ScanMode, AProbeFailureIsAlsoWrittenToTheLogFile) {
    const std::filesystem::path config = std::filesystem::temp_directory_path() / ("plix_scan_log_" + std::to_string(getpid()));
    // A folder left by an earlier process with the same id could still hold a log with the
    // expected message, and the test would then pass without the program writing anything.
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config / "plix");
    const ProgramRun thrown = run("--scan '" + std::string(PLIX_FAILING_PROBE_PATH) + "'",
                                  "PLIX_PROBE_FAILURE=throw XDG_CONFIG_HOME='" + config.string() + "'");
    EXPECT_TRUE(WIFEXITED(thrown.status) && WEXITSTATUS(thrown.status) == 101) << thrown.status;
    std::ifstream in(config / "plix" / "host_debug.log");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. If the log does not exist the text is empty, and the search below fails as it
    // should.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[scan] panic while probing plugin: probe failure on purpose\n"), std::string::npos) << text;
    std::filesystem::remove_all(config);
}

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so need a void function. After
// a failure the caller gets an empty list, which would satisfy a test that expects no plug-ins;
// the failures recorded here are what still turns such a test red.
std::vector<ScannedPlugin> scanned(const std::string& path, const std::string& env = "") {
    const ProgramRun r = run("--scan '" + path + "'", env);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << path << " " << r.status;
    auto records = plix::settings::parse_scanned_plugins(r.out);
    EXPECT_TRUE(records.ok()) << path << ": " << (records.ok() ? "" : records.error()) << " in " << r.out;
    return records.ok() ? records.value() : std::vector<ScannedPlugin>{};
}

// Gives no status: a command that can't start, one that fails silently and one that prints nothing
// all return the same empty string, so callers have to compare the text with something known.
std::string shell_out(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
    pclose(p);
    return out;
}

}  // namespace

TEST(ScanMode, Vst3ClassesBecomeRecordsByTheirSubCategories) {
    const std::string module = PLIX_PROBE_VST3_PATH;
    // The first 29 hex digits shared by the probe's class ids. Three more complete the 32 digits
    // of a 16-byte id: "0a1" supplies the last zero digit of the padding and then the byte 0xA1
    // that the module sets for Probe Synth.
    const std::string id = "506c697850726f626500000000000";
    const auto all = scanned(module);
    // The comparison includes the order, which is that of the module's class list. "Fx|Analyzer"
    // counts as an effect, and only "Analyzer" without "Fx" gives Analyzer, the same precedence as
    // for CLAP features.
    const std::vector<ScannedPlugin> expected = {
        {"Probe Synth", "Plix probes", module + "::" + id + "0a1", "VST3", PluginCategory::Instrument, false},
        {"Probe Delay", "Plix probes", module + "::" + id + "0b2", "VST3", PluginCategory::Effect, false},
        {"Probe Meter Fx", "Plix probes", module + "::" + id + "0c3", "VST3", PluginCategory::Effect, false},
        {"Probe Meter", "Plix probes", module + "::" + id + "0d4", "VST3", PluginCategory::Analyzer, false},
    };
    EXPECT_EQ(all, expected) << "the controller class is left out";

    struct Case {
        const char* env;
        std::vector<ScannedPlugin> records;
    };
    // With one audio class left, the record carries the bare module path, without "::" and an id.
    // A module that loads but has only a controller gives an empty list, not a record named after
    // the file.
    const Case cases[] = {
        {"PLIX_PROBE_VST3=one", {{"Probe Synth", "Plix probes", module, "VST3", PluginCategory::Instrument, false}}},
        {"PLIX_PROBE_VST3=controllers", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(scanned(module, c.env), c.records) << c.env;

    // The engine's test bundle answers only the basic class list: names and ids, nothing more.
    const std::string bundle = PLIX_TEST_VST3_BUNDLE;
    const auto basic = scanned(bundle);
    ASSERT_EQ(basic.size(), 5u);
    EXPECT_EQ(basic[0], (ScannedPlugin{"PlixTest Synth", "", bundle + "::506c785453796e746800000000000001", "VST3",
                                       PluginCategory::Other, false}));
    EXPECT_EQ(basic[1].path, bundle + "::0123456789abcdef0123456789abcdef");
}

TEST(ScanMode, Vst3BundlesFindTheirModule) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("plix_vst3_scan_" + std::to_string(getpid()));
    const fs::path module = PLIX_PROBE_VST3_PATH;
    // Builds a bundle folder whose module is a link to the probe, so each bundle differs only in
    // its names. Without a file name the module folder is still made but stays empty.
    auto bundle = [&](const std::string& name, const std::string& file) {
        const auto folder = dir / name / "Contents" / "x86_64-linux";
        fs::create_directories(folder);
        if (!file.empty()) fs::create_symlink(module, folder / file);
        return (dir / name).string();
    };
    const std::string own = bundle("Foo.vst3", "Foo.so");
    const std::string other = bundle("Caps.VST3", "Bar.so");
    const std::string none = bundle("Empty.vst3", "");
    // The link leads to a perfectly loadable module, so only its ".txt" name can be the reason it
    // is passed over.
    const std::string not_a_module = bundle("Text.vst3", "Text.txt");
    // Here the ".vst3" path is itself a file, and it does load; but it exports only `clap_entry`,
    // so there is no factory to ask for classes.
    fs::create_symlink(PLIX_FAILING_PROBE_PATH, dir / "NoFactory.vst3");

    EXPECT_EQ(scanned(own, "PLIX_PROBE_VST3=one"),
              (std::vector<ScannedPlugin>{{"Probe Synth", "Plix probes", own, "VST3", PluginCategory::Instrument, false}}));
    EXPECT_EQ(scanned(other, "PLIX_PROBE_VST3=one").size(), 1u) << "any module of the folder, capitals or not";
    // Nothing that loads: no plug-in named after the bundle.
    for (const auto& path : {none, not_a_module, (dir / "NoFactory.vst3").string()})
        EXPECT_TRUE(scanned(path).empty()) << path;
    // With a trailing slash the folder is no VST3 bundle any more (and no LV2 bundle either).
    EXPECT_TRUE(scanned(own + "/").empty());
    fs::remove_all(dir);
}

TEST(ScanMode, TheMdaBundleListsWhatLilvFinds) {
    const std::string bundle = "/usr/lib/lv2/mda.lv2";
    if (!std::filesystem::exists(bundle) || std::system("command -v lv2ls >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mda-lv2 or lilv's tools missing";
    const auto records = scanned(bundle);
    std::vector<std::string> uris;
    for (const auto& r : records) {
        // Position 0 anchors the match at the start. As an ASSERT it also guards the `substr`
        // below, which cuts off the bundle path and the two colons by length alone.
        ASSERT_EQ(r.path.rfind(bundle + "::", 0), 0u) << r.path;
        uris.push_back(r.path.substr(bundle.size() + 2));
        EXPECT_EQ(r.format, "LV2");
    }
    std::vector<std::string> listed;
    std::istringstream ls(shell_out("lv2ls 2>/dev/null"));
    for (std::string line; std::getline(ls, line);)
        if (line.rfind("http://drobilla.net/plugins/mda/", 0) == 0) listed.push_back(line);
    std::sort(listed.begin(), listed.end());
    // Sorted as a copy, because `uris` has to stay in step with `records`: the lookups below turn
    // a position in one into an index in the other.
    auto sorted = uris;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, listed);
    // Names and makers as lv2info reports them, for an instrument and an effect.
    for (const char* uri : {"http://drobilla.net/plugins/mda/EPiano", "http://drobilla.net/plugins/mda/Delay"}) {
        const std::string info = shell_out(std::string("lv2info '") + uri + "' 2>/dev/null");
        // Takes the first line that holds a tab, the key and a colon, and returns the text after
        // it up to the line's end. The 2 added to the key's length steps over the tab and the
        // colon, so for "Name" the search for the value starts 6 characters after the match. A
        // missing key gives an empty string.
        auto value = [&](const std::string& key) {
            const auto at = info.find("\t" + key + ":");
            if (at == std::string::npos) return std::string();
            auto start = info.find_first_not_of(" \t", at + key.size() + 2);
            return info.substr(start, info.find('\n', start) - start);
        };
        auto it = std::find(uris.begin(), uris.end(), uri);
        ASSERT_NE(it, uris.end()) << uri;
        const auto& r = records[static_cast<size_t>(it - uris.begin())];
        EXPECT_EQ(r.name, value("Name")) << uri;
        EXPECT_EQ(r.vendor, value("Author")) << uri;
    }
    // Not checked against `end()` here, because the loop above has already asserted that both of
    // these URIs are present.
    const auto piano = std::find(uris.begin(), uris.end(), "http://drobilla.net/plugins/mda/EPiano");
    EXPECT_EQ(records[static_cast<size_t>(piano - uris.begin())].category, PluginCategory::Instrument);
    const auto delay = std::find(uris.begin(), uris.end(), "http://drobilla.net/plugins/mda/Delay");
    EXPECT_EQ(records[static_cast<size_t>(delay - uris.begin())].category, PluginCategory::Effect);
}

TEST(ScanMode, Lv2PlugInsWithUnsupportedFeaturesAreSkippedButKeepThePathsOfTheOthers) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("plix_lv2_scan_" + std::to_string(getpid()));
    const std::string prefixes =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix doap: <http://usefulinc.com/ns/doap#> .\n";
    // lilv lists only plug-ins with at least one port; the binary is never loaded.
    const std::string port =
        " lv2:port [ a lv2:InputPort, lv2:ControlPort ; lv2:index 0 ; lv2:symbol \"level\" ; lv2:name \"Level\" ] .\n";
    const std::string plain =
        "<urn:plix:probe:plain> a lv2:Plugin, lv2:AnalyserPlugin ; lv2:binary <probe.so> ; doap:name \"Probe Plain\" ;" +
        port;
    const std::string needy =
        "<urn:plix:probe:needy> a lv2:Plugin ; lv2:binary <probe.so> ; doap:name \"Probe Needy\" ;\n"
        "    lv2:requiredFeature <urn:plix:probe:feature> ;" +
        port;
    auto make = [&](const std::string& name, const std::string& body) {
        fs::create_directories(dir / name);
        // The stream is a temporary, so the manifest is flushed and closed at the end of this
        // statement, before any scan reads it.
        std::ofstream(dir / name / "manifest.ttl") << prefixes << body;
        return (dir / name).string();
    };
    // One of the two plug-ins is skipped, yet the other keeps "::" and its URI. The form of the
    // path follows the number of plug-ins in the bundle, not the number of records, so a bundle
    // with the plain one alone gives the bare path.
    const std::string two = make("two.lv2", plain + needy);
    const std::string one = make("one.lv2", plain);

    const ProgramRun err = run("--scan '" + two + "'", "", true);
    EXPECT_NE(err.out.find("[scan] skipping LV2 'urn:plix:probe:needy' \xE2\x80\x94 requires unsupported features: "
                           "urn:plix:probe:feature\n"),
              std::string::npos)
        << err.out;
    EXPECT_EQ(scanned(two), (std::vector<ScannedPlugin>{{"Probe Plain", "", two + "::urn:plix:probe:plain", "LV2",
                                                         PluginCategory::Analyzer, false}}))
        << "the skipped plug-in still counts for the paths";
    EXPECT_EQ(scanned(one),
              (std::vector<ScannedPlugin>{{"Probe Plain", "", one, "LV2", PluginCategory::Analyzer, false}}));
    fs::remove_all(dir);
}

namespace plix::plugin_host {
namespace {

struct BoundedRun {
    int status = -1;
    std::string out, err;
};

// The scan of one path, killed after 10 s: a scan that waits on what it opened fails the test
// instead of holding it up.
BoundedRun scan_within_bounds(const std::string& path, const std::string& err_file) {
    BoundedRun r;
    // KILL can't be caught or ignored, so even a stuck scan ends and closes the pipe, which lets
    // the read loop below finish. A scan that was cut off does not report exit status 0, and so
    // fails the caller's check.
    const std::string command = "exec timeout -s KILL 10 " + std::string(PLIX_PLUGIN_HOST_BINARY) + " --scan '" + path +
                                "' 2>'" + err_file + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) r.out.append(chunk.data(), n);
    r.status = pclose(p);
    std::ifstream in(err_file);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

}  // namespace
}  // namespace plix::plugin_host

// Paths that name no loadable plug-in, or something that opening would wait on: each is answered
// at once with an error record on standard error and the empty list, never a plug-in made up
// from the file's name.
TEST(ScanMode, PathsThatCannotBeLoadedOrWouldBlockGiveAnErrorRecordAndNoPlugIn) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("plix_scan_errors_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A scan that opens one of these without looking at its type first would therefore
    // hang until the time limit.
    auto fifo = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
        return p.string();
    };
    const std::string fifo_so = fifo(dir / "x.so");
    const std::string fifo_clap = fifo(dir / "y.clap");
    fifo(dir / "Pipe.vst3" / "Contents" / "x86_64-linux" / "Pipe.so");
    fifo(dir / "Pipe.lv2" / "manifest.ttl");
    fs::create_directories(dir / "Data.lv2");
    // The manifest itself is an ordinary file; the pipe is reached only by following its `seeAlso`
    // link, so checking the manifest alone would not be enough.
    std::ofstream(dir / "Data.lv2" / "manifest.ttl") << "<urn:plix:x> <http://www.w3.org/2000/01/rdf-schema#seeAlso> <x.ttl> .\n";
    fifo(dir / "Data.lv2" / "x.ttl");
    std::ofstream(dir / "random.clap", std::ios::binary) << std::string("\x13\x9a\xfe\x01 random bytes\x7f\x00\x42", 19);
    std::ofstream(dir / "random.so", std::ios::binary) << std::string("\x13\x9a\xfe\x01 random bytes", 16);
    // The target doesn't exist yet, which is fine for a symbolic link. Once the second link is
    // made the two point at each other, and resolving either one ends in an error.
    fs::create_symlink(dir / "loop_b.clap", dir / "loop_a.clap");
    fs::create_symlink(dir / "loop_a.clap", dir / "loop_b.clap");

    struct Case {
        std::string path;
        std::string record;  // a part of the error line
    };
    const Case cases[] = {
        {"/nonexistent.clap", "cannot scan '/nonexistent.clap': No such file or directory"},
        {(dir / "random.clap").string(), "CLAP file '" + (dir / "random.clap").string() + "' failed: "},
        {(dir / "random.so").string(), "it is not a loadable module"},
        {(dir / "loop_a.clap").string(), "Too many levels of symbolic links"},
        {fifo_so, "not a regular file or folder"},
        {fifo_clap, "not a regular file or folder"},
        {(dir / "Pipe.vst3").string(), "the bundle holds no module"},
        {(dir / "Pipe.lv2").string(), "is not a regular file"},
        {(dir / "Data.lv2").string(), "is not a regular file"},
        {"/dev/zero", "not a regular file or folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // All cases share one error file; the shell's `2>` empties it at the start of each run, so
        // a message from an earlier path can't satisfy a later check.
        const auto r = scan_within_bounds(c.path, (dir / "err.txt").string());
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(r.out, "[]\n");
        EXPECT_NE(r.err.find("[scan] "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.record), std::string::npos) << r.err;
    }
    fs::remove_all(dir);
}
