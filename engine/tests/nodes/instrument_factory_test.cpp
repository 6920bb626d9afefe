/*
 * Checks how an instrument's address is turned into a node: which constructor a built-in URI, a
 * plug-in path or a bare shared object leads to, in the process or in the sandbox. Most factory
 * tests put labelled constructors in place of the real ones, so the text of the returned node
 * tells the route taken and the path handed over. The format probe is tried on small libraries
 * compiled on the spot and on damaged files, and must answer from the file's symbols alone. The
 * last tests cover constructors that throw, fail or hang, and the gain node is checked by itself.
 */
#include "nodes/elf_symbols.hpp"
#include "nodes/gain_node.hpp"
#include "nodes/instrument_factory.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

using namespace plix;
using namespace plix::nodes;
namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, removed with all its contents when the test leaves its scope,
// also on a skip or a failed assertion. The process id keeps parallel test processes apart, as an
// unseeded rand() gives the same numbers in each.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("plix-nodes-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Builds a shared object with the system compiler; the probe must never run it.
fs::path build_so(const fs::path& dir, const std::string& name, const std::string& source) {
    auto src = dir / (name + ".c");
    // The unnamed stream is closed at the end of this statement, so the source is fully written
    // before the compiler reads it.
    std::ofstream(src) << source;
    auto out = dir / name;
    std::string cmd = "cc -shared -fPIC -o '" + out.string() + "' '" + src.string() + "' 2>/dev/null";
    // An empty path stands for a failed build, such as a machine without cc; the callers skip
    // their test on it.
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
}

