#pragma once
// The program's background jobs (web requests, decoding, plug-in loading, file opening) run on
// threads of their own that the window does not wait for. Quit must not leave them running into
// the libraries' teardown at exit: it asks every job in flight to stop and waits for them a
// bounded time. A job that does not end within the bound is named in the log and left to end on
// its own, so that quit never hangs on it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

namespace plix::jobs {

class JobRegistry {
public:
    JobRegistry();
    // Jobs still running keep what they share with the registry: it may go before them.
    ~JobRegistry();
    JobRegistry(const JobRegistry&) = delete;
    JobRegistry& operator=(const JobRegistry&) = delete;

    // Runs `work` (called with a std::stop_token, or with nothing) on a thread of its own named
    // `name` (at most 15 bytes are shown). The token tells the job that it was asked to stop;
    // `stop_requested` says the same on its thread. What `work` holds is released on the job's
    // thread before the job counts as ended. False, and nothing runs (`work` is released here),
    // when no thread can be made.
    template <class Work>
    bool start(std::string name, Work work) {
        auto shared = std::make_shared<Work>(std::move(work));
        return start_job(std::move(name), [shared](std::stop_token stop) {
            if constexpr (std::is_invocable_v<Work&, std::stop_token>) (*shared)(std::move(stop));
            else (*shared)();
        });
    }

    // Asks every job in flight to stop and waits until they have ended, at most `bound` in all.
    // The names of those still running (also logged); jobs started later run as before.
    std::vector<std::string> cancel_and_wait(std::chrono::milliseconds bound);

    std::size_t in_flight() const;

    struct State;

private:
    bool start_job(std::string name, std::function<void(std::stop_token)> work);

    std::shared_ptr<State> state_;
};

// The registry of the whole program; never destroyed, as jobs left running may still end.
JobRegistry& program_jobs();

// On a job's thread: the job was asked to stop. False on every other thread.
bool stop_requested();

// Reaps a child program (the desktop's opener) as a job of the program's registry, so that the
// frame never waits for it; a stop leaves the child to end on its own. False when no job starts.
bool reap_child(int pid);

}  // namespace plix::jobs
