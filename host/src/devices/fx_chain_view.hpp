#pragma once
// An audio-effect chain as one row of effect cards in processing order: a track's, a return
// bus's or the master's. The row reorders by dragging a card's grip, removes and bypasses; each
// edit is handed to the document as the chain it leaves, which writes it, tells the engine and
// records the step, in the same frame.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "document/chain_handover.hpp"
#include "model/fx_slots.hpp"
#include "devices/add_fx_menu.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::devices::fx_chain_view {

using devices::fx::FxTarget;

// "track_fx", "return_fx_{}", "master_fx": what every id of a chain is made from.
std::string chain_id_prefix(FxTarget target);

// A slot that holds a script effect (its path ends in ".plfx").
bool is_script(const model::FxSlotData& slot);
// A built-in effect's kind by any of its names (the ones the engine's factory builds from and
// the display forms that slots store); none for a script or an unknown name.
std::optional<model::FxKind> builtin_kind(const model::FxSlotData& slot);

// The card's colour from the effect's name (FNV-1a hue; an empty name gives hue 61).
std::uint32_t card_hue(std::string_view fx_type);
ImU32 card_colour(std::string_view fx_type);
// Points before zoom.
float card_width(const model::FxSlotData& slot);
// Values a stored slot of some effects may lack, filled before the body draws (the bodies index
// them freely).
void fill_missing_values(model::FxSlotData& slot);
// The slot holds fewer values than its effect plays (or a sequenced effect no grid): its card
// shows it filled in, without writing it.
bool lacks_values(const model::FxSlotData& slot);

struct DeviceCardDragState {
    std::optional<std::uint64_t> source;
    std::optional<std::uint64_t> target;
};
DeviceCardDragState device_card_drag_state(std::string_view prefix);

// The modulator drawers beside the cards, one per slot, kept by whoever owns the modulators.
struct SlotDrawers {
    std::function<bool(std::uint64_t slot)> is_open;
    std::function<std::pair<bool, std::size_t>(std::uint64_t slot)> state;  // open, and how many modulators
    std::function<void(std::uint64_t slot)> toggle;
    std::function<void(std::uint64_t slot)> show;  // drawn left of the slot's card while open
};

// The chain's edits, mirrored onto pending plug-in loads so that a loading plug-in arrives in
// the slot the user moved it to.
struct ChainContext {
    FxTarget target;
    commands::CommandSender& tx;
    const SlotDrawers* drawer = nullptr;  // the chain's modulator drawers, if any
    // A card's body under its header: the effect's own page, given by the panel that shows the
    // chain; none: the body stays empty.
    std::function<void(std::uint64_t slot_index, model::FxSlotData& slot)> body;
    // The document, which takes each edit as the chain it leaves (one step each, the modulation that
    // names the chain's effects following as the engine's does); none: the chain is one no document
    // holds, written and its engine told by the same commands, with no step.
    document::ChainHandover hand_over = nullptr;
};

// What a card's header buttons were clicked for this frame.
struct CardClicks {
    bool remove = false;
    bool bypass = false;
};

void dragged_card_placeholder(std::string_view fx_type);
// One card; what its remove and bypass buttons were clicked for (the row makes the edits).
CardClicks effect_card(ChainContext& ctx, std::uint64_t slot_index, model::FxSlotData& slot, DeviceCardDragState& drag,
                 ImGuiID grip_id);
void chain_row(ChainContext& ctx, std::vector<model::FxSlotData>& slots);

// Moves, removals and switches of a chain, handed over as `ctx` says, also applied to the slot
// numbers and bypass flags of its plug-ins still loading.
void move_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t from, std::uint64_t to);
void remove_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t slot);
void switch_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t slot);

// A bypass set on a slot whose plug-in still loads: the plug-in arrives bypassed.
void set_pending_bypass(FxTarget target, std::uint64_t slot, bool bypassed);
// The plug-in loads in flight, kept for the whole run in the application memory.
std::vector<devices::fx::PluginFxLoad>& pending_plugin_loads();
// Settles the loads in flight: a failed one takes its slot out of its chain (and the engine's),
// and the loads still running behind it in that chain move up with their slots. `chain_of` finds
// a target's chain (null: gone, the load is dropped); `removed` hears of each slot taken out.
void settle_plugin_loads(const std::function<std::vector<model::FxSlotData>*(FxTarget)>& chain_of,
                         commands::CommandSender& tx, const std::function<void(FxTarget, std::uint64_t)>& removed);

}  // namespace plix::devices::fx_chain_view
