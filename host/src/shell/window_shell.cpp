#include "shell/window_shell.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "shell/file_drag.hpp"
#include "shell/input_queue.hpp"
#include "shell/window_title.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace plix::shell {

std::string shown_title(std::string_view text) {
    if (text.size() <= max_title_bytes) return std::string(text);
    constexpr std::string_view ellipsis = "\u2026";
    return std::string(utf8::cut(text, max_title_bytes - ellipsis.size())) + std::string(ellipsis);
}

void ShellFrame::set_title(const std::string& title) {
    title_ = shown_title(title);
    if (window_ && title_ != SDL_GetWindowTitle(window_)) SDL_SetWindowTitle(window_, title_.c_str());
}

void ShellFrame::maximize() {
    maximize_ = true;
    if (window_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED)) SDL_MaximizeWindow(window_);
}

namespace {

using Clock = std::chrono::steady_clock;

// SDL's own messages reach the workstation's log under the same filter.
void sdl_log(void*, int, SDL_LogPriority priority, const char* message) {
    switch (priority) {
        case SDL_LOG_PRIORITY_VERBOSE: log::trace("[SDL] {}", message); break;
        case SDL_LOG_PRIORITY_DEBUG: log::debug("[SDL] {}", message); break;
        case SDL_LOG_PRIORITY_INFO: log::info("[SDL] {}", message); break;
        case SDL_LOG_PRIORITY_WARN: log::warn("[SDL] {}", message); break;
        default: log::error("[SDL] {}", message); break;
    }
}

// Written only when it changed, through a temporary file, so that a reader never sees half a
// frame's list.
void write_widget_log(const std::string& path, std::string text, std::string& last) {
    if (text == last) return;
    const std::string tmp = path + ".tmp";
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0) last = std::move(text);
    }
}

// The number of frames drawn so far, kept in a file for a measurement to read from outside: one
// fixed-width write in place per frame, so a reader never sees a half-written number.
class FrameCountFile {
public:
    explicit FrameCountFile(const char* path) {
        if (path && *path) fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~FrameCountFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    FrameCountFile(const FrameCountFile&) = delete;
    FrameCountFile& operator=(const FrameCountFile&) = delete;
    void frame_drawn() {
        if (fd_ < 0) return;
        ++frames_;
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%20llu\n", static_cast<unsigned long long>(frames_));
        if (n > 0 && ::pwrite(fd_, text, static_cast<std::size_t>(n), 0) != n) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    std::uint64_t frames_ = 0;
};

// Each frame's time on the window thread (its update, the detached windows drawn within it, the
// draw and the present), for a measurement to read from outside. Records wait in a fixed buffer
// and go to the file a few times a second in one write, so a frame costs no allocation and almost
// never a system call. A record is "END UPDATE TOTAL\n": the frame's end on the monotonic clock
// and the two durations, all in microseconds.
class FrameTimeFile {
public:
    explicit FrameTimeFile(const char* path) {
        if (path && *path) fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ >= 0) text_ = std::make_unique<char[]>(capacity);
    }
    ~FrameTimeFile() {
        flush();
        if (fd_ >= 0) ::close(fd_);
    }
    FrameTimeFile(const FrameTimeFile&) = delete;
    FrameTimeFile& operator=(const FrameTimeFile&) = delete;
    bool enabled() const { return fd_ >= 0; }
    void frame(Clock::time_point start, Clock::time_point updated, Clock::time_point end) {
        if (fd_ < 0) return;
        const auto us = [](Clock::duration d) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        };
        const int n = std::snprintf(text_.get() + used_, capacity - used_, "%lld %lld %lld\n",
                                    us(end.time_since_epoch()), us(updated - start), us(end - start));
        if (n > 0 && static_cast<std::size_t>(n) < capacity - used_) used_ += static_cast<std::size_t>(n);
        if (capacity - used_ < record_room || end - flushed_ >= flush_interval) {
            flush();
            flushed_ = end;
        }
    }

private:
    static constexpr std::size_t capacity = 16384;
    static constexpr std::size_t record_room = 64;
    static constexpr std::chrono::milliseconds flush_interval{250};
    void flush() {
        if (fd_ < 0 || used_ == 0) return;
        if (::write(fd_, text_.get(), used_) != static_cast<ssize_t>(used_)) {
            ::close(fd_);
            fd_ = -1;
        }
        used_ = 0;
    }
    int fd_ = -1;
    std::unique_ptr<char[]> text_;
    std::size_t used_ = 0;
    Clock::time_point flushed_{};
};

