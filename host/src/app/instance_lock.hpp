#pragma once
// Tells a workstation that another one already runs on the same configuration folder: both
// write its settings files and autosave snapshots, so the user is told at start. The first
// holds "instance.lock" there locked for as long as it runs; the lock goes with the process,
// however it ends.

#include <filesystem>

namespace plix::app {

class InstanceLock {
public:
    InstanceLock() = default;
    // Takes the lock in `config_dir` (made if missing). `another_running()` says whether another
    // process held it; a lock that cannot be made at all counts as none held.
    explicit InstanceLock(const std::filesystem::path& config_dir);
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;

    bool another_running() const { return another_running_; }

private:
    int fd_ = -1;
    bool another_running_ = false;
};

}  // namespace plix::app
