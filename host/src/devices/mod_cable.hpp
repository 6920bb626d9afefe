#pragma once
// Routing by cable: a modulator card starts a drag on its output, parameter controls near the
// cable register themselves as the drop target, and the overlay drawn above every panel shows
// the cable, decides the drop when the pointer is released and queues the connection. The frame
// logic of the next frame turns each queued connection into a routing of the interface's copy
// and the engine command that adds it. All of it lives in the memory every window shares, so a
// cable may start in one window and end in another.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "ui/color.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plix::devices::modulators {

// The gradients of the parameter controls blend the same way (see ui/color.hpp).
using ui::blend_color;

// The points the cable is drawn through, `start` first and `end` last.
inline constexpr std::size_t mod_cable_samples = 29;
std::array<ImVec2, mod_cable_samples> mod_cable_points(ImVec2 start, ImVec2 end);

// The drooping cable from `start` to `end` with its glow, travelling dots and end markers, on
// the topmost layer. `intensity` 1 while dragging, falling to 0 as it fades; `colour`'s alpha is
// ignored.
void draw_mod_cable(ImU32 colour, bool target_hit, ImVec2 start, ImVec2 end, float intensity);

}  // namespace plix::devices::modulators

namespace plix::devices {

// The cable being dragged, stored by the modulator card when the drag begins on its output.
struct ModCableDrag {
    commands::RackLocation rack;  // the rack the modulator lives in
    Uuid modulator;
    std::string label;
    ImU32 colour = IM_COL32(255, 255, 255, 255);  // the modulator kind's colour, opaque
    ImVec2 start;                                 // the output's centre on screen

    static void store(ModCableDrag drag);
    static std::optional<ModCableDrag> peek();
    static std::optional<ModCableDrag> take();
    // The cards keep the last point of the drag here while it moves: the cable ends there while
    // the pointer is outside every window.
    static void store_last_point(ImVec2 p);
    static std::optional<ImVec2> last_point();
};

// The parameter under the cable in this frame: the one nearest to the pointer registers.
struct ModDropTarget {
    commands::ModRouteTarget target;
    ImVec2 min;
    ImVec2 max;
    float distance = 0;  // from the pointer to the control's rectangle

    // Keeps `candidate` unless a target at most as far is stored already (the control drawn
    // first wins a tie).
    static void offer(const ModDropTarget& candidate);
    static std::optional<ModDropTarget> peek();
    static void clear();
};

struct PendingModConnection {
    ModCableDrag drag;
    ModDropTarget target;
};

// The two short animations after a release.
struct CableRipple {
    ImVec2 end;
    double start_time = 0;
    ImU32 colour = 0;
};
struct CableFade {
    ImVec2 start;
    ImVec2 end;
    double start_time = 0;
    ImU32 colour = 0;
};

inline constexpr double ripple_seconds = 0.26;
inline constexpr double fade_seconds = 0.14;

// Start of a frame, before any control draws: the drop target of the last frame is forgotten,
// and a drag whose release frame has passed without a target is let go.
void begin_cable_frame();
// Above every panel, after they are drawn: the ripple, the fade and the live cable; a release
// over a target queues one connection.
void mod_cable_overlay();
// Takes every queued connection, oldest first.
std::vector<PendingModConnection> take_pending_mod_connections();



}  // namespace plix::devices
