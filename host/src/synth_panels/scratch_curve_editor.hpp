#pragma once
// The scratch deck's curve editor: the position curve of the active bank slot on a plot over the
// gesture's length, edited with the mouse; its toolbar (preset menu, gesture files, length,
// restore and view buttons) and the gesture picker cells of the trim strip. Every change goes to
// the engine as a whole curve and onto the undo queue; the working copies live in UI memory.

#include "app/file_picks.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "devices/param_owners.hpp"
#include "document/undo_history.hpp"
#include "model/scratch.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plix::synth_panels::curve_editor {

// The visible part of the plot: `pan_x` is the u at its left edge, `pan_y` the q at its middle.
struct CurveView {
    float zoom_x = 1.0f;
    float pan_x = 0.0f;
    float zoom_y = 1.0f;
    float pan_y = 0.0f;
    bool operator==(const CurveView&) const = default;
};
// Zooms limited to 1..16 and pans to what the zooms leave visible, in that order.
CurveView in_ranges(CurveView view);
// Zooms X by `factor` about the middle of the visible part.
void zoom_x_about_centre(CurveView& view, float factor);

// The slot being edited from parameter 9 (nearest whole number, 0..11; 0 when absent).
std::uint8_t active_slot(const std::map<std::uint32_t, float>& params);
// The gesture length L in beats from parameter 3, at least 1/64 (1 when absent).
float curve_length(const std::map<std::uint32_t, float>& params);
// L as a note length: "1/8", "1/4", "1/2", "3/4", a whole number, or up to two decimals.
std::string length_text(float beats);

// Gesture files of the editor (either shape; of a recording its curve), the dialog titled `title`.
app::FileFilter curve_file_filter(std::string title, std::string suggested_name);
// "Name.scratch", "curve.scratch" for a curve without a name.
std::string default_file_name(const model::ScratchCurveSpec& curve);
// The curve the editor takes from a file's text: a curve with fewer than two position points
// reads as the default curve, one with fewer than two gain points gets the open gain.
Result<model::ScratchCurveSpec> import_curve(std::string_view text);
Result<model::ScratchCurveSpec> import_curve_file(const std::filesystem::path& path);
// Writes the curve under the file's stem as its name; the file is replaced only once the new
// text is complete on disk, so a failed export leaves an existing file as it was.
Status export_curve_file(const std::filesystem::path& path, model::ScratchCurveSpec curve);

// What the editor lends its toolbar for one call.
struct ToolbarInputs {
    std::uint8_t slot = 0;
    model::ScratchCurveSpec& curve;
    std::uint64_t track = 0;
    commands::CommandSender& command_tx;
    float length = 1.0f;
    CurveView& view;
    bool restore = false;
    bool export_file = false;
    bool load_file = false;
    // Why the last import or export of this slot failed; empty when it did not.
    std::string_view file_error;
    Uuid track_id{};
    document::CurveSteps* curve_steps = nullptr;
};
void curve_toolbar(ToolbarInputs& in);
// The faces of the export and load buttons: an icon, or a word in a build without the icon font.
std::string export_button_label();
std::string load_button_label();

struct EditorContext {
    std::map<std::uint32_t, float>& params;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    app::FileDialogs* dialogs = nullptr;  // none: export and load do nothing
    app::FilePicks* file_picks = nullptr;  // where the dialogs' answers arrive; none: as without dialogs
    // The deck's state as the track last saved or loaded it, whose curves a slot shows until it
    // is changed here.
    std::span<const std::uint8_t> saved_state = {};
    Uuid track_id{};  // the track's identity, by which the working copies and the editor's view are kept
    document::CurveSteps* curve_steps = nullptr;  // where its edits are recorded; none: nowhere
};
// Draws the editor into the current layout and applies this frame's interaction.
void curve_editor(EditorContext& ctx);
// The reason the last import or export of the slot failed, shown in its toolbar; empty when the
// last one succeeded.
std::string file_error(const Uuid& track, std::uint8_t slot);
void set_file_error(const Uuid& track, std::uint8_t slot, std::string message);

// The cells of one row of the gesture picker (slots 4 × row to 4 × row + 3).
struct PickerGeometry {
    float width = 62;
    float height = 34;
    float note_size = 9;
    float number_size = 8;
    float name_size = 8.5f;
};
ImU32 slot_colour(std::uint8_t slot);
const char* slot_note_name(std::uint8_t slot);
// A cell clicked makes its slot the one the deck plays, a value of `owner`'s instrument.
void gesture_picker_row(int row, std::uint8_t active, const PickerGeometry& cell, devices::InstrumentParamContext& owner);

}  // namespace plix::synth_panels::curve_editor
