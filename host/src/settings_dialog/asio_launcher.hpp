#pragma once
// The audio page's way to the control panel of the universal ASIO driver: find the driver where
// its installer puts it, find the system's DLL runner beside it, and start the runner on the
// driver's panel entry in the background. Standard library only: the Windows build compiles it,
// and every machine checks it with the environment, disk and process starter of a Windows one.

#include "base/result.hpp"
#include "base/system_probe.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::settings_dialog {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` with `command_line` handed to it exactly as given (its first word is the
    // program itself), without waiting and without keeping a handle; the system's error text
    // when it cannot be started.
    virtual Status start_detached(const std::string& program, const std::string& command_line) = 0;
};

// Windows: CreateProcess. Elsewhere there is no such program to start and every start fails.
std::unique_ptr<ProcessStarter> make_process_starter();

// A place the driver may be installed, with the DLL runner of the same bitness.
struct AsioPanelCandidate {
    std::string driver;    // ...\ASIO4ALL v2\asio4all.dll
    std::string launcher;  // ...\SysWOW64\rundll32.exe or ...\System32\rundll32.exe
    bool operator==(const AsioPanelCandidate&) const = default;
};

// The 32-bit installation first (ProgramFiles(x86) with SysWOW64), then the 64-bit one
// (ProgramFiles with System32); each only when its variable is set. The Windows folder is WINDIR,
// else C:\Windows.
std::vector<AsioPanelCandidate> asio_panel_candidates(const Environment& env);

// The runner's whole command line: the runner in quotes, then the driver in quotes joined by a
// comma to the panel's entry point, as one argument.
std::string asio_panel_command_line(const AsioPanelCandidate& candidate);

// Starts the panel of the first candidate whose driver is a file. Returns the text the page shows
// under its button, none on success.
std::optional<std::string> launch_asio_control_panel(const Environment& env, const FileProbe& files,
                                                     ProcessStarter& starter);
// The same on this process's environment, the disk and the system's process starter.
std::optional<std::string> launch_asio_control_panel();

}  // namespace plix::settings_dialog
