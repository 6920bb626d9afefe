#pragma once
// The one plug-in a plug-in host process runs, of whichever format, behind one interface: block
// processing for "AudioThread" and the command reader's questions. A CLAP plug-in is created,
// activated and dropped by the host's main thread, which also serves its editor, callback requests
// and timers; the command reader calls it for its state, parameters and note names; "AudioThread"
// only processes.

#include "base/result.hpp"
#include "main/clap_main_thread.hpp"
#include "plugin_hosting/sandbox_block.hpp"
#include "plugin_hosting/sandbox_protocol.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::plugin_host {

class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;
    // In place on the block's audio; the served block's lists are the block's own records.
    virtual void process_block(float* audio, const sandbox::ServedBlock& block, uint8_t* block_base) = 0;
    // Takes the plug-in back to its start (voices let go, oscillators at their first phase; its
    // parameters stay), as the workstation's in-process node of its format does where play starts.
    // Called by "AudioThread" before the block that asked for it.
    virtual void restart() = 0;
    virtual uint32_t latency() = 0;
    virtual void set_parameter(uint32_t id, float value) = 0;
    virtual std::vector<sandbox::ParamInfo> parameters() = 0;
    virtual sandbox::resp::NoteNames note_names() = 0;
    virtual Result<std::vector<uint8_t>> get_state() = 0;
    virtual Status set_state(const std::vector<uint8_t>& data) = 0;
    // Formats whose editors open in windows of their own (VST3, LV2), from the command reader.
    virtual void open_editor() = 0;
    // CLAP, on the host's main thread: puts the plug-in's editor into the host's editor window.
    virtual Status attach_editor(EditorWindow& window) {
        (void)window;
        return fail("Plugin does not support GUI extension");
    }
    // CLAP, on the host's main thread each time its loop is about to wait: what the plug-in asked
    // of its main thread.
    virtual void idle_step() {}
    virtual bool is_clap() const { return false; }
};

// How each format is loaded: through the engine's own loaders, so that a plug-in loads and sounds
// as it does in process. Tests replace them.
struct FormatLoaders {
    virtual ~FormatLoaders() = default;
    virtual Result<std::unique_ptr<HostedPlugin>> load_clap(const std::string& reference, double rate);
    virtual Result<std::unique_ptr<HostedPlugin>> load_vst3(const std::string& reference, double rate);
    virtual Result<std::unique_ptr<HostedPlugin>> load_lv2(const std::string& reference, double rate);
};

// Chooses the format by the file part of the reference (before the first "::"): an LV2 bundle,
// a VST3 bundle or module, else CLAP.
Result<std::unique_ptr<HostedPlugin>> load_plugin(FormatLoaders& loaders, const std::string& reference, double rate);

}  // namespace plix::plugin_host
