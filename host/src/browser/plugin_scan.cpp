#include "browser/plugin_scan.hpp"

#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "plugin_hosting/sandbox_child.hpp"
#include "plugin_hosting/sandbox_scan_candidates.hpp"

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

extern char** environ;

namespace plix::browser {

namespace {

using settings::BlockReason;
using settings::BlocklistEntry;
using settings::ScannedPlugin;
using Clock = std::chrono::steady_clock;

// What the reader of one scanner's output hands back.
struct ReaderOutput {
    std::string text;       // empty when the bytes were not valid UTF-8
    bool overflow = false;  // the scanner wrote more than the cap
};

// Drains the pipe to its end (or to the cap) and sends what it read; a send to a job that has
// stopped waiting fails and is ignored.
void read_scanner_output(int fd, std::size_t cap, rt::Sender<ReaderOutput> tx) {
    ReaderOutput out;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of file, or a read error: what was read is kept
        if (bytes.size() + static_cast<std::size_t>(got) > cap) {
            out.overflow = true;
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!out.overflow && utf8::valid(bytes)) out.text = std::move(bytes);
    (void)tx.try_send(std::move(out));
}

// The scanner child: "--scan" and the path as its two arguments, nothing to read, its output a
// pipe to the job, its diagnostics discarded, and no descriptor of the workstation's beyond the
// standard three.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

Result<Spawned> spawn_scanner(const std::string& program, const std::string& path) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--scan"), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipe_fds[1]);
    if (err != 0) {
        ::close(pipe_fds[0]);
        return fail(std::strerror(err));
    }
    return Spawned{pid, pipe_fds[0]};
}

// The exit status, or nothing when waiting failed.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return std::nullopt;
    }
}

std::uint64_t now_seconds() {
    const std::time_t t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

enum class Outcome { kept, crashed, timed_out, not_run };

// `path` as it is on disk, `text` its form for the log.
Outcome scan_one(const std::string& program, const std::string& path, const std::string& text,
                 const PluginScanInput& in, std::vector<ScannedPlugin>& plugins) {
    auto spawned = spawn_scanner(program, path);
    if (!spawned) {
        log::error("Plugin scan: failed to spawn scanner for {}: {}", text, spawned.error());
        return Outcome::crashed;
    }
    const pid_t pid = spawned->pid;
    auto [tx, rx] = rt::bounded<ReaderOutput>(1);
    const auto deadline = Clock::now() + in.deadline;
    try {
        std::thread(read_scanner_output, spawned->out, in.output_cap, std::move(tx)).detach();
    } catch (const std::system_error& e) {
        // No fault of the plug-in's: it is not scanned this time, and not blocked either.
        ::close(spawned->out);
        ::kill(pid, SIGKILL);
        (void)reap(pid);
        log::error("Plugin scan: cannot start a reader for {}: {}", text, e.what());
        return Outcome::not_run;
    }
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    auto output = rx.recv_timeout(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    if (!output) {
        ::kill(pid, SIGKILL);
        (void)reap(pid);
        log::warn("Plugin scan timed out, blocklisting: {}", text);
        return Outcome::timed_out;
    }
    if (output->overflow) {
        ::kill(pid, SIGKILL);
        (void)reap(pid);
        return Outcome::crashed;
    }
    const auto status = reap(pid);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return Outcome::crashed;
    auto records = settings::parse_scanned_plugins(output->text);
    if (!records) {
        log::warn("Plugin scan: bad JSON from scanner for {}: {}", text, records.error());
        return Outcome::crashed;
    }
    // A scanner speaks only for the file it was given (its output, being JSON, names it as text).
    for (auto& r : settings::accept_scan_records(text, std::move(*records))) plugins.push_back(std::move(r));
    return Outcome::kept;
}

}  // namespace

std::string lower_case_name(std::string_view name) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8::sequence_length(p + i, name.size() - i, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += std::max<std::size_t>(bad, 1);
            continue;
        }
        char32_t cp = len == 1 ? p[i] : len == 2 ? (p[i] & 0x1F) : len == 3 ? (p[i] & 0x0F) : (p[i] & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        if (unicode) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), unicode));
        else if (cp < 0x80) cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        i += len;
    }
    return out;
}

void run_plugin_scan(PluginScanInput in) {
    std::vector<std::string> candidates;
    for (const std::string& folder : in.scan_folders) sandbox::scan_plugin_candidates(folder, candidates);
    // The child is given the path itself, so that a file whose name is not valid UTF-8 is still
    // scanned; the block list and the log lines hold its text form.
    if (candidates.size() > 1) {
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }

    auto program = in.find_host ? in.find_host() : sandbox::find_plugin_host_binary();
    if (!program) {
        log::error("Plugin scan: cannot locate plix_plugin_host: {}", program.error());
        (void)in.sender.try_send(PluginScanFailed{"Scan failed: plix_plugin_host binary not found (" + program.error() + ")"});
        return;
    }

    std::unordered_set<std::string> blocked_paths;
    for (const BlocklistEntry& e : in.blocklist) blocked_paths.insert(e.path);

    PluginScanDone done;
    const auto total = static_cast<std::uint32_t>(candidates.size());
    for (std::uint32_t index = 0; index < total; ++index) {
        const std::string& path = candidates[index];
        const std::string text = utf8::lossy(path);
        (void)in.sender.try_send(PluginScanProgress{index, total});
        if (blocked_paths.count(text)) continue;
        switch (scan_one(*program, path, text, in, done.plugins)) {
            case Outcome::kept:
            case Outcome::not_run: break;
            case Outcome::timed_out: done.blocked.push_back({text, BlockReason::Timeout, now_seconds()}); break;
            case Outcome::crashed:
                log::warn("Plugin scan crashed, blocklisting: {}", text);
                done.blocked.push_back({text, BlockReason::Crashed, now_seconds()});
                break;
        }
    }
    std::vector<std::string> keys;
    keys.reserve(done.plugins.size());
    std::vector<std::size_t> order(done.plugins.size());
    for (std::size_t i = 0; i < done.plugins.size(); ++i) {
        keys.push_back(lower_case_name(done.plugins[i].name));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<ScannedPlugin> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(std::move(done.plugins[i]));
    done.plugins = std::move(sorted);
    (void)in.sender.try_send(std::move(done));
}

bool start_plugin_scan(PluginScanInput input) {
    if (jobs::program_jobs().start("Plix-PluginScan", [input = std::move(input)]() mutable { run_plugin_scan(std::move(input)); }))
        return true;
    log::error("Plugin scan: cannot start the scan thread");
    return false;
}

}  // namespace plix::browser
