// Preset files: the folder, names, defaults of absent keys, the layout and safe saving.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "json/writer.hpp"
#include "synths/zirka/patch_json.hpp"
#include "synths/zirka/preset_file.hpp"
#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

namespace fs = std::filesystem;
using test::kSr;

// A plain function can capture nothing, so fake_env finds the current case's map through this
// pointer, which must be set to a live map before each lookup.
std::map<std::string, std::string>* g_env = nullptr;
// Follows the contract of std::getenv: nullptr for an absent name, but a pointer to an empty
// string for a name set to "". The text belongs to the map and lives as long as its entry.
const char* fake_env(const char* name) {
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

// HOME wins over USERPROFILE, an empty HOME counts as unset, and with neither of them the folder
// is relative to the working directory.
TEST(ZirkaPreset, FolderFollowsTheEnvironment) {
    const struct {
        std::map<std::string, std::string> env;
        fs::path want;
    } cases[] = {
        {{{"HOME", "/home/u"}, {"USERPROFILE", "/x"}}, "/home/u/.config/plix/presets/zirkan"},
        {{{"USERPROFILE", "C:\\Users\\u"}}, fs::path("C:\\Users\\u") / ".config/plix/presets/zirkan"},
        {{}, "./.config/plix/presets/zirkan"},
        {{{"HOME", ""}}, "./.config/plix/presets/zirkan"},
        {{{"HOME", ""}, {"USERPROFILE", "/p"}}, "/p/.config/plix/presets/zirkan"},
    };
    // Copied by value because g_env needs a non-const map and the cases are const; the pointer
    // holds for this round only.
    for (auto c : cases) {
        g_env = &c.env;
        EXPECT_EQ(zirkan_preset_dir(fake_env), c.want);
    }
}

// write_kit writes a key with its array, so it needs an enclosing object. The cut then runs from
// the key's opening quote to the array's last bracket, with + 1 to keep that bracket.
std::string kit_text(const char* key) {
    json::Writer w;
    w.begin_object();
    Kit k;
    k.fill(DrumPatch::make_default());
    write_kit(w, key, k);
    w.end_object();
    std::string s = w.take();
    // The member alone, without the braces.
    return s.substr(s.find('"'), s.rfind(']') - s.find('"') + 1);
}

// Both arguments are pasted in as raw text: extra must bring its own leading comma, and version
// may be a number that the reader has to refuse.
std::string minimal(const std::string& extra = "", const std::string& version = "1") {
    return "{\"version\": " + version + ", \"name\": \"x\", " + kit_text("patches") + ", " + kit_text("patches_b") +
           extra + "}";
}

TEST(ZirkaPreset, MinimalFileTakesTheDefaults) {
    auto p = read_zirkan_preset(minimal());
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->morph, 0.0f);
    EXPECT_EQ(p->mutes, (std::array<bool, 8>{}));
    EXPECT_TRUE(p->description.empty());
    EXPECT_FALSE(p->pattern);
}

// Version 7 reads like 1, while -1 and 4294967296, which is 2^32, fall outside the accepted range.
// A null pattern equals an absent one, mutes must be exactly eight booleans, and unknown keys are
// skipped.
TEST(ZirkaPreset, ReadCases) {
    const struct {
        std::string text;
        bool ok;
        const char* error_part;
    } cases[] = {
        {minimal("", "7"), true, ""},
        {minimal("", "-1"), false, "Parse error"},
        {minimal("", "4294967296"), false, "Parse error"},
        {minimal(", \"pattern\": null"), true, ""},
        {minimal(", \"mutes\": [false, false, false, false, false, false, false]"), false, "Parse error"},
        {minimal(", \"mutes\": [false, false, false, false, false, false, false, false, false]"), false, "Parse error"},
        {minimal(", \"mutes\": [false, false, 1, false, false, false, false, false]"), false, "Parse error"},
        {minimal(", \"comment\": {\"a\": [1, 2]}, \"other\": \"text\""), true, ""},
        {"{\"name\": \"x\", " + kit_text("patches") + ", " + kit_text("patches_b") + "}", false, "version"},
    };
    for (const auto& c : cases) {
        auto p = read_zirkan_preset(c.text);
        EXPECT_EQ(bool(p), c.ok) << c.text.substr(0, 60) << (p ? "" : p.error());
        if (!p) {
            EXPECT_NE(p.error().find(c.error_part), std::string::npos) << p.error();
        }
    }
}

