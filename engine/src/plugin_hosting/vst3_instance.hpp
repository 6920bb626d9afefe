#pragma once
// Loads one VST3 plug-in into the process and brings one instance to the point where it can
// process: finds the module in its bundle, calls the module's entry points, picks the audio class,
// creates component and controller, joins them, configures buses and processing, reads the
// parameter values and registers the controller with "vst3-gui". Runs on a loader thread
// ("vst3-init" for instruments, "vst3-fx-init" for inserts), never on the audio thread.

#include "base/result.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"
#include "plugin_hosting/vst3_gui.hpp"
#include "plugin_hosting/vst3_host.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::vst3 {

inline constexpr int32_t max_block_frames = 8192;

// Closes the module with the last holder. Once ModuleEntry has run the module stays mapped anyway.
class ModuleHandle {
public:
    explicit ModuleHandle(void* handle) : handle_(handle) {}
    ~ModuleHandle();
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    void* get() const { return handle_; }
    void* symbol(const char* name) const;

private:
    void* handle_;
};

struct StereoBuffers {
    std::vector<float> left, right;
};

struct Vst3Instance {
    std::optional<rt::Sender<Vst3GuiRequest>> gui_sender;
    std::string path;  // the whole reference, selector included
    std::string name;  // the class's name
    std::vector<float> input_left, input_right, output_left, output_right;
    std::vector<StereoBuffers> aux_outputs;  // one pair per output bus after the first
    std::shared_ptr<ModuleHandle> module;
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<Vst3ComponentHandler> handler;
    Ref<Vst3EventList> input_events, output_events;
    Ref<Vst3ParameterChanges> input_changes, output_changes;
    std::unordered_map<ParamID, float> param_values;
    std::shared_ptr<inprocess_breaker::BreakerEntry> breaker;
    Ref<IEditController> controller;
    double sample_rate = 48000.0;
    uint64_t host_key = 0;
    int32_t audio_inputs = 0;
    int32_t audio_outputs = 0;
    bool single_component = false;
    bool gui_registered = false;
    bool processing_active = false;
};

// Parameter-change pools: queues per list and points per queue, made at load.
inline constexpr size_t change_pool_queues = 128;
inline constexpr size_t change_pool_points = 64;


// The module file of a path: inside a ".vst3" bundle directory the first existing candidate,
// else the path itself.
std::string module_file(const std::string& path);

// The class id as 32 lowercase hexadecimal digits in storage order.
std::string uid_hex(const char* bytes);

// The next instance number (the first is 1).
uint64_t next_instance_number();

Result<Vst3Instance> load_instance(const std::string& plugin_path, double sample_rate);

// Tears an instance down: unregisters it from "vst3-gui" (waiting up to 5 s), stops processing,
// terminates controller and component, releases every plug-in reference, calls ModuleExit and
// lets go of the module last.
void tear_down(Vst3Instance& instance);

}  // namespace plix::vst3
