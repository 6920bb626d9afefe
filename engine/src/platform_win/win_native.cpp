/*
 * Wraps the Win32 calls for text conversion, module loading, named threads and short sleeps,
 * turning failures into error text or false. Strings are UTF-8 outside and UTF-16 towards Windows,
 * so paths, thread names and system messages pass through the two converters. A loaded module
 * lives as long as its shared handle: the last reference frees it, so a symbol's address must not
 * be used after that.
 */
#include "platform_win/win_native.hpp"

#include <windows.h>

#include <process.h>

#include <mutex>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002  // Windows 10 1803; older headers lack it
#endif

namespace plix::win32 {

Result<std::wstring> to_wide(std::string_view text) {
    // A zero byte is refused because calls taking a C string would stop there; "a\0b" fails with
    // position 1.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') return fail("nul byte found in provided data at position: " + std::to_string(i));
    // The conversion call treats a zero length as an error, so empty text returns early.
    if (text.empty()) return std::wstring();
    // The first call only counts UTF-16 units, the second fills the string. With an explicit
    // length no terminator is counted.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

ModuleHandle::~ModuleHandle() {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string system_error_text(uint32_t code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n && buf ? from_wide(std::wstring_view(buf, n)) : std::string();
    // The system allocated this buffer, so it goes back through LocalFree once its text is copied.
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

namespace {

Error with_cause(const char* what, DWORD code) {
    if (code == 0) return fail(std::string(what) + ", but system did not report the error");
    return fail(std::string(what) + ": " + system_error_text(code) + " (os error " + std::to_string(code) + ")");
}

// The loader's flags 0 search the program's folder, the current folder and PATH for a module's
// dependencies, but not the module's own folder: a DLL planted under a dependency's name in one of
// those would run inside the workstation. The safe search is made the process default once, and
// every load also names it.
void restrict_dll_search_once() {
    static std::once_flag once;
    std::call_once(once, [] { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); });
}

}  // namespace

Result<ModuleRef> load_plugin_module(const std::string& path) {
    if (path.find('\0') != std::string::npos) return fail("could not create a C string from bytes");
    auto wide = to_wide(path);
    if (!wide) return fail(wide.error());
    restrict_dll_search_once();
    // The module's own folder is searched only for an absolute path.
    std::wstring full = wide.value();
    // The sizing call counts the terminator, the filling call does not: for C:\a.dll n is 9 and m
    // is 8, hence the test m < n. If either call fails, the path is used as given.
    if (const DWORD n = GetFullPathNameW(full.c_str(), 0, nullptr, nullptr); n > 0) {
        std::wstring buf(n, L'\0');
        const DWORD m = GetFullPathNameW(full.c_str(), n, buf.data(), nullptr);
        if (m > 0 && m < n) {
            buf.resize(m);
            full = buf;
        }
    }
    DWORD previous = 0;
    // Keeps the system from showing a critical-error box during the load. The mode is set for this
    // thread alone and put back afterwards.
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Read before the error mode is restored, since that call could overwrite the code.
    const DWORD code = module ? 0 : GetLastError();
    if (mode_set && previous != SEM_FAILCRITICALERRORS) SetThreadErrorMode(previous, nullptr);
    if (!module) return with_cause("LoadLibraryExW failed", code);
    auto ref = std::make_shared<ModuleHandle>();
    ref->module = module;
    return ref;
}

Result<void*> module_symbol(const ModuleRef& module, const char* name) {
    // Cleared first so that a null module, which makes no system call, doesn't report a stale code
    // from earlier work.
    SetLastError(0);
    FARPROC f = module && module->module ? GetProcAddress(static_cast<HMODULE>(module->module), name) : nullptr;
    if (!f) return with_cause("GetProcAddress failed", GetLastError());
    return reinterpret_cast<void*>(f);
}

namespace {

struct ThreadStart {
    std::wstring name;
    std::function<void()> body;
};

unsigned __stdcall thread_entry(void* arg) {
    // Takes over the object that spawn_named_thread gives up, so it is freed on this thread.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time because older Windows lacks the function; the thread then simply runs
    // unnamed.
    if (HMODULE k = GetModuleHandleW(L"kernel32.dll"))
        if (auto f = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(GetProcAddress(k, "SetThreadDescription"))))
            f(GetCurrentThread(), start->name.c_str());
    // The body is moved out and the start record freed before it runs, so a long-lived thread
    // doesn't hold the record. An exception leaving the body would end the process.
    auto body = std::move(start->body);
    start.reset();
    body();
    return 0;
}

}  // namespace

bool spawn_named_thread(const char* name, size_t stack_bytes, std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>();
    start->name = to_wide(name).value_or(L"");
    start->body = std::move(body);
    // The flag makes stack_bytes the reserved size rather than the committed one; zero takes the
    // program's default.
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_entry, start.get(),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) return false;
    // Only a started thread owns the record; on failure the unique_ptr still frees it. The thread
    // may already have deleted it here, which is harmless because release only forgets the
    // pointer.
    start.release();
    // Closing the handle doesn't stop the thread; it runs on detached, and callers needing its end
    // must signal that from the body.
    CloseHandle(reinterpret_cast<HANDLE>(h));
    return true;
}

void sleep_ms(unsigned ms) {
    // Created on a thread's first call and reused by its later ones. Where the high-resolution
    // flag is refused, an ordinary timer is tried.
    thread_local HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (!t) t = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        return t;
    }();
    if (timer) {
        LARGE_INTEGER due;
        // Negative means relative to now: 5 ms becomes -50000.
        due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns units
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
            return;
        }
    }
    Sleep(ms);
}

}  // namespace plix::win32