struct TempDir {
    // The process id keeps test processes that run side by side apart. Two objects in one process
    // would share the folder, so only one may live at a time.
    fs::path path = fs::temp_directory_path() / ("zirkan_presets_" + std::to_string(::getpid()));
    TempDir() { fs::remove_all(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The fixed seed gives the same kits on each call, so a test can compare a loaded preset with a
// fresh one. The name stays unset here.
ZirkanPreset node_preset() {
    DrumRng rng(5);
    ZirkaSynth n(kSr, rng);
    ZirkanPreset p;
    p.patches = n.kit_a();
    p.patches_b = n.kit_b();
    p.morph = 0.4f;
    p.mutes[1] = true;
    p.pattern = zirkan::Pattern::make_default();
    return p;
}

// The loaded name comes from the file name's stem. A given extension is kept, and a leading dot
// starts no extension, so .hidden still gets the suffix.
TEST(ZirkaPreset, SaveNamesTheFileAndLoadsBack) {
    TempDir dir;
    const struct {
        const char* given;
        const char* file;
        const char* name;
    } cases[] = {{"kick", "kick.zirkan", "kick"}, {"kit.old", "kit.old", "kit"}, {".hidden", ".hidden.zirkan", ".hidden"}};
    for (const auto& c : cases) {
        // Neither the temporary folder nor sub exists at first, so saving has to create both.
        auto written = save_zirkan_preset(dir.path / "sub" / c.given, node_preset());
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(written->filename(), c.file);
        auto back = load_zirkan_preset(*written);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->name, c.name);
        EXPECT_EQ(back->patches, node_preset().patches);
        EXPECT_EQ(back->morph, 0.4f);
        EXPECT_TRUE(back->mutes[1]);
        EXPECT_EQ(back->pattern, node_preset().pattern);
    }
}

TEST(ZirkaPreset, LayoutAndNonFiniteNumbers) {
    ZirkanPreset p = node_preset();
    // Without a pattern the key must be left out, not written as null, or the search for null
    // below would fail.
    p.pattern.reset();
    p.patches[2].filter.freq = std::nanf("");
    p.morph = INFINITY;
    const std::string text = write_zirkan_preset(p);
    EXPECT_EQ(text.substr(0, 17), "{\n  \"version\": 1,");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find("\"pattern\""), std::string::npos);
    EXPECT_EQ(text.find("\"description\""), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    auto back = read_zirkan_preset(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->patches[2].filter.freq, DrumPatch::make_default().filter.freq);
    EXPECT_EQ(back->morph, 0.0f);
}

TEST(ZirkaPreset, FailedSaveLeavesTheEarlierFileWhole) {
    TempDir dir;
    auto first = save_zirkan_preset(dir.path / "kit", node_preset());
    ASSERT_TRUE(first) << first.error();
    std::ifstream in(*first);
    std::stringstream before;
    before << in.rdbuf();
    // A file size limit makes the write fail part way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto second = save_zirkan_preset(dir.path / "kit", node_preset());
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Checked only after the limit is restored, because a failed ASSERT leaves the test at once
    // and would keep the limit for later tests.
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("Write error"), std::string::npos) << second.error();
    // Opened anew by path, since the first stream could still be bound to a file that has been
    // replaced.
    std::ifstream again(*first);
    std::stringstream after;
    after << again.rdbuf();
    EXPECT_EQ(after.str(), before.str());
}

TEST(ZirkaPreset, MissingFileIsAReadError) {
    auto p = load_zirkan_preset("/nonexistent/zirkan/kit.zirkan");
    ASSERT_FALSE(p);
    // Searching backwards from position 0 can match only there, so this tests the prefix.
    EXPECT_EQ(p.error().rfind("Read error: ", 0), 0u) << p.error();
}

}  // namespace
}  // namespace plix::synths::zirka
