// The Windows build's bodies of the host objects every VST3 load hands out (the process-wide
// host application, the component handler, the memory stream of the state sync). Their
// declarations are the workstation's own; the Linux bodies log through the workstation's logger,
// which the Windows layer does not link.

#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"
#include "plugin_hosting/vst3_host.hpp"

#include <algorithm>
#include <cstring>

namespace plix::vst3 {

std::string utf16_to_utf8(const char16_t* units, size_t max_units) {
    size_t n = 0;
    while (n < max_units && units[n] != 0) ++n;
    // The system's conversion turns an unpaired surrogate into U+FFFD.
    return win32::from_wide(std::wstring_view(reinterpret_cast<const wchar_t*>(units), n));
}

void copy_to_string128(std::u16string_view text, TChar* out) {
    const size_t n = std::min<size_t>(text.size(), 127);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

tresult Vst3HostApplication::getName(TChar* name) {
    if (!name) return kInvalidArgument;
    copy_to_string128(u"Plix DAW", name);
    return kResultOk;
}

tresult Vst3HostApplication::createInstance(char*, char* interface_id, void** obj) {
    if (!interface_id || !obj) return kResultFalse;
    *obj = nullptr;
    win32::log_debug("[VST3 HostApp] createInstance \u2014 not offered in this build");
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
    win32::log_info("[CompHandler] restartComponent flags=0x" + win32::hex(static_cast<uint32_t>(flags)));
    return kResultOk;
}

tresult Vst3MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    const auto size = static_cast<int64_t>(bytes_.size());
    int64_t n = position_ >= size ? 0 : std::min<int64_t>(std::max<int32_t>(numBytes, 0), size - position_);
    if (n > 0 && !buffer) return kInvalidArgument;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const auto end = position_ + numBytes;
    if (end > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(end), 0);
    if (numBytes > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ = end;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult Vst3MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
    int64_t target = 0;
    switch (mode) {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position_ + pos; break;
        case kIBSeekEnd: target = static_cast<int64_t>(bytes_.size()) + pos; break;
        default: return kInvalidArgument;
    }
    if (target < 0) return kInvalidArgument;
    position_ = target;
    if (result) *result = target;
    return kResultOk;
}

tresult Vst3MemoryStream::tell(int64_t* pos) {
    if (pos) *pos = position_;
    return kResultOk;
}

}  // namespace plix::vst3
