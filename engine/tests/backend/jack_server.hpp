#pragma once
// A private JACK server with the dummy driver for one test program: unique name, started with a
// timeout, and stopped (then killed if need be) by the destructor, also when a test fails.

#include "backend/jack_backend.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plix::backend::test {

inline bool wait_until(const auto& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Runs a shell command under a time limit and returns its standard output.
inline std::string capture_output(const std::string& command, int seconds = 10) {
    std::string cmd = "timeout -k 2 " + std::to_string(seconds) + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Starts a program in its own process group that dies with the test process, so a test killed by
// its time limit leaves no server or tool behind.
inline pid_t spawn_child(std::vector<std::string> args, const std::string& output_path) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    if (null >= 0) dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A helper program (a JACK tool) run through the shell, its output sent to `output_path` (or
// discarded); ended by the destructor.
class Helper {
public:
    explicit Helper(const std::string& command, const std::string& output_path = "/dev/null", int seconds = 30) {
        pid_ = spawn_child({"sh", "-c", "exec timeout -k 2 " + std::to_string(seconds) + " " + command}, output_path);
    }
    // JACK tools may hang in their exit handler when the server is busy: ask, then force.
    ~Helper() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// JACK servers of one user share a shared-memory registry, and servers started and stopped at the
// same moment by parallel test processes trip over it. Every test that talks to JACK holds this
// machine-wide lock for its whole run.
class JackLock {
public:
    JackLock() {
        fd_ = open("/tmp/plix-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        // Never unlocked: a server started beside another test's would shut that one's down.
        // CTest runs the listed JACK tests one at a time, so a long wait here means another test
        // run on the machine holds the lock; the test's own time limit ends a wait that is too long.
        if (wait_until([&] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }, std::chrono::seconds(240))) return;
        std::fprintf(stderr, "still waiting for the machine's JACK lock (/tmp/plix-jack-tests.lock)\n");
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~JackLock() {
        if (fd_ >= 0) close(fd_);
    }
    JackLock(const JackLock&) = delete;
    JackLock& operator=(const JackLock&) = delete;

private:
    int fd_ = -1;
};

// JACK keeps at most eight servers in a shared registry and reclaims an entry only for the same
// server name, so servers that were killed without unregistering (a test stopped by its time
// limit) fill it for good and every later server fails with "too many servers". When no server
// has started in the last five minutes, the registry can only hold such dead entries: remove it,
// and JACK makes a fresh one.
inline bool recent_jackd_running() {
    double uptime = 0;
    if (FILE* f = fopen("/proc/uptime", "r")) {
        if (fscanf(f, "%lf", &uptime) != 1) uptime = 0;
        fclose(f);
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open_paren = line.find('('), close_paren = line.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos) continue;
        if (line.substr(open_paren + 1, close_paren - open_paren - 1) != "jackd") continue;
        std::istringstream rest(line.substr(close_paren + 2));
        std::string field, state;
        rest >> state;
        if (state == "Z") continue;
        for (int i = 4; i < 22; ++i) rest >> field;  // field 22 is the start time in ticks
        const double started = std::stod(field) / ticks;
        if (uptime - started < 300.0) return true;
    }
    return false;
}

inline void clear_stale_jack_registry() {
    if (recent_jackd_running()) return;
    std::error_code ec;
    std::filesystem::remove("/dev/shm/jack-shm-registry", ec);
}

class JackServer {
public:
    // `take_lock` false: the caller already holds the JackLock.
    explicit JackServer(const std::string& tag, unsigned period = 256, bool take_lock = true) {
        if (take_lock) lock_.emplace();
        static int counter = 0;
        name_ = "plixtest-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        launch(period);
    }
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // After `stop`: the same server again, as a user starts theirs again, here with `period`.
    bool start_again(unsigned period) {
        stop();
        launch(period);
        return ready_;
    }

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

    // Ends the server: SIGTERM, then SIGKILL after a grace period.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        const bool gone = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
        if (!gone) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    void launch(unsigned period) {
        ready_ = false;
        for (int attempt = 0; attempt < 2 && !ready_; ++attempt) {
            if (attempt == 1) {
                stop();
                clear_stale_jack_registry();
            }
            // A client that the server hears nothing from within its timeout is shut down; on a
            // busy machine a sanitizer build's client can fall that silent for longer than the
            // default half second, so the tests' server waits for it far longer.
            pid_ = spawn_child({"jackd", "--no-realtime", "-t", "10000", "-n", name_, "-d", "dummy", "-r", "48000", "-p",
                                std::to_string(period)},
                               "/dev/null");
            if (pid_ > 0) ready_ = wait_until([] { return jack_probe(); }, std::chrono::seconds(attempt ? 10 : 5));
        }
    }

    std::optional<JackLock> lock_;
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace plix::backend::test
