#pragma once
// The window's own run-time parts: what the per-frame logic carries, the master console, the
// detached windows, the top bar's commands, the side browser, the splash and the answers of the
// notices read after drawing.

#include "app/detached_windows.hpp"
#include "app/loudness_readouts.hpp"
#include "app/update_logic/frame_state.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plix::browser {
struct BrowserState;
}

namespace plix::app {

class TopBarCommands;

struct WindowParts {
    using Instant = std::chrono::steady_clock::time_point;

    WindowParts();
    ~WindowParts();  // where the top bar's commands are complete
    WindowParts(const WindowParts&) = delete;
    WindowParts& operator=(const WindowParts&) = delete;

    // What the per-frame logic carries between frames.
    app::update_logic::FrameState frame_logic;
    // The master console: its run-time state, the side panels to restore on collapse, and what
    // draws its regions.
    MasterConsoleState master_console;
    std::optional<PanelLayout> layout_before_master_expand;
    MasterConsoleSections* master_console_sections = &empty_console_sections();
    // The windows of detached panels; none: they are drawn inside the main window.
    std::unique_ptr<DetachedWindowHost> detached_windows;
    // The top bar's way to the workstation's operations, made with its first frame.
    std::unique_ptr<TopBarCommands> top_bar_commands;
    // The side browser's run-time state, made by the window when it first shows the browser.
    std::shared_ptr<browser::BrowserState> browser_state;
    std::optional<Instant> splash_started;
    // The project (by the document's serial) whose bottom-panel height the window took up last;
    // the one it starts with leaves the panel as it is.
    std::uint64_t bottom_height_taken_for = 0;
    // The untrusted-plug-ins window's answer and the breaker notice's button, read after drawing.
    std::string trust_choice;
    bool breaker_resume_requested = false;
};

}  // namespace plix::app
