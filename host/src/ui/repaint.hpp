#pragma once
// Nothing is drawn while nothing changes. Anything that needs a new frame asks for one, now or
// after a delay, from any thread; the window shell sleeps on its event queue until the earliest
// request is due or an event arrives. A request from another thread also wakes the shell.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace plix::ui {

class RepaintScheduler {
public:
    using Clock = std::chrono::steady_clock;

    // `wake` is called (from the requesting thread) when a request may end the shell's sleep.
    void set_waker(std::function<void()> wake);

    void request_repaint() { request_repaint_after(Clock::duration::zero()); }
    void request_repaint_after(Clock::duration delay);
    void request_repaint_at(Clock::time_point when);

    // The earliest pending request, if any.
    std::optional<Clock::time_point> next_due() const;
    // True (and the request consumed) when a request is due at `now`.
    bool take_due(Clock::time_point now);
    // How long the shell may sleep from `now`: none means "until an event comes".
    std::optional<Clock::duration> sleep_budget(Clock::time_point now) const;

private:
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> due_;
    std::function<void()> wake_;
};

}  // namespace plix::ui
