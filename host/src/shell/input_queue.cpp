#include "shell/input_queue.hpp"

#include "shell/window_shell.hpp"

#include <algorithm>
#include <vector>

namespace plix::shell {

namespace {

int button_index(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) return 0;
    if (button == SDL_BUTTON_RIGHT) return 1;
    if (button == SDL_BUTTON_MIDDLE) return 2;
    return -1;
}

// A key a text field or the toolkit's navigation acts on when it goes down. A text field acts on
// at most one of them per frame and takes the frame's typed text before them, so after one goes
// down the frame takes no more keys or text. A letter or the space bar without Ctrl only types.
bool is_action_key(const SDL_Event& e, const ImGuiIO& io) {
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Scancode code = e.key.keysym.scancode;
    if (std::find(std::begin(io.KeyMap), std::end(io.KeyMap), static_cast<int>(code)) == std::end(io.KeyMap))
        return false;
    const bool command = (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    const bool types = (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) || code == SDL_SCANCODE_SPACE;
    return command || !types;
}

}  // namespace

// What this frame has taken so far.
struct InputQueue::FrameLimits {
    bool button_changed = false;
    bool pointer_moved = false;
    bool action_key_down = false;
    std::vector<SDL_Scancode> keys_changed;
};

void add_wheel(const SDL_MouseWheelEvent& wheel, ImGuiIO& io) {
    // A tilt to the right shows what lies right.
    if (wheel.x > 0) io.MouseWheelH -= 1;
    if (wheel.x < 0) io.MouseWheelH += 1;
    if (wheel.y > 0) io.MouseWheel += 1;
    if (wheel.y < 0) io.MouseWheel -= 1;
}

InputQueue::~InputQueue() {
    for (const SDL_Event& e : events_)
        if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
}

void InputQueue::push(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_DROPFILE: events_.push_back(event); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_LEAVE: events_.push_back(event); break;
                default: break;
            }
            break;
        default: break;
    }
}

bool InputQueue::fits(const SDL_Event& e, const FrameLimits& frame) const {
    // Whatever follows a button change waits, so that the frame of a press or release sees the
    // pointer where it happened.
    if (frame.button_changed) return false;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // The pointer's way there is shown in a frame of its own before the button changes,
            // so that a drag ends where its last move left it.
            return !frame.pointer_moved;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (frame.action_key_down) return false;
            const SDL_Scancode code = e.key.keysym.scancode;
            if (e.type == SDL_KEYDOWN && e.key.repeat) return true;
            return std::find(frame.keys_changed.begin(), frame.keys_changed.end(), code) == frame.keys_changed.end();
        }
        case SDL_TEXTINPUT: return !frame.action_key_down;
        default: return true;
    }
}

void InputQueue::take(const SDL_Event& e, FrameLimits& frame, ImGuiIO& io, frame_io::FrameInput& in) {
    switch (e.type) {
        case SDL_MOUSEMOTION: {
            const ImVec2 p(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            if (p.x != pointer_.x || p.y != pointer_.y) frame.pointer_moved = true;
            pointer_ = p;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            pointer_ = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            if (const int b = button_index(e.button.button); b >= 0) {
                buttons_[b] = e.type == SDL_MOUSEBUTTONDOWN;
                frame.button_changed = true;
            }
            break;
        }
        case SDL_MOUSEWHEEL: add_wheel(e.wheel, io); break;
        case SDL_TEXTINPUT: io.AddInputCharactersUTF8(e.text.text); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode code = e.key.keysym.scancode;
            if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = e.type == SDL_KEYDOWN;
            // The modifiers the key came with, not those held when the frame is drawn: a Ctrl
            // released before the frame still made this key a shortcut.
            const Uint16 mod = e.key.keysym.mod;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            io.KeySuper = (mod & KMOD_GUI) != 0;
            if (!(e.type == SDL_KEYDOWN && e.key.repeat)) frame.keys_changed.push_back(code);
            if (is_action_key(e, io) && !e.key.repeat) frame.action_key_down = true;
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) io.AddFocusEvent(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) io.AddFocusEvent(false);
            // Out of the window the pointer hovers nothing, unless a held button drags it on.
            if (e.window.event == SDL_WINDOWEVENT_LEAVE && !buttons_[0] && !buttons_[1] && !buttons_[2]) {
                pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
                in.pointer_known = false;
            }
            break;
        default: break;
    }
    if (e.type != SDL_WINDOWEVENT && e.type != SDL_MOUSEWHEEL && e.type != SDL_TEXTINPUT) add_input_event(e, in);
}

bool InputQueue::feed_frame(ImGuiIO& io, frame_io::FrameInput& in) {
    FrameLimits frame;
    while (!events_.empty() && fits(events_.front(), frame)) {
        const SDL_Event e = events_.front();
        events_.pop_front();
        take(e, frame, io, in);
    }
    io.MousePos = pointer_;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = buttons_[b];
    return frame.button_changed;
}

}  // namespace plix::shell
