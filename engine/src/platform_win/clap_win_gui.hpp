#pragma once
// "shared-gui" on Windows: the CLAP main thread of every in-process CLAP plug-in. It runs the jobs
// loaders post (entry init, plug-in creation), owns the editor windows, fires the plug-ins'
// timers and calls on_main_thread when they ask. Plug-ins reach it through the host callbacks
// below, which only touch the process-wide tables.

#include "platform_win/win_channel.hpp"
#include "plugin_hosting/abi/clap_core.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

namespace plix::shared_gui {

// The address of a node's clap_host record.
using HostKey = uint64_t;

struct GuiDone {};
struct GuiRegister {
    std::string clap_id;
    HostKey host_key = 0;
    const clap::clap_plugin* plugin = nullptr;
};
struct GuiOpen {
    HostKey host_key = 0;
};
struct GuiUnregister {
    HostKey host_key = 0;
    win32::Sender<GuiDone> done;
};
struct GuiRun {
    std::function<void()> job;
    win32::Sender<GuiDone> done;
};
using ClapGuiRequest = std::variant<GuiRegister, GuiOpen, GuiUnregister, GuiRun>;

inline constexpr size_t request_capacity = 64;
inline constexpr unsigned tick_ms = 8;

// A sender of the thread's channel, starting "shared-gui" on first use.
win32::Sender<ClapGuiRequest> request_sender();

inline constexpr const char* gui_thread_not_answering = "the plug-in GUI thread is not answering";

// Runs `job` on "shared-gui" and waits at most `wait` for it. False when it did not run in time,
// and at once while a job that a caller gave up on has not returned.
bool run_on_gui_thread(std::function<void()> job, std::chrono::milliseconds wait = std::chrono::seconds(30));

// A node's end: Unregister, waiting at most `wait`; then its host's rows leave the tables and
// `tear_down` (the plug-in's destroy and what follows) runs. When the GUI thread has not answered
// in time it may still be inside the plug-in's editor: `tear_down` then runs there, after the
// Unregister, instead of pulling the plug-in away under it.
void unregister_and_tear_down(HostKey host_key, std::function<void()> tear_down,
                              std::chrono::milliseconds wait = std::chrono::seconds(5));

// The body of "shared-gui"; never returns.
[[noreturn]] void shared_gui_main(win32::Receiver<ClapGuiRequest> requests);

// ---- process-wide tables, each behind its own mutex ----
struct ClapTimer {
    HostKey host_key = 0;
    uint32_t period_ms = 0;
    std::chrono::steady_clock::time_point next_due;
};
struct ClapTables {
    std::mutex timers_mutex;
    std::unordered_map<uint32_t, ClapTimer> clap_timers;
    std::mutex callbacks_mutex;
    std::unordered_map<HostKey, bool> clap_callback_requests;
    std::mutex destroyed_mutex;
    std::unordered_map<HostKey, bool> clap_destroyed_guis;
    std::mutex windows_mutex;
    std::unordered_map<HostKey, void*> clap_host_windows;  // host_key -> HWND
};
ClapTables& tables();

// Removes a host's timers, pending callback and destroyed flag.
void forget_host(HostKey host_key);

// Runs the plug-in's on_main_thread when its host asked for it. Only on "shared-gui".
void flush_on_main_thread(const clap::clap_plugin* plugin, HostKey host_key);

// ---- host callbacks ----
const void* host_get_extension(const clap::clap_host* host, const char* id);
void request_callback(const clap::clap_host* host);
bool request_resize(const clap::clap_host* host, uint32_t width, uint32_t height);
bool register_timer(const clap::clap_host* host, uint32_t period_ms, clap::clap_id* timer_id);
bool unregister_timer(const clap::clap_host* host, clap::clap_id timer_id);
void closed(const clap::clap_host* host, bool was_destroyed);

// A host record with the callbacks above (the node keeps it at a fixed address: its address is
// the host key).
clap::clap_host make_host_record();

}  // namespace plix::shared_gui
