/*
 * Starts the plug-in host as a child process, exchanges text lines with it and makes sure it is
 * reaped. spawn_child finds the program, starts it, then sends Init and LoadPlugin in turn,
 * reading one answer after each. Commands go out through a socket on the child's standard input
 * and answers come back through a pipe from its standard output, both non-blocking so that
 * deadlines hold. Child owns the process and its ChildIo; releasing it kills a process that still
 * runs before closing the descriptors.
 */
#include "plugin_hosting/sandbox_child.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "plugin_hosting/sandbox_block.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

#ifndef PLIX_PLUGIN_HOST_INSTALL_DIR
// Used only when the build does not define a directory of its own.
#define PLIX_PLUGIN_HOST_INSTALL_DIR "/usr/local/lib/plix"
#endif

namespace plix::sandbox {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only places tied to the installed program: a path taken from the working folder would run
// whatever program of that name happens to sit there.
std::vector<std::string> plugin_host_candidates() {
    // The order is the priority: the environment variable, the directory of the running
    // executable, then the install directory. An empty variable counts as unset, and an unreadable
    // /proc/self/exe just drops that entry.
    std::vector<std::string> out;
    if (const char* explicit_path = std::getenv("PLIX_PLUGIN_HOST"); explicit_path && *explicit_path)
        out.emplace_back(explicit_path);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) out.push_back((self.parent_path() / host_program_name).string());
    out.push_back((fs::path(PLIX_PLUGIN_HOST_INSTALL_DIR) / host_program_name).string());
    return out;
}

Result<std::string> find_plugin_host_binary() {
    std::vector<std::string> tried;
    for (const auto& c : plugin_host_candidates()) {
        struct stat st {};
        // The first regular file wins, symbolic links followed. Whether it can be executed shows
        // only when posix_spawn tries.
        if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
        if (std::find(tried.begin(), tried.end(), c) == tried.end()) tried.push_back(c);
    }
    std::string list = "[";
    for (size_t i = 0; i < tried.size(); ++i) list += fmt::format("{}\"{}\"", i ? ", " : "", tried[i]);
    list += "]";
    return fail(fmt::format("Could not find plix_plugin_host binary! Checked: {}", list));
}

// Returns one line with its newline. Bytes beyond it, or an unfinished line at a timeout, stay in
// buffer_ for the next call.
Result<std::string> LineReader::read_line(Clock::time_point deadline) {
    for (;;) {
        // After an overlong line its remainder is thrown away up to the next newline; otherwise
        // that tail would be read as an answer of its own.
        if (skipping_) {
            const auto nl = buffer_.find('\n');
            if (nl == std::string::npos) {
                buffer_.clear();
            } else {
                buffer_.erase(0, nl + 1);
                skipping_ = false;
            }
            scanned_ = 0;
        }
        // Only the new bytes are searched, so that a long answer costs one pass, not one per read.
        if (auto nl = skipping_ ? std::string::npos : buffer_.find('\n', scanned_); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl + 1);
            buffer_.erase(0, nl + 1);
            scanned_ = 0;
            // The line has already left the buffer, so the next call goes on with the one after
            // it.
            if (!utf8::valid(line)) return fail("read from plugin pipe failed: stream did not contain valid UTF-8");
            return line;
        }
        // With 100 bytes held and no newline among them, the next search starts at byte 100.
        scanned_ = buffer_.size();
        // Bounds the memory an endless line can take. The error is returned once, and later calls
        // do the skipping.
        if (buffer_.size() > max_line_bytes) {
            buffer_.clear();
            scanned_ = 0;
            skipping_ = true;
            return fail(line_too_long);
        }
        const auto now = Clock::now();
        if (now >= deadline) return fail("plugin IPC read timed out");
        // The cast rounds down, so 0.4 ms left would become a poll of 0 ms and the loop would
        // spin; adding one makes it 1 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (r == 0) {
            if (Clock::now() >= deadline) return fail("plugin IPC read timed out");
            continue;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("poll() on plugin pipe failed: {}", std::strerror(errno)));
        }
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // No writer holds the pipe any more. An unfinished line still in the buffer is not
        // returned.
        if (n == 0) return fail("plugin IPC pipe closed (EOF)");
        if (n < 0) {
            // Nothing was lost: the loop returns to the deadline check and polls again.
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(fmt::format("read from plugin pipe failed: {}", std::strerror(errno)));
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string ChildExit::describe() const {
    if (signalled) return fmt::format("signal {} ({})", code, strsignal(code));
    if (code == unreadable_block_exit)
        return fmt::format("exit status {} (the shared block held sizes it could not use)", code);
    return fmt::format("exit status {}", code);
}

ChildIo::ChildIo(ChildIo&& o) noexcept : stdin_fd_(o.stdin_fd_), out_(std::move(o.out_)) {
    // The descriptor has one owner; left set, a close() on the source would close it under this
    // object.
    o.stdin_fd_ = -1;
    o.out_ = LineReader();
}
ChildIo& ChildIo::operator=(ChildIo&& o) noexcept {
    if (this != &o) {
        close();
        stdin_fd_ = o.stdin_fd_;
        out_ = std::move(o.out_);
        o.stdin_fd_ = -1;
        o.out_ = LineReader();
    }
    return *this;
}
void ChildIo::close() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (out_.fd() >= 0) ::close(out_.fd());
    stdin_fd_ = -1;
    out_ = LineReader();
}

