#pragma once
// The expanded console's strip pane: its header row (strip width, trim row, the chain's A/B
// slots and preset files), then one strip per track in a horizontally scrolling area, the
// return-bus strips and the master strip. The strip elements (section labels, read-outs, pan,
// meter, fader, insert rows) are shared by the three kinds of strip.

#include "app/master_panel_context.hpp"
#include "model/fx_slots.hpp"
#include "devices/param_gestures.hpp"

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plix::mixbus {
struct MeterTable;
}

namespace plix::master_panel::console {

inline constexpr float wide_strip = 90.0f;
inline constexpr float narrow_strip = 48.0f;
inline constexpr float master_strip_width = 110.0f;
inline constexpr float separator_width = 6.0f;

// What the strips ask of the window during the frame; the docked console acts on them after
// drawing (a detached one does not).
struct StripRequests {
    std::optional<std::size_t> track_device_request;  // select the track and show its chain
    std::optional<std::size_t> return_bus;            // show the bus's chain
    bool master_effects = false;                      // show the master chain
};

// --- Strip elements --------------------------------------------------------------------------

void section_label(std::string_view text);
// "{:+.1} dB", or "-∞" at -120 dB and below.
std::string db_text(float db);
void db_readout(bool strong, ImU32 colour, float db);
// "C" within 0.02 of the centre, else "L" or "R" and the percentage.
std::string pan_label(float pan);
// A slider over -1..1, `width` wide, with the pan label under it; true when it changed the value.
// `edges`, when given, gets the slider's press and release, for a drag's one undo step.
bool pan_slider(const char* id, float width, float& pan, devices::GestureEdges* edges = nullptr);
// Two columns on a -60..+6 dB scale: bars of the levels, lines of the peaks, a red 0 dB mark.
void stereo_meter(ImDrawList* painter, ImVec2 min, ImVec2 max, float peak_l, float peak_r, float level_l, float level_r);
struct FaderResponse {
    bool changed = false;
    bool drag_ended = false;
};
// A vertical slider 22 wide over 0..1.5; with Shift held it moves a tenth as far as the pointer.
FaderResponse fader(const char* id, float& value, float height);
struct InsertClicks {
    bool name = false;
    bool bypass = false;  // the slot's flag has been flipped already
    bool remove = false;
};
InsertClicks insert_row(model::FxSlotData& slot, float width, const std::string& log_prefix);

// --- Strips and pane ---------------------------------------------------------------------------

struct StripInputs {
    const app::MasterPanelContext& app;
    const mixbus::MeterTable* meters;  // null without an engine
    float width;                       // of track and return-bus strips
    StripRequests& requests;
    float header_bottom = 0;  // the lowest point the header row above the strips drew
};

void track_strip(const StripInputs& in, std::size_t track);
// The track strips in their horizontally scrolling area `area` wide, then the return-bus strips
// and the master strip, each as high as the space left.
void strip_row(const StripInputs& in, float area);
void return_strip(const StripInputs& in, std::size_t bus);
void master_strip(const StripInputs& in);

// The track area's width for an available width, a strip width and a number of return buses.
float track_area_width(float available, float strip_width, std::size_t return_buses);

void console_header(const app::MasterPanelContext& app);
void strips_pane(const app::MasterPanelContext& app, const mixbus::MeterTable* meters, StripRequests& requests);

// What the docked console does with the strips' requests.
void answer_requests(const app::MasterPanelContext& app, const StripRequests& requests);

}  // namespace plix::master_panel::console
