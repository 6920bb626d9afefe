#pragma once
// One plix_plugin_host child from the workstation's side: finding the program, starting it with
// only its three standard descriptors, the first exchange (Init, LoadPlugin), line reads with a
// deadline, and ending and reaping it.
//
// The sandbox isolates crashes and hangs of a plug-in from the workstation; it is no security
// boundary: the child runs as the same user with the same rights.

#include "base/result.hpp"
#include "plugin_hosting/sandbox_protocol.hpp"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace plix::sandbox {

inline constexpr const char* host_program_name = "plix_plugin_host";
inline constexpr std::chrono::seconds start_answer_wait{10};
inline constexpr std::chrono::seconds request_answer_wait{2};
inline constexpr const char* line_too_long = "plugin IPC line too long";

// The candidates, in order: the variable PLIX_PLUGIN_HOST when set (an explicit choice), the
// folder of the running executable, then the install folder fixed at build time. Never the
// working directory: a program found there would run with the user's rights.
std::vector<std::string> plugin_host_candidates();
// "Could not find plix_plugin_host binary! Checked: [\"a\", \"b\"]" when none exists.
Result<std::string> find_plugin_host_binary();

// Buffered lines from a descriptor, each read with a deadline; a line longer than max_line_bytes
// fails the read rather than grow the buffer further.
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    // Errors: "plugin IPC read timed out", "poll() on plugin pipe failed", "plugin IPC pipe
    // closed (EOF)", "read from plugin pipe failed", "plugin IPC line too long" (the rest of that
    // line is dropped, so that the next read starts at the next line).
    Result<std::string> read_line(std::chrono::steady_clock::time_point deadline);

private:
    int fd_ = -1;
    std::string buffer_;
    size_t scanned_ = 0;     // bytes of buffer_ known to hold no "\n"
    bool skipping_ = false;  // inside a line that was too long: dropped up to its "\n"
};

struct ChildExit {
    bool signalled = false;
    int code = 0;  // exit status or signal number
    std::string describe() const;  // "exit status 3", "signal 11 (Segmentation fault)"
};

// The pipes of one child: commands out, answers in. Writers and readers hold the owner's lock.
class ChildIo {
public:
    ChildIo() = default;
    ChildIo(int stdin_fd, int stdout_fd) : stdin_fd_(stdin_fd), out_(stdout_fd) {}
    ChildIo(ChildIo&&) noexcept;
    ChildIo& operator=(ChildIo&&) noexcept;
    ChildIo(const ChildIo&) = delete;
    ChildIo& operator=(const ChildIo&) = delete;
    ~ChildIo() { close(); }

    bool open() const { return stdin_fd_ >= 0; }
    void close();
    // Writes one whole line within `deadline`; a child that stopped reading makes it fail.
    Status write_line(std::string_view line, std::chrono::steady_clock::time_point deadline);
    Status send(const HostCommand& command, std::chrono::steady_clock::time_point deadline) {
        return write_line(frame(command), deadline);
    }
    Result<HostResponse> receive(std::chrono::steady_clock::time_point deadline);

private:
    int stdin_fd_ = -1;
    LineReader out_;
};

// The process of one child. Its owner alone asks for its exit and kills it, so that a process id
// is never signalled after it was reaped.
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills and reaps a child that still runs.
    ~Child();

    // Starts the program without arguments; standard error is the workstation's.
    static Result<Child> start(const std::string& program);

    pid_t pid() const { return pid_; }
    // Readable once the child has ended (a process descriptor); -1 where the system has none.
    int exit_fd() const { return pidfd_; }
    bool running() const { return pid_ > 0 && !exit_; }
    ChildIo& io() { return io_; }
    ChildIo take_io() { return std::move(io_); }

    // The exit, when it has happened (never waits).
    std::optional<ChildExit> poll_exit();
    // SIGKILL when still running, then waits for it.
    ChildExit kill_and_reap();

private:
    void release();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    ChildIo io_;
    std::optional<ChildExit> exit_;
};

// Start and first exchange: Init must answer Initialized ("Plugin failed to initialize"
// otherwise); LoadPlugin must answer PluginLoaded, an Error carries the host's message. A child
// that fails is killed and reaped.
Result<Child> spawn_child(const std::string& plugin_path, const ShmemConfig& shmem, double sample_rate);

}  // namespace plix::sandbox
