#pragma once
// Whether a thread of this process waits asleep, as the kernel reports it: a thread that spins
// on a word stays runnable however long it waits, one that sleeps on it does not.

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace plix::test {

// The state letter of thread `tid` of this process ('R' running or runnable, 'S' asleep, ...);
// 0 when it cannot be read.
inline char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may hold spaces; the state follows the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Whether `tid` is seen asleep within `bound`, looked at every millisecond: a generous bound for
// a loaded machine, which only a thread that never sleeps uses up.
inline bool seen_asleep(pid_t tid, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    do {
        if (thread_state(tid) == 'S') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace plix::test
