#pragma once
// Turns the path of an LV2, CLAP or VST3 plug-in into an insert effect for a track, return-bus
// or master chain. Every insert runs inside the process; the hosting mode plays no part. Runs on
// the caller's thread (effect loader threads, project loading, offline renders), never on the
// audio thread.
//
// The plug-in hosts provide the constructors and register them in `insert_constructors()`.

#include "base/result.hpp"
#include "nodes/effect_node.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace plix::plugin_hosting {

struct InsertConstructors {
    using Constructor = std::function<Result<nodes::EffectNodePtr>(const std::string& path, double sample_rate)>;
    Constructor lv2;   // an LV2 bundle
    Constructor clap;  // CLAP, and whatever no test recognises
    Constructor vst3;  // run on "vst3-fx-init"
};

// The process-wide constructor set. Fill it before the first insert is created.
InsertConstructors& insert_constructors();

// `path` may carry a "::" suffix naming one plug-in of the file; the tests look at the file part,
// the constructors receive the whole text.
Result<nodes::EffectNodePtr> create_plugin_fx(std::string_view path, double sample_rate);
Result<nodes::EffectNodePtr> create_plugin_fx(std::string_view path, double sample_rate, const InsertConstructors& constructors);

}  // namespace plix::plugin_hosting
