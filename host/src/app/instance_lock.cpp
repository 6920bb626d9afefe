/*
 * Holds an exclusive `flock` on a file through one open descriptor, which moves with the object
 * and whose closing gives the lock up.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace plix::app {

InstanceLock::InstanceLock(const std::filesystem::path& config_dir) {
    std::error_code ec;
    // The error is not checked here: without the folder the open below fails, and the object
    // simply holds no lock.
    std::filesystem::create_directories(config_dir, ec);
    const auto file = config_dir / "instance.lock";
    // O_NOFOLLOW and O_NONBLOCK: nothing planted there (a link, a FIFO) is followed or waited on.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    // Read `errno` before `close`, which may overwrite it. Only EWOULDBLOCK means a lock held
    // elsewhere.
    another_running_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), another_running_(other.another_running_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        another_running_ = other.another_running_;
    }
    return *this;
}

}  // namespace plix::app
