#pragma once
// The main window's input, held in arrival order and handed to the toolkit a frame at a time.
// The toolkit keeps key and button *states*, read once per frame: a press and its release in one
// frame are never seen, and a pointer read when the frame starts is wherever the pointer has got
// to since the press. So each frame takes events only while none of them undoes or hides an
// earlier one of the same frame, and the pointer the toolkit sees is the one the events carried,
// never the pointer's position at the time the frame is drawn.

#include "frame_io/frame_input.hpp"

#include <SDL.h>
#include <imgui.h>

#include <deque>

namespace plix::shell {

// One wheel event into the toolkit's wheel, for every window: the window system counts sideways
// turns positive to the right, the toolkit positive to the left (the way the view moves).
void add_wheel(const SDL_MouseWheelEvent& wheel, ImGuiIO& io);

class InputQueue {
public:
    InputQueue() = default;
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;
    ~InputQueue();

    // Keys, text, pointer, wheel, focus and dropped files; other events are not kept.
    void push(const SDL_Event& event);
    bool empty() const { return events_.empty(); }
    std::size_t size() const { return events_.size(); }

    // Takes this frame's events into the toolkit's input and the frame record, and sets the
    // pointer and its buttons the toolkit reads. Called after the platform back end's new frame
    // (which reads the pointer's position of the moment) and before the toolkit's. True when the
    // frame took a button change: its result shows only in the frames after it.
    bool feed_frame(ImGuiIO& io, frame_io::FrameInput& in);

private:
    struct FrameLimits;
    bool fits(const SDL_Event& e, const FrameLimits& frame) const;
    void take(const SDL_Event& e, FrameLimits& frame, ImGuiIO& io, frame_io::FrameInput& in);

    std::deque<SDL_Event> events_;
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    bool buttons_[3] = {false, false, false};
};

}  // namespace plix::shell
