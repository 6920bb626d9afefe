#pragma once
// A private JACK server with the dummy driver for one test program: unique name, started with a
// timeout, and stopped (then killed if need be) by the destructor, also when a test fails.

#include "backend/jack_backend.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
inline pid_t spawn_child(std::vector<std::string> args, const std::string& output_path,
                         const std::string& error_path = "/dev/null") {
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
    const int err = error_path == output_path ? out : open(error_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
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

// JACK keeps the servers of one user in a shared-memory registry of eight entries, and a server
// killed without unregistering (a test stopped by its time limit) keeps its entry. Tests therefore
// run their servers side by side only up to a small count: each test that talks to JACK holds one
// of these machine-wide slots for its whole run. CTest hands out as many (the "jack" resource of
// tools/ctest-resources.json) and so starts no more of these tests than there are slots; a test run
// outside CTest's scheduling, or beside another run on the machine, waits here for a free one.
inline constexpr int kJackSlots = 4;

inline std::string jack_slot_path(int slot) {
    return "/tmp/plix-jack-tests.slot" + std::to_string(slot) + ".lock";
}

class JackSlot {
public:
    JackSlot() {
        if (wait_until([&] { return try_take(); }, std::chrono::seconds(240))) return;
        std::fprintf(stderr, "still waiting for one of the machine's %d JACK test slots (%s...)\n", kJackSlots,
                     jack_slot_path(0).c_str());
        while (!try_take()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~JackSlot() {
        if (fd_ >= 0) close(fd_);
    }
    JackSlot(const JackSlot&) = delete;
    JackSlot& operator=(const JackSlot&) = delete;

private:
    bool try_take() {
        for (int slot = 0; slot < kJackSlots; ++slot) {
            const int fd = open(jack_slot_path(slot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return true;
            }
            close(fd);
        }
        return false;
    }
    int fd_ = -1;
};

// A server registering or unregistering while another one does the same can find the registry
// half written: starting and stopping a server is one short turn at a time, machine-wide.
class JackRegistryTurn {
public:
    JackRegistryTurn() {
        fd_ = open("/tmp/plix-jack-tests.registry.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~JackRegistryTurn() {
        if (fd_ >= 0) close(fd_);
    }
    JackRegistryTurn(const JackRegistryTurn&) = delete;
    JackRegistryTurn& operator=(const JackRegistryTurn&) = delete;

private:
    int fd_ = -1;
};

// The registry as the installed JACK lays it out: six 32-bit words (its mark, protocol, type,
// size, header length, entry length), then eight server entries filling the rest of the header,
// each a process id followed by the server's name.
inline constexpr std::uint32_t kJackRegistryMark = 0x4a41434b;  // "KCAJ" read as a little-endian word
inline constexpr int kJackRegistryServers = 8;
inline constexpr std::size_t kJackRegistryHead = 6 * sizeof(std::uint32_t);

inline bool is_running_jackd(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto open_paren = line.find('('), close_paren = line.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos) return false;
    if (line.substr(open_paren + 1, close_paren - open_paren - 1) != "jackd") return false;
    return !(close_paren + 2 < line.size() && line[close_paren + 2] == 'Z');
}

// JACK frees a dead server's entry only when a server of the same name starts, and every test
// server has a name of its own: each server killed without unregistering (one that would not stop
// in its grace period on a loaded machine, or whose test was stopped) keeps its entry for good,
// and with eight such entries no server starts at all ("Too many servers already active"). The
// entries of servers no longer running (gone, a zombie, or their id now another program's) are
// cleared as JACK clears a dead one of the same name. A registry of another layout is left as it
// is. Returns how many entries were cleared; the caller holds the registry turn.
inline int reclaim_dead_jack_servers(const std::string& registry = "/dev/shm/jack-shm-registry",
                                     bool (*running)(pid_t) = is_running_jackd) {
    const int fd = open(registry.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint32_t head[6] = {};
    int cleared = 0;
    if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && head[0] == kJackRegistryMark &&
        head[4] > kJackRegistryHead && (head[4] - kJackRegistryHead) % kJackRegistryServers == 0) {
        const std::size_t stride = (head[4] - kJackRegistryHead) / kJackRegistryServers;
        struct stat st {};
        if (stride > sizeof(pid_t) && fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= head[4]) {
            const std::vector<char> zeros(stride, 0);
            for (int i = 0; i < kJackRegistryServers; ++i) {
                const off_t at = static_cast<off_t>(kJackRegistryHead + i * stride);
                pid_t pid = 0;
                if (pread(fd, &pid, sizeof pid, at) != static_cast<ssize_t>(sizeof pid) || pid == 0) continue;
                if (running(pid)) continue;
                if (pwrite(fd, zeros.data(), stride, at) == static_cast<ssize_t>(stride)) ++cleared;
            }
        }
    }
    close(fd);
    return cleared;
}

// Only dead entries can fill the registry when no server runs at all (other tests' servers may be
// running beside this one, for minutes): then remove it, and JACK makes a fresh one.
inline bool any_jackd_running() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (is_running_jackd(static_cast<pid_t>(std::stol(pid)))) return true;
    }
    return false;
}

inline void clear_stale_jack_registry() {
    if (any_jackd_running()) return;
    std::error_code ec;
    std::filesystem::remove("/dev/shm/jack-shm-registry", ec);
}

class JackServer {
public:
    // `take_slot` false: the caller already holds a JackSlot.
    explicit JackServer(const std::string& tag, unsigned period = 256, bool take_slot = true) : tag_(tag) {
        if (take_slot) slot_.emplace();
        // Every server has a name of its own: a client of a server that went away under it
        // leaves its semaphores behind under the server's name, where a later server of the same
        // name would trip over them.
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
        const JackRegistryTurn turn;
        kill(pid_, SIGTERM);
        int status = 0;
        // A server killed leaves its registry entry behind: a loaded machine's server is given
        // its time to unregister.
        const bool gone = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(15));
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
            const JackRegistryTurn turn;
            reclaim_dead_jack_servers();
            forget_semaphores();
            // A client that the server hears nothing from within its timeout is shut down; on a
            // busy machine a sanitizer build's client can fall that silent for longer than the
            // default half second, so the tests' server waits for it far longer.
            pid_ = spawn_child({"jackd", "--no-realtime", "-t", "10000", "-n", name_, "-d", "dummy", "-r", "48000", "-p",
                                std::to_string(period)},
                               log_path(), log_path());
            // A server started beside other tests' servers and windows may take a while to answer.
            if (pid_ > 0) ready_ = wait_until([] { return jack_probe(); }, std::chrono::seconds(attempt ? 30 : 15));
        }
        // What the server said is all there is to tell why it did not answer.
        std::ifstream said(log_path());
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        if (!ready_)
            std::fprintf(stderr, "JACK server %s (%s) did not answer; it said:\n%s\n", name_.c_str(), tag_.c_str(), text.c_str());
        std::error_code ec;
        std::filesystem::remove(log_path(), ec);
    }

    std::string log_path() const { return "/tmp/" + name_ + ".log"; }

    // A client of a server that went away under it leaves its semaphores behind under the
    // server's name; a server started again under that name (`start_again`) must not hand them to
    // its new clients with what they last counted. No server of this name runs now.
    void forget_semaphores() const {
        const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path(), ec);
    }

    std::string tag_;
    std::optional<JackSlot> slot_;
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace plix::backend::test
