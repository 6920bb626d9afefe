#pragma once
// What the window shell drives of the widget kit, declared beneath both so that the shell needs
// nothing of the kit itself: it runs each frame of a window's toolkit context through
// `KitWindow`, and sleeps on the repaint requests, has the fonts uploaded and clears the window
// through `WidgetKit`. The widget kit implements both; whoever starts the shell hands one in.

#include "frame_io/frame_input.hpp"

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace plix::frame_io {

// One OS window's toolkit context.
class KitWindow {
public:
    virtual ~KitWindow() = default;
    virtual ImGuiContext* imgui() const = 0;
    virtual FrameInput& frame_input() = 0;
    // Makes the window current and starts its frame; the shell has fed the toolkit's input before.
    virtual void start_frame(ImVec2 display_size, float delta_seconds) = 0;
    // Ends the frame and returns what to draw.
    virtual ImDrawData* finish_frame() = 0;
    // The widgets the last frame drew, as the text a test driving the program reads.
    virtual std::string widget_list() const = 0;
};

// What one start of the window holds of the widget kit: the main window's context and what all
// windows share.
class WidgetKit {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~WidgetKit() = default;
    virtual KitWindow& main_window() = 0;
    // The colour behind every panel, which the renderer clears the window to.
    virtual ImVec4 window_fill() const = 0;

    // True when the font atlas was rebuilt, so that the renderer must load it again.
    virtual bool rebuild_fonts_if_needed() = 0;
    // Once a frame has begun the renderer holds the atlas, and the kit's copy of it may go.
    virtual void release_font_upload_copy() = 0;

    // The repaint requests the sleeping loop waits on: `wake` ends its sleep from any thread.
    virtual void set_waker(std::function<void()> wake) = 0;
    // How long the loop may sleep from `now`: none means until an event comes.
    virtual std::optional<Clock::duration> sleep_budget(Clock::time_point now) const = 0;
    // True (and the request consumed) when a request is due at `now`.
    virtual bool take_due_repaint(Clock::time_point now) = 0;
    virtual void request_repaint_after(Clock::duration delay) = 0;
};

}  // namespace plix::frame_io
