// The launcher of the universal ASIO driver's control panel, on a Windows machine's environment
// and disk written out as tables, with a process starter that records what it was asked to start.

#include "settings_dialog/asio_launcher.hpp"

#include "../../../shared/tests/support/table_system_probe.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace plix::settings_dialog {
namespace {

using test::TableDisk;
using test::TableEnvironment;

class RecordingStarter final : public ProcessStarter {
public:
    // When set, each start fails with this text and is not recorded, so the list below holds only
    // starts that succeeded.
    std::optional<std::string> refuse_with;
    std::vector<std::pair<std::string, std::string>> started;
    Status start_detached(const std::string& program, const std::string& command_line) override {
        if (refuse_with) return fail(*refuse_with);
        started.emplace_back(program, command_line);
        return {};
    }
};

const std::string x86_driver = "C:\\Program Files (x86)\\ASIO4ALL v2\\asio4all.dll";
const std::string x64_driver = "C:\\Program Files\\ASIO4ALL v2\\asio4all.dll";
// On 64-bit Windows, SysWOW64 holds the 32-bit programs and System32 the 64-bit ones. A DLL loads
// only into a process of its own bitness, so each driver has to be paired with the runner of the
// same width.
const std::string wow64_runner = "C:\\Windows\\SysWOW64\\rundll32.exe";
const std::string system32_runner = "C:\\Windows\\System32\\rundll32.exe";

// Returns a new map on each call, so a test can change one variable without affecting another.
std::map<std::string, std::string> windows_env() {
    return {{"WINDIR", "C:\\Windows"}, {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
            {"ProgramFiles", "C:\\Program Files"}};
}

TEST(AsioLauncherCandidates, The32BitInstallationComesFirstAndEachNeedsItsVariable) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        // In order of preference. The comparison below is sensitive to order, as the launcher
        // takes the first installed driver.
        std::vector<AsioPanelCandidate> expected;
    } cases[] = {
        {"both program folders", windows_env(), {{x86_driver, wow64_runner}, {x64_driver, system32_runner}}},
        {"WINDIR absent", {{"ProgramFiles(x86)", "C:\\Program Files (x86)"}}, {{x86_driver, wow64_runner}}},
        {"another Windows folder, one with a trailing separator",
         {{"WINDIR", "D:\\WIN\\"}, {"ProgramFiles", "E:\\Apps"}},
         {{"E:\\Apps\\ASIO4ALL v2\\asio4all.dll", "D:\\WIN\\System32\\rundll32.exe"}}},
        {"no program folder", {{"WINDIR", "C:\\Windows"}}, {}},
    };
    for (const auto& c : cases) {
        TableEnvironment env;
        env.vars = c.vars;
        EXPECT_EQ(asio_panel_candidates(env), c.expected) << c.what;
    }
}

TEST(AsioLauncherStart, StartsTheRunnerOfTheFirstInstalledDriverOrSaysWhyNot) {
    const std::string not_found =
        "Universal ASIO driver control panel not found. If you're using an audio interface's own ASIO driver, look "
        "for its control panel in the Start Menu or system tray \u2014 Plix can only auto-launch the universal ASIO "
        "driver's.";
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        // Kept apart from the files: a folder with the driver's exact path must not count as an
        // installed driver.
        std::set<std::string> folders;
        std::set<std::string> files;
        std::optional<std::string> refuse_with;
        // No value means that the panel was started; otherwise this is the full text returned.
        std::optional<std::string> message;
        std::vector<std::pair<std::string, std::string>> started;
    } cases[] = {
        {"no driver installed", windows_env(), {}, {wow64_runner, system32_runner}, std::nullopt, not_found, {}},
        {"a folder where the driver should be", windows_env(), {x86_driver}, {wow64_runner}, std::nullopt, not_found, {}},
        {"only the 32-bit driver",
         windows_env(),
         {},
         {x86_driver, wow64_runner, system32_runner},
         std::nullopt,
         std::nullopt,
         {{wow64_runner, "\"" + wow64_runner + "\" \"" + x86_driver + "\",RWDEFLaunchPanelApp"}}},
        {"only the 64-bit driver",
         windows_env(),
         {},
         {x64_driver, wow64_runner, system32_runner},
         std::nullopt,
         std::nullopt,
         {{system32_runner, "\"" + system32_runner + "\" \"" + x64_driver + "\",RWDEFLaunchPanelApp"}}},
        {"both drivers: the 32-bit one wins",
         windows_env(),
         {},
         {x86_driver, x64_driver, wow64_runner, system32_runner},
         std::nullopt,
         std::nullopt,
         {{wow64_runner, "\"" + wow64_runner + "\" \"" + x86_driver + "\",RWDEFLaunchPanelApp"}}},
        {"the driver without its runner", windows_env(), {}, {x86_driver, system32_runner}, std::nullopt,
         "rundll32.exe not found at " + wow64_runner, {}},
        {"the runner cannot be started", windows_env(), {}, {x86_driver, wow64_runner}, "Access is denied.",
         "Failed to launch " + wow64_runner + ": Access is denied.", {}},
    };
    for (const auto& c : cases) {
        TableEnvironment env;
        env.vars = c.vars;
        TableDisk disk;
        disk.folders = c.folders;
        disk.files = c.files;
        RecordingStarter starter;
        starter.refuse_with = c.refuse_with;
        // With the 32-bit driver present but its runner missing, the message names the SysWOW64
        // path. The System32 runner is there but is not used instead, as it could not load that
        // DLL.
        EXPECT_EQ(launch_asio_control_panel(env, disk, starter), c.message) << c.what;
        // The command line quotes both paths because they may contain spaces, as in Program Files,
        // and puts the comma and the entry point after the closing quote. In the cases that end in
        // a message the list stays empty.
        EXPECT_EQ(starter.started, c.started) << c.what;
    }
}

TEST(AsioLauncherStart, APathWithADoubleQuoteIsNeverStarted) {
    // A quote would close the quoted argument and let the environment add words of its own.
    const std::string bad_folder = "C:\\x\" \"C:\\evil.dll\",Entry \"";
    struct Case {
        // The first case puts the quotes into the driver path, the second into the runner path, so
        // both parts of the command line are covered.
        const char* variable;
        std::string driver;
        std::string runner;
    } cases[] = {
        {"ProgramFiles(x86)", bad_folder + "\\ASIO4ALL v2\\asio4all.dll", wow64_runner},
        {"WINDIR", x86_driver, bad_folder + "\\SysWOW64\\rundll32.exe"},
    };
    for (const auto& c : cases) {
        TableEnvironment env;
        env.vars = windows_env();
        env.vars[c.variable] = bad_folder;
        TableDisk disk;
        // With both paths present on the disk, a plain not-found answer cannot stand in for the
        // refusal.
        disk.files = {c.driver, c.runner};  // as though such files could exist
        RecordingStarter starter;
        const auto message = launch_asio_control_panel(env, disk, starter);
        ASSERT_TRUE(message) << c.variable;
        EXPECT_NE(message->find("double quote"), std::string::npos) << *message;
        // The starter would accept a start here, so an empty list shows that the launcher refused
        // before calling it.
        EXPECT_TRUE(starter.started.empty()) << c.variable;
    }
}

}  // namespace
}  // namespace plix::settings_dialog
