#include "settings_dialog/asio_launcher.hpp"

#include <string_view>

namespace plix::settings_dialog {
namespace {

constexpr std::string_view driver_folder = "ASIO4ALL v2";
constexpr std::string_view driver_file = "asio4all.dll";
constexpr std::string_view runner = "rundll32.exe";
constexpr std::string_view panel_entry = "RWDEFLaunchPanelApp";

// Windows paths are joined the Windows way on every machine, so the candidates read the same
// wherever they are computed.
std::string join(std::string base, std::string_view name) {
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    base += name;
    return base;
}

}  // namespace

std::vector<AsioPanelCandidate> asio_panel_candidates(const Environment& env) {
    const std::string windows = env.get("WINDIR").value_or("C:\\Windows");
    std::vector<AsioPanelCandidate> out;
    if (auto x86 = env.get("ProgramFiles(x86)"))
        out.push_back({join(join(*x86, driver_folder), driver_file), join(join(windows, "SysWOW64"), runner)});
    if (auto x64 = env.get("ProgramFiles"))
        out.push_back({join(join(*x64, driver_folder), driver_file), join(join(windows, "System32"), runner)});
    return out;
}

std::string asio_panel_command_line(const AsioPanelCandidate& candidate) {
    return "\"" + candidate.launcher + "\" \"" + candidate.driver + "\"," + std::string(panel_entry);
}

std::optional<std::string> launch_asio_control_panel(const Environment& env, const FileProbe& files,
                                                     ProcessStarter& starter) {
    const auto candidates = asio_panel_candidates(env);
    const AsioPanelCandidate* found = nullptr;
    for (const auto& c : candidates) {
        if (files.is_file(c.driver)) {
            found = &c;
            break;
        }
    }
    if (!found)
        return std::string(
            "Universal ASIO driver control panel not found. If you're using an audio interface's own ASIO driver, "
            "look for its control panel in the Start Menu or system tray \u2014 Plix can only auto-launch the "
            "universal ASIO driver's.");
    if (!files.is_file(found->launcher)) return "rundll32.exe not found at " + found->launcher;
    // Both paths come from the environment and stand in quotes on the command line: a quote of
    // their own would end the quoting and hand the runner words of the environment's choosing.
    // No Windows path holds one, so such a value is refused rather than escaped.
    for (const std::string* path : {&found->launcher, &found->driver})
        if (path->find('"') != std::string::npos)
            return "Refused to launch the control panel: the path " + *path + " holds a double quote";
    if (auto started = starter.start_detached(found->launcher, asio_panel_command_line(*found)); !started.ok())
        return "Failed to launch " + found->launcher + ": " + started.error();
    return std::nullopt;
}

std::optional<std::string> launch_asio_control_panel() {
    auto env = make_process_environment();
    auto files = make_disk_file_probe();
    auto starter = make_process_starter();
    return launch_asio_control_panel(*env, *files, *starter);
}

}  // namespace plix::settings_dialog
