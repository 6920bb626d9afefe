// Loading VST3 instances of the test bundle: module search, class choice, controller set-up,
// buses, parameter prefetch, instance numbers and the teardown order.
#include "base/log.hpp"
#include "plugin_hosting/vst3_instance.hpp"
#include "vst3_fixture.hpp"

#include <algorithm>
#include <filesystem>

using namespace plix::vst3;
using namespace plix;
namespace fs = std::filesystem;

namespace {

// The test module's record outlives a single load, so it is cleared on both sides of each test;
// otherwise failure switches and call counts would leak into the next one.
struct Vst3Load : ::testing::Test {
    void SetUp() override { vst3_test::reset_record(); }
    void TearDown() override { vst3_test::reset_record(); }

    // A scratch folder in which the bundle's module appears under other layouts (as links).
    fs::path scratch() {
        // Made on first use, so tests that need no folder create none. The process id and test
        // name keep parallel runs apart, and anything left under the same name is removed first.
        if (dir_.empty()) {
            dir_ = fs::temp_directory_path() / ("plix_vst3_load_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        return dir_;
    }
    void link(const fs::path& at) {
        // create_symlink does not make missing parent folders, so they have to exist before the
        // link.
        fs::create_directories(at.parent_path());
        fs::create_symlink(vst3_test::module, at);
    }
    ~Vst3Load() override {
        // remove_all deletes the links themselves and does not follow them, so the real module
        // stays in place.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

// Gives the position of the first matching call in the record, or -1 if it was not made. Comparing
// two positions shows order only once the earlier one is known not to be -1.
int index_of(const plix_vst3_record& r, int call) {
    for (int i = 0; i < r.call_n; ++i)
        if (r.calls[i] == call) return i;
    return -1;
}

}  // namespace

TEST_F(Vst3Load, TheModuleIsFoundInTheBundleLayoutsInCandidateOrder) {
    const auto root = scratch();
    link(root / "A.vst3/Contents/aarch64-linux/A.so");
    link(root / "B.vst3/Contents/x86_64-linux/B.so");
    link(root / "B.vst3/B.so");
    link(root / "My.Synth.vst3/Contents/i386-linux/My.Synth.so");
    fs::create_directories(root / "Empty.vst3");
    link(root / "File.vst3");
    // B has two candidates and the one under Contents wins over the one at the bundle's root.
    // My.Synth shows that only the last extension is cut from the name. Where no candidate exists,
    // as in the empty folder or the plain file, the path comes back unchanged.
    const std::pair<fs::path, fs::path> cases[] = {
        {root / "A.vst3", root / "A.vst3/Contents/aarch64-linux/A.so"},
        {root / "B.vst3", root / "B.vst3/Contents/x86_64-linux/B.so"},
        {root / "My.Synth.vst3", root / "My.Synth.vst3/Contents/i386-linux/My.Synth.so"},
        {root / "Empty.vst3", root / "Empty.vst3"},
        {root / "File.vst3", root / "File.vst3"},
    };
    for (const auto& [path, module] : cases) EXPECT_EQ(module_file(path.string()), module.string()) << path;
    EXPECT_EQ(module_file((root / "A.vst3").string() + "/"), (root / "A.vst3").string() + "/")
        << "a trailing separator is not a bundle";

    // Each link leads to the same test module, so this load shows that the path found by the
    // search can really be opened.
    auto loaded = load_instance((root / "A.vst3").string(), 48000.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->name, "PlixTest Synth");
    tear_down(loaded.value());
    auto file = load_instance((root / "File.vst3").string(), 48000.0);
    ASSERT_TRUE(file.ok()) << "a regular file named .vst3 is opened directly: " << file.error();
    tear_down(file.value());

    // Both paths fail to open, and the error must still contain the name the user would recognise.
    for (const auto& bad : {root / "Empty.vst3", root / "missing.vst3"}) {
        auto r = load_instance(bad.string(), 48000.0);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find(bad.filename().string()), std::string::npos) << "the loader's own message: " << r.error();
    }
}

TEST_F(Vst3Load, TheClassSelectorMatchesThirtyTwoDigitsInEitherCase) {
    struct Case {
        std::string selector;
        const char* loads;  // null: refused
    };
    // Upper and lower case choose the same class. One digit too few (31) or too many (33) is
    // refused rather than padded or cut, and the last entry has a usable form but matches no audio
    // class.
    const Case cases[] = {
        {"0123456789ABCDEF0123456789ABCDEF", "PlixTest Split Synth"},
        {"0123456789abcdef0123456789abcdef", "PlixTest Split Synth"},
        {"0123456789abcdef0123456789abcde", nullptr},
        {"0123456789abcdef0123456789abcdef0", nullptr},
        {vst3_test::cid_of("PlxTSplCtrl\0\0\0\0\0"), nullptr},  // not a class of the bundle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // The selector follows the bundle path after a double colon. When it matches nothing, the
        // load fails with the selector quoted as given and does not fall back to the first class.
        auto r = load_instance(vst3_test::bundle + "::" + c.selector, 48000.0);
        if (c.loads) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->name, c.loads);
            tear_down(r.value());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "No VST3 Audio class with CID " + c.selector + " found in factory");
        }
    }
}

