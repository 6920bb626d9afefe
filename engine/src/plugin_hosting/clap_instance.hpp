#pragma once
// One in-process CLAP plug-in from library to teardown, shared by the instrument node and the
// insert effect: the library and its entry (counted per library path), the host record, the
// plug-in created and initialised on "shared-gui", activated and started on the loader thread.

#include "base/result.hpp"
#include "plugin_hosting/plugin_location.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_host.hpp"
#include "plugin_hosting/shared_gui.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plix::plugin_hosting {

// The largest block handed to a plug-in: its activation maximum. Longer buffers go in chunks, so
// no process call passes what the plug-in was activated for; the plug-in host's shared block
// (up to 6129 frames in one call) fits under it.
inline constexpr uint32_t max_block_frames = 8192;
inline constexpr uint32_t min_block_frames = 32;
inline constexpr std::chrono::seconds gui_job_wait{30};
inline constexpr std::chrono::seconds unregister_wait{5};


// The library stays mapped for the process (RTLD_NODELETE); the holder only keeps the handle.
using LibraryHandle = std::shared_ptr<void>;

Result<const clap::clap_plugin_entry*> find_entry(void* library);
// The entry's init runs only while the library's count is 0; a failed init leaves it at 0.
Status acquire_library_entry(const std::string& path, const clap::clap_plugin_entry* entry, const char* c_path);
void release_entry(const std::string& path, void* library);
// The current count of a library path (0 when absent); for the tests.
uint64_t entry_refcount(const std::string& path);

struct AudioPortLayout {
    std::vector<uint32_t> inputs;   // channels per input port
    std::vector<uint32_t> outputs;  // channels per output port
};
AudioPortLayout query_audio_ports(const clap::clap_plugin* plugin);

struct ParamRange {
    double min = 0.0;
    double max = 1.0;
    void* cookie = nullptr;
};
struct ParamInfoCache {
    uint32_t id = 0;
    uint32_t flags = 0;
    void* cookie = nullptr;
    std::string name;
    double min = 0.0, max = 1.0, default_value = 0.0;
};
std::vector<ParamInfoCache> read_param_infos(const clap::clap_plugin_params* ext, const clap::clap_plugin* plugin);
std::unordered_map<uint32_t, float> prefetch_param_values(const clap::clap_plugin_params* ext,
                                                          const clap::clap_plugin* plugin);

// What a failed state save or load says when the extension lacks the function or the function
// answers false; the plug-in host reports them in words of its own.
struct StateTexts {
    const char* missing;
    const char* refused;
};
inline constexpr StateTexts save_texts{"State save function missing", "State save returned false"};
inline constexpr StateTexts load_texts{"State load function missing", "State load returned false"};

// The plug-in's "clap.state" save, or why there is none.
Result<std::vector<uint8_t>> save_plugin_state(const clap::clap_plugin* plugin, const StateTexts& texts = save_texts);
// Whether the plug-in has a state to save at all (a main-thread call).
bool plugin_saves_state(const clap::clap_plugin* plugin);
Status load_plugin_state(const clap::clap_plugin* plugin, const uint8_t* bytes, size_t size,
                         const StateTexts& texts = load_texts);

struct ClapInstance {
    std::string path;  // the whole plug-in path, selector included
    std::string library_path;
    std::string clap_id;
    std::string name;
    uint32_t number = 0;  // "inst#" of the log lines
    LibraryHandle library;
    std::unique_ptr<HostRecord> host;
    const clap::clap_plugin* plugin = nullptr;
    const clap::clap_plugin_params* params = nullptr;
    double sample_rate = 48000.0;
    bool finished = false;

    HostHandle handle() const { return host->handle(); }
    const void* extension(const char* id) const {
        return plugin->get_extension ? plugin->get_extension(plugin, id) : nullptr;
    }
    // Stop, deactivate, destroy, then give back the library's entry. Once.
    void finish();
};
using ClapInstancePtr = std::shared_ptr<ClapInstance>;

// How a failed entry init reads: an instrument's load says it failed on the GUI thread around the
// entry's own text; an insert effect's load gives the entry's text alone. The plug-in host's load
// gives the entry's text alone too, says "not defined" of a missing factory function, and tells
// its steps on standard error (its standard output carries the protocol).
enum class EntryFailureText { OnGuiThread, Plain, PluginHost };

// Which thread initialises the entry and creates the plug-in, the thread that is its main thread
// from then on: the workstation's "shared-gui", or the caller (the plug-in host's main thread).
enum class CreatingThread { SharedGui, Caller };

// Opens, initialises, creates (on `creating`), activates at `sample_rate` with the largest
// block, and starts the plug-in the plug-in path names, presenting itself as `host_name`.
Result<ClapInstancePtr> load_instance(std::string_view plugin_path, double sample_rate, std::string host_name,
                                      EntryFailureText entry_failure,
                                      CreatingThread creating = CreatingThread::SharedGui);

// The teardown shared by the node and the insert: unregister from "shared-gui" (5 s at most),
// then finish. When the thread did not answer, the finish is handed to it, after the unregister,
// so that nothing calls into a plug-in that thread may still be calling.
void tear_down(ClapInstancePtr instance, rt::Sender<ClapGuiRequest>* gui_sender, bool gui_registered,
               std::string_view tag);

}  // namespace plix::plugin_hosting
