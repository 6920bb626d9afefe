#pragma once
// Panels and built-in instrument editors taken out of the main window into windows of their
// own. One owner holds the operating-system windows (`DetachedWindowHost`); each frame the
// detached passes ask it to show every detached window and run its body there, and when it
// cannot open a native window the same body is drawn as a window inside the main window. The
// layout of each panel (detached or not, last size and position) is remembered in
// `PlixApp::detached_panels` and saved with the application settings.

#include "base/uuid.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_shell.hpp"

#include <imgui.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace plix::ui {
struct UiShared;
}

namespace plix::app {

class PlixApp;

using settings::app::DetachablePanel;
using settings::app::DetachedLayoutMap;
using settings::app::DetachedPanelLayout;
using Size2 = std::array<float, 2>;

// The panel's display name and the inner size its window opens at while nothing is remembered;
// whether its body paints the panel's colour itself around the frames it draws (the master
// console's frames are filled with the window's cleared colour and need no fill beneath them).
struct PanelWindowInfo {
    std::string_view title;
    Size2 default_size;
    bool paints_ground = false;
};
PanelWindowInfo panel_window_info(DetachablePanel panel);
// The name of what the panel shows now: the editor panel of a sampler track whose editor is set to
// the sample is the "Sample Editor", as its tab says; any other panel goes by its display name.
std::string_view panel_title(const PlixApp& app, DetachablePanel panel);

// The one title rule of every detached window: "{} - Detached Panel" with the panel's display
// name or the track's name.
std::string detached_window_title(std::string_view name);
// Stable identifiers, one per panel and one per track.
std::string panel_window_id(DetachablePanel panel);
std::string instrument_window_id(const Uuid& track_id);  // "detached_plugin_{}"
// A built-in instrument reference starts with "builtin://" (the prefix alone counts).
bool is_builtin_instrument(std::string_view instrument_ref);
inline constexpr Size2 instrument_window_size{750, 320};

struct NativeWindowRequest {
    std::string id;
    std::string title;
    Size2 inner_size{0, 0};    // used when the window opens
    std::optional<Size2> pos;  // outer top-left corner, used when the window opens
    // The window's panel leaves its fill to the body (see `window_ground`).
    bool body_paints_ground = false;
};

// While the body of a native window whose panel left its fill to it runs: that fill and the colour
// the window is cleared to. None elsewhere: in the main window a body stands on what is drawn.
struct WindowGround {
    ImU32 fill = 0, cleared = 0;
};
std::optional<WindowGround> window_ground();

// A native window's frame between the toolkit's begin and end: `body` in the window's central
// panel, filled with the panel's colour unless the request leaves that to the body.
void native_window_frame(const NativeWindowRequest& request, const std::function<void()>& body);

// What a window said about itself in this frame.
struct NativeWindowReport {
    bool close_requested = false;
    std::optional<Size2> inner_size;
    std::optional<Size2> outer_pos;
};

// The owner of the windows beside the main one. The shell hands it the events addressed to
// its windows (`take_event`).
class DetachedWindowHost : public shell::ExtraWindows {
public:
    // Shows the window for this frame, opening it when new, and runs `body` inside it as a
    // central panel in the window's own toolkit context. False when no native window can be
    // opened: nothing ran, and the caller draws the body in the main window.
    virtual bool show(const NativeWindowRequest& request, const std::function<void()>& body,
                      NativeWindowReport& report) = 0;
    // Closes the windows that were not shown since the last call.
    virtual void end_frame() = 0;
};

// One event addressed to a detached window into its toolkit context and its frame input.
void record_window_event(ImGuiContext* imgui, frame_io::FrameInput& in, const SDL_Event& e);

// SDL windows sharing the main window's font atlas and application memory, on the renderer the
// environment chooses (as the main window does).
std::unique_ptr<DetachedWindowHost> make_sdl_window_host(ui::UiShared& shared);

// The same body as a window inside the main window (the current toolkit context): opened at
// the requested size and position, with a close button.
void show_in_main_window(const NativeWindowRequest& request, const std::function<void()>& body,
                         NativeWindowReport& report);

// Shows one detached window through `host` (null: no native windows), else in the main window.
// `body` runs inside the window; `zoom_keys` tells whether a native window applies the keyboard
// zoom of its own input first.
void show_detached_window(DetachedWindowHost* host, const NativeWindowRequest& request,
                          const std::function<void()>& body, bool zoom_keys, NativeWindowReport& report);

// What one detached panel's window did to its layout in this frame: a close asked by the
// user's close button docks the panel again (its size and place stay remembered), and the
// rectangles the platform reported are remembered; a rectangle not reported keeps the last one.
void detached_panel_window(bool& detached, std::optional<Size2>& size, std::optional<Size2>& pos,
                           const NativeWindowReport& report);

// One detached panel's window for this frame, at its remembered size and place (else the
// default size), filled by `content`; the report updates the panel's layout. True when the
// panel is docked again (its window was closed or its body re-attached it).
bool show_detached_panel_window(DetachedLayoutMap& layouts, DetachablePanel panel, DetachedWindowHost* host,
                                const std::function<void(DetachablePanel)>& content,
                                const std::function<std::string_view(DetachablePanel)>& title = {});

// The detached panels pass of the frame: every panel whose layout is detached, in panel order,
// gets its window at its remembered size and place (else the default size); the reports update
// the layout, and a panel whose window was closed is docked again and the layout saved at once.
// `title`, when given, names each panel's window in place of its display name.
void show_detached_panels(DetachedLayoutMap& layouts, DetachedWindowHost* host,
                          const std::function<void(DetachablePanel)>& content, const std::function<void()>& save_layout,
                          const std::function<std::string_view(DetachablePanel)>& title = {});

// A track's built-in instrument editor as the detached pass sees it, lent for one frame.
struct DetachedEditor {
    Uuid track_id;
    std::string track_name;
    std::string instrument_ref;
    bool* detached = nullptr;
    float* zoom = nullptr;
};
// The detached instrument editors pass: each built-in instrument whose editor is detached gets
// a 750 by 320 window; closing it clears the flag.
void show_detached_editors(const std::vector<DetachedEditor>& editors, DetachedWindowHost* host,
                           const std::function<void(const DetachedEditor&)>& content);

// The small controls of the docking switch.
// An icon button flipping `detached`, with the re-attach or the detach icon and hover text.
void detach_toggle_button(bool& detached);
// Fills the area with the "... is open in a separate window" placeholder; true in the frame in
// which its "Re-attach" button is clicked.
bool detached_panel_placeholder(DetachablePanel panel);

}  // namespace plix::app

namespace plix::app {

// The docked place of a detachable panel: its header strip with the detach toggle, the flag
// written back into the application's layout (saved when it changed). True when the caller
// draws the panel's content docked in this frame.
bool detachable_panel(app::PlixApp& app, settings::app::DetachablePanel panel);

}  // namespace plix::app
