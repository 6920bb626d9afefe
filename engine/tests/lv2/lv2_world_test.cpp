/*
 * Checks LV2 listing and instantiation against installed bundles and against a test bundle with
 * unusual ports. Listings are compared with the text the lv2info command prints, while instances
 * are compared with expected port roles, start values and exact error messages. The tests reach
 * one shared world through lock_world, so a bundle loaded by an earlier test may still be there,
 * and counts are compared with an earlier count instead of a fixed number. Tests that need a
 * packaged bundle skip when it is not installed.
 */
#include "plugin_hosting/lv2_world.hpp"

#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_run.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

using namespace plix::plugin_hosting;

namespace {

// Starts out empty and at zero, so if lv2info prints nothing the comparison fails on the name
// instead of passing unnoticed.
struct InfoFacts {
    std::string name, class_label;
    uint32_t audio_in = 0, audio_out = 0;
};

// What lv2info prints of one plug-in: its name, class label and audio ports by direction.
InfoFacts lv2info(const std::string& uri) {
    InfoFacts f;
    // The single quotes keep the shell from acting on characters such as '#' or '&' in the URI,
    // and error output is dropped so that only the report is parsed.
    std::istringstream in(lv2_test::run("lv2info '" + uri + "' 2>/dev/null"));
    std::string line;
    std::vector<std::string> types;
    // A port's types are spread over several lines, so they are collected first and judged
    // together once the port's text has ended. An audio port without the input type counts as an
    // output; control and event ports add nothing.
    auto flush = [&] {
        const bool audio = std::find(types.begin(), types.end(), LV2_CORE__AudioPort) != types.end();
        const bool input = std::find(types.begin(), types.end(), LV2_CORE__InputPort) != types.end();
        if (audio) ++(input ? f.audio_in : f.audio_out);
        types.clear();
    };
    bool in_type = false;
    while (std::getline(in, line)) {
        // Answers the text after `key` with leading blanks removed, or nothing when the current
        // line lacks the key.
        auto value = [&](const char* key) -> std::optional<std::string> {
            const auto at = line.find(key);
            if (at == std::string::npos) return std::nullopt;
            auto v = line.substr(at + std::strlen(key));
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        };
        // The prefix must match at the very start of the line, with exactly one tab. A port's own
        // more deeply indented "Name:" line therefore cannot overwrite the plug-in's name.
        if (line.rfind("\tName:", 0) == 0) f.name = *value("Name:");
        else if (line.rfind("\tClass:", 0) == 0) f.class_label = *value("Class:");
        else if (line.rfind("\tPort ", 0) == 0) {
            // Closes the previous port. At the first port the type list is still empty, so nothing
            // is counted.
            flush();
            in_type = false;
        } else if (auto t = value("Type:")) {
            types.push_back(*t);
            // Further types of the same port follow on lines of their own without a label. The
            // flag lets those lines be taken as types only directly after a "Type:" line; the
            // colon test rejects lines where a label comes before the URI.
            in_type = true;
        } else if (in_type && line.find("http") != std::string::npos && line.find(':') > line.find("http")) {
            auto v = line;
            v.erase(0, v.find_first_not_of(" \t"));
            types.push_back(v);
        } else {
            in_type = false;
        }
    }
    // No further "Port" line follows the last port, so it has to be counted here.
    flush();
    return f;
}

// Looks the label up in the shared world, as lv2info prints labels while a listing holds class
// URIs. The lock is held until the label has been copied into the returned string. The node serves
// only as the search key and is freed at once; the class found belongs to the world and is not
// freed. An unknown class gives an empty string.
std::string class_label(const std::string& class_uri) {
    auto locked = lv2::lock_world();
    LilvNode* node = lilv_new_uri(locked.world.world, class_uri.c_str());
    const LilvPluginClass* cls = lilv_plugin_classes_get_by_uri(lilv_world_get_plugin_classes(locked.world.world), node);
    lilv_node_free(node);
    return cls ? lilv_node_as_string(lilv_plugin_class_get_label(cls)) : std::string();
}

}  // namespace

TEST(Lv2World, ListingAgreesWithLv2info) {
    struct Bundle {
        const char* name;
        size_t sample;  // how many of its plug-ins to compare with lv2info (0: all)
    } bundles[] = {{"mda.lv2", 0}, {"amp-swh.lv2", 0}, {"latency-swh.lv2", 0}, {"lsp-plugins.lv2", 6}};
    for (const auto& b : bundles) {
        const std::string dir = lv2_test::packaged(b.name);
        // Skipping leaves the whole test, so bundles later in the table are not compared either.
        if (dir.empty()) GTEST_SKIP() << "LV2 bundle " << b.name << " is not installed (package missing)";
        auto listed = lv2::list_bundle(dir);
        ASSERT_TRUE(listed.ok()) << listed.error();
        ASSERT_FALSE(listed.value().empty()) << b.name;
        // Spreads the sample over the whole listing. With 100 plug-ins and a sample of 6 the step
        // is 16, which visits 0, 16, up to 96: seven plug-ins, so the sample is approximate. With
        // 4 plug-ins the division gives 0, and the lower bound of 1 keeps the loop moving.
        const size_t step = b.sample ? std::max<size_t>(1, listed.value().size() / b.sample) : 1;
        for (size_t i = 0; i < listed.value().size(); i += step) {
            const auto& p = listed.value()[i];
            const auto facts = lv2info(p.uri);
            EXPECT_EQ(p.name, facts.name) << p.uri;
            EXPECT_EQ(class_label(p.class_uri), facts.class_label) << p.uri;
            EXPECT_EQ(p.audio_inputs, facts.audio_in) << p.uri;
            EXPECT_EQ(p.audio_outputs, facts.audio_out) << p.uri;
            // Both sides are made canonical so that symbolic links or a trailing slash do not
            // count as a difference.
            EXPECT_EQ(std::filesystem::canonical(p.bundle_path), std::filesystem::canonical(dir)) << p.uri;
        }
    }
}

