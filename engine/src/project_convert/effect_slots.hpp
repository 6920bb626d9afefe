#pragma once
// A saved effect chain as the engine receives it: one record per saved slot, a pass-through
// placeholder of the plug-in's kind at every plug-in slot (so that slot numbers, which modulation
// routings, sidechains and impulse responses name, mean the same slot in every engine), and the
// one rule that sends each kind of plug-in path to the loader meant for it.

#include "base/result.hpp"
#include "nodes/fx_kind.hpp"
#include "commands/areas/effect_chain.hpp"
#include "model/fx_slots.hpp"
#include "nodes/effect_node.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plix::project_convert {

using SampleCache = std::shared_ptr<const std::vector<float>>;

bool has_plugin(const model::FxSlotData& slot);

// The effect kind a placeholder for this plug-in path reports, so that the slot keeps its kind.
builtin_fx::FxKind plugin_fx_kind(std::string_view path);

// One record per slot, in slot order.
std::vector<commands::EffectSlotRecord> chain_records(const std::vector<model::FxSlotData>& slots);

struct SlotFxMakers {
    using FxMaker = std::function<Result<nodes::EffectNodePtr>(std::string_view path, double sample_rate)>;
    FxMaker native_fx;  // LV2, CLAP, VST3 files
    FxMaker script_fx;  // ".plfx" files, through the script compiler only

    // The plug-in hosts and the script compiler of this build.
    static SlotFxMakers make_default();
};

// An effect for a slot's plug-in path: a script file only through the script compiler, a
// "builtin://" text never as a file (it names no effect that a path could load), everything else
// through the native plug-in loaders.
Result<nodes::EffectNodePtr> create_slot_fx(const SlotFxMakers& makers, std::string_view path, double sample_rate);

// A native plug-in slot's values holding the plug-in's state bytes: the path's length, the
// path's bytes, then the state's, as the plug-in inserts lay their states out.
std::vector<float> plugin_slot_values(const std::string& path, const std::vector<std::uint8_t>& state);

// Gives the new effect of a plug-in slot (`path`) what the slot saved: its values (the plug-in's
// state in its own layout) and its bypass flag. Without values the plug-in stays as it was made.
void restore_slot_state(nodes::EffectNode& fx, std::string_view path, const std::vector<float>& values, bool bypass);

// Decodes an impulse response (or any sound a project refers to) into interleaved stereo. Only
// absolute paths: nothing is read relative to the working folder. With an `engine_rate` the sound
// is converted to it (a sound left at its file's rate plays at the wrong speed and pitch) and a
// failed conversion fails the decode; without one it keeps the file's rate.
Result<SampleCache> decode_sound(const std::string& path, float engine_rate = 0.0f);

}  // namespace plix::project_convert
