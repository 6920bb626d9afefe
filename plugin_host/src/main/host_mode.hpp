#pragma once
// Host mode of plix_plugin_host: one sandboxed plug-in served to the workstation. The command
// reader reads the workstation's lines, "AudioThread" serves the shared block, and the main
// thread (an SDL event loop) attaches the block, loads the plug-in and ends the process.

#include "main/hosted_plugin.hpp"
#include "plugin_hosting/sandbox_block.hpp"
#include "plugin_hosting/sandbox_protocol.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plix::plugin_host {

// Where the host's log goes: $XDG_CONFIG_HOME/plix, else $HOME/.config/plix, else the temporary
// folder itself ($TMPDIR, else /tmp).
std::string log_folder();
inline constexpr const char* log_file_name = "host_debug.log";
// A log that has grown past this is started afresh at the next start.
inline constexpr long log_size_cap = 8L << 20;

struct LogFile {
    std::mutex mutex;
    int fd = -1;
    // One whole line; failures are ignored.
    void write_locked(std::string_view text) const;
    void line(std::string_view text) {
        std::lock_guard lock(mutex);
        write_locked(text);
    }
};

// The protocol's own descriptor: a copy of the original standard output, taken before any plug-in
// could print. Descriptor 1 itself points at the log.
struct AnswerWriter {
    std::mutex mutex;
    int fd = -1;
    bool write(const sandbox::HostResponse& response);
};

struct MappingSlot {
    std::mutex mutex;
    // The block "AudioThread" serves. Mappings replaced by a later Init stay mapped until the
    // process ends, so that the thread never works on a released one.
    std::atomic<sandbox::SharedBlock*> current{nullptr};
    std::vector<std::unique_ptr<sandbox::SharedBlock>> all;
};

struct PluginSlot {
    std::shared_mutex mutex;
    std::unique_ptr<HostedPlugin> plugin;
    double sample_rate = 48000.0;
};

struct HostShared {
    LogFile log;
    AnswerWriter answers;
    MappingSlot mapping;
    PluginSlot slot;
    std::atomic<float> rate{48000.0f};
    std::unique_ptr<FormatLoaders> loaders = std::make_unique<FormatLoaders>();
};

// One served block: what "AudioThread" does for each new request counter.
void serve_block(HostShared& shared, const sandbox::SharedBlock& block, uint32_t request);

// Handles one command line (trimmed, decoded) as the command reader does; events for the main
// thread go through `post`.
struct MainEvent {
    enum Kind { OpenEditor, Initialize, LoadPlugin, Shutdown } kind = Shutdown;
    sandbox::ShmemConfig shmem;
    std::string path;
    double sample_rate = 0.0;
};
void handle_command(HostShared& shared, sandbox::HostCommand&& command, void (*post)(MainEvent));
void handle_main_event(HostShared& shared, const MainEvent& event);

int run_host_mode();

}  // namespace plix::plugin_host
