#pragma once
// "shared-gui": the one thread that is the CLAP main thread of every in-process CLAP plug-in. It
// runs the jobs that loaders post (entry init, plug-in creation, teardown after a late
// unregister), the plug-ins' main-thread callbacks and timers, the nodes' main-thread services
// (state saves and loads that the audio thread must not make), and, when an X display is there,
// the editors in their X11 windows. Without X11 everything but the editors still runs.

#include "rt/channel.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace plix::clap {
struct clap_plugin;
}

namespace plix::plugin_hosting {

// The address of an instance's clap_host record: its identity on this thread and in the tables.
using HostHandle = uintptr_t;

struct GuiDone {};
using CompletionSender = rt::Sender<GuiDone>;

struct GuiRegister {
    std::string clap_id;
    HostHandle host = 0;
    const clap::clap_plugin* plugin = nullptr;
};
struct GuiOpen {
    HostHandle host = 0;
};
struct GuiUnregister {
    HostHandle host = 0;
    CompletionSender done;
};
struct GuiRun {
    std::function<void()> job;
    CompletionSender done;
};
using ClapGuiRequest = std::variant<GuiRegister, GuiOpen, GuiUnregister, GuiRun>;

inline constexpr size_t gui_queue_capacity = 64;
inline constexpr int gui_turn_ms = 8;

// Work a node wants done on the main thread, polled once per turn while its host is registered.
class MainThreadService {
public:
    virtual ~MainThreadService() = default;
    virtual void on_gui_turn() = 0;
};

struct TimerEntry {
    HostHandle host = 0;
    uint32_t period_ms = 0;
    uint64_t deadline_ns = 0;
};

// The process-wide tables, each behind its own mutex; no mutex is held across a plug-in call.
struct GuiTables {
    struct WindowRef {
        void* display = nullptr;
        unsigned long window = 0;
    };
    std::mutex windows_mutex;
    std::unordered_map<HostHandle, WindowRef> windows;  // ClapWindowRegistry
    std::mutex callbacks_mutex;
    std::unordered_set<HostHandle> pending_callbacks;  // ClapPendingCallbacks
    std::mutex destroyed_mutex;
    std::unordered_set<HostHandle> destroyed_guis;  // ClapDestroyedGuis
    std::mutex timers_mutex;
    std::unordered_map<uint32_t, TimerEntry> timers;  // ClapTimers
    std::mutex services_mutex;
    std::unordered_map<HostHandle, std::weak_ptr<MainThreadService>> services;
};
GuiTables& gui_tables();

// A sender of the thread's queue, starting the thread when none runs.
rt::Sender<ClapGuiRequest> shared_gui_sender();

// Posts `job` and waits at most `wait` for it to have run. False when the thread is gone (the job
// is then dropped unrun) or the wait ran out.
bool run_on_gui_thread(std::function<void()> job, std::chrono::nanoseconds wait);

// Runs the plug-in's on_main_thread when it asked for it. Only on "shared-gui".
void flush_on_main_thread(const clap::clap_plugin* plugin, HostHandle host);

// Removes every trace of a host from the tables: its timers, pending callback, closed flag and
// service. Part of every teardown.
void forget_host(HostHandle host);
void add_service(HostHandle host, std::weak_ptr<MainThreadService> service);

// The monotonic clock in nanoseconds.
uint64_t gui_now_ns();

}  // namespace plix::plugin_hosting
