#pragma once
// Turns an instrument URI or plug-in path, a hosting mode and the engine sample rate into an
// instrument node. Runs on the caller's thread, never on the audio thread.
//
// The constructors of the built-in instruments and of the plug-in hosts live in their own
// areas; they register themselves in `instrument_constructors()`.

#include "base/result.hpp"
#include "nodes/instrument_node.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plix::nodes {

enum class PluginHostMode : uint8_t { InProcess = 0, Sandbox = 1 };
std::string_view mode_name(PluginHostMode mode);

enum class SoFormat { Clap, Vst3, Unknown };

struct BuiltinInstrument {
    std::string_view uri;
    std::string_view name;  // what its name and display_name return
};
// The fourteen built-in instruments, in table order.
const std::vector<BuiltinInstrument>& builtin_instruments();

struct InstrumentConstructors {
    using Builtin = std::function<InstrumentNodePtr(float sample_rate)>;
    using Plugin = std::function<Result<InstrumentNodePtr>(const std::string& path, double sample_rate)>;

    std::map<std::string, Builtin, std::less<>> builtins;  // by exact URI
    Plugin sandbox;          // the out-of-process node
    Plugin lv2_in_process;   // run on "lv2-init"
    Plugin vst3_in_process;  // run on "vst3-init"
    Plugin clap_in_process;  // run on "plugin-init"
    // How long the caller waits for an in-process plug-in's load. One that takes longer (a
    // plug-in hanging in its start) is given up: its thread is left to itself and whatever it
    // makes in the end is dropped there, and the caller goes on without it.
    std::chrono::milliseconds load_limit{std::chrono::seconds(30)};
};

// The process-wide constructor set, filled with the built-in instruments on first use. Fill the
// plug-in constructors before the first node is created.
InstrumentConstructors& instrument_constructors();

Result<InstrumentNodePtr> create_plugin_node(std::string_view path, PluginHostMode mode, double sample_rate);
Result<InstrumentNodePtr> create_plugin_node(std::string_view path, PluginHostMode mode, double sample_rate,
                                             const InstrumentConstructors& constructors);

// Everything before the first "::".
std::string_view file_part(std::string_view path);
bool is_lv2_bundle(std::string_view path);
bool is_vst3_path(std::string_view path);
// Reads the file's dynamic symbol table; the file's code is never loaded or run.
SoFormat probe_so_format(std::string_view file);

}  // namespace plix::nodes

namespace plix::synths {
// Adds the constructor of every built-in instrument that this build has. Defined by the
// instruments themselves, so that this layer does not include them.
void register_builtin_instruments(nodes::InstrumentConstructors& constructors);
}  // namespace plix::synths

namespace plix::plugin_hosting {
// Adds the constructors of the in-process plug-in hosts. Defined by the plug-in hosting, so that
// this layer does not include it.
void register_plugin_instruments(nodes::InstrumentConstructors& constructors);
}  // namespace plix::plugin_hosting
