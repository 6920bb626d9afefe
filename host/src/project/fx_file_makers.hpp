#pragma once
// How plug-in and script files become effects, and where a plug-in's load runs: what the effect
// menus need of the plug-in hosts, which the project's plug-in factories carry (tests put their
// own).

#include "base/result.hpp"
#include "nodes/effect_node.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace plix::project {

// A load job that names the thread it runs on; the default runner gives its thread that name.
struct NamedLoadJob {
    std::string thread_name;
    std::function<void()> work;
    void operator()() const { work(); }
};

struct FxFileMakers {
    using FxMaker = std::function<Result<nodes::EffectNodePtr>(std::string_view path, double sample_rate)>;
    FxMaker native_fx;  // LV2, CLAP, VST3 files; the plug-in hosts by default
    FxMaker script_fx;  // ".plfx" files, through the script compiler only
    // Runs a load job: a detached thread by default (named by a `NamedLoadJob`), inline in tests.
    std::function<void(std::function<void()>)> run_job;

    // This build's plug-in hosts and script compiler, each job on a thread of its own.
    static FxFileMakers make_default();
};

}  // namespace plix::project
