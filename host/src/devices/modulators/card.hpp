#pragma once
// One modulator's card in a device's modulator drawer: the kind colour (flashing when the drawer
// reveals the card), the grip that drags a modulation cable, the jack, the name (renamed in
// place), power, collapse and remove, a context menu that copies the modulator, and below the
// header the slot body with the kind's editor and the routings.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"
#include "devices/modulators/slot_body.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace plix::devices::modulators {

inline constexpr double flash_seconds = 1.2;

// The kind's colour, opaque; script modulators (and any kind past the table) the script colour.
ImU32 kind_colour(model::ModSourceKind kind);
// The room the kind's editor takes on the card.
float kind_base_width(model::ModSourceKind kind);

// The card's size at zoom `z`: collapsed 130 wide; else the editor's room, a gap and one
// routing column per six routings (at least one). Always 264 high.
ImVec2 card_size(model::ModSourceKind kind, std::size_t routings, bool collapsed, float z);

// `colour` pulsing towards white `t` seconds into a flash; the colour itself from 1.2 s on.
ImU32 flash_colour(ImU32 colour, double t);

// Kept in the application memory per modulator for the run: whether its card shows only its
// header, and when the drawer last flashed it (the toolkit's clock).
bool card_collapsed(const Uuid& modulator);
void set_card_collapsed(const Uuid& modulator, bool collapsed);
void flash_card(const Uuid& modulator, double now);
bool renaming(const Uuid& modulator);

struct CardArgs {
    model::LiveModulator& modulator;
    commands::RackLocation rack;
    std::size_t position = 0;  // in the rack, for the published readings
    commands::CommandSender& tx;
    LiveReadings live;
    // The drawer clears it before the cards and removes the modulator named here after them.
    std::optional<Uuid>& removal;
    const RoutingSection* routing = nullptr;
    std::function<void()> changed;  // the project changed (a rename, a routing went)
    // The drawer clears it before the cards and switches the modulator named here on or off after
    // them, as one edit of the rack.
    std::optional<Uuid>* switched = nullptr;
    // Likewise the routing (modulator, index) a card's routing row takes out.
    std::optional<std::pair<Uuid, std::size_t>>* unrouted = nullptr;
};

void modulator_rack_panel(const CardArgs& args);

}  // namespace plix::devices::modulators