TEST(Lv2World, ABundleIsLoadedOncePerCanonicalPath) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    ASSERT_TRUE(lv2::list_bundle(amp).ok());
    // Taken after the first listing, so the bundle is already included. The lock is a temporary
    // that ends with this statement and is not held during the next listing.
    const size_t before = lv2::lock_world().world.loaded.size();
    ASSERT_TRUE(lv2::list_bundle(amp + "/../eg-amp.lv2//").ok());
    EXPECT_EQ(lv2::lock_world().world.loaded.size(), before);
    auto missing = lv2::instantiate("/nonexistent/x.lv2", 48000.0);
    ASSERT_FALSE(missing.ok());
    // Only the start of the message is fixed; the reason after the colon is left open.
    EXPECT_EQ(missing.error().rfind("LV2 bundle path '/nonexistent/x.lv2': ", 0), 0u) << missing.error();
}

TEST(Lv2World, PackagedPluginsInstantiateByBundleAndByUri) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    LV2_BUNDLE_OR_SKIP(mda, "mda.lv2");
    // A path names either a bundle or, after "::", one plug-in in it. An empty `uri` skips the
    // comparison in the loop; that choice is checked below against the listing.
    struct Case {
        std::string path, uri;
    } cases[] = {
        {amp, "http://lv2plug.in/plugins/eg-amp"},
        {mda, ""},  // the bundle's first plug-in
        {mda + "::http://drobilla.net/plugins/mda/EPiano", "http://drobilla.net/plugins/mda/EPiano"},
    };
    for (const auto& c : cases) {
        auto inst = lv2::instantiate(c.path, 48000.0);
        ASSERT_TRUE(inst.ok()) << c.path << ": " << inst.error();
        if (!c.uri.empty()) {
            EXPECT_EQ(inst.value()->plugin_uri, c.uri);
        }
        EXPECT_TRUE(inst.value()->activated);
    }
    auto first = lv2::list_bundle(mda);
    ASSERT_TRUE(first.ok());
    // The default choice must be the listing's first entry, so both have to keep the same order.
    EXPECT_EQ(lv2::instantiate(mda, 48000.0).value()->plugin_uri, first.value().front().uri);

    auto ep = lv2::instantiate(mda + "::http://drobilla.net/plugins/mda/EPiano", 44100.0);
    ASSERT_TRUE(ep.ok());
    EXPECT_EQ(ep.value()->plugin_name, "MDA ePiano");
    EXPECT_TRUE(ep.value()->event_input_port.has_value());
    EXPECT_EQ(ep.value()->audio_outputs.size(), 2u);

    // The URI contains single colons, so only the double colon may separate it from the path. The
    // message names the URI alone.
    auto unknown = lv2::instantiate(mda + "::urn:not:a:plugin", 48000.0);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "LV2 plugin 'urn:not:a:plugin' not found in world");
}

TEST(Lv2World, UnsupportedRequiredFeaturesAreNamed) {
    LV2_BUNDLE_OR_SKIP(sampler, "eg-sampler.lv2");
    auto listed = lv2::list_bundle(sampler);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0].unsupported_features,
              std::vector<std::string>{"http://lv2plug.in/ns/ext/state#loadDefaultState"});
    // With no plug-in usable, the bundle's first is chosen and refused by name.
    auto inst = lv2::instantiate(sampler, 48000.0);
    ASSERT_FALSE(inst.ok());
    EXPECT_EQ(inst.error(), "LV2 plugin 'http://lv2plug.in/plugins/eg-sampler' requires unsupported features: "
                            "http://lv2plug.in/ns/ext/state#loadDefaultState");
}

TEST(Lv2World, LatencyPortIsFound) {
    LV2_BUNDLE_OR_SKIP(latency, "latency-swh.lv2");
    auto inst = lv2::instantiate(latency, 48000.0);
    ASSERT_TRUE(inst.ok()) << inst.error();
    ASSERT_TRUE(inst.value()->latency_port.has_value());
    // The latency port is an index into `ports`, not a position among the control outputs.
    EXPECT_TRUE(inst.value()->ports[*inst.value()->latency_port].reports_latency);
}

