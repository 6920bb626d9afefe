#pragma once
// The note canvas: the notes of one clip drawn on the piano roll's grid, and what the pointer
// does to them (select, move, resize, Alt-drag copies, right-button sweeps, the Draw, Erase and
// Split tools, the rubber band), the two canvas menus, the edit commands the editor's shortcuts
// ask for, and drops of notes from other views.

#include "view_state/note_ops.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::piano_roll {

// The screen geometry shared by the editor and the canvas.
struct GridGeometry {
    ImVec2 min, max;  // the canvas, keyboard strip included
    float left = 0;   // screen x of beat 0 before scrolling: min.x + 40
    float ppb = 50, rh = 20, sx = 0, sy = 0;
    std::vector<std::uint8_t> keys;        // the rows, lowest key first
    std::array<int, 128> row_of_key{};     // -1: the key has no row

    static GridGeometry make(ImVec2 min, ImVec2 max, const view_state::ClipEditorState& s, std::vector<std::uint8_t> keys);
    float x_of(double beat) const { return left + static_cast<float>(beat) * ppb - sx; }
    double beat_at(float x) const { return (static_cast<double>(x) - left + sx) / ppb; }
    float row_top(int row) const { return min.y + static_cast<float>(row) * rh - sy; }
    double row_at(float y) const { return (static_cast<double>(y) - min.y + sy) / rh; }
    std::optional<std::uint8_t> key_of_row(double row) const;
};

struct CanvasRequests {
    bool copy = false, paste = false, quantize = false, legato = false, undo = false, redo = false, select_all = false,
         duplicate = false, popup_open = false;
};

struct CanvasInputs {
    view_state::NoteContext& notes;
    const GridGeometry& grid;
    bool playing = false;
    double transport_beat = 0;  // the engine's transport position in beats
    const std::vector<std::uint16_t>* playable_keys = nullptr;
    CanvasRequests requests;
};

void note_canvas(CanvasInputs& in);

// The Draw tool's pencil, its left-bottom corner at `point`, white over a one-pixel shadow.
void draw_pencil_glyph(ImDrawList* painter, ImVec2 point);

// Sends an audition of `key` (velocity 100, a quarter of a second) when audition is on.
void audition_key(bool audition, commands::CommandSender& tx, std::uint64_t track, std::uint8_t key, float sample_rate,
                  float seconds = 0.25f);

}  // namespace plix::piano_roll
