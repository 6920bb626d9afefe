// The system's process starter behind the launcher's interface. Windows headers stay in this file.

#include "settings_dialog/asio_launcher.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace plix::settings_dialog {
namespace {

#ifdef _WIN32

// The narrow texts come from the environment in the process's code page; they go back through
// the same code page.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string system_error_text(DWORD code) {
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

class WindowsProcessStarter final : public ProcessStarter {
public:
    Status start_detached(const std::string& program, const std::string& command_line) override {
        const std::wstring application = widen(program);
        // CreateProcessW may write into the command line, so it gets a copy of its own.
        std::wstring line = widen(command_line);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info))
            return fail(system_error_text(GetLastError()));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return {};
    }
};

#else

class NoWindowsProcesses final : public ProcessStarter {
public:
    Status start_detached(const std::string&, const std::string&) override {
        return fail("Windows programs cannot be started on this system");
    }
};

#endif

}  // namespace

std::unique_ptr<ProcessStarter> make_process_starter() {
#ifdef _WIN32
    return std::make_unique<WindowsProcessStarter>();
#else
    return std::make_unique<NoWindowsProcesses>();
#endif
}

}  // namespace plix::settings_dialog
