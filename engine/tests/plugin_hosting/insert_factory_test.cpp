// Which constructor a plug-in insert path reaches, with what text, on which thread.
#include "plugin_hosting/insert_factory.hpp"
#include "rt/thread.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace plix;
using namespace plix::plugin_hosting;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps test programs running at the same time out of each other's folder,
        // which the destructor deletes whole.
        path = fs::temp_directory_path() / ("plix-inserts-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Builds a shared object with the system compiler; classification only reads its symbol table.
fs::path build_so(const fs::path& dir, const std::string& name, const std::string& source) {
    auto src = dir / (name + ".c");
    // The unnamed stream closes at the end of this statement, so the source is on disk before the
    // compiler reads it.
    std::ofstream(src) << source;
    auto out = dir / name;
    std::string cmd = "cc -shared -fPIC -o '" + out.string() + "' '" + src.string() + "' 2>/dev/null";
    // A failed compile gives an empty path, which the caller can assert on.
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
}

// An effect that only carries the name of what made it.
class TaggedFx final : public nodes::EffectNode {
public:
    explicit TaggedFx(std::string tag) : tag(std::move(tag)) {}
    std::string tag;
    void process(std::span<float>, size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    // The view points into `tag`, so it is valid only while the node lives.
    std::string_view name() const override { return tag; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    void set_param(size_t, float) override {}
    float get_param(size_t) const override { return 0.0f; }
};

// Each constructor records its kind, the path it received and the thread it ran on, as in
// "clap:/x/a.clap@" plus the thread name. The name is read inside the inner lambda, when the
// constructor is called; reading it any earlier would give the test's own thread for every format.
InsertConstructors tagging() {
    auto tag = [](std::string kind) {
        return [kind](const std::string& path, double) -> Result<nodes::EffectNodePtr> {
            return nodes::EffectNodePtr(std::make_unique<TaggedFx>(kind + ":" + path + "@" + rt::current_thread_name()));
        };
    };
    return {tag("lv2"), tag("clap"), tag("vst3")};
}

// Copies the name out while `r` still owns the node, and folds failures into the same string form,
// so one comparison covers both outcomes.
std::string made(Result<nodes::EffectNodePtr> r) {
    return r.ok() ? std::string(r.value()->name()) : "error:" + r.error();
}

}  // namespace

TEST(InsertFactory, PathsReachTheirConstructorWithTheWholeText) {
    TempDir dir;
    // The name says VST3 but the folder holds a manifest.ttl, even an empty one: the expected
    // "lv2:" tag shows that the content outranks the extension.
    const auto lv2_named_vst3 = dir.path / "looks.vst3";
    fs::create_directories(lv2_named_vst3);
    std::ofstream(lv2_named_vst3 / "manifest.ttl") << "";
    const auto vst3_so = build_so(dir.path, "factory.so", "int GetPluginFactory(void) { return 1; }\n");
    // Exports both entry points; CLAP is expected to win. The next object exports neither and is
    // expected to fall to CLAP as well.
    const auto clap_so = build_so(dir.path, "both.so",
                                  "int clap_entry = 0;\nint GetPluginFactory(void) { return 1; }\n");
    const auto plain_so = build_so(dir.path, "plain.so", "int other(void) { return 1; }\n");
    ASSERT_FALSE(vst3_so.empty());
    // LV2 and CLAP constructors must run on the calling thread, while VST3 ones must run on a
    // thread named vst3-fx-init.
    const std::string me = rt::current_thread_name();
    struct Case {
        std::string path;
        std::string expect;
    };
    // The paths under /x and /missing are judged by their text: extensions match in any case, a
    // trailing slash is tolerated, a .so inside a .vst3 bundle counts as VST3, and an unknown .so
    // goes to CLAP. The "::" suffix must reach the constructor uncut.
    for (const auto& c : std::vector<Case>{
             {lv2_named_vst3.string(), "lv2:" + lv2_named_vst3.string() + "@" + me},
             {"/x/Reverb.LV2/", "lv2:/x/Reverb.LV2/@" + me},
             {vst3_so.string(), "vst3:" + vst3_so.string() + "@vst3-fx-init"},
             {clap_so.string(), "clap:" + clap_so.string() + "@" + me},
             {plain_so.string(), "clap:" + plain_so.string() + "@" + me},
             {"/missing/nothing.so", "clap:/missing/nothing.so@" + me},
             {"/x/Comp.vst3/Contents/x86_64-linux/Comp.so", "vst3:/x/Comp.vst3/Contents/x86_64-linux/Comp.so@vst3-fx-init"},
             {"/x/Delay.VST3", "vst3:/x/Delay.VST3@vst3-fx-init"},
             {"/x/verb.clap::com.maker.verb", "clap:/x/verb.clap::com.maker.verb@" + me},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(made(create_plugin_fx(c.path, 48000.0, tagging())), c.expect);
    }
}

TEST(InsertFactory, FailuresComeBackAsErrors) {
    // With no constructors set, both formats must return the same error instead of calling an
    // empty function.
    InsertConstructors none;
    EXPECT_EQ(made(create_plugin_fx("/x/a.clap", 48000.0, none)), "error:Plug-in hosting is not available in this build");
    EXPECT_EQ(made(create_plugin_fx("/x/a.vst3", 48000.0, none)), "error:Plug-in hosting is not available in this build");

    InsertConstructors c = tagging();
    c.clap = [](const std::string& path, double) -> Result<nodes::EffectNodePtr> { return fail("no CLAP entry in " + path); };
    // The exception is thrown on the init thread, where letting it escape would end the program.
    // The caller gets a fixed message without "boom", whereas the CLAP constructor's returned
    // error arrives word for word.
    c.vst3 = [](const std::string&, double) -> Result<nodes::EffectNodePtr> { throw std::runtime_error("boom"); };
    EXPECT_EQ(made(create_plugin_fx("/x/a.clap", 48000.0, c)), "error:no CLAP entry in /x/a.clap");
    EXPECT_EQ(made(create_plugin_fx("/x/a.vst3", 48000.0, c)), "error:VST3 FX init thread panicked");
}