TEST_F(Vst3Load, TheFirstAudioClassIsTakenAndAFailingClassInfoIsSkipped) {
    auto first = load_instance(vst3_test::bundle, 48000.0);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->name, "PlixTest Synth") << "the controller class before it is passed over";
    tear_down(first.value());

    // This makes the entry that the log would call Class 1 fail, so the switch counts from one and
    // the log from zero. It has to be set before the load that reads it.
    vst3_test::record().class_info_fails_at = 2;  // the synth's entry cannot be read
    log::Capture capture;
    auto next = load_instance(vst3_test::bundle, 48000.0);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->name, "PlixTest Split Synth");
    EXPECT_FALSE(capture.contains("Class 1:"));
    // Skipping an entry does not renumber the others: the split synth is still Class 2.
    EXPECT_TRUE(capture.contains("Class 2: 'PlixTest Split Synth' category='Audio Module Class'"));
    tear_down(next.value());
}

TEST_F(Vst3Load, AFalseModuleEntryIsLoggedAndTheLoadGoesOn) {
    vst3_test::record().module_entry_fails = 1;
    // The capture is opened before the load because the message is logged during it.
    log::Capture capture;
    auto r = load_instance(vst3_test::synth(), 48000.0);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto lines = capture.lines();
    // Exactly one line at error level is expected, even though the load itself succeeds.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) {
                                return l.level == log::Level::error && l.message.find("ModuleEntry returned false") != std::string::npos;
                            }),
              1);
    tear_down(r.value());
}

TEST_F(Vst3Load, SingleAndSplitPluginsAreJoinedAsTheirDesignAsks) {
    {
        log::Capture capture;
        auto r = load_instance(vst3_test::synth(), 44100.0);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->single_component);
        EXPECT_FALSE(capture.contains("Syncing component state to controller..."));
        // Connecting goes in both directions, which makes two calls even when component and
        // controller are the same object. No state is copied across, as that object already has
        // it, hence the -1 below.
        EXPECT_EQ(vst3_test::record().connect_calls, 2) << "connected to itself both ways";
        EXPECT_EQ(index_of(vst3_test::record(), PV_SET_COMPONENT_STATE), -1);
        EXPECT_EQ(vst3_test::record().host_name_ok, 1);
        EXPECT_EQ(vst3_test::record().max_samples_per_block, 8192);
        EXPECT_EQ(vst3_test::record().sample_rate, 44100.0);
        EXPECT_TRUE(r->processing_active);
        EXPECT_TRUE(r->gui_registered);
        EXPECT_EQ(r->param_values.size(), 4u);
        tear_down(r.value());
    }
    // Counts and call positions add up over loads, so the record is cleared before the split
    // plug-in is examined.
    vst3_test::reset_record();
    {
        log::Capture capture;
        auto r = load_instance(vst3_test::split(), 48000.0);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r->single_component);
        ASSERT_TRUE(r->controller);
        EXPECT_TRUE(capture.contains("Syncing component state to controller..."));
        const auto& rec = vst3_test::record();
        EXPECT_EQ(rec.component_state_n, 48) << "the controller got the component's whole state";
        // Compares exactly four bytes, since the recorded state is raw data and need not end in a
        // zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.component_state_seen), 4), "PXT3");
        EXPECT_STREQ(rec.notified_id, "plix.hello") << "a host message crossed the connection";
        EXPECT_EQ(rec.notified_value, 7);
        // The stored value is in the parameter's own units: 50 could not be a normalised value,
        // which lies between 0 and 1. at() also throws if the id was not fetched.
        EXPECT_EQ(r->param_values.at(5), 50.0f) << "plain value of the controller's parameter";
        tear_down(r.value());
    }
}

TEST_F(Vst3Load, AControllerThatCannotBeMadeLeavesAnInstanceWithoutEditor) {
    // Only the split plug-in needs a separate controller, so it is the one loaded here. The load
    // still succeeds, but all that depends on a controller stays empty: no parameter values, no
    // editor sender and no registration. tear_down has to cope with the null controller too.
    vst3_test::record().controller_create_fails = 1;
    log::Capture capture;
    auto r = load_instance(vst3_test::split(), 48000.0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->controller);
    EXPECT_TRUE(r->param_values.empty());
    EXPECT_FALSE(r->gui_sender.has_value());
    EXPECT_FALSE(r->gui_registered);
    EXPECT_TRUE(capture.contains("WARNING: Could not create separate controller"));
    EXPECT_FALSE(capture.contains("Pre-fetched"));
    tear_down(r.value());
}