Child::Child(Child&& o) noexcept : pid_(o.pid_), pidfd_(o.pidfd_), io_(std::move(o.io_)), exit_(o.exit_) {
    // With pid -1, poll_exit and kill_and_reap on the source can reach no process.
    o.pid_ = -1;
    o.pidfd_ = -1;
}
Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The process held so far is killed and reaped first, since its pid is about to be
        // overwritten.
        release();
        pid_ = o.pid_;
        pidfd_ = o.pidfd_;
        io_ = std::move(o.io_);
        exit_ = o.exit_;
        o.pid_ = -1;
        o.pidfd_ = -1;
    }
    return *this;
}
Child::~Child() { release(); }

void Child::release() {
    // Comes before the closes because kill_and_reap signals through pidfd_.
    if (running()) kill_and_reap();
    io_.close();
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

Result<Child> Child::start(const std::string& program) {
    // Standard input is a socket so that writing to a child that has gone fails with EPIPE
    // instead of raising SIGPIPE in the workstation (MSG_NOSIGNAL).
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other programs the workstation starts; the
    // copies that dup2 makes at 0 and 1 do not carry the flag. Standard error is not redirected,
    // so the child shares the workstation's.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return fail(fmt::format("Failed to open stdin: {}", std::strerror(errno)));
    if (pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        return fail(fmt::format("Failed to open stdout: {}", std::strerror(err)));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Nothing of the workstation's but the three standard descriptors reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // Gives the error number as its result, so `err` is used for the message and not errno. The
    // child inherits the whole environment.
    const int err = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
    // The child's ends are then closed on this side whether or not the spawn worked. If out[1]
    // stayed open here, read_line would never see EOF after the child's exit.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[1]);
    ::close(out[1]);
    if (err != 0) {
        ::close(in[0]);
        ::close(out[0]);
        return fail(fmt::format("{} (os error {})", std::strerror(err), err));
    }
    Child c;
    c.pid_ = pid;
    // This may be -1 where the call fails; kill_and_reap then falls back to the plain pid.
    c.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // A full or empty channel now gives EAGAIN instead of blocking past the deadline. Only this
    // side's ends change; the child's stay blocking.
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    c.io_ = ChildIo(in[0], out[0]);
    return c;
}

// The deadline matters only once the socket is full: a line that fits is sent even if the deadline
// has passed. After a timeout the child may already hold the first part of the line.
Status ChildIo::write_line(std::string_view line, Clock::time_point deadline) {
    if (stdin_fd_ < 0) return fail("plugin stdin is closed");
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::send(stdin_fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const auto now = Clock::now();
            if (now >= deadline) return fail("plugin IPC write timed out");
            pollfd p{stdin_fd_, POLLOUT, 0};
            // The poll's result can be ignored, since the loop tries to send again and checks the
            // time itself.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            (void)::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            continue;
        }
        return fail(fmt::format("write to plugin pipe failed: {}", std::strerror(errno)));
    }
    return {};
}

// Takes the next line whatever command it answers, so callers must pair commands and answers in
// order.
Result<HostResponse> ChildIo::receive(Clock::time_point deadline) {
    auto line = out_.read_line(deadline);
    if (!line.ok()) return fail(line.error());
    return parse_response_line(line.value());
}

std::optional<ChildExit> Child::poll_exit() {
    // waitpid hands out an exit status only once, so it is kept for later calls.
    if (exit_) return exit_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // Zero means the child still runs; an error is also reported as no exit known.
    if (r != pid_) return std::nullopt;
    ChildExit e;
    e.signalled = WIFSIGNALED(status);
    e.code = e.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    exit_ = e;
    return exit_;
}

ChildExit Child::kill_and_reap() {
    // A child that ended by itself keeps its own status and is not signalled.
    if (auto e = poll_exit()) return *e;
    if (pid_ <= 0) return {};
    if (pidfd_ >= 0)
        (void)syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    else
        (void)::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the kill has taken effect, starting again when a signal interrupts it. Without
    // this wait the child would remain a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ChildExit e;
    e.signalled = WIFSIGNALED(status);
    e.code = e.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    exit_ = e;
    return e;
}

Result<Child> spawn_child(const std::string& plugin_path, const ShmemConfig& shmem, double sample_rate) {
    auto program = find_plugin_host_binary();
    if (!program.ok()) return fail(program.error());
    log::debug("[PluginNode] Spawning: {}", program.value());
    auto started = Child::start(program.value());
    if (!started.ok()) return fail(started.error());
    Child child = std::move(started).value();

    // Whatever fails from here, the child goes (Child's destructor kills and reaps it).
    auto exchange = [&](const HostCommand& command) -> Result<HostResponse> {
        // One deadline covers both the write and the answer, and each exchange gets a fresh one.
        const auto deadline = Clock::now() + start_answer_wait;
        if (auto w = child.io().send(command, deadline); !w.ok()) return fail(w.error());
        return child.io().receive(deadline);
    };
    auto init = exchange(cmd::Init{Uuid::new_v4(), shmem});
    if (!init.ok()) return fail(init.error());
    // Any other answer, an error included, gives this general message; for LoadPlugin the child's
    // own error text is passed on.
    if (!std::holds_alternative<resp::Initialized>(init.value())) return fail("Plugin failed to initialize");

    auto loaded = exchange(cmd::LoadPlugin{plugin_path, sample_rate});
    if (!loaded.ok()) return fail(loaded.error());
    if (const auto* e = std::get_if<resp::Error>(&loaded.value())) return fail(e->message);
    if (!std::holds_alternative<resp::PluginLoaded>(loaded.value()))
        return fail(fmt::format("Plugin failed to load: unexpected answer {}", loaded.value().index()));
    return child;
}

}  // namespace plix::sandbox
