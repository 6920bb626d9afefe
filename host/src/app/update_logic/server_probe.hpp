#pragma once
// Whether the audio server answers, asked on a thread of its own: a server that is busy or half
// started may keep a client open waiting, and the window must never wait with it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace plix::app::update_logic {

class ServerProbe {
public:
    using Clock = std::chrono::steady_clock;
    using Check = std::function<bool()>;

    // `check` runs on the probe's thread; the default opens and closes a JACK client.
    explicit ServerProbe(Check check = {}, Clock::duration interval = std::chrono::milliseconds(500));
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // Never waits. True once for each check that found the server; while none runs and the
    // last one ended at least `interval` before `now`, starts the next.
    bool found(Clock::time_point now);
    bool checking() const { return thread_.joinable(); }

private:
    struct Answer {
        std::atomic<bool> done{false};
        std::atomic<bool> there{false};
    };
    Check check_;
    Clock::duration interval_;
    std::shared_ptr<Answer> answer_;
    std::thread thread_;
    std::optional<Clock::time_point> last_ended_;
};

}  // namespace plix::app::update_logic