TEST_F(Vst3Load, OutputBusesBeyondTheFirstBecomeAuxPairsAndDuplicateIdsCountOnce) {
    auto multi = load_instance(vst3_test::multi(), 48000.0);
    ASSERT_TRUE(multi.ok()) << multi.error();
    EXPECT_EQ(multi->audio_outputs, 3);
    // Three output buses are one main bus and 3 - 1 = 2 aux pairs. Each aux buffer checked holds
    // 8192 samples, the same as the largest block announced to the plug-in at set-up.
    EXPECT_EQ(multi->aux_outputs.size(), 2u);
    EXPECT_EQ(multi->aux_outputs[1].left.size(), 8192u);
    EXPECT_EQ(vst3_test::record().arrangement_outputs, 3);
    tear_down(multi.value());

    vst3_test::reset_record();
    vst3_test::record().duplicate_param_ids = 1;  // the synth's index 3 reports id 0 again
    log::Capture capture;
    auto dup = load_instance(vst3_test::synth(), 48000.0);
    ASSERT_TRUE(dup.ok()) << dup.error();
    // Four parameters are reported but two share id 0, so the map ends with three entries. The
    // logged number is that of the distinct ids, not of the parameters reported.
    EXPECT_EQ(dup->param_values.size(), 3u);
    EXPECT_EQ(dup->param_values.count(0), 1u);
    EXPECT_TRUE(capture.contains("Pre-fetched 3 param values"));
    tear_down(dup.value());
}

TEST_F(Vst3Load, AnEmptyPathIsRefusedRatherThanOpeningTheProgramItself) {
    // The second location has a selector but nothing before the double colon, so the check for an
    // empty path must look at what remains after the selector is split off.
    for (const char* location : {"", "::0123456789abcdef0123456789abcdef"}) {
        auto r = load_instance(location, 48000.0);
        ASSERT_FALSE(r.ok()) << location;
        EXPECT_EQ(r.error(), "no plug-in path given");
    }
}

TEST_F(Vst3Load, EveryAttemptTakesAnInstanceNumber) {
    // Asking for the number uses one up. The failed load then takes before + 1 and the good one
    // before + 2, so keys are unique but may have gaps.
    const uint64_t before = next_instance_number();
    EXPECT_FALSE(load_instance("/nonexistent/x.vst3", 48000.0).ok());
    auto r = load_instance(vst3_test::synth(), 48000.0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->host_key, before + 2);
    tear_down(r.value());
}

TEST_F(Vst3Load, TeardownTerminatesReleasesEverythingThenCallsModuleExitLast) {
    for (const std::string& which : {vst3_test::split(), vst3_test::synth()}) {
        SCOPED_TRACE(which);
        // The positions compared below must come from this plug-in's load and teardown alone.
        vst3_test::reset_record();
        auto r = load_instance(which, 48000.0);
        ASSERT_TRUE(r.ok()) << r.error();
        // Read before tear_down, which takes the instance apart.
        const bool split = !r->single_component;
        tear_down(r.value());
        const auto& rec = vst3_test::record();
        // Stops here if nothing was recorded, because the next line would otherwise index at -1.
        ASSERT_GT(rec.call_n, 0);
        EXPECT_EQ(rec.calls[rec.call_n - 1], PV_MODULE_EXIT);
        EXPECT_EQ(rec.live_objects, 0) << "every plug-in object was released before the exit";
        EXPECT_EQ(rec.calls_after_exit, 0);
        const int off = index_of(rec, PV_SET_PROCESSING_OFF), inactive = index_of(rec, PV_SET_ACTIVE_OFF);
        const int term = index_of(rec, PV_TERMINATE_COMPONENT), freed = index_of(rec, PV_FREE_COMPONENT);
        // Processing stops before deactivation, then the component is terminated and only then
        // freed. Only the first position needs the check against -1, since each later one must be
        // greater than the one before it.
        EXPECT_TRUE(off >= 0 && off < inactive && inactive < term && term < freed);
        EXPECT_EQ(index_of(rec, PV_TERMINATE_CONTROLLER) >= 0, split) << "a single component is terminated once";
        // With two objects the controller is terminated before the component.
        if (split) {
            EXPECT_LT(index_of(rec, PV_TERMINATE_CONTROLLER), term);
        }
    }
}
