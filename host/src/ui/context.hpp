#pragma once
// One toolkit context per OS window, and what all windows share: the application memory, the
// font atlas and the repaint scheduler. The frame logic reaches the window being drawn through
// `current_window()`; the window shell (or a headless test) runs begin_frame / end_frame around
// each frame.

#include "ui/app_memory.hpp"
#include "ui/fonts.hpp"
#include "frame_io/frame_input.hpp"
#include "frame_io/widget_kit.hpp"
#include "ui/repaint.hpp"
#include "ui/widget_log.hpp"

#include <imgui.h>

namespace plix::ui {

struct UiShared {
    explicit UiShared(float display_scale = 1.0f) : fonts(display_scale) {}
    AppMemory memory;
    FontAtlas fonts;
    RepaintScheduler repaint;
};

// The part of the window not yet taken by panels, carved from its edges in order.
struct LayoutState {
    ImVec2 min;
    ImVec2 max;
};

// Whether `imgui` is the toolkit context of a window that still exists (closed windows' contexts
// are gone).
bool window_exists(const ImGuiContext* imgui);

class WindowContext final : public frame_io::KitWindow {
public:
    explicit WindowContext(UiShared& shared);
    ~WindowContext() override;
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    ImGuiContext* imgui() const override { return imgui_; }
    UiShared& shared() { return shared_; }
    // The window as the shell drives it: begin_frame and end_frame below, and the widget log.
    frame_io::FrameInput& frame_input() override { return input; }
    void start_frame(ImVec2 display_size, float delta_seconds) override;
    ImDrawData* finish_frame() override;
    std::string widget_list() const override;
    frame_io::FrameInput input;
    WidgetLog widgets;
    LayoutState layout;

private:
    friend void begin_frame(WindowContext&, ImVec2, float);
    friend void make_current(WindowContext&);
    friend ImDrawData* end_frame();
    UiShared& shared_;
    ImGuiContext* imgui_ = nullptr;
    float styled_zoom_ = 0.0f;
    int settling_frames_ = 0;  // frames in a row asked for a window still finding its size
};

// Makes `window` current and starts its frame: the style follows the atlas's zoom, the widget
// log and the panel layout start afresh, the toolkit starts its frame. The shell has fed the
// toolkit's input before.
void begin_frame(WindowContext& window, ImVec2 display_size, float delta_seconds);
// Ends the frame and returns what to draw. A window that appeared in this frame was measured
// hidden (an auto-sized one keeps settling for a frame or two): the frame asks for the next ones
// itself, so that a dialog opened by a click is drawn, where it ends up, without waiting for
// more input.
ImDrawData* end_frame();

WindowContext& current_window();
// Makes `window` current again in the middle of its frame (after a frame of another window).
void make_current(WindowContext& window);
bool has_current_window();
inline AppMemory& memory() { return current_window().shared().memory; }
inline frame_io::FrameInput& input() { return current_window().input; }
inline RepaintScheduler& repaint() { return current_window().shared().repaint; }

}  // namespace plix::ui
