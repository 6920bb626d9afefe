#pragma once
// How a loaded project's plug-ins are made: the factories (replaceable in tests), the rule that
// sends each kind of path to the one loader meant for it, and the load jobs that build an effect
// off the main thread and hand it to the engine at its saved slot.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "nodes/fx_kind.hpp"
#include "commands/areas/queries.hpp"
#include "commands/command_channel.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_factory.hpp"
#include "project/fx_file_makers.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::project {

// The effect makers and the job runner (`native_fx`, `script_fx`, `run_job`) are the ones the
// effect menus take too.
struct PluginFactories : FxFileMakers {
    using InstrumentMaker =
        std::function<Result<nodes::InstrumentNodePtr>(std::string_view path, nodes::PluginHostMode, double sample_rate)>;
    InstrumentMaker instrument;  // built-in URIs and plug-in files

    static PluginFactories make_default();
};

// An effect for a slot's plug-in path: a script file only through the script compiler, a
// "builtin://" text never as a file (it names no effect that a path could load), everything else
// through the native plug-in loaders.
Result<nodes::EffectNodePtr> create_slot_fx(const PluginFactories& factories, std::string_view path, double sample_rate);

// The effect kind a placeholder for this plug-in path reports, so that the slot keeps its kind.
builtin_fx::FxKind plugin_fx_kind(std::string_view path);

// Where a job puts its effect.
struct FxJobTarget {
    enum class Chain : std::uint8_t { Track, ReturnBus, Master };
    Chain chain = Chain::Track;
    std::uint64_t index = 0;  // track or return bus
    std::uint64_t saved_slot = 0;
    bool bypass = false;  // the saved slot was bypassed: the plug-in arrives bypassed
    std::vector<float> values;  // the saved slot's state, which the plug-in arrives with
    // A track's chain: the track, which the engine finds by it once the plug-in is made, however
    // the tracks above it changed meanwhile. Nil: the track at `index`.
    Uuid track_id{};
};

enum class FxJobKind : std::uint8_t { ProjectTrack, ProjectChain, Trusted };

// Creates the effect and sends it to take the place of the placeholder at the saved slot; a
// project track effect then asks for the track's parameter list on `reply`. Logs its outcome.
void run_fx_job(const PluginFactories& factories, FxJobKind kind, commands::CommandSender tx, FxJobTarget target,
                std::string path, double sample_rate,
                std::optional<commands::AutomatableParamReply> reply = std::nullopt);

// The job of a plug-in effect the user trusted after the load held it back: its success and
// failure lines are the "[Security]" ones of the track, return-bus or master place.
void load_trusted_fx(const PluginFactories& factories, commands::CommandSender tx, FxJobTarget target,
                     std::string path, double sample_rate);

// The job of a plug-in effect on the master's or a return bus's chain of a loaded project; a
// failure is logged with the chain's label.
void load_bus_plugin_fx(const PluginFactories& factories, commands::CommandSender tx, FxJobTarget target,
                        std::string path, double sample_rate);

// Starts the job of `kind` (`load_trusted_fx`, `load_bus_plugin_fx`, else `run_fx_job`) through
// the factories' job runner.
void start_fx_job(const PluginFactories& factories, FxJobKind kind, commands::CommandSender tx, FxJobTarget target,
                  std::string path, double sample_rate,
                  std::optional<commands::AutomatableParamReply> reply = std::nullopt);

// "master bus" or "return bus {}".
std::string chain_label(const FxJobTarget& target);

}  // namespace plix::project
