#include "ui/repaint.hpp"

namespace plix::ui {

void RepaintScheduler::set_waker(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void RepaintScheduler::request_repaint_after(Clock::duration delay) { request_repaint_at(Clock::now() + delay); }

void RepaintScheduler::request_repaint_at(Clock::time_point when) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (due_ && *due_ <= when) return;  // an earlier request already covers this one
        due_ = when;
        wake = wake_;
    }
    // The sleeping shell computed its timeout from the old request: wake it to take the new one.
    if (wake) wake();
}

std::optional<RepaintScheduler::Clock::time_point> RepaintScheduler::next_due() const {
    std::lock_guard lock(mutex_);
    return due_;
}

bool RepaintScheduler::take_due(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!due_ || *due_ > now) return false;
    due_.reset();
    return true;
}

std::optional<RepaintScheduler::Clock::duration> RepaintScheduler::sleep_budget(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (!due_) return std::nullopt;
    return *due_ > now ? *due_ - now : Clock::duration::zero();
}

}  // namespace plix::ui
