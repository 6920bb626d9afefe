#pragma once
// What the Windows GUI threads share: texts in the forms Win32 wants, loading of plug-in modules
// (VST3 modules and LV2 UI modules alike), named threads with a chosen stack, and the short sleep
// of their loops. Callers need not include <windows.h>: handles are passed as void*.

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plix::win32 {

// UTF-8 to a zero-terminated UTF-16 string. A zero byte before the end fails with
// "nul byte found in provided data at position: {}".
Result<std::wstring> to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

// A loaded module, freed with the last reference.
struct ModuleHandle {
    void* module = nullptr;  // HMODULE
    ~ModuleHandle();
};
using ModuleRef = std::shared_ptr<ModuleHandle>;

// Loads a plug-in's module under the critical-error mode. Only the module's own folder and the
// system's safe folders are searched for it and its dependencies: never the current folder or
// PATH, where anyone may have left a DLL of a dependency's name.
Result<ModuleRef> load_plugin_module(const std::string& path);

// An exported function of a loaded module; "GetProcAddress failed" with the system's code.
Result<void*> module_symbol(const ModuleRef& module, const char* name);

// Starts a detached thread with its name and stack size; false when it cannot be started.
bool spawn_named_thread(const char* name, size_t stack_bytes, std::function<void()> body);

// About `ms` milliseconds, on a high-resolution waitable timer where the system has one.
void sleep_ms(unsigned ms);

// The system's error text for a code, without the trailing line break.
std::string system_error_text(uint32_t code);

}  // namespace plix::win32
