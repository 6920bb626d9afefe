// The VST3 host objects that log: the host application and the component handler. The data
// objects are in vst3_host_data.cpp.
#include "plugin_hosting/vst3_host.hpp"

#include "base/log.hpp"

#include <fmt/format.h>

namespace plix::vst3 {

// ---- host application ----

tresult Vst3HostApplication::getName(TChar* name) {
    if (!name) return kInvalidArgument;
    copy_to_string128(u"Plix DAW", name);
    return kResultOk;
}

tresult Vst3HostApplication::createInstance(char*, char* interface_id, void** obj) {
    if (!interface_id || !obj) return kResultFalse;
    if (same_uid(interface_id, iid("IMessage"))) {
        *obj = static_cast<IMessage*>(new Vst3Message());
        log::debug("[VST3 HostApp] createInstance \u2192 IMessage OK");
        return kResultOk;
    }
    std::string bytes = "[";
    for (int i = 0; i < 16; ++i)
        bytes += fmt::format("{}{:02x}", i ? ", " : "", static_cast<uint8_t>(interface_id[i]));
    bytes += "]";
    log::debug("[VST3 HostApp] createInstance \u2014 unknown IID: {}", bytes);
    return kNotImplemented;
}

Vst3HostApplication* host_application() {
    // Holds its one reference for ever: plug-ins may keep the pointer past any instance.
    static Vst3HostApplication* app = new Vst3HostApplication();
    return app;
}

// ---- component handler ----

tresult Vst3ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    log::debug("[CompHandler] performEdit id={} value={:.4f}", id, valueNormalized);
    last_value.store(valueNormalized, std::memory_order_relaxed);
    last_id.store(id, std::memory_order_relaxed);
    edit_count.fetch_add(1, std::memory_order_release);
    return kResultOk;
}

tresult Vst3ComponentHandler::restartComponent(int32_t flags) {
    log::info("[CompHandler] restartComponent flags=0x{:x} ({})", static_cast<uint32_t>(flags),
              restart_flag_names(flags));
    return kResultOk;
}

}  // namespace plix::vst3
