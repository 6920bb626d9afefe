// The Windows build's bodies of the VST3 host objects that log: the process-wide host application
// and the component handler. The Linux bodies log through the workstation's logger, which the
// Windows layer does not link; the data objects are shared (plugin_hosting/vst3_host_data.cpp).

#include "platform_win/win_log.hpp"
#include "plugin_hosting/vst3_host.hpp"

#include <cstdio>

namespace plix::vst3 {

tresult Vst3HostApplication::getName(TChar* name) {
    if (!name) return kInvalidArgument;
    copy_to_string128(u"Plix DAW", name);
    return kResultOk;
}

tresult Vst3HostApplication::createInstance(char*, char* interface_id, void** obj) {
    if (!interface_id || !obj) return kResultFalse;
    if (same_uid(interface_id, iid("IMessage"))) {
        *obj = static_cast<IMessage*>(new Vst3Message());
        win32::log_debug("[VST3 HostApp] createInstance \u2192 IMessage OK");
        return kResultOk;
    }
    std::string bytes = "[";
    for (int i = 0; i < 16; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%s%02x", i ? ", " : "", static_cast<unsigned>(static_cast<uint8_t>(interface_id[i])));
        bytes += b;
    }
    bytes += "]";
    win32::log_debug("[VST3 HostApp] createInstance \u2014 unknown IID: " + bytes);
    return kNotImplemented;
}

Vst3HostApplication* host_application() {
    // Holds its one reference for ever: plug-ins may keep the pointer past any instance.
    static Vst3HostApplication* app = new Vst3HostApplication();
    return app;
}

tresult Vst3ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    last_value.store(valueNormalized, std::memory_order_relaxed);
    last_id.store(id, std::memory_order_relaxed);
    edit_count.fetch_add(1, std::memory_order_release);
    return kResultOk;
}

tresult Vst3ComponentHandler::restartComponent(int32_t flags) {
    win32::log_info("[CompHandler] restartComponent flags=0x" + win32::hex(static_cast<uint32_t>(flags)) + " (" +
                    restart_flag_names(flags) + ")");
    return kResultOk;
}

}  // namespace plix::vst3
