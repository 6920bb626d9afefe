#pragma once
// "vst3-gui": the one thread of every VST3 editor in the process. It owns an X display connection
// and one top-level window per registered instance, embeds the plug-in's view there, services the
// plug-ins' run-loop timers and descriptors, and runs the jobs the nodes hand it (state saves and
// loads, parameter lists) so that the audio thread never makes those calls. Without X11 the
// editors are unavailable but the jobs still run.

#include "plugin_hosting/abi/vst3_core.hpp"
#include "rt/channel.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace plix::vst3 {

struct Vst3Done {};

struct Vst3Register {
    std::string name;
    uint64_t host_key = 0;
    IEditController* controller = nullptr;  // lent: the sender keeps it alive until Unregister
};
struct Vst3Open {
    uint64_t host_key = 0;
};
struct Vst3Unregister {
    uint64_t host_key = 0;
    rt::Sender<Vst3Done> done;
};
struct Vst3Run {
    std::function<void()> job;
    rt::Sender<Vst3Done> done;
};
using Vst3GuiRequest = std::variant<Vst3Register, Vst3Open, Vst3Unregister, Vst3Run>;

inline constexpr int vst3_gui_turn_ms = 4;

// A sender of the thread's request channel, starting the thread when none is alive.
rt::Sender<Vst3GuiRequest> vst3_gui_sender();

// Posts `job` and waits at most `wait` for it to have run. False when it did not run in time.
bool run_on_vst3_gui(std::function<void()> job, std::chrono::nanoseconds wait);

// Work a node wants done on "vst3-gui", polled once per turn while it is registered here.
class Vst3Service {
public:
    virtual ~Vst3Service() = default;
    virtual void on_gui_turn() = 0;
};
void add_vst3_service(uint64_t host_key, std::weak_ptr<Vst3Service> service);
void remove_vst3_service(uint64_t host_key);

// host_key -> (display, window) of the registered editor windows.
struct Vst3WindowRegistry {
    struct Entry {
        void* display = nullptr;
        unsigned long window = 0;
    };
    std::mutex mutex;
    std::unordered_map<uint64_t, Entry> windows;
};
Vst3WindowRegistry& vst3_window_registry();

// The two process-wide lists behind IRunLoop. Each entry holds one reference to its handler.
struct RunLoopLists {
    struct Handler {
        IEventHandler* handler;
        int fd;
    };
    struct Timer {
        ITimerHandler* handler;
        uint64_t interval_ms;
        uint64_t due_ns;
    };
    std::mutex handlers_mutex;
    std::vector<Handler> handlers;  // RunLoopEventHandlers
    std::mutex timers_mutex;
    std::vector<Timer> timers;  // RunLoopTimers
};
RunLoopLists& run_loop_lists();

// One servicing turn at monotonic time `now_ns`: due timers, then readable descriptors. A handler
// removed earlier in the same turn is not called; handlers may register and unregister from
// inside their calls.
void service_run_loop(uint64_t now_ns);

// The frame and run loop of one editor: one count shared by both interfaces.
class Vst3PlugFrame final : public IPlugFrame {
public:
    explicit Vst3PlugFrame(uint64_t host_key);
    tresult queryInterface(const char* id, void** obj) override;
    uint32_t addRef() override;
    uint32_t release() override;
    tresult resizeView(IPlugView* view, ViewRect* newSize) override;

    IRunLoop* run_loop();
    uint64_t host_key() const { return host_key_; }

private:
    class Loop final : public IRunLoop {
    public:
        explicit Loop(Vst3PlugFrame& frame) : frame_(frame) {}
        tresult queryInterface(const char* id, void** obj) override { return frame_.queryInterface(id, obj); }
        uint32_t addRef() override { return frame_.addRef(); }
        uint32_t release() override { return frame_.release(); }
        tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
        tresult unregisterEventHandler(IEventHandler* handler) override;
        tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
        tresult unregisterTimer(ITimerHandler* handler) override;

    private:
        Vst3PlugFrame& frame_;
    };
    ~Vst3PlugFrame() = default;
    std::atomic<uint32_t> count_{1};
    uint64_t host_key_;
    Loop loop_{*this};
};

}  // namespace plix::vst3
