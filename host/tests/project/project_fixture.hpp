#pragma once
// Fixture projects and plug-in doubles for the loading tests: a private folder per test, effect
// and instrument factories that record what they were asked to make, and a job runner that runs
// load jobs at once or keeps them for the test to run in any order.

#include "nodes/gain_node.hpp"
#include "project/command_sink.hpp"
#include "project/project_loader.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plix::project::test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/plix-load-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Every state an effect double was given, as "path values=[..] bypass=b".
using StateLog = std::shared_ptr<std::vector<std::string>>;

// An effect that only carries the path it was made from, and writes down the states it is given.
class NamedFx final : public nodes::EffectNode {
public:
    explicit NamedFx(std::string n, StateLog loads = nullptr) : name_(std::move(n)), loads_(std::move(loads)) {}
    void process(std::span<float>, std::size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, std::size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState& s) override {
        if (loads_) loads_->push_back(fmt::format("{} values=[{}] bypass={}", name_, fmt::join(s.values, ","), s.bypassed));
    }
    std::string_view name() const override { return name_; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    void set_param(std::size_t, float) override {}
    float get_param(std::size_t) const override { return 0.0f; }

private:
    std::string name_;
    StateLog loads_;
};

// A silent instrument that takes any state and writes it down, as "path state=[..]".
class StatefulInstrument final : public nodes::InstrumentNode {
public:
    StatefulInstrument(std::string path, StateLog loads) : path_(std::move(path)), loads_(std::move(loads)) {}
    void process(const nodes::ProcessArgs&) override {}
    void set_param(std::uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<std::uint8_t>> save_state() override { return state_; }
    Status load_state(std::vector<std::uint8_t> state) override {
        loads_->push_back(fmt::format("{} state=[{}]", path_, fmt::join(state, ",")));
        state_ = std::move(state);
        return {};
    }

private:
    std::string path_;
    StateLog loads_;
    std::vector<std::uint8_t> state_;
};

// Plug-in factories that write down every request; `dlopen_code` makes them really load the file,
// the way a native host would, so that a plug-in's own code runs exactly when a factory is asked.
struct RecordingFactories {
    std::vector<std::string> native_fx, script_fx, instruments;
    StateLog fx_loads = std::make_shared<std::vector<std::string>>();
    // Instruments are StatefulInstrument doubles writing to `instrument_loads`, not gain nodes.
    bool stateful_instruments = false;
    StateLog instrument_loads = std::make_shared<std::vector<std::string>>();
    std::vector<std::function<void()>> kept_jobs;
    bool keep_jobs = false;
    bool dlopen_code = false;
    std::vector<void*> handles;

    ~RecordingFactories() {
        for (void* h : handles) dlclose(h);
    }
    void load_code(std::string_view path) {
        if (!dlopen_code) return;
        if (void* h = dlopen(std::string(path).c_str(), RTLD_NOW | RTLD_LOCAL)) handles.push_back(h);
    }

    PluginFactories make() {
        PluginFactories f;
        f.native_fx = [this](std::string_view path, double) -> Result<nodes::EffectNodePtr> {
            native_fx.emplace_back(path);
            load_code(path);
            return nodes::EffectNodePtr(std::make_unique<NamedFx>(std::string(path), fx_loads));
        };
        f.instrument = [this](std::string_view path, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
            instruments.emplace_back(path);
            if (path.find("broken") != std::string_view::npos) return fail("cannot instantiate");
            load_code(path);
            if (stateful_instruments)
                return nodes::InstrumentNodePtr(std::make_unique<StatefulInstrument>(std::string(path), instrument_loads));
            return nodes::InstrumentNodePtr(std::make_unique<nodes::GainNode>());
        };
        f.run_job = [this](std::function<void()> job) {
            if (keep_jobs) kept_jobs.push_back(std::move(job));
            else job();
        };
        return f;
    }
};

inline LoadServices services_for(RecordingFactories& factories, const settings::BrowserSettings* browser) {
    LoadServices s;
    s.browser_settings = browser;
    s.sample_rate = 48000;
    s.factories = factories.make();
    s.asset_wait = std::chrono::milliseconds(0);
    s.return_bus_wait = std::chrono::milliseconds(0);
    return s;
}

inline model::FxSlotData builtin_slot(std::string type, std::vector<float> values = {}) {
    model::FxSlotData s;
    s.fx_type = std::move(type);
    s.values = std::move(values);
    return s;
}

inline model::FxSlotData plugin_slot(std::string path) {
    model::FxSlotData s;
    s.fx_type = "Plugin";
    s.plugin_path = std::move(path);
    return s;
}

inline model::Track named_track(std::string name) {
    model::Track t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::move(name);
    t.volume = 1.0f;
    return t;
}

// Writes the project as the library writes it and returns the file's path.
inline std::string write_fixture(const fs::path& dir, const model::Project& p, const std::string& name = "song.plix") {
    const auto file = dir / name;
    std::ofstream(file, std::ios::binary) << project_io::project_text(p);
    return file.string();
}

// A shared library whose constructor leaves `marker` behind: a file whose code ran leaves proof.
inline fs::path build_marker_plugin(const fs::path& dir, const std::string& name, const fs::path& marker) {
    const auto src = dir / (name + ".c");
    std::ofstream(src) << "#include <stdio.h>\n__attribute__((constructor)) static void ran(void) {\n"
                          "  FILE* f = fopen(\"" << marker.string() << "\", \"w\"); if (f) fclose(f);\n}\n"
                          "const void* clap_entry = 0;\n";
    const auto out = dir / name;
    const std::string cmd = "cc -shared -fPIC -o '" + out.string() + "' '" + src.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
}

}  // namespace plix::project::test