// Everything that lives for one start, released in reverse order (and SDL shut down) however
// the start ends.
struct Session {
    SDL_Window* window = nullptr;
    std::unique_ptr<frame_io::WidgetKit> kit;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<ShellApp> app;
    ~Session() {
        if (app) {
            // The window goes away at once; the application's shutdown may take a few seconds.
            if (window) SDL_HideWindow(window);
            if (kit) ImGui::SetCurrentContext(kit->main_window().imgui());
            app.reset();
        }
        if (kit) ImGui::SetCurrentContext(kit->main_window().imgui());
        if (kit) frame_io::set_textures(kit->main_window().imgui(), nullptr);
        renderer.reset();
        kit.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
};

}  // namespace

void add_input_event(const SDL_Event& e, frame_io::FrameInput& in) {
    const auto modifiers_of = [](Uint16 mod) {
        return frame_io::Modifiers{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
                             (mod & KMOD_GUI) != 0};
    };
    switch (e.type) {
        case SDL_KEYDOWN:
            in.key_presses.push_back({e.key.keysym.sym, modifiers_of(e.key.keysym.mod), e.key.repeat != 0});
            in.modifiers = modifiers_of(e.key.keysym.mod);
            if (!in.key_down(e.key.keysym.sym)) in.keys_down.push_back(e.key.keysym.sym);
            break;
        case SDL_KEYUP:
            in.modifiers = modifiers_of(e.key.keysym.mod);
            std::erase(in.keys_down, e.key.keysym.sym);
            break;
        case SDL_MOUSEMOTION:
            in.pointer_known = true;
            in.pointer_x = static_cast<float>(e.motion.x);
            in.pointer_y = static_cast<float>(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            in.buttons_down[b] = down;
            in.pointer_events.push_back({static_cast<frame_io::PointerButton>(b), down, static_cast<float>(e.button.x),
                                         static_cast<float>(e.button.y)});
            break;
        }
        case SDL_DROPFILE:
            if (e.drop.file) {
                in.dropped_paths.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        default: break;
    }
}

// Without a display that paces the swaps (a virtual display, vertical sync refused) frames
// followed each other as fast as they could be drawn: none starts sooner than one refresh of the
// window's display after the last, sixty a second where the display does not say.
static Clock::duration shortest_frame_interval(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    int hz = 60;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

Status run(const std::string& app_name, const WindowOptions& options, const MakeWindowStart& make) {
    SDL_LogSetOutputFunction(sdl_log, nullptr);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only real desktops: without a display the start must fail, not open an invisible window.
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::string error = std::string("cannot start the video subsystem: ") + SDL_GetError();
        SDL_Quit();
        return fail(error);
    }
    Session s;
    log::debug("[UI] Video driver: {}", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
    prepare_window_attributes(options.renderer);
    Uint32 flags = window_flags(options.renderer) | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    s.window = SDL_CreateWindow(app_name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options.width,
                                options.height, flags);
    if (!s.window) return fail(std::string("cannot create the window: ") + SDL_GetError());

    WindowStart start = make();
    s.kit = std::move(start.kit);
    frame_io::KitWindow& window = s.kit->main_window();
    ImGui::SetCurrentContext(window.imgui());
    auto renderer = make_renderer(options.renderer, s.window, options.vsync);
    if (!renderer) return fail(renderer.error());
    s.renderer = std::move(renderer).value();
    frame_io::set_textures(window.imgui(), s.renderer.get());

    // Worker threads wake the sleeping loop with an event of our own.
    const Uint32 wake_event = SDL_RegisterEvents(1);
    s.kit->set_waker([wake_event] {
        SDL_Event e{};
        e.type = wake_event;
        SDL_PushEvent(&e);
    });

    s.app = start.create_app();

    frame_io::FrameInput& window_input = window.frame_input();
    // Where a test driving the program under a virtual display reads the main window's widgets.
    std::optional<std::string> widget_log_path;
    if (const char* p = std::getenv("PLIX_WIDGET_LOG"); p && *p) widget_log_path = p;
    std::string last_widget_log;
    FrameCountFile frame_count(std::getenv("PLIX_FRAME_COUNT_FILE"));
    FrameTimeFile frame_times(std::getenv("PLIX_FRAME_TIMES"));
    const auto started = Clock::now();
    auto last_frame = started;
    const Clock::duration frame_interval = shortest_frame_interval(s.window);
    auto last_frame_start = started - frame_interval;
    int frames_to_draw = 2;
    std::uint64_t shown_state = 0;  // what the last frame showed of the other threads' state
    unsigned unchanged_looks = 0;   // looks at it since then that found it the same
    bool quit = false;
    bool first_frame_drawn = false;
    const Uint32 window_id = SDL_GetWindowID(s.window);
    // Events wait here until a frame can take them without losing one.
    InputQueue input;

    // The drag-and-drop messages come only as raw window-system events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    auto handle = [&](const SDL_Event& e) {
        if (e.type == SDL_SYSWMEVENT) {
            // Only a drag over the window draws anything: the window system's other events are
            // the library's to handle.
            if (!e.syswm.msg) return;
            if (const auto drag = file_drag_message(*e.syswm.msg, s.window)) {
                frame_io::apply_file_drag(window_input, *drag);
                frames_to_draw = std::max(frames_to_draw, 2);
            }
            return;
        }
        if (ExtraWindows* extra = s.app->extra_windows(); extra && extra->take_event(e)) {
            frames_to_draw = std::max(frames_to_draw, 2);
            return;
        }
        frame_io::FrameInput& in = window_input;
        switch (e.type) {
            case SDL_QUIT: in.close_requested = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.windowID == window_id && e.window.event == SDL_WINDOWEVENT_CLOSE) in.close_requested = true;
                else if (e.window.windowID == window_id) input.push(e);
                break;
            default: input.push(e); break;
        }
        // A frame takes the input in, the next one shows what it changed. A click whose press
        // and release arrive together is seen pressed in one frame and released (clicked) in
        // the next, so its result shows only in a third.
        const bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
        if (e.type != wake_event) frames_to_draw = std::max(frames_to_draw, button ? 3 : 2);
    };

    while (!quit) {
        if (frames_to_draw == 0) {
            SDL_Event e;
            auto budget = s.kit->sleep_budget(Clock::now());
            const auto look = ShellApp::shown_state_wait(unchanged_looks);
            const bool watch = !budget || *budget > look;
            if (watch) budget = look;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*budget).count();
            if (SDL_WaitEventTimeout(&e, static_cast<int>(std::max<long long>(ms, 0)))) {
                handle(e);
                unchanged_looks = 0;
            } else if (watch) {
                if (s.app->shown_state() != shown_state) frames_to_draw = 1;
                else ++unchanged_looks;
            }
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (s.kit->take_due_repaint(Clock::now())) frames_to_draw = std::max(frames_to_draw, 1);
        if (window_input.close_requested) frames_to_draw = std::max(frames_to_draw, 1);
        if (frames_to_draw == 0) continue;
        // Input that arrives meanwhile is taken into the frame when it comes.
        if (const auto early = last_frame_start + frame_interval - Clock::now();
            early > Clock::duration::zero() && !window_input.close_requested) {
            SDL_Event e;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(early).count();
            if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) handle(e);
            continue;
        }
        last_frame_start = Clock::now();

        if (s.kit->rebuild_fonts_if_needed()) s.renderer->reload_fonts();
        s.renderer->new_frame();
        // The renderers have the atlas on the graphics side once a frame has begun (the OpenGL
        // one uploads it in its first frame, detached windows in theirs, each unpacking the
        // pixels again first).
        s.kit->release_font_upload_copy();
        ImGui::SetCurrentContext(window.imgui());
        if (input.feed_frame(ImGui::GetIO(), window_input)) frames_to_draw = std::max(frames_to_draw, 3);
        const auto now = Clock::now();
        window_input.time = std::chrono::duration<double>(now - started).count();
        window_input.widget_has_keyboard_focus = ImGui::GetIO().WantTextInput;
        const float dt = std::max(1e-4f, std::chrono::duration<float>(now - last_frame).count());
        last_frame = now;
        int w = 0, h = 0;
        SDL_GetWindowSize(s.window, &w, &h);
        window.start_frame(ImVec2(static_cast<float>(w), static_cast<float>(h)), dt);
        ShellFrame frame(s.window, window);
        s.app->update(frame);
        const auto updated = frame_times.enabled() ? Clock::now() : Clock::time_point{};
        ImDrawData* draw = window.finish_frame();
        s.renderer->render(draw, s.kit->window_fill());
        --frames_to_draw;
        frame_count.frame_drawn();
        if (frame_times.enabled()) frame_times.frame(last_frame_start, updated, Clock::now());
        if (!first_frame_drawn) {
            first_frame_drawn = true;
            log::debug("[UI] First frame drawn");
        }

        shown_state = s.app->shown_state();
        unchanged_looks = 0;
        if (widget_log_path) write_widget_log(*widget_log_path, window.widget_list(), last_widget_log);

        if ((window_input.close_requested && !frame.close_cancelled()) || frame.close_wanted()) quit = true;
        window_input.begin_frame();
        const ImGuiIO& io = ImGui::GetIO();
        // A held pointer button can drag; input still waiting needs frames to take it; a focused
        // text field blinks its cursor.
        if (io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2] || !input.empty())
            frames_to_draw = std::max(frames_to_draw, 1);
        else if (io.WantTextInput) s.kit->request_repaint_after(std::chrono::milliseconds(500));
    }
    return {};
}

}  // namespace plix::shell
