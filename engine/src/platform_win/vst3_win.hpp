#pragma once
// VST3 on Windows: every module load and every editor window lives on one thread, "vst3-gui".
// Other threads send it requests; `load_bundle` is the whole load (bundle rule, module entry,
// factory, component set-up, editor registration) and an instance's destruction its teardown.

#include "base/result.hpp"
#include "platform_win/win_channel.hpp"
#include "platform_win/win_native.hpp"
#include "plugin_hosting/vst3_host.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace plix::vst3 {

struct Vst3Instance;
using Vst3InstancePtr = std::unique_ptr<Vst3Instance>;

struct Vst3Done {};

struct Vst3CreatePlugin {
    win32::Sender<Result<Vst3InstancePtr>> reply;
    std::string path;  // the whole reference, class id included
    double sample_rate = 48000.0;
};
struct Vst3Register {
    std::string name;
    uint64_t host_key = 0;
    IEditController* controller = nullptr;  // lent: the instance keeps it alive until Unregister
};
struct Vst3Open {
    uint64_t host_key = 0;
};
struct Vst3Unregister {
    win32::Sender<Vst3Done> ack;
    uint64_t host_key = 0;
};
// What is left of a teardown whose Unregister was not answered in time: it runs on the GUI
// thread after that Unregister, so that no view outlives its component or module there.
struct Vst3FinishTeardown {
    std::function<void()> job;
};
using Vst3GuiRequest = std::variant<Vst3CreatePlugin, Vst3Register, Vst3Open, Vst3Unregister, Vst3FinishTeardown>;

inline constexpr unsigned vst3_gui_turn_ms = 4;

// The sender of the thread's channel, starting "vst3-gui" on first use.
win32::Sender<Vst3GuiRequest> vst3_gui_sender();
// Whether the calling thread is "vst3-gui".
bool on_vst3_gui_thread();

// How long a caller waits for the GUI thread: a load's answer and an Unregister's acknowledgement.
struct Vst3Waits {
    std::chrono::milliseconds load{60000};
    std::chrono::milliseconds unregister{5000};
};
void set_vst3_waits(Vst3Waits waits);
Vst3Waits vst3_waits();

inline constexpr const char* gui_thread_not_answering = "the plug-in GUI thread is not answering";

// The plug-in references of one loaded instance, released in teardown order.
struct Vst3Parts {
    win32::ModuleRef module;
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<Vst3ComponentHandler> handler;
    bool single_component = false;
    uint64_t host_key = 0;
};

// The Windows half of a loaded VST3 node: what the load fills and the teardown gives back.
struct Vst3Instance {
    Vst3Parts parts;
    std::string name;  // the selected class's name
    double sample_rate = 48000.0;
    int32_t audio_inputs = 0;
    int32_t audio_outputs = 0;
    bool gui_registered = false;
    std::optional<win32::Sender<Vst3GuiRequest>> gui_sender;
    std::unordered_map<ParamID, float> param_values;

    uint64_t host_key() const { return parts.host_key; }
    IEditController* controller() const { return parts.controller.get(); }

    Vst3Instance() = default;
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;
    // The teardown.
    ~Vst3Instance();
};

// Loads a reference ("path" or "path::classid") on "vst3-gui", from any thread.
Result<Vst3InstancePtr> load_bundle(const std::string& reference, double sample_rate);

// The module file of a path: inside a folder ending in ".vst3" the first existing of
// Contents/x86_64-win/{stem}.vst3 and {stem}.vst3, else the path itself.
std::string module_file(const std::string& path);

// The class id as 32 lower-case hexadecimal digits in stored order.
std::string uid_hex(const char* bytes);

// The load itself, as "vst3-gui" runs it for CreatePlugin; it also clears the mark a caller left
// when it gave up waiting.
Result<Vst3InstancePtr> load_on_gui_thread(const std::string& reference, double sample_rate);

// Sends Register (when not yet registered) and Open for an instance with a controller.
void open_editor(Vst3Instance& instance);

}  // namespace plix::vst3

namespace plix::vst3 {
// The (host window, plug-in child window) of a registered editor, nulls when there is none.
std::pair<void*, void*> vst3_host_window(uint64_t host_key);
}  // namespace plix::vst3
