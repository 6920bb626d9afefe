// The VST3 host objects that log: the host application and the component handler. The data
// objects are in vst3_host_data.cpp. Both builds compile this file, the Windows one without the
// formatting library, so its lines are put together by hand and written through the log's core.
#include "plugin_hosting/vst3_host.hpp"

#include "base/log_core.hpp"

#include <cstdio>
#include <string>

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
        if (log::enabled(log::Level::debug)) log::write(log::Level::debug, "[VST3 HostApp] createInstance \u2192 IMessage OK");
        return kResultOk;
    }
    if (log::enabled(log::Level::debug)) {
        std::string bytes = "[";
        for (int i = 0; i < 16; ++i) {
            char b[8];
            std::snprintf(b, sizeof b, "%s%02x", i ? ", " : "", static_cast<unsigned>(static_cast<uint8_t>(interface_id[i])));
            bytes += b;
        }
        bytes += "]";
        log::write(log::Level::debug, "[VST3 HostApp] createInstance \u2014 unknown IID: " + bytes);
    }
    return kNotImplemented;
}

Vst3HostApplication* host_application() {
    // Holds its one reference for ever: plug-ins may keep the pointer past any instance.
    static Vst3HostApplication* app = new Vst3HostApplication();
    return app;
}

// ---- component handler ----

tresult Vst3ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    if (log::enabled(log::Level::debug)) {
        char line[96];
        std::snprintf(line, sizeof line, "[CompHandler] performEdit id=%u value=%.4f", static_cast<unsigned>(id),
                      static_cast<double>(valueNormalized));
        log::write(log::Level::debug, line);
    }
    last_value.store(valueNormalized, std::memory_order_relaxed);
    last_id.store(id, std::memory_order_relaxed);
    edit_count.fetch_add(1, std::memory_order_release);
    return kResultOk;
}

tresult Vst3ComponentHandler::restartComponent(int32_t flags) {
    if (log::enabled(log::Level::info)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<uint32_t>(flags)));
        log::write(log::Level::info,
                   std::string("[CompHandler] restartComponent flags=0x") + hex + " (" + restart_flag_names(flags) + ")");
    }
    return kResultOk;
}

}  // namespace plix::vst3
