#pragma once
// The one menu through which every audio effect chain grows: the built-in effects (built by the
// sender at the engine's rate), plug-in files, LV2 bundle folders and scanned plug-ins (built on
// a loader thread), and script effects. Drawn inside an open menu every frame.
//
// A plug-in slot stands in the engine from the click on, as a pass-through placeholder at the
// same index as the interface's slot, so that bypass, parameters and removal of later slots reach
// the right effect while the plug-in loads; the finished plug-in takes the placeholder's place.

#include "base/uuid.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/queries.hpp"
#include "commands/command_channel.hpp"
#include "document/chain_handover.hpp"
#include "model/effect_names.hpp"
#include "model/fx_slots.hpp"
#include "settings/browser_settings.hpp"
#include "ui/file_choice.hpp"
#include "project/fx_file_makers.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::devices::fx {

// The plug-in hosts the effect menus make effects through are the project's.
using project::FxFileMakers;


// The chain an effect goes into: a track's, a return bus's (index the track or bus) or the master's.
using FxTarget = commands::EffectChainTarget;

// One row of the built-in part, in menu order.
struct BuiltinFxRow {
    const char* label;
    model::FxKind kind;
    std::vector<float> values;  // the effect's starting values, in its parameter order
};
const std::vector<BuiltinFxRow>& builtin_fx_rows();

// The slot a built-in row appends.
model::FxSlotData builtin_slot(const BuiltinFxRow& row);

// A plug-in load in flight. The loader thread writes `outcome` and reads `slot`; the chain views
// move `slot` with the chain's edits, and the main thread settles the load once it is done.
struct PluginFxLoad {
    enum Outcome : int { Running = 0, Loaded = 1, Failed = 2 };
    FxTarget target;
    std::string path;
    std::shared_ptr<std::atomic<int>> outcome = std::make_shared<std::atomic<int>>(Running);
    std::shared_ptr<std::atomic<std::int64_t>> slot = std::make_shared<std::atomic<std::int64_t>>(0);
    // The slot's bypass flag as the user set it while it loaded: the plug-in arrives with it.
    std::shared_ptr<std::atomic<bool>> bypassed = std::make_shared<std::atomic<bool>>(false);
    // The chain's parameter list, asked by the loader once the plug-in stands in its slot.
    std::optional<rt::Receiver<commands::ParamAnswer>> answer;
};

// What the menu needs of its caller besides the chain.
struct AddFxServices {
    float sample_rate = 48000.0f;  // the engine's
    // The identity of the track whose chain the menu edits, for a track's: a plug-in that loads on
    // its own thread reaches the track by it, wherever the track stands once it has loaded.
    Uuid track{};
    const std::vector<settings::ScannedPlugin>* scanned = nullptr;
    const FxFileMakers* factories = nullptr;  // null: this build's plug-in hosts
    // The platform's choosers; none or no answer: cancelled. Each answers in a later frame, taken
    // by `add_fx_answers`.
    ui::FileChooser pick_plugin_file;
    ui::FileChooser pick_lv2_folder;
    ui::FileChooser pick_script_file;
    // Set: plug-in effects cannot be hosted as the settings ask (the sandbox runs instruments
    // only); the menu says why in place of its plug-in rows and starts no plug-in load.
    std::optional<std::string> plugins_unavailable;
    std::function<void()> on_added;
    std::function<void(PluginFxLoad)> on_load_started;
    // The document, which takes a built-in effect added as the chain it leaves (one step); none:
    // the chain is one no document holds, written and its engine told by the same commands.
    document::ChainHandover hand_over = nullptr;
};

void add_fx_menu(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                 const AddFxServices& services);
// Called each frame by whoever draws the menu, outside it: the plug-in file, LV2 bundle or script
// the menu asked for on this chain, once chosen, is added as the menu's own pick was.
void add_fx_answers(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                    const AddFxServices& services);

// A built-in row's whole action: the chain with its slot added, handed over as `services` says,
// then `on_added`.
void add_builtin(FxTarget target, const BuiltinFxRow& row, std::vector<model::FxSlotData>& chain,
                 commands::CommandSender& tx, const AddFxServices& services);
// A script file's whole action; the script is compiled here. One that does not compile still gets
// its slot, with a pass-through effect in the engine's.
void add_script_fx(FxTarget target, const std::string& path, std::vector<model::FxSlotData>& chain,
                   commands::CommandSender& tx, const AddFxServices& services);

// The display name of a plug-in: the given one, else the file's stem, else "Plugin FX".
std::string plugin_display_name(std::string_view path, const std::optional<std::string>& name);

// Appends the plug-in's slot and its placeholder in the engine, starts the loader and hands the
// load to `on_load_started`. Nothing happens while `plugins_unavailable` says why it cannot.
void start_plugin_fx_load(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                          const std::string& path, const std::optional<std::string>& display_name,
                          const AddFxServices& services);

// Main thread, once per frame per load: a failed load takes its slot out of the chain again and
// tells the engine (and `removed`, which carries the slot's removal to whoever renumbers what
// names slots). True when the load is over and can be dropped.
bool settle_plugin_fx_load(PluginFxLoad& load, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                           const std::function<void(std::uint64_t slot)>& removed);

}  // namespace plix::devices::fx
