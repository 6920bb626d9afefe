#pragma once
// The scratch deck's editor frame: a fixed-height panel with the header (title, badges, the
// Bank/Transpose switch, detach and zoom), the trim strip row and the curve editor area. It also
// holds, per track, the engine's shared playhead cell that the turntable and the curve editor read.

#include "app/file_picks.hpp"
#include "base/uuid.hpp"
#include "commands/engine_command.hpp"
#include "devices/param_owners.hpp"
#include "document/undo_history.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace plix::synth_panels::scratch_deck {

// What the instrument editor hands the panel; passed on unchanged to the rows it draws.
struct DeckContext {
    std::map<std::uint32_t, float>& params;
    std::span<const devices::InstrumentParamDescriptor> descriptors;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    app::FileDialogs* file_dialogs = nullptr;  // none: the panel's file buttons do nothing
    app::FilePicks* file_picks = nullptr;  // where the dialogs' answers arrive; none: as without dialogs
    std::span<const std::uint8_t> saved_state = {};  // the deck's state as the track holds it
    Uuid track_id{};  // the track's identity, by which the panels keep what they hold for it
    float bpm = 120.0f;  // the project's tempo, which a recorded gesture's preview plays at
    document::CurveSteps* curve_steps = nullptr;  // where its curve edits are recorded; none: nowhere
    const document::EditInlet* edits = nullptr;  // a mode chosen becomes one step of it
};

inline constexpr std::uint32_t play_mode_param = 10;

// The editor frame; `detached` and `zoom` belong to the caller and are changed in place.
void deck_panel(DeckContext& ctx, bool& detached, float& zoom);

// The panel's size for a window content width `window_width` at the effective zoom.
struct PanelSize {
    float width = 0;
    float height = 0;
};
PanelSize panel_size(float window_width, float z);
// The trim strip's four column widths for the row's available width.
std::array<float, 4> trim_columns(float available, float z);
// The caller's zoom after this frame's zoom keys (only while detached and Ctrl or Command held).
float zoom_after_keys(float zoom, bool plus, bool minus, bool reset);

// Fetches the shared playhead cell of the track from the engine once, without waiting: a call
// asks, a later call takes the answer. A refused send, an answer without a cell or a question the
// engine dropped stores nothing, so the next call asks again.
// The engine is asked by the track's index; the cell is kept by the track's identity.
void ensure_playhead_handle(commands::CommandSender& command_tx, std::uint64_t track, const Uuid& track_id);
// The value in the track's playhead cell; none while the panel holds no cell for it.
std::optional<float> playhead_position(const Uuid& track);

}  // namespace plix::synth_panels::scratch_deck