// A silent node whose display name carries a label, so that a test can tell which constructor made
// it.
class NamedNode final : public InstrumentNode {
public:
    explicit NamedNode(std::string label) : label_(std::move(label)) {}
    void process(const ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    std::span<const InstrumentParameter> parameters() const override { return {}; }
    std::string display_name() const override { return label_; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    std::string label_;
};

// Each constructor answers with its kind and the path it received, as in "clap:/x/a.clap". No
// plug-in is loaded, so most paths in these tests need not exist.
InstrumentConstructors recording_constructors() {
    InstrumentConstructors c;
    auto tag = [](std::string kind) {
        return [kind](const std::string& path, double) -> Result<InstrumentNodePtr> {
            return InstrumentNodePtr(std::make_unique<NamedNode>(kind + ":" + path));
        };
    };
    c.sandbox = tag("sandbox");
    c.lv2_in_process = tag("lv2");
    c.vst3_in_process = tag("vst3");
    c.clap_in_process = tag("clap");
    c.builtins["builtin://polysynth"] = [](float) { return std::make_unique<NamedNode>("polysynth"); };
    return c;
}

// Flattens a result into one string, so that a single comparison covers both the route taken and
// the error text.
std::string made(Result<InstrumentNodePtr> r) { return r.ok() ? r.value()->display_name() : "error:" + r.error(); }

}  // namespace

TEST(GainNode, ScalesTheBufferAndRefusesState) {
    std::vector<float> buf = {1.0f, -0.5f, 0.25f, 2.0f};
    GainNode pass(1.0f);
    // The node works in place: buf is both input and output, and a gain of 1 must leave each
    // sample exactly as it was.
    pass.process({buf, {}, {}, {}, {}, 48000.0f});
    EXPECT_EQ(buf, (std::vector<float>{1.0f, -0.5f, 0.25f, 2.0f}));
    GainNode g(0.0f);
    g.process({buf, {}, {}, {}, {}, 48000.0f});
    EXPECT_EQ(buf, std::vector<float>(4, 0.0f));
    EXPECT_EQ(g.save_state().error(), "Not supported");
    EXPECT_EQ(g.load_state({1, 2, 3}).error(), "Not supported");
    // The parameter id is ignored, so even 1234 sets the gain; get_param below still answers 0
    // while gain() gives 0.5.
    g.set_param(1234, 0.5f);
    EXPECT_EQ(g.gain(), 0.5f);
    EXPECT_EQ(g.get_param(0), 0.0f);
    EXPECT_EQ(g.name(), "Synth");
    EXPECT_EQ(g.display_name(), "Synth");
    // Channels 1 and 2 are the main pair, so aux index n is named for channels 2n+3 and 2n+4:
    // index 2 gives 7 and 8.
    EXPECT_EQ(g.aux_output_name(0), "Aux 1 (3-4)");
    EXPECT_EQ(g.aux_output_name(2), "Aux 3 (7-8)");
    std::vector<core::BlockEvent> produced;
    g.take_midi_output(produced);
    EXPECT_TRUE(produced.empty());
}

TEST(InstrumentFactory, BuiltinUris) {
    auto c = recording_constructors();
    // The host mode makes no difference to a built-in: the label comes back without "sandbox:" in
    // both. The address is matched with its case, so a capital P is unknown.
    for (auto mode : {PluginHostMode::InProcess, PluginHostMode::Sandbox}) {
        EXPECT_EQ(made(create_plugin_node("builtin://polysynth", mode, 48000.0, c)), "polysynth");
        EXPECT_EQ(made(create_plugin_node("builtin://Polysynth", mode, 48000.0, c)),
                  "error:Unknown builtin synth: builtin://Polysynth");
        EXPECT_EQ(made(create_plugin_node("builtin://nothing", mode, 48000.0, c)),
                  "error:Unknown builtin synth: builtin://nothing");
    }
    // Counts the real list of built-ins, not the one in c, so adding or removing an instrument
    // means changing this number.
    EXPECT_EQ(builtin_instruments().size(), 14u);
}

TEST(InstrumentFactory, PathClassification) {
    TempDir dir;
    fs::create_directories(dir.path / "Plain");
    // This folder lacks the .lv2 ending and is known by its manifest alone, while synth.lv2 below
    // has the ending and no manifest. Either one is enough.
    std::ofstream(dir.path / "Plain" / "manifest.ttl") << "@prefix lv2: <x> .";
    fs::create_directories(dir.path / "synth.lv2");
    // Never created on disk: a file deep inside a .vst3 bundle is recognised from the text of its
    // path.
    auto vst_so = dir.path / "Thing.vst3" / "Contents" / "x86_64-linux" / "Thing.so";

    struct Case {
        std::string path;
        bool lv2, vst3;
    };
    // The rows cover a trailing slash or backslash, an ending in capitals, and an identifier after
    // "::", none of which may hide the format.
    for (const auto& c : {Case{(dir.path / "synth.lv2/").string(), true, false},
                          Case{(dir.path / "Plain").string(), true, false},
                          Case{"/x/Amp.VST3", false, true},
                          Case{vst_so.string(), false, true},
                          Case{"/x/a.vst3\\", false, true},
                          Case{"/x/thing.clap::com.example.synth", false, false},
                          Case{"/x/thing.vst3::id", false, true}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_lv2_bundle(c.path), c.lv2);
        EXPECT_EQ(is_vst3_path(c.path), c.vst3);
    }
    // The cut is at the first "::", so everything behind it goes, further separators included.
    EXPECT_EQ(file_part("/a/b.clap::id::more"), "/a/b.clap");

    auto c = recording_constructors();
    auto lv2 = (dir.path / "synth.lv2/").string();
    // The sandbox takes the bundle whatever its format; only in the process does the format choose
    // the constructor.
    EXPECT_EQ(made(create_plugin_node(lv2, PluginHostMode::Sandbox, 48000.0, c)), "sandbox:" + lv2);
    EXPECT_EQ(made(create_plugin_node(lv2, PluginHostMode::InProcess, 48000.0, c)), "lv2:" + lv2);
    EXPECT_EQ(made(create_plugin_node(vst_so.string(), PluginHostMode::InProcess, 48000.0, c)), "vst3:" + vst_so.string());
    // The constructor gets the whole text, identifier suffix included.
    EXPECT_EQ(made(create_plugin_node("/x/thing.clap::com.example.synth", PluginHostMode::InProcess, 48000.0, c)),
              "clap:/x/thing.clap::com.example.synth");
}

TEST(InstrumentFactory, SharedObjectProbeReadsSymbolsWithoutRunningCode) {
    TempDir dir;
    // Each library writes a marker file from a constructor: loading it would leave the file behind.
    auto marker = (dir.path / "ran").string();
    auto ctor = "#include <stdio.h>\n__attribute__((constructor)) static void boom(void){FILE*f=fopen(\"" + marker +
                "\",\"w\"); if(f) fclose(f);}\n";
    // Exports both entry symbols, so the expected Clap below also fixes the order: clap_entry wins
    // over GetPluginFactory.
    auto clap = build_so(dir.path, "c.so", ctor + "const void* clap_entry = 0;\nvoid* GetPluginFactory(void){return 0;}\n");
    auto vst = build_so(dir.path, "v.so", ctor + "void* GetPluginFactory(void){return 0;}\n");
    auto none = build_so(dir.path, "n.so", ctor + "int other(void){return 1;}\n");
    if (clap.empty() || vst.empty() || none.empty()) GTEST_SKIP() << "no C compiler";
    std::ofstream(dir.path / "junk.so") << "not an ELF file at all";

    EXPECT_EQ(probe_so_format(clap.string()), SoFormat::Clap);
    EXPECT_EQ(probe_so_format(vst.string()), SoFormat::Vst3);
    EXPECT_EQ(probe_so_format(none.string()), SoFormat::Unknown);
    EXPECT_EQ(probe_so_format((dir.path / "junk.so").string()), SoFormat::Unknown);
    EXPECT_EQ(probe_so_format((dir.path / "missing.so").string()), SoFormat::Unknown);
    // Neither a FIFO nor a folder is opened: the first would block until written to.
    ASSERT_EQ(::mkfifo((dir.path / "fifo.so").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder.so");
    EXPECT_EQ(probe_so_format((dir.path / "fifo.so").string()), SoFormat::Unknown);
    EXPECT_EQ(probe_so_format((dir.path / "folder.so").string()), SoFormat::Unknown);
    // Checked after all the probes, since a single load of any of the three libraries would have
    // left the marker.
    EXPECT_FALSE(fs::exists(marker));

    auto c = recording_constructors();
    // Has to exist before the calls below, so that it catches the warning about the library
    // without a known symbol.
    log::Capture capture;
    EXPECT_EQ(made(create_plugin_node(vst.string(), PluginHostMode::InProcess, 48000.0, c)), "vst3:" + vst.string());
    EXPECT_EQ(made(create_plugin_node(clap.string(), PluginHostMode::InProcess, 48000.0, c)), "clap:" + clap.string());
    // With no format found the load still goes on, as CLAP, and in this mode ends at the sandbox
    // constructor.
    EXPECT_EQ(made(create_plugin_node(none.string(), PluginHostMode::Sandbox, 48000.0, c)), "sandbox:" + none.string());
    EXPECT_TRUE(capture.contains("[plugin] Could not detect format of .so, trying CLAP: " + none.string()));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(InstrumentFactory, TruncatedAndHostileElfFilesAreUnknown) {
    TempDir dir;
    auto so = build_so(dir.path, "t.so", "const void* clap_entry = 0;\n");
    if (so.empty()) GTEST_SKIP() << "no C compiler";
    std::ifstream in(so, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // From the magic bytes alone, through half a header and a bare 64-byte ELF64 header, to a file
    // short of just its last 16 bytes.
    for (size_t cut : {size_t{4}, size_t{32}, size_t{64}, bytes.size() / 2, bytes.size() - 16}) {
        auto p = dir.path / ("cut" + std::to_string(cut) + ".so");
        std::ofstream(p, std::ios::binary) << bytes.substr(0, cut);
        auto f = probe_so_format(p.string());
        // Both answers are allowed, because it depends on the compiler's layout whether the symbol
        // is still readable after a cut. What counts is that the probe returns at all and does not
        // read past the end.
        EXPECT_TRUE(f == SoFormat::Unknown || f == SoFormat::Clap) << cut;
    }
    // Section table offset pointing far beyond the file.
    std::string bad = bytes;
    // In an ELF64 header the section table offset fills bytes 0x28 to 0x2f, lowest byte first on a
    // little-endian machine. The top byte 0x7f makes it huge yet still positive as a signed
    // number, so a check for negative offsets would not catch it.
    bad[0x28] = '\xff';
    bad[0x2f] = '\x7f';
    auto p = dir.path / "bad.so";
    std::ofstream(p, std::ios::binary) << bad;
    EXPECT_EQ(probe_so_format(p.string()), SoFormat::Unknown);
}

TEST(InstrumentFactory, LoaderThreadTurnsAThrowIntoAnError) {
    InstrumentConstructors c;
    // The exception must not leave the loader thread, where it would end the whole program. Its
    // own text "x" is not passed on: the caller gets a fixed message, while an error returned in
    // the ordinary way, as below, arrives unchanged.
    c.clap_in_process = [](const std::string&, double) -> Result<InstrumentNodePtr> { throw std::runtime_error("x"); };
    c.vst3_in_process = [](const std::string&, double) -> Result<InstrumentNodePtr> { return fail("missing factory"); };
    EXPECT_EQ(made(create_plugin_node("/x/a.clap", PluginHostMode::InProcess, 48000.0, c)),
              "error:Plugin init thread panicked");
    EXPECT_EQ(made(create_plugin_node("/x/a.vst3", PluginHostMode::InProcess, 48000.0, c)), "error:missing factory");
}

// A plug-in that hangs in its start does not hold its caller (the window opening a project) for
// good: past the limit the load fails with a message, and the plug-in's thread, left to itself,
// ends on its own once the plug-in returns, dropping what it made there.
TEST(InstrumentFactory, ALoadThatDoesNotFinishInItsTimeIsGivenUpAndItsThreadLeftApart) {
    // Holds the constructor back until the test opens it, and tells the test that the constructor
    // went on. Both flags are read and written under the mutex.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool returned = false;
    };
    // Shared, because the abandoned thread may still use the gate after the test has given up on
    // the load; each constructor keeps its own reference.
    auto gate = std::make_shared<Gate>();
    InstrumentConstructors c;
    c.load_limit = std::chrono::milliseconds(100);
    for (auto* slot : {&c.clap_in_process, &c.vst3_in_process, &c.lv2_in_process})
        *slot = [gate](const std::string&, double) -> Result<InstrumentNodePtr> {
            std::unique_lock lock(gate->mutex);
            // The flag stays set once opened, so the second load at the end of the test passes
            // here without waiting.
            gate->changed.wait(lock, [&] { return gate->open; });
            // Set just before the node is made, so the test learns that the thread went on, not
            // that it has already ended.
            gate->returned = true;
            gate->changed.notify_all();
            return InstrumentNodePtr(std::make_unique<GainNode>());
        };
    log::Capture capture;
    // The same limit appears twice, as 0.1 s in the error for the caller and as 100 ms in the log.
    EXPECT_EQ(made(create_plugin_node("/x/hang.clap", PluginHostMode::InProcess, 48000.0, c)),
              "error:the plug-in did not finish loading within 0.1 s");
    EXPECT_TRUE(capture.contains("[plugin] /x/hang.clap did not finish loading within 100 ms; its thread is left to itself"));
    {
        // The block around this lock matters: the mutex must be free again before the next load,
        // whose constructor takes it too and would otherwise run into the limit.
        std::unique_lock lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
        // Waiting releases the mutex, which lets the held constructor wake and go on. The 60
        // seconds only keep a broken build from hanging here.
        EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->returned; }))
            << "the plug-in's thread never went on";
    }
    // A load that finishes in its time is taken as ever.
    EXPECT_EQ(made(create_plugin_node("/x/quick.vst3", PluginHostMode::InProcess, 48000.0, c)), "Synth");
}
