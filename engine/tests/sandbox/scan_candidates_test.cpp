// Which entries of a scan folder are handed to the scanner.
#include "plugin_hosting/sandbox_scan_candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

// Builds a tree of bundles, single libraries, decoys and links under a temporary folder, scans it
// and counts how often each path is reported. A second scan starts inside a link loop to show that
// it ends, and a third starts at a folder that does not exist.
TEST(ScanCandidates, NamesAndManifestsDecideInATemporaryFolder) {
    // The process id keeps parallel runs apart; the removal clears what an aborted run with the
    // same id left behind.
    const fs::path root = fs::temp_directory_path() / ("plix_candidates_" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto file = [&](const fs::path& p) {
        fs::create_directories((root / p).parent_path());
        std::ofstream(root / p) << "x";
    };
    auto dir = [&](const fs::path& p) { fs::create_directories(root / p); };
    dir("Reverb.LV2");
    file("reverb/manifest.ttl");
    // Here manifest.ttl is a folder, which does not make its parent a bundle, so the scan goes on
    // inside and finds inner.clap.
    dir("notabundle/manifest.ttl");
    file("notabundle/inner.clap");
    file("Synth.vst3/Contents/x86_64-linux/Synth.so");
    file("x.vst3");
    file("libfoo.so");
    file("Plugin.CLAP");
    file("win.dll");
    file("mac.dylib");
    file("libfoo.so.1");
    file(".so");
    file("readme.txt");
    file("deep/a/b/c.clap");
    file("caf\xe9.clap");  // not UTF-8: handed on by its bytes, so that it can be opened
    dir("b\xffnd.lv2");
    fs::create_directory_symlink(root / "deep", root / "link_to_deep");
    // The target does not exist yet; the next line creates it, so the link resolves by the time of
    // the scan.
    fs::create_directory_symlink(root / "loop", root / "loop_target_missing");
    dir("loop");
    fs::create_directory_symlink(root / "loop", root / "loop" / "again");

    std::vector<std::string> got;
    plix::sandbox::scan_plugin_candidates(root, got);
    // Counting, unlike a plain search, also catches a path reported twice.
    auto has = [&](const fs::path& p) { return std::count(got.begin(), got.end(), (root / p).string()); };
    const struct {
        const char* path;
        long count;
    } cases[] = {
        {"Reverb.LV2", 1},         {"reverb", 1},
        {"notabundle", 0},         {"notabundle/inner.clap", 1},
        {"Synth.vst3", 1},         {"Synth.vst3/Contents/x86_64-linux/Synth.so", 0},
        {"x.vst3", 1},             {"libfoo.so", 1},
        {"Plugin.CLAP", 1},        {"win.dll", 1},
        {"mac.dylib", 1},          {"libfoo.so.1", 0},
        {".so", 0},                {"readme.txt", 0},
        {"deep/a/b/c.clap", 1},    {"link_to_deep/a/b/c.clap", 1},
        {"caf\xe9.clap", 1},        {"b\xffnd.lv2", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(has(c.path), c.count) << c.path;
    // The link loop ends once the path has 20 components.
    file("loop/again/again/again/found.clap");
    // The new file's path runs through the link, so it lands directly in loop and can be met again
    // at each turn.
    std::vector<std::string> looped;
    plix::sandbox::scan_plugin_candidates(root / "loop", looped);
    EXPECT_FALSE(looped.empty());
    for (const auto& g : looped) {
        const fs::path p(g);
        // The root directory counts as a component too.
        EXPECT_LT(std::distance(p.begin(), p.end()), 21) << g;
    }

    std::vector<std::string> none;
    // A missing folder gives an empty list and no exception.
    plix::sandbox::scan_plugin_candidates(root / "missing", none);
    EXPECT_TRUE(none.empty());
    fs::remove_all(root);
}