TEST(Lv2World, TestBundleClassifiesItsPortsAndStartsItsControls) {
    auto r = lv2::instantiate(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& inst = *r.value();
    EXPECT_EQ(inst.audio_inputs, std::vector<uint32_t>{PLIX_LV2_IN});
    EXPECT_EQ(inst.audio_outputs, std::vector<uint32_t>{PLIX_LV2_OUT});
    // The latency port is an ordinary control output as well, so it appears here and again in
    // `latency_port`.
    EXPECT_EQ(inst.control_outputs, (std::vector<uint32_t>{PLIX_LV2_LATENCY, PLIX_LV2_LEVEL}));
    EXPECT_EQ(inst.event_input_port, std::optional<uint32_t>(PLIX_LV2_EVENTS));
    EXPECT_EQ(inst.latency_port, std::optional<uint32_t>(PLIX_LV2_LATENCY));
    EXPECT_TRUE(inst.worker != nullptr);
    EXPECT_TRUE(inst.state_interface != nullptr);
    ASSERT_TRUE(inst.ui.has_value());
    EXPECT_EQ(inst.ui->ui_uri, PLIX_LV2_UI_URI);
    struct Case {
        uint32_t port;
        float value;
    } cases[] = {
        {PLIX_LV2_GAIN, 1.0f},
        {PLIX_LV2_TOGGLE, 1.0f},      // toggled [0, 127], default 64: range forced to [0, 1]
        {PLIX_LV2_RATE, 12000.0f},    // sampleRate [0, 0.5], default 0.25 at 48 kHz
        {PLIX_LV2_FIXED, 4.0f},       // min = max = 3: range [3, 4], default 5 clamped
        {PLIX_LV2_NODEFAULT, 2.0f},   // no default: its minimum
    };
    // Start values are looked up by port index, not by a count of control ports.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(inst.control_values[c.port], c.value) << "port " << c.port;
}

// NaN stands for a value the plug-in did not declare. In the second row the default 20 is held to
// the maximum 10; in the fourth the maximum lies below the minimum and the minimum wins; in the
// last 0.5 is scaled by the rate, 0.5 * 44100 = 22050.
TEST(Lv2World, ControlValueRulesForUndeclaredRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float min, max, def;
        bool toggled, sample_rate;
        float expected;
    } cases[] = {
        {nan, nan, nan, false, false, 0.0f},
        {nan, 10.0f, 20.0f, false, false, 10.0f},
        {-5.0f, nan, 3.0f, false, false, 1.0f},  // no maximum: 1
        {2.0f, 1.0f, 0.0f, false, false, 2.0f},
        {0.0f, 1.0f, 0.5f, false, true, 22050.0f},
    };
    for (const auto& c : cases) {
        Lv2PortInfo p;
        p.min = c.min;
        p.max = c.max;
        p.default_value = c.def;
        p.toggled = c.toggled;
        p.sample_rate = c.sample_rate;
        EXPECT_FLOAT_EQ(lv2::initial_control_value(p, 44100.0), c.expected) << c.min << " " << c.max << " " << c.def;
    }
}

TEST(Lv2World, APortOfNoKnownClassIsLeftUnconnectedOnlyWhenOptional) {
    auto optional = lv2::instantiate(lv2_test::test_bundle + "::urn:plix:test:lv2:optional", 48000.0);
    ASSERT_TRUE(optional.ok()) << optional.error();
    EXPECT_EQ(optional.value()->ports[0].kind, Lv2PortKind::Unconnected);
    // Opening a library that is already loaded gives the same copy, so the function below reports
    // what this very instance was connected to.
    void* lib = dlopen((lv2_test::test_bundle + "/plix_test_lv2.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    auto odd = reinterpret_cast<void* (*)()>(dlsym(lib, "plix_test_lv2_odd_connection"));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd(), nullptr) << "connected to nothing";
    // It declares a worker interface but gives none: the worker stays idle and refuses once full.
    ASSERT_TRUE(optional.value()->worker != nullptr);
    auto* schedule = optional.value()->worker->schedule_feature();
    std::vector<uint8_t> job(8192, 7);
    // Eight bare jobs would fill 65536 bytes exactly, so the framing around each leaves room for
    // seven. The limit of 100 ends the loop should the queue never refuse.
    int accepted = 0;
    while (schedule->schedule_work(schedule->handle, 8192, job.data()) == LV2_WORKER_SUCCESS && accepted < 100) ++accepted;
    EXPECT_EQ(accepted, 7);  // 65536 bytes hold seven framed 8192-byte jobs
    // Starts silent, so the 0.5 found afterwards must have been written by the run.
    std::vector<float> buffer(2 * 16, 0.0f);
    lv2::run(*optional.value(), buffer, {}, lv2::read_position(48000.0));
    EXPECT_EQ(buffer[0], 0.5f);

    // The same kind of port without the optional mark refuses the whole plug-in, and the message
    // gives the port's index and symbol.
    auto strange = lv2::instantiate(lv2_test::test_bundle + "::urn:plix:test:lv2:strange", 48000.0);
    ASSERT_FALSE(strange.ok());
    EXPECT_EQ(strange.error(), "LV2 port 0 ('weird') has an unsupported type and is not connectionOptional");
}
