#pragma once
// The window shell: one SDL window with its renderer and toolkit context, the event loop that
// sleeps until input or a repaint request arrives, and the application object it drives once
// per frame and drops when the window closes. A start that cannot set up its renderer returns
// an error and leaves SDL shut down, so that the next start (with another renderer) can follow.
// The toolkit context and what goes with it come from the widget kit, handed in by whoever
// starts the shell.

#include "base/result.hpp"
#include "frame_io/widget_kit.hpp"
#include "shell/renderer.hpp"

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plix::shell {

// Keys, pointer and dropped files of one SDL event into a window's frame input; the caller
// handles what is its own window's business (quit and close).
void add_input_event(const SDL_Event& e, frame_io::FrameInput& in);

struct WindowOptions {
    int width = 1280;   // initial inner size in logical points
    int height = 800;
    bool maximized = true;
    RendererKind renderer = RendererKind::OpenGl;
    bool vsync = true;
};

// What the application sees of one frame.
class ShellFrame {
public:
    ShellFrame(SDL_Window* window, frame_io::KitWindow& kit_window) : window_(window), kit_window_(kit_window) {}
    bool close_requested() const { return kit_window_.frame_input().close_requested; }
    void cancel_close() { cancel_close_ = true; }
    bool close_cancelled() const { return cancel_close_; }
    // The application closes the window itself (after its own dialog decided).
    void close() { close_ = true; }
    bool close_wanted() const { return close_; }
    void set_title(const std::string& title);
    void maximize();
    // What this frame asked of the window manager (a frame without a window records only).
    const std::string& requested_title() const { return title_; }
    bool maximize_requested() const { return maximize_; }

private:
    SDL_Window* window_;
    frame_io::KitWindow& kit_window_;
    bool cancel_close_ = false;
    bool close_ = false;
    std::string title_;
    bool maximize_ = false;
};

// Windows an application opens beside the main one: the loop hands them the events addressed
// to them, and they are drawn during the main window's frame.
class ExtraWindows {
public:
    virtual ~ExtraWindows() = default;
    // True when the event belongs to one of these windows.
    virtual bool take_event(const SDL_Event& event) = 0;
};

class ShellApp {
public:
    virtual ~ShellApp() = default;
    virtual void update(ShellFrame& frame) = 0;
    virtual ExtraWindows* extra_windows() { return nullptr; }
    // A fingerprint of what other threads publish for the window to show (the engine's meters and
    // playhead). While the loop sleeps it looks at it every `shown_state_interval` and draws a
    // frame when it changed, so that meters falling to rest after a stop or notes played from a
    // keyboard show without input; the engine itself never wakes the window.
    virtual std::uint64_t shown_state() { return 0; }
    static constexpr std::chrono::milliseconds shown_state_interval{33};
    // Once the state has stayed the same for `shown_state_settle` of looks (meters at rest, the
    // transport stopped), the loop looks only every `shown_state_rest_interval`: each look wakes
    // the thread and reads the display connection, which is most of what a window left alone
    // costs. The first change after that shows at most this much later, and the looks go back to
    // every `shown_state_interval`.
    static constexpr std::chrono::milliseconds shown_state_settle{1000};
    static constexpr std::chrono::milliseconds shown_state_rest_interval{100};
    // How long the sleeping loop waits before its next look, after `unchanged` looks in a row
    // that found the state the last frame showed.
    static std::chrono::milliseconds shown_state_wait(unsigned unchanged) {
        return unchanged * shown_state_interval < shown_state_settle ? shown_state_interval
                                                                     : shown_state_rest_interval;
    }
};

// What one start of the window is given by whoever starts it: the widget kit's side of the
// window, and how to make the application on it once the renderer runs. A start that fails
// drops both; the next start asks for new ones.
struct WindowStart {
    std::unique_ptr<frame_io::WidgetKit> kit;
    std::function<std::unique_ptr<ShellApp>()> create_app;
};
using MakeWindowStart = std::function<WindowStart()>;

// Opens the window titled `app_name`, takes its parts from `make` and makes the application
// once, then runs the frame loop until the window closes. Returns normally after a close, an
// error when the window or renderer cannot start.
Status run(const std::string& app_name, const WindowOptions& options, const MakeWindowStart& make);

}  // namespace plix::shell
