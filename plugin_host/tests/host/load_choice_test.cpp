// Which loader a LoadPlugin reference reaches, decided by its file part alone.
#include "main/hosted_plugin.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace plix;
using namespace plix::plugin_host;

namespace {

// Stands in for the real loaders: whichever override load_plugin reaches writes down its format
// and the reference it was handed, so a test can read the choice afterwards without a plug-in
// being opened.
struct Recording final : FormatLoaders {
    std::string chosen, reference;
    // Failing on purpose means no HostedPlugin has to be made. Both fields are overwritten on each
    // call, so they show the last loader reached, and chosen stays empty if none was.
    Result<std::unique_ptr<HostedPlugin>> note(const char* format, const std::string& r) {
        chosen = format;
        reference = r;
        return fail("recorded");
    }
    Result<std::unique_ptr<HostedPlugin>> load_clap(const std::string& r, double) override { return note("CLAP", r); }
    Result<std::unique_ptr<HostedPlugin>> load_vst3(const std::string& r, double) override { return note("VST3", r); }
    Result<std::unique_ptr<HostedPlugin>> load_lv2(const std::string& r, double) override { return note("LV2", r); }
};

}  // namespace

TEST(PluginHostLoad, TheReferencesFilePartChoosesTheLoader) {
    // The extension counts in either case, on a folder inside the path as well as at its end, and
    // before a trailing slash. Text after "::" does not count: "/p/synth.clap::com.example.vst3/x"
    // has the file part "/p/synth.clap" and goes to CLAP.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Synth.VST3", "VST3"},
        {"/p/Synth.vst3::0123456789abcdef0123456789abcdef", "VST3"},
        {"/p/Synth.vst3/Contents/x86_64-linux/Synth.so", "VST3"},
        {"/p/mda.lv2/", "LV2"},
        {"/p/Amp.LV2::urn:plix:amp", "LV2"},
        {"/p/plain.so", "CLAP"},
        {"/p/synth.clap::com.example.vst3/x", "CLAP"},  // the id is no part of the file
        {"/p/synth.clap::x.lv2", "CLAP"},
    };
    for (const auto& [reference, format] : cases) {
        // A fresh recorder for each case, so that an earlier case's choice cannot satisfy this
        // one.
        Recording loaders;
        EXPECT_FALSE(load_plugin(loaders, reference, 48000.0).ok());
        EXPECT_EQ(loaders.chosen, format) << reference;
        EXPECT_EQ(loaders.reference, reference) << "the whole reference, selector included";
    }
}

TEST(PluginHostLoad, ABareLibraryWithOnlyTheVst3FactoryIsLoadedAsVst3) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("plix_load_choice_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The link gives the module a path without ".vst3" in it. Through its bundle folder the name
    // alone would decide, as in the test above; here the choice has to come from the library
    // itself.
    fs::create_symlink(fs::path(PLIX_TEST_VST3_BUNDLE) / "Contents" / "x86_64-linux" / "PlixTest.so", dir / "Module.so");
    fs::create_symlink(PLIX_TEST_CLAP_PATH, dir / "Clap.so");
    // Missing.so is never created: a file that cannot be examined falls to CLAP.
    const std::pair<fs::path, const char*> cases[] = {{dir / "Module.so", "VST3"}, {dir / "Clap.so", "CLAP"},
                                                      {dir / "Missing.so", "CLAP"}};
    for (const auto& [file, format] : cases) {
        Recording loaders;
        (void)load_plugin(loaders, file.string() + "::x", 48000.0);
        EXPECT_EQ(loaders.chosen, format) << file;
    }
    // Removes the links, not the libraries they point to.
    fs::remove_all(dir);
}

// The host's own CLAP loader tells its steps on standard error, never on standard output, which
// carries the protocol; a plug-in that refuses activation stays loaded with a warning.
#include "../../../engine/tests/test_plugins/plix_test_record.h"

#include <dlfcn.h>

#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_host.hpp"

