// Every packaged plug-in of two large collections, as a musician would meet them: each one whose
// required features are supported instantiates, runs 100 buffers and is dropped without an error
// under the sanitizers; the refused ones are listed by feature.
#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_run.hpp"
#include "plugin_hosting/lv2_world.hpp"

#include <gtest/gtest.h>

#include <map>

#include <dlfcn.h>

using namespace plix;
using namespace plix::plugin_hosting;

namespace {

void sweep(const std::string& uri_prefix) {
    // The drawing libraries the plug-ins bring (pixman under cairo) keep tables for the process's
    // life. Dropping the last plug-in unloads them too, and the leak checker then counts those
    // tables as this program's leaks; holding pixman loaded keeps them where they belong.
    static void* const pixman = ::dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)pixman;
    std::vector<std::pair<std::string, Lv2PluginInfo>> found;
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2", "/usr/lib/lv2"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
            if (!std::filesystem::exists(entry.path() / "manifest.ttl")) continue;
            // Only bundles of this collection: its manifest names its URIs.
            const auto manifest = lv2_test::run("cat '" + (entry.path() / "manifest.ttl").string() + "'");
            if (manifest.find(uri_prefix) == std::string::npos) continue;
            auto listed = lv2::list_bundle(entry.path().string());
            ASSERT_TRUE(listed.ok()) << listed.error();
            for (auto& p : listed.value())
                if (p.uri.rfind(uri_prefix, 0) == 0) found.emplace_back(entry.path().string(), std::move(p));
        }
    }
    if (found.empty()) GTEST_SKIP() << "no LV2 plug-ins under " << uri_prefix << " are installed (package missing)";
    std::map<std::string, std::vector<std::string>> refused;
    size_t ran = 0;
    const core::BlockEvent notes[] = {{60, 100, 0, 0, 0}, {64, 90, 40, 0, 0}};
    for (const auto& [bundle, info] : found) {
        if (!info.unsupported_features.empty()) {
            for (const auto& f : info.unsupported_features) refused[f].push_back(info.uri);
            auto r = lv2::instantiate(bundle + "::" + info.uri, 48000.0);
            EXPECT_FALSE(r.ok()) << info.uri;
            continue;
        }
        auto r = lv2::instantiate(bundle + "::" + info.uri, 48000.0);
        ASSERT_TRUE(r.ok()) << info.uri << ": " << r.error();
        std::vector<float> buffer(2 * 256);
        for (int b = 0; b < 100; ++b) {
            for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.25f * std::sin(0.01f * float(i + b * 512));
            lv2::RunInput in;
            if (b == 0) in.notes = notes;
            lv2::run(*r.value(), buffer, in, lv2::read_position(48000.0));
        }
        ++ran;
    }
    std::string list;
    for (const auto& [feature, uris] : refused) list += "\n  " + feature + ": " + std::to_string(uris.size());
    std::printf("%zu plug-ins ran, refused by feature:%s\n", ran, list.empty() ? " none" : list.c_str());
    EXPECT_GT(ran, 0u);
}

}  // namespace

TEST(Lv2World, EveryLspPluginRunsOrIsRefusedByFeature) { sweep("http://lsp-plug.in/plugins/lv2/"); }

TEST(Lv2World, EveryX42PluginRunsOrIsRefusedByFeature) { sweep("http://gareus.org/oss/lv2/"); }
