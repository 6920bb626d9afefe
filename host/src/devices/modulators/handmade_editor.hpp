#pragma once
// The hand-drawn LFO shape's editor: the drawing canvas (compact in the section, large in the
// card's window), the smooth and reset requests its buttons leave in the interface's memory, the
// window's tool row with the shape presets, and the compact row under the section's canvas.
// A stroke hands the table to the open document as it is drawn; a button's change of the table is
// one step of the open document. Without a document each change is written and sent whole here.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"

#include <imgui.h>

#include <vector>

namespace plix::devices::modulators::handmade {

// Where a table goes: the modulator's rack and identity, and the engine's channel.
struct TableTarget {
    commands::RackLocation rack;
    Uuid id;
    commands::CommandSender& tx;
    // The record holds no table: the one shown is the engine's own sine, not yet saved.
    bool unsaved = false;
};
// Without a document an edit of an unsaved table (`unsaved`, drawn or set by a button) is the
// record's from then on; with one the document wrote it already, and the unchanged sine stays
// unsaved.
void keep_unsaved(std::optional<std::vector<float>>& table, const std::vector<float>& unsaved);
// Sends a copy of the whole table (a closed channel drops it).
void send(const TableTarget& to, const std::vector<float>& table);

// Mends a table read from a project: values that are not finite take the sine's value at their
// point, the log says so, and the mended table is sent, so that the engine (which refused the
// stored one) plays what the canvas shows.
void mend_stored_table(model::LiveModulator& m, const TableTarget& to);

// The requests of the "Smooth" and "Reset" buttons, carried out by `apply_requests`.
ImGuiID smooth_request_id(const Uuid& id);
ImGuiID reset_request_id(const Uuid& id);
void request_smooth(const Uuid& id);
void request_reset(const Uuid& id);

// Draws the table into the full available width (200 high when large, 80 compact) and draws a
// stroke while the pointer is held on it into a copy kept for the stroke, which the open document
// writes and tells the engine of in every frame it changes (without one, the table is written and
// sent here). `live`
// shows the engine's position `phase` (0..1) on the curve.
void canvas(std::vector<float>& table, const TableTarget& to, float phase, bool live, bool large);
// Carries out a pending smooth request, then a pending reset request, each one step of the open
// document (without one, each written and sent).
void apply_requests(std::vector<float>& table, const TableTarget& to);
// The large window's row: smooth and reset requests, the five shape presets, the point count.
void lfo_handmade_tools_row(std::vector<float>& table, const TableTarget& to);
// The compact row: the large window's open/close toggle and the smooth and reset requests.
void editor_buttons(const Uuid& id);

// Whether the card's large window of this modulator is open.
bool window_open(const Uuid& id);
void set_window_open(const Uuid& id, bool open);

}  // namespace plix::devices::modulators::handmade