namespace {

plix_test_record& test_record() {
    // Opening a path that is already loaded yields the same library, so a flag set here is seen by
    // the plug-in the loader opens from that path. RTLD_NODELETE keeps the library's data in place
    // after the loader closes it, so the record keeps its values between cases.
    void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
    EXPECT_NE(lib, nullptr) << dlerror();
    auto get = reinterpret_cast<plix_test_record* (*)()>(dlsym(lib, "plix_test_record_get"));
    return *get();
}

TEST(ClapLoad, TheHostsLoaderTellsItsStepsOnStandardError) {
    const struct {
        const char* what;
        bool refuses;
        std::string lines;
    } cases[] = {
        {"activates", false, "[CLAP] Loading: Test Synth\n[CLAP] Loaded successfully.\n"},
        {"refuses activation", true,
         "[CLAP] Loading: Test Synth\n[CLAP] Loaded successfully.\n[CLAP] Warning: activate failed\n"
         "[CLAP] Warning: start_processing failed\n"},
    };
    for (const auto& c : cases) {
        // Set before the load, because activation happens inside load_clap.
        test_record().activate_fails = c.refuses ? 1 : 0;
        FormatLoaders loaders;
        testing::internal::CaptureStderr();
        auto loaded = loaders.load_clap(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", 48000.0);
        std::string err = testing::internal::GetCapturedStderr();
        // Reset before the assertion below, which leaves the test on failure and would otherwise
        // let the refusal reach later tests in this process.
        test_record().activate_fails = 0;
        ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.error();
        // Only the loader's own lines, in their order.
        std::string mine;
        // A last line without a newline ends at err.size(), which puts the next start past the end
        // and stops the loop. For "a\nb" the starts are 0 and 2, then 4 ends it.
        for (std::size_t at = 0, next; at < err.size(); at = next + 1) {
            next = err.find('\n', at);
            if (next == std::string::npos) next = err.size();
            const std::string line = err.substr(at, next - at);
            // rfind with position 0 can match only at the start, so this is a prefix test; lines
            // from other sources are dropped.
            if (line.rfind("[CLAP] Loading", 0) == 0 || line.rfind("[CLAP] Warning", 0) == 0 ||
                line.rfind("[CLAP] Loaded", 0) == 0)
                mine += line + "\n";
        }
        EXPECT_EQ(mine, c.lines) << c.what;
    }
}

// The host record a plug-in of the plug-in host gets: what it asks for is reported on standard
// error; a size request is answered yes and leaves the window alone, a show request is refused.
TEST(ClapHostCallbacks, ThePluginHostReportsWhatItsPluginAsksFor) {
    namespace ph = plugin_hosting;
    ph::use_plugin_host_callbacks(true);
    auto record = ph::make_host_record(ph::host_name_instrument);
    // Points into record, which has to outlive every call made through it.
    const clap::clap_host* host = &record->host;
    testing::internal::CaptureStderr();
    const auto* gui = static_cast<const clap::clap_host_gui*>(host->get_extension(host, "clap.gui"));
    const auto* params = host->get_extension(host, "clap.params");
    const auto* timers = static_cast<const clap::clap_host_timer_support*>(host->get_extension(host, "clap.timer-support"));
    // An extension the host does not offer: the answer is null, and the expected text below has no
    // line for it.
    const auto* none = host->get_extension(host, "clap.state");
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timers, nullptr);
    EXPECT_NE(params, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(gui->request_resize(host, 640, 480));
    EXPECT_FALSE(gui->request_show(host));
    clap::clap_id id = 0;
    // The host chooses the id, so the expected text is built from the value returned here.
    ASSERT_TRUE(timers->register_timer(host, 30, &id));
    EXPECT_TRUE(timers->unregister_timer(host, id));
    const std::string err = testing::internal::GetCapturedStderr();
    ph::use_plugin_host_callbacks(false);
    // Compared as a whole, so an extra line or a changed order fails too; the refused show request
    // leaves no line.
    EXPECT_EQ(err, "[Host] Providing CLAP_EXT_GUI\n[Host] Providing CLAP_EXT_PARAMS\n[Host] Providing CLAP_EXT_TIMER_SUPPORT\n"
                   "[Host] gui.request_resize 640x480\n[Timer] Registered timer ID: " + std::to_string(id) +
                       " with period: 30ms\n[Timer] Unregistered timer ID: " + std::to_string(id) + "\n");
}

}  // namespace
