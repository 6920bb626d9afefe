/*
 * Runs named jobs on detached threads and keeps a record of each until it ends. Starting a job
 * adds its record, and the job's own thread removes it and signals the condition variable that a
 * cancelling caller waits on. Each thread shares ownership of the state, so a job may outlive the
 * registry object that started it.
 */
#include "base/job_registry.hpp"

#include "base/log.hpp"

#include <pthread.h>
#include <sys/wait.h>

#include <cstdint>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace plix::jobs {

namespace {

// Points at a token on the job thread's own stack; null on other threads, where stop_requested()
// is therefore false.
thread_local const std::stop_token* current_token = nullptr;

}  // namespace

struct JobRegistry::State {
    struct Job {
        std::uint64_t id;
        std::string name;
        std::stop_source stop;
    };
    mutable std::mutex mutex;
    std::uint64_t next_id = 0;
    std::condition_variable ended;
    // A list, because each thread holds an iterator to its record while others come and go.
    std::list<Job> jobs;
};

JobRegistry::JobRegistry() : state_(std::make_shared<State>()) {}

JobRegistry::~JobRegistry() = default;

bool JobRegistry::start_job(std::string name, std::function<void(std::stop_token)> work) {
    std::list<State::Job>::iterator job;
    {
        std::lock_guard lock(state_->mutex);
        // Recorded before the thread exists, so even a job that ends at once finds its record to
        // erase.
        job = state_->jobs.insert(state_->jobs.end(), State::Job{++state_->next_id, std::move(name), {}});
    }
    try {
        std::thread([state = state_, job, work = std::move(work)]() mutable {
            // Linux takes at most 15 characters plus the terminator and rejects longer names.
            pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
            const std::stop_token token = job->stop.get_token();
            current_token = &token;
            try {
                work(token);
            } catch (const std::exception& e) {
                log::error("[Jobs] {} failed: {}", job->name, e.what());
            }
            // What the work captured is destroyed before the record goes, so a job reported as
            // ended holds nothing any more.
            work = nullptr;
            current_token = nullptr;
            std::lock_guard lock(state->mutex);
            state->jobs.erase(job);
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        log::error("[Jobs] cannot start {}: {}", job->name, e.what());
        std::lock_guard lock(state_->mutex);
        state_->jobs.erase(job);
        return false;
    }
    return true;
}

std::vector<std::string> JobRegistry::cancel_and_wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    for (auto& job : state_->jobs) job.stop.request_stop();
    // Only the jobs in flight now are waited for, not those they start meanwhile.
    const std::uint64_t newest = state_->next_id;
    auto running = [&] {
        std::vector<std::string> names;
        for (const auto& job : state_->jobs)
            if (job.id <= newest) names.push_back(job.name);
        return names;
    };
    // Waiting releases the mutex, which ending jobs need to remove their records; with none
    // running it returns at once.
    state_->ended.wait_for(lock, bound, [&] { return running().empty(); });
    std::vector<std::string> left = running();
    for (const auto& name : left)
        log::warn("[Jobs] {} did not end within {} ms of being asked to stop; it is left to end on its own", name,
                  bound.count());
    return left;
}

std::size_t JobRegistry::in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.size();
}

JobRegistry& program_jobs() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static JobRegistry* jobs = new JobRegistry();
    return *jobs;
}

bool stop_requested() { return current_token && current_token->stop_requested(); }

bool reap_child(int pid) {
    return program_jobs().start("reap-child", [pid](std::stop_token stop) {
        int status = 0;
        // 0 means the child still runs; its pid or an error (-1) ends the loop. A stop request
        // ends it too, leaving the child unreaped.
        while (!stop.stop_requested() && waitpid(pid, &status, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
}

}  // namespace plix::jobs
