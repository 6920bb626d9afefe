/*
 * Starts the desktop's opener as a child process, looked up on PATH and given this process's
 * environment, then hands its pid over for reaping.
 */
#include "app/desktop_open.hpp"

#include "base/job_registry.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace plix::app {

bool open_with_desktop(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    (void)jobs::reap_child(pid);
    return true;
}

}  // namespace plix::app
