#include "app/update_logic/server_probe.hpp"

#include "backend/jack_backend.hpp"

#include <pthread.h>

#include <system_error>

namespace plix::app::update_logic {

ServerProbe::ServerProbe(Check check, Clock::duration interval)
    : check_(check ? std::move(check) : Check([] { return backend::jack_probe(); })), interval_(interval) {}

ServerProbe::~ServerProbe() {
    if (!thread_.joinable()) return;
    // A check held up by a server that hangs must not hold up the program's exit: the thread
    // keeps its own share of the answer and of the check, and ends on its own.
    if (answer_->done.load(std::memory_order_acquire)) thread_.join();
    else thread_.detach();
}

bool ServerProbe::found(Clock::time_point now) {
    if (thread_.joinable()) {
        if (!answer_->done.load(std::memory_order_acquire)) return false;
        thread_.join();
        last_ended_ = now;
        if (answer_->there.load(std::memory_order_relaxed)) return true;
    }
    // A clock that went backwards counts as too early.
    if (last_ended_ && (now < *last_ended_ || now - *last_ended_ < interval_)) return false;
    answer_ = std::make_shared<Answer>();
    try {
        thread_ = std::thread([answer = answer_, check = check_] {
            pthread_setname_np(pthread_self(), "plix-srv-probe");
            answer->there.store(check(), std::memory_order_relaxed);
            answer->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread now: the next frame tries again after the interval.
        last_ended_ = now;
    }
    return false;
}

}  // namespace plix::app::update_logic
